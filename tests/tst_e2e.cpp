// The built program in a real X server: started as a user would start it,
// found by its title, and read off the screen.

#include "tests/reference.h"

#include <QtTest>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace {

struct Placement
{
    QRect client;  // the window's client area on the screen
    bool found = false;
    quint32 id = 0;
};

// Where the window of that exact title is, as the X server reports it.
Placement findWindow(const QString &title)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), { QStringLiteral("-name"), title });
    if (!info.waitForFinished(5000) || info.exitCode() != 0)
        return {};
    int x = 0, y = 0, w = 0, h = 0;
    quint32 id = 0;
    for (const QByteArray &line : info.readAllStandardOutput().split('\n')) {
        if (line.contains("Window id:"))
            id = line.split(' ').value(line.split(' ').indexOf("id:") + 1).toUInt(nullptr, 16);
        const QList<QByteArray> parts = line.trimmed().split(':');
        if (parts.size() != 2)
            continue;
        const int value = parts[1].trimmed().toInt();
        if (parts[0] == "Absolute upper-left X") x = value;
        else if (parts[0] == "Absolute upper-left Y") y = value;
        else if (parts[0] == "Width") w = value;
        else if (parts[0] == "Height") h = value;
    }
    return { QRect(x, y, w, h), w > 0 && id != 0, id };
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, false, quint16(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

// Asks a window to close, as a window manager's close button does.
void sendCloseRequest(quint32 window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(c);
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
    void windowClassMatchesDesktopEntry();
    void closingEndsProgram();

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

// Why the screen does not show the start-up picture, or an empty string.
static QString startUpPictureMismatch(const QImage &shown)
{
    const QImage expected = reference::image(2, qRgb(0, 0, 0), qRgb(255, 255, 255));
    for (int y = 0; y < 255; ++y)
        for (int x = 0; x < 255; ++x) {
            if (shown.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(shown.pixel(x, y), 8, 16);
        }
    // The last column and row of the drawing area show the window's colour,
    // as does the empty strip between the picture and the controls.
    const QRgb windowColour = shown.pixel(128, 262);
    if (windowColour == qRgb(255, 255, 255))
        return QStringLiteral("the window is white");
    for (int i = 0; i < 256; ++i)
        if (shown.pixel(255, i) != windowColour || shown.pixel(i, 255) != windowColour)
            return QStringLiteral("column or row 255 is not the window's colour at %1").arg(i);
    return QString();
}

void TestEndToEnd::startUpPictureOnScreen()
{
    // The first paint may still be on its way to the X server.
    QString mismatch;
    QTRY_VERIFY2_WITH_TIMEOUT((mismatch = startUpPictureMismatch(screenOfClient())).isEmpty(),
                              qPrintable(mismatch), 10000);
}

void TestEndToEnd::gradientOnScreen()
{
    // The strip sits at 16, 57 inside the group box at 8, 344.
    QTRY_VERIFY_WITH_TIMEOUT(screenOfClient().pixel(24, 401) == qRgb(255, 0, 0), 10000);
    const QImage shown = screenOfClient().copy(24, 401, 209, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 209; ++x) {
            const int blue = int(x * 255 / 209);          // exact for width 209
            const int red = int((209 - x) * 255 / 209);
            QCOMPARE(shown.pixel(x, y), qRgb(red, 0, blue));
        }
}

void TestEndToEnd::windowClassMatchesDesktopEntry()
{
    // Docks on X11 match the window to its launcher by the class in WM_CLASS
    // (instance name, then class), against the entry's StartupWMClass.
    QFile entry(QStringLiteral(VELMORA_DESKTOP_ENTRY));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QByteArray startupClass;
    for (const QByteArray &line : entry.readAll().split('\n'))
        if (line.startsWith("StartupWMClass="))
            startupClass = line.mid(int(qstrlen("StartupWMClass=")));
    QCOMPARE(startupClass, QByteArray("Velmora"));

    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(window.id),
                                           QStringLiteral("WM_CLASS") });
    QVERIFY(xprop.waitForFinished(5000));
    // WM_CLASS(STRING) = "instance", "class"
    const QList<QByteArray> quoted = xprop.readAllStandardOutput().trimmed().split('"');
    QCOMPARE(quoted.size(), 5);
    QCOMPARE(quoted[3], startupClass);
}

void TestEndToEnd::closingEndsProgram()
{
    sendCloseRequest(window.id);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"

