#ifndef COMMANDLINE_H
#define COMMANDLINE_H

// The command line: pictures of the triangle written to a file without a
// window and without a display. Runs before any application object exists.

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

} // namespace cli

#endif
