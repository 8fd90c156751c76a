// The main window's look on other desktops: under a dark palette, and with
// the font it was laid out for missing (run once as the machine is, and once
// with a font configuration of DejaVu fonts only, VELMORA_EXPECT_FALLBACK_FONT
// set).

#include "app/Application.h"
#include "tests/pictures.h"
#include "tests/probe.h"
#include "tests/support.h"

#include <QtTest>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <cmath>

using P = TMainFormProbe;

namespace {

// A dark desktop palette: light text on dark grey.
QPalette darkPalette()
{
    // Setting a role without naming a colour group sets it for active, inactive and disabled
    // widgets alike.
    QPalette dark;
    const QColor text(230, 230, 230);
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(40, 40, 40));
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Light, QColor(80, 80, 80));
    dark.setColor(QPalette::Midlight, QColor(66, 66, 66));
    dark.setColor(QPalette::Mid, QColor(40, 40, 40));
    dark.setColor(QPalette::Dark, QColor(25, 25, 25));
    dark.setColor(QPalette::Shadow, QColor(0, 0, 0));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
}

// WCAG contrast ratio of two colours.
double contrast(QRgb a, QRgb b)
{
    // Channels are made linear before they are weighted. The weights add up to 1, so black gives 0
    // and white gives 1.
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    // The added 0.05 keeps the divisor above zero. White on black gives 1.05 / 0.05 = 21, and
    // equal colours give 1.
    const double la = luminance(a) + 0.05, lb = luminance(b) + 0.05;
    // The larger value goes on top, so the order of the arguments does not matter and the result
    // is at least 1.
    return la > lb ? la / lb : lb / la;
}

// The strongest contrast in an area against its most common colour: for a
// caption, that of its text; for a radio button, of its circle or its text.
double contrastIn(const QImage &shot, const QRect &area)
{
    // The most frequent colour is taken as the background, which holds as long as the text covers
    // less of the area than what lies behind it.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    // An area of a single colour keeps this 1, the ratio of a colour to itself.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = qMax(best, contrast(it.key(), background));
    return best;
}

bool expectFallback()
{
    // Being set is enough: the value is not looked at, so even an empty one selects the fallback
    // checks.
    return qEnvironmentVariableIsSet("VELMORA_EXPECT_FALLBACK_FONT");
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls this after every data row, also after a failed one. The palette belongs to the
    // whole application, so without this the second row of darkDesktop() would take its light
    // reference picture in the dark.
    void cleanup() { QApplication::setPalette(lightPalette); }

    void darkDesktop_data();
    void darkDesktop();
    void fontOfTheLayout();
    void everyCaptionFits_data();
    void everyCaptionFits();

private:
    QPalette lightPalette;
};

void TestLook::initTestCase()
{
    // The palette is saved after the set-up, so cleanup() brings back the state in which the first
    // test began.
    SetUpApplication();
    lightPalette = QApplication::palette();
}

void TestLook::darkDesktop_data()
{
    // The two rows reach the window by different routes: in one it is built under the dark
    // palette, in the other a finished window is told of a change.
    QTest::addColumn<bool>("darkFirst");
    QTest::newRow("dark before the window opens") << true;
    QTest::newRow("dark after the window opened") << false;
}

void TestLook::darkDesktop()
{
    QFETCH(bool, darkFirst);
    QImage light;
    {
        // The reference window lives in its own block, so it is gone before the palette changes.
        TMainForm form;
        light = grabbed(&form);
    }
    if (darkFirst)
        QApplication::setPalette(darkPalette());
    TMainForm form;
    if (!darkFirst)
        QApplication::setPalette(darkPalette());
    // Makes sure that the dark palette really is in force, with a window grey of 45. Had it not
    // been applied, the comparisons below would hold without testing anything.
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 100);
    const QImage dark = grabbed(&form);

    // No caption or outline has less contrast than in the light theme.
    const char *const controls[] = { "Label1", "Label2", "Label3", "Label4", "Label5", "Label6",
                                     "UpPix", "UpLine", "UpCom", "OK", "Edit1", "Factor" };
    // Going control by control before comparing the whole picture lets a failure name the caption
    // that became hard to read.
    for (const char *name : controls) {
        const QWidget *w = P::child<QWidget>(form, name);
        // The pictures show the whole form, while UpPix, UpLine and the labels in UpBox have
        // positions relative to that box, so the corner is mapped to the form.
        const QRect area(w->mapTo(&form, QPoint(0, 0)), w->size());
        const double before = contrastIn(light, area), now = contrastIn(dark, area);
        // The small allowance is for rounding in the floating-point ratios; a real loss of
        // contrast is far larger.
        QVERIFY2(now >= before - 1e-9,
                 qPrintable(QStringLiteral("%1: %2 against %3 in the light theme")
                                .arg(name).arg(now).arg(before)));
    }
    // The window keeps its light look altogether.
    QCOMPARE(dark, light);
}

void TestLook::fontOfTheLayout()
{
    TMainForm form;
    // QFontInfo tells which font is really used, while form.font() tells which one was asked for.
    // The checks below need both.
    const QFontInfo used(form.font());
    if (expectFallback()) {
        // Nothing of the metric-compatible fonts is there...
        for (const char *family : { "Liberation Sans", "Arial", "Helvetica" })
            QVERIFY2(!QFontDatabase::families().contains(QLatin1String(family)), family);
        // ...and the window took a plain sans serif font instead.
        QVERIFY2(used.family().startsWith(QLatin1String("DejaVu Sans")), qPrintable(used.family()));
    } else {
        QCOMPARE(used.family(), QStringLiteral("Liberation Sans"));
        // The form still asks for this family although another one is drawn: the match is made by
        // substitution, not by changing the request.
        QCOMPARE(form.font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(form.font().pointSize(), 8);
        QCOMPARE(form.font().stretch(), 94);
    }
}

void TestLook::everyCaptionFits_data()
{
    QTest::addColumn<QString>("control");
    // The name serves both as the row's tag and as the object name to look up.
    for (const char *name : { "Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "UpPix",
                              "UpLine", "UpCom", "OK", "UpBox", "Edit1" })
        QTest::newRow(name) << name;
}

void TestLook::everyCaptionFits()
{
    QFETCH(QString, control);
    TMainForm form;
    QVERIFY(showExposed(form));
    QWidget *w = P::child<QWidget>(form, qPrintable(control));
    // Measured with the control's own font, because Label5 and Label6 are bold and so differ from
    // the form's.
    const QFontMetrics metrics(w->font());
    QString text;
    int room = 0;
    // Every branch sets the caption and the width left for it inside the control's frame,
    // indicator or margins. A control of a new kind needs a branch of its own, since text and room
    // otherwise keep their start values.
    if (auto *label = qobject_cast<QLabel *>(w)) {
        text = label->text();
        room = label->contentsRect().width();
    } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        text = radio->text();
        room = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio).width();
    } else if (auto *button = qobject_cast<QPushButton *>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        text = button->text();
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    } else if (auto *box = qobject_cast<QGroupBox *>(w)) {
        text = box->title();
        // The title's room is counted from the box's width: 241 - 16 = 225 pixels for a box 241
        // wide.
        room = box->width() - 16;
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // The widest factor, inside the frame and the edit's text margins.
        QStyleOptionFrame option;
        option.initFrom(edit);
        // initFrom() does not fill in the frame width, and without it the contents rectangle would
        // include the frame.
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        // The edit starts out showing a single digit, so measuring its present text would prove
        // little.
        text = QStringLiteral("999");
        // With a frame 2 pixels wide, for example, an edit of 31 pixels has 31 - 4 - 4 = 23 left
        // for the digits.
        room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() - 4;
    }
    // The bold captions are the wider ones, so a lost bold font must not make the measurement
    // easier to pass.
    if (control == "Label5" || control == "Label6")
        QVERIFY(w->font().bold());
    const int width = metrics.horizontalAdvance(text);
    // The message names the family really used, as the same caption may fit in one font and not in
    // another.
    QVERIFY2(width <= room, qPrintable(QStringLiteral("\"%1\" in %2 is %3 pixels wide, room for %4")
                                           .arg(text, QFontInfo(w->font()).family())
                                           .arg(width).arg(room)));
}

VELMORA_TEST_MAIN(TestLook)
#include "tst_look.moc"
