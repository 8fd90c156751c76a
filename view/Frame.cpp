#include "view/Frame.h"

#include "view/Density.h"
#include "view/Headroom.h"

#include "pool/Pool.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace view {

namespace {

constexpr std::uint32_t Outside = residue::Outside;

// Pixel rows rendered together when pixels are means of samples: few enough
// that the samples of a strip stay small, enough that a strip is worth a
// thread.
constexpr int StripRows = 16;

// An 8-bit sRGB channel as linear light from 0 to 1. Very dark values follow a straight line, the
// others a power curve; 128 comes to about 0.216, not 0.5.
double linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance: the weights add up to 1, so black gives 0 and white gives 1. The alpha of
// the colour is ignored.
double luminance(QRgb c)
{
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

// The digits' font, loaded once. (A mutex and a flag, not std::call_once:
// an exception thrown through pthread_once, as Qt's font database throws
// where memory runs out, needs the C library to load the unwinder then,
// which it cannot do without memory, and the process aborts.)
struct DigitFont
{
    std::mutex mutex;
    bool loaded = false;
    QString family;
    QString problem;
};

// A local static is built at first use, once even when several threads arrive together, and does
// not depend on the order in which globals are set up.
DigitFont &digitFont()
{
    static DigitFont font;
    return font;
}

// Needs loadDigitFont() to have succeeded, or the family is empty. Kerning and hinting are off so
// that a number's width stays the plain sum of its digits' widths, which digitsFit() counts on;
// merging is off so that no other font supplies the digits.
QFont fontOfSize(int pixelSize)
{
    QFont font(digitFont().family);
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias | QFont::PreferAntialias
                                               | QFont::NoFontMerging));
    font.setKerning(false);
    return font;
}

// A number written in a block of w x h pixels: its coverage, one byte a
// pixel, and where the text stands (for SVG files). Made once for each
// number, size and block and kept (the same for every cell of a zoom).
struct Glyphs
{
    std::vector<uchar> coverage; // w * h
    int w = 0, h = 0;
    double middle = 0;   // the middle of the text's advance, from the block's left
    double baseline = 0; // from the block's top
};

std::shared_ptr<const Glyphs> glyphsFor(const QString &text, int pixelSize, int w, int h)
{
    using Key = std::tuple<QString, int, int, int>;
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const Glyphs>> cache;
    const Key key(text, pixelSize, w, h);
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    if (cache.size() > 8192)
        cache.clear();

    needRoomToPaint();
    const QFont font = fontOfSize(pixelSize);
    QPainterPath path;
    path.addText(0, 0, font, text);
    // Centred across by the ink; down by the ink of all ten digits, so that
    // every number in a zoom shares one baseline.
    QPainterPath digits;
    digits.addText(0, 0, font, QStringLiteral("0123456789"));
    const QRectF ink = path.boundingRect();
    const QRectF all = digits.boundingRect();
    const double dx = (w - ink.width()) / 2 - ink.left();
    const double dy = (h - all.height()) / 2 - all.top();

    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(dx, dy);
        painter.fillPath(path, Qt::white);
    }
    auto glyphs = std::make_shared<Glyphs>();
    glyphs->w = w;
    glyphs->h = h;
    glyphs->coverage.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            glyphs->coverage[std::size_t(y) * std::size_t(w) + std::size_t(x)] = uchar(qAlpha(line[x]));
    }
    glyphs->middle = dx + ink.left() + ink.width() / 2;
    glyphs->baseline = dy;
    cache.emplace(key, glyphs);
    return glyphs;
}

// Mixes each channel by alpha / 255, rounded to the nearest: 0 gives `under`, 255 gives `over`.
// From 100 to 200 at alpha 51: (100 * 204 + 200 * 51 + 127) / 255 = 120. The result is opaque.
QRgb blend(QRgb under, QRgb over, int alpha)
{
    const auto mix = [&](int a, int b) { return (a * (255 - alpha) + b * alpha + 127) / 255; };
    return qRgb(mix(qRed(under), qRed(over)), mix(qGreen(under), qGreen(over)),
                mix(qBlue(under), qBlue(over)));
}

// The colour digits are written in on a cell of colour `cell`.
QRgb inkOn(QRgb cell, bool quiet)
{
    // Black or white, whichever contrasts more with the cell; a tie goes to black. On #808080
    // black wins with about 5.3 : 1 against 3.9 : 1.
    const QRgb ink = contrast(cell, 0xFF000000u) >= contrast(cell, 0xFFFFFFFFu) ? 0xFF000000u
                                                                                 : 0xFFFFFFFFu;
    if (!quiet)
        return ink;
    // Quiet ink goes only two fifths of the way from the cell's colour to the full ink, channel by
    // channel. On a white cell: 255 - 255 * 2 / 5 = 153, a light grey. Callers use it for zeros.
    const auto towards = [](int from, int to) { return from + (to - from) * 2 / 5; };
    return qRgb(towards(qRed(cell), qRed(ink)), towards(qGreen(cell), qGreen(ink)),
                towards(qBlue(cell), qBlue(ink)));
}

// A colour spread over 64 bits, 21 bits a channel, so that the colours of
// up to 16 samples add up without one channel spilling into the next.
std::uint64_t spread(QRgb c)
{
    // Red starts at bit 42, green at 21 and blue at 0. A 21-bit field holds the sum of 8224
    // samples of 255, so one 64-bit addition adds three channels at once; render() takes them
    // apart again.
    return std::uint64_t(qRed(c)) << 42 | std::uint64_t(qGreen(c)) << 21 | std::uint64_t(qBlue(c));
}

} // namespace

// Middle grey, unless either colour is too close to it to be told apart; exactly 1.5 : 1 still
// counts as too close. A foreground of #707070 is at about 1.25 : 1 and so gets the lighter grey.
QRgb outsideColour(QRgb foreground, QRgb background)
{
    const QRgb grey = 0xFF808080u;
    if (contrast(foreground, grey) <= 1.5 || contrast(background, grey) <= 1.5)
        return 0xFFC0C0C0u;
    return grey;
}

// The WCAG contrast ratio, from 1 for equal luminance to 21 for black on white (1.05 / 0.05). The
// order of the arguments does not matter, and the 0.05 keeps the divisor above zero for black.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The font's pixel size for a cell, or 0 where cells are too small for digits. Half the cell at
// first, then growing more slowly so that large cells leave room for longer numbers: 12 gives 6,
// 24 gives min(12, 11) = 11, 64 gives min(32, 16) = 16.
int digitPixelSize(int cellSize)
{
    if (cellSize < 12)
        return 0;
    return std::min(cellSize / 2, 8 + cellSize / 8);
}

// Whether style and scale ask for digits; the font is not looked at, so a frame may still come out
// without them. The quotient is capped before the cast because a 64-bit value might not fit an
// int.
bool writesDigits(const Style &style, const Scale &scale)
{
    return style.numbers && scale.pixels >= scale.cells
           && digitPixelSize(int(std::min<std::uint64_t>(scale.pixels / scale.cells, 1u << 20))) > 0;
}

// Compares in whole numbers, both sides multiplied by 2048, in 64 bits against overflow. A cell of
// 24 pixels has size 11 and room for 22 * 2048 = 45056: three digits take 37587 and fit, four take
// 50116 and do not.
bool digitsFit(int digits, int cellSize)
{
    const int size = digitPixelSize(cellSize);
    // Liberation Sans's digits are 0.556 em wide (1139 of 2048 units); a
    // pixel is left free on either side.
    return size > 0 && std::int64_t(digits) * 1139 * size <= std::int64_t(cellSize - 2) * 2048;
}

QString loadDigitFont()
{
    // Fonts need an application of the GUI kind; without one, no digits (and
    // nothing remembered, so that a later call with one loads the font).
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QCoreApplication::translate("view", "Digits in cells need the fonts of a "
                                                   "graphical application, which is missing.");
    DigitFont &font = digitFont();
    const std::lock_guard<std::mutex> lock(font.mutex);
    if (font.loaded)
        return font.problem;
    const auto load = [&font] {
        const char *files[] = {
            "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
            "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        };
        QString unreadable;
        for (const char *file : files) {
            if (!QFile::exists(QString::fromLatin1(file)))
                continue;
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (id >= 0 && !families.isEmpty()) {
                font.family = families.front();
                return;
            }
            unreadable = QString::fromLatin1(file);
        }
        if (QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))) {
            font.family = QStringLiteral("Liberation Sans");
            return;
        }
        font.problem = unreadable.isEmpty()
            ? QCoreApplication::translate(
                  "view", "The font Liberation Sans, which digits in cells are written in, is "
                          "missing (Debian package fonts-liberation2).")
            : QCoreApplication::translate(
                  "view", "The font file %1, which digits in cells are written in, cannot be "
                          "loaded.").arg(unreadable);
    };
    load(); // may throw std::bad_alloc: then nothing is remembered
    font.loaded = true;
    return font.problem;
}

struct Frame::Data : FrameArea
{
    Data(const FrameArea &area, pool::Pool &pool) : FrameArea(area), pool(&pool) {}

    pool::Pool *pool; // prepares and renders the frame

    int samples = 1;
    bool band = true;   // the residue core's bands (else a prepared grid)
    int cellSize = 0;   // whole pixels per cell, for digits (0: none written)
    int fontSize = 0;

    // The cell of each sample, along each axis: size * samples of them.
    std::vector<Wide> columns, rows;
    // The samples inside the triangle's columns and rows: c0 .. c1 - 1 and
    // r0 .. r1 - 1 (rows below the last are in, and come back Outside).
    std::size_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    // Set only when `band` is false and some sample lies inside the triangle's bounds. values()
    // returns before using it when there is none.
    std::shared_ptr<const residue::PreparedGrid> grid;

    QRgb outside = 0;
    std::vector<QRgb> lut;            // the colour of each value below lut.size()
    std::vector<std::uint64_t> lut64; // the same, spread
    std::uint64_t outside64 = 0;
    QVector<QRgb> table;              // the colours' table (may be empty)
    std::vector<uchar> index;         // the table's index of each value below lut.size()
    uchar outsideIndex = 0;

    // Outside is tested before the table is consulted, since it is a marker and not a value. A
    // value beyond the table takes the last entry's colour.
    QRgb colour(std::uint32_t v) const
    {
        if (v == Outside)
            return outside;
        return v < lut.size() ? lut[v] : lut.back();
    }
    // For indexed pictures only: `index` is filled only when the colours have a table, and back()
    // on an empty vector is undefined.
    uchar tableIndex(std::uint32_t v) const
    {
        if (v == Outside)
            return outsideIndex;
        return v < index.size() ? index[v] : index.back();
    }
    std::uint64_t colour64(std::uint32_t v) const
    {
        if (v == Outside)
            return outside64;
        return v < lut64.size() ? lut64[v] : lut64.back();
    }

    std::shared_ptr<const Densities> density; // exact densities instead of samples

    bool plain() const { return samples == 1 && cellSize == 0 && !density; }
    // Values for the samples of pixel rows top .. top + count - 1 and pixel
    // columns left .. left + width - 1: (count * samples) x (width * samples).
    bool values(int top, int count, int left, int width, std::uint32_t *out,
                const std::atomic<bool> *cancel, unsigned threads) const;
    void digits(QImage &image, const QRect &part, const std::vector<std::uint32_t> &cells,
                Wide firstRow, Wide firstColumn, int rowCount, int columnCount) const;
};

// The samples of a rectangle of pixels, by the residue core: a band where
// the samples fall on one progression each way, otherwise the prepared grid.
bool Frame::Data::values(int top, int count, int left, int width, std::uint32_t *out,
                         const std::atomic<bool> *cancel, unsigned threads) const
{
    const std::size_t n = std::size_t(samples);
    const std::size_t sr0 = std::size_t(top) * n, sr1 = std::size_t(top + count) * n;
    const std::size_t sc0 = std::size_t(left) * n, sc1 = std::size_t(left + width) * n;
    const std::size_t stride = sc1 - sc0;
    std::fill(out, out + (sr1 - sr0) * stride, Outside);
    const std::size_t i0 = std::max(sr0, r0), i1 = std::min(sr1, r1);
    const std::size_t j0 = std::max(sc0, c0), j1 = std::min(sc1, c1);
    if (i0 >= i1 || j0 >= j1)
        return true;
    std::uint32_t *at = out + (i0 - sr0) * stride + (j0 - sc0);
    if (!band)
        return grid->render(i0 - r0, i1 - i0, j0 - c0, j1 - j0, at, stride, cancel, threads);

    // One progression each way, of step `step` (1: consecutive cells,
    // possibly repeated, when pixels are no larger than cells).
    residue::Band b;
    b.centred = true;
    b.quantity = style.colours.quantity();
    b.prime = style.colours.prime();
    const bool repeated = across.scale.pixels >= across.scale.cells;
    const Wide firstRow = rows[i0], firstColumn = columns[j0];
    const Wide lastRow = std::min(rows[i1 - 1], Wide(residue::MaxRow));
    const Wide lastColumn = columns[j1 - 1];
    if (lastRow < firstRow)
        return true;
    b.firstRow = std::uint64_t(firstRow);
    b.step = repeated ? 1 : across.scale.cells;
    b.rows = std::uint32_t((lastRow - firstRow) / Wide(b.step) + 1);
    b.columns = std::uint32_t((lastColumn - firstColumn) / Wide(b.step) + 1);
    b.firstPos = std::int64_t(firstColumn + floorDiv(firstRow + 1, 2));
    if (j0 == sc0 && j1 == sc1 && (!repeated || across.scale.pixels == across.scale.cells))
        // Every sample inside, a cell each: the band's rows are the samples'.
        return residue::render(*pool, modulus, b, at, cancel, threads);
    if (!repeated) {
        // Each sample is a cell of the band.
        std::vector<std::uint32_t> cells(std::size_t(b.rows) * b.columns);
        if (!residue::render(*pool, modulus, b, cells.data(), cancel, threads))
            return false;
        for (std::uint32_t i = 0; i < b.rows; ++i)
            std::copy_n(cells.data() + std::size_t(i) * b.columns, b.columns,
                        at + std::size_t(i) * stride);
        return true;
    }
    std::vector<std::uint32_t> cells(std::size_t(b.rows) * b.columns);
    if (!residue::render(*pool, modulus, b, cells.data(), cancel, threads))
        return false;
    for (std::size_t i = i0; i < i1; ++i) {
        if (rows[i] > lastRow)
            break;
        const std::uint32_t *line = cells.data() + std::size_t(rows[i] - firstRow) * b.columns;
        std::uint32_t *o = out + (i - sr0) * stride;
        for (std::size_t j = j0; j < j1; ++j)
            o[j - sc0] = line[std::size_t(columns[j] - firstColumn)];
    }
    return true;
}

// Writes each cell's number over its block of pixels, clipped to the part.
void Frame::Data::digits(QImage &image, const QRect &part, const std::vector<std::uint32_t> &cells,
                         Wide firstRow, Wide firstColumn, int rowCount, int columnCount) const
{
    for (int i = 0; i < rowCount; ++i) {
        const Wide row = firstRow + i;
        // From the view's pixel lattice to the part's own image, by way of the frame's origin. The
        // result may be negative or beyond the image, since a cell may be only partly in the part.
        // The bottom is the next row's first pixel, so blocks join without gaps even when their
        // heights differ by one.
        const Wide top = down.firstPixelOf(row) - y - part.top();
        const Wide bottom = down.firstPixelOf(row + 1) - y - part.top();
        for (int j = 0; j < columnCount; ++j) {
            const std::uint32_t v = cells[std::size_t(i) * std::size_t(columnCount) + std::size_t(j)];
            if (v == Outside || (v == 0 && !style.zeros))
                continue;
            const QString text = QString::number(v);
            // A number too long for its cell is left out whole, never cut short.
            if (!digitsFit(int(text.size()), cellSize))
                continue;
            const Wide column = firstColumn + j;
            const Wide left = across.firstPixelOf(column) - x - part.left();
            const Wide right = across.firstPixelOf(column + 1) - x - part.left();
            const int w = int(right - left), h = int(bottom - top);
            if (w <= 0 || h <= 0)
                continue;
            // Made for the whole block even when the part shows only some of it, so that the
            // halves of a number in two neighbouring tiles match.
            const auto glyphs = glyphsFor(text, fontSize, w, h);
            const QRgb cell = colour(v);
            const QRgb ink = inkOn(cell, v == 0);
            for (int gy = 0; gy < h; ++gy) {
                const Wide py = top + gy;
                if (py < 0 || py >= image.height())
                    continue;
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(int(py)));
                const uchar *cover = glyphs->coverage.data() + std::size_t(gy) * std::size_t(w);
                for (int gx = 0; gx < w; ++gx) {
                    const Wide px = left + gx;
                    if (px < 0 || px >= image.width() || cover[gx] == 0)
                        continue;
                    line[px] = blend(line[px], ink, cover[gx]);
                }
            }
        }
    }
}

Frame::Frame(std::unique_ptr<Data> data) : d(std::move(data)) {}
// Defined here because destroying the unique_ptr needs the complete type Data.
Frame::~Frame() = default;

QSize Frame::size() const { return d->size; }
int Frame::samples() const { return d->samples; }
bool Frame::plain() const { return d->plain(); }

std::shared_ptr<const Frame> Frame::prepare(const residue::Modulus &modulus, const Style &style,
                                            const Axis &across, const Axis &down, Wide x, Wide y,
                                            QSize size, const std::atomic<bool> *cancel,
                                            unsigned threads, pool::Pool &pool)
{
    return prepare(FrameArea{ modulus, style, across, down, x, y, size }, cancel, threads, pool);
}

std::shared_ptr<const Frame> Frame::prepare(const FrameArea &area, const std::atomic<bool> *cancel,
                                            unsigned threads, pool::Pool &pool)
{
    auto d = std::make_unique<Data>(area, pool);
    d->size = area.size.expandedTo(QSize(0, 0));
    const residue::Modulus &modulus = area.modulus;
    const Style &style = area.style;
    const Axis &across = area.across, &down = area.down;
    const Wide x = area.x, y = area.y;
    const Scale scale = across.scale;
    const bool finer = scale.pixels >= scale.cells; // no more than a cell a pixel
    if (showsExactDensity(style, scale)) {
        d->density = Densities::prepare(area, pool, cancel);
        if (!d->density)
            return nullptr;
        return std::shared_ptr<const Frame>(new Frame(std::move(d)));
    }
    d->samples = finer ? 1 : std::clamp(style.samples, 1, MaxSamples);
    // The font is loaded only where digits are written: cells of fewer than
    // 12 pixels have none, and pictures without digits need no application.
    if (style.numbers && finer) {
        const int cellSize = int(std::min<std::uint64_t>(scale.pixels / scale.cells, MaxPixelsPerCell * 512));
        if (digitPixelSize(cellSize) > 0 && loadDigitFont().isEmpty()) {
            d->cellSize = cellSize;
            d->fontSize = digitPixelSize(cellSize);
        }
    }

    // The colours of values.
    const picture::Colours &colours = style.colours;
    const std::uint32_t values = colours.mode() == picture::Mode::Valuation ? 65 : colours.modulus();
    d->lut.resize(values);
    d->lut64.resize(values);
    for (std::uint32_t v = 0; v < values; ++v) {
        d->lut[v] = colours.colour(v);
        d->lut64[v] = spread(d->lut[v]);
    }
    d->outside = colours.colour(Outside);
    d->outside64 = spread(d->outside);
    d->table = colours.colourTable();
    if (!d->table.isEmpty()) {
        d->index.resize(values);
        for (std::uint32_t v = 0; v < values; ++v)
            d->index[v] = uchar(colours.tableIndex(v));
        d->outsideIndex = uchar(colours.tableIndex(Outside));
    }

    // Where the samples fall.
    const int n = d->samples;
    const std::size_t w = std::size_t(d->size.width()), h = std::size_t(d->size.height());
    d->columns.resize(w * std::size_t(n));
    d->rows.resize(h * std::size_t(n));
    const bool jittered = style.jittered && n > 1;
    for (std::size_t i = 0; i < w; ++i)
        for (int t = 0; t < n; ++t)
            d->columns[i * std::size_t(n) + std::size_t(t)] =
                jittered ? across.jitteredCellAt(x + Wide(i), t, n, 0, true) : across.cellAt(x + Wide(i), t, n);
    for (std::size_t i = 0; i < h; ++i)
        for (int t = 0; t < n; ++t)
            d->rows[i * std::size_t(n) + std::size_t(t)] =
                jittered ? down.jitteredCellAt(y + Wide(i), t, n, 1) : down.cellAt(y + Wide(i), t, n);
    // Both rise with the index: the samples inside are one run each way.
    d->c0 = std::size_t(std::lower_bound(d->columns.begin(), d->columns.end(), MinColumn)
                        - d->columns.begin());
    d->c1 = std::size_t(std::upper_bound(d->columns.begin(), d->columns.end(), MaxColumn)
                        - d->columns.begin());
    d->r0 = std::size_t(std::lower_bound(d->rows.begin(), d->rows.end(), Wide(0)) - d->rows.begin());
    d->r1 = std::size_t(std::upper_bound(d->rows.begin(), d->rows.end(), Wide(residue::MaxRow))
                        - d->rows.begin());

    d->band = n == 1 && (finer || scale.pixels == 1);
    if (!d->band && d->c0 < d->c1 && d->r0 < d->r1) {
        residue::Grid grid;
        grid.centred = true;
        grid.quantity = colours.quantity();
        grid.prime = colours.prime();
        grid.rows.reserve(d->r1 - d->r0);
        for (std::size_t i = d->r0; i < d->r1; ++i)
            grid.rows.push_back(std::uint64_t(d->rows[i]));
        grid.columns.reserve(d->c1 - d->c0);
        for (std::size_t j = d->c0; j < d->c1; ++j)
            grid.columns.push_back(std::int64_t(d->columns[j]));
        d->grid = residue::PreparedGrid::prepare(pool, modulus, std::move(grid), cancel, threads);
        if (!d->grid)
            return nullptr;
    }
    return std::shared_ptr<const Frame>(new Frame(std::move(d)));
}

QImage Frame::render(const QRect &partAsked, bool indexed, const std::atomic<bool> *cancel,
                     unsigned threads) const
{
    const QRect part = partAsked & QRect(QPoint(0, 0), d->size);
    indexed = indexed && d->plain() && !d->table.isEmpty();
    QImage image(part.size(), indexed ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    if (indexed)
        image.setColorTable(d->table);
    if (d->density) {
        const auto shade = [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(int(i)));
                for (int j = 0; j < part.width(); ++j)
                    line[j] = d->density->colour(part.left() + j, part.top() + int(i));
            }
        };
        if (!d->pool->parallelFor(std::size_t(part.height()), StripRows, threads,
                                                cancel, shade))
            return QImage();
        return image;
    }
    const int n = d->samples;
    const std::size_t across = std::size_t(part.width()) * std::size_t(n);

    if (n == 1) {
        // Without digits to write, the values go straight into the picture's
        // pixels (4 bytes each, rows without padding) and take their colours
        // where they lie: no buffer of the frame's size besides the picture.
        const bool inPlace = !indexed && d->cellSize == 0;
        std::vector<std::uint32_t> values(inPlace ? 0 : std::size_t(part.height()) * across);
        std::uint32_t *const first =
            inPlace ? reinterpret_cast<std::uint32_t *>(image.bits()) : values.data();
        if (!d->values(part.top(), part.height(), part.left(), part.width(), first, cancel,
                       threads))
            return QImage();
        // The values' colours, rows shared among the threads.
        const auto colour = [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const std::uint32_t *v = first + i * across;
                if (indexed) {
                    uchar *line = image.scanLine(int(i));
                    for (int j = 0; j < part.width(); ++j)
                        line[j] = d->tableIndex(v[j]);
                } else {
                    auto *line = reinterpret_cast<QRgb *>(image.scanLine(int(i)));
                    for (int j = 0; j < part.width(); ++j)
                        line[j] = d->colour(v[j]);
                }
            }
        };
        if (!d->pool->parallelFor(std::size_t(part.height()), StripRows,
                                                   threads, cancel, colour))
            return QImage();
        if (d->cellSize > 0 && d->r0 < d->r1 && d->c0 < d->c1) {
            // The cells in the part, each once, with their values.
            const Wide firstRow = std::max(d->rows[std::size_t(part.top())], Wide(0));
            const Wide lastRow = std::min(d->rows[std::size_t(part.bottom())], Wide(residue::MaxRow));
            const Wide firstColumn = std::max(d->columns[std::size_t(part.left())], MinColumn);
            const Wide lastColumn = std::min(d->columns[std::size_t(part.right())], MaxColumn);
            if (firstRow <= lastRow && firstColumn <= lastColumn) {
                const int rowCount = int(lastRow - firstRow + 1);
                const int columnCount = int(lastColumn - firstColumn + 1);
                std::vector<std::uint32_t> cells(std::size_t(rowCount) * std::size_t(columnCount),
                                                 Outside);
                for (int i = 0; i < part.height(); ++i) {
                    const Wide row = d->rows[std::size_t(part.top() + i)];
                    if (row < firstRow || row > lastRow)
                        continue;
                    for (int j = 0; j < part.width(); ++j) {
                        const Wide column = d->columns[std::size_t(part.left() + j)];
                        if (column < firstColumn || column > lastColumn)
                            continue;
                        cells[std::size_t(row - firstRow) * std::size_t(columnCount)
                              + std::size_t(column - firstColumn)] =
                            values[std::size_t(i) * across + std::size_t(j)];
                    }
                }
                d->digits(image, part, cells, firstRow, firstColumn, rowCount, columnCount);
            }
        }
        return image;
    }

    // Means of n x n samples, a strip of pixel rows at a time, the strips
    // shared among the threads.
    const int strips = (part.height() + StripRows - 1) / StripRows;
    const std::uint32_t n2 = std::uint32_t(n * n);
    const auto body = [&](std::size_t begin, std::size_t end) {
        std::vector<std::uint32_t> values(std::size_t(StripRows) * std::size_t(n) * across);
        std::vector<std::uint64_t> sums(std::size_t(part.width()));
        for (std::size_t s = begin; s < end; ++s) {
            const int top = int(s) * StripRows;
            const int count = std::min(StripRows, part.height() - top);
            if (!d->values(part.top() + top, count, part.left(), part.width(), values.data(),
                           cancel, 1))
                return;
            for (int i = 0; i < count; ++i) {
                std::fill(sums.begin(), sums.end(), 0);
                for (int t = 0; t < n; ++t) {
                    const std::uint32_t *v =
                        values.data() + (std::size_t(i) * std::size_t(n) + std::size_t(t)) * across;
                    for (int j = 0; j < part.width(); ++j) {
                        std::uint64_t sum = 0;
                        for (int u = 0; u < n; ++u)
                            sum += d->colour64(v[std::size_t(j) * std::size_t(n) + std::size_t(u)]);
                        sums[std::size_t(j)] += sum;
                    }
                }
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(top + i));
                const auto mean = [n2](std::uint64_t sum) {
                    return int((2 * sum + n2) / (2 * n2));
                };
                constexpr std::uint64_t Mask = (std::uint64_t(1) << 21) - 1;
                for (int j = 0; j < part.width(); ++j) {
                    const std::uint64_t sum = sums[std::size_t(j)];
                    line[j] = qRgb(mean(sum >> 42), mean((sum >> 21) & Mask), mean(sum & Mask));
                }
            }
        }
    };
    if (!d->pool->parallelFor(std::size_t(strips), 1, threads, cancel, body))
        return QImage();
    if (cancel && cancel->load())
        return QImage();
    return image;
}

namespace {

// The decimal digits of v.
// Calls visit(v, left, top, w, h) for each cell of `part` that gets a
// number, in rows of the residue core a strip of rows at a time (memory does
// not grow with the part), its place in pixels relative to the part's top
// left; stops where visit returns false. fromAbove: also the cells that
// begin above the part.
template <typename Visit>
void visitLabels(const Frame::Data &d, const QRect &partAsked, bool fromAbove, Visit visit)
{
    const QRect part = partAsked & QRect(QPoint(0, 0), d.size);
    if (d.cellSize == 0 || part.isEmpty() || d.r0 >= d.r1 || d.c0 >= d.c1)
        return;
    const Wide firstRow = std::max(d.rows[std::size_t(part.top())], Wide(0));
    const Wide lastRow = std::min(d.rows[std::size_t(part.bottom())], Wide(residue::MaxRow));
    const Wide firstColumn = std::max(d.columns[std::size_t(part.left())], MinColumn);
    const Wide lastColumn = std::min(d.columns[std::size_t(part.right())], MaxColumn);
    if (firstRow > lastRow || firstColumn > lastColumn)
        return;
    residue::Band b;
    b.centred = true;
    b.quantity = d.style.colours.quantity();
    b.prime = d.style.colours.prime();
    b.columns = std::uint32_t(lastColumn - firstColumn + 1);
    b.firstPos = 0;
    // A strip of rows of cells of about a million cells at a time.
    const Wide strip = std::max<Wide>(1, Wide(1 << 20) / Wide(b.columns));
    std::vector<std::uint32_t> cells;
    for (Wide stripRow = firstRow; stripRow <= lastRow; stripRow += strip) {
        b.firstRow = std::uint64_t(stripRow);
        b.rows = std::uint32_t(std::min(strip, lastRow - stripRow + 1));
        b.firstPos = std::int64_t(firstColumn + floorDiv(stripRow + 1, 2));
        cells.resize(std::size_t(b.rows) * b.columns);
        residue::render(*d.pool, d.modulus, b, cells.data(), nullptr, 1);
        for (std::uint32_t i = 0; i < b.rows; ++i) {
            const Wide row = stripRow + Wide(i);
            const Wide top = d.down.firstPixelOf(row) - d.y - part.top();
            const Wide bottom = d.down.firstPixelOf(row + 1) - d.y - part.top();
            if (top < 0 && !fromAbove)
                continue;
            for (std::uint32_t j = 0; j < b.columns; ++j) {
                const std::uint32_t v = cells[std::size_t(i) * b.columns + j];
                if (v == Outside || (v == 0 && !d.style.zeros)
                    || !digitsFit(int(residue::decimalLength(v)), d.cellSize))
                    continue;
                const Wide column = firstColumn + Wide(j);
                const Wide left = d.across.firstPixelOf(column) - d.x - part.left();
                const Wide right = d.across.firstPixelOf(column + 1) - d.x - part.left();
                const int w = int(right - left), h = int(bottom - top);
                if (w <= 0 || h <= 0)
                    continue;
                if (!visit(v, left, top, w, h))
                    return;
            }
        }
    }
}

} // namespace

std::vector<picture::SvgLabel> Frame::labels(const QRect &part, bool fromAbove) const
{
    std::vector<picture::SvgLabel> labels;
    visitLabels(*d, part, fromAbove, [&](std::uint32_t v, Wide left, Wide top, int w, int h) {
        const QString text = QString::number(v);
        const auto glyphs = glyphsFor(text, d->fontSize, w, h);
        picture::SvgLabel label;
        label.x = double(left) + glyphs->middle;
        label.baseline = double(top) + glyphs->baseline;
        label.size = d->fontSize;
        label.colour = inkOn(d->colour(v), v == 0);
        label.text = text;
        labels.push_back(label);
        return true;
    });
    return labels;
}

qint64 Frame::labelCount(const QRect &part, qint64 limit, bool fromAbove) const
{
    qint64 count = 0;
    visitLabels(*d, part, fromAbove, [&](std::uint32_t, Wide, Wide, int, int) {
        return ++count <= limit;
    });
    return count;
}

QImage renderFrame(const residue::Modulus &modulus, const Style &style, const Axis &across,
                   const Axis &down, Wide x, Wide y, QSize size, const std::atomic<bool> *cancel,
                   unsigned threads, pool::Pool &pool)
{
    const auto frame =
        Frame::prepare(modulus, style, across, down, x, y, size, cancel, threads, pool);
    if (!frame)
        return QImage();
    return frame->render(QRect(QPoint(0, 0), size), false, cancel, threads);
}

} // namespace view
