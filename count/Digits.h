#ifndef COUNT_DIGITS_H
#define COUNT_DIGITS_H

// The digit programs behind count(): internal to count/.

#include "count/Count.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace count::digits {

__extension__ typedef __int128 Wide;

// Which cells of the rows n < N a prefix takes.
enum class Columns
{
    All,     // every cell
    Below,   // positions k < bound (aligned)
    Centred  // 2k - n < bound, that is columns k - floor((n + 1) / 2) < bound / 2
};

// The cells (n, k) with n < N (N <= residue::MaxRow + 1) that the columns
// take, counted by the exponent j of the prime p in C(n, k): out[j] for
// j <= jmax (cells with more factors p are left out).
std::vector<Count> prefix(std::uint64_t p, std::uint64_t N, Columns columns, Wide bound,
                          unsigned jmax);

// Row n counted by the exponent of p, every exponent up to the largest.
std::vector<Count> rowValuations(std::uint64_t n, std::uint64_t p);

// The cells of the rows n < N with 2k - n < T, whatever their divisibility.
Count centredCells(Wide N, Wide T);

// The number of base-p digits that numbers up to N + 1 need.
unsigned digitsFor(std::uint64_t p, std::uint64_t N);

// Row n counted by residue mod the prime p: out[r] for r < p. Empty when
// *cancel became true.
std::vector<Count> rowResidues(pool::Pool &pool, std::uint64_t n, std::uint32_t p,
                               const std::atomic<bool> *cancel);

// Rows n < N counted by residue mod the prime p: out[r] for r < p. Takes
// about p^2 / 4 steps (every Lucas factor C(x, y), y <= x / 2, x < p, once, on the
// pool) and a few cyclic convolutions of length p - 1 per digit of N.
// Empty when *cancel became true.
std::vector<Count> cumulativeResidues(pool::Pool &pool, std::uint64_t N, std::uint32_t p,
                                      const std::atomic<bool> *cancel);

} // namespace count::digits

#endif
