// Pictures made from the residue core: the colour schemes as documented in
// Picture.h, rendering of bands (sampled, centred, in slices and strips),
// enlarged and written pictures (a strip at a time, with progress and
// cancel), and the command line's centred layout next to the main window's
// picture.

#include "app/Application.h"
#include "picture/Picture.h"
#include "tests/bmp.h"
#include "tests/probe.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Mode = picture::Mode;
Q_DECLARE_METATYPE(Mode)

namespace {

constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Fg = 0xFF123456;
constexpr QRgb Bg = 0xFFFEDCBA;

// C(n, k) is odd exactly when k and n - k have no binary digit in common.
bool odd(std::uint64_t n, std::int64_t k)
{
    return k >= 0 && std::uint64_t(k) <= n && (std::uint64_t(k) & (n - std::uint64_t(k))) == 0;
}

// The pixels of a BMP file with a colour table (4 or 8 bits a pixel), read
// by hand; a null image for anything else.
QImage readPalettedBmp(const QByteArray &data)
{
    auto u8 = [&](int at) { return std::uint32_t(std::uint8_t(data[at])); };
    auto u16 = [&](int at) { return u8(at) | u8(at + 1) << 8; };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    if (data.size() < 54 || !data.startsWith("BM") || u32(2) != std::uint32_t(data.size()))
        return {};
    const int offset = int(u32(10));
    const int info = int(u32(14));
    const int width = int(u32(18));
    const int height = int(u32(22));
    const int bits = int(u16(28));
    if ((bits != 4 && bits != 8) || u32(30) != 0 || width <= 0 || height <= 0)
        return {};
    const int colours = u32(46) ? int(u32(46)) : 1 << bits;
    QList<QRgb> table;
    for (int i = 0; i < colours; ++i) {
        const int at = 14 + info + 4 * i;
        table.append(qRgb(int(u8(at + 2)), int(u8(at + 1)), int(u8(at))));
    }
    const int stride = (width * bits + 31) / 32 * 4;
    if (offset + stride * height > data.size())
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const int at = offset + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t byte = u8(at + x * bits / 8);
            const int index = int(bits == 8 ? byte : (x % 2 ? byte & 15 : byte >> 4));
            if (index >= table.size())
                return {};
            image.setPixel(x, y, table[index]);
        }
    }
    return image;
}

// The first cell of a picture of band rows firstRow, firstRow + 1, ... for
// modulus 2 that is not Fg where C(n, k) is odd and Bg where it is even, as
// "(n, k)"; empty when there is none. Picture cell j of row n shows
// k = firstK(n) + j.
template <typename FirstK>
QString wrongParityCell(const QImage &picture, std::uint64_t firstRow, FirstK firstK)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < rgb.height(); ++i) {
        const std::uint64_t n = firstRow + std::uint64_t(i);
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(i));
        for (int j = 0; j < rgb.width(); ++j) {
            const std::int64_t k = firstK(n) + j;
            if (line[j] != (odd(n, k) ? Fg : Bg))
                return QStringLiteral("(%1, %2)").arg(n).arg(k);
        }
    }
    return {};
}

// A band of modulus 2 in the mask's colours: rows firstRow.., positions
// firstPos.. (aligned).
residue::Band parityBand(std::uint64_t firstRow, std::uint32_t rows, std::uint32_t columns,
                         std::int64_t firstPos = 0)
{
    residue::Band band;
    band.firstRow = firstRow;
    band.rows = rows;
    band.columns = columns;
    band.firstPos = firstPos;
    return band;
}

// The cells as an image of their colours, asked for `strip` rows at a time,
// from the bottom up where asked.
QImage imageOf(const picture::Cells &cells, int strip, bool bottomUp = false)
{
    const QVector<QRgb> table = cells.colourTable();
    QImage image(cells.width(), cells.height(),
                 table.isEmpty() ? QImage::Format_RGB32 : QImage::Format_Indexed8);
    image.setColorTable(table);
    for (int done = 0; done < cells.height(); done += strip) {
        const int count = std::min(strip, cells.height() - done);
        const int first = bottomUp ? cells.height() - done - count : done;
        if (!cells.rows(first, count, image.scanLine(first), image.bytesPerLine(), nullptr))
            return {};
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

// Cells in stripes a cell wide, Fg and Bg (8-bit, or 32-bit without a
// table), that count the rows asked of them.
class Stripes : public picture::Cells
{
public:
    Stripes(int width, int height, bool table = true) : w(width), h(height), indexed(table) {}
    int width() const override { return w; }
    int height() const override { return h; }
    QVector<QRgb> colourTable() const override
    {
        return indexed ? QVector<QRgb>{ Fg, Bg } : QVector<QRgb>{};
    }
    bool rows(int first, int count, uchar *out, qsizetype stride,
              const std::atomic<bool> *) const override
    {
        asked += count;
        for (int i = 0; i < count; ++i) {
            for (int x = 0; x < w; ++x) {
                if (indexed)
                    out[i * stride + x] = uchar(x % 2);
                else
                    reinterpret_cast<QRgb *>(out + i * stride)[x] = x % 2 ? Bg : Fg;
            }
        }
        last = std::max(last, first + count - 1);
        return true;
    }
    mutable int asked = 0;
    mutable int last = -1;

private:
    int w, h;
    bool indexed;
};

// The files in a folder, temporary ones included.
QStringList filesIn(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class TestPicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }

    void colours_data();
    void colours();
    void defaultPrime();
    void colourTables();
    void legend_data();
    void legend();
    void formats();
    void modeNames();
    void sampledCentredBand();
    void bandInSlices();
    void stepZeroCountsAsOne();
    void enlargedAndWritten();
    void writtenInStrips();
    void cancelled();
    void tooLarge();
    void svgFile();
    void svgCountStopsAtTheLimit();
    void centredLayoutNextToTheMainWindow();
};

void TestPicture::colours_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<uint>("modulus");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QRgb>("colour");

    const uint outside = residue::Outside;
    QTest::newRow("mask 0") << Mode::Mask << 6u << 0u << Bg;
    QTest::newRow("mask 5") << Mode::Mask << 6u << 5u << Fg;
    QTest::newRow("mask outside") << Mode::Mask << 6u << outside << Bg;
    QTest::newRow("residue 0") << Mode::Residues << 7u << 0u << Bg;
    QTest::newRow("residue 1: red") << Mode::Residues << 7u << 1u << qRgb(255, 0, 0);
    QTest::newRow("residue 4 of 7: cyan") << Mode::Residues << 7u << 4u << qRgb(0, 255, 255);
    QTest::newRow("residue 3 of 5: 765") << Mode::Residues << 5u << 3u << qRgb(0, 255, 255);
    QTest::newRow("residue 2 of 5: 382") << Mode::Residues << 5u << 2u << qRgb(128, 255, 0);
    QTest::newRow("last residue of 10^6") << Mode::Residues << 1000000u << 999999u
                                          << qRgb(255, 0, 1);
    QTest::newRow("residue outside") << Mode::Residues << 7u << outside << Bg;
    QTest::newRow("v = 0") << Mode::Valuation << 8u << 0u << Fg;
    QTest::newRow("v = 1") << Mode::Valuation << 8u << 1u << qRgb(0x31, 0x68, 0x8E);
    QTest::newRow("v = 3") << Mode::Valuation << 8u << 3u << qRgb(0x26, 0x84, 0x8D);
    QTest::newRow("v = 32") << Mode::Valuation << 8u << 32u << qRgb(0x7A, 0xD1, 0x51);
    QTest::newRow("v = 48") << Mode::Valuation << 8u << 48u << qRgb(0xBB, 0xDC, 0x3B);
    QTest::newRow("v = 64") << Mode::Valuation << 8u << 64u << qRgb(0xFD, 0xE7, 0x25);
    QTest::newRow("v = 200") << Mode::Valuation << 8u << 200u << qRgb(0xFD, 0xE7, 0x25);
    QTest::newRow("v outside") << Mode::Valuation << 8u << outside << Bg;
}

void TestPicture::colours()
{
    QFETCH(Mode, mode);
    QFETCH(uint, modulus);
    QFETCH(uint, value);
    QFETCH(QRgb, colour);
    const picture::Colours colours(mode, modulus, 0, Fg, Bg);
    QCOMPARE(colours.colour(value), colour);
    QCOMPARE(colours.quantity(), mode == Mode::Valuation ? residue::Quantity::Valuation
                                                         : residue::Quantity::Residue);
}

void TestPicture::defaultPrime()
{
    const auto prime = [](std::uint32_t m, std::uint64_t p) {
        return picture::Colours(Mode::Valuation, m, p, Fg, Bg).prime();
    };
    QCOMPARE(prime(45, 0), std::uint64_t(3));
    QCOMPARE(prime(49, 0), std::uint64_t(7));
    QCOMPARE(prime(999983, 0), std::uint64_t(999983));
    QCOMPARE(prime(1000000, 0), std::uint64_t(2));
    QCOMPARE(prime(1000000, 7), std::uint64_t(7));
}

// Every table entry is the colour of the values it stands for; residues up
// to 256 and valuations up to 63 have colours of their own.
void TestPicture::colourTables()
{
    for (const auto &[mode, m] : { std::pair{ Mode::Mask, 12u }, { Mode::Residues, 2u },
                                   { Mode::Residues, 97u }, { Mode::Residues, 256u },
                                   { Mode::Valuation, 1000u } }) {
        const picture::Colours colours(mode, m, 0, Black, White);
        const QVector<QRgb> table = colours.colourTable();
        QVERIFY(!table.isEmpty() && table.size() <= 256);
        const std::uint32_t top = mode == Mode::Valuation ? 100 : m;
        QSet<QRgb> seen;
        for (std::uint32_t v = 0; v < top; ++v) {
            QCOMPARE(table.value(colours.tableIndex(v)), colours.colour(v));
            if (mode != Mode::Mask && (mode == Mode::Residues || v < 64))
                seen.insert(colours.colour(v));
        }
        QCOMPARE(table.value(colours.tableIndex(residue::Outside)), White);
        if (mode == Mode::Residues)
            QCOMPARE(seen.size(), int(m));
        if (mode == Mode::Valuation)
            QCOMPARE(seen.size(), 64);
    }
    QVERIFY(picture::Colours(Mode::Residues, 257, 0, Black, White).colourTable().isEmpty());
}

void TestPicture::legend_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<uint>("modulus");
    QTest::addColumn<int>("maxEntries");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("mask") << Mode::Mask << 7u << 8 << QStringList{ "0", "1-6" };
    QTest::newRow("mask 2") << Mode::Mask << 2u << 8 << QStringList{ "0", "1" };
    QTest::newRow("residues") << Mode::Residues << 5u << 8
                              << QStringList{ "0", "1", "2", "3", "4" };
    QTest::newRow("residues grouped")
        << Mode::Residues << 1000u << 4 << QStringList{ "0", "1-333", "334-666", "667-999" };
    QTest::newRow("valuation") << Mode::Valuation << 9u << 4
                               << QStringList{ "0", "1", "2", ">= 3" };
    QTest::newRow("one entry") << Mode::Residues << 5u << 1 << QStringList{ "0" };
    QTest::newRow("none") << Mode::Mask << 5u << 0 << QStringList{};
}

void TestPicture::legend()
{
    QFETCH(Mode, mode);
    QFETCH(uint, modulus);
    QFETCH(int, maxEntries);
    QFETCH(QStringList, labels);
    const picture::Colours colours(mode, modulus, 0, Fg, Bg);
    const auto entries = colours.legend(maxEntries);
    QStringList got;
    for (const auto &entry : entries)
        got.append(entry.label);
    QCOMPARE(got, labels);
    // Each entry shows the colour of a value it names.
    for (const auto &entry : entries) {
        const QString first = entry.label.section(QLatin1Char('-'), 0, 0).remove(">= ");
        const QString last = entry.label.section(QLatin1Char('-'), -1).remove(">= ");
        bool found = false;
        for (uint v = first.toUInt(); v <= last.toUInt() && !found; ++v)
            found = colours.colour(v) == entry.colour;
        QVERIFY2(found, qPrintable(entry.label));
    }
}

void TestPicture::formats()
{
    using picture::Format;
    QVERIFY(picture::formatOf("a/b.png") == Format::Png);
    QVERIFY(picture::formatOf("B.BMP") == Format::Bmp);
    QVERIFY(picture::formatOf("x.y.Svg") == Format::Svg);
    QVERIFY(!picture::formatOf("a.jpg"));
    QVERIFY(!picture::formatOf("png"));
    QVERIFY(!picture::formatOf("dir.png/file"));
    // Names as bytes, in any encoding.
    QVERIFY(picture::formatOf(QByteArray("caf\xe9.PNG")) == Format::Png);
    QVERIFY(!picture::formatOf(QByteArray("out.png\xff")));
    QVERIFY(!picture::formatOf(QByteArray("\xff.png/out")));
}

// The modes' names as --help and the command line written for a view spell
// them: each mode once, each name back to its mode, nothing else a mode.
void TestPicture::modeNames()
{
    const std::pair<Mode, QByteArray> spelt[] = { { Mode::Mask, "mask" },
                                                  { Mode::Residues, "residues" },
                                                  { Mode::Valuation, "valuation" } };
    QCOMPARE(std::size(picture::ModeNames), std::size(spelt));
    for (const auto &[mode, name] : spelt) {
        QCOMPARE(picture::modeName(mode), QString::fromLatin1(name));
        QVERIFY(picture::modeNamed(name) == mode);
    }
    for (const QByteArray name : { "", "Mask", "residue", "valuation ", "colour" })
        QVERIFY2(!picture::modeNamed(name), name.constData());
}

// The explorer's zoomed-out views: every s-th cell of a centred band far
// down the triangle, at its left edge (so that part lies outside), both
// renderers, against the binary-digit rule.
void TestPicture::sampledCentredBand()
{
    const picture::Colours colours(Mode::Mask, 2, 0, Fg, Bg);
    const residue::Modulus modulus(2);
    residue::Band band;
    band.firstRow = (1ULL << 40) + 1;
    band.rows = 40;
    band.columns = 50;
    band.firstPos = -100;
    band.step = 7;
    band.centred = true;
    const QImage cells = picture::renderCells(modulus, band, colours);
    QCOMPARE(cells.size(), QSize(50, 40));
    QCOMPARE(cells.format(), QImage::Format_RGB32);
    const QImage strips = imageOf(picture::BandCells(modulus, band, colours), 7);
    QCOMPARE(strips.size(), QSize(50, 40));
    int foreground = 0, outside = 0;
    for (int i = 0; i < 40; ++i) {
        const std::uint64_t n = band.firstRow + std::uint64_t(i) * band.step;
        const std::int64_t start = band.firstPos + std::int64_t((n + 1) / 2)
                                   - std::int64_t((band.firstRow + 1) / 2);
        for (int j = 0; j < 50; ++j) {
            const QRgb want = odd(n, start + j * std::int64_t(band.step)) ? Fg : Bg;
            foreground += want == Fg;
            outside += start + j * std::int64_t(band.step) < 0;
            QCOMPARE(cells.pixel(j, i), want);
            QCOMPARE(strips.pixel(j, i), want);
        }
    }
    QVERIFY(foreground > 100 && outside > 100);
}

// A band of more cells than one slice holds, starting on an odd row, so
// that the slices below the first must find their own centred start; the
// same cells asked for in strips from the bottom up.
void TestPicture::bandInSlices()
{
    const picture::Colours colours(Mode::Mask, 2, 0, Fg, Bg);
    const residue::Modulus modulus(2);
    residue::Band band = parityBand(3001, 1800, 4801, (3001 + 1) / 2 - (4800 + 1) / 2);
    band.centred = true;
    const QImage cells = picture::renderCells(modulus, band, colours);
    const picture::BandCells strips(modulus, band, colours);
    QCOMPARE(strips.colourTable().size(), 2);
    QCOMPARE(imageOf(strips, 77, true), cells);
    const auto centred = [](std::uint64_t n) {
        return std::int64_t((n + 1) / 2) - std::int64_t((4800 + 1) / 2);
    };
    QCOMPARE(wrongParityCell(cells, band.firstRow, centred), QString());
}

// A step of 0 is a step of 1, in every slice of a band of more cells than
// one slice holds (4M), and in strips asked for out of order.
void TestPicture::stepZeroCountsAsOne()
{
    const picture::Colours colours(Mode::Mask, 2, 0, Fg, Bg);
    const residue::Modulus modulus(2);
    // Slices of 2097 rows: the second, wrongly, would show the first rows
    // again (not rows 2048 apart, which share their parities for k < 2048).
    residue::Band band = parityBand(5001, 2200, 2000);
    band.step = 0;
    const auto aligned = [](std::uint64_t) { return std::int64_t(0); };
    QCOMPARE(wrongParityCell(picture::renderCells(modulus, band, colours), band.firstRow, aligned),
             QString());
    QCOMPARE(wrongParityCell(imageOf(picture::BandCells(modulus, band, colours), 1000, true),
                             band.firstRow, aligned),
             QString());
}

// Cells of any colours enlarged to exact blocks, and written as BMP.
void TestPicture::enlargedAndWritten()
{
    QImage cells(5, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            cells.setPixel(x, y, qRgb(40 * x, 60 * y, 7 * x * y));
    QImage indexed(5, 4, QImage::Format_Indexed8);
    indexed.setColorTable({ Fg, Bg });
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            indexed.setPixel(x, y, (x + y) % 2);

    for (const QImage &source : { cells, indexed }) {
        const QImage big = picture::enlarged(source, 3);
        QCOMPARE(big.size(), QSize(15, 12));
        QCOMPARE(big.format(), source.format());
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 15; ++x)
                QCOMPARE(big.pixel(x, y), source.pixel(x / 3, y / 3));
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("cells.bmp");
    QCOMPARE(picture::writePicture(cells, 3, path), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Bmp bmp = parseBmp(file.readAll());
    QVERIFY2(bmp.error.isEmpty(), qPrintable(bmp.error));
    QCOMPARE(bmp.pixels, picture::enlarged(cells, 3));

    const QString missing = dir.filePath("no/such/folder/cells.png");
    QCOMPARE(picture::writePicture(cells, 2, missing),
             QStringLiteral("Cannot create file %1.").arg(QDir::toNativeSeparators(missing)));
}

// A band of more cells than a strip holds, written bottom row first as a
// 4-bit BMP file, read back by hand; progress goes up to 1.
void TestPicture::writtenInStrips()
{
    const picture::Colours colours(Mode::Mask, 2, 0, Fg, Bg);
    const residue::Modulus modulus(2);
    const picture::BandCells cells(modulus, parityBand(3000, 2100, 2047, 100), colours);

    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("strips.bmp"));
    std::vector<double> reports;
    picture::Progress progress;
    progress.report = [&](double done) { reports.push_back(done); };
    QVERIFY(picture::writePicture(cells, 1, picture::Format::Bmp, path, progress).ok());
    QVERIFY(reports.size() > 10);
    QVERIFY(std::is_sorted(reports.begin(), reports.end()));
    QCOMPARE(reports.back(), 1.0);

    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QImage read = readPalettedBmp(file.readAll());
    QCOMPARE(read.size(), QSize(2047, 2100));
    QCOMPARE(wrongParityCell(read, 3000, [](std::uint64_t) { return std::int64_t(100); }),
             QString());
}

// Cancelled half way, in every format: the old file stays, and no
// temporary file is left.
void TestPicture::cancelled()
{
    const picture::Colours colours(Mode::Residues, 999983, 0, Fg, Bg);
    const residue::Modulus modulus(999983);
    residue::Band band;
    band.rows = 3000;
    band.columns = 3000;
    const picture::BandCells cells(modulus, band, colours);
    for (const auto format : { picture::Format::Png, picture::Format::Bmp, picture::Format::Svg }) {
        QTemporaryDir dir;
        const QString path = dir.filePath("old");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        std::atomic<bool> stop{ false };
        double last = 0;
        picture::Progress progress;
        progress.cancel = &stop;
        progress.report = [&](double done) {
            last = done;
            if (done >= 0.5)
                stop = true;
        };
        const savefile::Result result =
            picture::writePicture(cells, 1, format, QFile::encodeName(path), progress);
        QVERIFY(result == savefile::Status::Cancelled);
        QVERIFY(last < 0.6);
        QCOMPARE(filesIn(dir), QStringList{ "old" });
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }
}

// Pictures past the limits are refused before any work: nothing is asked of
// the cells and no file is made.
void TestPicture::tooLarge()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("big"));
    using picture::Format;
    // 24-bit BMP files of 65536 x 65536 and 37838 x 37838 pixels reach 4 GiB;
    // 4-bit ones of 65536 x 65536 pixels do not (2 GiB).
    QCOMPARE(picture::bmpFileSize(65536, 65536, 2), 54 + 8 + 32768LL * 65536);
    QCOMPARE(picture::bmpFileSize(37838, 37838, 0), 54 + 113516LL * 37838);
    QCOMPARE(picture::bmpFileSize(37837, 37837, 0), 54 + 113512LL * 37837);
    QCOMPARE(picture::bmpFileSize(9, 1, 7), 54 + 28 + 8);
    QCOMPARE(picture::bmpFileSize(71, 2, 256), 54 + 1024 + 72 * 2);
    for (const auto &[format, width, height, cell] :
         { std::tuple{ Format::Bmp, 37838, 37838, 1 }, { Format::Png, 65537, 1, 1 },
           { Format::Png, 1, 32769, 2 }, { Format::Svg, 16385, 1, 4 } }) {
        const Stripes cells(width, height, false);
        const savefile::Result result = picture::writePicture(cells, cell, format, path);
        QVERIFY(result == savefile::Status::CannotCreate);
        QCOMPARE(result.error, EFBIG);
        QCOMPARE(cells.asked, 0);
        QCOMPARE(filesIn(dir), QStringList());
    }
    // A 4-bit BMP file of 65536 x 65536 pixels is not too large.
    QVERIFY(picture::bmpFileSize(65536, 65536, 2) <= picture::MaxBmpFileSize);
}

void TestPicture::svgFile()
{
    // Two rows of runs: A A B B B / B C C B A. B makes the most runs
    // (three), so it is the background rectangle; three elements remain.
    const QRgb a = qRgb(1, 2, 3), b = qRgb(250, 251, 252), c = qRgb(0, 128, 255);
    QImage cells(5, 2, QImage::Format_RGB32);
    const QRgb rows[2][5] = { { a, a, b, b, b }, { b, c, c, b, a } };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            cells.setPixel(x, y, rows[y][x]);
    QCOMPARE(picture::svgElements(cells), qint64(3));

    QTemporaryDir dir;
    const QString path = dir.filePath("cells.svg");
    QCOMPARE(picture::writePicture(cells, 4, path), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("width=\"20\" height=\"8\" viewBox=\"0 0 20 8\""));
    const QList<QByteArray> rects = {
        "<rect width=\"20\" height=\"8\" fill=\"#fafbfc\"/>",
        "<rect x=\"0\" y=\"0\" width=\"8\" height=\"4\" fill=\"#010203\"/>",
        "<rect x=\"4\" y=\"4\" width=\"8\" height=\"4\" fill=\"#0080ff\"/>",
        "<rect x=\"16\" y=\"4\" width=\"4\" height=\"4\" fill=\"#010203\"/>",
    };
    qsizetype at = 0;
    for (const QByteArray &rect : rects) {
        const qsizetype found = text.indexOf(rect, at);
        QVERIFY2(found > at, rect.constData());
        at = found;
    }
    QCOMPARE(text.count("<rect"), 4);
    QVERIFY(text.trimmed().endsWith("</svg>"));
}

// --rows 1..255 gives the main window's picture for factor 2 shifted one
// column right, plus the bottom row's first cell, C(255, 0), which the main
// window's 255-pixel raster leaves out.
void TestPicture::centredLayoutNextToTheMainWindow()
{
    TMainForm form;
    form.DrawTriangle(2, clBlack, clWhite, TMainFormProbe::Mode::CompleteTriangle);
    const QImage window = TMainFormProbe::pic(form).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(window.size(), QSize(255, 255));

    QTemporaryDir dir;
    const QString path = dir.filePath("main.bmp");
    QProcess program;
    program.start(QStringLiteral(VELMORA_EXECUTABLE),
                  { "--export", path, "--modulus", "2", "--rows", "1..255" });
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QImage exported = readPalettedBmp(file.readAll());
    QCOMPARE(exported.size(), QSize(256, 255));

    QCOMPARE(exported.copy(1, 0, 255, 255), window);
    for (int y = 0; y < 255; ++y)
        QCOMPARE(exported.pixel(0, y), y == 254 ? Black : White);
}

// The count of an SVG file's elements stops as soon as they pass the limit,
// rather than after the whole picture; below the limit it is complete.
void TestPicture::svgCountStopsAtTheLimit()
{
    // 1000 runs a row: a background of 500 and 500 elements.
    const Stripes cells(1000, 100000);
    const auto over = picture::countSvgRuns(cells, 10000);
    QVERIFY(over && !over->complete);
    QVERIFY(over->elements > 10000 && over->elements <= 10500);
    QVERIFY2(cells.last < 50000, qPrintable(QString::number(cells.last)));

    const Stripes few(1000, 20);
    const auto under = picture::countSvgRuns(few, 10000);
    QVERIFY(under && under->complete);
    QCOMPARE(under->elements, qint64(20 * 500));
    QCOMPARE(under->background, Fg);
    QCOMPARE(few.asked, 20);
}

QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
