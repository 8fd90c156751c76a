#pragma once

#include <cstddef>

namespace view {

// Qt's painting (paths, the rasterizer, text) does not say when memory runs
// out: an allocation that fails inside it is used as if it had not, and the
// process dies. So before such code runs, the address space is asked for
// some room; where it has none, the work ends as any other allocation that
// fails ends, with std::bad_alloc.

// Whether `bytes` of address space could still be mapped.
bool roomToSpare(std::size_t bytes);

// Throws std::bad_alloc where less than enough for a piece of painting
// (32 MB, far more than a glyph or a label takes) is left.
void needRoomToPaint();

} // namespace view
