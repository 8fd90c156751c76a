// What a real X server shows of the picture, at the scale the test is run at
// (CTest runs it at 100 %, 125 % and 175 %): after every run, in every mode,
// after a swatch press and after the window was covered, and at points in
// the middle of runs, the drawing area holds a faithful enlargement of the
// raster (each raster pixel a block of device pixels, nearest neighbour,
// the same blocks everywhere) with the last column and row in the window
// colour, and it is device pixel for device pixel what a Complete-mode run
// or a copy of the whole raster shows.

#include "app/Application.h"
#include "widgets/Shape.h"
#include "tests/probe.h"
#include "tests/support.h"

#include <QtTest>
#include <QScreen>

#include <vector>

using P = TMainFormProbe;
using Mode = P::Mode;
Q_DECLARE_METATYPE(Mode)

namespace {

// The drawing area (at the window's corner, 256 x 256) as the X server has
// it on the screen now, in device pixels.
QImage onScreen(QWidget *box)
{
    return box->screen()->grabWindow(box->window()->winId(), 0, 0, 256, 256).toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The raster pixels under the centre of device pixel u at a scale of
// percent / 100: one, or the two either side of the centre when it falls
// on the edge between them. Exact integer arithmetic.
std::vector<int> under(int u, int percent)
{
    const int twice = 100 * (2 * u + 1); // the centre in 1/(2 percent) logical units
    const int k = twice / (2 * percent);
    if (twice % (2 * percent) == 0)
        return { k - 1, k };
    return { k };
}

// Why screen is not a faithful enlargement of the 256 x 256 box picture
// expected at percent / 100, or an empty string when it is: every device
// column shows one raster column, and every device row one raster row, of
// those under its centre.
QString mismatch(const QImage &screen, const QImage &expected, int percent)
{
    const int size = 256 * percent / 100;
    if (screen.size() != QSize(size, size))
        return QStringLiteral("the screen is %1 x %2").arg(screen.width()).arg(screen.height());
    std::vector<int> column(size, -1);
    for (int u = 0; u < size; ++u) {
        for (int k : under(u, percent)) {
            bool all = true;
            for (int v = 0; v < size && all; ++v) {
                bool any = false;
                for (int r : under(v, percent))
                    any = any || screen.pixel(u, v) == expected.pixel(k, r);
                all = any;
            }
            if (all) {
                column[u] = k;
                break;
            }
        }
        if (column[u] < 0)
            return QStringLiteral("device column %1 shows no raster column").arg(u);
    }
    for (int v = 0; v < size; ++v) {
        bool found = false;
        for (int r : under(v, percent)) {
            bool all = true;
            for (int u = 0; u < size && all; ++u)
                all = screen.pixel(u, v) == expected.pixel(column[u], r);
            found = found || all;
        }
        if (!found)
            return QStringLiteral("device row %1 shows no raster row").arg(v);
    }
    return QString();
}

// The raster read back from the screen, one device pixel per raster pixel:
// the one under the raster pixel's centre.
QImage rasterOf(const QImage &screen, int percent)
{
    QImage raster(256, 256, QImage::Format_RGB32);
    const auto at = [percent](int k) { return (2 * k + 1) * percent / 200; };
    for (int r = 0; r < 256; ++r)
        for (int k = 0; k < 256; ++k)
            raster.setPixel(k, r, screen.pixel(at(k), at(r)));
    return raster;
}

// Pixels where two pictures differ.
QList<QPoint> differences(const QImage &a, const QImage &b)
{
    QList<QPoint> out;
    for (int y = 0; y < 255; ++y)
        for (int x = 0; x < 255; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                out.append(QPoint(x, y));
    return out;
}

} // namespace

class TestScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { form.reset(); }

    void afterRuns_data();
    void afterRuns();
    void duringLineRun();
    void duringPixelRun();
    void afterSwatchPress();
    void afterBeingCovered();

private:
    // The box as it should look with picture in it: the 255 x 255 picture
    // and a last column and row in the window colour.
    QImage boxWith(const QImage &picture) const;
    QString mismatchNow(const QImage &picture) const
    {
        return mismatch(onScreen(box), boxWith(picture), percent);
    }
    // The screen as copy n starts (what copy n - 1 left), for each n that is
    // a multiple of every, during a run in black on white; check looks at
    // each. With whole, each copy n - 1 carries the whole raster.
    QList<QImage> shotsDuringRun(int factor, Mode mode, int every, bool whole,
                                 const std::function<void(const QImage &)> &check = {});

    std::unique_ptr<TMainForm> form;
    QWidget *box = nullptr;
    int percent = 100;
};

void TestScreen::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "this test reads the screen of a real X server");
    SetUpApplication();
}

void TestScreen::init()
{
    form = std::make_unique<TMainForm>();
    QVERIFY(showExposed(*form));
    box = P::child<QWidget>(*form, "PaintBox");
    QCOMPARE(box->geometry(), QRect(0, 0, 256, 256));
    const qreal scale = box->devicePixelRatioF();
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(scale, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    percent = qRound(scale * 100);
    QCOMPARE(percent / 100.0, scale);
    QVERIFY2(256 * percent % 100 == 0, "the box must cover whole device pixels");
    QTRY_COMPARE(mismatchNow(P::pic(*form)), QString());
}

QImage TestScreen::boxWith(const QImage &picture) const
{
    QImage out(256, 256, QImage::Format_RGB32);
    out.fill(form->palette().color(QPalette::Window).rgb());
    for (int y = 0; y < 255; ++y)
        for (int x = 0; x < 255; ++x)
            out.setPixel(x, y, picture.pixel(x, y));
    return out;
}

QList<QImage> TestScreen::shotsDuringRun(int factor, Mode mode, int every, bool whole,
                                         const std::function<void(const QImage &)> &check)
{
    QList<QImage> shots;
    int copies = 0;
    PaintCounter paints(box, [&] {
        if (++copies % every == 0) {
            shots.append(onScreen(box));
            if (check)
                check(shots.last());
        }
        // This paints copy n; the next ShowPic() makes copy n + 1.
        form->setWholeRasterCopies(whole && (copies + 2) % every == 0);
    });
    form->DrawTriangle(factor, 0x000000, 0xFFFFFF, mode);
    form->setWholeRasterCopies(false);
    return shots;
}

void TestScreen::afterRuns_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("factor");
    QTest::newRow("pixel 997") << Mode::Pixel << 997;
    QTest::newRow("pixel 6") << Mode::Pixel << 6;
    QTest::newRow("line 2") << Mode::Line << 2;
    QTest::newRow("line 10") << Mode::Line << 10;
    QTest::newRow("complete 3") << Mode::CompleteTriangle << 3;
}

void TestScreen::afterRuns()
{
    QFETCH(Mode, mode);
    QFETCH(int, factor);
    // Each run follows a different one, so stale pixels would show.
    struct Run { int factor; TColor fg, bg; };
    for (const Run &run : { Run{ factor, 0x123456, 0xFEDCBA }, Run{ 7, 0xFFFFFF, 0x000000 } }) {
        form->DrawTriangle(5, 0x00FF00, 0x0000FF, Mode::CompleteTriangle);
        form->DrawTriangle(run.factor, run.fg, run.bg, mode);
        const QImage shown = onScreen(box);
        QCOMPARE(mismatch(shown, boxWith(P::pic(*form)), percent), QString());
        form->DrawTriangle(run.factor, run.fg, run.bg, Mode::CompleteTriangle);
        QCOMPARE(shown, onScreen(box));
    }
}

void TestScreen::duringLineRun()
{
    // When copy n starts, the screen holds copy n - 1: the picture up to and
    // including row n - 2, while Pic already holds row n - 1 as well.
    const QRgb bg = ColorToRgb(0xFFFFFF);
    const QList<QImage> shots = shotsDuringRun(3, Mode::Line, 25, false, [&](const QImage &shot) {
        QImage expected = P::pic(*form).copy();
        const int k = P::curRow(*form) - 1;
        for (int x = 0; x < 255; ++x)
            expected.setPixel(x, k, bg);
        QCOMPARE(mismatch(shot, boxWith(expected), percent), QString());
    });
    QCOMPARE(shots.size(), 10);
    QCOMPARE(mismatchNow(P::pic(*form)), QString());
    const QList<QImage> whole = shotsDuringRun(3, Mode::Line, 25, true);
    QCOMPARE(whole.size(), shots.size());
    for (int i = 0; i < shots.size(); ++i)
        QCOMPARE(shots[i], whole[i]);
}

void TestScreen::duringPixelRun()
{
    // When a copy starts, the screen holds the copy before it: Pic but for
    // the one pixel just plotted (or none, when the plot fell off the raster
    // or on the apex again), which still shows the background.
    const QRgb bg = ColorToRgb(0xFFFFFF);
    const QRgb window = form->palette().color(QPalette::Window).rgb();
    const QList<QImage> shots = shotsDuringRun(997, Mode::Pixel, 997, false, [&](const QImage &shot) {
        const QImage raster = rasterOf(shot, percent);
        QCOMPARE(mismatch(shot, raster, percent), QString());
        for (int i = 0; i < 256; ++i) {
            QCOMPARE(raster.pixel(255, i), window);
            QCOMPARE(raster.pixel(i, 255), window);
        }
        const QList<QPoint> diff = differences(raster, P::pic(*form));
        QVERIFY2(diff.size() <= 1, qPrintable(QString::number(diff.size())));
        for (const QPoint &p : diff)
            QCOMPARE(raster.pixel(p), bg);
    });
    QCOMPARE(shots.size(), 32896 / 997);
    QCOMPARE(mismatchNow(P::pic(*form)), QString());
    const QList<QImage> whole = shotsDuringRun(997, Mode::Pixel, 997, true);
    QCOMPARE(whole.size(), shots.size());
    for (int i = 0; i < shots.size(); ++i)
        QCOMPARE(shots[i], whole[i]);
}

void TestScreen::afterSwatchPress()
{
    form->DrawTriangle(4, 0x0000FF, 0x00FF00, Mode::Pixel);
    QTest::mouseClick(P::child<Shape>(*form, "BG"), Qt::RightButton);
    QImage white(255, 255, QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    QCOMPARE(mismatchNow(white), QString());
    QCOMPARE(P::pic(*form), white);
}

void TestScreen::afterBeingCovered()
{
    form->DrawTriangle(9, 0x0080FF, 0x202020, Mode::Line);
    QWidget cover;
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(Qt::magenta));
    cover.setGeometry(QRect(box->mapToGlobal(QPoint(0, 0)), QSize(300, 300)));
    cover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));
    QTRY_VERIFY(onScreen(box).pixel(10, 10) == qRgb(255, 0, 255));
    cover.hide();
    QTRY_COMPARE(mismatchNow(P::pic(*form)), QString());
}

QTEST_MAIN(TestScreen)
#include "tst_screen.moc"
