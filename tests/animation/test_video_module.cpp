// A video module for the loader's tests, built once with this build's
// identity and again with others: another interface (VELMORA_VIDEO_INTERFACE
// set to something else), another size of the settings
// (VELMORA_TEST_OTHER_SETTINGS) or none at all (VELMORA_TEST_NO_IDENTITY,
// like a module made before modules had one). A module of another identity
// must never be called (VELMORA_TEST_REFUSED): its entry point ends the
// program.

#include "animation/VideoModule.h"

#include <cstdlib>

#ifndef VELMORA_TEST_NO_IDENTITY
extern "C" Q_DECL_EXPORT const animation::VideoModuleIdentity *velmora_video_identity()
{
    static constexpr animation::VideoModuleIdentity identity {
        VELMORA_VIDEO_INTERFACE,
#ifdef VELMORA_TEST_OTHER_SETTINGS
        sizeof(animation::Settings) + sizeof(int),
#else
        sizeof(animation::Settings),
#endif
        sizeof(animation::VideoModule),
    };
    return &identity;
}
#endif

extern "C" Q_DECL_EXPORT const animation::VideoModule *velmora_video_module()
{
#ifdef VELMORA_TEST_REFUSED
    std::abort();
#endif
    static const animation::VideoModule module { nullptr };
    return &module;
}
