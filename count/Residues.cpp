// A row's residues mod a prime p: by Lucas, C(n, k) is the product of
// C(n_i, k_i) over the digits, so in discrete logarithms (base a primitive
// root g) a sum. Each digit d of n gives the histogram h_d of log C(d, j)
// for j <= d over Z/(p - 1); the row's histogram of the residues other
// than 0 is the cyclic convolution of the h_d. Every count is a whole
// number up to n + 1, well past what a double holds exactly, so the
// convolutions are exact: products term by term where the histograms are
// sparse, otherwise number-theoretic transforms modulo two primes joined by
// the Chinese remainder theorem (their product, about 3.6 * 10^18, is above
// any count, at most 10^18 + 1). Whole rows are counted the same way, one
// histogram per digit of the end row; their counts reach about 2^123, so
// their transforms run modulo as many as five primes.

#include "count/Digits.h"

#include <algorithm>
#include <stdexcept>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace count::digits {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// A table of n zeros. The tables here are megabytes that are written
// once; on Linux they are offered huge pages, which cut the cost of first
// touching fresh memory (page by page it can outweigh the arithmetic).
template <typename T>
void zeros(std::vector<T> &table, std::size_t n)
{
    table.clear();
    table.reserve(n);
#ifdef __linux__
    constexpr std::uintptr_t Huge = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = (std::uintptr_t(table.data()) + Huge - 1) & ~(Huge - 1);
    const std::uintptr_t end = (std::uintptr_t(table.data() + n)) & ~(Huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
    table.assign(n, T(0));
}

u64 powMod(u64 base, u64 exponent, u64 mod)
{
    u64 result = 1 % mod;
    base %= mod;
    for (; exponent; exponent >>= 1) {
        if (exponent & 1)
            result = u64((unsigned __int128)(result) * base % mod);
        base = u64((unsigned __int128)(base) * base % mod);
    }
    return result;
}

u32 primitiveRoot(u32 p)
{
    std::vector<u32> factors;
    u32 m = p - 1;
    for (u32 f = 2; f * f <= m; ++f)
        if (m % f == 0) {
            factors.push_back(f);
            while (m % f == 0)
                m /= f;
        }
    if (m > 1)
        factors.push_back(m);
    for (u32 g = 2; g < p; ++g)
        if (std::all_of(factors.begin(), factors.end(),
                        [&](u32 f) { return powMod(g, (p - 1) / f, p) != 1; }))
            return g;
    return 1; // p = 2
}

// Number-theoretic transforms modulo Mod (a prime 2^s * c + 1 with root G),
// without the bit-reversing shuffle, whose scattered accesses cost more than
// the arithmetic on tables of megabytes: the forward transform (Gentleman-
// Sande) leaves its output in bit-reversed order, which the inverse
// (Cooley-Tukey) takes as it is and returns in natural order.
template <u32 Mod>
std::vector<u32> twiddles(std::size_t n, u64 root)
{
    std::vector<u32> w(n / 2);
    u64 x = 1;
    for (std::size_t j = 0; j < n / 2; ++j, x = x * root % Mod)
        w[j] = u32(x);
    return w;
}

template <u32 Mod, u32 G>
void forward(std::vector<u32> &a)
{
    const std::size_t n = a.size();
    const std::vector<u32> w = twiddles<Mod>(n, powMod(G, (Mod - 1) / n, Mod));
    for (std::size_t len = n; len >= 2; len >>= 1) {
        const std::size_t half = len / 2, stride = n / len;
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t j = 0; j < half; ++j) {
                const u32 u = a[i + j], v = a[i + j + half];
                a[i + j] = u + v >= Mod ? u + v - Mod : u + v;
                a[i + j + half] = u32(u64(u >= v ? u - v : u + Mod - v) * w[j * stride] % Mod);
            }
    }
}

template <u32 Mod, u32 G>
void inverse(std::vector<u32> &a)
{
    const std::size_t n = a.size();
    const u64 root = powMod(powMod(G, (Mod - 1) / n, Mod), Mod - 2, Mod);
    const std::vector<u32> w = twiddles<Mod>(n, root);
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t half = len / 2, stride = n / len;
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t j = 0; j < half; ++j) {
                const u32 u = a[i + j];
                const u32 v = u32(u64(a[i + j + half]) * w[j * stride] % Mod);
                a[i + j] = u + v >= Mod ? u + v - Mod : u + v;
                a[i + j + half] = u >= v ? u - v : u + Mod - v;
            }
    }
    const u64 scale = powMod(n, Mod - 2, Mod);
    for (u32 &x : a)
        x = u32(u64(x) * scale % Mod);
}

constexpr u32 ModA = 2013265921; // 15 * 2^27 + 1
constexpr u32 ModB = 1811939329; // 27 * 2^26 + 1

// The linear convolution of a and b modulo Mod, of length `size` (a power
// of two at least a.size() + b.size() - 1).
template <u32 Mod, u32 G>
std::vector<u32> convolve(const std::vector<u64> &a, const std::vector<u32> &b, std::size_t size)
{
    std::vector<u32> fa, fb;
    zeros(fa, size);
    zeros(fb, size);
    for (std::size_t i = 0; i < a.size(); ++i)
        fa[i] = u32(a[i] % Mod);
    for (std::size_t i = 0; i < b.size(); ++i)
        fb[i] = u32(b[i] % Mod);
    forward<Mod, G>(fa);
    forward<Mod, G>(fb);
    for (std::size_t i = 0; i < size; ++i)
        fa[i] = u32(u64(fa[i]) * fb[i] % Mod);
    inverse<Mod, G>(fa);
    return fa;
}

// A histogram over Z/P: dense counts, and where they are not 0.
struct Histogram
{
    std::vector<u32> counts;
    std::vector<u32> at;
};

// acc becomes its cyclic convolution over Z/P with h, whose entries are
// all at most 3.6 * 10^18; `spare` is a buffer of P entries to reuse.
// Returns false when cancelled.
bool cyclic(pool::Pool &pool, std::vector<u64> &acc, std::vector<u64> &spare, const Histogram &h,
            u64 P, const std::atomic<bool> *cancel)
{
    u64 accNonZero = 0;
    for (u64 s = 0; s < P; ++s)
        accNonZero += acc[s] != 0;
    std::fill(spare.begin(), spare.begin() + std::ptrdiff_t(P), 0);
    if (accNonZero * 8 < P && double(accNonZero) * double(h.at.size()) <= 2e8) {
        // A sparse histogram, term by term: every partial sum is at most
        // the final count.
        for (u64 s = 0; s < P; ++s) {
            const u64 a = acc[s];
            if (a == 0)
                continue;
            for (const u32 t : h.at) {
                u64 at = s + t;
                if (at >= P)
                    at -= P;
                spare[at] += a * u64(h.counts[t]);
            }
        }
        acc.swap(spare);
        return true;
    }
    if (double(P) * double(h.at.size()) <= 2e8) {
        // A dense one, shifted copies of it added up, in parts on the pool.
        const bool done = pool.parallelFor(P, 1 << 16, 0, cancel, [&](std::size_t begin, std::size_t end) {
            for (const u32 t : h.at) {
                const u64 c = h.counts[t];
                // spare[u] += c * acc[(u - t) mod P].
                const std::size_t wrap = std::min<std::size_t>(end, t);
                for (std::size_t u = begin; u < wrap; ++u)
                    spare[u] += c * acc[u + P - t];
                for (std::size_t u = std::max<std::size_t>(begin, t); u < end; ++u)
                    spare[u] += c * acc[u - t];
            }
        });
        if (!done)
            return false;
        acc.swap(spare);
        return true;
    }
    std::size_t size = 1;
    while (size < 2 * P - 1)
        size <<= 1;
    std::vector<u32> ra, rb;
    const bool done = pool.parallelFor(2, 1, 2, cancel, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (i == 0)
                ra = convolve<ModA, 31>(acc, h.counts, size);
            else
                rb = convolve<ModB, 13>(acc, h.counts, size);
        }
    });
    if (!done)
        return false;
    // x = ra + ModA * ((rb - ra) / ModA mod ModB), below ModA * ModB.
    const u64 inverse = powMod(ModA, ModB - 2, ModB);
    for (std::size_t i = 0; i < 2 * P - 1; ++i) {
        const u64 diff = (u64(rb[i]) + ModB - u64(ra[i]) % ModB) % ModB;
        spare[i < P ? i : i - P] += u64(ra[i]) + u64(ModA) * (diff * inverse % ModB);
    }
    acc.swap(spare);
    return true;
}

// The logarithm (base g) of j! mod p for j < p; the logarithms of 1 .. p - 1
// themselves become those of the factorials in place.
std::vector<u32> logFactorials(u32 p, u32 g)
{
    const u64 P = p - 1;
    std::vector<u32> table;
    zeros(table, p);
    u64 power = 1;
    for (u64 t = 0; t < P; ++t) {
        table[power] = u32(t);
        power = power * g % p;
    }
    table[0] = 0;
    for (u64 j = 1; j < p; ++j)
        table[j] = u32((table[j - 1] + table[j]) % P);
    return table;
}

// The cyclic convolution over Z/P of two histograms of counts up to 2^128,
// term by term.
std::vector<Count> convolve128(const std::vector<Count> &a, const std::vector<Count> &b)
{
    const std::size_t P = a.size();
    std::vector<Count> out(P, 0);
    for (std::size_t s = 0; s < P; ++s) {
        if (a[s] == 0)
            continue;
        for (std::size_t t = 0; t < P; ++t)
            if (b[t] != 0)
                out[s + t < P ? s + t : s + t - P] += a[s] * b[t];
    }
    return out;
}

// The histograms of Lucas factors that whole rows need, over Z/P (P = p - 1):
// sums[a] for every digit a of N (rows 0 .. a - 1 of the first p, that is
// every C(x, y) with y <= x < a), sums[p] (all of them, a whole block of p
// rows) and rows[a], row a alone. Every pair y <= x < p is visited once,
// about p^2 / 2 steps, in parts on the pool.
struct Factors
{
    std::vector<std::vector<u64>> sums; // indexed by digit; empty where not needed
    std::vector<u64> all;
    std::vector<std::vector<u64>> rows;
};

bool lucasFactors(pool::Pool &pool, u32 p, const std::vector<u32> &logFactorial,
                  const std::vector<u64> &digits, Factors &out, const std::atomic<bool> *cancel)
{
    const u64 P = p - 1;
    // The digits in order are the boundaries of the parts: the histogram of
    // rows a .. b - 1 for consecutive needed digits, summed afterwards.
    std::vector<u64> bounds(digits.begin(), digits.end());
    bounds.push_back(0);
    bounds.push_back(p);
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    const std::size_t parts = bounds.size() - 1;
    // Each stretch of rows is cut into pieces of about the same number of
    // cells, each with a histogram of its own, so that the pool shares them.
    struct Piece
    {
        std::size_t part;
        u64 first, end;
    };
    std::vector<Piece> pieces;
    const u64 cellsPerPiece = std::max<u64>(u64(1) << 22, u64(p) * p / 64);
    for (std::size_t i = 0; i < parts; ++i) {
        u64 x = bounds[i];
        while (x < bounds[i + 1]) {
            u64 end = x, cells = 0;
            while (end < bounds[i + 1] && cells < cellsPerPiece)
                cells += ++end;
            pieces.push_back({ i, x, end });
            x = end;
        }
    }
    std::vector<std::vector<u64>> partial(pieces.size());
    const bool done = pool.parallelFor(pieces.size(), 1, 0, cancel, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            std::vector<u64> &hist = partial[i];
            hist.assign(P, 0);
            for (u64 x = pieces[i].first; x < pieces[i].end; ++x) {
                const u64 top = logFactorial[x] + 2 * P;
                const auto at = [&](u64 y) {
                    const u64 t = top - logFactorial[y] - logFactorial[x - y];
                    return t >= P ? (t >= 2 * P ? t - 2 * P : t - P) : t;
                };
                // C(x, y) = C(x, x - y): each half once.
                for (u64 y = 0; 2 * y < x; ++y)
                    hist[at(y)] += 2;
                if (x % 2 == 0)
                    ++hist[at(x / 2)];
            }
        }
    });
    if (!done)
        return false;
    out.sums.assign(p + 1, {});
    std::vector<u64> sum(P, 0);
    std::size_t piece = 0;
    for (std::size_t i = 0; i < parts; ++i) {
        out.sums[bounds[i]] = sum;
        for (; piece < pieces.size() && pieces[piece].part == i; ++piece)
            for (u64 t = 0; t < P; ++t)
                sum[t] += partial[piece][t];
    }
    out.all = sum;
    out.rows.assign(p, {});
    for (const u64 a : digits) {
        if (!out.rows[a].empty())
            continue;
        std::vector<u64> &row = out.rows[a];
        row.assign(P, 0);
        for (u64 j = 0; j <= a; ++j)
            ++row[(u64(logFactorial[a]) + 2 * P - logFactorial[j] - logFactorial[a - j]) % P];
    }
    return true;
}

// Rows n < N split by the highest place i where n's digit is below N's:
// the rows with N's digits above i, a smaller one at i and any below. By
// Lucas their histogram is the convolution of rows[d_j] for j > i, sums[d_i]
// and all^(i) (a block of p^i rows). From the lowest place up:
//     T_0 = sums[d_0],   T_i = sums[d_i] * all^(i) + rows[d_i] * T_(i-1),
// with all^(i) = all * all^(i-1); T of the top place is the answer.

// The same, term by term in 128 bits, for small primes.
std::vector<Count> cumulativeDirect(const Factors &f, const std::vector<u64> &digits, u64 P)
{
    const auto wide = [&](const std::vector<u64> &v) { return std::vector<Count>(v.begin(), v.end()); };
    std::vector<Count> power(P, 0);
    power[0] = 1;
    const std::vector<Count> all = wide(f.all);
    std::vector<Count> T = wide(f.sums[digits[0]]);
    for (std::size_t i = 1; i < digits.size(); ++i) {
        power = convolve128(power, all);
        const u64 d = digits[i];
        if (d == 0)
            continue; // rows[0] is the histogram of C(0, 0) = 1 alone
        const std::vector<Count> a = convolve128(wide(f.sums[d]), power);
        T = convolve128(wide(f.rows[d]), T);
        for (u64 t = 0; t < P; ++t)
            T[t] += a[t];
    }
    return T;
}

// The same modulo one prime Mod of a transform, whose length `size` holds
// a linear convolution of two histograms; folding its upper half onto the
// lower half makes it cyclic over Z/P, and every step stays modulo Mod.
template <u32 Mod, u32 G>
std::vector<u32> cumulativeModulo(const Factors &f, const std::vector<u64> &digits, u64 P,
                                  std::size_t size, const std::atomic<bool> *cancel)
{
    const auto transform = [&](const std::vector<u64> &v) {
        std::vector<u32> out(size, 0);
        for (std::size_t i = 0; i < v.size(); ++i)
            out[i] = u32(v[i] % Mod);
        forward<Mod, G>(out);
        return out;
    };
    const auto transform32 = [&](const std::vector<u32> &v) {
        std::vector<u32> out(size, 0);
        std::copy(v.begin(), v.end(), out.begin());
        forward<Mod, G>(out);
        return out;
    };
    const auto fold = [&](std::vector<u32> &a) {
        inverse<Mod, G>(a);
        for (std::size_t i = P; i < size; ++i) {
            const u32 s = a[i - P] + a[i];
            a[i - P] = s >= Mod ? s - Mod : s;
        }
        a.resize(P);
    };
    const std::vector<u32> all = transform(f.all);
    std::vector<u32> power(P, 0), T(P, 0);
    power[0] = 1;
    for (std::size_t t = 0; t < P; ++t)
        T[t] = u32(f.sums[digits[0]][t] % Mod);
    for (std::size_t i = 1; i < digits.size(); ++i) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return {};
        std::vector<u32> hat = transform32(power);
        for (std::size_t j = 0; j < size; ++j)
            hat[j] = u32(u64(hat[j]) * all[j] % Mod);
        fold(hat);
        power.swap(hat);
        const u64 d = digits[i];
        if (d == 0)
            continue;
        std::vector<u32> a = transform32(power);
        const std::vector<u32> s = transform(f.sums[d]);
        const std::vector<u32> r = transform(f.rows[d]);
        const std::vector<u32> b = transform32(T);
        for (std::size_t j = 0; j < size; ++j)
            a[j] = u32((u64(a[j]) * s[j] + u64(r[j]) * b[j]) % Mod);
        fold(a);
        T.swap(a);
    }
    return T;
}

} // namespace

std::vector<Count> cumulativeResidues(pool::Pool &pool, std::uint64_t N, std::uint32_t p,
                                      const std::atomic<bool> *cancel)
{
    std::vector<u64> digits;
    for (u64 x = N; x; x /= p)
        digits.push_back(x % p);
    // The cells of rows n < N that p does not divide: those with every digit
    // of k at most n's; a bound on every count below.
    Count notZero = 0, above = 1;
    const Count block = Count(p) * (p + 1) / 2;
    std::vector<Count> blocks(digits.size() + 1, 1);
    for (std::size_t i = 1; i <= digits.size(); ++i)
        blocks[i] = blocks[i - 1] * block;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const Count d = digits[i];
        notZero += d * (d + 1) / 2 * blocks[i] * above;
        above *= d + 1;
    }
    const Count cells = Count(N) * (Count(N) + 1) / 2;
    if (p == 2)
        return { cells - notZero, notZero };
    std::vector<Count> out(p, 0);
    if (N == 0)
        return out;

    const u64 P = p - 1;
    const u32 g = primitiveRoot(p);
    const std::vector<u32> logFactorial = logFactorials(p, g);
    Factors f;
    if (!lucasFactors(pool, p, logFactorial, digits, f, cancel))
        return {};

    std::vector<Count> total;
    if (P <= 256) {
        total = cumulativeDirect(f, digits, P);
    } else {
        // Transforms modulo as many primes as the counts need: every count
        // is at most notZero, below the product of the primes, so the
        // Chinese remainder theorem gives it back exactly.
        struct Prime
        {
            u32 mod;
            std::vector<u32> (*run)(const Factors &, const std::vector<u64> &, u64, std::size_t,
                                    const std::atomic<bool> *);
        };
        const Prime primes[] = {
            { 2013265921, cumulativeModulo<2013265921, 31> }, // 15 * 2^27 + 1
            { 1811939329, cumulativeModulo<1811939329, 13> }, // 27 * 2^26 + 1
            { 998244353, cumulativeModulo<998244353, 3> },    // 119 * 2^23 + 1
            { 754974721, cumulativeModulo<754974721, 11> },   // 45 * 2^24 + 1
            { 469762049, cumulativeModulo<469762049, 3> },    // 7 * 2^26 + 1
        };
        std::size_t used = 0;
        Count range = 1;
        while (range <= notZero) {
            if (used == std::size(primes) - 1 || range > ~Count(0) / primes[used].mod) {
                ++used; // the product of all five is past 2^128
                break;
            }
            range *= primes[used++].mod;
        }
        std::size_t size = 1;
        while (size < 2 * P - 1)
            size <<= 1;
        std::vector<std::vector<u32>> residues(used);
        const bool done = pool.parallelFor(used, 1, 0, cancel, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                residues[i] = primes[i].run(f, digits, P, size, cancel);
        });
        if (!done || (cancel && cancel->load(std::memory_order_relaxed)))
            return {};
        // Garner: x = r_0 + m_0 (c_1 + m_1 (c_2 + ...)), every partial sum
        // at most the count itself.
        std::vector<Count> products(used, 1);
        std::vector<u64> inverses(used, 0);
        for (std::size_t i = 1; i < used; ++i) {
            products[i] = products[i - 1] * primes[i - 1].mod;
            inverses[i] = powMod(u64(products[i] % primes[i].mod), primes[i].mod - 2, primes[i].mod);
        }
        total.assign(P, 0);
        for (u64 t = 0; t < P; ++t) {
            Count x = residues[0][t];
            for (std::size_t i = 1; i < used; ++i) {
                const u64 m = primes[i].mod;
                const u64 c = (residues[i][t] + m - u64(x % m)) % m * inverses[i] % m;
                x += Count(c) * products[i];
            }
            total[t] = x;
        }
    }

    Count counted = 0;
    u64 power = 1;
    for (u64 t = 0; t < P; ++t) {
        out[power] = total[t];
        counted += total[t];
        power = power * g % p;
    }
    out[0] = cells - counted;
    return out;
}

std::vector<Count> rowResidues(pool::Pool &pool, std::uint64_t n, std::uint32_t p,
                               const std::atomic<bool> *cancel)
{
    std::vector<u64> digits;
    for (u64 x = n; x; x /= p)
        digits.push_back(x % p);
    u64 notZero = 1;
    for (const u64 d : digits)
        notZero *= d + 1;
    if (p == 2)
        return { Count(n + 1 - notZero), Count(notZero) };

    const u64 P = p - 1;
    const u32 g = primitiveRoot(p);
    const std::vector<u32> logFactorial = logFactorials(p, g);

    // Largest digits first: the accumulated histogram fills up soonest,
    // and the products term by term stay few.
    std::sort(digits.begin(), digits.end(), std::greater<u64>());
    // Two tables of p entries: the histogram so far and the next (the
    // last one becomes the counts of the residues).
    std::vector<u64> acc, spare;
    zeros(acc, p);
    zeros(spare, p);
    acc[0] = 1;
    Histogram h;
    zeros(h.counts, P);
    for (const u64 d : digits) {
        if (d == 0)
            continue;
        if (cancel && cancel->load(std::memory_order_relaxed))
            return {};
        for (const u32 t : h.at)
            h.counts[t] = 0;
        h.at.clear();
        for (u64 j = 0; j <= d; ++j) {
            const u64 t = (u64(logFactorial[d]) + 2 * P - logFactorial[j] - logFactorial[d - j]) % P;
            if (h.counts[t]++ == 0)
                h.at.push_back(u32(t));
        }
        if (!cyclic(pool, acc, spare, h, P, cancel))
            return {};
    }
    // Residue g^t holds acc[t] cells.
    spare = {};
    std::vector<Count> out;
    zeros(out, p);
    out[0] = n + 1 - notZero;
    u64 power = 1;
    for (u64 t = 0; t < P; ++t) {
        out[power] = acc[t];
        power = power * g % p;
    }
    return out;
}

} // namespace count::digits
