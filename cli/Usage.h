#ifndef CLI_USAGE_H
#define CLI_USAGE_H

#include <QString>

namespace cli {

// The text --help shows: every option, the formats, the limits, the exit
// statuses and examples.
QString usage();

} // namespace cli

#endif
