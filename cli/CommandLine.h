#ifndef COMMANDLINE_H
#define COMMANDLINE_H

// The command line: pictures of the triangle written to a file without a
// window and without a display. Runs before any application object exists.

#include <QString>

#include <optional>

namespace cli {

// Exit statuses of the command line.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;    // the file could not be written
constexpr int ExitBadInput = 2;  // an option or its value was refused

// With arguments: does what they ask (writes a picture, prints the usage or
// the version), reporting on standard output and standard error, and returns
// the exit status. Without arguments: nothing, and the window should start.
std::optional<int> runCommandLine(int argc, char **argv);

// Why the window cannot open here, as the one line to print: it names the
// setting at fault (QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY) and why (a
// platform Qt does not have, an X display or a Wayland compositor that does
// not answer). An empty string where the window can open, as on Qt's
// offscreen and minimal platforms.
QString displayProblem();

// Prints that line on standard error, instead of starting the window.
void reportNoDisplay(const QString &problem);

} // namespace cli

#endif
