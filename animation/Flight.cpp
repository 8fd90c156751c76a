#include "animation/Flight.h"

#include <algorithm>
#include <cmath>

namespace animation {

// With u the distance travelled from the start centre and w the width, the
// paper gives, for u1 > 0,
//
//   b0 = (w1^2 - w0^2 + rho^4 u1^2) / (2 w0 rho^2 u1)
//   b1 = (w1^2 - w0^2 - rho^4 u1^2) / (2 w1 rho^2 u1)
//   ri = ln(-bi + sqrt(bi^2 + 1)) = -asinh(bi)
//   S  = (r1 - r0) / rho
//   u(s) = w0 / rho^2 (cosh r0 tanh(rho s + r0) - sinh r0)
//   w(s) = w0 cosh r0 / cosh(rho s + r0)
//
// and for u1 = 0 (a pure zoom) S = |ln(w1 / w0)| / rho, w(s) = w0 e^(k rho s)
// with k = -1 when zooming in, 1 when zooming out.
//
// The forms below avoid cancellation: w1^2 - w0^2 as (w1 - w0)(w1 + w0),
// ri as -asinh(bi), and u(s) as w0 / rho^2 sinh(rho s) / cosh(rho s + r0),
// which is the same by cosh a tanh b - sinh a = sinh(b - a) / cosh b. Run
// backwards, from the end view, the path is the same with r0 replaced by -r1.

Flight::Flight(long double startWidth, long double endWidth, long double dx, long double dy)
    : w0(startWidth), w1(endWidth), u1(std::hypot(dx, dy))
{
    constexpr long double rho2 = 2; // rho^2
    constexpr long double rho4 = 4;
    if (u1 == 0) {
        pureZoom = true;
        S = std::fabs(std::log(w1 / w0)) / Rho;
        return;
    }
    const long double squares = (w1 - w0) * (w1 + w0);
    const long double travel = rho4 * u1 * u1;
    const long double b0 = (squares + travel) / (2 * w0 * rho2 * u1);
    const long double b1 = (squares - travel) / (2 * w1 * rho2 * u1);
    r0 = -std::asinh(b0);
    r1 = -std::asinh(b1);
    S = (r1 - r0) / Rho;
}

Flight::Flight(const View &start, const View &end)
    : Flight(start.width, end.width, end.x - start.x, end.y - start.y)
{
}

FlightPoint Flight::at(long double t) const
{
    if (!(t > 0))
        return { 0, w0 };
    if (t >= 1)
        return { 1, w1 };
    const long double s = t * S;
    if (pureZoom) {
        const long double k = w1 < w0 ? -1 : 1;
        return { t, w0 * std::exp(k * Rho * s) };
    }
    const long double c = std::cosh(Rho * s + r0);
    const long double width = w0 * std::cosh(r0) / c;
    long double along = w0 / 2 * std::sinh(Rho * s) / c / u1;
    if (along > 0.5L) {
        // Near the end, the distance still to go from the end view's side of
        // the path (the same path run backwards, with r0' = -r1), so that
        // `along` keeps growing to the last bit instead of rounding about 1.
        const long double back = S - s;
        along = 1 - w1 / 2 * std::sinh(Rho * back) / std::cosh(Rho * back - r1) / u1;
    }
    return { std::clamp(along, 0.0L, 1.0L), width };
}

} // namespace animation
