#ifndef FRAME_H
#define FRAME_H

// Pictures of a part of the plane of cells, in device pixels: what the
// explorer's view shows, tile by tile, and what it exports.

#include "Picture.h"
#include "Viewport.h"

#include <QImage>
#include <atomic>
#include <optional>

namespace explorer {

// The cells a rectangle of global pixels shows that can lie inside the
// triangle, as a band of the residue core, and the device pixel (relative
// to the rectangle) where the band's first cell begins.
struct Placement
{
    residue::Band band;
    QPoint at;
};
std::optional<Placement> placementOf(const Level &level, Wide x, Wide y, QSize size);

// Whether a residue's digits are written in cells of this many device pixels.
bool digitsFit(std::uint32_t residue, int cell);

// The picture of the global pixels x .. x + width - 1, y .. y + height - 1
// at `level`: the cells' colours and, when `digits` is set and the cells are
// wide enough, their residues written inside. Places outside the triangle
// are background. Without digits, and where the colours have a colour table,
// the image is 8-bit with that table, like the command line's pictures. A
// null image when *cancel became true.
QImage renderPixels(const residue::Modulus &modulus, const picture::Colours &colours,
                    const Level &level, Wide x, Wide y, QSize size, bool digits,
                    const std::atomic<bool> *cancel = nullptr, unsigned threads = 1);

// The picture of a whole view for export: when the view shows whole cells of
// a few device pixels each, the cells and their size, otherwise the device
// pixels themselves (cell size 1). No digits: the exported picture is the
// one the command line makes of the same cells.
struct ViewPicture
{
    QImage cells;
    int cellSize = 1;

    // The view's device pixels, each side times `multiple` (32-bit).
    QImage pixels(int multiple = 1) const;
    // Writes the picture, each device pixel `multiple` times each way, with
    // picture::writePicture; returns its message.
    QString write(const QString &path, int multiple) const;
};
ViewPicture viewPicture(const residue::Modulus &modulus, const picture::Colours &colours,
                        const Viewport &viewport, const std::atomic<bool> *cancel = nullptr,
                        unsigned threads = 0);

} // namespace explorer

#endif
