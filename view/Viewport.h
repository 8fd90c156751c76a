#ifndef VIEW_VIEWPORT_H
#define VIEW_VIEWPORT_H

// Where a view of the triangle looks, exactly.
//
// Cells are placed in the centred layout: cell (n, k) is the unit square at
// row n and column c = k - floor((n + 1) / 2) of the plane, [c, c + 1) x
// [n, n + 1), so the apex is column 0 and each row is one cell wider than the
// one above.
//
// A view is a lattice of device pixels laid over that plane: a scale of
// `pixels` / `cells` device pixels per cell (an exact positive fraction), a
// phase (where the lattice starts, an exact fraction of a cell) and the
// global pixel at the view's top left. Along each axis global pixel g covers
// the cells from phase + g * cells / pixels to phase + (g + 1) * cells /
// pixels, and shows the cell under its centre (or, supersampled, the cells
// under N x N points spread evenly over it, see Frame.h). The phase is kept
// in units of 1 / Denominator of a cell, a denominator that every zoom level
// 1, 2, 3, 4, 6, 8, 12 ... pixels per cell (or cells per pixel) divides twice
// over: panning by whole pixels never changes the phase, and zooming about a
// pixel and back by the same steps returns to the same lattice exactly.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <string>

namespace view {

__extension__ typedef __int128 Wide;

// Floor division and the matching remainder for any signs (d > 0).
inline Wide floorDiv(Wide a, Wide d)
{
    const Wide q = a / d;
    return (a % d != 0 && a < 0) ? q - 1 : q;
}
inline Wide floorMod(Wide a, Wide d) { return a - floorDiv(a, d) * d; }
inline Wide ceilDiv(Wide a, Wide d) { return -floorDiv(-a, d); }

std::string toString(Wide value);

// 2^24 * 3^6: the phase's unit is 1 / Denominator of a cell.
constexpr Wide Denominator = Wide(16777216) * 729;

// An exact fraction num / den (den > 0), for positions in cells.
struct Fraction
{
    Wide num = 0;
    Wide den = 1;

    static Fraction of(Wide num, Wide den); // reduced
    Wide floor() const { return floorDiv(num, den); }
    bool operator==(const Fraction &o) const { return num == o.num && den == o.den; }
};

// Device pixels per cell: pixels / cells, reduced.
struct Scale
{
    std::uint64_t pixels = 1;
    std::uint64_t cells = 1;

    // Reduced; nothing when either is 0.
    static Scale of(std::uint64_t pixels, std::uint64_t cells);
    bool zoomedOut() const { return pixels < cells; }
    bool operator==(const Scale &o) const { return pixels == o.pixels && cells == o.cells; }
    bool operator!=(const Scale &o) const { return !(*this == o); }
    bool operator<(const Scale &o) const; // by value
    // "4", "1/1024", "7/4".
    std::string text() const;
};

// The limits of scales: the view zooms from MaxCellsPerPixel cells per pixel
// to MaxPixelsPerCell pixels per cell. Pictures made elsewhere (the command
// line) may use any scale whose numerator is at most MaxScaleNumerator and
// denominator at most MaxCellsPerPixel.
constexpr std::uint64_t MaxPixelsPerCell = 128;
constexpr std::uint64_t MaxCellsPerPixel = std::uint64_t(1) << 54;
constexpr std::uint64_t MaxScaleNumerator = 65536;
bool validScale(const Scale &scale);

// The next closer and the next wider zoom level: whole pixels per cell or
// whole cells per pixel running through 1, 2, 3, 4, 6, 8, 12, 16, ... either
// way, within the view's limits. A scale between two levels goes to the next
// level in that direction.
Scale zoomedIn(const Scale &scale);
Scale zoomedOut(const Scale &scale);

// A cell of the layout: row n, column relative to the apex.
struct Cell
{
    Wide row = 0;
    Wide column = 0;

    // The position k of the cell in its row (may lie outside 0..n).
    Wide position() const { return column + floorDiv(row + 1, 2); }
    bool inTriangle() const;
    bool operator==(const Cell &other) const
    {
        return row == other.row && column == other.column;
    }
    bool operator!=(const Cell &other) const { return !(*this == other); }
};

// The cell at column k - floor((n + 1) / 2) of row n (k may be negative).
Cell cellOf(Wide n, Wide k);

// The triangle's columns, rows 0 .. 10^18.
extern const Wide MinColumn;
extern const Wide MaxColumn;

// One axis of a lattice: which cell each global pixel's samples fall in.
// Jittered samples repeat every 16 pixels or so (see Axis).
constexpr std::uint64_t JitterPeriod = 16;

struct Axis
{
    Scale scale;
    Wide phase = 0; // in units of 1 / Denominator of a cell, 0 <= phase < cells / pixels

    // The cell under sample t (0 .. samples - 1) of global pixel g: the
    // point phase + (g + (t + 1/2) / samples) * cells / pixels.
    Wide cellAt(Wide g, int t = 0, int samples = 1) const;
    // The cell under jittered sample t (0 .. samples - 1) of global pixel g.
    // The pixel's cells (those whose centres lie in it) are cut into
    // `samples` runs of equal length, and sample t falls at a point inside
    // run t chosen by a hash of the pixel's first cell, the scale, t and
    // `salt` (one for each axis): the same for that pixel in every picture
    // of this scale, whatever its size, place or modulus, so that samples
    // do not line up with the triangle's powers of p, and a pan does not
    // make them shimmer. Periodic (for columns): the first cell is taken
    // modulo the cells of floor(JitterPeriod / pixels) x pixels pixels where
    // the scale's pixels are at most JitterPeriod, so that samples repeat
    // with a period the grid renderer shares (residue::MaxColumnPeriod);
    // each pixel of a period still has samples of its own. Where the pixel
    // holds no cell's centre, cellAt().
    Wide jitteredCellAt(Wide g, int t, int samples, unsigned salt, bool periodic = false) const;
    // The first global pixel whose centre lies in cell c or after it.
    Wide firstPixelOf(Wide c) const;
    // The first cell whose centre lies at or after the edge of global pixel
    // g: the cells of pixels g .. h - 1 are firstCentreFrom(g) ..
    // firstCentreFrom(h) - 1, the cells a picture of them shows.
    Wide firstCentreFrom(Wide g) const;
};

class Viewport
{
public:
    // The first rows shown when a view opens (and on Home).
    static constexpr int StartRows = 256;

    QSize size() const { return m_size; }
    Scale scale() const { return m_scale; }
    Wide originX() const { return m_x; }
    Wide originY() const { return m_y; }
    Wide phaseX() const { return m_phaseX; }
    Wide phaseY() const { return m_phaseY; }
    Axis across() const { return { m_scale, m_phaseX }; }
    Axis down() const { return { m_scale, m_phaseY }; }

    // Rows 0 .. StartRows - 1 fitted to a view of this size, the apex at the
    // top middle.
    void reset(QSize deviceSize) { fit(deviceSize, StartRows - 1); }
    // Rows 0 .. lastRow fitted the same way: as many whole pixels per cell
    // as fit, or as few whole cells per pixel.
    void fit(QSize deviceSize, std::uint64_t lastRow);
    // Keeps the point at the centre in the middle.
    void resize(QSize deviceSize);
    // Sets everything, as it is (tests, and the benchmark). The phases are
    // reduced below cells / pixels, moving the origin.
    void set(QSize deviceSize, Scale scale, Wide originX, Wide originY, Wide phaseX = 0,
             Wide phaseY = 0);
    // The view of this size and scale whose centre is the point (x, y) of
    // the plane, in cells (the phase rounded down to its unit where the
    // point needs a finer one). False, with nothing changed, for a scale
    // out of range.
    bool setCentre(QSize deviceSize, Scale scale, const Fraction &x, const Fraction &y);

    // Moves the picture by delta device pixels (the content follows a drag).
    void pan(QPoint delta);
    // Changes the scale keeping the point under the centre of the device
    // pixel `at` where it is. Where that puts the middle of the view off the
    // triangle's rows or columns, the view is clamped, and the clamp is
    // remembered until the view changes otherwise: the next zoom starts from
    // the view as it would have been unclamped, so that zooming out and back
    // in about the same pixel returns to the same view exactly, at the
    // triangle's edges too.
    void zoom(const Scale &scale, QPoint at);
    void zoomIn(QPoint at) { zoom(zoomedIn(m_scale), at); }
    void zoomOut(QPoint at) { zoom(zoomedOut(m_scale), at); }
    // The device pixel at the middle of the view: across an odd number of
    // pixels the one whose centre is the middle; across an even number, of
    // the two that meet at the middle, the one that shows the cell the
    // middle lies in (the one after the middle where both or neither do).
    // So a cell put in the middle (centreOn) is the one this pixel shows
    // wherever cells are a pixel or more, whatever the view's size.
    QPoint centre() const;
    // Row n across the middle of the view, its left end (k = 0, where the
    // pattern is) an eighth of the width from the left.
    void goToRow(std::uint64_t n);
    // The middle of cell (n, k) at the middle of the view.
    void centreOn(const Cell &cell);
    // Moves the view by whole pixels, as little as it takes, so that the
    // whole of the cell is in view (where it fits).
    void reveal(const Cell &cell);

    // The cell shown at a device pixel of the view (by the pixel's centre).
    Cell cellAt(QPoint pixel) const;
    // The device pixels that show a cell (empty where it is out of view or
    // smaller than a pixel and missed by every pixel's centre).
    QRect pixelsOf(const Cell &cell) const;
    // The point at the middle of the view, in cells.
    Fraction centreX() const;
    Fraction centreY() const;

    // Two views are equal when they show the same; a remembered clamp does
    // not count.
    bool operator==(const Viewport &o) const
    {
        return m_size == o.m_size && m_scale == o.m_scale && m_x == o.m_x && m_y == o.m_y
               && m_phaseX == o.m_phaseX && m_phaseY == o.m_phaseY;
    }
    bool operator!=(const Viewport &o) const { return !(*this == o); }

private:
    // Keeps the point at the middle of the view (centreX(), centreY()) on
    // the triangle's rows and columns: a view whose middle lies on them stays
    // as it is; any other moves by the fewest whole pixels that bring it
    // there, so that its phase stays.
    void clamp();
    // Every change but a zoom forgets the zooms' clamp.
    void forgetClamp() { m_clampX = m_clampY = 0; }

    QSize m_size = QSize(1, 1);
    Scale m_scale;
    Wide m_x = 0;
    Wide m_y = 0;
    Wide m_phaseX = 0;
    Wide m_phaseY = 0;
    // The whole pixels the clamp after the last zooms added to the origin.
    Wide m_clampX = 0;
    Wide m_clampY = 0;
};

} // namespace view

#endif
