#ifndef EXPLORER_VIEWPORT_H
#define EXPLORER_VIEWPORT_H

// The view model's exact viewport (view/Viewport.h) under the names the
// explorer's files use.

#include "../view/Viewport.h"

namespace explorer {
using view::Cell;
using view::cellOf;
using view::floorDiv;
using view::floorMod;
using view::Scale;
using view::toString;
using view::Viewport;
using view::Wide;
} // namespace explorer

#endif
