#ifndef CLI_STATS_H
#define CLI_STATS_H

// --stats: exact counts of the cells of a row, of rows or of a view by
// divisibility (count/Count.h), printed as a table of text, CSV or JSON.

#include "cli/Options.h"

#include "count/Count.h"

#include <QString>

namespace cli {

// The checks of --stats and its options; refuses with BadInput.
void checkStats(const Options &o);

// Counts what the options ask for and prints it on standard output;
// returns the exit status.
int printStats(const Options &o);

// `count` / `total` rounded to `decimals` digits after the point, exactly
// (half away from zero); "0" and its decimals when total is 0.
QString share(count::Count count, count::Count total, int decimals);

// The digits of a count in groups of three, set apart by spaces.
QString grouped(count::Count value);

} // namespace cli

#endif
