// The conversion of frames to Y'CbCr planes, without an encoder: every
// value against the BT.709 formulas worked out here in floating point, and
// the 4:2:0 colour of a block against those formulas applied to the block's
// mean colour.

#include "animation/YCbCr.h"

#include <QtTest>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using animation::Chroma;
using animation::YCbCr;
using animation::YCbCrConverter;
using animation::YCbCrPlanes;

namespace {

// Y', Cb and Cr unrounded, from R, G and B (0 to 255, means of pixels too):
// BT.709, Kr = 0.2126, Kb = 0.0722, limited range.
struct Exact
{
    double y, cb, cr;
};

Exact bt709(double r, double g, double b)
{
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double luma = kr * r + kg * g + kb * b; // 0 .. 255
    return { 16 + 219 * luma / 255, 128 + 112 * (b - luma) / (255 * (1 - kb)),
             128 + 112 * (r - luma) / (255 * (1 - kr)) };
}

// Whether `got` is `exact` rounded to the nearest whole number; at a half
// (where floating point cannot tell which side the exact value lies),
// either neighbour.
bool roundsTo(int got, double exact)
{
    const double fraction = exact - std::floor(exact);
    if (std::fabs(fraction - 0.5) < 1e-9)
        return got == int(std::floor(exact)) || got == int(std::ceil(exact));
    return got == int(std::lround(exact));
}

int red(QRgb c) { return int(c >> 16 & 0xFF); }
int green(QRgb c) { return int(c >> 8 & 0xFF); }
int blue(QRgb c) { return int(c & 0xFF); }

// Planes with a margin past each line that must stay untouched.
constexpr uint8_t Untouched = 0xEE;
constexpr int Margin = 5;

struct Planes
{
    Planes(QSize size, Chroma chroma)
        : width(size.width()), height(size.height()),
          chromaWidth(chroma == Chroma::Yuv444 ? width : (width + 1) / 2),
          chromaHeight(chroma == Chroma::Yuv444 ? height : (height + 1) / 2),
          y(std::size_t(width + Margin) * std::size_t(height), Untouched),
          cb(std::size_t(chromaWidth + Margin) * std::size_t(chromaHeight), Untouched),
          cr(cb)
    {
    }
    YCbCrPlanes planes()
    {
        return { y.data(), cb.data(), cr.data(), width + Margin, chromaWidth + Margin,
                 chromaWidth + Margin };
    }
    int lumaAt(int x, int row) const { return y[std::size_t(row * (width + Margin) + x)]; }
    int cbAt(int x, int row) const { return cb[std::size_t(row * (chromaWidth + Margin) + x)]; }
    int crAt(int x, int row) const { return cr[std::size_t(row * (chromaWidth + Margin) + x)]; }
    bool marginsUntouched() const
    {
        for (int row = 0; row < height; ++row)
            for (int x = width; x < width + Margin; ++x)
                if (lumaAt(x, row) != Untouched)
                    return false;
        for (int row = 0; row < chromaHeight; ++row)
            for (int x = chromaWidth; x < chromaWidth + Margin; ++x)
                if (cbAt(x, row) != Untouched || crAt(x, row) != Untouched)
                    return false;
        return true;
    }

    int width, height, chromaWidth, chromaHeight;
    std::vector<uint8_t> y, cb, cr;
};

// A frame of `colours` (0xRRGGBB), at random with the seed.
QImage randomFrame(QSize size, const std::vector<QRgb> &colours, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, colours.size() - 1);
    QImage image(size, QImage::Format_RGB32);
    for (int row = 0; row < size.height(); ++row)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, row, 0xFF000000u | colours[pick(random)]);
    return image;
}

std::vector<QRgb> manyColours(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<QRgb> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back(random() & 0xFFFFFFu);
    return colours;
}

// Checks every value of the planes made of `image` against the formulas:
// Y' of each pixel; Cb and Cr of each pixel (4:4:4) or of each block's mean
// colour (4:2:0), a block at an odd edge the mean of the pixels it has.
void checkPlanes(const QImage &image, Chroma chroma, const Planes &planes)
{
    QVERIFY(planes.marginsUntouched());
    const int side = chroma == Chroma::Yuv444 ? 1 : 2;
    for (int row = 0; row < image.height(); ++row)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, row);
            const Exact e = bt709(red(c), green(c), blue(c));
            if (!roundsTo(planes.lumaAt(x, row), e.y))
                QFAIL(qPrintable(QStringLiteral("Y' of pixel (%1, %2), colour %3: %4, not %5")
                                     .arg(x).arg(row).arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                     .arg(planes.lumaAt(x, row)).arg(e.y)));
        }
    for (int row = 0; row < image.height(); row += side)
        for (int x = 0; x < image.width(); x += side) {
            double r = 0, g = 0, b = 0;
            int count = 0;
            for (int dy = 0; dy < side && row + dy < image.height(); ++dy)
                for (int dx = 0; dx < side && x + dx < image.width(); ++dx) {
                    const QRgb c = image.pixel(x + dx, row + dy);
                    r += red(c);
                    g += green(c);
                    b += blue(c);
                    ++count;
                }
            const Exact e = bt709(r / count, g / count, b / count);
            const int cb = planes.cbAt(x / side, row / side);
            const int cr = planes.crAt(x / side, row / side);
            if (!roundsTo(cb, e.cb) || !roundsTo(cr, e.cr))
                QFAIL(qPrintable(QStringLiteral("Cb, Cr of the block at (%1, %2): %3, %4, not "
                                                "%5, %6")
                                     .arg(x).arg(row).arg(cb).arg(cr).arg(e.cb).arg(e.cr)));
        }
}

} // namespace

Q_DECLARE_METATYPE(Chroma)

class TestYCbCr : public QObject
{
    Q_OBJECT

private slots:
    // The corners of the colour cube, as tables of BT.709 give them, and
    // then every colour against the formulas.
    void colours()
    {
        const struct
        {
            QRgb rgb;
            YCbCr want;
        } known[] = {
            { 0x000000, { 16, 128, 128 } },  { 0xFFFFFF, { 235, 128, 128 } },
            { 0xFF0000, { 63, 102, 240 } },  { 0x00FF00, { 173, 42, 26 } },
            { 0x0000FF, { 32, 240, 118 } },  { 0xFFFF00, { 219, 16, 138 } },
            { 0x00FFFF, { 188, 154, 16 } },  { 0xFF00FF, { 78, 214, 230 } },
        };
        for (const auto &k : known)
            QCOMPARE(animation::toYCbCr(0xFF000000u | k.rgb), k.want);
        // The alpha byte is not looked at.
        QCOMPARE(animation::toYCbCr(0x00FF0000u), (YCbCr{ 63, 102, 240 }));

        for (int r = 0; r < 256; ++r)
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; ++b) {
                    const YCbCr got = animation::toYCbCr(QRgb(r << 16 | g << 8 | b));
                    const Exact e = bt709(r, g, b);
                    if (!roundsTo(got.y, e.y) || !roundsTo(got.cb, e.cb) || !roundsTo(got.cr, e.cr))
                        QFAIL(qPrintable(QStringLiteral("(%1, %2, %3): %4 %5 %6, not %7 %8 %9")
                                             .arg(r).arg(g).arg(b)
                                             .arg(got.y).arg(got.cb).arg(got.cr)
                                             .arg(e.y).arg(e.cb).arg(e.cr)));
                }
    }

    // Frames of few colours and of more colours than the cache holds, even
    // and odd sizes, 4:4:4 and 4:2:0: every value against the formulas, and
    // nothing written past the planes' lines. One converter does them all
    // in turn, as one does every frame of a file, so that what the cache
    // kept of one frame meets the next.
    void frames_data()
    {
        QTest::addColumn<Chroma>("chroma");
        QTest::newRow("4:4:4") << Chroma::Yuv444;
        QTest::newRow("4:2:0") << Chroma::Yuv420;
    }
    void frames()
    {
        QFETCH(Chroma, chroma);
        const std::vector<QRgb> two = { 0x000000, 0xFFFFFF };
        const std::vector<QRgb> residues = { 0xFFFFFF, 0xE6194B, 0x3CB44B, 0xFFE119, 0x4363D8,
                                             0xF58231, 0x911EB4, 0x46F0F0 };
        const std::vector<QRgb> many = manyColours(20000, 7);
        const struct
        {
            const char *name;
            QSize size;
            const std::vector<QRgb> &colours;
        } cases[] = {
            { "two colours", QSize(64, 48), two },
            { "residues", QSize(96, 64), residues },
            { "more colours than the cache holds", QSize(200, 150), many },
            { "residues again", QSize(96, 64), residues },
            { "odd width", QSize(33, 8), residues },
            { "odd height", QSize(16, 9), many },
            { "one pixel", QSize(1, 1), residues },
            { "many colours again, another order", QSize(200, 150), many },
        };
        YCbCrConverter converter;
        unsigned seed = 1;
        for (const auto &c : cases) {
            // Frames that are mostly blocks of one colour, as the
            // program's are, with single pixels of others.
            QImage image = randomFrame(c.size, c.colours, seed++);
            for (int row = 0; row + 1 < image.height(); row += 2)
                for (int x = 0; x + 1 < image.width(); x += 2)
                    if ((x / 2 + row / 2) % 3 != 0) {
                        const QRgb colour = image.pixel(x, row);
                        image.setPixel(x + 1, row, colour);
                        image.setPixel(x, row + 1, colour);
                        image.setPixel(x + 1, row + 1, colour);
                    }
            Planes planes(c.size, chroma);
            converter.convert(image, chroma, planes.planes());
            checkPlanes(image, chroma, planes);
            if (QTest::currentTestFailed())
                QFAIL(c.name);
        }
        // A picture in another format is converted as its RGB32 copy.
        const QImage frame = randomFrame(QSize(20, 10), residues, 99);
        Planes fromRgb(frame.size(), chroma), fromOther(frame.size(), chroma);
        converter.convert(frame, chroma, fromRgb.planes());
        converter.convert(frame.convertToFormat(QImage::Format_RGB888), chroma, fromOther.planes());
        QVERIFY(fromRgb.y == fromOther.y && fromRgb.cb == fromOther.cb && fromRgb.cr == fromOther.cr);
    }

    // 4:2:0 takes the colour of a block's mean, rounded once, not the mean
    // of its pixels' rounded colours: these four have Cb 238.44, 237.50,
    // 238.98 and 238.68, rounded 238, 238, 239 and 239, whose mean rounds
    // to 239; the mean of the four is 238.40.
    void blockMeanIsRoundedOnce()
    {
        QImage image(2, 2, QImage::Format_RGB32);
        image.setPixel(0, 0, 0xFF0002FDu);
        image.setPixel(1, 0, 0xFF0300FAu);
        image.setPixel(0, 1, 0xFF0003FFu);
        image.setPixel(1, 1, 0xFF0202FEu);
        Planes planes(image.size(), Chroma::Yuv420);
        YCbCrConverter converter;
        converter.convert(image, Chroma::Yuv420, planes.planes());
        QCOMPARE(planes.cbAt(0, 0), 238);
        checkPlanes(image, Chroma::Yuv420, planes);
    }

    // The cache keeps the colours a frame of the program's has: a second
    // frame of the same few colours works nothing out again.
    void cacheKeepsFewColours()
    {
        const std::vector<QRgb> residues = { 0xFFFFFF, 0xE6194B, 0x3CB44B, 0xFFE119, 0x4363D8 };
        YCbCrConverter converter;
        Planes planes(QSize(64, 64), Chroma::Yuv444);
        converter.convert(randomFrame(QSize(64, 64), residues, 1), Chroma::Yuv444, planes.planes());
        const auto misses = converter.misses();
        QVERIFY(misses >= residues.size());
        converter.convert(randomFrame(QSize(64, 64), residues, 2), Chroma::Yuv444, planes.planes());
        QCOMPARE(converter.misses(), misses);
        QCOMPARE(converter.lookups(), std::uint64_t(2 * 64 * 64));
    }
};

QTEST_APPLESS_MAIN(TestYCbCr)
#include "tst_ycbcr.moc"
