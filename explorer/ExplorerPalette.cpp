// The explorer window's palettes and legend: View > Palette (each palette
// with a strip of its colours), the legend's title, and residue classes
// shown or hidden from the legend (a click, Space or Enter on an entry).

#include "explorer/Explorer.h"

#include "explorer/ExplorerView.h"
#include "picture/Palettes.h"
#include "residue/Residue.h"
#include "view/Density.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace explorer {

namespace {

// A swatch for the legend, outlined so that it shows on any background;
// a hidden class as an outline only.
QIcon swatch(QRgb colour, const QColor &outline, bool hidden = false)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(outline);
    QPainter painter(&image);
    painter.fillRect(2, 2, 28, 28, QColor(colour));
    if (hidden)
        painter.fillRect(8, 8, 16, 16, outline);
    return QIcon(QPixmap::fromImage(image));
}

// A strip of a palette's colours, left to right, for its menu item; null:
// the blend from the background to the foreground colour.
QIcon strip(const picture::Palette *palette, QRgb foreground, QRgb background)
{
    constexpr int Width = 48, Height = 12;
    QImage image(Width, Height, QImage::Format_RGB32);
    for (int x = 0; x < Width; ++x) {
        const double t = double(x) / (Width - 1);
        QRgb c;
        if (!palette)
            c = qRgb(int(std::lround(qRed(background) + (qRed(foreground) - qRed(background)) * t)),
                     int(std::lround(qGreen(background) + (qGreen(foreground) - qGreen(background)) * t)),
                     int(std::lround(qBlue(background) + (qBlue(foreground) - qBlue(background)) * t)));
        else if (palette->kind == picture::PaletteKind::Categorical)
            c = palette->at(x * palette->anchorCount / Width);
        else if (palette->kind == picture::PaletteKind::Ramp)
            c = palette->at(t);
        else
            c = palette->at(double(x) / Width);
        for (int y = 0; y < Height; ++y)
            image.setPixel(x, y, c);
    }
    return QIcon(QPixmap::fromImage(image));
}

// The legend lists each residue, to be shown or hidden, up to this modulus.
constexpr std::uint32_t ToggledUpTo = 32;

} // namespace

void ExplorerWindow::buildPaletteMenu()
{
    QMenu *view = menuBar()->findChild<QMenu *>(QStringLiteral("ViewMenu"));
    view->addSeparator();
    m_paletteMenu = view->addMenu(tr("Pa&lette"));
    m_paletteMenu->setObjectName(QStringLiteral("PaletteMenu"));
    m_paletteMenu->setAccessibleName(tr("Palette"));
    connect(m_paletteMenu, &QMenu::aboutToShow, this, &ExplorerWindow::updatePaletteMenu);
    QAction *all = view->addAction(tr("S&how All Classes"), this, [this] {
        m_classes.clear();
        applyPalette();
    });
    all->setObjectName(QStringLiteral("ShowAllClasses"));
    all->setStatusTip(tr("Every residue class shown again"));
    updatePaletteMenu();
}

// The palettes that fit the mode and the modulus, the one in use checked.
void ExplorerWindow::updatePaletteMenu()
{
    if (!m_paletteMenu)
        return;
    m_paletteMenu->clear();
    const auto mode = picture::Mode(m_mode->currentData().toInt());
    // Checked: the palette in use (a choice that no longer fits, such as
    // okabe-ito after more classes were shown, gives way to the default).
    const std::optional<picture::Colours> colours = m_view->colours();
    const picture::Palette *chosen =
        colours && colours->mode() == mode
            ? (mode == picture::Mode::Mask && !colours->densityOnRamp() ? nullptr
                                                                        : colours->paletteInUse())
            : (m_palettes.count(int(mode)) ? m_palettes[int(mode)] : picture::defaultPalette(mode));
    auto *group = new QActionGroup(m_paletteMenu);
    const auto add = [&](const picture::Palette *palette, const QString &text) {
        QAction *choice = m_paletteMenu->addAction(strip(palette, m_foreground, m_background), text);
        choice->setCheckable(true);
        choice->setChecked(palette == chosen);
        group->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, palette] { choosePalette(palette); });
        return choice;
    };
    if (mode == picture::Mode::Mask)
        add(nullptr, tr("Background to Foreground"));
    const int shown = colours ? colours->classesShown() : int(m_modulusValue) - 1;
    for (const picture::Palette &p : picture::palettes()) {
        const QString problem = picture::paletteProblem(p, mode, m_modulusValue, shown, true);
        if (mode == picture::Mode::Mask && !p.colours(picture::ColoursDensity))
            continue;
        if (mode != picture::Mode::Residues && p.colours(picture::ColoursResidues))
            continue;
        if (mode == picture::Mode::Residues && !p.colours(picture::ColoursResidues))
            continue;
        QAction *choice = add(&p, QLatin1String(p.name)
                                      + (p.colourBlindSafe() ? tr(" (colour-blind safe)") : QString()));
        choice->setEnabled(problem.isEmpty());
        choice->setToolTip(problem.isEmpty() ? QLatin1String(p.source) : problem);
        choice->setStatusTip(choice->toolTip());
    }
}

void ExplorerWindow::choosePalette(const picture::Palette *palette)
{
    m_palettes[m_mode->currentData().toInt()] = palette;
    applyPalette();
}

// The view's palette and classes from what was chosen for the mode.
void ExplorerWindow::applyPalette()
{
    const int mode = m_mode->currentData().toInt();
    m_view->setPalette(m_palettes.count(mode) ? m_palettes[mode] : nullptr, m_classes, true);
    // The menu is made again as it opens (not here: a choice in it may be
    // what called).
    updateLegend();
}

void ExplorerWindow::toggleClass(QListWidgetItem *item)
{
    if (!item || !item->data(Qt::UserRole).isValid())
        return;
    const std::uint32_t r = item->data(Qt::UserRole).toUInt();
    const std::uint32_t m = m_modulusValue;
    std::vector<std::uint32_t> shown;
    for (std::uint32_t c = 0; c < m; ++c) {
        const bool on = m_classes.empty() ? !(m_mode->currentData().toInt() == int(picture::Mode::Mask)
                                               && c == 0)
                                          : std::binary_search(m_classes.begin(), m_classes.end(), c);
        if (on != (c == r))
            shown.push_back(c);
    }
    // The last class shown stays; all shown again is no choice at all.
    if (shown.empty())
        return;
    const bool mask = m_mode->currentData().toInt() == int(picture::Mode::Mask);
    if (!mask && shown.size() == m)
        shown.clear();
    if (mask && shown.size() + 1 == m && shown.front() == 1)
        shown.clear();
    const int row = m_legend->row(item);
    m_classes = shown;
    applyPalette();
    m_legend->setCurrentRow(std::min(row, m_legend->count() - 1));
}

bool ExplorerWindow::legendKey(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    QListWidgetItem *item = m_legend->currentItem();
    if (!item || !item->data(Qt::UserRole).isValid())
        return false;
    toggleClass(item);
    return true;
}

void ExplorerWindow::updateLegend()
{
    updateShading();
    const std::optional<picture::Colours> colours = m_view->colours();
    m_legend->setVisible(bool(colours));
    m_legendTitle->setVisible(bool(colours));
    if (!colours) {
        m_legend->clear();
        m_legendKey.clear();
        return;
    }
    const picture::Mode mode = colours->mode();
    QString title = colours->legendTitle();
    const QString density = view::densityLegend(m_view->state().style, m_view->viewport().scale());
    if (!density.isEmpty())
        title = density.section(QLatin1Char(':'), 0, 0);
    m_legendTitle->setText(title);
    m_legendTitle->setAccessibleName(title);

    struct Item
    {
        QString label;
        QRgb colour;
        bool hidden;
        std::optional<std::uint32_t> residue;
    };
    std::vector<Item> items;
    const std::uint32_t m = colours->modulus();
    if (mode != picture::Mode::Valuation && m <= ToggledUpTo) {
        // Every residue, shown or hidden; hidden ones in the colour they
        // would have if shown.
        picture::Colours all = *colours;
        all.setClasses({});
        for (std::uint32_t r = 0; r < m; ++r) {
            // In mask mode a class not chosen is in the background colour,
            // as residue 0 is by default: no class is hidden there.
            const bool hidden = mode == picture::Mode::Residues && !colours->classes().empty()
                                && !colours->shows(r);
            const QRgb colour = hidden ? all.colour(r) : colours->colour(r);
            items.push_back({ hidden ? tr("%1 (hidden)").arg(r) : QString::number(r), colour,
                              hidden, r });
        }
    } else {
        unsigned largest = 0;
        if (mode == picture::Mode::Valuation) {
            // Every exponent the view can hold: rows up to its bottom have
            // at most floor(log_p(bottom)) carries.
            const view::Viewport &v = m_view->viewport();
            const view::Wide bottom = std::clamp<view::Wide>(
                v.down().cellAt(v.originY() + v.size().height() - 1), 1, view::Wide(residue::MaxRow));
            const std::uint64_t p = colours->prime();
            std::uint64_t n = std::uint64_t(bottom);
            for (; n >= p; n /= p)
                ++largest;
            largest = std::max(largest, 1u);
        }
        for (const picture::Colours::Entry &entry : colours->legend(32, largest))
            items.push_back({ entry.label, entry.colour, false, std::nullopt });
    }

    QString key = title;
    for (const Item &item : items)
        key += QLatin1Char('|') + item.label + QString::number(item.colour, 16);
    if (key == m_legendKey)
        return;
    m_legendKey = key;
    const int current = m_legend->currentRow();
    m_legend->clear();
    const QColor outline = palette().color(QPalette::WindowText);
    for (const Item &item : items) {
        auto *entry = new QListWidgetItem(swatch(item.colour, outline, item.hidden), item.label);
        if (item.residue) {
            entry->setData(Qt::UserRole, *item.residue);
            entry->setToolTip(item.hidden ? tr("Click, Space or Enter shows class %1")
                                                .arg(*item.residue)
                                          : tr("Click, Space or Enter hides class %1")
                                                .arg(*item.residue));
        }
        m_legend->addItem(entry);
    }
    if (current >= 0)
        m_legend->setCurrentRow(std::min(current, m_legend->count() - 1));
}

} // namespace explorer
