// The residue core's figures: table building per modulus, explorer-sized
// frames far down the triangle, grids of samples at any scale, and the
// closed form per cell.

#include "bench/benches.h"
#include "residue/Residue.h"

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
    residue::render(pool::Pool::instance(), modulus, band, out.data()); // warm up
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        residue::render(pool::Pool::instance(), modulus, band, out.data());
        times.push_back(msSince(start));
    }
    return median(times);
}

// A frame of pixels far down: `cells` = a/b cells per pixel in each
// direction, N x N samples per pixel at floor((t + 1/2) a / (b N)) within each
// pixel's cells, the bottom row at 10^18, centred on k = n / 2.
residue::Grid frameGrid(std::uint64_t a, std::uint64_t b, std::uint64_t N)
{
    const std::uint64_t width = 1920, height = 1080;
    residue::Grid grid;
    grid.centred = true;
    const std::uint64_t top = residue::MaxRow - height * a / b;
    const std::int64_t left = -std::int64_t(width * a / b / 2);
    for (std::uint64_t y = 0; y < height * N; ++y)
        grid.rows.push_back(top + (2 * y + 1) * a / (2 * b * N));
    for (std::uint64_t x = 0; x < width * N; ++x)
        grid.columns.push_back(left + std::int64_t((2 * x + 1) * a / (2 * b * N)));
    return grid;
}

// Prepared once, then rendered in strips of `strip` rows into one buffer, as
// a picture is made.
double gridMs(const residue::Modulus &modulus, const residue::Grid &grid, std::size_t strip,
              int repeats)
{
    const std::size_t W = grid.columns.size(), H = grid.rows.size();
    std::vector<std::uint32_t> out(strip * W);
    std::vector<double> times;
    std::uint64_t sink = 0;
    for (int i = 0; i <= repeats; ++i) {
        const auto start = Clock::now();
        const auto prepared = residue::PreparedGrid::prepare(pool::Pool::instance(), modulus, grid);
        for (std::size_t row = 0; row < H; row += strip) {
            prepared->render(row, strip, 0, W, out.data(), W, nullptr, 0);
            sink += out[0];
        }
        if (i > 0) // the first run warms up
            times.push_back(msSince(start));
    }
    if (sink == 1)
        std::printf(" ");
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

    {
        const residue::Grid grid = frameGrid(16, 1, 4);
        std::printf("grid 1920x1080 pixels, 4x4 samples per pixel, 16x16 cells per pixel, modulus 999, "
                    "rows near 10^18, in strips of 64 rows: %.1f ms\n",
                    gridMs(modulus, grid, 64, 5));
    }
    std::printf("grid 1920x1080 pixels, 2.5 cells per pixel, modulus 999, rows near 10^18: %.1f ms\n",
                gridMs(modulus, frameGrid(5, 2, 1), 1080, 9));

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
