#ifndef MOTION_MOTION_H
#define MOTION_MOTION_H

// Motion through the triangle: sweeps that step the modulus through a range,
// and flights from one view to another along the zoom-and-pan path of
// animation::Flight. Each is a plan of exact views (view::ViewState), one per
// frame, so that every frame is the picture a still Export View of its view
// would give; the frame sources here turn the plans into pictures for
// animation::write, and the explorer plays the same plans.

#include "animation/Encoder.h"
#include "animation/Flight.h"
#include "view/ViewPicture.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace motion {

// ------------------------------------------------------------------ sweeps

// Which moduli of a range a sweep visits.
enum class Selection
{
    All,         // every modulus
    Primes,      // p
    PrimePowers, // p^e, e >= 1 (the primes among them)
    Composites,  // every modulus that is not prime
    SquareFree   // no square of a prime divides it (the primes among them)
};

// "all", "primes", "prime-powers", "composites", "square-free".
std::optional<Selection> selectionNamed(const QByteArray &name);

// Whether m (2 .. residue::MaxModulus) is of the selection.
bool selected(std::uint32_t m, Selection selection);
// The moduli first .. last of the selection, in order.
std::vector<std::uint32_t> moduli(std::uint32_t first, std::uint32_t last, Selection selection);

// The view of `size` fitted to rows 0 .. m^power - 1 (the last row at most
// 10^18), as Viewport::fit fits rows; power 1, 2 or 3.
view::Viewport rowsFollowing(QSize size, std::uint32_t m, int power);

struct Sweep
{
    std::vector<std::uint32_t> moduli;
    // The picture's style; its colours' modulus is replaced at each step
    // (mode, foreground, background and outside colour kept).
    view::Style style;
    // For the valuation mode: the prime, or 0 for each modulus's smallest
    // prime factor.
    std::uint64_t prime = 0;
    // The view, kept at every step unless the rows follow the modulus.
    view::Viewport viewport;
    // 0: the view is kept; 1, 2 or 3: rowsFollowing(modulus, rowsFollow).
    int rowsFollow = 0;

    // What step `index` shows.
    view::ViewState stateAt(std::size_t index) const;
};

// The modulus written large in the top left corner of a picture ("mod 7"):
// white Liberation Sans on a dark grey box, whatever the colours below, its
// size following the picture's (from 10 to 160 pixels). Returns the box.
// Needs a QGuiApplication (fonts).
QRect drawModulusLabel(QImage &image, std::uint32_t modulus);

// Frames of a sweep: `framesPerStep` frames for each modulus, with the label
// unless `label` is false. Each step is rendered once; its frames repeat it.
// A null image when *cancel became true.
animation::FrameSource sweepFrames(const Sweep &sweep, int framesPerStep, bool label,
                                   const std::atomic<bool> *cancel = nullptr);

// The frames one modulus is shown for: fps x frame time, rounded to whole
// frames (halves up), at least 1.
int framesPerStep(int fps, int frameTimeMs);

// ----------------------------------------------------------------- flights

// The scale nearest to `pixelsPerCell` among those a flight uses: above one
// pixel per cell, fractions p/q with p <= view::MaxScaleNumerator and q at
// most MaxScaleNumerator / 2^ceil(log2 pixelsPerCell) (nearest by value);
// below, fractions p/q with p <= 64 and q <= view::MaxCellsPerPixel, so
// that the renderer's columns repeat with a short period. Always valid
// (view::validScale), and it never decreases as pixelsPerCell grows.
view::Scale scaleNear(long double pixelsPerCell);

// The frames of a flight that lasts `milliseconds` at `fps` frames per
// second: seconds x fps, rounded to whole frames (halves up), at least 2.
int flightFrameCount(std::int64_t milliseconds, int fps);

// A flight of `frames` frames (at least 2) from one view to another of the
// same size: frame i is the point t = i / (frames - 1) of the path. Its
// centre lies `along` of the way along the exact displacement from the
// start's centre to the end's (to a 2^-62 part of it), its scale is
// scaleNear() of the path's width. The first and last frames are the two
// views exactly.
class FlightPlan
{
public:
    FlightPlan(const view::Viewport &from, const view::Viewport &to, int frames);

    int frames() const { return m_frames; }
    view::Viewport at(int index) const;

private:
    view::Viewport m_from;
    view::Viewport m_to;
    int m_frames;
    animation::Flight m_flight;
    view::Wide m_startX, m_startY; // centres in 1 / (2 * view::Denominator) of a cell
    view::Wide m_dx, m_dy;
};

// Frames of a flight in one style and modulus.
animation::FrameSource flightFrames(const residue::Modulus &modulus, const view::Style &style,
                                    const FlightPlan &plan,
                                    const std::atomic<bool> *cancel = nullptr);

} // namespace motion

#endif
