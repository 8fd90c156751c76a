// Motion: a sweep's frames as the explorer and the command line make them
// (one cell per pixel, one sample per pixel, 1920x1080 near row 10^18, the
// moduli 2 to 1000; the median time of a frame), and a whole flight written
// to MP4 (300 frames of 1920x1080 from the starting view at the apex to row
// 10^18, modulus 2, every frame rendered exactly and then encoded). Then a
// sweep in residue colours written to MP4 at 4:4:4 and at 4:2:0, as the
// command line writes it (the moduli 2 to 301, one frame each, the starting
// view, the label), with the processor time split between making the
// frames, converting them to Y'CbCr (YCbCr.h; the same conversion the video
// module does, done again here on its own) and the rest: the encoder and
// the file.

#include "bench/benches.h"

#include "motion/Motion.h"
#include "animation/YCbCr.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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

double cpuSeconds(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void residueSweepToMp4(animation::Chroma chroma)
{
    constexpr int Frames = 300;
    motion::Sweep sweep;
    sweep.moduli = motion::moduli(2, 301, motion::Selection::All);
    sweep.style.colours = picture::Colours(picture::Mode::Residues, 2, 0, 0xFF000000u, 0xFFFFFFFFu);
    sweep.viewport.reset(FullHd);
    const animation::FrameSource frames = motion::sweepFrames(sweep, 1, true);
    const animation::Settings settings { animation::Format::Mp4, FullHd, 30, chroma };

    // The frames made and converted on their own first: their share of the
    // processor time (the converter runs on this thread only).
    animation::YCbCrConverter converter;
    const bool full = chroma == animation::Chroma::Yuv444;
    const int chromaWidth = full ? FullHd.width() : FullHd.width() / 2;
    const int chromaHeight = full ? FullHd.height() : FullHd.height() / 2;
    std::vector<uint8_t> y(std::size_t(FullHd.width()) * std::size_t(FullHd.height()));
    std::vector<uint8_t> cb(std::size_t(chromaWidth) * std::size_t(chromaHeight)), cr(cb.size());
    const animation::YCbCrPlanes planes { y.data(), cb.data(), cr.data(), FullHd.width(),
                                          chromaWidth, chromaWidth };
    double making = 0, converting = 0;
    for (int i = 0; i < Frames; ++i) {
        const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const QImage image = frames(i);
        const double made = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double converterStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        converter.convert(image, chroma, planes);
        converting += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - converterStart;
        making += made - start;
    }

    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("sweep.mp4")));
    const double processorStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer timer;
    timer.start();
    const animation::Result result = animation::write(path, settings, Frames, frames);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double processor = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processorStart;
    if (!result.ok()) {
        std::printf("animation sweep: failed: %s\n", qPrintable(result.message));
        return;
    }
    std::printf("animation 1920x1080, 300 frames, sweep 2..301, residues, MP4 %s: %.2f s (%.1f "
                "frames per second)\n"
                "  processor time %.1f s: making the frames %.1f s, converting them to Y'CbCr "
                "%.2f s (%llu colours worked out), the encoder and the file %.1f s; %.1f MB\n",
                full ? "4:4:4" : "4:2:0", seconds, Frames / seconds, processor, making,
                converting, static_cast<unsigned long long>(converter.misses()),
                processor - making - converting,
                QFileInfo(QFile::decodeName(path)).size() / 1e6);
    std::fflush(stdout);
}

} // namespace

void runMotionBench()
{
    sweepFrames();
    flightToDeepRows();
    runSweepVideoBench();
}

void runSweepVideoBench()
{
    residueSweepToMp4(animation::Chroma::Yuv444);
    residueSweepToMp4(animation::Chroma::Yuv420);
}
