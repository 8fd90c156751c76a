#ifndef CLI_EXPORTS_H
#define CLI_EXPORTS_H

// The exports of the command line: a band of rows (--rows), a view (--view)
// and the animations (--animate), each with its progress bar and its
// messages.

#include "cli/Options.h"

namespace cli {

// Writes what the options ask for and returns the exit status; refuses with
// BadInput what can only be judged now (a picture or a file too large).
int exportPicture(const Options &o);

} // namespace cli

#endif
