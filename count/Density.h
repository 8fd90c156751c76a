#ifndef COUNT_DENSITY_H
#define COUNT_DENSITY_H

// The exact density of every pixel of a picture of the centred layout: for
// a grid of rectangles of cells, how many cells of the triangle each holds,
// how many of them a prime power q = p^e does not divide, and the sum of the
// exponents of p in them (the mean exponent of a pixel is that sum over its
// cells, an exact fraction). Plain C++17, no Qt.
//
// A rectangle is four prefix counts (rows n < N, 2k - n < T) and
// neighbouring rectangles share their corners, so a grid of W x H needs
// (W + 1)(H + 1) of them. Each is the digit program of count/Digits.h,
// split at one digit: the low digits of all the column edges are run
// upwards from the lowest, the high digits downwards from the top, each
// distinct run of digits once per row edge, and the two halves meet in a
// sum over the program's states.

#include "count/Count.h"
#include "pool/Pool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace count {

class DensityGrid
{
public:
    // The rectangles (i, j): rows rowEdges[i] .. rowEdges[i + 1] - 1 by
    // columns columnEdges[j] .. columnEdges[j + 1] - 1 of the centred layout
    // (column k - floor((n + 1) / 2) of row n). Both edge lists strictly
    // increasing, rows at most MaxEndRow; p a prime below 2^28, 1 <= e <= 64.
    // The sums of exponents only when `valuationSums`: they follow every
    // cell, borrows and all, at about twice the cost of the counts for p = 2
    // and several times for other primes, whatever the exponents.
    //
    // A grid of 1920 x 1080 rectangles of 2^20 x 2^20 cells near row 10^18
    // takes a few hundred milliseconds on two cores for 2 and 999983, about
    // a second for 2^19; the more levels of digits the rectangles' sides
    // span without sharing them (3^2 with sides of 2^20), the longer, up to
    // some seconds. Runs on the calling thread and free threads of `pool`,
    // so it may be called from a pool job; nothing when *cancel became
    // true. Throws std::invalid_argument for edges or a modulus that break
    // these rules.
    static std::optional<DensityGrid> compute(pool::Pool &pool, std::uint64_t p, unsigned e,
                                              std::vector<std::uint64_t> rowEdges,
                                              std::vector<std::int64_t> columnEdges,
                                              bool valuationSums,
                                              const std::atomic<bool> *cancel = nullptr);

    std::size_t rows() const { return m_rows; }
    std::size_t columns() const { return m_columns; }

    // The cells of the triangle in rectangle (i, j).
    Count cells(std::size_t i, std::size_t j) const { return m_cells[at(i, j)]; }
    // Those that p^e does not divide.
    Count notDivisible(std::size_t i, std::size_t j) const { return m_notDivisible[at(i, j)]; }
    // The sum of the exponents of p over the cells; 0 unless asked for.
    Count valuationSum(std::size_t i, std::size_t j) const
    {
        return m_valuationSums ? m_valuationSums[at(i, j)] : 0;
    }

private:
    std::size_t at(std::size_t i, std::size_t j) const { return i * m_columns + j; }

    std::size_t m_rows = 0;
    std::size_t m_columns = 0;
    // Rows of rectangles, one more row at the end for the working.
    std::unique_ptr<Count[]> m_cells;
    std::unique_ptr<Count[]> m_notDivisible;
    std::unique_ptr<Count[]> m_valuationSums;
};

} // namespace count

#endif
