// Motion: a sweep's frames as the explorer and the command line make them
// (one cell per pixel, one sample per pixel, 1920x1080 near row 10^18, the
// moduli 2 to 1000; the median time of a frame), and a whole flight written
// to MP4 (300 frames of 1920x1080 from the starting view at the apex to row
// 10^18, modulus 2, every frame rendered exactly and then encoded).

#include "bench/benches.h"

#include "motion/Motion.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr QSize FullHd(1920, 1080);

view::Style blackOnWhite(std::uint32_t m)
{
    view::Style style;
    style.colours = picture::Colours(picture::Mode::Mask, m, 0, 0xFF000000u, 0xFFFFFFFFu);
    style.colours.setOutside(view::outsideColour(0xFF000000u, 0xFFFFFFFFu));
    return style;
}

// The middle of row 10^18 - 540 at one pixel per cell: the bottom row of the
// view is about row 10^18.
view::Viewport deepView()
{
    view::Viewport v;
    v.setCentre(FullHd, view::Scale{ 1, 1 }, view::Fraction::of(1, 2),
                view::Fraction::of(view::Wide(residue::MaxRow) - 540, 1));
    return v;
}

void sweepFrames()
{
    motion::Sweep sweep;
    sweep.moduli = motion::moduli(2, 1000, motion::Selection::All);
    sweep.style = blackOnWhite(2);
    sweep.viewport = deepView();
    std::vector<double> times;
    for (std::size_t i = 0; i < sweep.moduli.size(); ++i) {
        const residue::Modulus modulus(sweep.moduli[i]); // built before the frame is timed
        const view::ViewState state = sweep.stateAt(i);
        const auto start = std::chrono::steady_clock::now();
        const QImage image = view::viewImage(modulus, state);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (image.isNull())
            return;
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    std::printf("explorer sweep frame 1920x1080, moduli 2..1000, rows near 10^18: %.1f ms per "
                "frame\n",
                times[times.size() / 2]);
    std::fflush(stdout);
}

void flightToDeepRows()
{
    constexpr int Frames = 300;
    view::Viewport apex;
    apex.reset(FullHd);
    const motion::FlightPlan plan(apex, deepView(), Frames);
    const residue::Modulus modulus(2);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("flight.mp4")));
    QElapsedTimer timer;
    timer.start();
    const animation::Result result =
        animation::write(path, { animation::Format::Mp4, FullHd, 30 }, Frames,
                         motion::flightFrames(modulus, blackOnWhite(2), plan));
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!result.ok()) {
        std::printf("animation flight: failed: %s\n", qPrintable(result.message));
        return;
    }
    std::printf("animation 1920x1080, 300 frames, flight from the apex to row 10^18, modulus 2, "
                "MP4: %.2f s (%.1f frames per second)\n",
                seconds, Frames / seconds);
    std::fflush(stdout);
}

} // namespace

void runMotionBench()
{
    sweepFrames();
    flightToDeepRows();
}
