// The picture raster and the triangle generator.

#include "app/Application.h"
#include "tests/pictures.h"
#include "tests/probe.h"
#include "tests/reference.h"
#include "tests/support.h"

#include <QtTest>

using P = TMainFormProbe;
using Mode = P::Mode;
// Lets a Mode travel in a QVariant, which the "mode" column of copiesPerMode_data and its QFETCH
// rely on.
Q_DECLARE_METATYPE(Mode)

namespace {

// Alpha is 0xFF because pixels are compared as whole 32-bit values and an opaque pixel reads back
// with full alpha.
constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;

// Columns come out in ascending order, so the result compares directly with a written-out list; a
// row without the colour gives an empty list.
QList<int> rowPixels(const QImage &pic, int y, QRgb colour)
{
    QList<int> xs;
    for (int x = 0; x < pic.width(); ++x)
        if (pic.pixel(x, y) == colour)
            xs.append(x);
    return xs;
}

} // namespace

// Each test builds its own TMainForm, so none depends on the picture another one left behind.
class TestGenerator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }

    void colourValues_data();
    void colourValues();
    void rasterAfterStart();
    void plotsOutsideTheRaster();
    void clearRefillsTheWholeRaster();
    void everyFactorMatchesExactBinomials();
    void firstRows_data();
    void firstRows();
    void factorTwoFigures();
    void copiesPerMode_data();
    void copiesPerMode();
    void copiesReachTheScreenDuringTheRun();
    void runsDoNotDependOnEarlierOnes();
    void sameColourGivesUniformRaster();
    void paintBoxLeavesLastColumnAndRow();
};

void TestGenerator::colourValues_data()
{
    QTest::addColumn<TColor>("value");
    QTest::addColumn<QRgb>("rgb");
    QTest::newRow("red") << TColor(0x0000FF) << qRgb(255, 0, 0);
    QTest::newRow("green") << TColor(0x00FF00) << qRgb(0, 255, 0);
    QTest::newRow("blue") << TColor(0xFF0000) << qRgb(0, 0, 255);
    // Blue sits in the high byte of a TColor and red in the low one: 0x123456 is red 0x56, green
    // 0x34, blue 0x12.
    QTest::newRow("mixed") << TColor(0x123456) << qRgb(0x56, 0x34, 0x12);
}

void TestGenerator::colourValues()
{
    QFETCH(TColor, value);
    QFETCH(QRgb, rgb);
    QCOMPARE(ColorToRgb(value), rgb);
    QCOMPARE(RgbToColor(rgb), value);
    QCOMPARE(QColorToColor(ColorToQColor(value)), value);
}

void TestGenerator::rasterAfterStart()
{
    TMainForm form;
    const QImage &pic = P::pic(form);
    QCOMPARE(pic.size(), QSize(255, 255));
    QCOMPARE(P::pen(form), clBlack);
    QCOMPARE(P::brush(form), clWhite);
    // The start-up run already drew the factor-2 picture in black on white.
    QCOMPARE(pixelsOf(pic, Black), reference::picture(2).pixels);
    // No pixel can be in both sets, so a sum of 65025 proves that the raster holds no third
    // colour.
    QCOMPARE(pixelsOf(pic, Black).size() + pixelsOf(pic, White).size(), 255 * 255);
}

void TestGenerator::plotsOutsideTheRaster()
{
    // QImage warns about coordinates outside the image, so this also catches a plot that leaves
    // the picture intact but was not clipped beforehand.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    TMainForm form;
    const QImage before = P::pic(form).copy();
    // Columns -128 and 128 fall on x = -1 and x = 255; row 255 on y = 255.
    const QPoint cells[] = { { -128, 0 }, { 128, 0 }, { 0, 255 }, { 0, -1 }, { -128, 254 } };
    for (const QPoint &cell : cells)
        P::plotCell(form, cell.x(), cell.y());
    QCOMPARE(P::pic(form), before);
}

void TestGenerator::clearRefillsTheWholeRaster()
{
    TMainForm form;
    // Same colours as the picture already has: the triangle is still wiped.
    P::clearPic(form, clBlack, clWhite);
    QVERIFY(isUniform(P::pic(form), White));
    // The second colour fills the raster; the first is merely kept as the pen.
    P::clearPic(form, 0x0000FF, 0x00FF00);
    QCOMPARE(P::pen(form), TColor(0x0000FF));
    QCOMPARE(P::brush(form), TColor(0x00FF00));
    QVERIFY(isUniform(P::pic(form), qRgb(0, 255, 0)));
}

void TestGenerator::everyFactorMatchesExactBinomials()
{
    TMainForm form;
    // One form serves all 998 runs, so pixels left over from the previous factor would fail the
    // comparison too.
    for (int f = 2; f <= 999; ++f) {
        form.DrawTriangle(f, 0x0000FF, 0xFFFFFF, Mode::CompleteTriangle);
        const QSet<QPoint> drawn = pixelsOf(P::pic(form), qRgb(255, 0, 0));
        if (drawn != reference::picture(f).pixels)
            QFAIL(qPrintable(QStringLiteral("factor %1 draws the wrong pixels").arg(f)));
    }
}

void TestGenerator::firstRows_data()
{
    QTest::addColumn<int>("factor");
    QTest::addColumn<QList<QList<int>>>("rows");
    // Raster row y shows binomial row y + 1, with a pixel for each entry the factor does not
    // divide. For factor 2, y = 3 is row 4, 1 4 6 4 1: just the two outer ones are odd, giving 125
    // and 129.
    QTest::newRow("2") << 2
        << QList<QList<int>>{ { 126, 127 }, { 126, 128 }, { 125, 126, 127, 128 }, { 125, 129 },
                              { 124, 125, 128, 129 }, { 124, 126, 128, 130 } };
    QTest::newRow("3") << 3
        << QList<QList<int>>{ { 126, 127 }, { 126, 127, 128 }, { 125, 128 }, { 125, 126, 128, 129 },
                              { 124, 125, 126, 127, 128, 129 }, { 124, 127, 130 } };
}

void TestGenerator::firstRows()
{
    QFETCH(int, factor);
    QFETCH(QList<QList<int>>, rows);
    TMainForm form;
    form.DrawTriangle(factor, clBlack, clWhite, Mode::CompleteTriangle);
    for (int y = 0; y < rows.size(); ++y)
        QCOMPARE(rowPixels(P::pic(form), y, Black), rows[y]);
}

void TestGenerator::factorTwoFigures()
{
    const reference::Picture expected = reference::picture(2);
    // Doubling the number of binomial rows triples the odd entries: rows 0 to 1 hold 3, rows 0 to
    // 3 hold 9, and rows 0 to 255 hold 3^8.
    QCOMPARE(expected.plots, 6561);          // 3^8
    QCOMPARE(expected.pixels.size(), 6559);  // apex plotted twice, one cell at x = -1
    TMainForm form;
    form.DrawTriangle(2, clBlack, clWhite, Mode::CompleteTriangle);
    QCOMPARE(pixelsOf(P::pic(form), Black).size(), 6559);
}

void TestGenerator::copiesPerMode_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("copies");
    // Pixel mode copies once per plot, not per distinct pixel: factor 2 expects 6561 copies
    // although 6559 pixels change.
    for (int f : { 2, 3, 12, 997 })
        QTest::addRow("pixel %d", f) << Mode::Pixel << f << reference::picture(f).plots;
    for (int f : { 2, 997 }) {
        QTest::addRow("line %d", f) << Mode::Line << f << 255;
        QTest::addRow("complete %d", f) << Mode::CompleteTriangle << f << 1;
    }
}

void TestGenerator::copiesPerMode()
{
    QFETCH(Mode, mode);
    QFETCH(int, factor);
    QFETCH(int, copies);
    TMainForm form;
    QVERIFY(showExposed(form));
    // Paints still pending from showing the window must be delivered before the counter is
    // attached, or they would be counted as copies.
    QCoreApplication::processEvents();
    auto *box = P::child<QWidget>(form, "PaintBox");
    PaintCounter paints(box);
    form.DrawTriangle(factor, clBlack, clWhite, mode);
    QCOMPARE(paints.count, copies);
}

void TestGenerator::copiesReachTheScreenDuringTheRun()
{
    // Line mode: the k-th copy is painted right after row k is drawn, inside
    // the run, without a return to the event loop.
    TMainForm form;
    QVERIFY(showExposed(form));
    QCoreApplication::processEvents();
    QList<int> rowsAtPaint;
    PaintCounter paints(P::child<QWidget>(form, "PaintBox"),
                        [&] { rowsAtPaint.append(P::curRow(form)); });
    form.DrawTriangle(5, clBlack, clWhite, Mode::Line);
    QCOMPARE(rowsAtPaint.size(), 255);
    // The first paint sees row 1 and the last sees row 255. Paints put off until after the run
    // would not show this rising sequence.
    for (int k = 0; k < 255; ++k)
        QCOMPARE(rowsAtPaint[k], k + 1);
}

void TestGenerator::runsDoNotDependOnEarlierOnes()
{
    TMainForm fresh;
    fresh.DrawTriangle(6, 0x00FF00, 0x800000, Mode::CompleteTriangle);

    TMainForm used;
    // Leaves another factor, other colours and another mode behind, so state carried over would
    // show in the next run.
    used.DrawTriangle(7, 0x0000FF, 0xFF00FF, Mode::Pixel);
    used.DrawTriangle(6, 0x00FF00, 0x800000, Mode::Line);
    // Line mode against CompleteTriangle: the mode decides when the picture is copied to the
    // screen, not what is drawn.
    QCOMPARE(P::pic(used), P::pic(fresh));
    used.DrawTriangle(6, 0x00FF00, 0x800000, Mode::CompleteTriangle);
    QCOMPARE(P::pic(used), P::pic(fresh));
}

void TestGenerator::sameColourGivesUniformRaster()
{
    TMainForm form;
    form.DrawTriangle(2, 0x336699, 0x336699, Mode::CompleteTriangle);
    // With pen and brush alike the triangle cannot be told from its background, whichever cells
    // are plotted.
    QVERIFY(isUniform(P::pic(form), ColorToRgb(0x336699)));
}

void TestGenerator::paintBoxLeavesLastColumnAndRow()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    auto *box = P::child<QWidget>(form, "PaintBox");
    QCOMPARE(box->size(), QSize(256, 256));
    // A white box colour would show if the box filled its own background.
    QCOMPARE(box->palette().color(QPalette::Window), QColor(Qt::white));
    form.DrawTriangle(3, 0x0000FF, 0x00FFFF, Mode::CompleteTriangle);
    const QImage shown = grabbed(&form, box->geometry());
    const QRgb windowColour = form.palette().color(QPalette::Window).rgb();
    // Were the window white as well, the loop below could not tell its colour from a box that had
    // filled its own background.
    QVERIFY(windowColour != qRgb(255, 255, 255));
    for (int i = 0; i < 256; ++i) {
        QCOMPARE(shown.pixel(255, i), windowColour);
        QCOMPARE(shown.pixel(i, 255), windowColour);
    }
    // The picture lies unscaled at the box's top left corner, which leaves just column 255 and row
    // 255 of the 256 x 256 box uncovered.
    QCOMPARE(shown.copy(0, 0, 255, 255), P::pic(form));
}

QTEST_MAIN(TestGenerator)
#include "tst_generator.moc"
