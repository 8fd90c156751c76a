/*
 * Prepares a laid-out window for the desktop it runs on: style and font, palette, caption fit and
 * position. The captionOf overloads turn controls into Caption records, which fitCaptions measures
 * against the fonts in force, changing those fonts only if some text is too wide. Each record
 * keeps the width at the time of the call, so it must be made after the style is set and the
 * controls have their final size. fitCaptions starts from the font the window has by then,
 * including the stretch set by useClassicStyle.
 */
#include "app/WindowLook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

namespace look {

namespace {

// Text lighter than its background means dark; equal lightness counts as light.
bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness()
           < palette.color(QPalette::WindowText).lightness();
}

// Qt's own light palette, as on a desktop that sets none.
QPalette lightPalette()
{
    const QColor face(0xef, 0xef, 0xef);
    QPalette light(Qt::black, face, Qt::white, QColor(0x9f, 0x9f, 0x9f), QColor(0xb8, 0xb8, 0xb8),
                   Qt::black, Qt::white, Qt::white, face);
    light.setColor(QPalette::Midlight, QColor(0xca, 0xca, 0xca));
    light.setColor(QPalette::Shadow, QColor(0x76, 0x76, 0x76));
    light.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    light.setColor(QPalette::HighlightedText, Qt::white);
    light.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
    light.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
    light.setColor(QPalette::ToolTipText, Qt::black);
    light.setColor(QPalette::Link, Qt::blue);
    light.setColor(QPalette::LinkVisited, Qt::magenta);
    light.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    // setColor without a group writes every group, so the disabled colours come last: a disabled
    // Highlight set earlier would be overwritten.
    const QColor greyed(0xbe, 0xbe, 0xbe);
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        light.setColor(QPalette::Disabled, role, greyed);
    light.setColor(QPalette::Disabled, QPalette::Base, face);
    light.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x91, 0x91, 0x91));
    return light;
}

} // namespace

void useClassicStyle(QWidget *window)
{
    if (QStyle *classic = QStyleFactory::create(QStringLiteral("Windows"))) {
        // setStyle takes no ownership; as a child of the window the style is freed with it.
        classic->setParent(window);
        window->setStyle(classic);
        // A style set on a widget does not reach its children, so each control existing now gets
        // it by itself.
        for (QWidget *control : window->findChildren<QWidget *>())
            control->setStyle(classic);
    }
    QFont narrower = window->font();
    narrower.setStretch(94);
    window->setFont(narrower);
}

QPalette windowPalette(const QPalette &own)
{
    QPalette palette = isDark(QApplication::palette()) ? lightPalette() : own;
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    return palette;
}

Caption captionOf(QLabel *label)
{
    return { label, label->text(), label->width() };
}

Caption captionOf(QRadioButton *radio)
{
    const QStyle *style = radio->style();
    const int indicator = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio)
                          + style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, radio);
    return { radio, radio->text(), radio->width() - indicator };
}

Caption captionOf(QPushButton *button)
{
    return { button, button->text(), button->width() - 8 };
}

Caption captionOf(QGroupBox *box)
{
    return { box, box->title(), box->width() - 16 };
}

Caption captionOf(QLineEdit *edit, const QString &widest)
{
    return { edit, widest, edit->width() - 8 };
}

void fitCaptions(QWidget *window, const std::vector<Caption> &captions,
                 const std::vector<QWidget *> &ownFonts)
{
    const auto fits = [&] {
        for (const Caption &caption : captions) {
            // Polishing applies style sheet fonts, which the metrics read next depend on.
            caption.control->ensurePolished();
            if (caption.control->fontMetrics().horizontalAdvance(caption.text) > caption.room)
                return false;
        }
        return true;
    };
    if (fits())
        return;

    QFont fallback = window->font();
    fallback.setFamily(QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
    // QFontInfo gives pixels even for a font set in points, where QFont::pixelSize() is -1.
    const int largest = QFontInfo(window->font()).pixelSize();
    // Width gives way before size: from 11 pixels it tries 11 at 94, 87 and 80 %, then 10, down to
    // 7. If nothing fits, the last font tried stays.
    for (int pixels = largest; pixels >= largest - 4 && pixels > 6; --pixels) {
        for (const int stretch : { 94, 87, 80 }) {
            fallback.setPixelSize(pixels);
            fallback.setStretch(stretch);
            window->setFont(fallback);
            for (QWidget *control : ownFonts)
                control->setFont(fallback);
            if (fits())
                return;
        }
    }
}

void placeOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QPoint at = area.center() - window->rect().center();
    // A 1200-pixel window in a 1000-pixel area starting at 0 would get x = 499 - 599 = -100; this
    // makes it 0.
    at.setX(qMax(at.x(), area.left()));
    at.setY(qMax(at.y(), area.top()));
    window->move(at);
}

} // namespace look
