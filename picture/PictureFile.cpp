// Writing pictures to PNG, BMP and SVG files a strip of rows at a time: the
// cells of a strip are asked for, each row of cells is widened to a row of
// pixels, and that row is written as many times as a cell is high. Memory
// holds one strip of cells and one row of pixels, whatever the picture's size.

#include "picture/Picture.h"
#include "pool/Pool.h"

#include <QIODevice>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>

namespace picture {

namespace {

// Files carry a resolution of 100 dpi, as Qt's image writers gave them.
constexpr std::uint32_t DotsPerMetre = 3937;
// A strip of rows: at most 4M cells (16 MB of values) and 16 MB of pixels.
constexpr std::size_t StripCells = std::size_t(1) << 22;
constexpr std::size_t StripBytes = std::size_t(1) << 24;
// Bytes handed to the device at a time.
constexpr std::size_t OutputBlock = std::size_t(1) << 20;

// Writes to a device in large blocks, each written on the pool while the
// next is filled (one block at a time, in order), and stops at the first
// failure.
class Output
{
public:
    explicit Output(QIODevice &device)
        : m_device(device)
    {
        m_filling.reserve(OutputBlock);
        m_sending.reserve(OutputBlock);
    }
    ~Output() { settle(); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    bool write(const void *data, std::size_t size)
    {
        const char *bytes = static_cast<const char *>(data);
        while (size > 0 && !m_failed) {
            const std::size_t part = std::min(OutputBlock - m_filling.size(), size);
            m_filling.insert(m_filling.end(), bytes, bytes + part);
            bytes += part;
            size -= part;
            if (m_filling.size() == OutputBlock)
                send();
        }
        return !m_failed;
    }
    bool write(const QByteArray &bytes) { return write(bytes.constData(), std::size_t(bytes.size())); }

    // Everything so far on the device.
    bool flush()
    {
        if (!m_filling.empty())
            send();
        return settle();
    }

private:
    // The block filled goes to the device once the one before it is there.
    void send()
    {
        if (!settle())
            return;
        std::swap(m_filling, m_sending);
        m_filling.clear();
        m_sent = pool::Task<bool>(m_ahead, [this] {
            return m_device.write(m_sending.data(), qint64(m_sending.size()))
                   == qint64(m_sending.size());
        });
    }

    bool settle()
    {
        if (m_sent.valid() && !m_sent.get())
            m_failed = true;
        return !m_failed;
    }

    QIODevice &m_device;
    std::vector<char> m_filling;
    std::vector<char> m_sending;
    pool::Queue m_ahead{ pool::Priority::High };
    pool::Task<bool> m_sent;
    bool m_failed = false;
};

// A row of cells made into a row of the file's pixels.
using Widen = std::function<void(const uchar *cells, uchar *pixels)>;

// The rows of a picture in a file's pixel format (widened by Widen from the
// cells), made a strip at a time in the order a writer goes (top down, or
// bottom up); the next strip is made on the pool while the writer works on
// this one, so that making the picture and compressing or writing
// it go on side by side.
class StripReader
{
public:
    StripReader(const Cells &cells, bool bottomUp, const std::atomic<bool> *cancel,
                std::size_t rowBytes, Widen widen)
        : m_cells(cells),
          m_bottomUp(bottomUp),
          m_cancel(cancel),
          m_cellWords((std::size_t(cells.width()) * (cells.colourTable().isEmpty() ? 4 : 1) + 3) / 4),
          m_rowBytes(rowBytes),
          m_widen(std::move(widen))
    {
        const std::size_t rows = std::min(StripCells / std::size_t(std::max(1, cells.width())),
                                          StripBytes / std::max<std::size_t>(1, rowBytes));
        m_perStrip = int(std::clamp<std::size_t>(rows, 1, std::size_t(std::max(1, cells.height()))));
    }
    StripReader(const StripReader &) = delete;
    StripReader &operator=(const StripReader &) = delete;

    // Row y of the cells in the file's pixels. Null when cancelled.
    const uchar *row(int y)
    {
        if (y < m_current.first || y >= m_current.first + m_current.count) {
            const auto [first, count] = stripOf(y);
            if (m_next.valid()) {
                Strip next = m_next.get();
                std::swap(m_current, next);
                m_spare = std::move(next);
            }
            if (m_current.first != first || m_current.count != count)
                m_current = fetch(first, count, std::move(m_current));
            if (!m_current.ok) {
                m_current.count = 0;
                return nullptr;
            }
            const int after = m_bottomUp ? first - 1 : first + count;
            if (after >= 0 && after < m_cells.height()) {
                const auto [nextFirst, nextCount] = stripOf(after);
                auto reuse = std::make_shared<Strip>(std::move(m_spare));
                m_next = pool::Task<Strip>(m_ahead, [this, nextFirst = nextFirst,
                                                        nextCount = nextCount, reuse] {
                    return fetch(nextFirst, nextCount, std::move(*reuse));
                });
            }
        }
        return m_current.pixels.get() + std::size_t(y - m_current.first) * m_rowBytes;
    }

private:
    struct Strip
    {
        int first = 0;
        int count = 0;
        bool ok = false;
        std::unique_ptr<std::uint32_t[]> cells;
        std::unique_ptr<uchar[]> pixels;
    };

    // The first row and the rows of the strip that holds row y.
    std::pair<int, int> stripOf(int y) const
    {
        if (m_bottomUp) {
            const int first = std::max(0, y - m_perStrip + 1);
            return { first, y - first + 1 };
        }
        return { y, std::min(m_perStrip, m_cells.height() - y) };
    }

    // Every strip is at most m_perStrip rows: the buffers of one serve all.
    // Pixel rows start as zeros, and the bytes past a row's pixels (BMP's
    // padding) stay so.
    Strip fetch(int first, int count, Strip strip) const
    {
        if (!strip.cells) {
            strip.cells.reset(new std::uint32_t[m_cellWords * std::size_t(m_perStrip)]);
            strip.pixels.reset(new uchar[m_rowBytes * std::size_t(m_perStrip)]());
        }
        strip.first = first;
        strip.count = count;
        const auto *cells = reinterpret_cast<uchar *>(strip.cells.get());
        strip.ok = m_cells.rows(first, count, const_cast<uchar *>(cells),
                                qsizetype(m_cellWords * 4), m_cancel);
        for (int i = 0; strip.ok && i < count; ++i)
            m_widen(cells + std::size_t(i) * m_cellWords * 4,
                    strip.pixels.get() + std::size_t(i) * m_rowBytes);
        return strip;
    }

    const Cells &m_cells;
    bool m_bottomUp;
    const std::atomic<bool> *m_cancel;
    std::size_t m_cellWords; // a row of cells in 32-bit words
    std::size_t m_rowBytes;
    Widen m_widen;
    int m_perStrip = 1;
    Strip m_current;
    Strip m_spare;
    pool::Queue m_ahead{ pool::Priority::High };
    pool::Task<Strip> m_next; // after m_ahead: settled before it goes
};

// Says how far the work is, every thousandth of it, and whether to go on.
class Ticker
{
public:
    Ticker(const Progress &progress, qint64 total)
        : m_progress(progress), m_total(std::max<qint64>(total, 1)),
          m_step(std::max<qint64>(1, m_total / 1000))
    {
    }

    // False when the work was cancelled.
    bool operator()(qint64 done)
    {
        if (done - m_reported >= m_step || done == m_total) {
            m_reported = done;
            m_progress(double(done) / double(m_total));
        }
        return !m_progress.cancelled();
    }

private:
    const Progress &m_progress;
    qint64 m_total;
    qint64 m_step;
    qint64 m_reported = 0;
};

// A row of cells widened to a row of pixels, each cell `side` pixels wide.

void widenIndices(const uchar *cells, int width, int side, uchar *out)
{
    if (side == 1) {
        std::memcpy(out, cells, std::size_t(width));
        return;
    }
    for (int x = 0; x < width; ++x)
        std::memset(out + std::size_t(x) * std::size_t(side), cells[x], std::size_t(side));
}

// Two pixels a byte, the first in the high half; an odd last pixel leaves
// the low half 0.
void widenNibbles(const uchar *cells, int width, int side, uchar *out)
{
    const qint64 pixels = qint64(width) * side;
    for (qint64 x = 0; x < pixels; x += 2) {
        const uchar high = cells[x / side] & 0x0F;
        const uchar low = x + 1 < pixels ? cells[(x + 1) / side] & 0x0F : 0;
        out[x / 2] = uchar(high << 4 | low);
    }
}

// Three bytes a pixel: red, green, blue (PNG) or blue, green, red (BMP).
void widenColours(const QRgb *cells, int width, int side, uchar *out, bool blueFirst)
{
    for (int x = 0; x < width; ++x) {
        const QRgb c = cells[x];
        const uchar first = uchar(blueFirst ? qBlue(c) : qRed(c));
        const uchar green = uchar(qGreen(c));
        const uchar last = uchar(blueFirst ? qRed(c) : qBlue(c));
        for (int k = 0; k < side; ++k) {
            *out++ = first;
            *out++ = green;
            *out++ = last;
        }
    }
}

// The colours of a row of cells, 8-bit or 32-bit.
void coloursOf(const uchar *cells, const QVector<QRgb> &table, int width, QRgb *out)
{
    if (table.isEmpty()) {
        std::memcpy(out, cells, std::size_t(width) * sizeof(QRgb));
        return;
    }
    for (int x = 0; x < width; ++x)
        out[x] = cells[x] < table.size() ? table[cells[x]] : 0xFF000000u;
}

// PNG through libpng. Every call into libpng sits in a function of its own
// with its own setjmp, holding nothing that needs destroying, so that
// libpng's error exit (a longjmp) skips no destructor. libpng says nothing
// on standard error: a failure is reported by the caller, once.
class PngFile
{
public:
    explicit PngFile(Output &out)
        : m_out(out)
    {
        m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &PngFile::onError,
                                        &PngFile::onWarning);
        if (m_png)
            m_info = png_create_info_struct(m_png);
    }
    ~PngFile()
    {
        if (m_png)
            png_destroy_write_struct(&m_png, m_info ? &m_info : nullptr);
    }
    PngFile(const PngFile &) = delete;
    PngFile &operator=(const PngFile &) = delete;

    bool start(std::uint32_t width, std::uint32_t height, const png_color *palette, int colours)
    {
        if (!m_png || !m_info)
            return false;
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        png_set_write_fn(m_png, this, &PngFile::onWrite, &PngFile::onFlush);
        png_set_IHDR(m_png, m_info, width, height, 8,
                     colours > 0 ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        if (colours > 0)
            png_set_PLTE(m_png, m_info, palette, colours);
        png_set_pHYs(m_png, m_info, DotsPerMetre, DotsPerMetre, PNG_RESOLUTION_METER);
        // These pictures are runs of equal pixels, and rows repeated where a
        // cell is larger than a pixel: the fastest level, looking for runs of
        // equal bytes only, compresses them several times as fast as zlib's
        // default settings; the most memory for zlib makes its blocks longer
        // (fewer code tables to work out).
        png_set_compression_level(m_png, 1);
        png_set_compression_strategy(m_png, Z_RLE);
        png_set_compression_mem_level(m_png, 9);
        png_set_compression_buffer_size(m_png, 1 << 18);
        // Both filters a row may use (see row()), so that libpng keeps the
        // previous row for the second.
        png_set_filter(m_png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_UP);
        png_write_info(m_png, m_info);
        return true;
    }

    // The first row goes with the filters given at the start, for which
    // libpng then sets up; each row after it with the one filter asked for.
    bool row(const uchar *pixels, int filter)
    {
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        if (m_rows++ > 0)
            png_set_filter(m_png, PNG_FILTER_TYPE_BASE, filter);
        png_write_row(m_png, pixels);
        return true;
    }

    bool finish()
    {
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        png_write_end(m_png, m_info);
        return true;
    }

private:
    static void onWrite(png_structp png, png_bytep data, size_t size)
    {
        auto *self = static_cast<PngFile *>(png_get_io_ptr(png));
        if (!self->m_out.write(data, size))
            png_error(png, "write");
    }
    static void onFlush(png_structp) {}
    [[noreturn]] static void onError(png_structp png, png_const_charp)
    {
        png_longjmp(png, 1);
    }
    static void onWarning(png_structp, png_const_charp) {}

    Output &m_out;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    qint64 m_rows = 0;
};

bool writePng(QIODevice &device, const Cells &cells, int side, const Progress &progress)
{
    const QVector<QRgb> table = cells.colourTable();
    const bool indexed = !table.isEmpty();
    const int width = cells.width() * side;
    std::vector<png_color> palette;
    for (const QRgb colour : table)
        palette.push_back({ png_byte(qRed(colour)), png_byte(qGreen(colour)),
                            png_byte(qBlue(colour)) });

    Output out(device);
    PngFile png(out);
    if (!png.start(std::uint32_t(width), std::uint32_t(cells.height() * side), palette.data(),
                   int(palette.size())))
        return false;

    const int cellsAcross = cells.width();
    StripReader reader(cells, false, progress.cancel, std::size_t(width) * (indexed ? 1 : 3),
                       [=](const uchar *row, uchar *pixels) {
                           if (indexed)
                               widenIndices(row, cellsAcross, side, pixels);
                           else
                               widenColours(reinterpret_cast<const QRgb *>(row), cellsAcross,
                                            side, pixels, false);
                       });
    // The first row of a cell as it is: runs of equal bytes, which the
    // run-length strategy finds (for 24-bit colours this also beats
    // differences from the left neighbour, both in time and in size: the
    // wheel's colours hold 0 and 255 in two channels); the rows below it
    // repeat it, as differences from the row above: all zeros.
    Ticker tick(progress, qint64(cells.height()) * side);
    for (int y = 0; y < cells.height(); ++y) {
        const uchar *row = reader.row(y);
        if (!row)
            return false;
        for (int k = 0; k < side; ++k)
            if (!png.row(row, k == 0 ? PNG_FILTER_NONE : PNG_FILTER_UP)
                || !tick(qint64(y) * side + k + 1))
                return false;
    }
    return png.finish() && out.flush();
}

int bmpBits(int tableSize)
{
    return tableSize == 0 ? 24 : tableSize <= 16 ? 4 : 8;
}

void putLittle(QByteArray &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

// BMP as Qt's writer made it: a 40-byte information header, the colour
// table (blue, green, red, 0) with as many entries as there are colours,
// rows bottom up, each padded with zeros to a multiple of 4 bytes.
bool writeBmp(QIODevice &device, const Cells &cells, int side, const Progress &progress)
{
    const QVector<QRgb> table = cells.colourTable();
    const int bits = bmpBits(int(table.size()));
    const qint64 width = qint64(cells.width()) * side;
    const qint64 height = qint64(cells.height()) * side;
    const qint64 stride = (width * bits + 31) / 32 * 4;
    const std::uint32_t offset = std::uint32_t(14 + 40 + 4 * table.size());

    QByteArray header;
    header += "BM";
    putLittle(header, std::uint32_t(bmpFileSize(width, height, int(table.size()))), 4);
    putLittle(header, 0, 4);
    putLittle(header, offset, 4);
    putLittle(header, 40, 4);
    putLittle(header, std::uint32_t(width), 4);
    putLittle(header, std::uint32_t(height), 4);
    putLittle(header, 1, 2);
    putLittle(header, std::uint32_t(bits), 2);
    putLittle(header, 0, 4); // no compression
    putLittle(header, std::uint32_t(stride * height), 4);
    putLittle(header, DotsPerMetre, 4);
    putLittle(header, DotsPerMetre, 4);
    putLittle(header, std::uint32_t(table.size()), 4);
    putLittle(header, std::uint32_t(table.size()), 4);
    for (const QRgb colour : table) {
        header += char(qBlue(colour));
        header += char(qGreen(colour));
        header += char(qRed(colour));
        header += char(0);
    }

    Output out(device);
    if (!out.write(header))
        return false;
    const int cellsAcross = cells.width();
    StripReader reader(cells, true, progress.cancel, std::size_t(stride),
                       [=](const uchar *row, uchar *pixels) {
                           if (bits == 4)
                               widenNibbles(row, cellsAcross, side, pixels);
                           else if (bits == 8)
                               widenIndices(row, cellsAcross, side, pixels);
                           else
                               widenColours(reinterpret_cast<const QRgb *>(row), cellsAcross,
                                            side, pixels, true);
                       });
    Ticker tick(progress, height);
    qint64 written = 0;
    for (int y = cells.height() - 1; y >= 0; --y) {
        const uchar *row = reader.row(y);
        if (!row)
            return false;
        for (int k = 0; k < side; ++k)
            if (!out.write(row, std::size_t(stride)) || !tick(++written))
                return false;
    }
    return out.flush();
}

// The cells' rows as colours.
StripReader colourRows(const Cells &cells, const std::atomic<bool> *cancel)
{
    const QVector<QRgb> table = cells.colourTable();
    const int width = cells.width();
    return StripReader(cells, false, cancel, std::size_t(width) * sizeof(QRgb),
                       [=](const uchar *row, uchar *colours) {
                           coloursOf(row, table, width, reinterpret_cast<QRgb *>(colours));
                       });
}

QByteArray svgColour(QRgb colour)
{
    return '#' + QByteArray::number(colour & 0xFFFFFFu, 16).rightJustified(6, '0');
}

bool writeSvg(QIODevice &device, const Cells &cells, int side, const SvgRuns &runs,
              const Progress &progress)
{
    const QByteArray width = QByteArray::number(qint64(cells.width()) * side);
    const QByteArray height = QByteArray::number(qint64(cells.height()) * side);
    const QByteArray cell = QByteArray::number(side);

    Output out(device);
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + width
              + "\" height=\"" + height + "\" viewBox=\"0 0 " + width + ' ' + height
              + "\" shape-rendering=\"crispEdges\">\n");
    out.write("<rect width=\"" + width + "\" height=\"" + height + "\" fill=\""
              + svgColour(runs.background) + "\"/>\n");

    StripReader reader = colourRows(cells, progress.cancel);
    Ticker tick(progress, cells.height());
    QByteArray element;
    for (int y = 0; y < cells.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(reader.row(y));
        if (!row)
            return false;
        const QByteArray top = QByteArray::number(qint64(y) * side);
        int x = 0;
        while (x < cells.width()) {
            int end = x + 1;
            while (end < cells.width() && row[end] == row[x])
                ++end;
            if (row[x] != runs.background) {
                element = "<rect x=\"" + QByteArray::number(qint64(x) * side) + "\" y=\"" + top
                          + "\" width=\"" + QByteArray::number(qint64(end - x) * side)
                          + "\" height=\"" + cell + "\" fill=\"" + svgColour(row[x]) + "\"/>\n";
                if (!out.write(element))
                    return false;
            }
            x = end;
        }
        if (!tick(y + 1))
            return false;
    }
    // The digits written in cells, over the squares.
    const auto coordinate = [side](double v) {
        return QByteArray::number(v * side, 'f', 3);
    };
    constexpr int LabelRows = 256; // a strip of rows' labels at a time
    for (int first = 0; first < cells.height(); first += LabelRows) {
        if (progress.cancel && progress.cancel->load())
            return false;
        for (const SvgLabel &label :
             cells.svgLabels(first, std::min(LabelRows, cells.height() - first))) {
            QByteArray text = label.text.toUtf8();
            text.replace('&', "&amp;").replace('<', "&lt;");
            element = "<text x=\"" + coordinate(label.x) + "\" y=\"" + coordinate(label.baseline)
                      + "\" font-family=\"Liberation Sans, Arial, sans-serif\" font-size=\""
                      + coordinate(label.size) + "\" fill=\"" + svgColour(label.colour)
                      + "\" text-anchor=\"middle\">" + text + "</text>\n";
            if (!out.write(element))
                return false;
        }
    }
    out.write("</svg>\n");
    return out.flush();
}

} // namespace

Progress Progress::part(double from, double to) const
{
    Progress part;
    part.cancel = cancel;
    if (report) {
        part.report = [report = report, from, to](double done) {
            report(from + (to - from) * done);
        };
    }
    return part;
}

qint64 bmpFileSize(qint64 width, qint64 height, int tableSize)
{
    const qint64 stride = (width * bmpBits(tableSize) + 31) / 32 * 4;
    return 14 + 40 + 4 * qint64(tableSize) + stride * height;
}

std::optional<SvgRuns> countSvgRuns(const Cells &cells, qint64 limit, const Progress &progress)
{
    std::unordered_map<QRgb, qint64> perColour;
    qint64 total = 0;
    qint64 most = 0;
    QRgb mostColour = 0;
    StripReader reader = colourRows(cells, progress.cancel);
    Ticker tick(progress, cells.height());
    for (int y = 0; y < cells.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(reader.row(y));
        if (!row)
            return std::nullopt;
        for (int x = 0; x < cells.width(); ++x) {
            if (x > 0 && row[x] == row[x - 1])
                continue;
            const qint64 count = ++perColour[row[x]];
            ++total;
            if (count > most) {
                most = count;
                mostColour = row[x];
            }
        }
        // Whichever colour turns out the background, the runs of every
        // other colour are there to stay: at least total - most elements.
        if (total - most > limit) {
            SvgRuns runs;
            runs.elements = total - most;
            runs.background = mostColour;
            runs.complete = false;
            return runs;
        }
        if (!tick(y + 1))
            return std::nullopt;
    }
    SvgRuns runs;
    qint64 backgroundRuns = 0;
    for (const auto &[colour, count] : perColour) {
        if (count > backgroundRuns || (count == backgroundRuns && colour < runs.background)) {
            runs.background = colour;
            backgroundRuns = count;
        }
    }
    runs.elements = total - backgroundRuns;
    return runs;
}

qint64 svgElements(const QImage &cells)
{
    const auto runs = countSvgRuns(ImageCells(cells), std::numeric_limits<qint64>::max());
    return runs ? runs->elements : 0;
}

savefile::Result writePicture(const Cells &cells, int cellSize, Format format,
                              const QByteArray &path, const Progress &progress,
                              const SvgRuns *runs)
{
    using savefile::Status;
    const qint64 width = qint64(cells.width()) * cellSize;
    const qint64 height = qint64(cells.height()) * cellSize;
    if (cellSize < 1 || width < 1 || height < 1)
        return { Status::CannotCreate, EINVAL };
    if (width > MaxPictureSide || height > MaxPictureSide
        || (format == Format::Bmp
            && bmpFileSize(width, height, int(cells.colourTable().size())) > MaxBmpFileSize))
        return { Status::CannotCreate, EFBIG };

    Progress writing = progress;
    SvgRuns counted;
    if (format == Format::Svg && !runs) {
        // Counting takes a while: say first when the file cannot be written.
        const savefile::Result checked = savefile::check(path);
        if (!checked.ok())
            return checked;
        const auto count = countSvgRuns(cells, std::numeric_limits<qint64>::max(),
                                        progress.part(0, 1.0 / 3));
        if (!count)
            return { Status::Cancelled, 0 };
        counted = *count;
        runs = &counted;
        writing = progress.part(1.0 / 3, 1);
    }

    return savefile::save(
        path,
        [&](QIODevice &device) {
            switch (format) {
            case Format::Png:
                return writePng(device, cells, cellSize, writing);
            case Format::Bmp:
                return writeBmp(device, cells, cellSize, writing);
            case Format::Svg:
                break;
            }
            return writeSvg(device, cells, cellSize, *runs, writing);
        },
        progress.cancel);
}

QString writePicture(const QImage &cells, int cellSize, const QString &path,
                     const Progress &progress)
{
    using savefile::Status;
    const std::optional<Format> format = formatOf(path);
    const std::optional<QByteArray> name = savefile::exactName(path);
    if (!format || !name || cells.isNull() || cellSize < 1)
        return savefile::windowMessage({ Status::CannotCreate, EINVAL }, path);
    return savefile::windowMessage(
        writePicture(ImageCells(cells), cellSize, *format, *name, progress), path);
}

} // namespace picture
