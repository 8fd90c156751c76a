#ifndef ANIMATION_YCBCR_H
#define ANIMATION_YCBCR_H

// Frames as MP4 and WebM encoders take them: RGB pictures to 8-bit Y'CbCr
// planes by the BT.709 matrix in limited ("TV") range, 4:4:4 or 4:2:0.
// Plain pixels in, planes out; the video module hands them to the encoder.
//
// The arithmetic is exact: with Kr = 0.2126 and Kb = 0.0722 (so Kg =
// 0.7152) and R, G, B from 0 to 255,
//
//   Y' = 16 + 219 (Kr R + Kg G + Kb B) / 255
//   Cb = 128 + 112 (B - (Kr R + Kg G + Kb B)) / (255 (1 - Kb))
//   Cr = 128 + 112 (R - (Kr R + Kg G + Kb B)) / (255 (1 - Kr))
//
// are worked out as fractions of whole numbers and rounded once to the
// nearest whole number, halves up. In 4:2:0, a 2 x 2 block's Cb and Cr are
// those of the block's mean colour: Cb and Cr are affine in R, G and B, so
// the four pixels' unrounded values are added and the sum is rounded once.
//
// The frames of the program have few colours (a modulus's residues, black
// and white), supersampled, density and labelled frames some thousands: each
// colour's values are worked out once and kept in a direct-mapped cache
// that lives as long as the converter, from frame to frame.

#include "animation/Encoder.h"

#include <QImage>
#include <QRgb>

#include <array>
#include <cstddef>
#include <cstdint>

namespace animation {

struct YCbCr
{
    uint8_t y = 0, cb = 0, cr = 0;
    friend bool operator==(YCbCr a, YCbCr b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }
};

// The Y'CbCr of one colour (0xRRGGBB; the alpha byte is not looked at).
YCbCr toYCbCr(QRgb rgb);

// Three planes in memory the caller provides, each line `stride` bytes from
// the one before. In 4:2:0 the Cb and Cr planes have half the lines and half
// the columns of the picture (rounded up).
struct YCbCrPlanes
{
    uint8_t *y = nullptr, *cb = nullptr, *cr = nullptr;
    int yStride = 0, cbStride = 0, crStride = 0;
};

class YCbCrConverter
{
public:
    YCbCrConverter();

    // Fills the planes from `image` (Format_RGB32, or anything else, which is
    // converted first). In 4:2:0 a block at an odd right or bottom edge is
    // the mean of the pixels it has.
    void convert(const QImage &image, Chroma chroma, const YCbCrPlanes &planes);

    // Colours looked up since the converter was made, and those whose values
    // had to be worked out (not in the cache).
    std::uint64_t lookups() const { return m_lookups; }
    std::uint64_t misses() const { return m_misses; }

private:
    // A colour's values: Y', Cb and Cr rounded, and Cb and Cr unrounded as
    // whole numbers of 1 / CbUnit and 1 / CrUnit (YCbCr.cpp), for the means
    // of 4:2:0.
    struct Entry
    {
        std::uint32_t rgb = NoColour;
        std::uint32_t cbExact = 0;
        std::uint32_t crExact = 0;
        YCbCr rounded;
    };
    static constexpr std::uint32_t NoColour = 0xFFFFFFFFu; // no 0xRRGGBB is this
    static constexpr int CacheBits = 12;

    const Entry &entry(std::uint32_t rgb);
    void convert444(const QImage &image, const YCbCrPlanes &planes);
    void convert420(const QImage &image, const YCbCrPlanes &planes);

    std::array<Entry, std::size_t(1) << CacheBits> m_cache;
    std::uint64_t m_lookups = 0;
    std::uint64_t m_misses = 0;
};

} // namespace animation

#endif
