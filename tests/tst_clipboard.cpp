// The picture on the clipboard of a real X server, read back by another
// program (xclip) as the PNG and BMP files that other programs paste.

#include "app/Application.h"
#include "widgets/Shape.h"
#include "widgets/UpDown.h"
#include "tests/pictures.h"
#include "tests/probe.h"
#include "tests/reference.h"
#include "tests/support.h"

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
    return pictureFilesMismatch(readClipboard(QStringLiteral("image/png")),
                                readClipboard(QStringLiteral("image/bmp")), expected);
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
    QVERIFY(showExposed(form));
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

VELMORA_TEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
