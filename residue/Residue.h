#ifndef RESIDUE_H
#define RESIDUE_H

// Exact residues of binomial coefficients C(n, k) modulo m, for m from 2 to
// 1,000,000 and rows n from 0 to 10^18, and the exponent of a prime in them.
// Plain C++17: no Qt. Everything here is integer arithmetic.

#include "pool/Pool.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace residue {

constexpr std::uint64_t MaxRow = 1000000000000000000ULL; // 10^18
constexpr std::uint32_t MinModulus = 2;
constexpr std::uint32_t MaxModulus = 1000000;

// The value a band gives a cell that lies outside the triangle
// (k < 0, k > n, or n > MaxRow).
constexpr std::uint32_t Outside = 0xFFFFFFFFu;

// One prime power q = p^e of a modulus.
struct PrimePower
{
    std::uint32_t p = 0;
    unsigned e = 0;
    std::uint32_t q = 0;
};

// The tables one modulus needs, built once by the constructor. Copies share
// the tables; every member is const and may be called from many threads.
// Building takes a few milliseconds (about 4 ms for a prime near 10^6, the
// slowest kind; up to 20 ms when the memory is fresh from the system) and
// keeps at most about 4 MB: for each prime power q of m, the discrete
// logarithms of (x!)_p for x < q.
class Modulus
{
public:
    // Throws std::out_of_range for m outside MinModulus..MaxModulus.
    explicit Modulus(std::uint32_t m);

    std::uint32_t value() const;
    // The prime powers of m, smallest prime first.
    const std::vector<PrimePower> &factors() const;

    // C(n, k) mod m; 0 when k > n. Exact for every n and k that fit in 64
    // bits. About 0.2 microseconds near n = 10^18 (less where C(n, k) is 0
    // mod every prime power of m); for many cells render() is far cheaper.
    std::uint32_t binomial(std::uint64_t n, std::uint64_t k) const;

    struct Tables;
    // The tables themselves, for the band renderer (internal: Arith.h).
    const Tables &tables() const;

private:
    std::shared_ptr<const Tables> d;
};

// True when p is prime.
bool isPrime(std::uint64_t p);

// The prime powers of m, smallest prime first; none for m < 2.
std::vector<PrimePower> factorise(std::uint32_t m);
// The distinct primes that divide m, smallest first; none for m < 2.
std::vector<std::uint32_t> primeFactors(std::uint32_t m);
// True when p is a prime that divides m.
bool isPrimeFactor(std::uint64_t p, std::uint32_t m);

// The exponent of the prime p in C(n, k): the number of carries when k and
// n - k are added in base p. 0 when k > n (and when p < 2).
unsigned valuation(std::uint64_t n, std::uint64_t k, std::uint64_t p);

// The number of decimal digits of x (1 for 0).
unsigned decimalLength(std::uint64_t x);

// C(n, k) exactly, in decimal, when it has at most maxDigits digits;
// "0" when k > n. Refuses quickly (without multiplying out) when the number is
// clearly too long.
std::optional<std::string> exactBinomial(std::uint64_t n, std::uint64_t k,
                                         unsigned maxDigits = 60);

// The number of decimal digits of C(n, k), approximately (floating point:
// for display only): exact for small cells, within one digit or a relative
// 1e-12 for any cell. 1 when k > n (the digit 0).
double approximateDigits(std::uint64_t n, std::uint64_t k);

// The number of decimal digits of C(n, k) lies in low..high, proven: it is
// floor(log10 C(n, k)) + 1, with log10 C(n, k) enclosed between bounds of
// log Gamma rounded outwards (MPFR), the precision raised until both bounds
// have the same whole part. Cells small enough to write out are counted
// exactly when the bounds cannot decide (C(5, 2) = 10 is a power of ten).
// In practice every cell is exact: the bounds fail to decide only when
// log10 C(n, k) lies within about 2^-(maxBits - 70) of a whole number.
struct DigitCount
{
    std::uint64_t low = 1;
    std::uint64_t high = 1;

    bool exact() const { return low == high; }
    // The count in decimal when exact; otherwise the leading digits that
    // every number in low..high shares (the certain ones; possibly none).
    std::string certainDigits() const;
};

// 1 when k > n (the digit 0). Any n and k that fit in 64 bits; about 0.1 ms.
DigitCount digitCount(std::uint64_t n, std::uint64_t k, unsigned maxBits = 1024);

// What a band holds for each cell.
enum class Quantity
{
    Residue,   // C(n, k) mod m
    Valuation  // the exponent of Band::prime in C(n, k)
};

// A rectangle of cells for a picture. Row i of the band (0 <= i < rows) is
// triangle row n = firstRow + i * step; its cell j (0 <= j < columns) is
// position k = start(n) + j * step, where start(n) = firstPos, or, when
// centred, firstPos + (floor((n + 1) / 2) - floor((firstRow + 1) / 2)) so that
// the band follows the triangle's centred layout (each row one cell wider,
// alternately on the left and on the right).
struct Band
{
    std::uint64_t firstRow = 0;
    std::uint32_t rows = 0;
    std::int64_t firstPos = 0;   // may be negative: such cells are Outside
    std::uint32_t columns = 0;
    std::uint64_t step = 1;      // 1: every cell; s: every s-th row and position (0 counts as 1)
    bool centred = false;
    Quantity quantity = Quantity::Residue;
    std::uint64_t prime = 2;     // for Quantity::Valuation (any prime; below 2: all Outside)
};

// Fills out[i * band.columns + j] for every cell of the band: the residue or
// the exponent, or Outside. Splits the work across `threads` threads (0: all
// cores): the calling thread and free threads of `pool` (pool/Pool.h), so it
// may be called from one of its jobs. Returns false, with out incomplete, when *cancel
// became true; it
// is looked at every row or every few rows, so a cancelled call returns
// soon (well under a millisecond for an explorer frame). Memory beyond `out` grows with the band's width and height,
// never with the depth of its rows. Safe to call from many threads at once
// (each with its own `out`); throws std::bad_alloc only from the calling
// thread.
//
// Costs on two cores, modulus 999, rows near 10^18 (1920 x 1080 cells):
// step 1 (every cell) about 2 ms: the closed form for the first row of each
// slab of rows, then one addition per cell; step 16 about 2 ms: a grid (see
// below) whose columns are one progression.
bool render(pool::Pool &pool, const Modulus &modulus, const Band &band, std::uint32_t *out,
            const std::atomic<bool> *cancel = nullptr, unsigned threads = 0);

// Cells at any rows and columns of a layout, for pictures at any scale and
// for supersampling. Cell (i, j) is row n = rows[i] at position
// k = columns[j] + floor((n + 1) / 2) in the centred layout (columns[j] is the
// cell's place relative to the middle of its row), k = columns[j] in the
// aligned one. Cells with k < 0, k > n or n > MaxRow are Outside.
//
// Any lists are exact. Fast are the lists that pictures use: columns that
// repeat with a period of at most MaxColumnPeriod (columns[j + P] =
// columns[j] + D for every j, D > 0), such as pixel centres
// floor(c0 + (j + 1/2) a / b) at a scale of a/b cells per pixel (P = b) or N
// samples per block of s cells (P = N, D = s); rows of any kind, best a few
// interleaved progressions. Then the values of k and n - k fall on a few
// lines (progressions of difference D) whose digests are worked out once, one
// step from the next, and shared by every cell on them. Other lists fall back
// to the closed form per cell (about 0.2 microseconds for modulus 999 near
// 10^18).
struct Grid
{
    std::vector<std::uint64_t> rows;
    std::vector<std::int64_t> columns;
    bool centred = false;
    Quantity quantity = Quantity::Residue;
    std::uint64_t prime = 2; // for Quantity::Valuation (below 2: all Outside)
};

constexpr std::size_t MaxColumnPeriod = 64;

// A grid prepared once and then rendered in parts (strips of rows, tiles),
// each on any thread and at the same time: prepare() works out what the whole
// grid shares, so that a strip costs no more than its cells. Both run on the
// pool given to prepare(), which must outlive the prepared grid. Holds about
// 16 bytes per prime power of the modulus for each value of k and n - k the
// grid needs (for 1920 x 1080 pixels of 4 x 4 samples, 16 cells a pixel,
// modulus 999: about 1.5 MB).
class PreparedGrid
{
public:
    // Null when *cancel became true. Throws std::bad_alloc from the calling
    // thread.
    static std::shared_ptr<const PreparedGrid> prepare(pool::Pool &pool, const Modulus &modulus,
                                                       Grid grid,
                                                       const std::atomic<bool> *cancel = nullptr,
                                                       unsigned threads = 0);
    ~PreparedGrid();

    const Grid &grid() const;
    // The number of values of k and n - k whose digests are shared (0 when
    // the grid is rendered cell by cell by the closed form).
    std::size_t sharedValues() const;

    // Fills out[(i - firstRow) * stride + (j - firstColumn)] for the grid's
    // rows i in firstRow..firstRow + rows - 1 and columns j in
    // firstColumn..firstColumn + columns - 1 (clipped to the grid). Returns
    // false, with out incomplete, when *cancel became true (looked at every
    // few rows).
    bool render(std::size_t firstRow, std::size_t rows, std::size_t firstColumn,
                std::size_t columns, std::uint32_t *out, std::size_t stride,
                const std::atomic<bool> *cancel = nullptr, unsigned threads = 1) const;

    struct Plan;

private:
    explicit PreparedGrid(std::unique_ptr<Plan> plan);
    std::unique_ptr<Plan> d;
};

// The whole grid: out[i * grid.columns.size() + j]. Costs, modulus 999, rows
// near 10^18, centred on k = n / 2 (the benchmark's lines): 1920 x 1080
// pixels of 4 x 4 samples at 16 x 16 cells a pixel (33 million cells,
// prepared once and rendered in strips of 64 rows) take about 17 ms of
// processor time, 1.5 ms of it preparing, so 12 to 25 ms on two cores; at
// 2.5 cells a pixel, one sample each, 1 to 3 ms. Near the left end of such
// rows, where a third of the cells are not 0, the first takes about 110 ms
// of processor time (a cell not 0 costs about 8 ns, one that is 0 about
// 0.5 ns).
bool render(pool::Pool &pool, const Modulus &modulus, const Grid &grid, std::uint32_t *out,
            const std::atomic<bool> *cancel = nullptr, unsigned threads = 0);

} // namespace residue

#endif
