/*
 * Makes the pictures of modulus sweeps and of flights between views, one frame at a time as they
 * are asked for. For a sweep, Sweep::stateAt() turns a step into a view and a style, and
 * sweepFrames() renders that once and holds it for the frames that repeat it. For a flight,
 * FlightPlan takes the path's shape from long double arithmetic but moves the centre in whole
 * units, and scaleNear() turns the path's width into a fraction. Both frame sources keep the
 * caller's cancel pointer, so the flag must outlive them.
 */
#include "motion/Motion.h"

#include "residue/Residue.h"
#include "view/Headroom.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace motion {

using view::Fraction;
using view::Scale;
using view::Viewport;
using view::Wide;

// ------------------------------------------------------------------ sweeps

std::optional<Selection> selectionNamed(const QByteArray &name)
{
    if (name == "all")
        return Selection::All;
    if (name == "primes")
        return Selection::Primes;
    if (name == "prime-powers")
        return Selection::PrimePowers;
    if (name == "composites")
        return Selection::Composites;
    if (name == "square-free")
        return Selection::SquareFree;
    return std::nullopt;
}

// Works from the factorisation: 12 = 2^2 * 3 has two prime factors, so it is no prime power, and
// an exponent of 2, so it is not square-free.
bool selected(std::uint32_t m, Selection selection)
{
    switch (selection) {
    case Selection::All:
        return true;
    case Selection::Primes:
        return residue::isPrime(m);
    case Selection::Composites:
        return !residue::isPrime(m);
    case Selection::PrimePowers:
        return residue::factorise(m).size() == 1;
    case Selection::SquareFree: {
        const auto factors = residue::factorise(m);
        return std::all_of(factors.begin(), factors.end(),
                           [](const residue::PrimePower &f) { return f.e == 1; });
    }
    }
    return false;
}

std::vector<std::uint32_t> moduli(std::uint32_t first, std::uint32_t last, Selection selection)
{
    std::vector<std::uint32_t> out;
    for (std::uint32_t m = std::max(first, residue::MinModulus);
         m <= std::min(last, residue::MaxModulus); ++m)
        if (selected(m, selection))
            out.push_back(m);
    return out;
}

view::Viewport rowsFollowing(QSize size, std::uint32_t m, int power)
{
    // m^3 <= 10^18 for every modulus: the power never overflows.
    std::uint64_t rows = 1;
    for (int i = 0; i < power; ++i)
        rows *= m;
    Viewport viewport;
    viewport.fit(size, std::min(rows - 1, residue::MaxRow));
    return viewport;
}

// An index past the last modulus throws, through at().
view::ViewState Sweep::stateAt(std::size_t index) const
{
    const std::uint32_t m = moduli.at(index);
    view::ViewState state{ style, rowsFollow > 0 ? rowsFollowing(viewport.size(), m, rowsFollow)
                                                 : viewport };
    const picture::Colours &c = style.colours;
    // The colours are built anew for m, so whatever the constructor does not take must be carried
    // over by hand below; a setting added to Colours would otherwise be lost at every step.
    state.style.colours = picture::Colours(c.mode(), m, prime, c.foreground(), c.background());
    state.style.colours.setOutside(c.outside());
    state.style.colours.setPalette(c.palette());
    // The classes chosen that this modulus has (none left: all shown).
    std::vector<std::uint32_t> classes;
    for (const std::uint32_t r : c.classes())
        if (r < m)
            classes.push_back(r);
    state.style.colours.setClasses(std::move(classes));
    return state;
}

QRect drawModulusLabel(QImage &image, std::uint32_t modulus)
{
    // A 1920 x 1080 picture gives min(1920, 1440) = 1440, so digits of 120 pixels and a pad of 30.
    const int side = std::min(image.width(), image.height() * 4 / 3);
    const int pixelSize = std::clamp(side / 12, 10, 160);
    view::needRoomToPaint();
    view::loadDigitFont(); // Liberation Sans, where it is installed
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    const QString text = QStringLiteral("mod %1").arg(modulus);
    const QFontMetrics metrics(font);
    const int pad = std::max(2, pixelSize / 4);
    const QRect box(pad, pad, metrics.horizontalAdvance(text) + 2 * pad,
                    metrics.ascent() + metrics.descent() + pad);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(box, QColor(0x20, 0x20, 0x20));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box.left() + pad, box.top() + pad / 2 + metrics.ascent(), text);
    // On a small picture the box can reach past the edge; only the part inside is returned.
    return box & image.rect();
}

int framesPerStep(int fps, int frameTimeMs)
{
    // 30 fps for 50 ms is 1.5 frames: (1500 + 500) / 1000 = 2. The product is taken in 64 bits so
    // that it cannot overflow an int.
    return std::max(1, int((std::int64_t(fps) * frameTimeMs + 500) / 1000));
}

animation::FrameSource sweepFrames(const Sweep &sweep, int framesPerStep, bool label,
                                   const std::atomic<bool> *cancel)
{
    // The last step's picture, for the frames that repeat it.
    struct Last
    {
        std::size_t step = SIZE_MAX;
        QImage image;
    };
    // Copies of the returned source share this picture, and no lock guards it: they must not be
    // called from several threads at once.
    auto last = std::make_shared<Last>();
    const int per = std::max(1, framesPerStep);
    return [sweep, per, label, cancel, last](int index) {
        const std::size_t step = std::size_t(index / per);
        // A null picture is not repeated but rendered again, even within the same step.
        if (step != last->step || last->image.isNull()) {
            // stateAt() comes first because it checks the step; the plain indexing after it does
            // not.
            const view::ViewState state = sweep.stateAt(step);
            const residue::Modulus modulus(sweep.moduli[step]);
            last->image = view::viewImage(modulus, state, 1, cancel);
            if (label && !last->image.isNull())
                drawModulusLabel(last->image, sweep.moduli[step]);
            last->step = step;
        }
        return last->image;
    };
}

// ----------------------------------------------------------------- flights

namespace {

__extension__ typedef unsigned __int128 UWide;

// The point c, in units of 1 / (2 * Denominator) of a cell, rounded down.
Wide units(const Fraction &c)
{
    // Whole cells are split off so that only the rest is multiplied up before the division.
    // Rounding down keeps the rest from being negative: -1/4 gives whole = -1 and rest = 3.
    const Wide whole = view::floorDiv(c.num, c.den);
    const Wide rest = c.num - whole * c.den; // below den, which is at most 2^52
    return whole * 2 * view::Denominator + view::floorDiv(rest * 2 * view::Denominator, c.den);
}

// d * a / 2^62 rounded towards 0, for |d| < 2^100 and 0 <= a <= 2^62.
Wide scaled(Wide d, Wide a)
{
    const bool negative = d < 0;
    const UWide m = negative ? UWide(-d) : UWide(d);
    // The full product could need 162 bits, so m is split at bit 62: high * a stays within 2^100
    // and low * a below 2^124. With a = 2^62 the result is d exactly.
    const UWide high = m >> 62, low = m & ((UWide(1) << 62) - 1);
    const UWide product = high * UWide(a) + ((low * UWide(a)) >> 62);
    return negative ? -Wide(product) : Wide(product);
}

// Rounded, which is enough for the path's shape; centres are placed from the unrounded units.
long double cells(Wide u)
{
    return static_cast<long double>(u) / static_cast<long double>(2 * view::Denominator);
}

long double widthInCells(const Viewport &v)
{
    return static_cast<long double>(v.size().width()) * v.scale().cells / v.scale().pixels;
}

} // namespace

view::Scale scaleNear(long double s)
{
    // Written as a negation so that a NaN ends here too.
    if (!(s > 1.0L / view::MaxCellsPerPixel))
        return { 1, view::MaxCellsPerPixel };
    if (s >= view::MaxScaleNumerator)
        return { view::MaxScaleNumerator, 1 };

    if (s < 1) {
        // p <= 64: for each p the nearest q are the two around p / s.
        std::uint64_t bestP = 1, bestQ = 1;
        long double bestError = 1 - s;
        for (std::uint64_t p = 1; p <= 64; ++p) {
            const long double q0 = std::floor(p / s);
            for (long double qf : { q0, q0 + 1 }) {
                if (qf < 1 || qf > static_cast<long double>(view::MaxCellsPerPixel))
                    continue;
                const auto q = static_cast<std::uint64_t>(qf);
                const long double error = std::fabs(static_cast<long double>(p) / q - s);
                // Strictly less, so equal fractions keep the smallest p: for s = 0.4, p = 1 offers
                // 1/2 and 1/3, p = 2 finds 2/5, and 4/10 does not replace it.
                if (error < bestError) {
                    bestError = error;
                    bestP = p;
                    bestQ = q;
                }
            }
        }
        return Scale::of(bestP, bestQ);
    }

    // Denominators up to MaxScaleNumerator / 2^ceil(log2 s), so that the
    // numerator stays within its limit; the nearest such fraction by the
    // continued fraction of s (exactly n / d: s has a 64-bit mantissa).
    std::uint64_t octave = 1;
    while (octave < s)
        octave *= 2;
    const Wide most = Wide(view::MaxScaleNumerator / octave);
    int e = 0;
    const long double f = std::frexp(s, &e); // s = f * 2^e, 1/2 <= f < 1, e >= 1
    const Wide n = Wide(static_cast<std::uint64_t>(std::ldexp(f, 64)));
    const Wide d = Wide(1) << (64 - e);
    // Starts from 0/1 and 1/0, so the first round gives floor(s) / 1. The division by q1 further
    // down relies on that round having run, which needs most >= 1.
    Wide p0 = 0, q0 = 1, p1 = 1, q1 = 0, a = n, b = d;
    while (b != 0) {
        const Wide k = a / b;
        const Wide q2 = q0 + k * q1;
        // Leaves before anything is updated, so p1 / q1 is still within the limit and b != 0 tells
        // that the expansion was cut short; with b == 0, p1 / q1 is s itself.
        if (q2 > most)
            break;
        const Wide p2 = p0 + k * p1;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        const Wide r = a - k * b;
        a = b;
        b = r;
    }
    Wide p = p1, q = q1;
    if (b != 0) {
        // The last convergent p1 / q1 or the semiconvergent beyond it,
        // whichever lies nearer.
        const Wide k = (most - q0) / q1;
        const Wide sp = p0 + k * p1, sq = q0 + k * q1;
        const auto distance = [&](Wide x, Wide y) { // |x / y - n / d| * y * d
            const Wide t = x * d - n * y;
            return t < 0 ? -t : t;
        };
        // Both errors are multiplied by q1 * sq * d, which compares them without dividing; a tie
        // keeps the convergent, whose denominator is no larger.
        if (distance(sp, sq) * q1 < distance(p1, q1) * sq) {
            p = sp;
            q = sq;
        }
    }
    const Scale scale = Scale::of(std::uint64_t(p), std::uint64_t(q));
    return view::validScale(scale) ? scale : Scale{ std::uint64_t(octave), 1 };
}

int flightFrameCount(std::int64_t milliseconds, int fps)
{
    // 1500 ms at 25 fps is 37.5 frames, which gives 38. Two is the least that holds both end
    // views, and FlightPlan::at() divides by the count less one.
    return std::max(2, int((milliseconds * fps + 500) / 1000));
}

FlightPlan::FlightPlan(const Viewport &from, const Viewport &to, int frames)
    : m_from(from),
      m_to(to),
      m_frames(std::max(frames, 2)),
      m_flight(1, 1, 0, 0),
      m_startX(units(from.centreX())),
      m_startY(units(from.centreY())),
      m_dx(units(to.centreX()) - m_startX),
      m_dy(units(to.centreY()) - m_startY)
{
    // Set here and not in the initialiser list: m_flight is declared before m_dx and m_dy, so it
    // is initialised before they have values.
    m_flight = animation::Flight(widthInCells(from), widthInCells(to), cells(m_dx), cells(m_dy));
}

view::Viewport FlightPlan::at(int index) const
{
    // The end views are returned as given, since scaleNear() and units() may round; indices
    // outside the flight get the nearer end.
    if (index <= 0)
        return m_from;
    if (index >= m_frames - 1)
        return m_to;
    const animation::FlightPoint point =
        m_flight.at(static_cast<long double>(index) / (m_frames - 1));
    // The clamp keeps a within the 0 .. 2^62 that scaled() requires; along = 0.5 gives 2^61, half
    // the displacement.
    const Wide a = Wide(std::llround(std::ldexp(std::clamp(point.along, 0.0L, 1.0L), 62)));
    const Wide unit = 2 * view::Denominator;
    Viewport v;
    // Pixels across divided by cells across is pixels per cell. Each centre is reckoned from the
    // start, not from the frame before, so rounding does not add up and frames can be asked for in
    // any order.
    v.setCentre(m_from.size(), scaleNear(m_from.size().width() / point.width),
                Fraction::of(m_startX + scaled(m_dx, a), unit),
                Fraction::of(m_startY + scaled(m_dy, a), unit));
    return v;
}

animation::FrameSource flightFrames(const residue::Modulus &modulus, const view::Style &style,
                                    const FlightPlan &plan, const std::atomic<bool> *cancel)
{
    // Style, modulus and plan are captured by value, and each call renders afresh.
    return [modulus, style, plan, cancel](int index) {
        return view::viewImage(modulus, view::ViewState{ style, plan.at(index) }, 1, cancel);
    };
}

} // namespace motion
