// The window's part of the Statistics panel: the dock and its menu item, and
// the counts of the inspected row and of the view, computed on the pool,
// each request replacing the one before.

#include "explorer/Explorer.h"

#include "count/Format.h"
#include "deliver/Deliver.h"
#include "explorer/ExplorerView.h"
#include "explorer/StatsPanel.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace explorer {

namespace {

QString grouped(count::Count value) { return QString::fromStdString(count::grouped(value)); }
QString groupedSigned(std::int64_t value)
{
    // The magnitude is taken without negating the smallest value, which would overflow: for -5,
    // -(value + 1) is 4 and adding 1 as a Count gives 5; for the lowest 64-bit value the same
    // steps give 2^63.
    return value < 0 ? QLatin1Char('-') + grouped(count::Count(-(value + 1)) + 1)
                     : grouped(count::Count(value));
}

} // namespace

void ExplorerWindow::buildStats()
{
    m_stats = new StatsPanel(this);
    m_stats->setObjectName(QStringLiteral("Statistics"));
    m_statsDock = new QDockWidget(tr("Statistics"), this);
    m_statsDock->setObjectName(QStringLiteral("StatisticsDock"));
    m_statsDock->setWidget(m_stats);
    addDockWidget(Qt::RightDockWidgetArea, m_statsDock);
    // Hidden before visibilityChanged is connected below, so this call cannot reach requestStats
    // or the queue, which is made last.
    m_statsDock->hide();

    QMenu *view = menuBar()->findChild<QMenu *>(QStringLiteral("ViewMenu"));
    view->addSeparator();
    // The dock's own toggle action keeps its check mark in step with the dock, also when the dock
    // is closed by its own button.
    QAction *show = m_statsDock->toggleViewAction();
    show->setText(tr("St&atistics"));
    show->setObjectName(QStringLiteral("ShowStatistics"));
    show->setShortcut(QKeySequence(tr("Ctrl+I")));
    view->addAction(show);

    // At most one request every 100 ms while the pointer or the view moves.
    m_statsTimer = new QTimer(this);
    m_statsTimer->setSingleShot(true);
    m_statsTimer->setInterval(100);
    connect(m_statsTimer, &QTimer::timeout, this, &ExplorerWindow::requestStats);
    // A running timer is left alone rather than restarted: during a long drag the counts still
    // follow every 100 ms, where restarting would hold them back until the pointer rests.
    const auto later = [this] {
        if (m_statsDock->isVisible() && !m_statsTimer->isActive())
            m_statsTimer->start();
    };
    connect(m_view, &ExplorerView::inspectedCellChanged, this, later);
    connect(m_view, &ExplorerView::selectedCellChanged, this, later);
    connect(m_view, &ExplorerView::viewMoved, this, later);
    connect(m_view, &ExplorerView::modulusShown, this, later);
    // Showing the panel asks at once, since signals that came while it was hidden were ignored by
    // the lambda above; hiding it gives up the count under way.
    connect(m_statsDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            requestStats();
        else
            m_statsToken.cancel();
    });
    m_statsQueue = std::make_unique<pool::Queue>(pool::Priority::Low);
}

StatsPanel *ExplorerWindow::statsPanel() const { return m_stats; }

// Stops the timer, as this request covers whatever set it, and cancels the count before it. It
// then settles the row and the region in view here, and hands copies to one job that counts both.
void ExplorerWindow::requestStats()
{
    m_statsTimer->stop();
    m_statsToken.cancel();
    // The view may still show the previous modulus while new tables are built. Nothing is queued
    // then; the view's modulusShown signal leads back here once they are in place.
    const auto modulus = m_view->shownModulus();
    if (!modulus || modulus->value() != m_modulusValue) {
        m_stats->showWaiting(tr("Preparing modulus %1...").arg(m_modulusValue));
        return;
    }
    // The row of the selected cell, else of the cell under the pointer (the
    // inspector's, which is the middle one with the pointer elsewhere).
    const std::optional<Cell> selected = m_view->selectedCell();
    const Cell cell = selected ? *selected : m_view->inspectedCell();
    const QString whose = selected              ? tr("the selected cell's row")
                          : m_view->underMouse() ? tr("the row under the pointer")
                                                 : tr("the row at the middle of the view");
    std::optional<count::Region> row;
    StatsPart rowPart, viewPart;
    // The view can be moved above the apex or below the last row. Row then stays empty, and the
    // job skips that count and passes on the heading alone.
    if (cell.row >= 0 && cell.row <= view::Wide(residue::MaxRow)) {
        row = count::Region::row(std::uint64_t(cell.row));
        rowPart.heading = tr("Row %1, %2").arg(grouped(count::Count(cell.row)), whose);
    } else {
        rowPart.heading = tr("No row: %1 lies outside the triangle's rows.").arg(whose);
    }
    const std::optional<count::Region> inView = regionInView(m_view->viewport());
    // endRow and end are one past the last, hence the - 1: an endRow of 100 is shown as row 99.
    if (inView)
        viewPart.heading = tr("The view: rows %1 .. %2, columns %3 .. %4 (0 under the apex)")
                               .arg(grouped(inView->firstRow), grouped(inView->endRow - 1),
                                    groupedSigned(inView->first), groupedSigned(inView->end - 1));
    else
        viewPart.heading = tr("The view shows no row of the triangle.");

    // The job and the member hold the same token, so m_statsToken.cancel() in a later request
    // reaches this count.
    const pool::CancelToken token;
    m_statsToken = token;
    std::vector<pool::Job> jobs;
    jobs.push_back(deliver::job(
        this,
        [this, token, modulus, row, inView, rowPart, viewPart]() mutable -> deliver::Delivery {
            pool::Pool &pool = pool::Pool::instance();
            if (row) {
                // No counts means that the job ends with an empty delivery, so a half-filled pair
                // of parts is not shown.
                rowPart.counts = count::count(pool, *modulus, *row, token);
                if (!rowPart.counts)
                    return {};
            }
            if (inView) {
                viewPart.counts = count::count(pool, *modulus, *inView, token);
                if (!viewPart.counts)
                    return {};
            }
            // Tested once more at delivery, because a newer request may have come after the
            // counting ended. Modulus is captured as a shared pointer, so its tables outlive a
            // change of modulus in the view.
            return [this, token, modulus, rowPart, viewPart] {
                if (!token.cancelled())
                    m_stats->showCounts(*modulus, rowPart, viewPart);
            };
        },
        [this, token](const QString &message) {
            if (!token.cancelled())
                m_stats->showWaiting(tr("The counts could not be made: %1.").arg(message));
        },
        {}, token));
    m_statsQueue->replace(std::move(jobs));
}

} // namespace explorer
