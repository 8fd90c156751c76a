#include "animation/GifPalette.h"

#include <cstddef>

namespace animation {

namespace {

// Writes the palette index of every pixel of `image` (Format_RGB32) to
// `indices` (lines of `stride` bytes), looking colours up with `lookup`;
// false as soon as a colour has no index.
template<typename Lookup>
bool indexPixels(const QImage &image, uint8_t *indices, int stride, Lookup lookup)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uint8_t *out = indices + std::ptrdiff_t(y) * stride;
        QRgb last = 0;
        int lastIndex = -1;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb colour = line[x] & 0xFFFFFFu;
            if (colour != last || lastIndex < 0) {
                last = colour;
                lastIndex = lookup(colour);
                if (lastIndex < 0)
                    return false;
            }
            out[x] = uint8_t(lastIndex);
        }
    }
    return true;
}

} // namespace

int ColourTable::find(QRgb colour) const
{
    for (uint32_t slot = hash(colour);; slot = (slot + 1) % Slots) {
        if (!used[slot])
            return -1;
        if (keys[slot] == colour)
            return indices[slot];
    }
}

int ColourTable::insert(QRgb colour)
{
    uint32_t slot = hash(colour);
    for (; used[slot]; slot = (slot + 1) % Slots)
        if (keys[slot] == colour)
            return indices[slot];
    if (count == GifPaletteSize)
        return -1;
    used[slot] = true;
    keys[slot] = colour;
    indices[slot] = uint8_t(count);
    colours[size_t(count)] = colour;
    return count++;
}

bool GifPalettes::index(const QImage &image, IndexedFrame &frame)
{
    bool global = false;
    if (haveGlobal
        && indexPixels(image, frame.indices, frame.stride,
                       [this](QRgb c) { return globalTable.find(c); })) {
        frame.palette = globalPalette;
        global = true;
    } else {
        ColourTable table;
        if (!indexPixels(image, frame.indices, frame.stride,
                         [&table](QRgb c) { return table.insert(c); }))
            return false;
        // Colours in the order they were met; the unused entries repeat the
        // first colour. All are opaque.
        for (int i = 0; i < GifPaletteSize; ++i)
            frame.palette[size_t(i)] = 0xFF000000u | table.colour(i < table.size() ? i : 0);
        global = !haveGlobal;
        if (!haveGlobal) {
            haveGlobal = true;
            globalPalette = frame.palette;
            globalTable = table;
        }
    }
    frame.globalPalette = global;
    frame.changesOnly = global && previousGlobal;
    previousGlobal = global;
    return true;
}

} // namespace animation
