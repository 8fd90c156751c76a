// The video module: MP4, WebM and GIF files encoded with FFmpeg's libraries.
// The program loads it when it first writes an animation (see VideoModule.h).

#include "animation/VideoModule.h"

#include "animation/GifPalette.h"
#include "animation/YCbCr.h"

#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace animation {

namespace {

// The encoders' settings, described in Encoder.h.
constexpr const char *H264Preset = "veryfast";
constexpr const char *H264Crf = "18";
// 4:4:4 is asked for to keep colours: flat areas with sharp edges, which
// x264's adaptive quantisation, psycho-visual tuning and deblocking blur for
// the eye's sake. Without them and at CRF 12, residue colours at 1920x1080
// decode at about 50 dB or more (at CRF 18 with them, 36 to 41 dB).
constexpr const char *H264FullChromaCrf = "12";
constexpr const char *H264FullChromaParams = "sliced-threads=1:aq-mode=0:psy=0:no-deblock=1";
constexpr const char *H264Lookahead = "5"; // frames (the preset's own: 10)
constexpr const char *Vp9Crf = "24";

QString tr(const char *text)
{
    return QCoreApplication::translate("animation", text);
}

// ---------------------------------------------------------------------------
// The libraries' own words. The program says what went wrong in one line of
// its own, so FFmpeg's log goes nowhere, and x264's few lines of its own
// (written straight to standard error, such as "malloc of size ... failed")
// are caught while x264 works. A memory failure either reports is kept, so
// that the failure says "out of memory": FFmpeg itself passes it on only as
// "Generic error in an external library" (x264) or "Invalid argument"
// (libvpx).

std::atomic<bool> memoryFailureSeen { false };

bool saysMemoryFailed(const char *text)
{
    return std::strstr(text, "malloc") || std::strstr(text, "alloc failed")
           || std::strstr(text, "emory");
}

void logNothing(void *, int level, const char *format, va_list args)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    if (saysMemoryFailed(line))
        memoryFailureSeen.store(true);
}

// Standard error caught in a file of its own while an object of this class
// lives, at most one redirection however many encoders run (a mutex and a
// count); what was caught is looked at for a memory failure, and dropped.
class LibraryOutput
{
public:
    LibraryOutput()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (users++ > 0)
            return;
        std::fflush(stderr);
        catcher = ::memfd_create("velmora-library-output", MFD_CLOEXEC);
        saved = catcher >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
        if (saved < 0 || ::dup2(catcher, STDERR_FILENO) < 0) {
            if (saved >= 0)
                ::close(saved);
            if (catcher >= 0)
                ::close(catcher);
            saved = catcher = -1;
        }
    }
    ~LibraryOutput()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (--users > 0 || saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        lookAtCaught();
        ::close(catcher);
        saved = catcher = -1;
    }
    // Looks at what was caught so far, for a failure while it is caught.
    static void look()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (saved >= 0)
            lookAtCaught();
    }
    LibraryOutput(const LibraryOutput &) = delete;
    LibraryOutput &operator=(const LibraryOutput &) = delete;

private:
    static void lookAtCaught()
    {
        std::fflush(stderr);
        char text[4096] = {};
        const ssize_t got = ::pread(catcher, text, sizeof text - 1, 0);
        if (got > 0 && saysMemoryFailed(text))
            memoryFailureSeen.store(true);
    }

    static inline std::mutex mutex;
    static inline int users = 0;
    static inline int saved = -1;
    static inline int catcher = -1;
};

// x264's own lines caught while it works, for MP4 files.
class QuietX264
{
public:
    explicit QuietX264(Format format)
    {
        if (format == Format::Mp4)
            caught.emplace();
    }

private:
    std::optional<LibraryOutput> caught;
};

QString ffmpegReason(int error)
{
    LibraryOutput::look();
    if (error == AVERROR(ENOMEM) || memoryFailureSeen.load())
        return QCoreApplication::translate("animation", "out of memory");
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

bool isVideo(Format format)
{
    return format != Format::Gif;
}

// Owners of FFmpeg's objects.
struct FreeCodecContext
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FreeFrame
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct FreePacket
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FreeFormatContext
{
    // This does not release the I/O context in `pb`, which has its own owner, IoContext.
    void operator()(AVFormatContext *f) const { avformat_free_context(f); }
};
struct FreeIoContext
{
    void operator()(AVIOContext *io) const
    {
        // The buffer is freed through the context, not through the pointer first allocated,
        // because FFmpeg may have replaced it with another. avio_context_free leaves the buffer
        // alone, so it has to go first.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct FreeFilterGraph
{
    void operator()(AVFilterGraph *g) const { avfilter_graph_free(&g); }
};
struct FreeFilterInOut
{
    void operator()(AVFilterInOut *io) const { avfilter_inout_free(&io); }
};
struct FreeDictionary
{
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};

using CodecContext = std::unique_ptr<AVCodecContext, FreeCodecContext>;
using Frame = std::unique_ptr<AVFrame, FreeFrame>;
using Packet = std::unique_ptr<AVPacket, FreePacket>;
using FormatContext = std::unique_ptr<AVFormatContext, FreeFormatContext>;
using IoContext = std::unique_ptr<AVIOContext, FreeIoContext>;
using FilterGraph = std::unique_ptr<AVFilterGraph, FreeFilterGraph>;
using FilterInOut = std::unique_ptr<AVFilterInOut, FreeFilterInOut>;

// ---------------------------------------------------------------------------
// The file: FFmpeg's I/O on the device that savefile hands out. Each reader
// or writer keeps its own position and seeks the device before each access,
// so that the MP4 muxer's second pass (which reads the file while it writes
// it) works on the one device.

struct Device
{
    // One record shared by the writer and all readers of a file, so that a failure met through any
    // channel is known to the whole encoding.
    QIODevice *device = nullptr;
    bool failed = false; // a read, write or seek of the device failed
    int error = 0;       // the system's error number for it, where known

    void fail()
    {
        failed = true;
        // The first known error number is kept, since later failures are often consequences of it.
        // The callers set errno to 0 before they touch the device, so that a number left by some
        // earlier call is not taken for this one; 0 means unknown.
        if (!error)
            error = errno;
    }
};

struct Channel
{
    // `position` is where this channel's next access takes place, whatever the other channels have
    // done to the device in between.
    Device *device = nullptr;
    qint64 position = 0;
};

bool moveTo(Channel &channel)
{
    QIODevice &device = *channel.device->device;
    // A sequential device cannot seek, so access just continues where it is. The seek is also
    // skipped when the device already stands at the right place, as it does while one channel
    // writes without a break.
    if (device.isSequential() || device.pos() == channel.position)
        return true;
    errno = 0;
    if (device.seek(channel.position))
        return true;
    channel.device->fail();
    return false;
}

int readChannel(void *opaque, uint8_t *buffer, int size)
{
    auto &channel = *static_cast<Channel *>(opaque);
    if (!moveTo(channel))
        return AVERROR(EIO);
    errno = 0;
    // Fewer bytes than asked for are a valid answer: the position advances by what arrived and
    // FFmpeg asks again for the rest.
    const qint64 n = channel.device->device->read(reinterpret_cast<char *>(buffer), size);
    if (n < 0) {
        channel.device->fail();
        return AVERROR(EIO);
    }
    // FFmpeg expects the end of the file as AVERROR_EOF, not as a count of 0.
    if (n == 0)
        return AVERROR_EOF;
    channel.position += n;
    return int(n);
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int writeChannel(void *opaque, const uint8_t *buffer, int size)
#else
int writeChannel(void *opaque, uint8_t *buffer, int size)
#endif
{
    auto &channel = *static_cast<Channel *>(opaque);
    if (!moveTo(channel))
        return AVERROR(EIO);
    errno = 0;
    const qint64 n = channel.device->device->write(reinterpret_cast<const char *>(buffer), size);
    // A short write counts as a failure, as the callback promises FFmpeg that the whole buffer was
    // taken. The position stays unchanged then.
    if (n != size) {
        channel.device->fail();
        return AVERROR(EIO);
    }
    channel.position += n;
    return size;
}

int64_t seekChannel(void *opaque, int64_t offset, int whence)
{
    // Seeking moves the channel's position and leaves the device alone; moveTo() brings the device
    // there at the next read or write. From position 100, SEEK_CUR with an offset of 20 gives 120.
    auto &channel = *static_cast<Channel *>(opaque);
    QIODevice &device = *channel.device->device;
    // AVSEEK_FORCE is a flag that can be combined with the other values, so it is masked out
    // before the comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        // A question about the size, not a move: the position stays as it is.
        return device.size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += channel.position;
        break;
    case SEEK_END:
        offset += device.size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    channel.position = offset;
    return offset;
}

constexpr int IoBufferSize = 1 << 16;

// An FFmpeg I/O context on a channel of the device; nothing when memory runs
// out.
IoContext ioContext(Channel &channel, bool writing)
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(IoBufferSize));
    if (!buffer)
        return nullptr;
    // Without a seek callback FFmpeg treats the file as a stream that can only go forward.
    const bool seekable = !channel.device->device->isSequential();
    AVIOContext *io = avio_alloc_context(buffer, IoBufferSize, writing ? 1 : 0, &channel,
                                         writing ? nullptr : readChannel,
                                         writing ? writeChannel : nullptr,
                                         seekable ? seekChannel : nullptr);
    // A context that could not be made has not taken the buffer, so it is freed here. On success
    // the buffer belongs to the context and goes with it in FreeIoContext.
    if (!io)
        av_free(buffer);
    return IoContext(io);
}

// Second looks at the file by the muxer (the MP4 muxer reads the file back to
// put its index first): readers on the same device.
struct Readers
{
    Device *device = nullptr;
    // Each channel is allocated on its own because an I/O context keeps its address: growing the
    // vector moves the pointers, not the channels. Channels stay until the encoding is destroyed,
    // also after their context is closed.
    std::vector<std::unique_ptr<Channel>> channels;
};

int openReader(AVFormatContext *s, AVIOContext **pb, const char *, int flags, AVDictionary **)
{
    // The file name is ignored, as there is one file, the device, and a reader of it starts at
    // position 0 with a channel of its own. Opening for writing is refused, since the writer is
    // already there.
    auto &readers = *static_cast<Readers *>(s->opaque);
    if ((flags & AVIO_FLAG_WRITE) || !readers.device)
        return AVERROR(EINVAL);
    readers.channels.push_back(std::make_unique<Channel>(Channel { readers.device, 0 }));
    IoContext io = ioContext(*readers.channels.back(), false);
    if (!io)
        return AVERROR(ENOMEM);
    *pb = io.release();
    return 0;
}

int closeReader(AVFormatContext *, AVIOContext *pb)
{
    // Only the context and its buffer go; the channel stays in Readers and the device stays open
    // for the writer.
    if (pb)
        FreeIoContext()(pb);
    return 0;
}

// ---------------------------------------------------------------------------

class Encoding final : public VideoEncoding
{
public:
    // Nothing is opened here; run() does that. `size` is the size from frameSize(), already even
    // for MP4 and WebM, which can differ from settings.size.
    Encoding(const Settings &settings, QSize size) : settings(settings), size(size) { }

    // The whole file on the device; false with `cause` set (or the device
    // marked failed) on failure.
    bool run(QIODevice &device, int frameCount, const FrameSource &frame,
             const Progress &progress, const std::atomic<bool> *cancel) override;

    QString cause() const override { return why; }
    bool ioFailed() const override { return file.failed; }
    int ioError() const override { return file.error; }

private:
    bool fail(const QString &reason)
    {
        why = reason;
        return false;
    }
    // `what` has a %1 for FFmpeg's wording of the error.
    bool failFfmpeg(const QString &what, int error)
    {
        if (file.failed)
            return false; // the file's failure is what counts
        // An encoder that could not start a thread (its stack could not be
        // mapped) or get memory says only "Generic error in an external
        // library" or "Invalid argument": where the room an encoder of this
        // size needs cannot be had now, that was the cause.
        if ((error == AVERROR_EXTERNAL || error == AVERROR(EINVAL) || error == AVERROR(EAGAIN))
            && !roomFor(size, settings.chroma))
            memoryFailureSeen.store(true);
        return fail(what.arg(ffmpegReason(error)));
    }

    // Whether the address space has room for an encoder's frames (about 24
    // frames of pictures of this size, 4:2:0 or 4:4:4) and four threads'
    // stacks.
    static bool roomFor(QSize size, Chroma chroma)
    {
        // Bytes a pixel, in halves: 3 at 4:2:0 (a luma byte and a quarter
        // of each chroma byte), 6 at 4:4:4.
        const std::size_t halves = chroma == Chroma::Yuv444 ? 6 : 3;
        const std::size_t bytes = std::size_t(24) * std::size_t(size.width())
                * std::size_t(size.height()) * halves / 2 + (std::size_t(32) << 20);
        void *room = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                            -1, 0);
        if (room == MAP_FAILED)
            return false;
        ::munmap(room, bytes);
        return true;
    }

    bool open(QIODevice &device);
    bool openCodec();
    bool encode(const QImage &image, int index);
    bool toYuv(const QImage &image, AVFrame &out);
    bool toPalette(const QImage &image, AVFrame &out);
    bool quantise(const QImage &image, QImage &reduced);
    bool send(AVFrame *frame);
    bool finish();

    const Settings settings;
    const QSize size;

    Device file;
    Channel channel;
    Readers readers;
    IoContext io;
    FormatContext format;
    AVStream *stream = nullptr;
    CodecContext codec;
    Frame frame;
    Packet packet;
    YCbCrConverter converter; // MP4 and WebM frames to the encoder's planes
    GifPalettes palettes;
    QImage lastStored; // a GIF's last frame given to the encoder
    int shownFor = 0;  // and for how many frames it is shown
    QString why; // why encoding failed, where the cause is not the file
};

bool Encoding::run(QIODevice &device, int frameCount, const FrameSource &source,
                   const Progress &progress, const std::atomic<bool> *cancel)
{
    memoryFailureSeen.store(false);
    if (!open(device))
        return false;
    for (int i = 0; i < frameCount; ++i) {
        if (cancel && cancel->load())
            return false;
        QImage image = source(i);
        if (image.isNull()) { // cancelled, or the frame's pixels could not be had
            if (cancel && cancel->load())
                return false;
            return fail(tr("frame %1 cannot be made (out of memory)").arg(i));
        }
        if (image.size() != size)
            return fail(tr("frame %1 is %2x%3 pixels, not %4x%5")
                            .arg(i)
                            .arg(image.width())
                            .arg(image.height())
                            .arg(size.width())
                            .arg(size.height()));
        if (image.format() != QImage::Format_RGB32)
            image = image.convertToFormat(QImage::Format_RGB32);
        if (!encode(image, i))
            return false;
        if (progress)
            progress(double(i + 1) / (frameCount + 1));
    }
    if (!finish())
        return false;
    if (progress)
        progress(1.0);
    return true;
}

bool Encoding::open(QIODevice &device)
{
    file.device = &device;
    channel.device = &file;
    channel.position = device.isSequential() ? 0 : device.pos();
    readers.device = &file;

    const char *formatName = settings.format == Format::Mp4    ? "mp4"
                             : settings.format == Format::WebM ? "webm"
                                                               : "gif";
    AVFormatContext *f = nullptr;
    int error = avformat_alloc_output_context2(&f, nullptr, formatName, nullptr);
    if (error < 0)
        return failFfmpeg(tr("FFmpeg cannot write this format (%1)"), error);
    format.reset(f);

    io = ioContext(channel, true);
    if (!io)
        return failFfmpeg(tr("FFmpeg cannot start (%1)"), AVERROR(ENOMEM));
    format->pb = io.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->opaque = &readers;
    format->io_open = openReader;
    format->io_close2 = closeReader;

    if (!openCodec())
        return false;

    stream = avformat_new_stream(format.get(), nullptr);
    if (!stream)
        return failFfmpeg(tr("FFmpeg cannot start (%1)"), AVERROR(ENOMEM));
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;
    error = avcodec_parameters_from_context(stream->codecpar, codec.get());
    if (error < 0)
        return failFfmpeg(tr("FFmpeg cannot start (%1)"), error);

    AVDictionary *options = nullptr;
    if (settings.format == Format::Mp4 && !device.isSequential())
        av_dict_set(&options, "movflags", "+faststart", 0);
    if (settings.format == Format::Gif) {
        av_dict_set(&options, "loop", "0", 0);
        av_dict_set_int(&options, "final_delay", 100 / settings.fps, 0);
    }
    error = avformat_write_header(format.get(), &options);
    std::unique_ptr<AVDictionary, FreeDictionary> unused(options);
    if (error < 0)
        return failFfmpeg(tr("the file's header cannot be written (%1)"), error);

    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!frame || !packet)
        return failFfmpeg(tr("FFmpeg cannot start (%1)"), AVERROR(ENOMEM));
    frame->format = codec->pix_fmt;
    frame->width = size.width();
    frame->height = size.height();
    error = av_frame_get_buffer(frame.get(), 0);
    if (error < 0)
        return failFfmpeg(tr("FFmpeg cannot start (%1)"), error);
    return true;
}

bool Encoding::openCodec()
{
    const char *encoderName = settings.format == Format::Mp4    ? "libx264"
                              : settings.format == Format::WebM ? "libvpx-vp9"
                                                                : "gif";
    const AVCodec *encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder)
        return fail(tr("FFmpeg on this system has no %1 encoder").arg(QLatin1String(encoderName)));
    codec.reset(avcodec_alloc_context3(encoder));
    if (!codec)
        return failFfmpeg(tr("FFmpeg cannot start (%1)"), AVERROR(ENOMEM));

    codec->width = size.width();
    codec->height = size.height();
    codec->time_base = AVRational { 1, settings.fps };
    codec->framerate = AVRational { settings.fps, 1 };
    codec->sample_aspect_ratio = AVRational { 1, 1 };
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary *options = nullptr;
    if (isVideo(settings.format)) {
        // Limited-range BT.709, as YCbCr.h converts the frames.
        codec->pix_fmt = settings.chroma == Chroma::Yuv444 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
        codec->color_primaries = AVCOL_PRI_BT709;
        codec->color_trc = AVCOL_TRC_BT709;
        codec->colorspace = AVCOL_SPC_BT709;
        codec->color_range = AVCOL_RANGE_MPEG;
        codec->gop_size = 2 * settings.fps;
    }
    // What the encoders hold grows with the frames they keep: x264 keeps a
    // frame for each frame thread and each frame of its look-ahead, libvpx
    // each frame it lags behind. Threads that share a frame (x264's slices,
    // libvpx's rows), a short look-ahead and no lag keep a 3840 x 2160
    // animation to about half the memory, at the same quality setting.
    const int threads = int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    if (settings.format == Format::Mp4) {
        const bool full = settings.chroma == Chroma::Yuv444;
        av_dict_set(&options, "preset", H264Preset, 0);
        av_dict_set(&options, "crf", full ? H264FullChromaCrf : H264Crf, 0);
        av_dict_set(&options, "profile", full ? "high444" : "high", 0);
        codec->thread_count = threads;
        av_dict_set(&options, "rc-lookahead", H264Lookahead, 0);
        av_dict_set(&options, "x264-params", full ? H264FullChromaParams : "sliced-threads=1", 0);
    } else if (settings.format == Format::WebM) {
        codec->bit_rate = 0;
        codec->thread_count = threads;
        av_dict_set(&options, "lag-in-frames", "0", 0);
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "crf", Vp9Crf, 0);
        av_dict_set(&options, "row-mt", "1", 0);
        // libvpx encodes 4:4:4 pictures as profile 1 of its own accord.
    } else {
        codec->pix_fmt = AV_PIX_FMT_PAL8;
    }
    int error = 0;
    {
        const QuietX264 quiet(settings.format);
        error = avcodec_open2(codec.get(), encoder, &options);
    }
    std::unique_ptr<AVDictionary, FreeDictionary> unused(options);
    if (error < 0)
        return failFfmpeg(tr("the encoder cannot start (%1)"), error);
    return true;
}

bool Encoding::encode(const QImage &image, int index)
{
    if (settings.format == Format::Gif) {
        // A frame that repeats the one before is not stored again: the one
        // before stays up longer, its delay running to the next frame stored.
        ++shownFor;
        if (image == lastStored)
            return true;
        lastStored = image;
        shownFor = 1;
    }
    int error = av_frame_make_writable(frame.get());
    if (error < 0)
        return failFfmpeg(tr("the encoder failed (%1)"), error);
    if (isVideo(settings.format) ? !toYuv(image, *frame) : !toPalette(image, *frame))
        return false;
    frame->pts = index;
    return send(frame.get());
}

bool Encoding::toYuv(const QImage &image, AVFrame &out)
{
    YCbCrPlanes planes;
    planes.y = out.data[0];
    planes.cb = out.data[1];
    planes.cr = out.data[2];
    planes.yStride = out.linesize[0];
    planes.cbStride = out.linesize[1];
    planes.crStride = out.linesize[2];
    converter.convert(image, settings.chroma, planes);
    return true;
}

bool Encoding::toPalette(const QImage &image, AVFrame &out)
{
    IndexedFrame indexed;
    indexed.indices = out.data[0];
    indexed.stride = out.linesize[0];
    // The exact palette is tried first. A picture with 300 colours fails when a colour finds no
    // free entry; indices written up to then are overwritten by the second attempt, which starts
    // from unchanged palettes.
    if (!palettes.index(image, indexed)) {
        QImage reduced;
        if (!quantise(image, reduced))
            return false;
        if (!palettes.index(reduced, indexed))
            return fail(tr("a frame's colours cannot be reduced to 256"));
    }
    // Both sides are 256 entries of four bytes, 1024 in all, so the palette can be copied as one
    // block.
    static_assert(sizeof indexed.palette == AVPALETTE_SIZE);
    std::memcpy(out.data[1], indexed.palette.data(), sizeof indexed.palette);

    // FFmpeg's GIF encoder compares palette indices with the previous
    // frame's: asked to, it stores only the rectangle that changed, with the
    // unchanged pixels in it transparent.
    const int64_t flags = indexed.changesOnly ? (1 << 0) | (1 << 1) : 0; // offsetting, transdiff
    // Set before each frame is sent, also when it is 0, so that one frame's choice does not carry
    // over to the next.
    av_opt_set_int(codec->priv_data, "gifflags", flags, 0);
    return true;
}

// The frame reduced to at most 256 colours by FFmpeg's palettegen and
// paletteuse (described in Encoder.h).
bool Encoding::quantise(const QImage &image, QImage &reduced)
{
    // The graph is built anew for each frame that needs it, takes one picture and is freed on
    // return, so nothing of one frame's palette reaches another.
    FilterGraph graph(avfilter_graph_alloc());
    if (!graph)
        return failFfmpeg(tr("the colour reduction cannot start (%1)"), AVERROR(ENOMEM));
    graph->nb_threads = 1;
    // The source filter must know its pictures before the first one arrives. For 640x480 at 25
    // frames per second the text starts with video_size=640x480 and ends with time_base=1/25.
    const QByteArray source = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/%4")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(int(AV_PIX_FMT_RGB32))
                                  .arg(settings.fps)
                                  .toLatin1();
    AVFilterContext *in = nullptr;
    AVFilterContext *out = nullptr;
    int error = avfilter_graph_create_filter(&in, avfilter_get_by_name("buffer"), "in",
                                             source.constData(), nullptr, graph.get());
    if (error >= 0)
        error = avfilter_graph_create_filter(&out, avfilter_get_by_name("buffersink"), "out",
                                             nullptr, nullptr, graph.get());
    if (error < 0)
        return failFfmpeg(tr("the colour reduction cannot start (%1)"), error);

    FilterInOut outputs(avfilter_inout_alloc());
    FilterInOut inputs(avfilter_inout_alloc());
    if (!outputs || !inputs)
        return failFfmpeg(tr("the colour reduction cannot start (%1)"), AVERROR(ENOMEM));
    // The names are seen from the parsed chain: its unlabelled input is called "in" and is fed by
    // the source's output, and its unlabelled output "out" leads to the sink. They are duplicated
    // because the list frees its names.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = in;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = out;
    // The parser consumes the lists and leaves in these pointers whatever is still unconnected.
    // The owners therefore let go first, and the rest is freed by hand below, whether parsing
    // succeeded or not.
    AVFilterInOut *openInputs = inputs.release();
    AVFilterInOut *openOutputs = outputs.release();
    // The picture is split in two: one copy yields the palette, the other is mapped to it. Without
    // reserve_transparent=0 one of the 256 entries would be kept for transparency.
    error = avfilter_graph_parse_ptr(
        graph.get(),
        "split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0:stats_mode=single[p];"
        "[b][p]paletteuse=dither=0",
        &openInputs, &openOutputs, nullptr);
    avfilter_inout_free(&openInputs);
    avfilter_inout_free(&openOutputs);
    if (error >= 0)
        error = avfilter_graph_config(graph.get(), nullptr);
    if (error < 0)
        return failFfmpeg(tr("the colour reduction cannot start (%1)"), error);

    Frame picture(av_frame_alloc());
    Frame result(av_frame_alloc());
    if (!picture || !result)
        return failFfmpeg(tr("the colour reduction failed (%1)"), AVERROR(ENOMEM));
    picture->format = AV_PIX_FMT_RGB32;
    picture->width = size.width();
    picture->height = size.height();
    picture->pts = 0;
    error = av_frame_get_buffer(picture.get(), 0);
    if (error < 0)
        return failFfmpeg(tr("the colour reduction failed (%1)"), error);
    // Copied line by line, as the two pictures may have different line lengths in memory.
    for (int y = 0; y < size.height(); ++y) {
        const auto *from = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
        auto *to = reinterpret_cast<uint32_t *>(picture->data[0] + std::ptrdiff_t(y) * picture->linesize[0]);
        for (int x = 0; x < size.width(); ++x)
            to[x] = from[x] | 0xFF000000u; // opaque: no pixel becomes transparent
    }
    // The empty frame that follows marks the end of the input, so that filters waiting for a
    // further picture give out the result they hold.
    error = av_buffersrc_add_frame(in, picture.get());
    if (error >= 0)
        error = av_buffersrc_add_frame(in, nullptr);
    if (error >= 0)
        error = av_buffersink_get_frame(out, result.get());
    if (error < 0)
        return failFfmpeg(tr("the colour reduction failed (%1)"), error);
    // The loop below reads data[1] as a palette and data[0] as one index per pixel, which holds
    // for this format alone.
    if (result->format != AV_PIX_FMT_PAL8 || result->width != size.width()
        || result->height != size.height())
        return failFfmpeg(tr("the colour reduction failed (%1)"), AVERROR_BUG);

    // The result is expanded to plain pixels again so that GifPalettes can index it like any other
    // frame. Each pixel comes from one of 256 palette entries, so it cannot have more colours than
    // that.
    reduced = QImage(size, QImage::Format_RGB32);
    const auto *colours = reinterpret_cast<const uint32_t *>(result->data[1]);
    for (int y = 0; y < size.height(); ++y) {
        const uint8_t *from = result->data[0] + std::ptrdiff_t(y) * result->linesize[0];
        auto *to = reinterpret_cast<uint32_t *>(reduced.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            to[x] = 0xFF000000u | colours[from[x]];
    }
    return true;
}

// Gives the encoder a frame (or, with none, the end) and writes what it
// returns.
bool Encoding::send(AVFrame *picture)
{
    const QuietX264 quiet(settings.format);
    int error = avcodec_send_frame(codec.get(), picture);
    if (error < 0)
        return failFfmpeg(tr("the encoder failed (%1)"), error);
    for (;;) {
        error = avcodec_receive_packet(codec.get(), packet.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return true;
        if (error < 0)
            return failFfmpeg(tr("the encoder failed (%1)"), error);
        if (packet->duration <= 0)
            packet->duration = 1;
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        error = av_interleaved_write_frame(format.get(), packet.get());
        if (error < 0)
            return failFfmpeg(tr("the muxer failed (%1)"), error);
    }
}

bool Encoding::finish()
{
    if (!send(nullptr))
        return false;
    if (settings.format == Format::Gif) {
        // The last frame stored has no next one to end its delay: it is
        // given here, for the repeats that follow it too.
        av_opt_set_int(format->priv_data, "final_delay", int64_t(100 / settings.fps) * shownFor, 0);
    }
    int error = av_write_trailer(format.get());
    if (error < 0)
        return failFfmpeg(tr("the file's end cannot be written (%1)"), error);
    avio_flush(io.get());
    if (io->error < 0 || file.failed)
        return failFfmpeg(tr("the file cannot be written (%1)"), io->error < 0 ? io->error : AVERROR(EIO));
    return true;
}

} // namespace

} // namespace animation

// Who the module is, read by the loader before anything else.
extern "C" Q_DECL_EXPORT const animation::VideoModuleIdentity *velmora_video_identity()
{
    // Static, so that the returned pointer stays valid after the call.
    static constexpr animation::VideoModuleIdentity identity =
        animation::videoModuleIdentity(VELMORA_VIDEO_INTERFACE);
    return &identity;
}

// The module's entry point.
extern "C" Q_DECL_EXPORT const animation::VideoModule *velmora_video_module()
{
    static const animation::VideoModule module {
        [](const animation::Settings &settings, QSize size) -> animation::VideoEncoding * {
            static std::once_flag quiet;
            std::call_once(quiet, [] {
                av_log_set_level(AV_LOG_QUIET);
                av_log_set_callback(animation::logNothing);
            });
            return new animation::Encoding(settings, size);
        },
    };
    return &module;
}
