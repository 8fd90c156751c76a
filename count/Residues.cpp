// A row's residues mod a prime p: by Lucas, C(n, k) is the product of
// C(n_i, k_i) over the digits, so in discrete logarithms (base a primitive
// root g) a sum. Each digit d of n gives the histogram h_d of log C(d, j)
// for j <= d over Z/(p - 1); the row's histogram of the residues other
// than 0 is the cyclic convolution of the h_d. Every count is a whole
// number up to n + 1, well past what a double holds exactly, so the
// convolutions are exact: products term by term where the histograms are
// sparse, otherwise number-theoretic transforms modulo two primes joined by
// the Chinese remainder theorem (their product, about 3.6 * 10^18, is above
// any count, at most 10^18 + 1).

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

} // namespace

std::vector<Count> cumulativeResidues(std::uint64_t N, std::uint32_t p)
{
    const u64 P = p - 1;
    const u32 g = primitiveRoot(p);
    const std::vector<u32> logFactorial = logFactorials(p, g);
    std::vector<u64> digits;
    for (u64 x = N; x; x /= p)
        digits.push_back(x % p);

    // h(x): row x's histogram of logarithms; sums(a): that of rows 0 .. a - 1.
    const auto h = [&](u64 x) {
        std::vector<Count> out(P, 0);
        for (u64 j = 0; j <= x; ++j)
            ++out[(u64(logFactorial[x]) + 2 * P - logFactorial[j] - logFactorial[x - j]) % P];
        return out;
    };
    std::vector<std::vector<Count>> sums(p + 1);
    std::vector<Count> sum(P, 0);
    for (u64 a = 0; a <= p; ++a) {
        const bool needed = a == p || std::find(digits.begin(), digits.end(), a) != digits.end();
        if (needed)
            sums[a] = sum;
        if (a < p) {
            const std::vector<Count> row = h(a);
            for (u64 t = 0; t < P; ++t)
                sum[t] += row[t];
        }
    }

    // Rows n < N: n shares N's digits above place i, has a smaller digit
    // there and any digits below. Lucas makes each part a convolution.
    std::vector<Count> delta(P, 0);
    delta[0] = 1;
    std::vector<std::vector<Count>> below(digits.size(), delta); // sums(p)^i
    for (std::size_t i = 1; i < digits.size(); ++i)
        below[i] = convolve128(below[i - 1], sums[p]);
    std::vector<Count> above = delta, total(P, 0);
    for (std::size_t i = digits.size(); i-- > 0;) {
        const u64 a = digits[i];
        if (a > 0) {
            const std::vector<Count> part = convolve128(convolve128(above, sums[a]), below[i]);
            for (u64 t = 0; t < P; ++t)
                total[t] += part[t];
        }
        above = convolve128(above, h(a));
    }

    std::vector<Count> out(p, 0);
    Count notZero = 0;
    u64 power = 1;
    for (u64 t = 0; t < P; ++t) {
        out[power] = total[t];
        notZero += total[t];
        power = power * g % p;
    }
    out[0] = Count(N) * (Count(N) + 1) / 2 - notZero;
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
