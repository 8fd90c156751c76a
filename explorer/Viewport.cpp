/*
 * Maps the pixels of a view to the cells of a centred triangle of numbers, in wide integers
 * throughout. A global coordinate is the origin m_x, m_y plus the pixel's place in the view, and
 * the level turns it into a cell, with either several pixels to a cell or several cells to a
 * pixel. Resizing, panning, zooming to another level and going to a row each move the origin and
 * end in clamp(), while reset() and set() store theirs without it.
 */
#include "Viewport.h"

#include "Residue.h"

#include <algorithm>

namespace explorer {

namespace {

// The sides 1, 2, 3, 4, 6, 8, 12, ...: the next one above v.
std::uint64_t sideAbove(std::uint64_t v)
{
    for (std::uint64_t p = 1;; p *= 2) {
        if (p > v)
            return p;
        if (p >= 2 && 3 * p / 2 > v)
            return 3 * p / 2;
    }
}

// The next one below v (v > 1).
std::uint64_t sideBelow(std::uint64_t v)
{
    // For v = 8 the candidates below it are 1, 2, 3, 4 and 6, so 6 is returned.
    std::uint64_t best = 1;
    for (std::uint64_t p = 1; p < v; p *= 2) {
        best = std::max(best, p);
        if (p >= 2 && 3 * p / 2 < v)
            best = std::max(best, 3 * p / 2);
    }
    return best;
}

// The columns of k = 0 and k = n in the last row, the widest one, so they bound the other rows
// too.
constexpr Wide MinColumn = -Wide((residue::MaxRow + 1) / 2);
constexpr Wide MaxColumn = Wide(residue::MaxRow - (residue::MaxRow + 1) / 2);

} // namespace

std::string toString(Wide value)
{
    if (value == 0)
        return "0";
    const bool negative = value < 0;
    std::string digits;
    while (value != 0) {
        const int digit = int(value % 10);
        // A negative value leaves remainders of 0 or less, so the digit is negated and not the
        // value, whose minimum has no positive counterpart.
        digits.push_back(char('0' + (negative ? -digit : digit)));
        value /= 10;
    }
    if (negative)
        digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

Level zoomedIn(const Level &level)
{
    Level next;
    // Step 2 becomes 1 here, and the zoom after that enlarges the cells.
    if (level.step > 1)
        next.step = sideBelow(level.step);
    else
        next.cell = int(std::min<std::uint64_t>(sideAbove(std::uint64_t(level.cell)), MaxCell));
    return next;
}

Level zoomedOut(const Level &level)
{
    Level next;
    if (level.cell > 1)
        next.cell = int(sideBelow(std::uint64_t(level.cell)));
    else
        next.step = std::min(sideAbove(level.step), MaxStep);
    return next;
}

bool Cell::inTriangle() const
{
    const Wide k = position();
    return row >= 0 && row <= Wide(residue::MaxRow) && k >= 0 && k <= row;
}

Cell cellOf(std::uint64_t n, std::uint64_t k)
{
    Cell cell;
    cell.row = n;
    // Halving rounds down: row 3 has columns -2 .. 1, row 4 has -2 .. 2.
    cell.column = Wide(k) - Wide((n + 1) / 2);
    return cell;
}

void Viewport::reset(QSize deviceSize)
{
    m_size = deviceSize.expandedTo(QSize(1, 1));
    const int side = std::min(m_size.width(), m_size.height());
    m_level = Level();
    if (side >= StartRows) {
        m_level.cell = std::min(side / StartRows, MaxCell);
    } else {
        // Rounded up, so that StartRows rows fit into the shorter side.
        m_level.step = std::uint64_t((StartRows + side - 1) / side);
    }
    // Columns -StartRows / 2 .. StartRows / 2 - 1 centred across, row 0 at the top.
    const Wide half = globalOfCell(StartRows / 2);
    const Wide first = globalOfCell(-StartRows / 2);
    m_x = (first + half) / 2 - m_size.width() / 2;
    m_y = 0;
}

void Viewport::resize(QSize deviceSize)
{
    const QSize size = deviceSize.expandedTo(QSize(1, 1));
    // The middle stays in place: from 800 to 600 pixels across, the origin moves by 400 - 300 =
    // 100.
    m_x += m_size.width() / 2 - size.width() / 2;
    m_y += m_size.height() / 2 - size.height() / 2;
    m_size = size;
    clamp();
}

void Viewport::set(QSize deviceSize, Level level, Wide originX, Wide originY)
{
    m_size = deviceSize.expandedTo(QSize(1, 1));
    m_level = level;
    m_x = originX;
    m_y = originY;
}

void Viewport::pan(QPoint delta)
{
    m_x -= delta.x();
    m_y -= delta.y();
    clamp();
}

void Viewport::zoom(const Level &level, QPoint at)
{
    if (level == m_level)
        return;
    // The centre of the pixel `at`, in cells: num / den.
    auto moved = [&](Wide origin, int p) {
        // With origin 0, p = 10 and cells growing from 1 to 2 pixels, num / den is 10.5 cells, the
        // new global pixel 21 and the origin 11.
        const Wide num = (2 * (origin + p) + 1) * Wide(m_level.step);
        const Wide den = 2 * Wide(m_level.cell);
        return floorDiv(num * level.cell, den * Wide(level.step)) - p;
    };
    m_x = moved(m_x, at.x());
    m_y = moved(m_y, at.y());
    // Set only after both axes, as moved() still reads the old level.
    m_level = level;
    clamp();
}

void Viewport::goToRow(std::uint64_t n)
{
    // The middle of row n, in half cells: across, the middle of cell 0 when
    // the row has an odd number of cells, else the edge between -1 and 0.
    const Wide across = Wide((n + 1) % 2);
    const Wide down = 2 * Wide(n) + 1;
    auto global = [&](Wide halves) {
        return floorDiv(halves * m_level.cell, 2 * Wide(m_level.step));
    };
    m_x = global(across) - m_size.width() / 2;
    m_y = global(down) - m_size.height() / 2;
    clamp();
}

Wide Viewport::cellOfGlobal(Wide g) const
{
    return m_level.step > 1 ? g * Wide(m_level.step) : floorDiv(g, m_level.cell);
}

Wide Viewport::globalOfCell(Wide c) const
{
    // Rounded up to the first pixel at or past c: at step 4, cell 5 gives pixel 2, which shows
    // cell 8.
    return m_level.step > 1 ? -floorDiv(-c, Wide(m_level.step)) : c * m_level.cell;
}

Cell Viewport::cellAt(QPoint pixel) const
{
    Cell cell;
    cell.column = cellOfGlobal(m_x + pixel.x());
    cell.row = cellOfGlobal(m_y + pixel.y());
    return cell;
}

// Keeps the centre of the view over the triangle's rows and columns, so that
// no amount of panning runs out of numbers.
void Viewport::clamp()
{
    const QPoint c = centre();
    const Wide left = globalOfCell(MinColumn), right = globalOfCell(MaxColumn);
    const Wide top = globalOfCell(0), bottom = globalOfCell(Wide(residue::MaxRow));
    m_x = std::clamp(m_x + c.x(), left, right) - c.x();
    m_y = std::clamp(m_y + c.y(), top, bottom) - c.y();
}

} // namespace explorer
