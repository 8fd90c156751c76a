// Writing pictures to PNG, BMP and SVG files a strip of rows at a time: the
// cells of a strip are asked for, each row of cells is widened to a row of
// pixels, and that row is written as many times as a cell is high. Memory
// holds one strip of cells and one row of pixels, whatever the picture's size.

#include "Picture.h"

#include <QIODevice>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <unordered_map>

namespace picture {

namespace {

// Files carry a resolution of 100 dpi, as Qt's image writers gave them.
constexpr std::uint32_t DotsPerMetre = 3937;
// Cells asked for at a time: a strip of 16 MB at most.
constexpr std::size_t StripCells = std::size_t(1) << 22;
// Bytes handed to the device at a time.
constexpr int OutputBlock = 1 << 20;

// Writes to a device in large blocks, and stops at the first failure.
class Output
{
public:
    explicit Output(QIODevice &device)
        : m_device(device)
    {
        m_buffer.reserve(OutputBlock);
    }

    bool write(const void *data, std::size_t size)
    {
        if (m_failed)
            return false;
        if (std::size_t(m_buffer.size()) + size > std::size_t(OutputBlock)) {
            if (!flush())
                return false;
            if (size >= std::size_t(OutputBlock)) {
                m_failed = m_device.write(static_cast<const char *>(data), qint64(size))
                           != qint64(size);
                return !m_failed;
            }
        }
        m_buffer.append(static_cast<const char *>(data), qsizetype(size));
        return true;
    }
    bool write(const QByteArray &bytes) { return write(bytes.constData(), std::size_t(bytes.size())); }

    bool flush()
    {
        if (!m_failed && !m_buffer.isEmpty())
            m_failed = m_device.write(m_buffer) != m_buffer.size();
        m_buffer.clear();
        return !m_failed;
    }

private:
    QIODevice &m_device;
    QByteArray m_buffer;
    bool m_failed = false;
};

// The rows of cells, fetched a strip at a time in the order a writer goes
// (top down, or bottom up); the next strip is made on another thread while
// the writer works on this one.
class StripReader
{
public:
    StripReader(const Cells &cells, bool bottomUp, const std::atomic<bool> *cancel)
        : m_cells(cells),
          m_bottomUp(bottomUp),
          m_cancel(cancel),
          m_words((std::size_t(cells.width()) * (cells.colourTable().isEmpty() ? 4 : 1) + 3) / 4),
          m_perStrip(int(std::clamp<std::size_t>(StripCells / std::size_t(std::max(1, cells.width())),
                                                 1, std::size_t(std::max(1, cells.height())))))
    {
    }
    ~StripReader()
    {
        if (m_next.valid())
            m_next.wait();
    }
    StripReader(const StripReader &) = delete;
    StripReader &operator=(const StripReader &) = delete;

    // Row y of the cells: width() bytes or QRgb values. Null when cancelled.
    const uchar *row(int y)
    {
        if (y < m_current.first || y >= m_current.first + m_current.count) {
            const auto [first, count] = stripOf(y);
            if (m_next.valid()) {
                Strip next = m_next.get();
                if (next.first == first && next.count == count) {
                    std::swap(m_current, next);
                    m_spare = std::move(next.data);
                }
            }
            if (m_current.first != first || m_current.count != count)
                m_current = fetch(first, count, std::move(m_current.data));
            if (!m_current.ok) {
                m_current.count = 0;
                return nullptr;
            }
            const int after = m_bottomUp ? first - 1 : first + count;
            if (after >= 0 && after < m_cells.height()) {
                const auto [nextFirst, nextCount] = stripOf(after);
                m_next = std::async(std::launch::async,
                                    [this, nextFirst = nextFirst, nextCount = nextCount,
                                     data = std::move(m_spare)]() mutable {
                                        return fetch(nextFirst, nextCount, std::move(data));
                                    });
            }
        }
        return reinterpret_cast<const uchar *>(m_current.data.get())
               + std::size_t(y - m_current.first) * m_words * 4;
    }

private:
    using Buffer = std::unique_ptr<std::uint32_t[]>;
    struct Strip
    {
        int first = 0;
        int count = 0;
        Buffer data;
        bool ok = false;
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

    // Every strip is at most m_perStrip rows: one buffer of that size serves all.
    Strip fetch(int first, int count, Buffer data) const
    {
        Strip strip;
        strip.first = first;
        strip.count = count;
        strip.data = data ? std::move(data)
                          : Buffer(new std::uint32_t[m_words * std::size_t(m_perStrip)]);
        strip.ok = m_cells.rows(first, count, reinterpret_cast<uchar *>(strip.data.get()),
                                qsizetype(m_words * 4), m_cancel);
        return strip;
    }

    const Cells &m_cells;
    bool m_bottomUp;
    const std::atomic<bool> *m_cancel;
    std::size_t m_words; // a row's size in 32-bit words
    int m_perStrip;
    Strip m_current;
    Buffer m_spare;
    std::future<Strip> m_next;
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
        // default settings.
        png_set_compression_level(m_png, 1);
        png_set_compression_strategy(m_png, Z_RLE);
        png_set_compression_buffer_size(m_png, 1 << 18);
        // Both filters a row may use (see row()), so that libpng keeps the
        // previous row for the second.
        png_set_filter(m_png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_UP);
        png_write_info(m_png, m_info);
        return true;
    }

    bool row(const uchar *pixels, int filter)
    {
        if (setjmp(png_jmpbuf(m_png)))
            return false;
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
};

bool writePng(QIODevice &device, const Cells &cells, int side, const Progress &progress)
{
    const QVector<QRgb> table = cells.colourTable();
    const bool indexed = !table.isEmpty();
    const int width = cells.width() * side;
    const int height = cells.height() * side;
    std::vector<png_color> palette;
    for (const QRgb colour : table)
        palette.push_back({ png_byte(qRed(colour)), png_byte(qGreen(colour)),
                            png_byte(qBlue(colour)) });

    Output out(device);
    PngFile png(out);
    if (!png.start(std::uint32_t(width), std::uint32_t(height), palette.data(),
                   int(palette.size())))
        return false;

    // The first row of a cell as it is: runs of equal bytes, which the
    // run-length strategy finds (for 24-bit colours this also beats
    // differences from the left neighbour, both in time and in size: the
    // wheel's colours hold 0 and 255 in two channels); the rows below it
    // repeat it, as differences from the row above: all zeros.
    StripReader reader(cells, false, progress.cancel);
    std::vector<uchar> line(std::size_t(width) * (indexed ? 1 : 3));
    Ticker tick(progress, height);
    for (int y = 0; y < height; ++y) {
        const bool repeated = y % side != 0;
        if (!repeated) {
            const uchar *row = reader.row(y / side);
            if (!row)
                return false;
            if (indexed)
                widenIndices(row, cells.width(), side, line.data());
            else
                widenColours(reinterpret_cast<const QRgb *>(row), cells.width(), side,
                             line.data(), false);
        }
        if (!png.row(line.data(), repeated ? PNG_FILTER_UP : PNG_FILTER_NONE) || !tick(y + 1))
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
    StripReader reader(cells, true, progress.cancel);
    std::vector<uchar> line(std::size_t(stride), 0);
    Ticker tick(progress, height);
    int widened = -1;
    for (qint64 i = 0; i < height; ++i) {
        const int y = int((height - 1 - i) / side);
        if (y != widened) {
            const uchar *row = reader.row(y);
            if (!row)
                return false;
            if (bits == 4)
                widenNibbles(row, cells.width(), side, line.data());
            else if (bits == 8)
                widenIndices(row, cells.width(), side, line.data());
            else
                widenColours(reinterpret_cast<const QRgb *>(row), cells.width(), side,
                             line.data(), true);
            widened = y;
        }
        if (!out.write(line.data(), line.size()) || !tick(i + 1))
            return false;
    }
    return out.flush();
}

// A row of cells as colours.
const QRgb *coloursOf(const uchar *row, const QVector<QRgb> &table, int width,
                      std::vector<QRgb> &colours)
{
    if (table.isEmpty())
        return reinterpret_cast<const QRgb *>(row);
    colours.resize(std::size_t(width));
    for (int x = 0; x < width; ++x)
        colours[std::size_t(x)] = row[x] < table.size() ? table[row[x]] : 0xFF000000u;
    return colours.data();
}

QByteArray svgColour(QRgb colour)
{
    return '#' + QByteArray::number(colour & 0xFFFFFFu, 16).rightJustified(6, '0');
}

bool writeSvg(QIODevice &device, const Cells &cells, int side, const SvgRuns &runs,
              const Progress &progress)
{
    const QVector<QRgb> table = cells.colourTable();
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

    StripReader reader(cells, false, progress.cancel);
    std::vector<QRgb> buffer;
    Ticker tick(progress, cells.height());
    QByteArray element;
    for (int y = 0; y < cells.height(); ++y) {
        const uchar *cellRow = reader.row(y);
        if (!cellRow)
            return false;
        const QRgb *row = coloursOf(cellRow, table, cells.width(), buffer);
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
    const QVector<QRgb> table = cells.colourTable();
    std::unordered_map<QRgb, qint64> perColour;
    qint64 total = 0;
    qint64 most = 0;
    QRgb mostColour = 0;
    StripReader reader(cells, false, progress.cancel);
    std::vector<QRgb> buffer;
    Ticker tick(progress, cells.height());
    for (int y = 0; y < cells.height(); ++y) {
        const uchar *cellRow = reader.row(y);
        if (!cellRow)
            return std::nullopt;
        const QRgb *row = coloursOf(cellRow, table, cells.width(), buffer);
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
