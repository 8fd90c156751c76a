#ifndef ANIMATION_VIDEOMODULE_H
#define ANIMATION_VIDEOMODULE_H

// The video module: the part of animation::write() that needs FFmpeg's
// libraries, built as a module of its own (velmora-video.so) and loaded the
// first time an animation is written. The program itself then starts without
// loading FFmpeg and the 140 libraries it brings in.
//
// Where the module is looked for:
// - a program run from its build folder loads the module of that build;
// - any other program loads ../lib/velmora/velmora-video.so beside the
//   folder the executable is in (/usr/lib/velmora/ for /usr/bin/Velmora).
// Nothing else: no search path and no environment variable picks the code
// that is loaded.

#include "animation/Encoder.h"

#include <QIODevice>
#include <QSize>
#include <QString>

#include <atomic>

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
    // Raised whenever this interface changes, so that a module of another
    // build is refused rather than called.
    static constexpr int Version = 1;

    int version;
    // A new encoding of frames of `size` (frameSize(settings)); the caller
    // owns it.
    VideoEncoding *(*create)(const Settings &settings, QSize size);
};

struct LoadedVideoModule
{
    const VideoModule *module = nullptr; // null where it cannot be loaded
    QString problem;                     // then why, as a clause for a message
};

// The module, loaded on the first call (from any thread) and kept.
const LoadedVideoModule &videoModule();

} // namespace animation

#endif
