#include "Picture.h"

#include "SaveFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QImageWriter>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace picture {

namespace {

// The valuation ramp's anchors: v and its colour.
struct Anchor
{
    unsigned v;
    QRgb colour;
};
constexpr Anchor ValuationAnchors[] = {
    { 1, 0x440154 }, { 2, 0x443983 },  { 4, 0x31688E },  { 8, 0x21918C },
    { 16, 0x35B779 }, { 32, 0x90D743 }, { 64, 0xFDE725 },
};

// The valuation colours in a table: v = 0..63, then v >= 64.
constexpr unsigned ValuationEntries = 65;

std::uint32_t smallestPrimeFactor(std::uint32_t m)
{
    for (std::uint32_t p = 2; p * p <= m; ++p)
        if (m % p == 0)
            return p;
    return m;
}

// The cells of a band rendered a slice of rows at a time, so that only one
// slice's values are held: calls sink(first row of the slice, its rows, the
// values) for each. False when cancelled.
template <typename Sink>
bool renderSlices(const residue::Modulus &modulus, const residue::Band &band,
                  const std::atomic<bool> *cancel, Sink sink)
{
    if (band.rows == 0 || band.columns == 0)
        return true;
    constexpr std::uint32_t SliceCells = 1u << 22; // 16 MB of values
    const std::uint32_t sliceRows = std::max<std::uint32_t>(1, SliceCells / band.columns);
    std::vector<std::uint32_t> values(std::size_t(std::min(sliceRows, band.rows)) * band.columns);
    for (std::uint32_t first = 0; first < band.rows; first += sliceRows) {
        residue::Band slice = band;
        slice.rows = std::min(sliceRows, band.rows - first);
        slice.firstRow = band.firstRow + first * band.step;
        if (band.centred)
            slice.firstPos = band.firstPos + std::int64_t((slice.firstRow + 1) / 2)
                             - std::int64_t((band.firstRow + 1) / 2);
        if (!residue::render(modulus, slice, values.data(), cancel))
            return false;
        sink(first, slice.rows, values.data());
    }
    return true;
}

// Colours of band values, looked up in a table where it is small enough.
class ColourLookup
{
public:
    explicit ColourLookup(const Colours &colours)
        : c(colours)
    {
        if (c.mode() == Mode::Residues) {
            table.resize(c.modulus());
            for (std::uint32_t r = 0; r < c.modulus(); ++r)
                table[r] = c.colour(r);
        }
    }
    QRgb operator()(std::uint32_t value) const
    {
        if (!table.empty() && value < table.size())
            return table[value];
        return c.colour(value);
    }

private:
    const Colours &c;
    std::vector<QRgb> table;
};

QString cannotCreate(const QString &path)
{
    return QCoreApplication::translate("picture", "Cannot create file %1.")
        .arg(QDir::toNativeSeparators(path));
}

// The colours of one row of any image, opaque.
class RowReader
{
public:
    explicit RowReader(const QImage &image)
    {
        if (image.format() == QImage::Format_Indexed8) {
            img = image;
            table = image.colorTable();
            table.resize(256);
        } else {
            img = image.convertToFormat(QImage::Format_RGB32);
        }
        row.resize(std::size_t(std::max(0, img.width())));
    }
    const std::vector<QRgb> &read(int y)
    {
        const int w = img.width();
        if (!table.isEmpty()) {
            const uchar *line = img.constScanLine(y);
            for (int x = 0; x < w; ++x)
                row[std::size_t(x)] = table[line[x]] | 0xFF000000u;
        } else {
            const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < w; ++x)
                row[std::size_t(x)] = line[x] | 0xFF000000u;
        }
        return row;
    }

private:
    QImage img;
    QVector<QRgb> table;
    std::vector<QRgb> row;
};

struct Runs
{
    qint64 total = 0;
    QRgb background = 0xFFFFFFFFu;
    qint64 backgroundRuns = 0;
};

// Counts the runs of equal cells in every row, and picks as background the
// colour that makes the most of them (the smallest value on a tie).
Runs countRuns(const QImage &cells)
{
    Runs runs;
    std::unordered_map<QRgb, qint64> perColour;
    RowReader reader(cells);
    for (int y = 0; y < cells.height(); ++y) {
        const std::vector<QRgb> &row = reader.read(y);
        for (std::size_t x = 0; x < row.size(); ++x) {
            if (x == 0 || row[x] != row[x - 1]) {
                ++perColour[row[x]];
                ++runs.total;
            }
        }
    }
    for (const auto &[colour, count] : perColour) {
        if (count > runs.backgroundRuns
            || (count == runs.backgroundRuns && colour < runs.background)) {
            runs.background = colour;
            runs.backgroundRuns = count;
        }
    }
    return runs;
}

QByteArray svgColour(QRgb colour)
{
    return '#' + QByteArray::number(colour & 0xFFFFFFu, 16).rightJustified(6, '0');
}

bool writeSvg(QIODevice &device, const QImage &cells, int cellSize)
{
    const Runs runs = countRuns(cells);
    const QByteArray width = QByteArray::number(qint64(cells.width()) * cellSize);
    const QByteArray height = QByteArray::number(qint64(cells.height()) * cellSize);
    const QByteArray side = QByteArray::number(cellSize);

    QByteArray out;
    out.reserve(1 << 20);
    auto flush = [&] {
        const bool ok = device.write(out) == out.size();
        out.clear();
        return ok;
    };
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + width
           + "\" height=\"" + height + "\" viewBox=\"0 0 " + width + ' ' + height
           + "\" shape-rendering=\"crispEdges\">\n";
    out += "<rect width=\"" + width + "\" height=\"" + height + "\" fill=\""
           + svgColour(runs.background) + "\"/>\n";

    RowReader reader(cells);
    for (int y = 0; y < cells.height(); ++y) {
        const std::vector<QRgb> &row = reader.read(y);
        const QByteArray top = QByteArray::number(qint64(y) * cellSize);
        std::size_t x = 0;
        while (x < row.size()) {
            std::size_t end = x + 1;
            while (end < row.size() && row[end] == row[x])
                ++end;
            if (row[x] != runs.background) {
                out += "<rect x=\"" + QByteArray::number(qint64(x) * cellSize) + "\" y=\"" + top
                       + "\" width=\"" + QByteArray::number(qint64(end - x) * cellSize)
                       + "\" height=\"" + side + "\" fill=\"" + svgColour(row[x]) + "\"/>\n";
            }
            x = end;
        }
        if (out.size() >= (1 << 20) && !flush())
            return false;
    }
    out += "</svg>\n";
    return flush();
}

} // namespace

// Colours

Colours::Colours(Mode mode, std::uint32_t modulus, std::uint64_t prime, QRgb foreground,
                 QRgb background)
    : m_mode(mode),
      m_modulus(modulus),
      m_prime(prime != 0 ? prime : smallestPrimeFactor(std::max<std::uint32_t>(modulus, 2))),
      m_foreground(foreground | 0xFF000000u),
      m_background(background | 0xFF000000u)
{
}

residue::Quantity Colours::quantity() const
{
    return m_mode == Mode::Valuation ? residue::Quantity::Valuation : residue::Quantity::Residue;
}

QRgb Colours::colour(std::uint32_t value) const
{
    if (value == residue::Outside)
        return m_background;
    switch (m_mode) {
    case Mode::Mask:
        return value == 0 ? m_background : m_foreground;
    case Mode::Residues:
        if (value == 0 || value >= m_modulus)
            return m_background;
        return hueWheel(int(std::uint64_t(value - 1) * 1530 / (m_modulus - 1)));
    case Mode::Valuation:
        return value == 0 ? m_foreground : valuationRamp(value);
    }
    return m_background;
}

std::vector<Colours::Entry> Colours::legend(int maxEntries) const
{
    std::vector<Entry> entries;
    if (maxEntries < 1)
        return entries;
    const auto number = [](std::uint64_t v) { return QString::number(v); };
    const auto range = [&](std::uint64_t from, std::uint64_t to) {
        return from == to ? number(from) : number(from) + QLatin1Char('-') + number(to);
    };

    switch (m_mode) {
    case Mode::Mask:
        entries.push_back({ number(0), m_background });
        if (maxEntries >= 2)
            entries.push_back({ range(1, m_modulus - 1), m_foreground });
        break;
    case Mode::Residues: {
        entries.push_back({ number(0), m_background });
        // Residues 1..m-1 in at most maxEntries - 1 ranges of equal length,
        // each shown in the colour of its middle residue.
        const std::uint64_t count = m_modulus - 1;
        const std::uint64_t groups = std::min<std::uint64_t>(count, std::uint64_t(maxEntries - 1));
        for (std::uint64_t g = 0; g < groups; ++g) {
            const std::uint64_t from = 1 + g * count / groups;
            const std::uint64_t to = (g + 1) * count / groups;
            entries.push_back({ range(from, to), colour(std::uint32_t((from + to) / 2)) });
        }
        break;
    }
    case Mode::Valuation: {
        // v = 0, 1, ... and a last entry for every v from there on.
        const unsigned last = unsigned(std::min(maxEntries, 64)) - 1;
        for (unsigned v = 0; v < last; ++v)
            entries.push_back({ number(v), colour(v) });
        entries.push_back({ QStringLiteral(">= %1").arg(last), colour(last) });
        if (last == 0)
            entries.back().label = QStringLiteral(">= 0");
        break;
    }
    }
    return entries;
}

QVector<QRgb> Colours::colourTable() const
{
    QVector<QRgb> table;
    switch (m_mode) {
    case Mode::Mask:
        table = { m_background, m_foreground };
        break;
    case Mode::Residues:
        if (m_modulus <= 256)
            for (std::uint32_t r = 0; r < m_modulus; ++r)
                table.push_back(colour(r));
        break;
    case Mode::Valuation:
        table.push_back(m_background);
        for (unsigned v = 0; v < ValuationEntries; ++v)
            table.push_back(colour(v));
        break;
    }
    return table;
}

int Colours::tableIndex(std::uint32_t value) const
{
    if (value == residue::Outside)
        return 0;
    switch (m_mode) {
    case Mode::Mask:
        return value == 0 ? 0 : 1;
    case Mode::Residues:
        return value < m_modulus ? int(value) : 0;
    case Mode::Valuation:
        return 1 + int(std::min(value, ValuationEntries - 1));
    }
    return 0;
}

QRgb hueWheel(int position)
{
    position = std::clamp(position, 0, 1529);
    const int leg = position / 255;
    const int f = position % 255;
    switch (leg) {
    case 0:
        return qRgb(255, f, 0);
    case 1:
        return qRgb(255 - f, 255, 0);
    case 2:
        return qRgb(0, 255, f);
    case 3:
        return qRgb(0, 255 - f, 255);
    case 4:
        return qRgb(f, 0, 255);
    default:
        return qRgb(255, 0, 255 - f);
    }
}

QRgb valuationRamp(unsigned v)
{
    constexpr std::size_t last = std::size(ValuationAnchors) - 1;
    if (v <= ValuationAnchors[0].v)
        return ValuationAnchors[0].colour | 0xFF000000u;
    if (v >= ValuationAnchors[last].v)
        return ValuationAnchors[last].colour | 0xFF000000u;
    std::size_t i = 0;
    while (ValuationAnchors[i + 1].v <= v)
        ++i;
    const Anchor &a = ValuationAnchors[i];
    const Anchor &b = ValuationAnchors[i + 1];
    const int num = int(v - a.v);
    const int den = int(b.v - a.v);
    const auto channel = [&](int shift) {
        const int from = int((a.colour >> shift) & 0xFF);
        const int to = int((b.colour >> shift) & 0xFF);
        return from + (to - from) * num / den;
    };
    return qRgb(channel(16), channel(8), channel(0));
}

// Rendering

QImage renderCells(const residue::Modulus &modulus, const residue::Band &band,
                   const Colours &colours, const std::atomic<bool> *cancel)
{
    QImage image(int(band.columns), int(band.rows), QImage::Format_RGB32);
    if (image.isNull() && band.columns > 0 && band.rows > 0)
        return {};
    const ColourLookup lookup(colours);
    residue::Band b = band;
    b.quantity = colours.quantity();
    b.prime = colours.prime();
    const bool done = renderSlices(modulus, b, cancel,
                                   [&](std::uint32_t first, std::uint32_t rows,
                                       const std::uint32_t *values) {
        for (std::uint32_t i = 0; i < rows; ++i) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(int(first + i)));
            const std::uint32_t *row = values + std::size_t(i) * b.columns;
            for (std::uint32_t j = 0; j < b.columns; ++j)
                line[j] = lookup(row[j]);
        }
    });
    return done ? image : QImage();
}

QImage renderPicture(const residue::Modulus &modulus, const residue::Band &band,
                     const Colours &colours, int cellSize, const std::atomic<bool> *cancel)
{
    const qint64 width = qint64(band.columns) * cellSize;
    const qint64 height = qint64(band.rows) * cellSize;
    if (cellSize < 1 || width < 1 || height < 1 || width > MaxPictureSide
        || height > MaxPictureSide)
        return {};

    const QVector<QRgb> table = colours.colourTable();
    const bool indexed = !table.isEmpty();
    QImage image(int(width), int(height),
                 indexed ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    if (indexed)
        image.setColorTable(table);

    const ColourLookup lookup(colours);
    residue::Band b = band;
    b.quantity = colours.quantity();
    b.prime = colours.prime();
    const std::size_t side = std::size_t(cellSize);
    const bool done = renderSlices(modulus, b, cancel,
                                   [&](std::uint32_t first, std::uint32_t rows,
                                       const std::uint32_t *values) {
        for (std::uint32_t i = 0; i < rows; ++i) {
            const int top = int((first + i) * side);
            const std::uint32_t *row = values + std::size_t(i) * b.columns;
            uchar *line = image.scanLine(top);
            if (indexed) {
                for (std::uint32_t j = 0; j < b.columns; ++j)
                    std::memset(line + j * side, colours.tableIndex(row[j]), side);
            } else {
                auto *pixels = reinterpret_cast<QRgb *>(line);
                for (std::uint32_t j = 0; j < b.columns; ++j)
                    std::fill_n(pixels + j * side, side, lookup(row[j]));
            }
            for (int k = 1; k < cellSize; ++k)
                std::memcpy(image.scanLine(top + k), line, std::size_t(image.bytesPerLine()));
        }
    });
    return done ? image : QImage();
}

// Files

std::optional<Format> formatOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return Format::Png;
    if (name.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
        return Format::Bmp;
    if (name.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return Format::Svg;
    return std::nullopt;
}

qint64 svgElements(const QImage &cells)
{
    const Runs runs = countRuns(cells);
    return runs.total - runs.backgroundRuns;
}

QImage enlarged(const QImage &cells, int cellSize)
{
    if (cellSize <= 1 || cells.isNull())
        return cells;
    const bool indexed = cells.format() == QImage::Format_Indexed8;
    const QImage source = indexed || cells.depth() == 32
                              ? cells
                              : cells.convertToFormat(QImage::Format_ARGB32);
    QImage out(source.width() * cellSize, source.height() * cellSize, source.format());
    if (out.isNull())
        return out;
    if (indexed)
        out.setColorTable(source.colorTable());
    const std::size_t side = std::size_t(cellSize);
    for (int y = 0; y < source.height(); ++y) {
        uchar *line = out.scanLine(y * cellSize);
        if (indexed) {
            const uchar *in = source.constScanLine(y);
            for (int x = 0; x < source.width(); ++x)
                std::memset(line + std::size_t(x) * side, in[x], side);
        } else {
            const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
            auto *pixels = reinterpret_cast<QRgb *>(line);
            for (int x = 0; x < source.width(); ++x)
                std::fill_n(pixels + std::size_t(x) * side, side, in[x]);
        }
        for (int k = 1; k < cellSize; ++k)
            std::memcpy(out.scanLine(y * cellSize + k), line, std::size_t(out.bytesPerLine()));
    }
    return out;
}

QString writePicture(const QImage &cells, int cellSize, const QString &path)
{
    const std::optional<Format> format = formatOf(path);
    if (!format || cells.isNull() || cellSize < 1)
        return cannotCreate(path);

    savefile::Result result;
    if (*format == Format::Svg) {
        result = savefile::save(path, [&](QIODevice &device) {
            return writeSvg(device, cells, cellSize);
        });
    } else {
        const QImage image = enlarged(cells, cellSize);
        if (image.isNull())
            return cannotCreate(path);
        const char *name = *format == Format::Png ? "png" : "bmp";
        result = savefile::save(path, [&](QIODevice &device) {
            QImageWriter writer(&device, name);
            return writer.write(image);
        });
    }
    return savefile::windowMessage(result, path);
}

} // namespace picture
