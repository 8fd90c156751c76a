// The grid renderer: cells at any rows and layout columns.
//
// A cell needs the digests of n, k and n - k (see Arith.h). When the columns
// repeat with a period P (columns[j + P] = columns[j] + D), the columns
// t, t + P, t + 2P, ... form class t, and in any row the cells of a class have
// values of k rising by D, and of n - k falling by D: each is a run along a
// line, the progression of values with one remainder mod D. The plan collects
// these runs for every row and class, merges those that overlap or nearly
// meet on each line into blocks, and works out one digest per value of each
// block, one step from the next (Walker). A value is stored once whether it
// serves as k or as n - k. A cell then costs a look at the digit sums (most
// cells far down are 0 mod every prime power) and, for the rest, a few
// additions and table look-ups.

#include "residue/Residue.h"
#include "residue/Arith.h"
#include "pool/Pool.h"

#include <algorithm>
#include <limits>

namespace residue {

using namespace detail;

namespace {

// Runs whose gap on a line is at most this many values share a block.
constexpr u64 MergeGap = 64;

constexpr u64 ZeroBit = u64(1) << 31;
constexpr u64 ZeroBits = ZeroBit | (ZeroBit << 32);

// One class of columns in one row: x in xlo..xhi - 1 are inside the triangle.
struct Segment
{
    u32 xlo = 0;
    u32 xhi = 0;
    u64 kAt = 0; // the storage index of k at xlo; it rises by one with x
    u64 rAt = 0; // the storage index of n - k at xlo; it falls by one with x
};

// A run of values key + a * D, key + (a + 1) * D, ... (len of them).
struct Run
{
    u64 key;
    u64 a;
    u64 len;
    std::size_t segment;
    bool r; // n - k rather than k
};

struct Block
{
    u64 key = 0;
    u64 A = 0;   // the values key + A * D ...
    u64 end = 0; // ... up to key + (end - 1) * D
    u64 offset = 0;
};

// The base-p digit sums of x, x + d, ... for any p >= 2.
class SumWalker
{
public:
    SumWalker(u64 base, u64 d) : p(base), step(d)
    {
        for (u64 v = d; v; v /= p)
            st[stLen++] = v % p;
    }

    void start(u64 x)
    {
        value = x;
        if (p == 2) {
            S = u64(__builtin_popcountll(x));
            return;
        }
        std::fill(dg, dg + 66, u64(0));
        S = 0;
        for (int j = 0; x; ++j, x /= p) {
            dg[j] = x % p;
            S += dg[j];
        }
    }

    void advance()
    {
        if (p == 2) {
            value += step;
            S = u64(__builtin_popcountll(value));
            return;
        }
        u64 carry = 0;
        for (int j = 0; j < stLen || carry; ++j) {
            u128 v = u128(dg[j]) + (j < stLen ? st[j] : 0) + carry;
            carry = v >= p ? 1 : 0;
            if (carry)
                v -= p;
            S += u64(v) - dg[j];
            dg[j] = u64(v);
        }
    }

    u64 sum() const { return S; }

private:
    u64 p;
    u64 step;
    u64 value = 0;
    u64 dg[66] = {};
    u64 st[66] = {};
    int stLen = 0;
    u64 S = 0;
};

u64 digitSum(u64 x, u64 p)
{
    if (p == 2)
        return u64(__builtin_popcountll(x));
    u64 s = 0;
    for (; x; x /= p)
        s += x % p;
    return s;
}

bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

} // namespace

struct PreparedGrid::Plan
{
    Plan(pool::Pool &p, const Modulus &m, Grid g) : pool(p), modulus(m), grid(std::move(g)) {}

    pool::Pool &pool; // prepares and renders
    Modulus modulus;
    Grid grid;
    bool valuation = false;
    bool allOutside = false;
    bool direct = false;    // the closed form cell by cell
    std::size_t P = 1;      // the columns' period ...
    u64 D = 1;              // ... and their step over one period
    std::vector<Segment> segments; // row-major, P a row
    std::size_t shared = 0;
    std::vector<Digest> digests;    // shared values, each its components
    std::vector<Digest> rowDigests; // each row's n, each its components
    std::vector<u64> sums;          // valuations: digit sums of shared values
    std::vector<u64> rowSums;       // ... and of each row's n
    // The zero test: the digit sums S of two components in the two halves
    // of a word (`words` a value); for each row and word, 2^31 less the sum
    // from which a component is 0 (n.S + zeroAt) in each half. Bit 31 of a
    // half of k's word + n - k's word + the row's word is then set exactly
    // when that component is 0 (no half reaches 2^32: sums stay below 2^27).
    std::size_t words = 1;
    std::vector<u64> packed;
    std::vector<u64> rowBias;
    FastDiv byPm1;                  // for primes up to 2^20
    bool smallPrime = false;

    bool findPeriod();
    bool build(const std::atomic<bool> *cancel, unsigned threads);
    void renderRow(std::size_t i, std::size_t j0, std::size_t j1, u32 *o) const;
    void directRow(std::size_t i, std::size_t j0, std::size_t j1, u32 *o) const;
    void cells(std::size_t i, const Segment &s, u32 x0, u32 count, u32 *o) const;
};

// The smallest period P <= MaxColumnPeriod with one positive step D; a grid
// of at most MaxColumnPeriod columns always has one (P = its width, D = 1).
bool PreparedGrid::Plan::findPeriod()
{
    const std::vector<std::int64_t> &c = grid.columns;
    const std::size_t W = c.size();
    for (std::size_t p = 1; p <= std::min(W, MaxColumnPeriod); ++p) {
        if (p == W) {
            P = p;
            D = 1;
            return true;
        }
        const i128 d = i128(c[p]) - i128(c[0]);
        if (d <= 0)
            continue;
        bool same = true;
        for (std::size_t j = 1; j + p < W && same; ++j)
            same = i128(c[j + p]) - i128(c[j]) == d;
        if (same) {
            P = p;
            D = u64(d);
            return true;
        }
    }
    return false;
}

bool PreparedGrid::Plan::build(const std::atomic<bool> *cancel, unsigned threads)
{
    const std::size_t H = grid.rows.size(), W = grid.columns.size();
    valuation = grid.quantity == Quantity::Valuation;
    if (H == 0 || W == 0)
        return true;
    if (valuation && grid.prime < 2) {
        allOutside = true;
        return true;
    }
    if (valuation && grid.prime - 1 <= (u64(1) << 20)) {
        smallPrime = true;
        if (grid.prime > 2)
            byPm1 = FastDiv(grid.prime - 1);
    }
    if (W > 0x7FFFFFFF || !findPeriod()) {
        direct = true;
        return true;
    }

    // The runs of every row and class.
    const std::size_t classes = std::min(P, W);
    segments.assign(H * P, Segment());
    std::vector<Run> runs;
    runs.reserve(2 * H * classes);
    for (std::size_t i = 0; i < H; ++i) {
        const u64 n = grid.rows[i];
        if (n > MaxRow)
            continue;
        const i128 h = grid.centred ? i128((n + 1) / 2) : 0;
        for (std::size_t t = 0; t < classes; ++t) {
            const i128 count = i128((W - t + P - 1) / P);
            const i128 k0 = i128(grid.columns[t]) + h;
            const i128 d = i128(D);
            // 0 <= k0 + x D <= n
            const i128 lo = k0 < 0 ? (-k0 + d - 1) / d : 0;
            const i128 room = i128(n) - k0;
            if (room < 0)
                continue;
            const i128 hi = std::min(count, room / d + 1);
            if (lo >= hi)
                continue;
            Segment &s = segments[i * P + t];
            s.xlo = u32(lo);
            s.xhi = u32(hi);
            const u64 len = u64(hi - lo);
            const u64 kFirst = u64(k0 + lo * d);
            const u64 kLast = u64(k0 + (hi - 1) * d);
            const u64 rLast = n - kLast;
            runs.push_back({ kFirst % D, kFirst / D, len, i * P + t, false });
            runs.push_back({ rLast % D, rLast / D, len, i * P + t, true });
        }
    }
    if (cancelled(cancel))
        return false;

    // Blocks: runs on one line that overlap or nearly meet.
    std::sort(runs.begin(), runs.end(), [](const Run &x, const Run &y) {
        return x.key != y.key ? x.key < y.key : x.a < y.a;
    });
    std::vector<Block> blocks;
    std::vector<u32> blockOf(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run &run = runs[r];
        if (blocks.empty() || blocks.back().key != run.key || run.a > blocks.back().end + MergeGap) {
            Block b;
            b.key = run.key;
            b.A = run.a;
            b.end = run.a + run.len;
            blocks.push_back(b);
        } else {
            blocks.back().end = std::max(blocks.back().end, run.a + run.len);
        }
        blockOf[r] = u32(blocks.size() - 1);
    }
    u64 total = 0;
    for (Block &b : blocks) {
        b.offset = total;
        total += b.end - b.A;
    }
    // Sharing too little to pay: the closed form per cell instead.
    if (total > u64(H) * W) {
        direct = true;
        segments = std::vector<Segment>();
        return true;
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run &run = runs[r];
        const Block &b = blocks[blockOf[r]];
        Segment &s = segments[run.segment];
        const u64 at = b.offset + (run.a - b.A);
        if (run.r)
            s.rAt = at + run.len - 1; // n - k falls as x rises
        else
            s.kAt = at;
    }
    runs = std::vector<Run>();
    shared = std::size_t(total);

    // The digests of the blocks' values, each block walked from its start.
    const Modulus::Tables &T = modulus.tables();
    const std::size_t nc = T.comps.size();
    words = (nc + 1) / 2;
    if (valuation) {
        sums.resize(shared);
    } else {
        digests.resize(shared * nc);
        packed.assign(shared * words, 0);
    }
    auto walk = [&](std::size_t b, std::size_t e) {
        std::size_t bi = std::size_t(
            std::upper_bound(blocks.begin(), blocks.end(), u64(b),
                             [](u64 x, const Block &blk) { return x < blk.offset; })
            - blocks.begin() - 1);
        if (valuation) {
            SumWalker w(grid.prime, D);
            for (std::size_t x = b; x < e; ++bi) {
                const Block &blk = blocks[bi];
                const std::size_t stop = std::min<std::size_t>(e, blk.offset + (blk.end - blk.A));
                w.start(blk.key + (blk.A + (x - blk.offset)) * D);
                sums[x++] = w.sum();
                for (; x < stop; ++x) {
                    w.advance();
                    sums[x] = w.sum();
                }
            }
            return;
        }
        for (std::size_t c = 0; c < nc; ++c) {
            Walker w(T.comps[c], D);
            std::size_t at = bi;
            for (std::size_t x = b; x < e; ++at) {
                const Block &blk = blocks[at];
                const std::size_t stop = std::min<std::size_t>(e, blk.offset + (blk.end - blk.A));
                w.start(blk.key + (blk.A + (x - blk.offset)) * D);
                digests[x++ * nc + c] = w.digest();
                for (; x < stop; ++x) {
                    w.advance();
                    digests[x * nc + c] = w.digest();
                }
            }
        }
        for (std::size_t x = b; x < e; ++x)
            for (std::size_t c = 0; c < nc; ++c)
                packed[x * words + c / 2] |= u64(digests[x * nc + c].S) << (32 * (c % 2));
    };
    if (!pool.parallelFor(shared, 2048, threads, cancel, walk))
        return false;

    // Each row's n.
    if (valuation) {
        rowSums.assign(H, 0);
        for (std::size_t i = 0; i < H; ++i)
            if (grid.rows[i] <= MaxRow)
                rowSums[i] = digitSum(grid.rows[i], grid.prime);
    } else {
        rowDigests.resize(H * nc);
        rowBias.assign(H * words, 0);
        if (!pool.parallelFor(H, 64, threads, cancel, [&](std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i) {
                    if (grid.rows[i] > MaxRow)
                        continue;
                    for (std::size_t w = 0; w < words; ++w)
                        rowBias[i * words + w] = ZeroBit | (ZeroBit << 32);
                    for (std::size_t c = 0; c < nc; ++c) {
                        const Digest g = T.comps[c].digest(grid.rows[i], false);
                        rowDigests[i * nc + c] = g;
                        rowBias[i * words + c / 2] -= u64(g.S + T.comps[c].zeroAt) << (32 * (c % 2));
                    }
                }
            }))
            return false;
    }
    return true;
}

namespace {

// A cell that is not 0 mod every prime power of the modulus: out of the
// loop, which stays small for the many that are.
template <int NC>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
u32 cellValue(const Modulus::Tables &T, const Digest *nd, const Digest *kd, const Digest *rd)
{
    const std::size_t nc = NC ? std::size_t(NC) : T.comps.size();
    const Component *comps = T.comps.data();
    if (nc == 1)
        return comps[0].combine(nd[0], kd[0], rd[0]);
    // The Chinese remainder theorem: below 7 * 10^12 before the reduction.
    u64 sum = 0;
    for (std::size_t c = 0; c < nc; ++c)
        sum += u64(comps[c].combine(nd[c], kd[c], rd[c])) * comps[c].crt;
    return u32(T.byM.mod(sum));
}

// The residues of `count` cells of one class in one row: k's shared value at
// storage index k + x, n - k's at r - x, cell x written at o[x * stride].
template <int NC>
void residueCells(const Modulus::Tables &T, const Digest *nd, const u64 *bias, const u64 *packed,
                  const Digest *digests, u64 k, u64 r, u32 count, u32 *o, std::size_t stride)
{
    const std::size_t nc = NC ? std::size_t(NC) : T.comps.size();
    const std::size_t words = (nc + 1) / 2;
    // Four cells at a time while all four are 0, as nearly all are far down
    // the middle of a row: their sums ANDed keep the zero bits only if every
    // one has them. After four that are not, cell by cell for 128 cells: where
    // other residues are common, groups of four zeros are rare.
    const std::ptrdiff_t down = -std::ptrdiff_t(words);
    u32 x = 0;
    while (x < count) {
        for (; x + 4 <= count; x += 4, o += 4 * stride) {
            u64 all = ZeroBits;
            for (std::size_t w = 0; w < words; ++w) {
                const u64 *kp = packed + (k + x) * words + w;
                const u64 *rp = packed + (r - x) * words + w;
                all &= (kp[0] + rp[0] + bias[w]) & (kp[words] + rp[down] + bias[w])
                       & (kp[2 * words] + rp[2 * down] + bias[w])
                       & (kp[3 * words] + rp[3 * down] + bias[w]);
            }
            if (all != ZeroBits)
                break;
            o[0] = o[stride] = o[2 * stride] = o[3 * stride] = 0;
        }
        for (const u32 end = std::min(count, x + 128); x < end; ++x, o += stride) {
            const u64 *kp = packed + (k + x) * words;
            const u64 *rp = packed + (r - x) * words;
            bool zero = true;
            for (std::size_t w = 0; w < words; ++w)
                zero &= ((kp[w] + rp[w] + bias[w]) & ZeroBits) == ZeroBits;
            if (zero) {
                *o = 0;
                continue;
            }
            *o = cellValue<NC>(T, nd, digests + (k + x) * nc, digests + (r - x) * nc);
        }
    }
}

} // namespace

void PreparedGrid::Plan::cells(std::size_t i, const Segment &s, u32 x0, u32 count, u32 *o) const
{
    const u64 k = s.kAt + (x0 - s.xlo), r = s.rAt - (x0 - s.xlo);
    if (valuation) {
        const u64 p = grid.prime;
        const u64 sn = rowSums[i];
        for (u32 x = 0; x < count; ++x, o += P) {
            const u64 diff = sums[k + x] + sums[r - x] - sn;
            if (p == 2)
                *o = u32(diff);
            else if (smallPrime)
                *o = u32(byPm1.div(diff));
            else
                *o = u32(diff / (p - 1));
        }
        return;
    }
    const Modulus::Tables &T = modulus.tables();
    const std::size_t nc = T.comps.size();
    const Digest *nd = rowDigests.data() + i * nc;
    const u64 *bias = rowBias.data() + i * words;
    switch (nc) {
    case 1:
        residueCells<1>(T, nd, bias, packed.data(), digests.data(), k, r, count, o, P);
        break;
    case 2:
        residueCells<2>(T, nd, bias, packed.data(), digests.data(), k, r, count, o, P);
        break;
    default:
        residueCells<0>(T, nd, bias, packed.data(), digests.data(), k, r, count, o, P);
        break;
    }
}

void PreparedGrid::Plan::directRow(std::size_t i, std::size_t j0, std::size_t j1, u32 *o) const
{
    const u64 n = grid.rows[i];
    const i128 h = grid.centred ? i128((n + 1) / 2) : 0;
    for (std::size_t j = j0; j < j1; ++j) {
        const i128 k = i128(grid.columns[j]) + h;
        if (k < 0 || k > i128(n))
            o[j - j0] = Outside;
        else if (valuation)
            o[j - j0] = residue::valuation(n, u64(k), grid.prime);
        else
            o[j - j0] = modulus.binomial(n, u64(k));
    }
}

void PreparedGrid::Plan::renderRow(std::size_t i, std::size_t j0, std::size_t j1, u32 *o) const
{
    if (allOutside || grid.rows[i] > MaxRow) {
        std::fill(o, o + (j1 - j0), Outside);
        return;
    }
    if (direct) {
        directRow(i, j0, j1, o);
        return;
    }
    for (std::size_t t = 0; t < std::min(P, grid.columns.size()); ++t) {
        // The class's columns t + x P within j0..j1 - 1.
        const std::size_t xa = j0 > t ? (j0 - t + P - 1) / P : 0;
        if (j1 <= t)
            continue;
        const std::size_t xb = (j1 - 1 - t) / P + 1;
        if (xa >= xb)
            continue;
        const Segment &s = segments[i * P + t];
        u32 *at = o + (t + xa * P - j0);
        const std::size_t lo = std::min<std::size_t>(std::max<std::size_t>(xa, s.xlo), xb);
        const std::size_t hi = std::max<std::size_t>(std::min<std::size_t>(xb, s.xhi), lo);
        for (std::size_t x = xa; x < lo; ++x)
            at[(x - xa) * P] = Outside;
        if (hi > lo)
            cells(i, s, u32(lo), u32(hi - lo), at + (lo - xa) * P);
        for (std::size_t x = hi; x < xb; ++x)
            at[(x - xa) * P] = Outside;
    }
}

PreparedGrid::PreparedGrid(std::unique_ptr<Plan> plan) : d(std::move(plan)) {}

PreparedGrid::~PreparedGrid() = default;

std::shared_ptr<const PreparedGrid> PreparedGrid::prepare(pool::Pool &pool,
                                                          const Modulus &modulus, Grid grid,
                                                          const std::atomic<bool> *cancel,
                                                          unsigned threads)
{
    auto plan = std::make_unique<Plan>(pool, modulus, std::move(grid));
    if (!plan->build(cancel, threads) || cancelled(cancel))
        return nullptr;
    return std::shared_ptr<const PreparedGrid>(new PreparedGrid(std::move(plan)));
}

const Grid &PreparedGrid::grid() const
{
    return d->grid;
}

std::size_t PreparedGrid::sharedValues() const
{
    return d->shared;
}

bool PreparedGrid::render(std::size_t firstRow, std::size_t rows, std::size_t firstColumn,
                          std::size_t columns, std::uint32_t *out, std::size_t stride,
                          const std::atomic<bool> *cancel, unsigned threads) const
{
    const std::size_t H = d->grid.rows.size(), W = d->grid.columns.size();
    const std::size_t r1 = firstRow + std::min(rows, H > firstRow ? H - firstRow : 0);
    const std::size_t c1 = firstColumn + std::min(columns, W > firstColumn ? W - firstColumn : 0);
    if (firstRow >= r1 || firstColumn >= c1)
        return !cancelled(cancel);
    const std::size_t width = c1 - firstColumn;
    const std::size_t grain = d->direct ? 1 : std::max<std::size_t>(1, 16384 / width);
    return d->pool.parallelFor(
        r1 - firstRow, grain, threads, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i)
                d->renderRow(firstRow + i, firstColumn, c1, out + i * stride);
        });
}

bool render(pool::Pool &pool, const Modulus &modulus, const Grid &grid, std::uint32_t *out,
            const std::atomic<bool> *cancel, unsigned threads)
{
    if (grid.rows.empty() || grid.columns.empty())
        return true;
    const auto prepared = PreparedGrid::prepare(pool, modulus, grid, cancel, threads);
    if (!prepared)
        return false;
    return prepared->render(0, grid.rows.size(), 0, grid.columns.size(), out,
                            grid.columns.size(), cancel, threads);
}

} // namespace residue
