/*
 * Draws a rectangle of the plane, given in global device pixels, as an image. placementOf() finds
 * the cells of it that can lie in the triangle; renderPixels() has residue::render() compute their
 * values, paints them with fill() and, if asked, writes the residues on top. viewPicture() chooses
 * between an image of one pixel per cell, enlarged later, and the device pixels themselves. Global
 * coordinates stay Wide and become int only once they are relative to the rectangle.
 */
#include "Frame.h"

#include <QPainter>
#include <algorithm>
#include <vector>

namespace explorer {

namespace {

// A cell's column is its position minus (row + 1) / 2, so the last row is the widest and sets both
// limits. Were the last row 5, its columns would run from -3 to 2.
constexpr Wide MinColumn = -Wide((residue::MaxRow + 1) / 2);
constexpr Wide MaxColumn = Wide(residue::MaxRow - (residue::MaxRow + 1) / 2);
constexpr int DigitWidth = 9; // device pixels of cell per digit written

int digitCount(std::uint32_t value)
{
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// The range lo..hi of indices i in 0..count-1 whose cell first + i * step
// lies within min..max; empty when lo > hi.
std::pair<Wide, Wide> within(Wide first, Wide step, Wide count, Wide min, Wide max)
{
    // Negating before and after floorDiv rounds up instead of down. With first -7, step 4, min 0
    // and max 10, lo is 7/4 rounded up, 2, and hi is 17/4 rounded down, 4: the cells 1, 5 and 9.
    const Wide lo = std::max<Wide>(0, -floorDiv(-(min - first), step));
    const Wide hi = std::min<Wide>(count - 1, floorDiv(max - first, step));
    return { lo, hi };
}

// Paints the band's cells, each cell x cell pixels, into the image: T is
// the pixel (QRgb or an 8-bit index), pixelOf gives a value's pixel.
template <typename T, typename PixelOf>
void fill(QImage &image, const Placement &placement, int cell,
          const std::vector<std::uint32_t> &values, PixelOf pixelOf, T background)
{
    const residue::Band &band = placement.band;
    const int width = image.width(), height = image.height();
    // One row of pixels, reused for each row of cells. The band covers the same columns in every
    // row, so those beside it keep the background.
    std::vector<T> line(std::size_t(width), background);
    for (std::uint32_t i = 0; i < band.rows; ++i) {
        const std::uint32_t *row = values.data() + std::size_t(i) * band.columns;
        const int top = placement.at.y() + int(i) * cell;
        // No clipping is needed here: placementOf() keeps only cells inside the rectangle, and at
        // one pixel each none sticks out.
        if (cell == 1) {
            T *out = reinterpret_cast<T *>(image.scanLine(top)) + placement.at.x();
            for (std::uint32_t j = 0; j < band.columns; ++j)
                out[j] = pixelOf(row[j]);
            continue;
        }
        for (std::uint32_t j = 0; j < band.columns; ++j) {
            const int left = placement.at.x() + int(j) * cell;
            const T pixel = pixelOf(row[j]);
            // Cells at the edges may be cut: with cells of 8 pixels, one that begins at -3 paints
            // pixels 0 to 4.
            for (int px = std::max(left, 0); px < std::min(left + cell, width); ++px)
                line[std::size_t(px)] = pixel;
        }
        for (int py = std::max(top, 0); py < std::min(top + cell, height); ++py)
            std::copy(line.begin(), line.end(), reinterpret_cast<T *>(image.scanLine(py)));
    }
}

} // namespace

// Decided for each residue, so one picture can mix both: in cells of 20 pixels a 7 is written,
// while 123, which needs 27, is not.
bool digitsFit(std::uint32_t residue, int cell)
{
    return residue != residue::Outside && cell >= DigitWidth * digitCount(residue);
}

std::optional<Placement> placementOf(const Level &level, Wide x, Wide y, QSize size)
{
    // The cells along each axis: first + i * step for i in 0..count-1, the
    // first one beginning at device pixel origin + i * pixels.
    Wide firstColumn, firstRow, columns, rows, step;
    int pixels;
    // Zoomed out, each pixel stands for one cell and the step - 1 cells up to the next are
    // skipped. fill() is given level.cell, so that has to be 1 at such levels.
    if (level.step > 1) {
        step = level.step;
        pixels = 1;
        firstColumn = x * step;
        firstRow = y * step;
        columns = size.width();
        rows = size.height();
    } else {
        step = 1;
        pixels = level.cell;
        // floorDiv rounds down for negative pixels too. With x = -5, a width of 10 and cells of 4
        // pixels, the first column is -2 and the last, at pixel 4, is 1, so there are 4 columns.
        firstColumn = floorDiv(x, level.cell);
        firstRow = floorDiv(y, level.cell);
        columns = floorDiv(x + size.width() - 1, level.cell) - firstColumn + 1;
        rows = floorDiv(y + size.height() - 1, level.cell) - firstRow + 1;
    }
    // This cuts to the box around the whole triangle, not to its slanted sides; cells beside the
    // triangle can stay in the band.
    const auto [j0, j1] = within(firstColumn, step, columns, MinColumn, MaxColumn);
    const auto [i0, i1] = within(firstRow, step, rows, 0, Wide(residue::MaxRow));
    if (j0 > j1 || i0 > i1)
        return std::nullopt;

    Placement placement;
    residue::Band &band = placement.band;
    band.firstRow = std::uint64_t(firstRow + i0 * step);
    band.rows = std::uint32_t(i1 - i0 + 1);
    band.columns = std::uint32_t(j1 - j0 + 1);
    // Turns the column back into a position in the band's first row: column -2 in row 5 is
    // position 1. The result is negative left of the triangle, hence the signed type.
    band.firstPos = std::int64_t(firstColumn + j0 * step + Wide((band.firstRow + 1) / 2));
    band.step = std::uint64_t(step);
    band.centred = true;
    if (level.step > 1) {
        placement.at = QPoint(int(j0), int(i0));
    } else {
        // The subtraction is done in Wide, as global pixels may not fit an int. The result is
        // negative when the first cell is cut: column -2 of 4 pixels with x = -5 gives -3.
        placement.at = QPoint(int((firstColumn + j0) * pixels - x),
                              int((firstRow + i0) * pixels - y));
    }
    return placement;
}

QImage renderPixels(const residue::Modulus &modulus, const picture::Colours &colours,
                    const Level &level, Wide x, Wide y, QSize size, bool digits,
                    const std::atomic<bool> *cancel, unsigned threads)
{
    // Without digits, 8 bits a pixel where the colours have a table, as the
    // command line writes them.
    const QVector<QRgb> table = digits ? QVector<QRgb>() : colours.colourTable();
    const bool indexed = !table.isEmpty();
    QImage image(size, indexed ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    // The background goes in first: fill() does not touch pixel rows above or below the band, and
    // a rectangle with no cells is returned just so.
    if (indexed) {
        image.setColorTable(table);
        image.fill(uint(colours.tableIndex(residue::Outside)));
    } else {
        image.fill(colours.background());
    }
    std::optional<Placement> placement = placementOf(level, x, y, size);
    if (!placement)
        return image;
    residue::Band band = placement->band;
    band.quantity = colours.quantity();
    band.prime = colours.prime();
    std::vector<std::uint32_t> values(std::size_t(band.rows) * band.columns);
    if (!residue::render(modulus, band, values.data(), cancel, threads))
        return QImage();

    if (indexed)
        fill<uchar>(image, *placement, level.cell, values,
                    [&](std::uint32_t v) { return uchar(colours.tableIndex(v)); },
                    uchar(colours.tableIndex(residue::Outside)));
    else
        fill<QRgb>(image, *placement, level.cell, values,
                   [&](std::uint32_t v) { return colours.colour(v); }, colours.background());
    const int cell = level.cell;

    // Below 9 pixels not even one digit fits, so the second render is spared.
    if (!digits || cell < DigitWidth)
        return image;
    std::vector<std::uint32_t> residues;
    if (band.quantity == residue::Quantity::Residue) {
        residues = values;
    } else {
        // The digits are residues whatever quantity the colours show, so the same band is computed
        // once more for them.
        band.quantity = residue::Quantity::Residue;
        residues.resize(values.size());
        if (!residue::render(modulus, band, residues.data(), cancel, threads))
            return QImage();
    }
    QPainter painter(&image);
    QFont font;
    int fontDigits = 0;
    for (std::uint32_t i = 0; i < band.rows; ++i) {
        for (std::uint32_t j = 0; j < band.columns; ++j) {
            const std::size_t index = std::size_t(i) * band.columns + j;
            const std::uint32_t r = residues[index];
            if (!digitsFit(r, cell))
                continue;
            const int count = digitCount(r);
            if (count != fontDigits) {
                fontDigits = count;
                // Three quarters of the cell, or less where the digits would be too wide: in a
                // cell of 40, one digit gets 30 and three digits get 1160 / 60 = 19.
                font.setPixelSize(std::max(6, std::min(cell * 3 / 4, cell * 29 / (20 * count))));
                painter.setFont(font);
            }
            const QPoint at = placement->at + QPoint(int(j) * cell, int(i) * cell);
            // The contrast is judged on the painted colour, which comes from values, not from the
            // residue written.
            const QRgb colour = colours.colour(values[index]);
            painter.setPen(qGray(colour) < 128 ? Qt::white : Qt::black);
            painter.drawText(QRect(at, QSize(cell, cell)), Qt::AlignCenter, QString::number(r));
        }
    }
    return image;
}

QImage ViewPicture::pixels(int multiple) const
{
    return picture::enlarged(cells, cellSize * multiple).convertToFormat(QImage::Format_RGB32);
}

QString ViewPicture::write(const QString &path, int multiple) const
{
    // Written a strip at a time, each cell enlarged as it goes: the same
    // file as the command line makes of the same cells.
    return picture::writePicture(cells, cellSize * multiple, path);
}

ViewPicture viewPicture(const residue::Modulus &modulus, const picture::Colours &colours,
                        const Viewport &viewport, const std::atomic<bool> *cancel,
                        unsigned threads)
{
    ViewPicture picture;
    const Level level = viewport.level();
    const QSize size = viewport.size();
    const int cell = level.cell;
    // All four must be multiples of the cell size, or a cut cell at an edge could not be had by
    // enlarging. With cells of 4, origin (8, -12) and size 400 x 300, the image is 100 x 75 cells
    // from (2, -3); origin x = 9 takes the other branch. floorMod serves negative origins, and the
    // divisions are then exact.
    if (cell > 1 && floorMod(viewport.originX(), cell) == 0
        && floorMod(viewport.originY(), cell) == 0 && size.width() % cell == 0
        && size.height() % cell == 0) {
        picture.cellSize = cell;
        picture.cells = renderPixels(modulus, colours, Level(), viewport.originX() / cell,
                                     viewport.originY() / cell, size / cell, false, cancel,
                                     threads);
    } else {
        picture.cells = renderPixels(modulus, colours, level, viewport.originX(),
                                     viewport.originY(), size, false, cancel, threads);
    }
    return picture;
}

} // namespace explorer
