#ifndef RESIDUE_ARITH_H
#define RESIDUE_ARITH_H

// Internals of the residue core: the tables of one prime power and the
// per-number summaries ("digests") that Granville's formula combines.
//
// For q = p^e the formula is evaluated in the group of units mod q through
// discrete logarithms: (x!)_p is stored as its logarithm, so the product over
// the digits becomes a sum of table entries, and only the final value is
// turned back into a residue. The group is cyclic for odd p; for p = 2 it is
// {+1, -1} x <5>, stored as the exponent of 5 with the sign in bit 31.
//
// A number x (one of n, k, n - k) is summarised by
//   S   its base-p digit sum,
//   B   the digit sum of x mod p^(e-1), and low = x mod p^(e-1),
//   L   the logarithm of the product of (X_j!)_p over j, X_j = floor(x/p^j) mod q
//       (negated for k and n - k, which divide).
// Then, with r = n - k:
//   carries of k + r          nu  = (S(k) + S(r) - S(n)) / (p - 1)      (Legendre)
//   carries below digit e-1   nu0 = (B(k) + B(r) - B(n) - [low(k) > low(n)]) / (p - 1)
//   C(n, k) mod q = 0 when nu >= e, else p^nu * (+-1)^(nu - nu0) * exp(L(n) + L(k) + L(r)).
// So a cell costs a few additions once its three digests are known, and a
// digest can be shared by every cell with the same k, or the same n - k.

#include "residue/Residue.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace residue {
namespace detail {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using u128 = unsigned __int128;
using i128 = __int128;

// Division and remainder by a fixed divisor d >= 2 through one or two
// multiplications (Lemire, Kaser and Kurz). Exact for every numerator a with
// a * d < 2^64 (in particular: d < 2^20 and a < 2^44, or d, a < 2^32).
struct FastDiv
{
    u64 M = 0;
    u64 d = 0;

    FastDiv() = default;
    explicit FastDiv(u64 divisor) : M(~u64(0) / divisor + 1), d(divisor) {}

    u64 div(u64 a) const { return u64((u128(M) * a) >> 64); }
    u64 mod(u64 a) const { return u64((u128(M * a) * d) >> 64); }
};

constexpr u32 SignBit = 0x80000000u;

// For the few small functions of a cell's inner loop.
#if defined(__GNUC__)
#define RESIDUE_INLINE inline __attribute__((always_inline))
#else
#define RESIDUE_INLINE inline
#endif

struct Digest
{
    u32 S = 0;
    u32 B = 0;
    u32 low = 0;
    u32 L = 0;
};

// The tables of one prime power q = p^e of the modulus.
struct Component
{
    u32 p = 0;
    u32 e = 0;
    u32 q = 0;
    u32 pw[24] = {};     // p^i for i <= e
    u32 zeroAt = 0;      // e * (p - 1): at least this much in S(k)+S(r)-S(n) means 0
    u32 chunkDigits = 0; // p^chunkDigits <= 2^32, the most digits one 32-bit word holds
    u64 chunk = 0;
    FastDiv byP, byQ, byPm1, byOrder;

    bool twoGroup = false;   // p == 2: logarithms are (exponent of 5, sign)
    bool signMatters = false;
    u32 order = 1;           // order of the cyclic part
    u32 mask = 0;            // order - 1 when twoGroup
    u32 minusOne = 0;        // the logarithm of -1

    std::vector<u32> logF;   // log of (x!)_p for x < q
    u32 expBits = 0;         // expHi empty: expLo is the whole table
    std::vector<u32> expLo, expHi;

    u64 crt = 1;             // the idempotent of this component mod m

    void build(u32 p, u32 e);

    RESIDUE_INLINE u32 divPm1(u32 x) const { return p == 2 ? x : u32(byPm1.div(x)); }

    // A sum of a few logarithms, reduced.
    RESIDUE_INLINE u32 reduce(u64 acc) const
    {
        if (twoGroup)
            return u32(acc & mask) | (u32(acc) & SignBit);
        return u32(byOrder.mod(acc));
    }

    RESIDUE_INLINE u32 negate(u32 l) const
    {
        if (twoGroup)
            return ((order - (l & mask)) & mask) | (l & SignBit);
        return l ? order - l : 0;
    }

    RESIDUE_INLINE u32 expOf(u32 l) const
    {
        const u32 a = twoGroup ? (l & mask) : l;
        u32 v;
        if (expHi.empty())
            v = expLo[a];
        else
            v = u32(byQ.mod(u64(expHi[a >> expBits]) * expLo[a & ((1u << expBits) - 1)]));
        if (twoGroup && (l & SignBit))
            v = q - v;
        return v;
    }

    // The base-p digits of x, lowest first; returns how many.
    int digits(u64 x, u32 *d) const
    {
        u32 chunks[4];
        int nc = 0;
        while (x >> 32) {
            chunks[nc++] = u32(x % chunk);
            x /= chunk;
        }
        int count = 0;
        for (int i = 0; i < nc; ++i) {
            u64 v = chunks[i];
            for (u32 t = 0; t < chunkDigits; ++t) {
                const u64 w = byP.div(v);
                d[count++] = u32(v - w * p);
                v = w;
            }
        }
        u64 v = x;
        while (v) {
            const u64 w = byP.div(v);
            d[count++] = u32(v - w * p);
            v = w;
        }
        return count;
    }

    Digest digest(u64 x, bool negated) const
    {
        u32 d[72];
        const int D = digits(x, d);
        Digest g;
        u64 acc = 0;
        u64 X = 0;
        for (int j = D - 1; j >= 0; --j) {
            const u64 dropped = (j + int(e) < D) ? d[j + e] : 0;
            X = d[j] + p * X - dropped * q;
            acc += logF[X];
            g.S += d[j];
        }
        for (int j = 0; j + 1 < int(e) && j < D; ++j) {
            g.B += d[j];
            g.low += d[j] * pw[j];
        }
        g.L = reduce(acc);
        if (negated)
            g.L = negate(g.L);
        return g;
    }

    // C(n, k) mod q for k <= n, straight from the digits: the carries of
    // k + (n - k) are the borrows of n - k, so a cell with e or more of them
    // is 0 before any table is read.
    u32 direct(u64 n, u64 k) const
    {
        if (p == 2) {
            // Kummer: the exponent of 2 in C(n, k) is the bits of k and of
            // n - k less the bits of n (the carries of their sum). Far down
            // most cells are 0 by this alone; mod 2 the rest are 1.
            const int carries = __builtin_popcountll(k) + __builtin_popcountll(n - k)
                - __builtin_popcountll(n);
            if (u32(carries) >= e)
                return 0;
            if (e == 1)
                return 1;
        }
        u32 dn[88], dk[88], dr[88]; // up to 64 digits and e <= 19 zeros above
        const int D = digits(n, dn);
        const int Dk = digits(k, dk);
        for (int j = Dk; j < D + int(e); ++j)
            dk[j] = 0;
        for (int j = D; j < D + int(e); ++j)
            dn[j] = dr[j] = 0;
        u32 nu = 0, nuHigh = 0, borrow = 0;
        for (int j = 0; j < D; ++j) {
            const u32 sub = dk[j] + borrow;
            if (dn[j] >= sub) {
                dr[j] = dn[j] - sub;
                borrow = 0;
            } else {
                dr[j] = dn[j] + p - sub;
                borrow = 1;
                ++nu;
                nuHigh += j + 1 >= int(e) ? 1 : 0;
            }
        }
        if (nu >= e)
            return 0;
        u64 Xn = 0, Xk = 0, Xr = 0;
        u64 accN = 0, accKR = 0;
        for (int j = D - 1; j >= 0; --j) {
            Xn = dn[j] + p * Xn - u64(dn[j + e]) * q;
            Xk = dk[j] + p * Xk - u64(dk[j + e]) * q;
            Xr = dr[j] + p * Xr - u64(dr[j + e]) * q;
            accN += logF[Xn];
            accKR += u64(logF[Xk]) + logF[Xr];
        }
        u64 L = u64(reduce(accN)) + negate(reduce(accKR));
        if (signMatters && (nuHigh & 1))
            L += minusOne;
        u32 v = expOf(reduce(L));
        if (nu)
            v = u32(byQ.mod(u64(v) * pw[nu]));
        return v;
    }

    // C(n, k) mod q from the digests of n (plain), k and n - k (negated).
    // Past the test for 0, without branches on the values: the sign and the
    // power of p vary from cell to cell without a pattern a processor could
    // predict.
    RESIDUE_INLINE u32 combine(const Digest &n, const Digest &k, const Digest &r) const
    {
        const u32 diff = k.S + r.S - n.S;
        if (diff >= zeroAt)
            return 0;
        const u32 nu = divPm1(diff);
        u64 L = u64(n.L) + k.L + r.L;
        if (signMatters) {
            const u32 below = divPm1(k.B + r.B - n.B - (k.low > n.low ? 1u : 0u));
            L += u64(minusOne) & (u64(0) - ((nu - below) & 1u));
        }
        return u32(byQ.mod(u64(expOf(reduce(L))) * pw[nu]));
    }
};

// The digests (negated) of x, x + d, x + 2d, ... one after another. Adding d
// changes the low digits and those a carry reaches, and a window X_j changes
// only where it covers a changed digit, so a step looks up a few windows
// instead of all of them (for d = 16 in base 3, about 5 of 38 near 10^18).
class Walker
{
public:
    Walker(const Component &component, u64 d) : c(component)
    {
        stepLen = c.digits(d, step);
    }

    void start(u64 x)
    {
        std::fill(dg, dg + Room, 0u);
        std::fill(X, X + Room, 0u);
        std::fill(lf, lf + Room, 0u);
        top = c.digits(x, dg);
        acc = 0;
        S = B = low = 0;
        u64 w = 0;
        for (int j = top - 1; j >= 0; --j) {
            w = dg[j] + c.p * w - u64(dg[j + c.e]) * c.q;
            X[j] = u32(w);
            lf[j] = c.logF[w];
            acc += lf[j];
            S += dg[j];
        }
        for (int j = 0; j + 1 < int(c.e) && j < top; ++j) {
            B += dg[j];
            low += dg[j] * c.pw[j];
        }
    }

    void advance()
    {
        const u32 p = c.p;
        const int below = int(c.e) - 1; // the digits in B and low
        u32 carry = 0;
        int j = 0;
        for (; j < stepLen || carry; ++j) {
            u32 v = dg[j] + (j < stepLen ? step[j] : 0u) + carry;
            carry = v >= p ? 1u : 0u;
            if (carry)
                v -= p;
            const u32 old = dg[j];
            S += v - old;
            if (j < below) {
                B += v - old;
                low += (v - old) * c.pw[j];
            }
            dg[j] = v;
        }
        if (j > top)
            top = j;
        for (int w = j - 1; w >= 0; --w) {
            const u64 x = dg[w] + u64(p) * X[w + 1] - u64(dg[w + c.e]) * c.q;
            X[w] = u32(x);
            const u32 l = c.logF[x];
            acc += u64(l) - lf[w];
            lf[w] = l;
        }
    }

    Digest digest() const
    {
        Digest g;
        g.S = S;
        g.B = B;
        g.low = low;
        g.L = c.negate(c.reduce(acc));
        return g;
    }

private:
    static constexpr int Room = 88; // 64 digits, a carry, e <= 19 zeros above
    const Component &c;
    u32 dg[Room];
    u32 X[Room];
    u32 lf[Room];
    u32 step[72];
    int stepLen = 0;
    int top = 0;
    u64 acc = 0; // the sum of lf[], kept exactly
    u32 S = 0, B = 0, low = 0;
};

} // namespace detail

struct Modulus::Tables
{
    detail::u32 m = 0;
    std::vector<PrimePower> factors;
    std::vector<detail::Component> comps;
    detail::FastDiv byM;

    // Combines the residues mod each prime power into the residue mod m.
    detail::u32 crt(const detail::u32 *r) const
    {
        if (comps.size() == 1)
            return r[0];
        detail::u64 sum = 0;
        for (std::size_t i = 0; i < comps.size(); ++i)
            sum += r[i] * comps[i].crt;
        return detail::u32(byM.mod(sum));
    }
};

} // namespace residue

#endif
