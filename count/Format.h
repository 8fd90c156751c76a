#ifndef COUNT_FORMAT_H
#define COUNT_FORMAT_H

// Counts as people read them: digits in groups of three and exact shares,
// worked out from the integer counts (never through floating point). The
// command line's --stats and the explorer's Statistics panel both print
// with these.

#include "count/Count.h"

#include <string>

namespace count {

// The digits of a count in groups of three, set apart by spaces.
std::string grouped(Count value);

// `part` / `total` rounded to `decimals` digits after the point, exactly
// (half away from zero); "0" and its decimals when total is 0.
std::string share(Count part, Count total, int decimals);

} // namespace count

#endif
