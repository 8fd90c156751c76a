#ifndef ANIMATION_ENCODER_H
#define ANIMATION_ENCODER_H

// Animation files from frames: MP4 (H.264), WebM (VP9) and GIF, written with
// FFmpeg's libraries and saved atomically (a cancelled or failed animation
// leaves no file, and an existing file stays as it was).
//
// How the frames become a file:
//
// MP4 and WebM: both sides of the size are rounded down to even numbers
// (frameSize()). Colours are converted from RGB with the BT.709 matrix to
// limited ("TV") range by exact arithmetic (YCbCr.h) and the file is tagged
// BT.709 (primaries, transfer and matrix), so that players show the colours
// of the frames. The pictures are stored as Y'CbCr 4:2:0 by default, which
// every player plays: each 2x2 block of pixels shares the colour (Cb, Cr)
// of the block's mean, so that colours side by side bleed into each other at
// their edges. With Chroma::Yuv444 every pixel keeps its own colour (H.264
// "High 4:4:4 Predictive", VP9 profile 1), which fewer players play
// (hardware decoders and Safari mostly not). Measured on residue colours at
// 1920x1080 (the moduli 2 to 301, each frame against its still picture):
// in cells of 3 pixels, which straddle the 2x2 blocks, 4:2:0 frames decode
// at 17.7 to 31.0 dB PSNR, 4:4:4 frames at 49.7 to 57.9 dB (MP4) and 48.6 to
// 55.5 dB (WebM); in cells of 4 pixels, which the blocks fit, 4:2:0 MP4 at
// 40.5 to 46.3 dB and 4:4:4 MP4 at 57.8 to 65.0 dB.
// H.264 is encoded by x264 with the preset "veryfast" at constant quality
// CRF 18 (High profile, a key frame every two seconds). Measured on a zoom
// out of the triangle mod 2 at 1920x1080, 300 frames, on two cores: veryfast
// took 12 s of processor time, "faster" 19 s for files 1 % smaller,
// "superfast" 7 s for files 20 % larger, so veryfast encodes faster than the
// animation plays with room for making the frames. At CRF 18 the worst
// decoded frame was 40 dB PSNR from the frame given (CRF 20: 38 dB), the
// one-pixel detail of the triangle intact. The file's index comes first
// ("fast start"), so that it plays while it downloads. At 4:4:4, which is
// asked for to keep colours, x264 works at CRF 12 without its adaptive
// quantisation, psycho-visual tuning and deblocking, which blur flat colours
// with sharp edges for the eye's sake: with them, at CRF 18, the residue
// frames above decoded at 36 to 41 dB; without them at CRF 12 the files of
// a sweep in residues are 1.6 times those of 4:2:0 and take about 17 %
// more processor time. VP9 is encoded by libvpx in its real-time mode
// (speed 8) at constant quality CRF 24, at 4:2:0 and 4:4:4 alike; there a
// frame between key frames, coded from the one before, decodes up to some
// 14 dB below a key frame of the same picture (the next modulus of a sweep
// most).
//
// GIF: frame rates of 10, 20, 25 and 50 per second only, since GIF counts
// frame delays in hundredths of a second. A frame with at most 256 colours is
// stored exactly: its own colours make its palette (the first frame's palette
// is the file's global one, which later frames reuse when their colours are
// all in it), and no pixel is changed. A frame with more than 256 colours is
// reduced to 256: FFmpeg's palettegen chooses a palette for that frame alone
// by median cut of its colours, and paletteuse gives each pixel the nearest
// colour of that palette, without dithering, so that flat areas stay flat
// and nothing crawls from frame to frame. Where a frame shares the previous
// frame's palette, only the part that changed is stored, with the unchanged
// pixels transparent over the previous frame; the decoded frames are still
// exactly the frames given. The animation loops forever.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace animation {

enum class Format { Mp4, WebM, Gif };

// The format named by a file name's extension (.mp4, .webm, .gif, in any
// case), nothing for any other name.
std::optional<Format> formatForName(const QByteArray &path);

// The largest animation: 3840 x 2160.
constexpr int MaxWidth = 3840;
constexpr int MaxHeight = 2160;

// How MP4 and WebM store colour: 4:2:0, each 2x2 block of pixels sharing
// one colour (the default: every player plays it), or 4:4:4, every pixel
// its own. GIF frames keep every pixel's colour anyway.
enum class Chroma { Yuv420, Yuv444 };

struct Settings
{
    Format format = Format::Mp4;
    QSize size;   // as asked for; the frames have frameSize(*this)
    int fps = 30; // frames per second
    Chroma chroma = Chroma::Yuv420; // MP4 and WebM only
};

// The frame rate where none is asked for: 30 per second, 25 for GIF (whose
// delays count hundredths of a second).
int defaultFps(Format format);

// The size of every frame: `size` with both sides rounded down to even
// numbers for MP4 and WebM, `size` itself for GIF.
QSize frameSize(const Settings &settings);

// Why these settings cannot make a file, as a clause for a message ("GIF
// frame rates are 10, 20, 25 or 50 per second"), or an empty string where
// they can. Sizes from 1x1 (2x2 for MP4 and WebM) to MaxWidth x MaxHeight;
// MP4 and WebM from 1 to 120 frames per second; 4:4:4 for MP4 and WebM only.
QString problem(const Settings &settings, int frameCount);

struct Result
{
    enum class Status { Written, Cancelled, Failed };
    Status status = Status::Written;
    // For Failed, one line that names the file and the cause, such as
    // "Cannot write file out.mp4: No space left on device.".
    QString message;

    bool ok() const { return status == Status::Written; }
};

// Frame `index` (0 .. frameCount - 1) of the animation, of frameSize()
// (any QImage format; Format_RGB32 is used as it is).
using FrameSource = std::function<QImage(int index)>;
// The fraction of the work done, from 0 to 1, after every frame.
using Progress = std::function<void(double fraction)>;

// Writes the animation to `path` (bytes, as the file system sees them),
// asking for each frame in turn. When `cancel` becomes true the writing
// stops before the next frame and the result is Cancelled. Runs on the
// calling thread; frames and progress are asked for on it. Safe to call from
// several threads at once. FFmpeg's own log messages are silenced.
Result write(const QByteArray &path, const Settings &settings, int frameCount,
             const FrameSource &frame, const Progress &progress = {},
             const std::atomic<bool> *cancel = nullptr);

} // namespace animation

#endif
