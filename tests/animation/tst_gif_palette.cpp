// The palettes of GIF frames, without an encoder: frames of a few colours
// drawn here, against palettes and indices worked out by hand.

#include "animation/GifPalette.h"

#include <QtTest>

#include <vector>

using animation::GifPalette;
using animation::GifPalettes;
using animation::IndexedFrame;

namespace {

constexpr QRgb Black = 0x000000;
constexpr QRgb Red = 0xFF0000;
constexpr QRgb Green = 0x00FF00;
constexpr QRgb White = 0xFFFFFF;
constexpr QRgb A = 0x102030;
constexpr QRgb B = 0x405060;
constexpr QRgb C = 0x708090;
constexpr QRgb D = 0xA0B0C0;

constexpr uint8_t Untouched = 0xEE;
constexpr int Margin = 3; // bytes past each line that are not the frame's

// A frame from its lines of colours (0xRRGGBB).
QImage picture(const std::vector<std::vector<QRgb>> &lines)
{
    QImage image(int(lines[0].size()), int(lines.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, lines[size_t(y)][size_t(x)]);
    return image;
}

// What index() made of a frame: its indices line by line, without the
// margin, and the rest of IndexedFrame.
struct Indexed
{
    bool ok = false;
    std::vector<std::vector<int>> indices;
    bool marginUntouched = true;
    GifPalette palette {};
    bool globalPalette = false;
    bool changesOnly = false;
};

Indexed indexed(GifPalettes &palettes, const QImage &image)
{
    const int stride = image.width() + Margin;
    std::vector<uint8_t> memory(size_t(stride) * size_t(image.height()), Untouched);
    IndexedFrame frame;
    frame.indices = memory.data();
    frame.stride = stride;
    Indexed result;
    result.ok = palettes.index(image, frame);
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t *line = memory.data() + size_t(y) * size_t(stride);
        result.indices.emplace_back(line, line + image.width());
        for (int x = image.width(); x < stride; ++x)
            result.marginUntouched = result.marginUntouched && line[x] == Untouched;
    }
    result.palette = frame.palette;
    result.globalPalette = frame.globalPalette;
    result.changesOnly = frame.changesOnly;
    return result;
}

// A palette that begins with `colours`, opaque, the rest repeating the
// first of them.
GifPalette paletteOf(const std::vector<QRgb> &colours)
{
    GifPalette palette;
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = 0xFF000000u | colours[i < colours.size() ? i : 0];
    return palette;
}

// `count` (up to 512) different colours.
std::vector<QRgb> distinct(int count)
{
    std::vector<QRgb> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back(qRgb(i % 256, i / 256 * 128, 255 - i % 256) & 0xFFFFFFu);
    return colours;
}

} // namespace

class TestGifPalette : public QObject
{
    Q_OBJECT

private slots:
    void firstFrame();
    void framesInTurn();
    void mostColours();
    void tooManyColours();
    void tooManyAfterTheGlobalPalette();
};

// The first frame's colours in the order they are met, row by row; its
// palette becomes the global one; it is stored whole. Black counts as a
// colour like any other.
void TestGifPalette::firstFrame()
{
    GifPalettes palettes;
    const Indexed frame = indexed(palettes, picture({ { Black, Red, Black, Green },
                                                      { Green, Green, Red, White } }));
    QVERIFY(frame.ok);
    QCOMPARE(frame.indices, (std::vector<std::vector<int>> { { 0, 1, 0, 2 }, { 2, 2, 1, 3 } }));
    QVERIFY(frame.marginUntouched);
    QCOMPARE(frame.palette, paletteOf({ Black, Red, Green, White }));
    QVERIFY(frame.globalPalette);
    QVERIFY(!frame.changesOnly);
}

// Frames one after the other. A frame whose colours are all in the global
// palette takes it; any other has a palette of its own, and is stored whole,
// as is the frame after it. Where a frame and the one before both have the
// global palette only the changes are stored: nothing, for a frame that is
// the same as the one before (its indices are the same).
void TestGifPalette::framesInTurn()
{
    struct Step
    {
        const char *what;
        std::vector<QRgb> pixels;
        std::vector<int> indices;
        std::vector<QRgb> palette;
        bool global;
        bool changesOnly;
    };
    const std::vector<Step> steps {
        { "first", { A, B, B, A }, { 0, 1, 1, 0 }, { A, B }, true, false },
        { "the same again", { A, B, B, A }, { 0, 1, 1, 0 }, { A, B }, true, true },
        { "fewer colours", { B, B, B, B }, { 1, 1, 1, 1 }, { A, B }, true, true },
        { "a new colour", { A, A, C, A }, { 0, 0, 1, 0 }, { A, C }, false, false },
        { "the same again", { A, A, C, A }, { 0, 0, 1, 0 }, { A, C }, false, false },
        { "new colours only", { C, D, C, D }, { 0, 1, 0, 1 }, { C, D }, false, false },
        { "back to the first colours", { B, A, B, A }, { 1, 0, 1, 0 }, { A, B }, true, false },
        { "the same again", { B, A, B, A }, { 1, 0, 1, 0 }, { A, B }, true, true },
    };
    GifPalettes palettes;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        const QByteArray where = QByteArray::number(qulonglong(i)) + ", " + step.what;
        const Indexed frame = indexed(palettes, picture({ step.pixels }));
        QVERIFY2(frame.ok, where);
        QVERIFY2(frame.indices == std::vector<std::vector<int>> { step.indices }, where);
        QVERIFY2(frame.palette == paletteOf(step.palette), where);
        QVERIFY2(frame.globalPalette == step.global, where);
        QVERIFY2(frame.changesOnly == step.changesOnly, where);
        QVERIFY2(frame.marginUntouched, where);
    }
}

// 256 colours fill the palette: each its own index, none repeated.
void TestGifPalette::mostColours()
{
    const std::vector<QRgb> colours = distinct(256);
    std::vector<std::vector<QRgb>> lines(16);
    for (int i = 0; i < 256; ++i)
        lines[size_t(i / 16)].push_back(colours[size_t(i)]);
    GifPalettes palettes;
    const Indexed frame = indexed(palettes, picture(lines));
    QVERIFY(frame.ok);
    for (int i = 0; i < 256; ++i) {
        QCOMPARE(frame.indices[size_t(i / 16)][size_t(i % 16)], i);
        QCOMPARE(frame.palette[size_t(i)], 0xFF000000u | colours[size_t(i)]);
    }
    QVERIFY(frame.globalPalette);
}

// A 257th colour, met last, is one too many: the frame is refused, and it
// leaves no global palette behind, so the frame after it makes that.
void TestGifPalette::tooManyColours()
{
    std::vector<QRgb> line = distinct(257);
    line.insert(line.begin() + 100, line.begin(), line.begin() + 50); // colours met again
    GifPalettes palettes;
    QVERIFY(!indexed(palettes, picture({ line })).ok);

    const Indexed next = indexed(palettes, picture({ { C, D, D } }));
    QVERIFY(next.ok);
    QCOMPARE(next.indices, (std::vector<std::vector<int>> { { 0, 1, 1 } }));
    QCOMPARE(next.palette, paletteOf({ C, D }));
    QVERIFY(next.globalPalette);
    QVERIFY(!next.changesOnly);
}

// The encoder indexes the frame reduced to 256 colours in place of one it
// refused: after a frame with the global palette, the reduced frame is
// stored as changes where all its colours are in that palette, and whole
// where it needs one of its own.
void TestGifPalette::tooManyAfterTheGlobalPalette()
{
    const std::vector<QRgb> many = distinct(300);
    for (bool newColour : { false, true }) {
        GifPalettes palettes;
        QVERIFY(indexed(palettes, picture({ { A, B } })).ok);
        QVERIFY(!indexed(palettes, picture({ many })).ok);
        const Indexed reduced = indexed(palettes, picture({ { B, newColour ? C : B } }));
        QVERIFY(reduced.ok);
        QCOMPARE(reduced.indices, (std::vector<std::vector<int>> { { newColour ? 0 : 1, 1 } }));
        QCOMPARE(reduced.palette, newColour ? paletteOf({ B, C }) : paletteOf({ A, B }));
        QCOMPARE(reduced.globalPalette, !newColour);
        QCOMPARE(reduced.changesOnly, !newColour);
    }
}

QTEST_GUILESS_MAIN(TestGifPalette)
#include "tst_gif_palette.moc"
