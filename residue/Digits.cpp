// The number of decimal digits of C(n, k), proven, through log Gamma in
// multiple precision with outward rounding.

#include "residue/Residue.h"

#include <algorithm>
#include <cstdint>
#include <stdint.h> // before mpfr.h, for its intmax_t functions
#include <mpfr.h>

namespace residue {

unsigned decimalLength(std::uint64_t x)
{
    unsigned d = 1;
    for (; x >= 10; x /= 10)
        ++d;
    return d;
}

namespace {

// Multiple-precision numbers that clear themselves.
class Real
{
public:
    explicit Real(mpfr_prec_t bits) { mpfr_init2(v, bits); }
    ~Real() { mpfr_clear(v); }
    Real(const Real &) = delete;
    Real &operator=(const Real &) = delete;
    operator mpfr_ptr() { return v; }

private:
    mpfr_t v;
};

// Bounds lo <= floor(log10 C(n, k)) <= hi for 2 <= k <= n - 2, with log Gamma
// to `bits` bits.
void logBounds(std::uint64_t n, std::uint64_t k, mpfr_prec_t bits, std::uint64_t &lo,
               std::uint64_t &hi)
{
    // The arguments n + 1, k + 1 and n - k + 1 exactly.
    Real a(72), b(72), c(72);
    mpfr_set_uj(a, n, MPFR_RNDN);
    mpfr_add_ui(a, a, 1, MPFR_RNDN);
    mpfr_set_uj(b, k, MPFR_RNDN);
    mpfr_add_ui(b, b, 1, MPFR_RNDN);
    mpfr_set_uj(c, n - k, MPFR_RNDN);
    mpfr_add_ui(c, c, 1, MPFR_RNDN);

    Real aDown(bits), aUp(bits), bDown(bits), bUp(bits), cDown(bits), cUp(bits);
    mpfr_lngamma(aDown, a, MPFR_RNDD);
    mpfr_lngamma(aUp, a, MPFR_RNDU);
    mpfr_lngamma(bDown, b, MPFR_RNDD);
    mpfr_lngamma(bUp, b, MPFR_RNDU);
    mpfr_lngamma(cDown, c, MPFR_RNDD);
    mpfr_lngamma(cUp, c, MPFR_RNDU);

    // ln C(n, k) = lnGamma(n + 1) - lnGamma(k + 1) - lnGamma(n - k + 1).
    Real lower(bits), upper(bits);
    mpfr_sub(lower, aDown, bUp, MPFR_RNDD);
    mpfr_sub(lower, lower, cUp, MPFR_RNDD);
    mpfr_sub(upper, aUp, bDown, MPFR_RNDU);
    mpfr_sub(upper, upper, cDown, MPFR_RNDU);

    // Divided by ln 10; C(n, k) >= 1, so the lower bound may start at 0.
    Real ten(8), ln10Down(bits), ln10Up(bits);
    mpfr_set_ui(ten, 10, MPFR_RNDN);
    mpfr_log(ln10Down, ten, MPFR_RNDD);
    mpfr_log(ln10Up, ten, MPFR_RNDU);
    if (mpfr_cmp_ui(lower, 0) < 0)
        mpfr_set_zero(lower, 1);
    mpfr_div(lower, lower, ln10Up, MPFR_RNDD);
    mpfr_div(upper, upper, ln10Down, MPFR_RNDU);
    lo = mpfr_get_uj(lower, MPFR_RNDD);
    hi = mpfr_get_uj(upper, MPFR_RNDD);
}

} // namespace

std::string DigitCount::certainDigits() const
{
    const std::string a = std::to_string(low), b = std::to_string(high);
    if (a.size() != b.size())
        return std::string();
    std::size_t same = 0;
    while (same < a.size() && a[same] == b[same])
        ++same;
    return a.substr(0, same);
}

DigitCount digitCount(std::uint64_t n, std::uint64_t k, unsigned maxBits)
{
    DigitCount count;
    if (k > n)
        return count;
    k = std::min(k, n - k);
    if (k == 0)
        return count;
    if (k == 1) {
        count.low = count.high = decimalLength(n);
        return count;
    }
    const unsigned most = std::max(16u, maxBits);
    for (unsigned bits = std::min(64u, most);; bits = std::min(2 * bits, most)) {
        std::uint64_t lo = 0, hi = 0;
        logBounds(n, k, mpfr_prec_t(bits), lo, hi);
        count.low = lo + 1;
        count.high = hi + 1;
        if (lo == hi || bits == most)
            break;
    }
    if (!count.exact()) {
        // Only a number written out decides a power of ten.
        if (const auto digits = exactBinomial(n, k, 4000)) {
            count.low = count.high = digits->size();
        }
    }
    return count;
}

} // namespace residue
