#include "CommandLine.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

#ifdef VELMORA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace cli {

namespace {

bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

} // namespace

bool displayAvailable()
{
#ifdef VELMORA_HAVE_XCB
    // The platform the user asked for is theirs to choose; Qt reports on it
    // if it cannot start.
    if (isSet("QT_QPA_PLATFORM") || isSet("WAYLAND_DISPLAY"))
        return true;
    if (!isSet("DISPLAY"))
        return false;
    // An X display that is named but gone (a closed session, a server that
    // ended) makes Qt abort: try to connect, and let go at once.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool alive = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return alive;
#else
    // Elsewhere the system's own window platform is always there.
    return true;
#endif
}

void reportNoDisplay()
{
    const QString line = QCoreApplication::translate(
        "cli", "Velmora needs a graphical display (none could be opened: DISPLAY is unset or "
               "dead, and there is no WAYLAND_DISPLAY); --export makes pictures without one "
               "(see Velmora --help).");
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
}

} // namespace cli
