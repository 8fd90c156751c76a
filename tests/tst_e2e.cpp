// The built program in a real X server: started as a user would start it,
// found by its title, and read off the screen.

#include "reference.h"

#include <QtTest>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

namespace {

struct Placement
{
    QRect client;  // the window's client area on the screen
    bool found = false;
};

// Where the window of that exact title is, as the X server reports it.
Placement findWindow(const QString &title)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), { QStringLiteral("-name"), title });
    if (!info.waitForFinished(5000) || info.exitCode() != 0)
        return {};
    int x = 0, y = 0, w = 0, h = 0;
    for (const QByteArray &line : info.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(':');
        if (parts.size() != 2)
            continue;
        const int value = parts[1].trimmed().toInt();
        if (parts[0] == "Absolute upper-left X") x = value;
        else if (parts[0] == "Absolute upper-left Y") y = value;
        else if (parts[0] == "Width") w = value;
        else if (parts[0] == "Height") h = value;
    }
    return { QRect(x, y, w, h), w > 0 };
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowIsThere();
    void startUpPictureOnScreen();
    void gradientOnScreen();

private:
    QImage screenOfClient() const;
    QProcess program;
    Placement window;
};

void TestEndToEnd::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "this test reads the screen of a real X server");
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(VELMORA_EXECUTABLE), {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT((window = findWindow(QStringLiteral("Lumeret"))).found, 15000);
    QTest::qWait(300);  // let the first paint reach the screen
}

void TestEndToEnd::cleanupTestCase()
{
    if (program.state() != QProcess::NotRunning) {
        program.terminate();
        if (!program.waitForFinished(5000))
            program.kill();
    }
}

QImage TestEndToEnd::screenOfClient() const
{
    const QRect c = window.client;
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, c.x(), c.y(), c.width(), c.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void TestEndToEnd::windowIsThere()
{
    QCOMPARE(window.client.size(), QSize(256, 444));
    QCOMPARE(program.state(), QProcess::Running);
}

void TestEndToEnd::startUpPictureOnScreen()
{
    const QImage shown = screenOfClient();
    const QSet<QPoint> expected = reference::picture(2).pixels;
    for (int y = 0; y < 255; ++y)
        for (int x = 0; x < 255; ++x) {
            const QRgb want = expected.contains(QPoint(x, y)) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            if (shown.pixel(x, y) != want)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y)
                                     .arg(shown.pixel(x, y), 8, 16)));
        }
    // The last column and row of the drawing area show the window's colour,
    // as does the empty strip between the picture and the controls.
    const QRgb windowColour = shown.pixel(128, 262);
    QVERIFY(windowColour != qRgb(255, 255, 255));
    for (int i = 0; i < 256; ++i) {
        QCOMPARE(shown.pixel(255, i), windowColour);
        QCOMPARE(shown.pixel(i, 255), windowColour);
    }
}

void TestEndToEnd::gradientOnScreen()
{
    // The strip sits at 16, 57 inside the group box at 8, 344.
    const QImage shown = screenOfClient().copy(24, 401, 209, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 209; ++x) {
            const int blue = int(x * 255 / 209);          // exact for width 209
            const int red = int((209 - x) * 255 / 209);
            QCOMPARE(shown.pixel(x, y), qRgb(red, 0, blue));
        }
}

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
