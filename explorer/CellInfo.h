#ifndef CELLINFO_H
#define CELLINFO_H

// What the explorer's inspector says about one cell.

#include "residue/Residue.h"
#include "view/Viewport.h"

#include <QString>

namespace explorer {

// "n = 10, k = 3;  C(n, k) = 120;  C(n, k) mod 6 = 0;  ν₂ = 3, ν₃ = 1"
// C(n, k) is written out when it has at most 60 digits, otherwise its number
// of digits is given, exactly ("C(n, k) has 301029995663981187 digits"); in
// the rare case where the proven bounds cannot decide the count, only the
// digits common to both bounds are given ("has about 3.01029995663981 × 10^17
// digits"). Then ν_p for every prime p dividing the modulus. Cells outside
// the triangle say so.
QString inspectorText(const residue::Modulus &modulus, const view::Cell &cell);

// The number of digits as the inspector words it: "has 62 digits".
QString digitCountText(const residue::DigitCount &count);

// A text at least as long as any inspectorText() for this modulus, part by
// part, so that room made for it fits every cell.
QString longestInspectorText(std::uint32_t modulus);

} // namespace explorer

#endif
