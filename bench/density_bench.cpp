// Exact-density frames of 1920 x 1080 pixels near row 10^18, each pixel
// 2^20 rows by 2^20 cells: the picture --render exact and the explorer make,
// counts and colours. Each line is the median of three frames.

#include "bench/benches.h"
#include "residue/Residue.h"
#include "view/Frame.h"
#include "view/Viewport.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the middle of three wall-clock times, in ms, for rendering the same view. The modulus,
// colours and viewport are set up once before the loop, so their construction stays out of the
// figures.
double frameMs(std::uint32_t m, picture::Mode mode)
{
    const residue::Modulus modulus(m);
    view::Style style;
    style.colours = picture::Colours(mode, m, 0, 0xFF000000u, 0xFFFFFFFFu);
    style.render = view::Render::Exact;
    view::Viewport v;
    // The centre lies half the frame's height, 540 pixels of 2^40 rows or about 5.9 * 10^14 rows,
    // above MaxRow, which puts the frame's bottom edge at MaxRow.
    const QSize size(1920, 1080);
    v.setCentre(size, view::Scale{ 1, std::uint64_t(1) << 40 }, view::Fraction::of(1, 2),
                view::Fraction::of(view::Wide(residue::MaxRow) - (view::Wide(540) << 40), 1));
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const QImage image = view::renderFrame(modulus, style, v.across(), v.down(), v.originX(),
                                               v.originY(), size);
        if (!image.isNull())
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // With three times the index is 3 / 2 = 1, the middle one, so one slow frame does not shift
    // the result.
    return times[times.size() / 2];
}

} // namespace

// Called before main creates its QApplication, so nothing here may rely on one.
void runDensityBench()
{
    std::printf("\nDensity\n");
    const auto line = [](const char *what, double ms) {
        std::printf("exact density frame 1920x1080, %s, 2^40 cells per pixel, rows near 10^18: "
                    "%.0f ms\n",
                    what, ms);
    };
    line("modulus 2", frameMs(2, picture::Mode::Mask));
    line("modulus 999983", frameMs(999983, picture::Mode::Mask));
    line("modulus 2^19", frameMs(524288, picture::Mode::Mask));
    line("mean exponent of 2", frameMs(2, picture::Mode::Valuation));
    std::fflush(stdout);
}
