#ifndef COUNT_H
#define COUNT_H

// Exact counts of the binomial coefficients C(n, k) by divisibility, at any
// depth: how many cells of a region a modulus does not divide, and, for a
// prime power p^e, how many cells hold each exponent of p; for a prime, in
// a single row or in whole rows (primes below MaxRowsResiduePrime), how many
// hold each residue. Plain C++17, no Qt: digit
// programs over the base-p digits (Lucas, Kummer), so that the cost of a
// count does not grow with the region, only with the number of digits.
//
// A modulus with two or more different primes has no such program for its
// union of conditions: its counts are exact where a region holds few cells
// (every cell is looked at, on the pool) or where only one of its prime
// powers leaves cells undivided; otherwise they are estimated from random
// samples, and the result says so (exact == false, with the interval).

#include "pool/Pool.h"
#include "residue/Residue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace count {

// Counts reach about 1.25 * 10^35 (all rows to 10^18 for a prime near 10^6).
__extension__ typedef unsigned __int128 Count;

// The decimal digits of a count.
std::string toString(Count value);

// The end of the rows a count takes: past the program's last row, 10^18,
// so that regions just below it can be counted whole.
constexpr std::uint64_t MaxEndRow = std::uint64_t(1) << 62;

// Rows firstRow .. endRow - 1 (endRow at most MaxEndRow) and, in
// each, the cells whose place lies in [first, end): the position k in the
// aligned layout, the column k - floor((n + 1) / 2) in the centred one (the
// program's layout, residue::Grid and view::Cell). Places outside a row hold
// no cell; an empty range holds none.
struct Region
{
    std::uint64_t firstRow = 0;
    std::uint64_t endRow = 0;
    bool centred = false;
    std::int64_t first = 0;
    std::int64_t end = 0;

    // The whole of row n.
    static Region row(std::uint64_t n);
    // The whole of rows first .. end - 1 (rows(0, N): the first N rows).
    static Region rows(std::uint64_t first, std::uint64_t end);
    static Region aligned(std::uint64_t firstRow, std::uint64_t endRow, std::int64_t firstK,
                          std::int64_t endK);
    static Region centredColumns(std::uint64_t firstRow, std::uint64_t endRow,
                                 std::int64_t firstColumn, std::int64_t endColumn);
};

struct Counts
{
    Count cells = 0;        // the cells of the triangle in the region
    Count notDivisible = 0; // those the modulus does not divide (the estimate when !exact)
    bool exact = true;
    // When !exact: the 95 % interval of the estimate, within the bounds that
    // hold for certain (the largest prime power's count .. the sum of them,
    // at most the cells). When exact, both are notDivisible.
    Count low = 0;
    Count high = 0;
    // A prime power p^e (a prime: e = 1): valuations[j] cells hold exactly j
    // factors p. For whole rows, every exponent up to the largest that
    // occurs; for other regions, the exponents below e. Empty for other
    // moduli.
    std::vector<Count> valuations;
    // A prime p and a single whole row, or whole rows for p below
    // MaxRowsResiduePrime: residues[r] cells are r mod p, for every r < p.
    // Empty otherwise.
    std::vector<Count> residues;
};

// The residues of more than one row are counted for primes below this.
// Their cost is every Lucas factor C(x, y) mod p of a block of p rows, about
// p^2 / 4 steps (shared by the pool), then a few exact cyclic convolutions
// of length p - 1 per digit: some tens of milliseconds for p near 1000,
// about a second near 32000, and past a minute beyond 2 * 10^5.
constexpr std::uint32_t MaxRowsResiduePrime = 1 << 15;

// How a modulus with several primes is counted: every cell is looked at in
// regions of at most `enumerate` cells, otherwise `samples` random cells
// (one in each part of a grid over the region) give the estimate, drawn
// from `seed`.
struct Limits
{
    std::uint64_t enumerate = std::uint64_t(1) << 26;
    unsigned samples = 4096;
    std::uint64_t seed = 1;
};

// The counts of a region. Exact, but for moduli with several primes as
// above. Prime powers take microseconds to a few tens of milliseconds
// anywhere; a single row's residues for a prime near 10^6 about 50 to 250
// ms, up to a few seconds for rows whose digits make dense histograms (two
// transforms of 2^21 points each); the residues of whole rows as above
// MaxRowsResiduePrime. A modulus with several primes takes
// up to about a second where it looks at every cell, milliseconds where it
// samples. Runs on the calling thread and on free threads of `pool`, so it
// may be called from a pool job; nothing when the token was cancelled (it
// is looked at between the slow steps: digits of a row's residues, tiles
// of cells). Throws std::invalid_argument for a region that ends past
// MaxEndRow.
std::optional<Counts> count(pool::Pool &pool, const residue::Modulus &modulus,
                            const Region &region, const pool::CancelToken &cancel = {},
                            const Limits &limits = {});

} // namespace count

#endif
