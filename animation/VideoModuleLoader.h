#ifndef ANIMATION_VIDEOMODULELOADER_H
#define ANIMATION_VIDEOMODULELOADER_H

// The loading of a video module from a path, for the tests, which load
// modules of other identities; the program loads only its own, through
// videoModule() (VideoModule.h).

#include "animation/VideoModule.h"

#include <string>

namespace animation {

// The module at `path`, loaded and checked as videoModule() loads the
// program's. A module that is accepted stays loaded until the program ends;
// one that is refused is closed again before this returns.
LoadedVideoModule loadVideoModule(const std::string &path);

} // namespace animation

#endif
