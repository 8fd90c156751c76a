/*
 * Fills the fields from the view shown and turns them back into a flight when Fly is pressed.
 * take() checks the cell, the zoom and the duration in that order, stops at the first refusal with
 * the dialog still open, and accepts only when all pass. It stores the target and the duration,
 * while the start is read straight from its combo box. In both boxes entry 0 is the view or cell
 * and entry 1 the mark, which the code relies on.
 */
#include "explorer/FlyToDialog.h"

#include "explorer/NumberInput.h"
#include "view/ViewPicture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace explorer {

namespace {

// Serves both a zoom that cannot be read and one that setCentre() refuses. The text is looked up
// in the context "ExplorerWindow", so the dialog's own tr() would not find the same translation.
QString zoomProblem()
{
    return QCoreApplication::translate(
               "ExplorerWindow",
               "The zoom is the pixels per cell: a whole number, a decimal or a fraction a/b, "
               "from 1/%1 to %2, such as 4, 0.25 or 1/4096.")
        .arg(view::MaxCellsPerPixel)
        .arg(view::MaxScaleNumerator);
}

} // namespace

FlyToDialog::FlyToDialog(const view::Viewport &current, bool hasStart, bool hasEnd,
                         int milliseconds, QWidget *parent)
    : QDialog(parent), m_refusals(this)
{
    setWindowTitle(tr("Fly To"));
    m_from = new QComboBox(this);
    m_from->setAccessibleName(tr("From"));
    m_from->addItem(tr("The view shown"));
    m_from->addItem(tr("The marked start"));
    // Qt::UserRole - 1 is the role under which the combo box's standard model keeps an item's
    // flags: 0 clears them, which greys the entry out, and an invalid QVariant leaves the
    // defaults.
    m_from->setItemData(1, hasStart ? QVariant() : QVariant(0), Qt::UserRole - 1);
    m_target = new QComboBox(this);
    m_target->setAccessibleName(tr("To"));
    m_target->addItem(tr("The cell and zoom below"));
    m_target->addItem(tr("The marked end"));
    m_target->setItemData(1, hasEnd ? QVariant() : QVariant(0), Qt::UserRole - 1);
    m_cell = lineField(tr("Cell"), tr("The cell n, k at the middle of the view, such as 1000, 500"),
                       this);
    // The middle of the view can lie beside the triangle, so the position is brought into 0..row:
    // in row 10, position 14 is shown as 10 and position -3 as 0.
    const view::Cell middle = current.cellAt(current.centre());
    m_cell->setText(QStringLiteral("%1, %2")
                        .arg(QString::fromStdString(view::toString(middle.row)),
                             QString::fromStdString(view::toString(
                                 std::max<view::Wide>(0, std::min(middle.position(), middle.row))))));
    m_zoom = lineField(tr("Zoom"),
                       tr("Pixels per cell: a whole number, a decimal or a fraction a/b"), this);
    m_zoom->setText(QString::fromStdString(current.scale().text()));
    m_seconds = lineField(tr("Duration"), tr("The flight's duration in seconds"), this);
    m_seconds->setText(secondsText(milliseconds));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("&Fly"));
    auto *form = new QFormLayout(this);
    form->addRow(labelled(tr("F&rom:"), m_from, this), m_from);
    form->addRow(labelled(tr("&To:"), m_target, this), m_target);
    form->addRow(labelled(tr("&Cell (n, k):"), m_cell, this), m_cell);
    form->addRow(labelled(tr("&Zoom (pixels per cell):"), m_zoom, this), m_zoom);
    form->addRow(labelled(tr("&Duration (seconds):"), m_seconds, this), m_seconds);
    form->addRow(m_refusals.label());
    form->addRow(buttons);
    const auto byTarget = [this] {
        m_cell->setEnabled(m_target->currentIndex() == 0);
        m_zoom->setEnabled(m_target->currentIndex() == 0);
    };
    connect(m_target, &QComboBox::currentIndexChanged, this, byTarget);
    if (hasEnd)
        m_target->setCurrentIndex(1);
    // The signal comes only when the index changes. Without a marked end it stays 0, so the
    // fields' state is set here.
    byTarget();
    // current is captured by value, since the reference is not sure to outlive the constructor.
    connect(buttons, &QDialogButtonBox::accepted, this, [this, current] { take(current); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool FlyToDialog::fromMarkedStart() const
{
    return m_from->currentIndex() == 1;
}

void FlyToDialog::take(const view::Viewport &current)
{
    // An earlier press may have set a target and then failed on the duration; left in place, it
    // would be returned even if the marked end is chosen now.
    m_to.reset();
    if (m_target->currentIndex() == 0) {
        const GoToInput typed = parseGoTo(m_cell->text());
        if (!m_refusals.check(m_cell, typed.error))
            return;
        // parseGoTo() accepts a row alone, without an error; a flight needs the position too.
        if (!typed.position
            && !m_refusals.check(m_cell, tr("Give a cell n, k, such as 1000, 500.")))
            return;
        const auto scale = view::parseScale(m_zoom->text().trimmed().toUtf8());
        if (!m_refusals.check(m_zoom, scale ? QString() : zoomProblem()))
            return;
        const view::Cell c = view::cellOf(view::Wide(typed.row), view::Wide(*typed.position));
        view::Viewport v;
        // The view is centred on the middle of the cell, not its corner: column 3 gives the exact
        // fraction 7/2.
        if (!m_refusals.check(m_zoom, v.setCentre(current.size(), *scale,
                                                  view::Fraction::of(2 * c.column + 1, 2),
                                                  view::Fraction::of(2 * c.row + 1, 2))
                                          ? QString()
                                          : zoomProblem()))
            return;
        m_to = v;
    }
    const WholeInput duration = parseSeconds(m_seconds->text());
    if (!m_refusals.check(m_seconds, duration.error))
        return;
    // parseSeconds() lets at most 600000 through, so the value fits an int.
    m_milliseconds = int(duration.value);
    accept();
}

} // namespace explorer
