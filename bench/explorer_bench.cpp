// The explorer's responsiveness: the window is panned and zoomed without a
// pause far down the triangle while a timer meant to fire every millisecond
// records the longest interval between its ticks, that is, the longest time
// the event loop was kept from answering.

#include "bench/benches.h"

#include "explorer/Explorer.h"
#include "explorer/ExplorerView.h"
#include "view/Frame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// A frame of 16 x 16 cells a pixel, 4 x 4 samples each, the bottom row at
// 10^18, centred on k = n / 2; prepared once and rendered in strips on all
// cores: the median of 7 runs after one to warm up, in ms.
double frameTime(bool jittered)
{
    const residue::Modulus modulus(999);
    view::Style style;
    style.colours = picture::Colours(picture::Mode::Mask, 999, 0, 0xFF000000u, 0xFFFFFFFFu);
    style.colours.setOutside(view::outsideColour(0xFF000000u, 0xFFFFFFFFu));
    style.samples = 4;
    style.jittered = jittered;
    view::Viewport v;
    const QSize size(1920, 1080);
    const std::uint64_t n = residue::MaxRow;
    v.setCentre(size, view::Scale{ 1, 16 }, view::Fraction::of(1, 2),
                view::Fraction::of(view::Wide(n) - 1080 * 8, 1));
    std::vector<double> times;
    for (int i = 0; i < 8; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const QImage image = view::renderFrame(modulus, style, v.across(), v.down(), v.originX(),
                                               v.originY(), size);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (i > 0 && !image.isNull()) // the first run warms up
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The frame Export View and the command line make by default (jittered
// samples), and the regular grid of --supersample 4.
void sampledFrames()
{
    std::printf("sampled frame 1920x1080, 16 jittered samples per pixel, modulus 999, rows near "
                "10^18: %.1f ms\n",
                frameTime(true));
    std::printf("explorer frame 1920x1080, 4x4 samples per pixel, modulus 999, rows near 10^18: "
                "%.1f ms\n",
                frameTime(false));
    std::fflush(stdout);
}

} // namespace

void runExplorerBench()
{
    sampledFrames();

    explorer::ExplorerWindow window(999, 0xFF000000, 0xFFFFFFFF);
    window.resize(1200, 900);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    explorer::ExplorerView *view = window.view();
    view->goToRow(1000000000000000000ULL - 5000);
    QElapsedTimer settle;
    settle.start();
    while (!view->isComplete() && settle.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);

    // The ticks.
    QElapsedTimer clock;
    qint64 lastTick = -1, longest = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick >= 0)
            longest = std::max(longest, now - lastTick);
        lastTick = now;
    });

    // The input: drags across the view in both directions, and turns of the
    // wheel in and out about the pointer, an event every 4 ms for 6 seconds.
    const QPointF middle(view->width() / 2.0, view->height() / 2.0);
    int step = 0;
    bool pressed = false;
    QPointF at = middle;
    QTimer input;
    input.setTimerType(Qt::PreciseTimer);
    input.setInterval(4);
    QObject::connect(&input, &QTimer::timeout, [&] {
        const int phase = step++ % 400;
        if (phase < 300) {
            // Four drags of 75 moves, a few pixels each, each another way.
            const int drag = phase / 75;
            if (phase % 75 == 0) {
                at = middle;
                QCoreApplication::postEvent(
                    view, new QMouseEvent(QEvent::MouseButtonPress, at, view->mapToGlobal(at),
                                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
                pressed = true;
                return;
            }
            const QPointF direction[] = { { 5, 3 }, { -6, -2 }, { 2, 5 }, { -3, -6 } };
            at += direction[drag];
            QCoreApplication::postEvent(
                view, new QMouseEvent(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton,
                                      Qt::LeftButton, Qt::NoModifier));
            if (phase % 75 == 74) {
                QCoreApplication::postEvent(
                    view, new QMouseEvent(QEvent::MouseButtonRelease, at, view->mapToGlobal(at),
                                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
                pressed = false;
            }
        } else if (phase % 10 == 0) {
            // Zoom in twice then out twice... about points around the middle.
            const int turn = (phase - 300) / 10;
            const QPointF where = middle + QPointF((turn % 5) * 37 - 74, (turn % 3) * 41 - 41);
            const int delta = (turn / 2) % 2 == 0 ? 120 : -120;
            QCoreApplication::postEvent(
                view, new QWheelEvent(where, view->mapToGlobal(where), QPoint(), QPoint(0, delta),
                                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
        }
    });

    clock.start();
    ticks.start();
    input.start();
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 6000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    input.stop();
    ticks.stop();
    if (pressed)
        QCoreApplication::postEvent(
            view, new QMouseEvent(QEvent::MouseButtonRelease, at, view->mapToGlobal(at),
                                  Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    QCoreApplication::processEvents();

    std::printf("explorer longest event-loop gap while panning and zooming near 10^18, "
                "modulus 999: %.1f ms\n",
                longest / 1e6);
    std::fflush(stdout);
    window.close();
}
