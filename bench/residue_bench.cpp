// The residue core's figures: table building per modulus, explorer-sized
// frames far down the triangle, and the closed form per cell.

#include "benches.h"
#include "Residue.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A frame of the explorer: `cells` cells per pixel in each direction, the
// bottom row at 10^18, centred on k = n / 2.
residue::Band frameBand(std::uint64_t cells)
{
    residue::Band band;
    band.rows = 1080;
    band.columns = 1920;
    band.step = cells;
    band.centred = true;
    band.firstRow = residue::MaxRow - std::uint64_t(band.rows - 1) * cells;
    band.firstPos = std::int64_t(band.firstRow / 2) - std::int64_t(band.columns / 2) * std::int64_t(cells);
    return band;
}

double frameMs(const residue::Modulus &modulus, std::uint64_t cells, int repeats)
{
    const residue::Band band = frameBand(cells);
    std::vector<std::uint32_t> out(std::size_t(band.rows) * band.columns);
    residue::render(modulus, band, out.data()); // warm up
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        residue::render(modulus, band, out.data());
        times.push_back(msSince(start));
    }
    return median(times);
}

} // namespace

void runResidueBench()
{
    std::printf("\nResidue core\n");

    for (std::uint32_t m : {999u, 65536u, 524288u, 720720u, 999983u, 1000000u}) {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            const residue::Modulus modulus(m);
            times.push_back(msSince(start));
        }
        std::printf("tables for modulus %u: %.2f ms\n", m, median(times));
    }

    const residue::Modulus modulus(999);
    std::printf("explorer frame 1920x1080, 1 cell per pixel, modulus 999, rows near 10^18: %.1f ms\n",
                frameMs(modulus, 1, 15));
    std::printf("explorer frame 1920x1080, 16 cells per pixel, modulus 999, rows near 10^18: %.1f ms\n",
                frameMs(modulus, 16, 7));

    // The closed form, one cell at a time on one thread, across the middle of
    // a row near 10^18 (where most cells are 0, found from the carries alone)
    // and near its left edge (where most are not).
    const std::uint64_t n = residue::MaxRow - 12345;
    const std::uint64_t cells = 200000;
    std::uint64_t sink = 0;
    auto nsPerCell = [&](std::uint64_t firstK, std::uint64_t stride) {
        std::vector<double> perCell;
        for (int r = 0; r < 5; ++r) {
            const auto start = Clock::now();
            for (std::uint64_t j = 0; j < cells; ++j)
                sink += modulus.binomial(n, firstK + j * stride);
            perCell.push_back(msSince(start) * 1e6 / double(cells));
        }
        return median(perCell);
    };
    std::printf("closed form, modulus 999, rows near 10^18: %.0f ns per cell\n",
                nsPerCell(n / 2 - cells / 2 * 7919, 7919));
    std::printf("closed form, modulus 999, rows near 10^18, k below 200000: %.0f ns per cell\n",
                nsPerCell(0, 1));
    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sink % 1000));
}
