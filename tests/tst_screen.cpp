// What a real X server shows of the picture: after every run, in every
// mode, after a swatch press and after the window was covered, and at points
// in the middle of runs, the drawing area is pixel for pixel what a copy of
// the whole raster would show.

#include "Application.h"
#include "Shape.h"
#include "probe.h"

#include <QtTest>
#include <QScreen>

using P = TMainFormProbe;
using Mode = P::Mode;
Q_DECLARE_METATYPE(Mode)

namespace {

// The 255 x 255 picture as the X server has it on the screen now.
QImage onScreen(QWidget *box)
{
    const QPoint at = box->mapToGlobal(QPoint(0, 0));
    return box->screen()->grabWindow(0, at.x(), at.y(), 255, 255).toImage()
        .convertToFormat(QImage::Format_RGB32);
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
    std::unique_ptr<TMainForm> form;
    QWidget *box = nullptr;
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
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    box = P::child<QWidget>(*form, "PaintBox");
    QTRY_COMPARE(onScreen(box), P::pic(*form));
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
    form->DrawTriangle(5, 0x00FF00, 0x0000FF, Mode::CompleteTriangle);
    form->DrawTriangle(factor, 0x123456, 0xFEDCBA, mode);
    QCOMPARE(onScreen(box), P::pic(*form));
    form->DrawTriangle(7, 0xFFFFFF, 0x000000, mode);
    QCOMPARE(onScreen(box), P::pic(*form));
}

void TestScreen::duringLineRun()
{
    // When copy k + 1 starts, the screen holds copy k: the picture up to and
    // including row k - 1, while Pic already holds row k as well.
    const QRgb bg = ColorToRgb(0x00FFFF);
    int checked = 0;
    PaintCounter paints(box, [&] {
        const int k = P::curRow(*form) - 1;
        if (k < 1 || k % 25 != 0)
            return;
        QImage expected = P::pic(*form).copy();
        for (int x = 0; x < 255; ++x)
            expected.setPixel(x, k, bg);
        QCOMPARE(onScreen(box), expected);
        ++checked;
    });
    form->DrawTriangle(3, 0x800080, 0x00FFFF, Mode::Line);
    QCOMPARE(checked, 10);
    QCOMPARE(onScreen(box), P::pic(*form));
}

void TestScreen::duringPixelRun()
{
    // When a copy starts, the screen holds the copy before it: Pic but for
    // the one pixel just plotted (or none, when the plot fell off the raster
    // or on the apex again), which still shows the background.
    const QRgb bg = ColorToRgb(0xFFFFFF);
    int copies = 0, checked = 0;
    PaintCounter paints(box, [&] {
        if (++copies % 997 != 0)
            return;
        const QList<QPoint> diff = differences(onScreen(box), P::pic(*form));
        QVERIFY2(diff.size() <= 1, qPrintable(QString::number(diff.size())));
        for (const QPoint &p : diff)
            QCOMPARE(onScreen(box).pixel(p), bg);
        ++checked;
    });
    form->DrawTriangle(997, 0x000000, 0xFFFFFF, Mode::Pixel);
    QCOMPARE(checked, copies / 997);
    QCOMPARE(onScreen(box), P::pic(*form));
}

void TestScreen::afterSwatchPress()
{
    form->DrawTriangle(4, 0x0000FF, 0x00FF00, Mode::Pixel);
    QTest::mouseClick(P::child<Shape>(*form, "BG"), Qt::RightButton);
    QImage white(255, 255, QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    QCOMPARE(onScreen(box), white);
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
    QTRY_COMPARE(onScreen(box), P::pic(*form));
}

QTEST_MAIN(TestScreen)
#include "tst_screen.moc"
