// The band renderer.
//
// Every cell (step 1, residues): the band is cut into slabs of rows, one or
// two per thread; the first row of a slab is computed by the closed form,
// widened to the left by the slab's height, and every row below it by the
// additive rule, in two buffers as wide as that first row.
//
// Sampled bands (step > 1) and valuations are grids (Grid.cpp) whose
// columns are one progression with difference `step`: across the band the
// values of k, and of n - k, fall on a few lines, each about as long as the
// band is wide plus half as long as it is high; their digests are computed
// once, and each cell only combines three of them.

#include "residue/Residue.h"
#include "residue/Arith.h"
#include "pool/Pool.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

namespace residue {

using namespace detail;

namespace {

unsigned threadCount(unsigned threads)
{
    if (threads == 0)
        threads = std::thread::hardware_concurrency();
    return std::max(1u, threads);
}

bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Runs fn(begin, end) over [0, count) in pieces of `grain`, on `threads`
// threads: the caller and free threads of the pool. Returns false when
// *cancel became true.
template <class F>
bool parallelFor(pool::Pool &pool, unsigned threads, std::size_t count, std::size_t grain,
                 const std::atomic<bool> *cancel, const F &fn)
{
    return pool.parallelFor(count, grain, threads, cancel, fn);
}

// Row i of the band, and the position of its cell 0.
struct Geometry
{
    const Band &band;
    u64 step;

    u128 row(u64 i) const { return u128(band.firstRow) + u128(i) * step; }

    i128 start(u128 n) const
    {
        i128 s = band.firstPos;
        if (band.centred)
            s += i128((n + 1) / 2) - i128((u128(band.firstRow) + 1) / 2);
        return s;
    }
};

// ---------------------------------------------------------------- step 1

// Slabs per thread in tall bands: more slabs cost more first rows by the
// closed form but let a thread that got its core back take over work.
constexpr u64 SlabsPerThread = 2;

bool renderAdditive(pool::Pool &pool, const Modulus::Tables &T, const Band &band,
                    std::uint32_t *out, const std::atomic<bool> *cancel, unsigned threads)
{
    const Geometry g{band, 1};
    const std::size_t C = band.columns;
    const u64 rows = band.rows;
    // Rows below MaxRow are computed; any beyond it are outside.
    u64 valid = 0;
    if (band.firstRow <= MaxRow)
        valid = std::min<u64>(rows, MaxRow - band.firstRow + 1);
    for (u64 i = valid; i < rows; ++i)
        std::fill(out + i * C, out + (i + 1) * C, Outside);
    if (valid == 0)
        return true;

    const u32 m = T.m;
    const std::size_t nc = T.comps.size();
    const u64 perThread = valid >= 512 ? SlabsPerThread : 1;
    const u64 slabs = std::max<u64>(1, std::min<u64>(valid / 32, threads * perThread));
    // The two rows each slab works in, allocated here so that running out of
    // memory throws in the caller's thread.
    std::vector<std::vector<u32>> rowsA(slabs), rowsB(slabs);
    for (u64 s = 0; s < slabs; ++s) {
        const u64 h = valid * (s + 1) / slabs - valid * s / slabs;
        rowsA[s].resize(C + h - 1);
        rowsB[s].resize(C + h - 1);
    }

    std::atomic<bool> stop{false};
    auto slab = [&](u64 s) {
        const u64 i0 = valid * s / slabs, i1 = valid * (s + 1) / slabs;
        if (i0 >= i1)
            return;
        const u64 h = i1 - i0;
        const u64 na = u64(g.row(i0));
        const i128 L = g.start(g.row(i1 - 1)) - i128(h - 1);
        const std::size_t W = C + h - 1;
        std::vector<u32> &a = rowsA[s], &b = rowsB[s];

        // The first row, by the closed form.
        for (std::size_t x = 0; x < W; ++x) {
            if ((x & 255) == 0 && cancelled(cancel)) {
                stop = true;
                return;
            }
            const i128 k = L + i128(x);
            if (k < 0 || k > i128(na)) {
                a[x] = 0;
                continue;
            }
            u32 res[24];
            for (std::size_t c = 0; c < nc; ++c)
                res[c] = T.comps[c].direct(na, u64(k));
            a[x] = T.crt(res);
        }

        // The rows: copy out, then step down by the additive rule.
        std::size_t lo = 0; // a[x] holds position L + x, for x >= lo
        for (u64 i = i0; i < i1; ++i) {
            if (cancelled(cancel)) {
                stop = true;
                return;
            }
            const u64 n = u64(g.row(i));
            const i128 s0 = g.start(n);
            std::uint32_t *o = out + i * C;
            // Cells j with 0 <= s0 + j <= n are inside.
            const i128 jin = std::max<i128>(0, -s0);
            const i128 jout = std::min<i128>(i128(C), i128(n) - s0 + 1);
            if (jin >= jout) {
                std::fill(o, o + C, Outside);
            } else {
                std::fill(o, o + std::size_t(jin), Outside);
                std::memcpy(o + std::size_t(jin), a.data() + std::size_t(s0 + jin - L),
                            std::size_t(jout - jin) * sizeof(u32));
                std::fill(o + std::size_t(jout), o + C, Outside);
            }
            if (i + 1 < i1) {
                const u32 *__restrict src = a.data();
                u32 *__restrict dst = b.data();
                for (std::size_t x = lo + 1; x < W; ++x) {
                    const u32 v = src[x - 1] + src[x];
                    dst[x] = v >= m ? v - m : v;
                }
                a.swap(b);
                ++lo;
            }
        }
    };
    const bool done = parallelFor(pool, threads, std::size_t(slabs), 1, cancel,
                                  [&](std::size_t b, std::size_t e) {
                                      for (std::size_t s = b; s < e; ++s)
                                          slab(s);
                                  });
    return done && !stop;
}

// ---------------------------------------------------------- sampled bands

// A band as a grid: row i is n = firstRow + i * step, cell j the layout
// column start(firstRow) - (centred ? floor((firstRow + 1) / 2) : 0) + j * step.
// Rows and columns beyond 64 bits are beyond the triangle and stay so.
Grid gridOf(const Band &band)
{
    Grid g;
    g.centred = band.centred;
    g.quantity = band.quantity;
    g.prime = band.prime;
    g.rows.resize(band.rows);
    for (u64 i = 0; i < band.rows; ++i) {
        const u128 n = u128(band.firstRow) + u128(i) * band.step;
        g.rows[i] = n > ~u64(0) ? ~u64(0) : u64(n);
    }
    const i128 c0 = i128(band.firstPos) - (band.centred ? i128((u128(band.firstRow) + 1) / 2) : 0);
    const i128 most = std::numeric_limits<std::int64_t>::max();
    g.columns.resize(band.columns);
    for (u64 j = 0; j < band.columns; ++j) {
        const i128 c = c0 + i128(j) * i128(band.step);
        g.columns[j] = std::int64_t(std::max(-most, std::min(most, c)));
    }
    return g;
}

} // namespace

bool render(pool::Pool &pool, const Modulus &modulus, const Band &band, std::uint32_t *out,
            const std::atomic<bool> *cancel, unsigned threads)
{
    if (band.rows == 0 || band.columns == 0)
        return true;
    threads = threadCount(threads);
    Band b = band;
    if (b.step == 0)
        b.step = 1;
    if (b.step == 1 && b.quantity == Quantity::Residue)
        return renderAdditive(pool, modulus.tables(), b, out, cancel, threads);
    return render(pool, modulus, gridOf(b), out, cancel, threads);
}

} // namespace residue
