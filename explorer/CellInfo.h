#ifndef CELLINFO_H
#define CELLINFO_H

// What the explorer's status bar says about one cell.

#include "Residue.h"
#include "Viewport.h"

#include <QString>

namespace explorer {

// "n = 10, k = 3;  C(n, k) = 120;  C(n, k) mod 6 = 0;  ν₂ = 3, ν₃ = 1"
// C(n, k) is written out when it has at most 60 digits, otherwise its
// approximate number of digits is given; ν_p for every prime p dividing the
// modulus. Cells outside the triangle say so.
QString inspectorText(const residue::Modulus &modulus, const Cell &cell);

} // namespace explorer

#endif
