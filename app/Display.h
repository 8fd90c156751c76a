#ifndef APP_DISPLAY_H
#define APP_DISPLAY_H

// Whether the window can open here, decided before Qt is asked to open it:
// Qt aborts where it cannot connect to a display.

#include <QByteArray>
#include <QString>

#include <optional>

namespace app {

// Qt's own options, as QGuiApplication and QApplication take them
// (-platform NAME, -display NAME, -style NAME, -qwindowgeometry GEOMETRY,
// -reverse ...): the two that decide where the window opens.
struct QtOptions
{
    QByteArray platform; // -platform: before QT_QPA_PLATFORM
    QByteArray display;  // -display: the X display, before DISPLAY
};

// The arguments after the program's name, where every one is Qt's own
// option with its value (none at all gives empty options); nothing where
// any is not, which leaves them to the command line.
std::optional<QtOptions> qtOptions(int argc, char **argv);

// Why the window cannot open here, as the one line to print: it names the
// setting at fault (-platform, QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY,
// -display) and why (a platform Qt does not have, an X display or a Wayland
// compositor that does not answer, a platform that draws on the machine's
// own screen, such as eglfs or linuxfb, where there is no screen device it
// can open). An empty string where the window can open, as on Qt's offscreen
// and minimal platforms.
QString displayProblem(const QtOptions &options = {});

// Prints that line on standard error, instead of starting the window.
void reportNoDisplay(const QString &problem);

} // namespace app

#endif
