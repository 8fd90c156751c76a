#ifndef ANIMATION_FLIGHT_H
#define ANIMATION_FLIGHT_H

// The smooth zoom-and-pan path of J. J. van Wijk and W. A. A. Nuij ("Smooth
// and efficient zooming and panning", 2003) with rho = sqrt(2): the path from
// one view to another that looks shortest to the eye. When the two views are
// far apart for their zoom, it zooms out, pans and zooms back in; when they
// share a centre, it only zooms.
//
// A view is a centre and a width, in cells: the width is the view's width in
// pixels divided by its pixels per cell. The path's points are given as how
// far along the straight line from the start centre to the end centre the
// centre is (0 at the start, 1 at the end) and the width there, so that a
// caller adds `along` times its own exact displacement to its own exact start.
//
// Points are uniform in the path's arc parameter s (the paper's S is the
// path's length), so the motion has a constant perceived speed. The
// arithmetic is long double, relative to the start view, and the same for
// the same input on every run: the explorer and the command line fly the same
// path. Centres up to 10^18 cells apart and widths from 1/128 to 10^18 cells
// keep full precision.

namespace animation {

// A view: its centre and its width, in cells.
struct View
{
    long double x = 0;
    long double y = 0;
    long double width = 1;
};

struct FlightPoint
{
    long double along = 0; // 0 .. 1 along the displacement
    long double width = 0; // cells
};

class Flight
{
public:
    // From a view of width `startWidth` to one of width `endWidth` whose
    // centre is (dx, dy) cells from the start's. Widths are positive.
    Flight(long double startWidth, long double endWidth, long double dx, long double dy);
    // The same from two views (the displacement is end - start in long
    // double; a caller with exact centres passes its exact displacement).
    Flight(const View &start, const View &end);

    // The point at t in [0, 1] (clamped): exactly the start at 0 and exactly
    // the end at 1; `along` never decreases as t grows.
    FlightPoint at(long double t) const;

    // The path's length S in the paper's arc parameter (with rho = sqrt(2)):
    // |ln(w1 / w0)| / rho for a pure zoom.
    long double length() const { return S; }

    static constexpr long double Rho = 1.41421356237309504880168872420969808L;

private:
    long double w0;
    long double w1;
    long double u1; // the distance between the centres
    long double r0 = 0;
    long double r1 = 0;
    long double S = 0;
    bool pureZoom = false;
};

} // namespace animation

#endif
