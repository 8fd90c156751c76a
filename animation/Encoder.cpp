/*
 * Checks an animation's settings and drives the writing of its file, leaving the encoding to the
 * video module and the file itself to savefile. write() takes its steps in order: problem() judges
 * the settings, the module is fetched, an encoding is created for the size from frameSize(), and
 * savefile::save() runs it on the device it provides. What save() and the encoding report
 * afterwards is sorted into written, cancelled or failed.
 */
#include "animation/Encoder.h"

#include "savefile/SaveFile.h"
#include "animation/VideoModule.h"

#include <QCoreApplication>

#include <cerrno>
#include <memory>

namespace animation {

namespace {

constexpr int MaxVideoFps = 120;

QString tr(const char *text)
{
    return QCoreApplication::translate("animation", text);
}

bool isVideo(Format format)
{
    return format != Format::Gif;
}

} // namespace

std::optional<Format> formatForName(const QByteArray &path)
{
    const QByteArray name = path.toLower();
    if (name.endsWith(".mp4"))
        return Format::Mp4;
    if (name.endsWith(".webm"))
        return Format::WebM;
    if (name.endsWith(".gif"))
        return Format::Gif;
    return std::nullopt;
}

int defaultFps(Format format)
{
    // 30 would not do for GIF, as problem() refuses it there.
    return format == Format::Gif ? 25 : 30;
}

QSize frameSize(const Settings &settings)
{
    if (!isVideo(settings.format))
        return settings.size;
    // Clearing the lowest bit rounds down to even: 1921 becomes 1920, and 1 becomes 0.
    return QSize(settings.size.width() & ~1, settings.size.height() & ~1);
}

QString problem(const Settings &settings, int frameCount)
{
    const QSize size = frameSize(settings);
    // The lower bound is checked on the rounded size, so a video side of 3 passes as 2, while a
    // side of 1 has become 0 and fails.
    const int least = isVideo(settings.format) ? 2 : 1;
    // The largest size is the one asked for, in every format (not the even
    // size a video rounds it down to).
    if (size.width() < least || size.height() < least || settings.size.width() > MaxWidth
        || settings.size.height() > MaxHeight)
        return tr("the size must be from %1x%1 to %2x%3 pixels")
            .arg(least)
            .arg(MaxWidth)
            .arg(MaxHeight);
    if (settings.format == Format::Gif) {
        // These rates give whole delays of 10, 5, 4 and 2 hundredths of a second; 30 would need
        // 3.33.
        if (settings.fps != 10 && settings.fps != 20 && settings.fps != 25 && settings.fps != 50)
            return tr("GIF frame rates are 10, 20, 25 or 50 per second");
    } else if (settings.fps < 1 || settings.fps > MaxVideoFps) {
        return tr("the frame rate must be from 1 to %1 per second").arg(MaxVideoFps);
    }
    if (settings.chroma == Chroma::Yuv444 && !isVideo(settings.format))
        return tr("4:4:4 colour is for MP4 and WebM only (GIF keeps every pixel's colour)");
    if (frameCount < 1)
        return tr("an animation needs at least one frame");
    return {};
}

Result write(const QByteArray &path, const Settings &settings, int frameCount,
             const FrameSource &frame, const Progress &progress, const std::atomic<bool> *cancel)
{
    // The name and the reason go into the messages through one two-argument arg() call, so a "%2"
    // within a file name is not taken for a place marker.
    const QString name = savefile::printable(path);
    const QString why = problem(settings, frameCount);
    if (!why.isEmpty())
        return { Result::Status::Failed, tr("Cannot write file %1: %2.").arg(name, why) };

    const LoadedVideoModule &video = videoModule();
    if (!video.module)
        return { Result::Status::Failed, tr("Cannot write file %1: %2.").arg(name, video.problem) };
    // Held outside the callback because its cause and I/O error are still read after save() has
    // returned.
    const std::unique_ptr<VideoEncoding> encoding(video.module->create(settings, frameSize(settings)));
    const savefile::Result saved = savefile::save(
        path,
        [&](QIODevice &device) { return encoding->run(device, frameCount, frame, progress, cancel); },
        cancel);
    if (saved.ok())
        return {};
    // Tested before any cause is looked at, since run() returns false for a cancelled animation
    // just as for a failed one.
    if (saved == savefile::Status::Cancelled)
        return { Result::Status::Cancelled, {} };
    // The encoding's own cause counts only while the device worked; after a device failure the
    // system's reason is reported below.
    if (!encoding->cause().isEmpty() && !encoding->ioFailed())
        return { Result::Status::Failed, tr("Cannot write file %1: %2.").arg(name, encoding->cause()) };
    // The system's reason for a failed write, where savefile has none more
    // telling than EIO.
    savefile::Result failure = saved;
    // An error number other than 0 or EIO is kept. With EIO from savefile and ENOSPC from the
    // encoding, the message is made from ENOSPC.
    if ((failure.error == 0 || failure.error == EIO) && encoding->ioError() != 0)
        failure.error = encoding->ioError();
    return { Result::Status::Failed, savefile::message(failure, path) };
}

} // namespace animation
