#include "view/Viewport.h"

#include "residue/Residue.h"

#include <gmp.h>

#include <algorithm>
#include <numeric>

namespace view {

const Wide MinColumn = -Wide((residue::MaxRow + 1) / 2);
const Wide MaxColumn = Wide(residue::MaxRow - (residue::MaxRow + 1) / 2);

namespace {

__extension__ typedef unsigned __int128 UWide;

Wide gcdOf(Wide a, Wide b)
{
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b != 0) {
        const Wide t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Whole pixels per cell (or cells per pixel), 1, 2, 3, 4, 6, 8, 12, ...:
// the next one above v, and the next one below v (v > 1).
std::uint64_t sideAbove(std::uint64_t v)
{
    for (std::uint64_t p = 1;; p *= 2) {
        if (p > v)
            return p;
        if (p >= 2 && 3 * p / 2 > v)
            return 3 * p / 2;
    }
}

std::uint64_t sideBelow(std::uint64_t v)
{
    std::uint64_t best = 1;
    for (std::uint64_t p = 1; p < v; p *= 2) {
        best = std::max(best, p);
        if (p >= 2 && 3 * p / 2 < v)
            best = std::max(best, 3 * p / 2);
    }
    return best;
}

// Exact rationals of any size, for the few conversions whose intermediate
// products do not fit in 128 bits (a point given as any fraction, times a
// scale, times the phase's denominator).
class Rational
{
public:
    Rational() { mpq_init(v); }
    Rational(Wide num, Wide den) : Rational() { set(num, den); }
    ~Rational() { mpq_clear(v); }
    Rational(const Rational &) = delete;
    Rational &operator=(const Rational &) = delete;

    void set(Wide num, Wide den)
    {
        toMpz(mpq_numref(v), num);
        toMpz(mpq_denref(v), den);
        mpq_canonicalize(v);
    }

    static void toMpz(mpz_ptr z, Wide value)
    {
        const bool negative = value < 0;
        UWide magnitude = negative ? UWide(0) - UWide(value) : UWide(value);
        const std::uint64_t words[2] = { std::uint64_t(magnitude),
                                         std::uint64_t(magnitude >> 64) };
        mpz_import(z, 2, -1, sizeof(std::uint64_t), 0, 0, words);
        if (negative)
            mpz_neg(z, z);
    }

    static Wide fromMpz(mpz_srcptr z)
    {
        std::uint64_t words[2] = { 0, 0 };
        size_t count = 0;
        mpz_export(words, &count, -1, sizeof(std::uint64_t), 0, 0, z);
        const UWide magnitude = (UWide(words[1]) << 64) | words[0];
        return mpz_sgn(z) < 0 ? -Wide(magnitude) : Wide(magnitude);
    }

    mpq_t v;
};

// floor(x) of a rational.
Wide floorOf(const Rational &x)
{
    mpz_t f;
    mpz_init(f);
    mpz_fdiv_q(f, mpq_numref(x.v), mpq_denref(x.v));
    const Wide result = Rational::fromMpz(f);
    mpz_clear(f);
    return result;
}

// The lattice along one axis whose global pixel 0 begins at the point
// `left` (in cells): the global pixel and the phase (in 1 / Denominator of
// a cell, rounded down) such that pixel `origin` begins at `left`.
void latticeFrom(const Rational &left, const Scale &scale, Wide &origin, Wide &phase)
{
    Rational t;
    // origin = floor(left * pixels / cells)
    Rational ratio(Wide(scale.pixels), Wide(scale.cells));
    mpq_mul(t.v, left.v, ratio.v);
    origin = floorOf(t);
    // phase = floor((left - origin * cells / pixels) * Denominator)
    Rational step(origin * Wide(scale.cells), Wide(scale.pixels));
    mpq_sub(t.v, left.v, step.v);
    Rational unit(Denominator, 1);
    mpq_mul(t.v, t.v, unit.v);
    phase = floorOf(t);
}

} // namespace

std::string toString(Wide value)
{
    if (value == 0)
        return "0";
    const bool negative = value < 0;
    std::string digits;
    while (value != 0) {
        const int digit = int(value % 10);
        digits.push_back(char('0' + (negative ? -digit : digit)));
        value /= 10;
    }
    if (negative)
        digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

Fraction Fraction::of(Wide num, Wide den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const Wide g = gcdOf(num, den);
    return g > 1 ? Fraction{ num / g, den / g } : Fraction{ num, den };
}

Scale Scale::of(std::uint64_t pixels, std::uint64_t cells)
{
    if (pixels == 0 || cells == 0)
        return {};
    const std::uint64_t g = std::gcd(pixels, cells);
    return { pixels / g, cells / g };
}

bool Scale::operator<(const Scale &o) const
{
    return UWide(pixels) * o.cells < UWide(o.pixels) * cells;
}

std::string Scale::text() const
{
    if (cells == 1)
        return std::to_string(pixels);
    return std::to_string(pixels) + "/" + std::to_string(cells);
}

bool validScale(const Scale &scale)
{
    return scale.pixels >= 1 && scale.cells >= 1 && scale.pixels <= MaxScaleNumerator
           && scale.cells <= MaxCellsPerPixel && std::gcd(scale.pixels, scale.cells) == 1;
}

Scale zoomedIn(const Scale &scale)
{
    if (scale.pixels < scale.cells) {
        // The fewest whole cells per pixel that are fewer than now.
        return { 1, sideBelow(scale.cells / scale.pixels + (scale.cells % scale.pixels ? 1 : 0)) };
    }
    return { std::min<std::uint64_t>(sideAbove(scale.pixels / scale.cells), MaxPixelsPerCell), 1 };
}

Scale zoomedOut(const Scale &scale)
{
    if (scale.pixels > scale.cells) {
        // The most whole pixels per cell that are fewer than now.
        return { sideBelow(scale.pixels / scale.cells + (scale.pixels % scale.cells ? 1 : 0)), 1 };
    }
    return { 1, std::min(sideAbove(scale.cells / scale.pixels), MaxCellsPerPixel) };
}

bool Cell::inTriangle() const
{
    const Wide k = position();
    return row >= 0 && row <= Wide(residue::MaxRow) && k >= 0 && k <= row;
}

Cell cellOf(Wide n, Wide k)
{
    Cell cell;
    cell.row = n;
    cell.column = k - floorDiv(n + 1, 2);
    return cell;
}

Wide Axis::cellAt(Wide g, int t, int samples) const
{
    const Wide p = Wide(scale.pixels), q = Wide(scale.cells), n = samples;
    return floorDiv(2 * n * p * phase + (2 * n * g + 2 * t + 1) * q * Denominator,
                    2 * n * p * Denominator);
}

namespace {

// SplitMix64's finaliser: every bit of the input moves every bit of the
// output.
std::uint64_t mix(std::uint64_t z)
{
    z += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

} // namespace

Wide Axis::jitteredCellAt(Wide g, int t, int samples, unsigned salt, bool periodic) const
{
    const Wide first = firstCentreFrom(g);
    const Wide cells = firstCentreFrom(g + 1) - first;
    if (cells <= 0)
        return cellAt(g, t, samples);
    // The first cell within a period of JitterPeriod / pixels * pixels
    // pixels, where the scale has one: the samples then repeat with the
    // cells, every so many pixels, and the grid renderer shares their work
    // as it does a regular grid's.
    Wide key = first;
    if (periodic && scale.pixels <= JitterPeriod) {
        const Wide period = Wide(JitterPeriod / scale.pixels) * Wide(scale.cells);
        key = first - floorDiv(first, period) * period;
    }
    std::uint64_t h = mix(std::uint64_t(salt) << 8 | std::uint64_t(t));
    h = mix(h ^ scale.pixels);
    h = mix(h ^ scale.cells);
    h = mix(h ^ std::uint64_t(key >> 64));
    h = mix(h ^ std::uint64_t(key));
    // The point (t + u) / samples of the way through the pixel's cells, u in
    // [0, 1) in steps of 2^-32: inside run t.
    const Wide u = Wide(h >> 32);
    return first + floorDiv((Wide(t) << 32 | u) * cells, Wide(samples) << 32);
}

Wide Axis::firstPixelOf(Wide c) const
{
    const Wide p = Wide(scale.pixels), q = Wide(scale.cells);
    return ceilDiv((c * Denominator - phase) * 2 * p - q * Denominator, 2 * q * Denominator);
}

Wide Axis::firstCentreFrom(Wide g) const
{
    const Wide p = Wide(scale.pixels), q = Wide(scale.cells);
    return ceilDiv(2 * p * phase + 2 * g * q * Denominator - p * Denominator, 2 * p * Denominator);
}

void Viewport::fit(QSize deviceSize, std::uint64_t lastRow)
{
    forgetClamp();
    m_size = deviceSize.expandedTo(QSize(1, 1));
    const std::uint64_t rows = std::min(lastRow, residue::MaxRow) + 1;
    const std::uint64_t side = std::uint64_t(std::min(m_size.width(), m_size.height()));
    if (side >= rows)
        m_scale = { std::min<std::uint64_t>(side / rows, MaxPixelsPerCell), 1 };
    else
        m_scale = { 1, std::min<std::uint64_t>((rows + side - 1) / side, MaxCellsPerPixel) };
    // Columns -rows / 2 .. rows / 2 centred across, row 0 at the top.
    const Axis axis{ m_scale, 0 };
    const Wide half = Wide(rows / 2);
    m_phaseX = m_phaseY = 0;
    m_x = (axis.firstPixelOf(-half) + axis.firstPixelOf(half)) / 2 - m_size.width() / 2;
    m_y = 0;
}

void Viewport::resize(QSize deviceSize)
{
    forgetClamp();
    const QSize size = deviceSize.expandedTo(QSize(1, 1));
    m_x += m_size.width() / 2 - size.width() / 2;
    m_y += m_size.height() / 2 - size.height() / 2;
    m_size = size;
    clamp();
}

void Viewport::set(QSize deviceSize, Scale scale, Wide originX, Wide originY, Wide phaseX,
                   Wide phaseY)
{
    forgetClamp();
    m_size = deviceSize.expandedTo(QSize(1, 1));
    m_scale = validScale(scale) ? scale : Scale();
    // The view's first pixel begins at phase + origin * cells / pixels; a
    // phase of a whole pixel or more moves the origin.
    const Wide p = Wide(m_scale.pixels), q = Wide(m_scale.cells);
    const Rational left(p * phaseX + originX * q * Denominator, p * Denominator);
    latticeFrom(left, m_scale, m_x, m_phaseX);
    const Rational top(p * phaseY + originY * q * Denominator, p * Denominator);
    latticeFrom(top, m_scale, m_y, m_phaseY);
}

bool Viewport::setCentre(QSize deviceSize, Scale scale, const Fraction &x, const Fraction &y)
{
    if (!validScale(scale) || x.den <= 0 || y.den <= 0)
        return false;
    forgetClamp();
    m_size = deviceSize.expandedTo(QSize(1, 1));
    m_scale = scale;
    // The lattice whose pixel 0 begins half the view's width (in cells)
    // before the centre; that pixel is the view's first.
    auto axis = [&](const Fraction &c, int pixels, Wide &origin, Wide &phase) {
        Rational centre(c.num, c.den);
        Rational half(Wide(pixels) * Wide(scale.cells), 2 * Wide(scale.pixels));
        Rational left;
        mpq_sub(left.v, centre.v, half.v);
        latticeFrom(left, scale, origin, phase);
    };
    axis(x, m_size.width(), m_x, m_phaseX);
    axis(y, m_size.height(), m_y, m_phaseY);
    return true;
}

void Viewport::pan(QPoint delta)
{
    forgetClamp();
    m_x -= delta.x();
    m_y -= delta.y();
    clamp();
}

void Viewport::zoom(const Scale &scale, QPoint at)
{
    if (scale == m_scale || !validScale(scale))
        return;
    // The centre of the pixel `at` stays where it is: the new lattice's
    // pixel 0 begins (at + 1/2) new pixels before it.
    auto axis = [&](Wide origin, Wide phase, int pixel, Wide &newOrigin, Wide &newPhase) {
        const Wide p = Wide(m_scale.pixels), q = Wide(m_scale.cells);
        // point = phase / D + (origin + pixel + 1/2) * q / p
        Rational point(2 * p * phase + (2 * (origin + pixel) + 1) * q * Denominator,
                       2 * p * Denominator);
        Rational before((2 * Wide(pixel) + 1) * Wide(scale.cells), 2 * Wide(scale.pixels));
        Rational left;
        mpq_sub(left.v, point.v, before.v);
        latticeFrom(left, scale, newOrigin, newPhase);
    };
    // From the view as the zooms before left it, before their clamp (the
    // clamp moves whole pixels only, so the phase is the same).
    Wide x, y, phaseX, phaseY;
    axis(m_x - m_clampX, m_phaseX, at.x(), x, phaseX);
    axis(m_y - m_clampY, m_phaseY, at.y(), y, phaseY);
    m_scale = scale;
    m_x = x;
    m_y = y;
    m_phaseX = phaseX;
    m_phaseY = phaseY;
    clamp();
    m_clampX = m_x - x;
    m_clampY = m_y - y;
    // An unclamped view so far off (2^70 cells) that the next zoom's
    // numbers could run out is not worth returning to.
    const Wide far = (Wide(1) << 70) / Wide(m_scale.cells);
    if (m_clampX > far || m_clampX < -far || m_clampY > far || m_clampY < -far)
        forgetClamp();
}

void Viewport::goToRow(std::uint64_t n)
{
    forgetClamp();
    n = std::min(n, residue::MaxRow);
    const Cell leftEnd = cellOf(Wide(n), 0);
    // Row n's middle (n + 1/2) at the middle of the view's height; the left
    // edge of cell (n, 0) at an eighth of the width.
    const Wide p = Wide(m_scale.pixels), q = Wide(m_scale.cells);
    Rational top((2 * Wide(n) + 1) * p - Wide(m_size.height()) * q, 2 * p);
    latticeFrom(top, m_scale, m_y, m_phaseY);
    Rational left(leftEnd.column * p - Wide(m_size.width() / 8) * q, p);
    latticeFrom(left, m_scale, m_x, m_phaseX);
    clamp();
}

void Viewport::centreOn(const Cell &cell)
{
    setCentre(m_size, m_scale, Fraction::of(2 * cell.column + 1, 2),
              Fraction::of(2 * cell.row + 1, 2));
    clamp();
}

void Viewport::reveal(const Cell &cell)
{
    forgetClamp();
    const Axis ax = across(), ay = down();
    const Wide left = ax.firstPixelOf(cell.column) - m_x;
    const Wide right = ax.firstPixelOf(cell.column + 1) - m_x; // one past
    const Wide top = ay.firstPixelOf(cell.row) - m_y;
    const Wide bottom = ay.firstPixelOf(cell.row + 1) - m_y;
    Wide dx = 0, dy = 0;
    // A cell smaller than a pixel still has the pixel whose centre it holds
    // (or the next pixel, if none does).
    const Wide r = std::max(right, left + 1), b = std::max(bottom, top + 1);
    if (left < 0)
        dx = left;
    else if (r > m_size.width())
        dx = std::min<Wide>(r - m_size.width(), left);
    if (top < 0)
        dy = top;
    else if (b > m_size.height())
        dy = std::min<Wide>(b - m_size.height(), top);
    m_x += dx;
    m_y += dy;
    clamp();
}

Cell Viewport::cellAt(QPoint pixel) const
{
    Cell cell;
    cell.column = across().cellAt(m_x + pixel.x());
    cell.row = down().cellAt(m_y + pixel.y());
    return cell;
}

QRect Viewport::pixelsOf(const Cell &cell) const
{
    const Axis ax = across(), ay = down();
    const Wide left = ax.firstPixelOf(cell.column) - m_x;
    const Wide right = ax.firstPixelOf(cell.column + 1) - m_x;
    const Wide top = ay.firstPixelOf(cell.row) - m_y;
    const Wide bottom = ay.firstPixelOf(cell.row + 1) - m_y;
    const Wide l = std::max<Wide>(left, 0), t = std::max<Wide>(top, 0);
    const Wide r = std::min<Wide>(right, m_size.width()), b = std::min<Wide>(bottom, m_size.height());
    if (l >= r || t >= b)
        return {};
    return QRect(int(l), int(t), int(r - l), int(b - t));
}

Fraction Viewport::centreX() const
{
    const Wide p = Wide(m_scale.pixels), q = Wide(m_scale.cells);
    return Fraction::of(2 * p * m_phaseX + (2 * m_x + m_size.width()) * q * Denominator,
                        2 * p * Denominator);
}

Fraction Viewport::centreY() const
{
    const Wide p = Wide(m_scale.pixels), q = Wide(m_scale.cells);
    return Fraction::of(2 * p * m_phaseY + (2 * m_y + m_size.height()) * q * Denominator,
                        2 * p * Denominator);
}

namespace {

// The pixel at the middle of one axis of a view (see centre()).
int middlePixel(const Axis &axis, Wide origin, int size, const Fraction &middle)
{
    const int after = size / 2;
    if (size % 2 == 1)
        return after;
    const Wide cell = middle.floor();
    if (axis.cellAt(origin + after) != cell && axis.cellAt(origin + after - 1) == cell)
        return after - 1;
    return after;
}

// The whole pixels to add to the origin of one axis of a view `size` pixels
// long so that the point at its middle lies in [lo, hi) cells: none where it
// does, else as few as that takes. The middle is the point
// phase / D + (origin + size / 2) * q / p, so twice its global pixel,
// m = 2 * origin + size, must lie in [ceil(2p (lo D - phase) / (q D)),
// ceil(2p (hi D - phase) / (q D)) - 1], and a pixel moves m by 2.
Wide leastShift(const Axis &axis, Wide origin, int size, Wide lo, Wide hi)
{
    const Wide p = Wide(axis.scale.pixels), q = Wide(axis.scale.cells);
    const Wide m = 2 * origin + size;
    const Wide first = ceilDiv(2 * p * (lo * Denominator - axis.phase), q * Denominator);
    const Wide last = ceilDiv(2 * p * (hi * Denominator - axis.phase), q * Denominator) - 1;
    if (m < first)
        return ceilDiv(first - m, 2);
    if (m > last)
        return -ceilDiv(m - last, 2);
    return 0;
}

} // namespace

QPoint Viewport::centre() const
{
    return QPoint(middlePixel(across(), m_x, m_size.width(), centreX()),
                  middlePixel(down(), m_y, m_size.height(), centreY()));
}

// Only whole pixels move, so no amount of panning runs out of numbers and
// the phase stays.
void Viewport::clamp()
{
    m_x += leastShift(across(), m_x, m_size.width(), MinColumn, MaxColumn + 1);
    m_y += leastShift(down(), m_y, m_size.height(), 0, Wide(residue::MaxRow) + 1);
}

} // namespace view
