// The counting programs over base-p digits, least significant first.
//
// A cell (n, k) is taken apart into digit pairs (x, y) = (n_i, k_i). Lucas
// and Kummer make its divisibility a matter of borrows: the exponent of p in
// C(n, k) is the number of borrows when k is subtracted from n, and k <= n
// exactly when the last digit leaves no borrow. The rows n < N are followed
// by whether the low digits of n are below those of N; the columns by
// whether the low digits of k are below those of K (aligned), or by the
// carry of n - 2k + B, whose sign after the last digit says whether
// 2k - n < T = B + 1 (centred). Each digit multiplies the states by counts
// of digit pairs, worked out in a constant number of steps whatever p is.
//
// Counts live in unsigned 128-bit integers. States that are later rejected
// (n past N) can outgrow 2^128 for large p; they wrap around, and as only
// sums and products are taken, the accepted total, which is below 2^128, is
// still exact.

#include "count/Digits.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace count::digits {

namespace {

using i64 = std::int64_t;

i64 floorDiv(i64 a, i64 d)
{
    const i64 q = a / d;
    return (a % d != 0 && ((a < 0) != (d < 0))) ? q - 1 : q;
}
i64 ceilDiv(i64 a, i64 d) { return -floorDiv(-a, d); }

// A bound on the digit y as a function of the digit x.
struct Bound
{
    enum Kind { Constant, XPlus, HalfFloor, HalfCeil } kind = Constant;
    i64 c = 0;

    i64 at(i64 x) const
    {
        switch (kind) {
        case Constant: return c;
        case XPlus: return x + c;
        case HalfFloor: return floorDiv(x + c, 2);
        case HalfCeil: return ceilDiv(x + c, 2);
        }
        return c;
    }
};

// A line a * t + b.
struct Line
{
    i64 a = 0;
    i64 b = 0;
    i64 at(i64 t) const { return a * t + b; }
};

// Bound at x = 2t + r as a line in t.
Line lineOf(const Bound &bound, i64 r)
{
    switch (bound.kind) {
    case Bound::Constant: return { 0, bound.c };
    case Bound::XPlus: return { 2, r + bound.c };
    case Bound::HalfFloor: return { 1, floorDiv(r + bound.c, 2) };
    case Bound::HalfCeil: return { 1, ceilDiv(r + bound.c, 2) };
    }
    return { 0, bound.c };
}

constexpr int MaxBounds = 4;

struct Bounds
{
    std::array<Bound, MaxBounds> lower{}, upper{};
    int lowers = 0, uppers = 0;
    void atLeast(Bound b) { lower[std::size_t(lowers++)] = b; }
    void atMost(Bound b) { upper[std::size_t(uppers++)] = b; }
};

// The pairs (x, y) with x0 <= x < x1 and every lower bound <= y <= every
// upper bound: a sum over x of max(0, min upper - max lower + 1). Small
// ranges are summed; larger ones are split by the parity of x, where every
// bound is a line in t (x = 2t + r), and the t range is cut wherever two
// bounds cross or the difference changes sign, so that on each piece the
// sum is an arithmetic series.
i64 pairs(i64 x0, i64 x1, const Bounds &bounds)
{
    if (x1 <= x0)
        return 0;
    if (x1 - x0 <= 16) {
        i64 total = 0;
        for (i64 x = x0; x < x1; ++x) {
            i64 lo = bounds.lower[0].at(x), hi = bounds.upper[0].at(x);
            for (int i = 1; i < bounds.lowers; ++i)
                lo = std::max(lo, bounds.lower[std::size_t(i)].at(x));
            for (int i = 1; i < bounds.uppers; ++i)
                hi = std::min(hi, bounds.upper[std::size_t(i)].at(x));
            total += std::max<i64>(0, hi - lo + 1);
        }
        return total;
    }
    i64 total = 0;
    for (i64 r = 0; r < 2; ++r) {
        const i64 t0 = ceilDiv(x0 - r, 2), t1 = floorDiv(x1 - 1 - r, 2);
        if (t1 < t0)
            continue;
        std::array<Line, MaxBounds> lo{}, hi{};
        for (int i = 0; i < bounds.lowers; ++i)
            lo[std::size_t(i)] = lineOf(bounds.lower[std::size_t(i)], r);
        for (int i = 0; i < bounds.uppers; ++i)
            hi[std::size_t(i)] = lineOf(bounds.upper[std::size_t(i)], r);
        // Cut points: the first t at or after each crossing.
        std::array<i64, 32> cuts{};
        int ncuts = 0;
        const auto cut = [&](const Line &u, const Line &v, i64 shift) {
            // u(t) - v(t) + shift changes sign at t = (v.b - u.b - shift) / (u.a - v.a).
            const i64 da = u.a - v.a;
            if (da == 0)
                return;
            const i64 t = ceilDiv(v.b - u.b - shift, da);
            if (t > t0 && t <= t1)
                cuts[std::size_t(ncuts++)] = t;
        };
        for (int i = 0; i < bounds.uppers; ++i)
            for (int j = i + 1; j < bounds.uppers; ++j)
                cut(hi[std::size_t(i)], hi[std::size_t(j)], 0);
        for (int i = 0; i < bounds.lowers; ++i)
            for (int j = i + 1; j < bounds.lowers; ++j)
                cut(lo[std::size_t(i)], lo[std::size_t(j)], 0);
        for (int i = 0; i < bounds.uppers; ++i)
            for (int j = 0; j < bounds.lowers; ++j)
                cut(hi[std::size_t(i)], lo[std::size_t(j)], 1);
        std::sort(cuts.begin(), cuts.begin() + ncuts);
        const auto gap = [&](i64 t) {
            i64 l = lo[0].at(t), h = hi[0].at(t);
            for (int i = 1; i < bounds.lowers; ++i)
                l = std::max(l, lo[std::size_t(i)].at(t));
            for (int i = 1; i < bounds.uppers; ++i)
                h = std::min(h, hi[std::size_t(i)].at(t));
            return h - l + 1;
        };
        i64 start = t0;
        for (int c = 0; c <= ncuts; ++c) {
            const i64 end = c < ncuts ? cuts[std::size_t(c)] - 1 : t1;
            if (end < start)
                continue;
            const i64 g0 = gap(start), g1 = gap(end);
            if (g0 >= 0 && g1 >= 0)
                total += (g0 + g1) * (end - start + 1) / 2;
            start = end + 1;
        }
    }
    return total;
}

std::vector<i64> digitsOf(unsigned __int128 value, std::uint64_t p, unsigned count)
{
    std::vector<i64> d(count);
    for (unsigned i = 0; i < count; ++i) {
        d[i] = i64(value % p);
        value /= p;
    }
    return d;
}

} // namespace

// The cells of the rows n < N with 2k - n < T: row n holds
// clamp(ceil((n + T) / 2), 0, n + 1) of them; n + 1 for n < T - 2, and
// ceil((n + T) / 2) from n = max(0, -T, T - 2) on, where the sum of
// ceil(i / 2) over i < M is floor(M^2 / 4).
Count centredCells(Wide N, Wide T)
{
    if (N <= 0 || T <= -N)
        return 0;
    T = std::min(T, N);
    const Wide whole = std::clamp<Wide>(T - 2, 0, N);
    const Wide from = std::min(N, std::max<Wide>({ 0, -T, T - 2 }));
    const auto quarter = [](Wide M) { return M * M / 4; };
    return Count(whole * (whole + 1) / 2 + quarter(N + T) - quarter(from + T));
}

unsigned digitsFor(std::uint64_t p, std::uint64_t N)
{
    // p^L > N + 1.
    unsigned L = 0;
    for (unsigned __int128 power = 1; power <= (unsigned __int128)(N) + 1; power *= p)
        ++L;
    return std::max(L, 1u);
}

std::vector<Count> prefix(std::uint64_t p, std::uint64_t N, Columns columns, Wide bound,
                          unsigned jmax)
{
    std::vector<Count> out(jmax + 1, 0);
    if (N == 0)
        return out;
    const Wide n = Wide(N);
    if (columns == Columns::Below) {
        if (bound <= 0)
            return out;
        if (bound >= n)
            columns = Columns::All;
    } else if (columns == Columns::Centred) {
        // For n < N, 2k - n lies in -n .. n, inside (-N, N).
        if (bound <= -n)
            return out;
        if (bound >= n)
            columns = Columns::All;
    }

    const unsigned L = digitsFor(p, N);
    unsigned __int128 power = 1;
    for (unsigned i = 0; i < L; ++i)
        power *= p;
    const std::vector<i64> a = digitsOf(N, p, L);
    // Aligned: the digits of K. Centred: of B mod p^L, B = T - 1, with
    // s = 1 when B < 0, accepted where the final carry is at least s.
    std::vector<i64> beta(L, 0);
    int s = 0;
    if (columns == Columns::Below) {
        beta = digitsOf((unsigned __int128)(bound), p, L);
    } else if (columns == Columns::Centred) {
        const Wide B = bound - 1;
        s = B < 0 ? 1 : 0;
        beta = digitsOf(B < 0 ? (unsigned __int128)(B + Wide(power)) : (unsigned __int128)(B), p,
                        L);
    }

    // States (lt, col, b, j): lt = low digits of n below those of N; col =
    // aligned: low digits of k below those of K, centred: carry + 2; b = the
    // borrow of n - k; j = borrows so far.
    const int cols = columns == Columns::All ? 1 : columns == Columns::Below ? 2 : 4;
    const int J = int(jmax) + 1;
    const auto index = [&](int lt, int col, int b, int j) {
        return ((lt * cols + col) * 2 + b) * J + j;
    };
    const std::size_t states = std::size_t(2 * cols * 2 * J);
    std::vector<Count> cur(states, 0), next(states, 0);
    cur[std::size_t(index(0, columns == Columns::Centred ? 2 : 0, 0, 0))] = 1;
    const i64 P = i64(p);

    for (unsigned i = 0; i < L; ++i) {
        const i64 ai = a[i], bi = beta[i];
        const i64 xlo[3] = { 0, ai, ai + 1 }, xhi[3] = { ai, ai + 1, P };
        // The classes of y: aligned below, at or above K's digit; centred:
        // the carry out, -2 .. 1 (given the carry in); all: one class.
        const int classes = columns == Columns::All ? 1 : columns == Columns::Below ? 3 : 4;
        // pairsOf[b][colIn][xr][cls][b'].
        i64 counts[2][4][3][4][2] = {};
        for (int b = 0; b < 2; ++b)
            for (int colIn = 0; colIn < (columns == Columns::Centred ? 4 : 1); ++colIn)
                for (int xr = 0; xr < 3; ++xr)
                    for (int cls = 0; cls < classes; ++cls)
                        for (int bo = 0; bo < 2; ++bo) {
                            Bounds bounds;
                            bounds.atLeast({ Bound::Constant, 0 });
                            bounds.atMost({ Bound::Constant, P - 1 });
                            if (bo == 0)
                                bounds.atMost({ Bound::XPlus, -b });
                            else
                                bounds.atLeast({ Bound::XPlus, 1 - b });
                            if (columns == Columns::Below) {
                                if (cls == 0)
                                    bounds.atMost({ Bound::Constant, bi - 1 });
                                else if (cls == 1)
                                    bounds.atLeast({ Bound::Constant, bi }),
                                        bounds.atMost({ Bound::Constant, bi });
                                else
                                    bounds.atLeast({ Bound::Constant, bi + 1 });
                            } else if (columns == Columns::Centred) {
                                // c'p <= x - 2y + beta + c <= c'p + p - 1.
                                const i64 c = colIn - 2, co = cls - 2;
                                bounds.atLeast({ Bound::HalfCeil, bi + c - co * P - P + 1 });
                                bounds.atMost({ Bound::HalfFloor, bi + c - co * P });
                            }
                            counts[b][colIn][xr][cls][bo] = pairs(xlo[xr], xhi[xr], bounds);
                        }

        std::fill(next.begin(), next.end(), Count(0));
        for (int lt = 0; lt < 2; ++lt)
            for (int col = 0; col < cols; ++col)
                for (int b = 0; b < 2; ++b)
                    for (int j = 0; j < J; ++j) {
                        const Count v = cur[std::size_t(index(lt, col, b, j))];
                        if (v == 0)
                            continue;
                        const int colIn = columns == Columns::Centred ? col : 0;
                        for (int xr = 0; xr < 3; ++xr) {
                            const int lto = xr == 0 ? 1 : xr == 1 ? lt : 0;
                            for (int cls = 0; cls < classes; ++cls) {
                                const int colo = columns == Columns::All     ? 0
                                                 : columns == Columns::Below ? (cls == 0   ? 1
                                                                                : cls == 1 ? col
                                                                                           : 0)
                                                                             : cls;
                                for (int bo = 0; bo < 2; ++bo) {
                                    const i64 c = counts[b][colIn][xr][cls][bo];
                                    if (c == 0 || j + bo >= J)
                                        continue;
                                    next[std::size_t(index(lto, colo, bo, j + bo))] +=
                                        v * Count(std::uint64_t(c));
                                }
                            }
                        }
                    }
        cur.swap(next);
    }

    for (int col = 0; col < cols; ++col) {
        const bool accepted = columns == Columns::All     ? true
                              : columns == Columns::Below ? col == 1
                                                          : col - 2 >= s;
        if (!accepted)
            continue;
        for (int j = 0; j < J; ++j)
            out[std::size_t(j)] += cur[std::size_t(index(1, col, 0, j))];
    }
    return out;
}

std::vector<Count> rowValuations(std::uint64_t n, std::uint64_t p)
{
    const unsigned L = digitsFor(p, n);
    const std::vector<i64> d = digitsOf(n, p, L);
    const int J = int(L) + 1;
    // (b, j): the borrow and the borrows so far.
    std::vector<Count> cur(std::size_t(2 * J), 0), next(std::size_t(2 * J), 0);
    cur[0] = 1;
    const i64 P = i64(p);
    for (unsigned i = 0; i < L; ++i) {
        std::fill(next.begin(), next.end(), Count(0));
        for (int b = 0; b < 2; ++b) {
            // Digits y <= d - b leave no borrow; the others borrow.
            const i64 none = std::max<i64>(0, d[i] - b + 1);
            const i64 some = P - none;
            for (int j = 0; j < J; ++j) {
                const Count v = cur[std::size_t(b * J + j)];
                if (v == 0)
                    continue;
                next[std::size_t(j)] += v * Count(std::uint64_t(none));
                if (j + 1 < J)
                    next[std::size_t(J + j + 1)] += v * Count(std::uint64_t(some));
            }
        }
        cur.swap(next);
    }
    std::vector<Count> out(cur.begin(), cur.begin() + J);
    while (out.size() > 1 && out.back() == 0)
        out.pop_back();
    return out;
}

} // namespace count::digits
