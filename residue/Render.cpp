// The band renderer.
//
// Every cell (step 1, residues): the band is cut into slabs of rows, one or
// two per thread; the first row of a slab is computed by the closed form,
// widened to the left by the slab's height, and every row below it by the
// additive rule, in two buffers as wide as that first row.
//
// Sampled bands (step > 1) and valuations: a cell needs the digests of n, k
// and n - k (see Arith.h). Across a band the values of k, and of n - k, fall
// into a few arithmetic progressions with difference `step`, each about as
// long as the band is wide plus half as long as it is high; their digests are
// computed once, and each cell only combines three of them.

#include "Residue.h"
#include "Arith.h"
#include "Pool.h"

#include <algorithm>
#include <cstring>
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
bool parallelFor(unsigned threads, std::size_t count, std::size_t grain,
                 const std::atomic<bool> *cancel, const F &fn)
{
    return Pool::instance().parallelFor(count, grain, threads, cancel, fn);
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

bool renderAdditive(const Modulus::Tables &T, const Band &band, std::uint32_t *out,
                    const std::atomic<bool> *cancel, unsigned threads)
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
    const bool done = parallelFor(threads, std::size_t(slabs), 1, cancel,
                                  [&](std::size_t b, std::size_t e) {
                                      for (std::size_t s = b; s < e; ++s)
                                          slab(s);
                                  });
    return done && !stop;
}

// ---------------------------------------------------------- sampled bands

// One progression of values v = base + i * step, i < count.
struct Progression
{
    u64 key = 0;  // v mod step
    u64 base = 0;
    u64 last = 0;
    std::size_t offset = 0; // of its first digest in the shared storage
};

struct RowPlan
{
    u64 n = 0;
    std::uint32_t jlo = 0, jhi = 0; // the cells inside the triangle
    std::uint32_t kProg = 0, rProg = 0;
    std::size_t kAt = 0;  // storage index of k at jlo; k at j is kAt + (j - jlo)
    std::size_t rAt = 0;  // storage index of n - k at jlo; at j it is rAt - (j - jlo)
};

std::uint32_t findProgression(std::vector<Progression> &list, u64 key, u64 lo, u64 hi)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        Progression &p = list[i];
        if (p.key == key) {
            p.base = std::min(p.base, lo);
            p.last = std::max(p.last, hi);
            return std::uint32_t(i);
        }
    }
    Progression p;
    p.key = key;
    p.base = lo;
    p.last = hi;
    list.push_back(p);
    return std::uint32_t(list.size() - 1);
}

bool renderSampled(const Modulus::Tables &T, const Band &band, std::uint32_t *out,
                   const std::atomic<bool> *cancel, unsigned threads)
{
    const u64 s = band.step;
    const Geometry g{band, s};
    const std::size_t C = band.columns;
    const bool valuation = band.quantity == Quantity::Valuation;
    const u64 P = band.prime;
    if (valuation && P < 2) {
        std::fill(out, out + std::size_t(band.rows) * C, Outside);
        return true;
    }

    // Plan every row: its cells inside the triangle, and where their k and
    // n - k sit in the progressions.
    std::vector<RowPlan> plan(band.rows);
    std::vector<Progression> kp, rp;
    for (u64 i = 0; i < band.rows; ++i) {
        RowPlan &r = plan[i];
        const u128 n = g.row(i);
        if (n > MaxRow)
            continue;
        r.n = u64(n);
        const i128 k0 = g.start(n);
        // j >= ceil(-k0 / s) and j <= floor((n - k0) / s)
        i128 lo = 0;
        if (k0 < 0)
            lo = (-k0 + i128(s) - 1) / i128(s);
        const i128 room = i128(n) - k0;
        if (room < 0)
            continue;
        const i128 hi = std::min<i128>(i128(C), room / i128(s) + 1);
        if (lo >= hi)
            continue;
        r.jlo = std::uint32_t(lo);
        r.jhi = std::uint32_t(hi);
        const u64 kFirst = u64(k0 + lo * i128(s));
        const u64 kLast = u64(k0 + (hi - 1) * i128(s));
        r.kProg = findProgression(kp, kFirst % s, kFirst, kLast);
        r.rProg = findProgression(rp, (r.n - kLast) % s, r.n - kLast, r.n - kFirst);
    }
    std::size_t total = 0;
    for (Progression &p : kp) {
        p.offset = total;
        total += std::size_t((p.last - p.base) / s) + 1;
    }
    const std::size_t kTotal = total;
    for (Progression &p : rp) {
        p.offset = total;
        total += std::size_t((p.last - p.base) / s) + 1;
    }
    for (u64 i = 0; i < band.rows; ++i) {
        RowPlan &r = plan[i];
        if (r.jlo >= r.jhi)
            continue;
        const u64 kFirst = u64(g.start(r.n) + i128(r.jlo) * i128(s));
        const Progression &a = kp[r.kProg];
        const Progression &b = rp[r.rProg];
        r.kAt = a.offset + std::size_t((kFirst - a.base) / s);
        r.rAt = b.offset + std::size_t((r.n - kFirst - b.base) / s);
    }
    // The value behind storage index x.
    auto valueAt = [&](std::size_t x) -> u64 {
        const std::vector<Progression> &list = x < kTotal ? kp : rp;
        for (std::size_t i = list.size(); i-- > 0;) {
            if (x >= list[i].offset)
                return list[i].base + u64(x - list[i].offset) * s;
        }
        return 0;
    };

    if (valuation) {
        auto digitSum = [P](u64 x) -> u64 {
            if (P == 2)
                return u64(__builtin_popcountll(x));
            u64 sum = 0;
            while (x) {
                sum += x % P;
                x /= P;
            }
            return sum;
        };
        std::vector<u64> sums(total);
        if (!parallelFor(threads, total, 256, cancel, [&](std::size_t b, std::size_t e) {
                for (std::size_t x = b; x < e; ++x)
                    sums[x] = digitSum(valueAt(x));
            }))
            return false;
        return parallelFor(threads, band.rows, 8, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) {
                const RowPlan &r = plan[i];
                std::uint32_t *o = out + i * C;
                std::fill(o, o + r.jlo, Outside);
                std::fill(o + std::max(r.jlo, r.jhi), o + C, Outside);
                if (r.jlo >= r.jhi)
                    continue;
                const u64 sn = digitSum(r.n);
                std::size_t kx = r.kAt, rx = r.rAt;
                for (std::uint32_t j = r.jlo; j < r.jhi; ++j, ++kx, --rx) {
                    const u64 diff = sums[kx] + sums[rx] - sn;
                    o[j] = std::uint32_t(P == 2 ? diff : diff / (P - 1));
                }
            }
        });
    }

    const std::size_t nc = T.comps.size();
    std::vector<Digest> digests(total * nc);
    if (!parallelFor(threads, total, 256, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t x = b; x < e; ++x) {
                const u64 v = valueAt(x);
                for (std::size_t c = 0; c < nc; ++c)
                    digests[x * nc + c] = T.comps[c].digest(v, true);
            }
        }))
        return false;
    return parallelFor(threads, band.rows, 8, cancel, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            const RowPlan &r = plan[i];
            std::uint32_t *o = out + i * C;
            std::fill(o, o + r.jlo, Outside);
            std::fill(o + std::max(r.jlo, r.jhi), o + C, Outside);
            if (r.jlo >= r.jhi)
                continue;
            Digest dn[24];
            for (std::size_t c = 0; c < nc; ++c)
                dn[c] = T.comps[c].digest(r.n, false);
            const Digest *kd = digests.data() + r.kAt * nc;
            const Digest *rd = digests.data() + r.rAt * nc;
            for (std::uint32_t j = r.jlo; j < r.jhi; ++j) {
                u32 res[24];
                for (std::size_t c = 0; c < nc; ++c)
                    res[c] = T.comps[c].combine(dn[c], kd[c], rd[c]);
                o[j] = T.crt(res);
                kd += nc;
                rd -= nc;
            }
        }
    });
}

} // namespace

bool render(const Modulus &modulus, const Band &band, std::uint32_t *out,
            const std::atomic<bool> *cancel, unsigned threads)
{
    if (band.rows == 0 || band.columns == 0)
        return true;
    threads = threadCount(threads);
    Band b = band;
    if (b.step == 0)
        b.step = 1;
    if (b.step == 1 && b.quantity == Quantity::Residue)
        return renderAdditive(modulus.tables(), b, out, cancel, threads);
    return renderSampled(modulus.tables(), b, out, cancel, threads);
}

} // namespace residue
