#ifndef APP_DISPLAY_H
#define APP_DISPLAY_H

// Whether the window can open here, decided before Qt is asked to open it:
// Qt aborts where it cannot connect to a display.

#include <QString>

namespace app {

// Why the window cannot open here, as the one line to print: it names the
// setting at fault (QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY) and why (a
// platform Qt does not have, an X display or a Wayland compositor that does
// not answer). An empty string where the window can open, as on Qt's
// offscreen and minimal platforms.
QString displayProblem();

// Prints that line on standard error, instead of starting the window.
void reportNoDisplay(const QString &problem);

} // namespace app

#endif
