// The view library on its own: exact viewports (zooming back returns to the
// same lattice, the command line's N,K@Z describes every view), the outside
// colour and the valuation ramp against WCAG's formulas written out here,
// supersampled frames against Lucas's theorem, frames rendered in parts
// against the whole, and command lines that a shell reads back.

#include "view/Frame.h"
#include "view/ViewPicture.h"

#include "tests/explorer/oracle.h"

#include <QtTest>
#include <QProcess>

#include <cmath>
#include <random>

using view::Fraction;
using view::Scale;
using view::Viewport;
using view::Wide;

namespace {

double lin(int v)
{
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double contrastOf(QRgb a, QRgb b)
{
    auto lum = [](QRgb c) { return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c)); };
    const double x = lum(a) + 0.05, y = lum(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

Wide floorDiv(Wide a, Wide b)
{
    return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
}

// A view at a random scale of the zoom ladder, somewhere in the triangle.
Viewport randomView(std::mt19937_64 &random)
{
    static const Scale scales[] = { { 1, 1 },  { 2, 1 },  { 3, 1 },    { 12, 1 }, { 128, 1 },
                                    { 1, 2 },  { 1, 3 },  { 1, 1024 }, { 1, 6 },  { 1, 1u << 20 } };
    const Scale scale = scales[random() % std::size(scales)];
    const QSize size(int(50 + random() % 900), int(50 + random() % 700));
    const std::uint64_t n = random() % oracle::MaxRow;
    const std::uint64_t k = random() % (n + 1);
    Viewport v;
    v.setCentre(size, scale, Fraction::of(2 * view::cellOf(Wide(n), Wide(k)).column + 1, 2),
                Fraction::of(2 * Wide(n) + 1, 2));
    v.pan(QPoint(int(random() % 7) - 3, int(random() % 7) - 3));
    return v;
}

// Views of every parity each way, from a single pixel up, and scales from
// 128 pixels a cell to 2^54 cells a pixel, whole and between the levels.
const QSize Sizes[] = { { 1, 1 },   { 2, 2 },   { 37, 23 },  { 38, 24 },
                        { 37, 24 }, { 38, 23 }, { 600, 480 }, { 601, 481 } };
const Scale Scales[] = { { 1, 1 }, { 2, 1 }, { 3, 1 },  { 7, 4 },       { 128, 1 },
                         { 4, 7 }, { 1, 3 }, { 1, 16 }, { 1, 1u << 20 }, { 1, 1ull << 54 } };

// Whether the middle of one axis of a view, the point
// phase / D + (origin + size / 2) * cells / pixels, lies in [lo, hi) cells.
bool middleIn(const Scale &s, Wide phase, Wide origin, int size, Wide lo, Wide hi)
{
    const Wide p = Wide(s.pixels), q = Wide(s.cells), d = view::Denominator;
    const Wide twice = 2 * p * phase + (2 * origin + size) * q * d; // in 1 / (2 p d)
    return lo * 2 * p * d <= twice && twice < hi * 2 * p * d;
}

// A view that asked for origin `wanted` came out at `origin`: unmoved where
// its middle lay in [lo, hi), else moved towards it until it does, and not a
// pixel further.
QString clampedAxis(const Scale &s, Wide phase, int size, Wide wanted, Wide origin, Wide lo, Wide hi)
{
    if (middleIn(s, phase, wanted, size, lo, hi))
        return origin == wanted ? QString() : QStringLiteral("moved though the middle was in");
    if (!middleIn(s, phase, origin, size, lo, hi))
        return QStringLiteral("the middle is still out");
    const Wide back = origin > wanted ? origin - 1 : origin + 1;
    if (middleIn(s, phase, back, size, lo, hi))
        return QStringLiteral("moved a pixel more than it takes");
    return QString();
}

} // namespace

class TestView : public QObject
{
    Q_OBJECT

private slots:
    void outsideColour_data();
    void outsideColour();
    void valuationRampStandsOut();
    void outsideInColourTables();
    void zoomReturnsExactly();
    void zoomReturnsAtTheEdges_data();
    void zoomReturnsAtTheEdges();
    void clampMovesLeast();
    void centredExactly();
    void pixelsOfCells();
    void scales_data();
    void scales();
    void commandLineViewRoundTrip();
    void supersampledFrame_data();
    void supersampledFrame();
    void jitteredSamplesInTheirRuns();
    void jitteredFramesShowThePattern_data();
    void jitteredFramesShowThePattern();
    void partsEqualTheWhole();
    void fileNamesQuotedForTheShell();
};

void TestView::outsideColour_data()
{
    QTest::addColumn<QRgb>("fg");
    QTest::addColumn<QRgb>("bg");
    QTest::newRow("black on white") << QRgb(0xFF000000) << QRgb(0xFFFFFFFF);
    QTest::newRow("grey foreground") << QRgb(0xFF8A8A8A) << QRgb(0xFFFFFFFF);
    QTest::newRow("grey background") << QRgb(0xFF000000) << QRgb(0xFF707070);
    QTest::newRow("dark blue on cream") << QRgb(0xFF102030) << QRgb(0xFFF0E0D0);
    QTest::newRow("mid green foreground, near grey") << QRgb(0xFF3C9C3C) << QRgb(0xFFFFFFFF);
}

// #808080, or #C0C0C0 where the foreground or the background lies within
// 1.5 : 1 of it.
void TestView::outsideColour()
{
    QFETCH(QRgb, fg);
    QFETCH(QRgb, bg);
    const bool near = contrastOf(fg, 0xFF808080) <= 1.5 || contrastOf(bg, 0xFF808080) <= 1.5;
    QCOMPARE(view::outsideColour(fg, bg), near ? QRgb(0xFFC0C0C0) : QRgb(0xFF808080));
    QCOMPARE(QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("grey")), near);
    QCOMPARE(QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("grey")),
             view::outsideColour(fg, bg) == 0xFFC0C0C0);
}

// v = 0 in the default black foreground against v = 1: 3 : 1 at least.
void TestView::valuationRampStandsOut()
{
    const picture::Colours colours(picture::Mode::Valuation, 12, 0, 0xFF000000, 0xFFFFFFFF);
    QCOMPARE(colours.colour(0), QRgb(0xFF000000));
    QVERIFY(contrastOf(colours.colour(0), colours.colour(1)) >= 3);
}

// An outside colour of its own gets an entry of its own in 8-bit pictures;
// as the background it changes nothing.
void TestView::outsideInColourTables()
{
    for (const picture::Mode mode :
         { picture::Mode::Mask, picture::Mode::Residues, picture::Mode::Valuation }) {
        picture::Colours colours(mode, 10, 0, 0xFF000000, 0xFFFFFFFF);
        const QVector<QRgb> before = colours.colourTable();
        QCOMPARE(before[colours.tableIndex(residue::Outside)], QRgb(0xFFFFFFFF));
        colours.setOutside(0xFF808080);
        const QVector<QRgb> table = colours.colourTable();
        QCOMPARE(table[colours.tableIndex(residue::Outside)], QRgb(0xFF808080));
        QCOMPARE(colours.colour(residue::Outside), QRgb(0xFF808080));
        for (std::uint32_t v = 0; v < 10; ++v)
            QCOMPARE(table[colours.tableIndex(v)], colours.colour(v));
    }
    picture::Colours wide(picture::Mode::Residues, 256, 0, 0xFF000000, 0xFFFFFFFF);
    QCOMPARE(wide.colourTable().size(), 256);
    wide.setOutside(0xFF808080);
    QVERIFY(wide.colourTable().isEmpty()); // 257 colours: 32-bit pictures
}

// Any number of steps in and out about one pixel, at any depth: the same
// lattice again, to the last 1 / Denominator of a cell.
void TestView::zoomReturnsExactly()
{
    std::mt19937_64 random(19);
    for (int i = 0; i < 300; ++i) {
        const Viewport start = randomView(random);
        Viewport v = start;
        const QPoint at(int(random() % std::uint64_t(v.size().width())),
                        int(random() % std::uint64_t(v.size().height())));
        const int steps = 1 + int(random() % 6);
        const bool in = random() % 2;
        // Not past the last zoom level, nor where the view would have to
        // move to stay over the triangle.
        const view::Cell under = v.cellAt(at);
        bool moved = true;
        for (int s = 0; s < steps; ++s) {
            const Scale before = v.scale();
            in ? v.zoomIn(at) : v.zoomOut(at);
            moved = moved && v.scale() != before;
        }
        if (!moved || v.cellAt(at) != under)
            continue;
        for (int s = 0; s < steps; ++s)
            in ? v.zoomOut(at) : v.zoomIn(at);
        QVERIFY2(v == start, qPrintable(view::viewText(start) + QLatin1String(" came back as ")
                                        + view::viewText(v)));
    }
}

void TestView::zoomReturnsAtTheEdges_data()
{
    QTest::addColumn<qulonglong>("n");
    QTest::addColumn<qulonglong>("k");
    QTest::addColumn<qulonglong>("pixels"); // per cell
    QTest::addColumn<qulonglong>("cells");  // per pixel
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("notches"); // out first; negative: in first

    const std::uint64_t max = oracle::MaxRow;
    const struct
    {
        const char *name;
        std::uint64_t n, k;
        Scale scale;
    } edges[] = {
        { "apex", 0, 0, { 2, 1 } },
        { "apex far out", 0, 0, { 1, 1u << 20 } },
        { "last row's middle", max, max / 2, { 2, 1 } },
        { "last row's left end", max, 0, { 4, 1 } },
        { "last row's right end", max, max, { 1, 1024 } },
        { "left edge", max / 2, 0, { 1, 1 } },
        { "right edge", 12345, 12345, { 12, 1 } },
    };
    // The view of the reports, 894 x 579: its middle pixel, 100 pixels
    // above it, near the top, and the corners.
    const struct
    {
        const char *name;
        QPoint at;
    } pointers[] = {
        { "middle", { 447, 289 } }, { "100 above", { 447, 189 } }, { "near the top", { 450, 3 } },
        { "top left", { 0, 0 } },   { "bottom right", { 893, 578 } },
    };
    for (const auto &edge : edges)
        for (const auto &pointer : pointers)
            for (const int notches : { 1, 3, 40, -1, -3 })
                QTest::addRow("%s, %s, %d", edge.name, pointer.name, notches)
                    << qulonglong(edge.n) << qulonglong(edge.k) << qulonglong(edge.scale.pixels)
                    << qulonglong(edge.scale.cells) << pointer.at
                    << notches;
}

// At the triangle's edges, where a zoom about the pointer would take the
// middle of the view off the triangle, as many notches back about the same
// pixel return to the same view exactly.
void TestView::zoomReturnsAtTheEdges()
{
    QFETCH(qulonglong, n);
    QFETCH(qulonglong, k);
    QFETCH(qulonglong, pixels);
    QFETCH(qulonglong, cells);
    QFETCH(QPoint, at);
    const Scale scale{ pixels, cells };
    QFETCH(int, notches);
    Viewport start;
    QVERIFY(start.setCentre(QSize(894, 579), scale, Fraction::of(0, 1), Fraction::of(0, 1)));
    start.centreOn(view::cellOf(Wide(n), Wide(k)));
    const bool outFirst = notches > 0;
    Viewport v = start;
    for (int i = 0; i < std::abs(notches); ++i) {
        const Scale before = v.scale();
        outFirst ? v.zoomOut(at) : v.zoomIn(at);
        QVERIFY(v.scale() != before);
    }
    for (int i = 0; i < std::abs(notches); ++i)
        outFirst ? v.zoomIn(at) : v.zoomOut(at);
    QVERIFY2(v == start, qPrintable(view::viewText(start) + QLatin1String(" came back as ")
                                    + view::viewText(v)));

}

// A pan, zoom or Go to keeps the point at the middle of the view on the
// triangle's rows 0 .. 10^18 and its columns: a view whose middle lies on
// them is never moved, whatever its size and scale; another moves by the
// fewest whole pixels that bring it there, its phase unchanged.
void TestView::clampMovesLeast()
{
    const Wide max = Wide(oracle::MaxRow), minColumn = -Wide((oracle::MaxRow + 1) / 2),
               maxColumn = max - Wide((oracle::MaxRow + 1) / 2);
    // Middles on the edges, just inside, just outside and far outside.
    const Fraction ys[] = { Fraction::of(0, 1),       Fraction::of(1, 2),
                            Fraction::of(-1, 3),      Fraction::of(2 * max + 1, 2),
                            Fraction::of(max + 1, 1), Fraction::of(7 * max + 6, 7),
                            Fraction::of(-1000001, 1), Fraction::of(max + 1000000, 1) };
    const Fraction xs[] = { Fraction::of(minColumn, 1),         Fraction::of(2 * minColumn - 1, 2),
                            Fraction::of(1, 2),                 Fraction::of(2 * maxColumn + 1, 2),
                            Fraction::of(maxColumn + 1, 1),     Fraction::of(maxColumn + 1000000000, 1) };
    int moved = 0, kept = 0;
    for (const QSize size : Sizes) {
        for (const Scale scale : Scales) {
            for (const Fraction &y : ys) {
                for (const Fraction &x : xs) {
                    Viewport wanted;
                    QVERIFY(wanted.setCentre(size, scale, x, y));
                    Viewport v = wanted;
                    v.pan(QPoint(0, 0));
                    const QString where = view::viewText(wanted) + QStringLiteral(" in %1x%2: ")
                                              .arg(size.width()).arg(size.height());
                    QCOMPARE(v.scale(), scale);
                    QCOMPARE(v.size(), size);
                    QCOMPARE(v.phaseX(), wanted.phaseX());
                    QCOMPARE(v.phaseY(), wanted.phaseY());
                    const QString across = clampedAxis(scale, v.phaseX(), size.width(), wanted.originX(),
                                                       v.originX(), minColumn, maxColumn + 1);
                    QVERIFY2(across.isEmpty(), qPrintable(where + QStringLiteral("across, ") + across));
                    const QString down = clampedAxis(scale, v.phaseY(), size.height(), wanted.originY(),
                                                     v.originY(), 0, max + 1);
                    QVERIFY2(down.isEmpty(), qPrintable(where + QStringLiteral("down, ") + down));
                    (v == wanted ? kept : moved) += 1;
                }
            }
        }
    }
    // Both kinds of case occur.
    QVERIFY(kept > 500 && moved > 500);
}

// Go to a cell puts its middle at the middle of the view exactly, and the
// pixel at the middle shows it where cells are a pixel or more; Go to a row
// puts the row's middle across the middle and its left end an eighth of
// the width from the left: at every size and scale, the last row included.
void TestView::centredExactly()
{
    const Wide max = Wide(oracle::MaxRow);
    const std::pair<Wide, Wide> cells[] = { { 0, 0 },   { 1, 0 },         { 1, 1 },        { 77, 30 },
                                            { max, 0 }, { max, 12345 },   { max, max / 2 }, { max, max } };
    for (const QSize size : Sizes) {
        for (const Scale scale : Scales) {
            // Points a multiple of 1 / (2 * 7) of a cell need a phase finer
            // than its unit: at 7/4 the middle lies within that unit.
            if (view::Denominator % Wide(scale.pixels) != 0)
                continue;
            const bool zoomedIn = !scale.zoomedOut();
            for (const auto &[n, k] : cells) {
                Viewport v;
                v.setCentre(size, scale, Fraction::of(1, 3), Fraction::of(5, 7));
                const view::Cell cell = view::cellOf(n, k);
                v.centreOn(cell);
                const QString where = QStringLiteral("cell %1, %2 at %3 in %4x%5")
                                          .arg(QString::fromStdString(view::toString(n)),
                                               QString::fromStdString(view::toString(k)),
                                               QString::fromStdString(scale.text()))
                                          .arg(size.width()).arg(size.height());
                QVERIFY2(v.centreX() == Fraction::of(2 * cell.column + 1, 2), qPrintable(where));
                QVERIFY2(v.centreY() == Fraction::of(2 * n + 1, 2), qPrintable(where));
                if (zoomedIn)
                    QVERIFY2(v.cellAt(v.centre()) == cell, qPrintable(where));

                v.goToRow(std::uint64_t(n));
                QVERIFY2(v.centreY() == Fraction::of(2 * n + 1, 2), qPrintable(where + QStringLiteral(", row")));
                if (zoomedIn) {
                    const int left = size.width() / 8;
                    QVERIFY2(v.cellAt(QPoint(left, v.centre().y())) == view::cellOf(n, 0),
                             qPrintable(where + QStringLiteral(", row")));
                    if (left > 0)
                        QVERIFY2(v.cellAt(QPoint(left - 1, v.centre().y())).position() < 0,
                                 qPrintable(where + QStringLiteral(", row")));
                }
            }
        }
    }
}

// Each pixel shows the cell under its centre: worked out here with the
// phase written out, and the pixels of that cell hold the pixel.
void TestView::pixelsOfCells()
{
    std::mt19937_64 random(7);
    for (int i = 0; i < 100; ++i) {
        const Viewport v = randomView(random);
        const Wide p = Wide(v.scale().pixels), q = Wide(v.scale().cells), d = view::Denominator;
        for (int j = 0; j < 20; ++j) {
            const QPoint at(int(random() % std::uint64_t(v.size().width())),
                            int(random() % std::uint64_t(v.size().height())));
            const view::Cell cell = v.cellAt(at);
            // phase + (origin + x + 1/2) * q / p, floored.
            QCOMPARE(cell.column, floorDiv(2 * p * v.phaseX() + (2 * (v.originX() + at.x()) + 1) * q * d, 2 * p * d));
            QCOMPARE(cell.row, floorDiv(2 * p * v.phaseY() + (2 * (v.originY() + at.y()) + 1) * q * d, 2 * p * d));
            QVERIFY(v.pixelsOf(cell).contains(at));
        }
    }
}

void TestView::scales_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qulonglong>("pixels"); // 0: refused
    QTest::addColumn<qulonglong>("cells");
    QTest::newRow("whole") << QByteArray("4") << 4ull << 1ull;
    QTest::newRow("1/S") << QByteArray("1/1024") << 1ull << 1024ull;
    QTest::newRow("decimal") << QByteArray("1.75") << 7ull << 4ull;
    QTest::newRow("fraction") << QByteArray("6/8") << 3ull << 4ull;
    QTest::newRow("below one") << QByteArray("0.5") << 1ull << 2ull;
    QTest::newRow("2^-54") << QByteArray("1/18014398509481984") << 1ull << (1ull << 54);
    QTest::newRow("below 2^-54") << QByteArray("1/18014398509481985") << 0ull << 0ull;
    QTest::newRow("zero") << QByteArray("0") << 0ull << 0ull;
    QTest::newRow("negative") << QByteArray("-2") << 0ull << 0ull;
    QTest::newRow("over 65536") << QByteArray("65537") << 0ull << 0ull;
    QTest::newRow("by zero") << QByteArray("1/0") << 0ull << 0ull;
    QTest::newRow("words") << QByteArray("four") << 0ull << 0ull;
    QTest::newRow("empty") << QByteArray("") << 0ull << 0ull;
}

void TestView::scales()
{
    QFETCH(QByteArray, text);
    QFETCH(qulonglong, pixels);
    QFETCH(qulonglong, cells);
    const auto scale = view::parseScale(text);
    QCOMPARE(bool(scale), pixels != 0);
    if (scale) {
        QCOMPARE(scale->pixels, std::uint64_t(pixels));
        QCOMPARE(scale->cells, std::uint64_t(cells));
    }
}

// N,K@Z written for a view and read back gives the same view, fractional
// scales and centres included.
void TestView::commandLineViewRoundTrip()
{
    std::mt19937_64 random(5);
    const Scale odd[] = { { 7, 4 }, { 4, 7 }, { 5, 3 }, { 2, 5 } };
    for (int i = 0; i < 300; ++i) {
        Viewport v = randomView(random);
        if (i % 3 == 0) {
            Viewport w;
            w.setCentre(v.size(), odd[i % 4], v.centreX(), v.centreY());
            w.pan(QPoint(i % 5, -(i % 3)));
            v = w;
        }
        const QString text = view::viewText(v);
        Viewport back;
        QCOMPARE(view::parseView(text.toLatin1(), v.size(), back), QString());
        QVERIFY2(back == v, qPrintable(text));
    }
    // The middle of cell (n, k) is written n,k.
    Viewport v;
    v.setCentre(QSize(100, 80), Scale{ 3, 1 }, Fraction::of(2 * view::cellOf(77, 30).column + 1, 2),
                Fraction::of(2 * 77 + 1, 2));
    QCOMPARE(view::viewText(v), QStringLiteral("77,30@3"));
    v.pan(QPoint(-1, 0)); // a third of a cell to the right
    QCOMPARE(view::viewText(v), QStringLiteral("77,30+1/3@3"));
    v.pan(QPoint(2, 0));
    QCOMPARE(view::viewText(v), QStringLiteral("77,29+2/3@3"));
    for (const char *bad : { "77;30@3", "77,@3", "x,1", "1,2@0", "1,2@1/0", "1/0,2" })
        QVERIFY2(!view::parseView(bad, QSize(10, 10), v).isEmpty(), bad);
}

void TestView::supersampledFrame_data()
{
    QTest::addColumn<uint>("p");
    QTest::addColumn<qulonglong>("pixels");
    QTest::addColumn<qulonglong>("cells");
    QTest::addColumn<int>("samples");
    QTest::addColumn<qulonglong>("n");
    QTest::newRow("mod 7, 1/16, 4x4, near 10^18") << 7u << 1ull << 16ull << 4 << qulonglong(oracle::MaxRow - 100);
    QTest::newRow("mod 5, 2/7, 3x3, near 10^18") << 5u << 2ull << 7ull << 3 << qulonglong(oracle::MaxRow - 30);
    QTest::newRow("mod 3, 1/5, 2x2, near the apex") << 3u << 1ull << 5ull << 2 << 40ull;
    QTest::newRow("mod 2, 1/3, 1x1, near 10^17") << 2u << 1ull << 3ull << 1 << qulonglong(100000000000000000ull);
}

// Each pixel the mean of N x N cells at (i + 1/2) / N across its block, as
// 8-bit values rounded half up: against Lucas's theorem.
void TestView::supersampledFrame()
{
    QFETCH(uint, p);
    QFETCH(qulonglong, pixels);
    QFETCH(qulonglong, cells);
    QFETCH(int, samples);
    QFETCH(qulonglong, n);
    view::Style style;
    style.colours = picture::Colours(picture::Mode::Residues, p, 0, 0xFF000000, 0xFFFFFFFF);
    style.colours.setOutside(0xFF808080);
    style.samples = samples;
    style.jittered = false;
    Viewport v;
    const QSize size(37, 23);
    v.setCentre(size, Scale{ pixels, cells }, Fraction::of(2 * view::cellOf(Wide(n), Wide(n / 3)).column + 1, 2),
                Fraction::of(2 * Wide(n) + 1, 2));
    const residue::Modulus modulus(p);
    const QImage image = view::renderFrame(modulus, style, v.across(), v.down(), v.originX(),
                                           v.originY(), size);
    QCOMPARE(image.size(), size);
    const Wide pp = Wide(pixels), q = Wide(cells), d = view::Denominator;
    auto at = [&](Wide phase, Wide g, int t) {
        return floorDiv(2 * samples * pp * phase + (2 * samples * g + 2 * t + 1) * q * d,
                        2 * samples * pp * d);
    };
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            int sum[3] = {};
            for (int t = 0; t < samples; ++t) {
                for (int u = 0; u < samples; ++u) {
                    const Wide row = at(v.phaseY(), v.originY() + y, t);
                    const Wide column = at(v.phaseX(), v.originX() + x, u);
                    const auto entry = oracle::entryAt((long long)row, (long long)column);
                    QRgb c = 0xFF808080;
                    if (entry && entry->n <= oracle::MaxRow) {
                        const std::uint32_t r = oracle::lucas(entry->n, entry->k, p);
                        c = style.colours.colour(r);
                    }
                    sum[0] += qRed(c);
                    sum[1] += qGreen(c);
                    sum[2] += qBlue(c);
                }
            }
            const int n2 = samples * samples;
            const QRgb want = qRgb((2 * sum[0] + n2) / (2 * n2), (2 * sum[1] + n2) / (2 * n2),
                                   (2 * sum[2] + n2) / (2 * n2));
            QVERIFY2(image.pixel(x, y) == want, qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
    }
}

// Jittered sample t of n lies among the pixel's cells (those whose centres
// it holds), in run t of n equal runs of them, whatever the scale and phase,
// periodic or not.
void TestView::jitteredSamplesInTheirRuns()
{
    for (const Scale scale : { Scale{ 1, 2 }, Scale{ 2, 7 }, Scale{ 1, 16 }, Scale{ 3, 1000 },
                               Scale{ 1, std::uint64_t(1) << 40 } }) {
        for (const Wide phase : { Wide(0), Wide(view::Denominator / 3) }) {
            const view::Axis axis{ scale, phase * Wide(scale.cells) / Wide(scale.pixels) };
            const Wide p = Wide(scale.pixels), q = Wide(scale.cells), d = view::Denominator;
            for (Wide g = -40; g < 40; ++g) {
                // The cells whose centres c + 1/2 lie in [edge(g), edge(g + 1)).
                const auto firstCell = [&](Wide h) {
                    return -floorDiv(-(2 * p * axis.phase + 2 * h * q * d - p * d), 2 * p * d);
                };
                const Wide first = firstCell(g), count = firstCell(g + 1) - first;
                for (const int n : { 2, 4 }) {
                    for (int t = 0; t < n; ++t) {
                        const Wide cell = axis.jitteredCellAt(g, t, n, 0, (g + n) % 2 == 0);
                        QVERIFY(n * (cell - first) >= t * count - (n - 1));
                        QVERIFY(n * (cell - first) < (t + 1) * count);
                        QVERIFY(cell >= first && cell < first + count);
                    }
                }
            }
        }
    }
}

void TestView::jitteredFramesShowThePattern_data()
{
    QTest::addColumn<uint>("p");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cellsPerPixel");
    QTest::newRow("mod 2, 1/4") << 2u << 2048 << 4;
    QTest::newRow("mod 2, 1/16") << 2u << 2048 << 16;
    QTest::newRow("mod 2, 1/64") << 2u << 8192 << 64;
    QTest::newRow("mod 3, 1/27") << 3u << 2187 << 27;
    QTest::newRow("mod 3, 1/81") << 3u << 6561 << 81;
}

// Where a pixel covers a power of p cells, one sample at each pixel's centre
// meets only zeros and shows a blank picture; the jittered samples show the
// triangle, their mean darkness near its share of cells the prime does not
// divide: (p(p + 1) / 2)^j of the p^j x p^j square that holds rows 0 ..
// p^j - 1.
void TestView::jitteredFramesShowThePattern()
{
    QFETCH(uint, p);
    QFETCH(int, rows);
    QFETCH(int, cellsPerPixel);
    view::Style style;
    style.colours = picture::Colours(picture::Mode::Mask, p, 0, 0xFF000000, 0xFFFFFFFF);
    style.colours.setOutside(0xFFFFFFFF);
    Viewport v;
    const int side = rows / cellsPerPixel;
    v.setCentre(QSize(side, side), Scale{ 1, std::uint64_t(cellsPerPixel) },
                Fraction::of(rows % 2, 2), Fraction::of(rows, 2));
    const residue::Modulus modulus(p);
    const auto darkness = [&](const QImage &image) {
        qint64 sum = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                sum += 255 - qRed(image.pixel(x, y));
        return double(sum) / (255.0 * side * side);
    };
    style.samples = 1;
    const double regular = darkness(view::renderFrame(modulus, style, v.across(), v.down(),
                                                      v.originX(), v.originY(), v.size()));
    style.samples = view::MaxSamples;
    const double jittered = darkness(view::renderFrame(modulus, style, v.across(), v.down(),
                                                       v.originX(), v.originY(), v.size()));
    double share = 1;
    for (int r = 1; r < rows; r *= int(p))
        share *= double(p + 1) / double(2 * p);
    QCOMPARE(regular, 0.0);
    QVERIFY2(std::abs(jittered - share) < 0.1 * share,
             qPrintable(QStringLiteral("%1 against %2").arg(jittered).arg(share)));
}

// A frame rendered as tiles (the explorer) is the frame rendered whole (an
// export), digits and means included.
void TestView::partsEqualTheWhole()
{
    QVERIFY(view::loadDigitFont().isEmpty());
    const residue::Modulus modulus(97);
    view::Style style;
    style.colours = picture::Colours(picture::Mode::Residues, 97, 0, 0xFF000000, 0xFFFFFFFF);
    style.colours.setOutside(0xFF808080);
    style.numbers = true;
    style.samples = 4;
    for (const Scale scale : { Scale{ 24, 1 }, Scale{ 13, 1 }, Scale{ 1, 6 }, Scale{ 3, 8 } }) {
        Viewport v;
        v.setCentre(QSize(200, 150), scale, Fraction::of(7, 3), Fraction::of(161, 4));
        const QImage whole = view::renderFrame(modulus, style, v.across(), v.down(), v.originX(),
                                               v.originY(), v.size());
        QImage tiled(v.size(), QImage::Format_RGB32);
        for (int y = 0; y < 150; y += 64)
            for (int x = 0; x < 200; x += 64) {
                const QSize part(std::min(64, 200 - x), std::min(64, 150 - y));
                const QImage tile = view::renderFrame(modulus, style, v.across(), v.down(),
                                                      v.originX() + x, v.originY() + y, part);
                for (int j = 0; j < part.height(); ++j)
                    std::memcpy(tiled.scanLine(y + j) + 4 * x, tile.constScanLine(j), 4 * std::size_t(part.width()));
            }
        QCOMPARE(tiled, whole);
        if (scale.pixels >= 13) {
            // Digits there: the frame is not the plain cells.
            style.numbers = false;
            QVERIFY(view::renderFrame(modulus, style, v.across(), v.down(), v.originX(),
                                      v.originY(), v.size()) != whole);
            style.numbers = true;
        }
    }
}

// Copy as Command Line names the file so that a shell gives back its bytes.
void TestView::fileNamesQuotedForTheShell()
{
    view::ViewState state;
    state.style.colours = picture::Colours(picture::Mode::Mask, 6, 0, 0xFF000000, 0xFFFFFFFF);
    state.viewport.setCentre(QSize(10, 10), Scale{ 1, 1 }, Fraction::of(1, 2), Fraction::of(1, 2));
    for (const QByteArray &name : { QByteArray("plain.png"), QByteArray("it's here.png"),
                                   QByteArray("$HOME `x` \\n.png"), QByteArray("caf\xe9.png"),
                                   QByteArray("tab\there.png") }) {
        const QString command = view::commandLine(state, name);
        // Velmora --export NAME ...: the shell's third word.
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
                    { QStringLiteral("-c"), QStringLiteral("set -- ") + command + QStringLiteral("; printf %s \"$3\"") });
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.readAllStandardOutput(), name);
    }
    // The program: a name as it is, a path quoted.
    for (const QByteArray &program : { QByteArray("Velmora"), QByteArray("/opt/it's here/bin/Velmora"),
                                       QByteArray("/usr/bin/Velmora") }) {
        const QString command = view::commandLine(state, "view.png", 1, program);
        QVERIFY2(command.startsWith(QLatin1String(program.startsWith('/') ? "'" : "Velmora ")),
                 qPrintable(command));
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
                    { QStringLiteral("-c"), QStringLiteral("set -- ") + command + QStringLiteral("; printf %s \"$1\"") });
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.readAllStandardOutput(), program);
    }
}

QTEST_MAIN(TestView)
#include "tst_view.moc"
