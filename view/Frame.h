#ifndef VIEW_FRAME_H
#define VIEW_FRAME_H

// The picture of any view, or of any rectangle of one, in device pixels: the
// one renderer behind the explorer's tiles, Export View, Copy View and the
// command line's --view, so that a file equals what is shown.
//
// - Each device pixel shows the cell under its centre. Where a pixel covers
//   more than one cell (fewer pixels than cells), it is instead the mean of
//   N x N cells (N = 2, 3 or 4), taken either jittered (by default, 4 x 4:
//   Axis::jitteredCellAt, a sample row and column for each quarter of the
//   pixel's cells each way, so that no grid of samples meets only the zeros
//   of a power of p) or at the regular points (i + 1/2) / N across and down
//   the pixel's block of cells (supersampling); the mean is taken of the
//   cells' colours as 8-bit sRGB values, channel by channel, rounded half
//   up.
// - Cells outside the triangle are in the colours' outside colour.
// - Digits: where cells are at least 12 pixels wide, each cell's number (its
//   residue, or in valuation mode the exponent its colour stands for) may be
//   written in it, in Liberation Sans at a pixel size set by the cell's size
//   alone (the same for every cell at one zoom), unhinted, with greyscale
//   antialiasing; in black or white, whichever stands out more from the
//   cell; zeros in a quieter tone (2/5 of the way from the cell's colour to
//   the digits'), or not at all. A number that does not fit is not written.

#include "picture/Picture.h"
#include "pool/Pool.h"
#include "view/Viewport.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace view {

// How a pixel that covers many cells shows them: the mean of samples, or
// the exact share of its cells (see Density.h).
enum class Render
{
    Sampled,
    Exact
};
// How an exact share becomes a shade: in proportion, or on a logarithmic
// scale; Auto: logarithmic where a pixel covers more than p^2 cells.
enum class Contrast
{
    Auto,
    Linear,
    Log
};

// How a picture draws the cells it shows.
struct Style
{
    picture::Colours colours{ picture::Mode::Mask, 2, 0, 0xFF000000u, 0xFFFFFFFFu };
    int samples = 4;      // N: N x N samples where a pixel covers more than one cell, 1..4
    bool jittered = true; // with N > 1: jittered samples (false: a regular grid)
    bool numbers = false; // digits in cells wide enough for them
    bool zeros = true;    // with numbers: zeros written in a quieter tone (false: not at all)
    Render render = Render::Sampled;
    Contrast contrast = Contrast::Auto;
};
constexpr int MaxSamples = 4;

// The colour of cells outside the triangle in the explorer: #808080, or
// #C0C0C0 where the foreground or the background stands within a contrast of
// 1.5 : 1 of #808080.
QRgb outsideColour(QRgb foreground, QRgb background);
// The WCAG contrast ratio of two colours (1 to 21), from their relative
// luminance.
double contrast(QRgb a, QRgb b);

// Digits: the font's pixel size for cells `cellSize` pixels wide (0 where no
// digits are written), and whether a number of this many digits fits.
int digitPixelSize(int cellSize);
bool digitsFit(int digits, int cellSize);
// Whether pictures in this style at this scale write digits in cells (the
// font aside): numbers asked for, and cells of 12 pixels or more.
bool writesDigits(const Style &style, const Scale &scale);
// Loads the digits' font (Liberation Sans) from its file, once; needs a
// QGuiApplication (without one: a message, and nothing is loaded). An empty
// string, or the message saying what is missing. Frame::prepare calls it
// only where digits are written (writesDigits()).
QString loadDigitFont();

// What a picture of part of a view shows: the rectangle of global pixels of
// a lattice (see Viewport.h) whose top left pixel is (x, y), of `size`, in
// a modulus and a style. Frames are prepared from it, and a view's picture
// (ViewCells) keeps one.
struct FrameArea
{
    residue::Modulus modulus;
    Style style;
    Axis across, down;
    Wide x = 0, y = 0;
    QSize size;
};

// A rectangle of global pixels of a lattice (see Viewport.h), prepared for
// rendering in parts: what the whole rectangle shares (for supersampled and
// other sampled grids, the residue core's prepared grid) is worked out once,
// and any part of it can then be rendered on any thread, several at once.
class Frame
{
public:
    // Null when *cancel became true. Throws std::bad_alloc. `threads` as for
    // residue::render (0: all cores), on `pool`, which prepares and renders
    // the frame and must outlive it.
    static std::shared_ptr<const Frame> prepare(const residue::Modulus &modulus,
                                                const Style &style, const Axis &across,
                                                const Axis &down, Wide x, Wide y, QSize size,
                                                const std::atomic<bool> *cancel = nullptr,
                                                unsigned threads = 0,
                                                pool::Pool &pool = pool::Pool::instance());
    static std::shared_ptr<const Frame> prepare(const FrameArea &area,
                                                const std::atomic<bool> *cancel = nullptr,
                                                unsigned threads = 0,
                                                pool::Pool &pool = pool::Pool::instance());
    ~Frame();

    QSize size() const;
    // The number of samples each way that a pixel is the mean of here (1
    // where pixels are no larger than cells).
    int samples() const;
    // True when the pixels are cells' colours as they are (no means, no
    // digits): then indexed() pictures are possible where the colours have
    // a table.
    bool plain() const;

    // The pixels of `part` (relative to the prepared rectangle, within it),
    // Format_RGB32; with indexed (and plain()), Format_Indexed8 with the
    // colours' table where they have one. A null image when *cancel became
    // true.
    QImage render(const QRect &part, bool indexed = false,
                  const std::atomic<bool> *cancel = nullptr, unsigned threads = 1) const;

    // The digits written in `part`, for SVG files: in pixels relative to the
    // part's top left. fromAbove false: only those of cells that begin in the
    // part (so that parts one below the other give each label once).
    std::vector<picture::SvgLabel> labels(const QRect &part, bool fromAbove = true) const;
    // How many labels(part, fromAbove) gives, counted without making them, a
    // strip of rows at a time: at most limit + 1 (the count stops past the
    // limit).
    qint64 labelCount(const QRect &part, qint64 limit, bool fromAbove = true) const;

    struct Data;

private:
    explicit Frame(std::unique_ptr<Data> d);
    std::unique_ptr<Data> d;
};

// The whole of a rectangle at once (prepared and rendered on `threads` of
// `pool`).
QImage renderFrame(const residue::Modulus &modulus, const Style &style, const Axis &across,
                   const Axis &down, Wide x, Wide y, QSize size,
                   const std::atomic<bool> *cancel = nullptr, unsigned threads = 0,
                   pool::Pool &pool = pool::Pool::instance());

} // namespace view

#endif
