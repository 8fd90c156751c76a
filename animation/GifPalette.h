#ifndef ANIMATION_GIFPALETTE_H
#define ANIMATION_GIFPALETTE_H

// The palettes of a GIF file's frames (Encoder.h says what a GIF file holds):
// a frame of at most 256 colours becomes palette indices and a palette that
// keep it exactly. Plain pixels in, indices out; the video module hands them
// to the encoder.

#include <QImage>
#include <QRgb>

#include <array>
#include <cstdint>

namespace animation {

constexpr int GifPaletteSize = 256;
using GifPalette = std::array<QRgb, GifPaletteSize>;

// A frame as the GIF encoder takes it.
struct IndexedFrame
{
    // The palette index of each pixel, in memory the caller provides: as
    // many lines as the picture has, each `stride` bytes from the one before.
    uint8_t *indices = nullptr;
    int stride = 0;
    // The colour of each index, opaque; the entries past the frame's own
    // colours repeat its first colour.
    GifPalette palette {};
    // Whether the palette is the file's global one (the first frame's).
    bool globalPalette = false;
    // Whether only what changed since the previous frame is stored. That
    // holds where this frame and the one before both have the global
    // palette: only then do equal indices mean equal colours. Any other
    // frame is stored whole.
    bool changesOnly = false;
};

// Colours (0xRRGGBB) to palette indices, in the order the colours were
// added: a small open-addressing table.
class ColourTable
{
public:
    int size() const { return count; }

    // The colour's index, -1 where it is not in the table.
    int find(QRgb colour) const;
    // The colour's index, added with the next index if new; -1 when the
    // table already holds GifPaletteSize colours.
    int insert(QRgb colour);
    // The colour of an index below size().
    QRgb colour(int index) const { return colours[size_t(index)]; }

private:
    static constexpr uint32_t Slots = 1024;
    static uint32_t hash(QRgb colour) { return (colour * 0x9E3779B1u) >> 22; }

    std::array<bool, Slots> used {};
    std::array<QRgb, Slots> keys {};
    std::array<uint8_t, Slots> indices {};
    std::array<QRgb, GifPaletteSize> colours {};
    int count = 0;
};

// The palettes of one file, frame after frame: the first frame's palette
// becomes the global one, which later frames take where all their colours
// are in it; any other frame has a palette of its own.
class GifPalettes
{
public:
    // Indexes the next frame, `image` (Format_RGB32), into `frame`: true
    // where it has at most 256 colours, kept exactly. False where it has
    // more; then `frame` means nothing and the file's palettes are as they
    // were, so that the frame reduced to 256 colours can be indexed instead.
    bool index(const QImage &image, IndexedFrame &frame);

private:
    bool haveGlobal = false;
    GifPalette globalPalette {};
    ColourTable globalTable;
    bool previousGlobal = false; // the frame before had the global palette
};

} // namespace animation

#endif
