#ifndef ANIMATION_VIDEOMODULE_H
#define ANIMATION_VIDEOMODULE_H

// The video module: the part of animation::write() that needs FFmpeg's
// libraries, built as a module of its own (velmora-video.so) and loaded the
// first time an animation is written. The program itself then starts without
// loading FFmpeg and the 140 libraries it brings in.
//
// Where the module is looked for: ../lib/velmora/velmora-video.so beside the
// folder the executable is in (/usr/lib/velmora/ for /usr/bin/Velmora), in
// the build folder as in an installation (bin/ and lib/velmora/ there too).
// Nothing else: no search path and no environment variable picks the code
// that is loaded.
//
// A module is used only if its identity is the program's: the hash of this
// interface's text (this header and Encoder.h, taken by the build) and the
// sizes of the structures passed. A module of another identity is closed
// again unused, and writing an animation fails with a message that names it.

#include "animation/Encoder.h"

#include <QIODevice>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstddef>

namespace animation {

// One file being encoded.
class VideoEncoding
{
public:
    virtual ~VideoEncoding() = default;
    // The whole file on the device; false on failure, with cause() set or
    // the device marked failed.
    virtual bool run(QIODevice &device, int frameCount, const FrameSource &frame,
                     const Progress &progress, const std::atomic<bool> *cancel) = 0;
    // Why encoding failed, where the cause is not the file.
    virtual QString cause() const = 0;
    // Whether a read, write or seek of the device failed, and the system's
    // error number for it, where known.
    virtual bool ioFailed() const = 0;
    virtual int ioError() const = 0;
};

// What the module's entry point, velmora_video_module(), returns.
struct VideoModule
{
    // A new encoding of frames of `size` (frameSize(settings)); the caller
    // owns it.
    VideoEncoding *(*create)(const Settings &settings, QSize size);
};

// What velmora_video_identity() returns: read before anything else of the
// module is used, and laid out the same in every build.
struct VideoModuleIdentity
{
    const char *interfaceHash; // VELMORA_VIDEO_INTERFACE, from the build
    std::size_t settingsSize;
    std::size_t moduleSize;
};

// The identity of code built with this header and `interfaceHash`.
constexpr VideoModuleIdentity videoModuleIdentity(const char *interfaceHash)
{
    return { interfaceHash, sizeof(Settings), sizeof(VideoModule) };
}

struct LoadedVideoModule
{
    const VideoModule *module = nullptr; // null where it cannot be loaded
    QString problem;                     // then why, as a clause for a message
};

// The module, loaded on the first call (from any thread) and kept.
const LoadedVideoModule &videoModule();

} // namespace animation

#endif
