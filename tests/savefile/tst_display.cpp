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
