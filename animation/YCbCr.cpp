/*
 * Turns the pixels of a QImage into Y'CbCr planes in whole-number arithmetic. Both routes,
 * toYCbCr() for a single colour and YCbCrConverter for a picture, go through exactChroma() and
 * roundedOf(), so a colour comes out the same from either. convert() picks a loop by chroma
 * format, and both loops get their colours from entry(), which fills the cache on a miss. That
 * cache and the counters change without a lock, so one converter must not be used by two threads
 * at once.
 */
#include "animation/YCbCr.h"

#include <cstddef>

namespace animation {

namespace {

// Kr, Kg and Kb in ten-thousandths.
constexpr std::uint64_t Kr = 2126, Kg = 7152, Kb = 722, KUnit = 10000;
// With this sum a grey's weighted terms cancel in Cb and Cr, which gives exactly 128, and white
// reaches exactly Y' = 235.
static_assert(Kr + Kg + Kb == KUnit);

// Y' = 16 + 219 S / YUnit with S = Kr R + Kg G + Kb B in ten-thousandths.
constexpr std::uint64_t YUnit = 255 * KUnit;
// Cb and Cr as whole numbers of 1 / CbUnit and 1 / CrUnit:
//   Cb = 128 + 112 ((KUnit - Kb) B - Kr R - Kg G) / CbUnit, CbUnit = 255 (KUnit - Kb)
//   Cr = 128 + 112 ((KUnit - Kr) R - Kg G - Kb B) / CrUnit, CrUnit = 255 (KUnit - Kr)
constexpr std::int64_t CbUnit = 255 * std::int64_t(KUnit - Kb);
constexpr std::int64_t CrUnit = 255 * std::int64_t(KUnit - Kr);
// From 16 to 240 units, four of them added still fit 32 bits.
static_assert(4 * 240 * std::uint64_t(CbUnit) < (std::uint64_t(1) << 32));
static_assert(4 * 240 * std::uint64_t(CrUnit) < (std::uint64_t(1) << 32));

// Chroma before rounding, kept as numerators so that several pixels can be added without loss.
struct Exact
{
    std::uint32_t cb, cr; // in 1 / CbUnit and 1 / CrUnit
};

Exact exactChroma(std::int64_t r, std::int64_t g, std::int64_t b)
{
    // Signed, because the bracket can be negative: yellow (255, 255, 0) gives -112 CbUnit, so Cb
    // is 16 units, and blue gives 240. The total is never below 16 units, so the cast to unsigned
    // keeps its value.
    const std::int64_t cb = 128 * CbUnit + 112 * (std::int64_t(KUnit - Kb) * b - std::int64_t(Kr) * r
                                                  - std::int64_t(Kg) * g);
    const std::int64_t cr = 128 * CrUnit + 112 * (std::int64_t(KUnit - Kr) * r - std::int64_t(Kg) * g
                                                  - std::int64_t(Kb) * b);
    return { std::uint32_t(cb), std::uint32_t(cr) };
}

// The nearest whole number to sum / (count x unit), halves up.
inline uint8_t rounded(std::uint64_t sum, std::uint64_t count, std::uint64_t unit)
{
    return uint8_t((2 * sum + count * unit) / (2 * count * unit));
}

// Red 0xFF0000 has s = 542130, and 321602940 / 5100000 is cut to 63 (62.56 before rounding).
inline uint8_t lumaOf(std::uint32_t rgb)
{
    const std::uint64_t s = Kr * (rgb >> 16 & 0xFF) + Kg * (rgb >> 8 & 0xFF) + Kb * (rgb & 0xFF);
    // 16 + 219 s / YUnit, rounded: (2 x 219 s + 2 x 16 YUnit + YUnit) / (2 YUnit).
    return uint8_t((438 * s + 33 * YUnit) / (2 * YUnit));
}

// Clearing the alpha byte also keeps every key different from NoColour.
inline std::uint32_t rgbOf(QRgb pixel)
{
    return pixel & 0xFFFFFFu;
}

Exact exactChroma(std::uint32_t rgb)
{
    return exactChroma(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

// A colour's Y'CbCr, each rounded once, from its exact chroma.
YCbCr roundedOf(std::uint32_t rgb, Exact exact)
{
    return { lumaOf(rgb), rounded(exact.cb, 1, CbUnit), rounded(exact.cr, 1, CrUnit) };
}

} // namespace

YCbCr toYCbCr(QRgb pixel)
{
    const std::uint32_t rgb = rgbOf(pixel);
    return roundedOf(rgb, exactChroma(rgb));
}

YCbCrConverter::YCbCrConverter() = default;

// The reference points into the cache, and a later call may overwrite its slot: use it before the
// next call or copy the entry.
const YCbCrConverter::Entry &YCbCrConverter::entry(std::uint32_t rgb)
{
    // The product wraps at 32 bits and its top CacheBits bits are the index, 0 to 4095.
    Entry &e = m_cache[(rgb * 2654435761u) >> (32 - CacheBits)];
    // The whole colour is compared, so two colours that share a slot replace each other but never
    // get each other's values. An unused slot holds NoColour and always misses, even for black.
    if (e.rgb != rgb) {
        ++m_misses;
        const Exact exact = exactChroma(rgb);
        e.rgb = rgb;
        e.cbExact = exact.cb;
        e.crExact = exact.cr;
        e.rounded = roundedOf(rgb, exact);
    }
    return e;
}

void YCbCrConverter::convert(const QImage &image, Chroma chroma, const YCbCrPlanes &planes)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
        convert(image.convertToFormat(QImage::Format_RGB32), chroma, planes);
        return;
    }
    // Counted per pixel, including those that the loops serve without calling entry(), and only
    // after the branch above, so a converted picture counts once.
    m_lookups += std::uint64_t(image.width()) * std::uint64_t(image.height());
    if (chroma == Chroma::Yuv444)
        convert444(image, planes);
    else
        convert420(image, planes);
}

void YCbCrConverter::convert444(const QImage &image, const YCbCrPlanes &planes)
{
    const int width = image.width();
    for (int row = 0; row < image.height(); ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        uint8_t *y = planes.y + std::ptrdiff_t(row) * planes.yStride;
        uint8_t *cb = planes.cb + std::ptrdiff_t(row) * planes.cbStride;
        uint8_t *cr = planes.cr + std::ptrdiff_t(row) * planes.crStride;
        // No pixel equals NoColour, so the first one of each line sets value before it is written
        // out.
        std::uint32_t last = NoColour;
        YCbCr value;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = rgbOf(line[x]);
            if (rgb != last) {
                value = entry(rgb).rounded;
                last = rgb;
            }
            y[x] = value.y;
            cb[x] = value.cb;
            cr[x] = value.cr;
        }
    }
}

void YCbCrConverter::convert420(const QImage &image, const YCbCrPlanes &planes)
{
    const int width = image.width();
    const int height = image.height();
    for (int row = 0; row < height; row += 2) {
        const bool pair = row + 1 < height;
        const auto *top = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        const auto *bottom = pair ? reinterpret_cast<const QRgb *>(image.constScanLine(row + 1)) : top;
        uint8_t *yTop = planes.y + std::ptrdiff_t(row) * planes.yStride;
        uint8_t *yBottom = pair ? yTop + planes.yStride : yTop;
        uint8_t *cb = planes.cb + std::ptrdiff_t(row / 2) * planes.cbStride;
        uint8_t *cr = planes.cr + std::ptrdiff_t(row / 2) * planes.crStride;
        std::uint32_t last = NoColour;
        // A copy, since mixed blocks call entry() between uses and could replace the slot while
        // last still names its colour.
        Entry lastEntry;
        const int evenWidth = width & ~1;
        if (pair) {
            for (int x = 0; x < evenWidth; x += 2) {
                const std::uint32_t a = rgbOf(top[x]), b = rgbOf(top[x + 1]);
                const std::uint32_t c = rgbOf(bottom[x]), d = rgbOf(bottom[x + 1]);
                if (((a ^ b) | (a ^ c) | (a ^ d)) == 0) {
                    // One colour, the frames' common case.
                    if (a != last) {
                        lastEntry = entry(a);
                        last = a;
                    }
                    yTop[x] = yTop[x + 1] = yBottom[x] = yBottom[x + 1] = lastEntry.rounded.y;
                    // The mean of four equal colours is that colour, so its rounded chroma needs
                    // no sum.
                    cb[x / 2] = lastEntry.rounded.cb;
                    cr[x / 2] = lastEntry.rounded.cr;
                    continue;
                }
                std::uint32_t cbSum = 0, crSum = 0;
                const std::uint32_t colours[4] = { a, b, c, d };
                uint8_t *const lumas[4] = { yTop + x, yTop + x + 1, yBottom + x, yBottom + x + 1 };
                for (int i = 0; i < 4; ++i) {
                    const Entry &e = entry(colours[i]);
                    *lumas[i] = e.rounded.y;
                    cbSum += e.cbExact;
                    crSum += e.crExact;
                }
                // Rounding before the mean could shift the result: 100.5, 100.5, 100.5 and 100
                // average 100.375, so 100, but rounded first they would give 100.75, so 101.
                cb[x / 2] = rounded(cbSum, 4, CbUnit);
                cr[x / 2] = rounded(crSum, 4, CrUnit);
            }
        }
        // The blocks that lack pixels: the last column of an odd width, every
        // block of an odd height's last row.
        for (int x = pair ? evenWidth : 0; x < width; x += 2) {
            std::uint32_t cbSum = 0, crSum = 0, count = 0;
            for (int dy = 0; dy < (pair ? 2 : 1); ++dy) {
                const QRgb *line = dy ? bottom : top;
                uint8_t *luma = dy ? yBottom : yTop;
                // In a 5 x 3 picture the block at x = 4 has two pixels in row 0 and one in row 2.
                // As x is below width, count is at least 1 and the division below never meets
                // zero.
                for (int dx = 0; dx < 2 && x + dx < width; ++dx) {
                    const Entry &e = entry(rgbOf(line[x + dx]));
                    luma[x + dx] = e.rounded.y;
                    cbSum += e.cbExact;
                    crSum += e.crExact;
                    ++count;
                }
            }
            cb[x / 2] = rounded(cbSum, count, CbUnit);
            cr[x / 2] = rounded(crSum, count, CrUnit);
        }
    }
}

} // namespace animation
