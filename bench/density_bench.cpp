// The exact density of every pixel of a 1920 x 1080 frame near row 10^18,
// each pixel 2^20 rows by 2^20 columns: the counts behind a zoomed-out
// picture that shows the share of each pixel's cells the modulus leaves
// undivided. Each line is the median of three frames.

#include "bench/benches.h"
#include "count/Density.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double frameMs(std::uint64_t p, unsigned e, bool sums)
{
    const std::uint64_t first = 1000000000000000000ULL;
    const std::int64_t side = std::int64_t(1) << 20;
    std::vector<std::uint64_t> rows(1081);
    std::vector<std::int64_t> columns(1921);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = first + std::uint64_t(i) * std::uint64_t(side);
    for (std::size_t j = 0; j < columns.size(); ++j)
        columns[j] = (std::int64_t(j) - 960) * side;
    std::vector<double> times;
    count::Count sink = 0;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const std::optional<count::DensityGrid> grid = count::DensityGrid::compute(
            pool::Pool::instance(), p, e, rows, columns, sums, nullptr);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        sink += grid->notDivisible(540, 960) + grid->valuationSum(540, 960);
    }
    if (sink == 1)
        std::printf(" ");
    std::sort(times.begin(), times.end());
    return times[1];
}

} // namespace

void runDensityBench()
{
    std::printf("\nDensity\n");
    const auto line = [](const char *modulus, double ms) {
        std::printf("exact density frame 1920x1080, %s, 2^40 cells per pixel, rows near 10^18: "
                    "%.0f ms\n",
                    modulus, ms);
    };
    line("modulus 2", frameMs(2, 1, false));
    line("modulus 999983", frameMs(999983, 1, false));
    line("modulus 2^19", frameMs(2, 19, false));
    line("modulus 2 with the sums of exponents", frameMs(2, 1, true));
}
