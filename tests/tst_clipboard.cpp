// The picture on the clipboard of a real X server, read back by another
// program (xclip) as the PNG and BMP files that other programs paste.

#include "Application.h"
#include "Shape.h"
#include "UpDown.h"
#include "bmp.h"
#include "probe.h"
#include "reference.h"

#include <QtTest>
#include <QAction>
#include <QProcess>
#include <QPushButton>

using P = TMainFormProbe;

namespace {

// What xclip reads from the clipboard as the given target, while this
// process keeps answering the X server's requests for it.
QByteArray readClipboard(const QString &target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                  QStringLiteral("-o") });
    if (!xclip.waitForStarted(5000))
        return QByteArray();
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 20000)) {
        xclip.kill();
        xclip.waitForFinished();
        return QByteArray();
    }
    return xclip.exitCode() == 0 ? xclip.readAllStandardOutput() : QByteArray();
}

// Why the clipboard, as another program reads it, does not hold exactly
// this picture; or an empty string.
QString clipboardMismatch(const QImage &expected)
{
    const QList<QByteArray> targets = readClipboard(QStringLiteral("TARGETS")).split('\n');
    if (!targets.contains("image/png") || !targets.contains("image/bmp"))
        return QStringLiteral("targets offered: ") + QString::fromLatin1(targets.join(' '));

    const QByteArray png = readClipboard(QStringLiteral("image/png"));
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png is no PNG file");
    const QImage pasted = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    if (pasted.size() != QSize(255, 255))
        return QStringLiteral("image/png is %1 x %2").arg(pasted.width()).arg(pasted.height());
    for (int y = 0; y < 255; ++y)
        for (int x = 0; x < 255; ++x)
            if (pasted.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("image/png: pixel %1,%2 is %3").arg(x).arg(y).arg(pasted.pixel(x, y), 8, 16);

    const Bmp bmp = parseBmp(readClipboard(QStringLiteral("image/bmp")));
    if (!bmp.error.isEmpty())
        return QStringLiteral("image/bmp: ") + bmp.error;
    if (bmp.pixels != expected)
        return QStringLiteral("image/bmp holds other pixels");
    return QString();
}

} // namespace

class TestClipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void otherProgramsPasteThePicture();
};

void TestClipboard::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "this test reads the clipboard of a real X server");
    SetUpApplication();
}

void TestClipboard::otherProgramsPasteThePicture()
{
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    P::child<UpDown>(form, "Factor")->setPosition(12);
    P::child<Shape>(form, "FG")->setBrushColor(QColor(0xc0, 0x10, 0x20));
    P::child<Shape>(form, "BG")->setBrushColor(QColor(0x01, 0xfe, 0x7f));
    P::child<QPushButton>(form, "OK")->click();
    const QImage expected = reference::image(12, qRgb(0xc0, 0x10, 0x20), qRgb(0x01, 0xfe, 0x7f));
    QCOMPARE(P::pic(form), expected);

    P::child<QAction>(form, "CopyAction")->trigger();
    QString mismatch = clipboardMismatch(expected);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // A new run changes the picture, not the clipboard.
    P::child<UpDown>(form, "Factor")->setPosition(3);
    P::child<QPushButton>(form, "OK")->click();
    mismatch = clipboardMismatch(expected);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// The program's own application object, as in the program.
int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TestClipboard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_clipboard.moc"
