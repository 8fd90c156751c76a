// Whether the window can open, decided before Qt is asked to open it: the
// platforms that always work (offscreen, minimal) are never refused, and a
// Wayland display counts where its socket accepts a connection.

#include "app/Display.h"

#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TestDisplay : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void platforms_data();
    void platforms();
    void screenPlatforms_data();
    void screenPlatforms();
    void qtOptions_data();
    void qtOptions();
    void platformOption();
    void waylandSocket();

private:
    QTemporaryDir runtime;
};

void TestDisplay::init()
{
    // Nothing from the environment the tests run in.
    for (const char *name : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                              "XDG_SESSION_TYPE" })
        qunsetenv(name);
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

void TestDisplay::platforms_data()
{
    // QT_QPA_PLATFORM, and what the line names; nothing where the window can open.
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QString>("named");
    QTest::newRow("offscreen") << QByteArray("offscreen") << QString();
    QTest::newRow("minimal") << QByteArray("minimal") << QString();
    QTest::newRow("with arguments") << QByteArray("minimal:enable_fonts") << QString();
    QTest::newRow("any case") << QByteArray("Offscreen") << QString();
    QTest::newRow("a later one in a list") << QByteArray("bogus;offscreen") << QString();
    QTest::newRow("unknown") << QByteArray("bogus") << QStringLiteral("QT_QPA_PLATFORM=bogus");
    QTest::newRow("xcb without DISPLAY") << QByteArray("xcb") << QStringLiteral("DISPLAY is unset");
    QTest::newRow("wayland without a compositor")
        << QByteArray("wayland") << QStringLiteral("no Wayland compositor answers");
}

void TestDisplay::platforms()
{
    QFETCH(QByteArray, platform);
    QFETCH(QString, named);
    qputenv("QT_QPA_PLATFORM", platform);
    const QString problem = app::displayProblem();
    if (named.isEmpty()) {
        QCOMPARE(problem, QString());
    } else {
        QVERIFY2(problem.contains(named), qPrintable(problem));
        QVERIFY(!problem.contains(QLatin1Char('\n')));
    }
}

void TestDisplay::screenPlatforms_data()
{
    // Platforms that draw on the machine's own screen, where it has none:
    // Qt would abort, crash or wait for ever; the line names the setting
    // and what is missing.
    QTest::addColumn<QByteArray>("platform");
    QTest::newRow("eglfs") << QByteArray("eglfs");
    QTest::newRow("linuxfb") << QByteArray("linuxfb");
    QTest::newRow("minimalegl") << QByteArray("minimalegl");
    QTest::newRow("vkkhrdisplay") << QByteArray("vkkhrdisplay");
    QTest::newRow("linuxfb on a missing device") << QByteArray("linuxfb:fb=/nonexistent/fb7");
}

void TestDisplay::screenPlatforms()
{
    QFETCH(QByteArray, platform);
    const bool named = platform.contains("fb=");
    if (!named && (QFile::exists(QStringLiteral("/dev/fb0")) || QDir(QStringLiteral("/dev/dri")).exists()))
        QSKIP("this machine has a screen device: whether it can be used is up to Qt");
    qputenv("QT_QPA_PLATFORM", platform);
    const QString problem = app::displayProblem();
    QVERIFY2(problem.contains(QLatin1String("QT_QPA_PLATFORM=") + QString::fromLatin1(platform)),
             qPrintable(problem));
    QVERIFY2(problem.contains(named ? QStringLiteral("/nonexistent/fb7: No such file")
                                    : QStringLiteral("/dev/fb0")),
             qPrintable(problem));
    QVERIFY(!problem.contains(QLatin1Char('\n')));
}

void TestDisplay::qtOptions_data()
{
    // The arguments, and the platform and display they give; a null platform
    // where the arguments are the command line's.
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<bool>("window");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("display");
    using Args = QList<QByteArray>;
    QTest::newRow("none") << Args{} << true << QByteArray() << QByteArray();
    QTest::newRow("-platform") << Args{ "-platform", "offscreen" } << true
                               << QByteArray("offscreen") << QByteArray();
    QTest::newRow("-display and others")
        << Args{ "-style", "fusion", "-display", ":7", "-reverse", "-qwindowgeometry",
                 "640x480+0+0", "-style=fusion", "-qwindowtitle", "T" }
        << true << QByteArray() << QByteArray(":7");
    QTest::newRow("the last -platform")
        << Args{ "-platform", "xcb", "-platform", "minimal" } << true << QByteArray("minimal")
        << QByteArray();
    QTest::newRow("a value missing") << Args{ "-platform" } << false << QByteArray() << QByteArray();
    QTest::newRow("with an export")
        << Args{ "-platform", "offscreen", "--export", "x.png" } << false << QByteArray()
        << QByteArray();
    QTest::newRow("an export") << Args{ "--export", "x.png" } << false << QByteArray() << QByteArray();
    QTest::newRow("not Qt's") << Args{ "-bogus" } << false << QByteArray() << QByteArray();
    QTest::newRow("the command line's form")
        << Args{ "--platform", "offscreen" } << false << QByteArray() << QByteArray();
}

void TestDisplay::qtOptions()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(bool, window);
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, display);
    arguments.prepend("Velmora");
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::optional<app::QtOptions> options = app::qtOptions(int(arguments.size()), argv.data());
    QCOMPARE(options.has_value(), window);
    if (options) {
        QCOMPARE(options->platform, platform);
        QCOMPARE(options->display, display);
    }
}

void TestDisplay::platformOption()
{
    // -platform comes before QT_QPA_PLATFORM, and is the setting named;
    // -display before DISPLAY.
    qputenv("QT_QPA_PLATFORM", "bogus");
    QCOMPARE(app::displayProblem({ "offscreen", {} }), QString());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString problem = app::displayProblem({ "bogus", {} });
    QVERIFY2(problem.contains(QLatin1String("-platform bogus")), qPrintable(problem));
    QVERIFY(!problem.contains(QLatin1String("QT_QPA_PLATFORM")));
    const QString display = app::displayProblem({ "xcb", ":199" });
    QVERIFY2(display.contains(QLatin1String("-display :199")), qPrintable(display));
}

void TestDisplay::waylandSocket()
{
    // A socket that accepts connections where WAYLAND_DISPLAY points counts
    // as a compositor; whether the window then opens is up to Qt's Wayland
    // platform, if it is installed.
    qputenv("QT_QPA_PLATFORM", "wayland");
    qputenv("WAYLAND_DISPLAY", "wayland-5");
    QVERIFY(app::displayProblem().contains(QLatin1String("no Wayland compositor answers")));

    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(server >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(runtime.filePath(QStringLiteral("wayland-5")));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(server, 4), 0);
    const QString problem = app::displayProblem();
    ::close(server);
    QVERIFY2(!problem.contains(QLatin1String("compositor")), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestDisplay)
#include "tst_display.moc"
