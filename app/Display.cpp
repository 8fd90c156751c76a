#include "app/Display.h"

#include "savefile/SaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef VELMORA_HAVE_XCB
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>
#endif

namespace app {

namespace {

#ifdef VELMORA_HAVE_XCB

QString tr(const char *text)
{
    return QCoreApplication::translate("app", text);
}

// A setting as it is shown in a message: NAME=value, in one line.
QString setting(const char *name)
{
    return QLatin1String(name) + QLatin1Char('=') + savefile::printable(qgetenv(name));
}

bool isSet(const char *name)
{
    return !qgetenv(name).isEmpty();
}

// The platforms Qt can load here, by the keys of its platform plugins (in
// lower case), looked for where Qt looks for them.
QStringList installedPlatforms()
{
    QStringList folders;
    if (isSet("QT_QPA_PLATFORM_PLUGIN_PATH"))
        folders << QFile::decodeName(qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH"));
    for (const QByteArray &path : qgetenv("QT_PLUGIN_PATH").split(':'))
        if (!path.isEmpty())
            folders << QFile::decodeName(path) + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!executable.isEmpty())
        folders << QFileInfo(executable).path() + QStringLiteral("/platforms");

    QStringList keys;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QString &file : dir.entryList(QDir::Files)) {
            // The plugin's metadata, read without loading it.
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData();
            for (const QJsonValue key : meta.value(QLatin1String("MetaData")).toObject()
                                            .value(QLatin1String("Keys")).toArray())
                keys << key.toString().toLower();
        }
    }
    keys.removeDuplicates();
    keys.sort();
    return keys;
}

// Why an X display cannot be opened where Qt would open it (-display, or
// else DISPLAY), or an empty string where one answers.
QString xcbProblem(const QByteArray &display)
{
    if (display.isEmpty() && !isSet("DISPLAY"))
        return tr("DISPLAY is unset");
    // A display that is named but gone (a closed session, a server that
    // ended) makes Qt abort: try to connect, and let go at once.
    xcb_connection_t *connection =
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    const bool alive = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    const QString where = display.isEmpty()
        ? setting("DISPLAY")
        : QLatin1String("-display ") + savefile::printable(display);
    return alive ? QString() : tr("no X display answers at %1").arg(where);
}

// Why a platform that draws on this machine's own screen (eglfs, linuxfb,
// minimalegl, vkkhrdisplay ...) has none to draw on, or an empty string
// where it has: such a platform needs a framebuffer device (the platform's
// fb= argument, or else QT_QPA_EGLFS_FB or /dev/fb0) or a DRM device
// (/dev/dri/card*) that this user may open for reading and writing. Without
// one, Qt aborts, crashes or waits for ever.
QString screenProblem(const QString &name)
{
    const QString base = name.section(QLatin1Char(':'), 0, 0).toLower();
    QStringList devices;
    for (const QString &argument : name.section(QLatin1Char(':'), 1).split(QLatin1Char(':')))
        if (argument.startsWith(QLatin1String("fb=")))
            devices << argument.mid(3);
    bool anyCard = true;
    if (devices.isEmpty()) {
        if (isSet("QT_QPA_EGLFS_FB"))
            devices << QFile::decodeName(qgetenv("QT_QPA_EGLFS_FB"));
        devices << QStringLiteral("/dev/fb0");
        const QDir dri(QStringLiteral("/dev/dri"));
        const QStringList cards = dri.entryList({ QStringLiteral("card*") }, QDir::System);
        for (const QString &card : cards)
            devices << dri.filePath(card);
        anyCard = !cards.isEmpty();
    }
    QStringList failures;
    for (const QString &device : devices) {
        const QByteArray path = QFile::encodeName(device);
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            ::close(fd);
            return {};
        }
        failures << savefile::printable(path) + QLatin1String(": ") + savefile::reason(errno);
    }
    if (!anyCard)
        failures << tr("no DRM device in /dev/dri");
    return tr("%1 draws on this machine's own screen, and finds none it can use (%2)")
        .arg(savefile::printable(base.toUtf8()), failures.join(QLatin1String("; ")));
}

// Why a Wayland compositor cannot be reached where Qt would reach it (the
// socket WAYLAND_DISPLAY names, in XDG_RUNTIME_DIR unless it is a path;
// wayland-0 where it is unset), or an empty string where one answers.
QString waylandProblem()
{
    if (isSet("WAYLAND_SOCKET")) // a connection handed over by the compositor
        return {};
    const bool named = isSet("WAYLAND_DISPLAY");
    const QByteArray name = named ? qgetenv("WAYLAND_DISPLAY") : QByteArrayLiteral("wayland-0");
    QByteArray path = name;
    if (!name.startsWith('/')) {
        if (!isSet("XDG_RUNTIME_DIR"))
            return named ? tr("%1 names no socket, as XDG_RUNTIME_DIR is unset")
                               .arg(setting("WAYLAND_DISPLAY"))
                         : tr("WAYLAND_DISPLAY and XDG_RUNTIME_DIR are unset");
        path = qgetenv("XDG_RUNTIME_DIR") + '/' + name;
    }
    int error = ENAMETOOLONG;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
                error = errno;
            ::close(fd);
        }
    }
    if (error == 0)
        return {};
    const QString where = savefile::printable(path) + QLatin1String(": ") + savefile::reason(error);
    return named ? tr("no Wayland compositor answers at %1 (%2)").arg(setting("WAYLAND_DISPLAY"), where)
                 : tr("WAYLAND_DISPLAY is unset, and no Wayland compositor answers at %1").arg(where);
}

// Why the platform `name` (as in QT_QPA_PLATFORM, with any arguments after
// a colon) cannot start, or an empty string where it can. The offscreen and
// minimal platforms need nothing, and vnc serves a screen of its own.
QString platformProblem(const QString &name, const QStringList &installed,
                        const QtOptions &options)
{
    const QString base = name.section(QLatin1Char(':'), 0, 0).toLower();
    QString problem;
    if (base == QLatin1String("xcb"))
        problem = xcbProblem(options.display);
    else if (base.startsWith(QLatin1String("wayland")))
        problem = waylandProblem();
    if (problem.isEmpty() && !installed.contains(base))
        return tr("Qt has no platform %1 here, only %2")
            .arg(savefile::printable(base.toUtf8()), installed.join(QLatin1String(", ")));
    const QStringList needNoScreen = { QStringLiteral("xcb"), QStringLiteral("offscreen"),
                                       QStringLiteral("minimal"), QStringLiteral("vnc") };
    if (problem.isEmpty() && !needNoScreen.contains(base) && !base.startsWith(QLatin1String("wayland")))
        problem = screenProblem(name);
    return problem;
}

#endif

} // namespace

std::optional<QtOptions> qtOptions(int argc, char **argv)
{
    // As QGuiApplication and QApplication document them; X's own (-display,
    // -geometry, -title, -icon, -name) are taken by Qt's X platform.
    static const QList<QByteArray> withValue = {
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
        "-qwindowicon", "-qwindowtitle", "-session", "-style", "-stylesheet", "-display",
        "-geometry", "-title", "-icon", "-name",
    };
    static const QList<QByteArray> alone = { "-reverse", "-widgetcount", "-nograb", "-dograb",
                                             "-testability" };
    static const QList<QByteArray> joined = { "-style=", "-stylesheet=", "-qmljsdebugger=" };

    QtOptions options;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (alone.contains(arg)
            || std::any_of(joined.begin(), joined.end(),
                           [&arg](const QByteArray &start) { return arg.startsWith(start); }))
            continue;
        if (!withValue.contains(arg) || i + 1 >= argc)
            return std::nullopt;
        const QByteArray value(argv[++i]);
        if (arg == "-platform")
            options.platform = value;
        else if (arg == "-display")
            options.display = value;
    }
    return options;
}

QString displayProblem([[maybe_unused]] const QtOptions &options)
{
#ifdef VELMORA_HAVE_XCB
    // The platforms Qt would try, in its order: those -platform names, or
    // else QT_QPA_PLATFORM; otherwise Wayland first in a Wayland session,
    // then X.
    QStringList candidates;
    QString chosen;
    if (!options.platform.isEmpty()) {
        chosen = QLatin1String("-platform ") + savefile::printable(options.platform);
        candidates = QString::fromLocal8Bit(options.platform)
                         .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    } else if (isSet("QT_QPA_PLATFORM")) {
        chosen = setting("QT_QPA_PLATFORM");
        candidates = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"))
                         .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    } else {
        if (isSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
            candidates << QStringLiteral("wayland");
        candidates << QStringLiteral("xcb");
    }

    const QStringList installed = installedPlatforms();
    QStringList problems;
    for (const QString &candidate : candidates) {
        const QString problem = platformProblem(candidate, installed, options);
        if (problem.isEmpty())
            return {};
        problems << problem;
    }
    if (problems.isEmpty())
        problems << tr("it names no platform");
    if (chosen.isEmpty() && candidates.size() == 1)
        problems << tr("WAYLAND_DISPLAY is unset");
    const QString why = chosen.isEmpty()
        ? problems.join(QLatin1String("; "))
        : chosen + QLatin1String(": ") + problems.join(QLatin1String("; "));
    return tr("Velmora needs a graphical display and cannot open one: %1. Velmora --export "
              "makes pictures without one (see Velmora --help).")
        .arg(why);
#else
    // Elsewhere the system's own window platform is always there.
    return {};
#endif
}

void reportNoDisplay(const QString &problem)
{
    std::fputs(qPrintable(problem + QLatin1Char('\n')), stderr);
}

} // namespace app
