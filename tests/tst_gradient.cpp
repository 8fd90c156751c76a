// The speed legend: the red-to-blue strip under the update modes. Runs at
// the screen's own scale, and once more with the window scaled by 2.

#include "app/Application.h"
#include "widgets/SaveDialog.h"
#include "widgets/Shape.h"
#include "tests/pictures.h"
#include "tests/probe.h"
#include "tests/support.h"

#include <QtTest>
#include <QColorDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

using P = TMainFormProbe;
using Mode = P::Mode;

namespace {

// Column x of a strip w wide, by exact integer arithmetic: blue is
// floor(255 x / w) and red floor(255 (w - x) / w). For widths that share no
// factor with 255 (209 and 418 among them) the program's floating-point
// products truncate to the same values.
QRgb expectedColumn(int x, int w)
{
    return qRgb(255 * (w - x) / w, 0, 255 * x / w);
}

// What the window shows of a widget, in device pixels.
QImage shown(TMainForm &form, QWidget *w)
{
    return grabbed(&form, QRect(w->mapTo(&form, QPoint(0, 0)), w->size()));
}

} // namespace

class TestGradient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }
    void init();
    void cleanup() { form.reset(); }

    void columnsAtWidth209_data();
    void columnsAtWidth209();
    void rampAtStripSize();
    void stripOnScreen();
    void unchangedByRunsSwatchesAndSaves();
    void pictureStaysCrisp();

private:
    std::unique_ptr<TMainForm> form;
    QWidget *grad = nullptr;
    qreal scale = 1;
};

void TestGradient::init()
{
    form = std::make_unique<TMainForm>();
    QVERIFY(showExposed(*form));
    grad = P::child<QWidget>(*form, "Grad");
    scale = form->devicePixelRatioF();
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(scale, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
}

void TestGradient::columnsAtWidth209_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("blue");
    QTest::newRow("0") << 0 << 255 << 0;
    QTest::newRow("1") << 1 << 253 << 1;
    QTest::newRow("104") << 104 << 128 << 126;
    QTest::newRow("105") << 105 << 126 << 128;
    QTest::newRow("208") << 208 << 1 << 253;
}

void TestGradient::columnsAtWidth209()
{
    if (scale != 1)
        QSKIP("the strip is 209 pixels wide only at scale 1");
    QFETCH(int, x);
    QFETCH(int, red);
    QFETCH(int, blue);
    const QImage &ramp = P::gradPic(*form);
    QCOMPARE(ramp.size(), QSize(209, 6));
    for (int y = 0; y < 6; ++y)
        QCOMPARE(ramp.pixel(x, y), qRgb(red, 0, blue));
}

void TestGradient::rampAtStripSize()
{
    const QImage &ramp = P::gradPic(*form);
    const int w = qRound(209 * scale), h = qRound(6 * scale);
    QCOMPARE(ramp.size(), QSize(w, h));
    for (int x = 0; x < w; ++x) {
        const QRgb top = ramp.pixel(x, 0);
        QCOMPARE(top, expectedColumn(x, w));
        QCOMPARE(qRed(top) + qBlue(top), x == 0 ? 255 : 254);
        for (int y = 1; y < h; ++y)
            QCOMPARE(ramp.pixel(x, y), top);
    }
}

void TestGradient::stripOnScreen()
{
    QImage ramp = P::gradPic(*form);
    ramp.setDevicePixelRatio(1);
    QImage strip = shown(*form, grad);
    strip.setDevicePixelRatio(1);
    QCOMPARE(strip, ramp);
}

void TestGradient::unchangedByRunsSwatchesAndSaves()
{
    const QImage ramp = P::gradPic(*form).copy();
    const QImage strip = shown(*form, grad);

    for (const Mode mode : { Mode::Pixel, Mode::Line, Mode::CompleteTriangle })
        form->DrawTriangle(5, 0x0000FF, 0x00FF00, mode);
    whenModal<QColorDialog>(form.get(), [](QColorDialog *dialog) {
        dialog->setCurrentColor(Qt::yellow);
        dialog->accept();
    });
    QTest::mouseClick(P::child<Shape>(*form, "BG"), Qt::LeftButton);
    QTest::mouseClick(P::child<Shape>(*form, "FG"), Qt::RightButton);

    QTemporaryDir dir;
    whenModal<SaveDialog>(form.get(), [&](SaveDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(dir.filePath("x.bmp"));
        dialog->accept();
    });
    QTest::mouseClick(P::child<QWidget>(*form, "PaintBox"), Qt::LeftButton);
    QVERIFY(QFileInfo::exists(dir.filePath("x.bmp")));

    QCOMPARE(P::gradPic(*form), ramp);
    QCOMPARE(shown(*form, grad), strip);
}

void TestGradient::pictureStaysCrisp()
{
    form->DrawTriangle(3, 0x000000, 0xFFFFFF, Mode::CompleteTriangle);
    const QImage &pic = P::pic(*form);
    QCOMPARE(pic.size(), QSize(255, 255));
    const QImage screen = shown(*form, P::child<QWidget>(*form, "PaintBox"));
    const int s = qRound(scale);
    QCOMPARE(screen.size(), QSize(256 * s, 256 * s));
    // Every raster pixel is a solid s x s square of exactly its colour.
    for (int y = 0; y < 255 * s; ++y)
        for (int x = 0; x < 255 * s; ++x)
            if (screen.pixel(x, y) != pic.pixel(x / s, y / s))
                QFAIL(qPrintable(QStringLiteral("device pixel %1,%2 is blurred").arg(x).arg(y)));
}

QTEST_MAIN(TestGradient)
#include "tst_gradient.moc"
