/*
 * Turns a modulus into tables of discrete logarithms and answers single questions about C(n, k)
 * from them or by direct arithmetic. The constructor factorises m, lets one component per prime
 * power fill its tables, then adds the weights that join the residues again; binomial() works one
 * residue per component and combines them. The tables are complete before they become const and
 * shared, so later calls need no locking. The remaining functions keep no state: primality,
 * factorising, carry counting, an exact decimal value and an estimate of its length, which also
 * screens out values too long to multiply out.
 */
#include "residue/Residue.h"
#include "residue/Arith.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace residue {

using namespace detail;

namespace {

u64 powMod(u64 b, u64 x, u64 mod)
{
    // The remainder makes the result 0 for mod 1, even when x is 0. Products go through 128 bits,
    // so mod may use all 64.
    u64 r = 1 % mod;
    b %= mod;
    while (x) {
        if (x & 1)
            r = u64(u128(r) * b % mod);
        b = u64(u128(b) * b % mod);
        x >>= 1;
    }
    return r;
}

// The inverse of a mod n, for a coprime to n.
u64 inverseMod(u64 a, u64 n)
{
    // Extended Euclid, keeping t * a = r mod n at each step. It ends with r = 1, so t is the
    // inverse, possibly negative: for a = 3, n = 7 it ends at t = -2, returned as 5.
    i128 t = 0, newT = 1;
    i128 r = n, newR = a % n;
    while (newR != 0) {
        const i128 quot = r / newR;
        const i128 nt = t - quot * newT;
        t = newT;
        newT = nt;
        const i128 nr = r - quot * newR;
        r = newR;
        newR = nr;
    }
    if (t < 0)
        t += n;
    return u64(t);
}

// A generator of the units mod p^e, p odd: a primitive root mod p that
// stays one mod p^2.
u32 primitiveRoot(u32 p, u32 e)
{
    // g generates the units mod p unless some power (p - 1) / d, d a prime factor of p - 1, is
    // already 1. For p = 7, 2 fails as 2^3 = 1, and 3 passes.
    const std::vector<u32> f = primeFactors(p - 1);
    u32 g = 2;
    for (;; ++g) {
        bool ok = true;
        for (const u32 d : f) {
            if (powMod(g, (p - 1) / d, p) == 1) {
                ok = false;
                break;
            }
        }
        if (ok)
            break;
    }
    // When g^(p - 1) is 1 mod p^2, g + p is the same root mod p but no longer has that defect. A
    // generator mod p^2 generates the units of every higher power too.
    if (e >= 2 && powMod(g, p - 1, u64(p) * p) == 1)
        g += p;
    return g;
}

} // namespace

namespace detail {

void Component::build(u32 prime, u32 exponent)
{
    p = prime;
    e = exponent;
    pw[0] = 1;
    for (u32 i = 1; i <= e; ++i)
        pw[i] = pw[i - 1] * p;
    q = pw[e];
    zeroAt = e * (p - 1);
    chunkDigits = 0;
    chunk = 1;
    // Ends with the largest power of p not above 2^32: 32 digits for p = 2, 20 for p = 3.
    while (chunk * p <= (u64(1) << 32)) {
        chunk *= p;
        ++chunkDigits;
    }
    byP = FastDiv(p);
    byQ = FastDiv(q);
    if (p > 2)
        byPm1 = FastDiv(p - 1);

    logF.assign(q, 0);
    // The units mod 2^e have no single generator for e >= 3, but each is plus or minus a power of
    // 5. The logarithm holds the exponent in its low bits and the sign in SignBit: mod 8, 5 is 1,
    // 3 = 8 - 5 is 1 with the sign, and 7 is 0 with the sign.
    if (p == 2) {
        twoGroup = true;
        order = e >= 2 ? (1u << (e - 2)) : 1;
        mask = order - 1;
        minusOne = SignBit;
        signMatters = e == 2;
        expLo.assign(order, 0);
        u64 y = 1;
        for (u32 a = 0; a < order; ++a) {
            expLo[a] = u32(y);
            logF[y] = a;
            // For q = 2, 1 is its own negative and must keep the logarithm without a sign.
            if (q - y != y)
                logF[q - y] = a | SignBit;
            y = y * 5 % q;
        }
    } else {
        twoGroup = false;
        order = pw[e - 1] * (p - 1);
        byOrder = FastDiv(order);
        // The group is cyclic of even order, so half way round lies the only element other than 1
        // whose square is 1.
        minusOne = order / 2;
        signMatters = e >= 2;
        const u64 g = primitiveRoot(p, e);
        const bool whole = order <= (1u << 18);
        if (whole) {
            expLo.assign(order, 0);
        } else {
            // A large group gets two short tables instead of one long one: g^a is expHi[a >>
            // expBits] * expLo[low expBits bits of a] mod q.
            expBits = 10;
            expLo.assign(1u << expBits, 0);
            expHi.assign((order >> expBits) + 1, 0);
        }
        u64 y = 1;
        for (u32 a = 0; a < order; ++a) {
            logF[y] = a;
            if (whole)
                expLo[a] = u32(y);
            else if (a < (1u << expBits))
                expLo[a] = u32(y);
            y = byQ.mod(y * g);
        }
        if (!whole) {
            // expHi[i] = g^(i * 2^expBits)
            const u64 step = powMod(g, u64(1) << expBits, q);
            u64 z = 1;
            for (std::size_t i = 0; i < expHi.size(); ++i) {
                expHi[i] = u32(z);
                z = byQ.mod(z * step);
            }
        }
    }

    // Turn the logarithms of the units into those of (x!)_p.
    u32 acc = 0;
    logF[0] = 0;
    // Running sum in place: each unit's own logarithm is read before the sum overwrites it.
    // Multiples of p are left out of the product and repeat the entry before them. Mod 8, entry 5
    // stands for 1 * 3 * 5 = 15 = -1, so it is 0 with the sign.
    for (u32 x = 1, digit = 1; x < q; ++x, ++digit) {
        if (digit == p)
            digit = 0;
        if (digit != 0) {
            const u32 l = logF[x];
            if (twoGroup) {
                // Exponents add modulo the power-of-two order while signs combine by xor; a carry
                // out of the exponent is masked off.
                acc = ((acc + l) & mask) | ((acc ^ l) & SignBit);
            } else {
                acc += l;
                if (acc >= order)
                    acc -= order;
            }
        }
        logF[x] = acc;
    }
}

} // namespace detail

Modulus::Modulus(std::uint32_t m)
{
    if (m < MinModulus || m > MaxModulus)
        throw std::out_of_range("modulus outside 2..1000000");
    auto t = std::make_shared<Tables>();
    t->m = m;
    t->byM = FastDiv(m);
    t->factors = factorise(m);
    t->comps.resize(t->factors.size());
    for (std::size_t i = 0; i < t->factors.size(); ++i) {
        Component &c = t->comps[i];
        c.build(t->factors[i].p, t->factors[i].e);
        const u64 rest = m / c.q;
        // This weight is 1 mod c.q and 0 mod the other prime powers. For m = 12 the weights are 9
        // for 4 and 4 for 3. The inverse exists because rest shares no prime with c.q.
        c.crt = rest * inverseMod(rest % c.q, c.q) % m;
    }
    d = std::move(t);
}

std::uint32_t Modulus::value() const
{
    return d->m;
}

const std::vector<PrimePower> &Modulus::factors() const
{
    return d->factors;
}

std::uint32_t Modulus::binomial(std::uint64_t n, std::uint64_t k) const
{
    if (k > n)
        return 0;
    // Ample room: a modulus up to 1000000 has at most seven distinct primes.
    u32 res[24];
    for (std::size_t i = 0; i < d->comps.size(); ++i)
        res[i] = d->comps[i].direct(n, k);
    return d->crt(res);
}

// The reference lasts only while some Modulus sharing these tables is alive.
const Modulus::Tables &Modulus::tables() const
{
    return *d;
}

bool isPrime(std::uint64_t p)
{
    if (p < 2)
        return false;
    static const u64 small[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    for (u64 s : small) {
        if (p == s)
            return true;
        if (p % s == 0)
            return false;
    }
    // Miller-Rabin with p - 1 = dd * 2^s, dd odd. These twelve bases decide every 64-bit number
    // exactly, and the divisions above leave p odd and coprime to each base.
    u64 dd = p - 1;
    int s = 0;
    while ((dd & 1) == 0) {
        dd >>= 1;
        ++s;
    }
    for (u64 a : small) {
        u64 x = powMod(a, dd, p);
        if (x == 1 || x == p - 1)
            continue;
        bool composite = true;
        for (int i = 1; i < s; ++i) {
            x = u64(u128(x) * x % p);
            if (x == p - 1) {
                composite = false;
                break;
            }
        }
        if (composite)
            return false;
    }
    return true;
}

std::vector<PrimePower> factorise(std::uint32_t m)
{
    std::vector<PrimePower> f;
    u32 x = m;
    for (u32 p = 2; x > 1; ++p) {
        // Smaller primes are already divided out, so an x below p * p has no divisor left but
        // itself. For 12, removing 4 leaves 3, and p jumps to 3. The 64-bit product cannot wrap.
        if (u64(p) * p > x)
            p = x; // what is left is prime
        if (x % p)
            continue;
        PrimePower pp;
        pp.p = p;
        pp.q = 1;
        while (x % p == 0) {
            x /= p;
            ++pp.e;
            pp.q *= p;
        }
        f.push_back(pp);
    }
    return f;
}

std::vector<std::uint32_t> primeFactors(std::uint32_t m)
{
    std::vector<std::uint32_t> primes;
    for (const PrimePower &f : factorise(m))
        primes.push_back(f.p);
    return primes;
}

bool isPrimeFactor(std::uint64_t p, std::uint32_t m)
{
    // The order matters: p >= 2 guards the division, and the costly primality test runs only for
    // divisors.
    return p >= 2 && m % p == 0 && isPrime(p);
}

unsigned valuation(std::uint64_t n, std::uint64_t k, std::uint64_t p)
{
    if (k > n || p < 2)
        return 0;
    // The exponent of 2 in x! is x minus its count of one bits; in the difference of three
    // factorials the x terms cancel. C(4, 2) = 6 gives 1 + 1 - 1 = 1.
    if (p == 2)
        return unsigned(__builtin_popcountll(k) + __builtin_popcountll(n - k)
                        - __builtin_popcountll(n));
    // A carry leaves digit j exactly when k's digit plus the carry into it
    // exceeds n's digit.
    unsigned carries = 0;
    // For C(6, 3) = 20 and p = 5, the digits of n are 1, 1 and of k are 3, 0, lowest first: 3 > 1
    // carries, then 0 + 1 > 1 does not, so the exponent is 1.
    u64 carry = 0;
    while (n) {
        const u64 nd = n % p, kd = k % p;
        carry = kd + carry > nd ? 1 : 0;
        carries += unsigned(carry);
        n /= p;
        k /= p;
    }
    return carries;
}

namespace {

// A natural number in base 10^9, lowest limb first.
struct Decimal
{
    static constexpr u32 Base = 1000000000u;
    std::vector<u32> limbs{1};

    void mul(u64 f)
    {
        u128 carry = 0;
        for (u32 &l : limbs) {
            const u128 v = u128(l) * f + carry;
            l = u32(v % Base);
            carry = v / Base;
        }
        // The carry can be nearly as large as f, so one multiplication may append up to three
        // limbs.
        while (carry) {
            limbs.push_back(u32(carry % Base));
            carry /= Base;
        }
    }

    // The final remainder is dropped, so f must be nonzero and divide the number. Leading zero
    // limbs are removed because digits() and str() rely on the top limb.
    void div(u64 f)
    {
        u128 rem = 0;
        for (std::size_t i = limbs.size(); i-- > 0;) {
            const u128 v = rem * Base + limbs[i];
            limbs[i] = u32(v / f);
            rem = v % f;
        }
        while (limbs.size() > 1 && limbs.back() == 0)
            limbs.pop_back();
    }

    std::size_t digits() const
    {
        std::size_t n = (limbs.size() - 1) * 9;
        for (u32 top = limbs.back(); top; top /= 10)
            ++n;
        return std::max<std::size_t>(n, 1);
    }

    std::string str() const
    {
        std::string s = std::to_string(limbs.back());
        for (std::size_t i = limbs.size() - 1; i-- > 0;) {
            const std::string part = std::to_string(limbs[i]);
            // Inner limbs need their leading zeros: limbs 5, 1 read 1000000005, not 15.
            s.append(9 - part.size(), '0');
            s += part;
        }
        return s;
    }
};

} // namespace

std::optional<std::string> exactBinomial(std::uint64_t n, std::uint64_t k, unsigned maxDigits)
{
    if (maxDigits == 0)
        return std::nullopt;
    if (k > n)
        return std::string("0");
    // Symmetry makes each factor (n - k + i) / i at least 2, so the digit limit soon stops the
    // loop even for huge n.
    k = std::min(k, n - k);
    // The margin of 2 keeps an estimate slightly too high from refusing a number that fits; the
    // loop checks the limit exactly.
    if (approximateDigits(n, k) > double(maxDigits) + 2)
        return std::nullopt;
    // C(n - k + i, i) for i = 1..k, each an integer and each no smaller
    // than the one before.
    Decimal c;
    for (u64 i = 1; i <= k; ++i) {
        // Multiplying first keeps the division exact: C(5, 2) goes 4 / 1 = 4, then 4 * 5 / 2 = 10.
        c.mul(n - k + i);
        c.div(i);
        if (c.digits() > maxDigits)
            return std::nullopt;
    }
    return c.str();
}

double approximateDigits(std::uint64_t n, std::uint64_t k)
{
    if (k > n)
        return 1;
    k = std::min(k, n - k);
    if (k == 0)
        return 1;
    long double lg = 0; // log10 C(n, k)
    if (k < 256) {
        for (u64 i = 1; i <= k; ++i)
            lg += std::log10((long double)(n - k + i) / (long double)i);
    } else {
        // Stirling's series, arranged so that nothing cancels.
        const long double N = n, K = k, R = n - k;
        const long double pi = 3.141592653589793238462643383279502884L;
        // N / R is written as 1 + K / R so that log1p keeps its precision when k is tiny beside n.
        long double ln = K * std::log(N / K) + R * std::log1p(K / R)
                         + 0.5L * std::log(N / (2 * pi * K * R))
                         + (1 / (12 * N) - 1 / (12 * K) - 1 / (12 * R));
        lg = ln / std::log(10.0L);
    }
    // The small nudge keeps a power of ten whose logarithm rounds just below a whole number, such
    // as C(5, 2) = 10, from losing a digit.
    return double(std::floor(lg + 1e-12L) + 1);
}

} // namespace residue
