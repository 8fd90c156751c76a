#ifndef VIEWPORT_H
#define VIEWPORT_H

// Where the explorer looks, in whole device pixels.
//
// Cells are placed in the centred layout: cell (n, k) is at row n and column
// k - floor((n + 1) / 2), so the apex is column 0 and each row is one cell
// wider than the one above. A zoom level either shows each cell as a square
// of cell x cell device pixels (zoomed in), or each device pixel shows one
// cell out of a step x step block (zoomed out). Either way the plane of
// cells is a plane of "global" device pixels:
//   zoomed in:  global pixel g shows the cell floor(g / cell);
//   zoomed out: global pixel g shows the cell g * step.
// The view shows the global pixels from origin to origin + size - 1.

#include <QPoint>
#include <QSize>
#include <cstdint>
#include <string>

namespace explorer {

__extension__ typedef __int128 Wide;

// Floor division and the matching remainder for any signs (d > 0).
inline Wide floorDiv(Wide a, Wide d)
{
    const Wide q = a / d;
    return (a % d != 0 && a < 0) ? q - 1 : q;
}
inline Wide floorMod(Wide a, Wide d) { return a - floorDiv(a, d) * d; }

std::string toString(Wide value);

struct Level
{
    int cell = 1;            // device pixels per cell, side; > 1 only when step is 1
    std::uint64_t step = 1;  // cells per device pixel, side; > 1 only when cell is 1

    bool operator==(const Level &other) const
    {
        return cell == other.cell && step == other.step;
    }
    bool operator!=(const Level &other) const { return !(*this == other); }
    bool operator<(const Level &other) const
    {
        return cell != other.cell ? cell < other.cell : step < other.step;
    }
};

// The next closer and the next wider zoom level: the sides run through
// 1, 2, 3, 4, 6, 8, 12, 16, ... in either direction, within the limits.
Level zoomedIn(const Level &level);
Level zoomedOut(const Level &level);
constexpr int MaxCell = 128;
constexpr std::uint64_t MaxStep = std::uint64_t(1) << 50;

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
};

// The cell at column k - floor((n + 1) / 2) of row n.
Cell cellOf(std::uint64_t n, std::uint64_t k);

class Viewport
{
public:
    // The first rows shown when the explorer opens (and on Home).
    static constexpr int StartRows = 256;

    QSize size() const { return m_size; }
    Level level() const { return m_level; }
    Wide originX() const { return m_x; }
    Wide originY() const { return m_y; }

    // Rows 0 .. StartRows - 1 fitted to a view of this size, the apex at the
    // top middle.
    void reset(QSize deviceSize);
    // Keeps the cell at the centre in the middle.
    void resize(QSize deviceSize);
    // Sets everything, as it is (tests, and the benchmark).
    void set(QSize deviceSize, Level level, Wide originX, Wide originY);

    // Moves the picture by delta device pixels (the content follows a drag).
    void pan(QPoint delta);
    // Changes the zoom level keeping what is under the device pixel `at`
    // where it is.
    void zoom(const Level &level, QPoint at);
    void zoomIn(QPoint at) { zoom(zoomedIn(m_level), at); }
    void zoomOut(QPoint at) { zoom(zoomedOut(m_level), at); }
    QPoint centre() const { return QPoint(m_size.width() / 2, m_size.height() / 2); }
    // Centres the view on the middle of row n.
    void goToRow(std::uint64_t n);

    // The cell shown at a device pixel of the view.
    Cell cellAt(QPoint pixel) const;
    // The cell a global pixel shows (along one axis).
    Wide cellOfGlobal(Wide g) const;
    // The first global pixel that shows a cell (along one axis; zoomed out,
    // the pixel whose sample is the first one at or after the cell).
    Wide globalOfCell(Wide c) const;

private:
    void clamp();

    QSize m_size;
    Level m_level;
    Wide m_x = 0;
    Wide m_y = 0;
};

} // namespace explorer

#endif
