#ifndef VIEW_VIEWPICTURE_H
#define VIEW_VIEWPICTURE_H

// A whole view as a picture: for Export View and Copy View in the explorer
// and for the command line's --view, which all write the same file for the
// same view, and the command line that writes it.

#include "view/Frame.h"
#include "savefile/SaveFile.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace view {

// Everything that decides what a view shows.
struct ViewState
{
    Style style;
    Viewport viewport;
};

// The view's pixels as cells for picture::writePicture, a strip at a time
// (memory does not grow with the picture): the device pixels; or, where the
// view shows whole cells of several pixels each, aligned with its edges and
// without digits, the cells themselves (cellSize() pixels each), so that the
// file is the one the command line writes for those cells with --cell. 8-bit
// with the colours' table where each pixel is a cell's colour as it is.
class ViewCells : public picture::Cells
{
public:
    // digitsAsText: for SVG files, the digits are left out of the pixels
    // and given by svgLabels() instead.
    ViewCells(const residue::Modulus &modulus, const ViewState &state, bool digitsAsText = false);

    int width() const override { return m_area.size.width(); }
    int height() const override { return m_area.size.height(); }
    QVector<QRgb> colourTable() const override { return m_table; }
    bool rows(int first, int count, uchar *out, qsizetype stride,
              const std::atomic<bool> *cancel) const override;
    std::vector<picture::SvgLabel> svgLabels(int first, int count) const override;
    qint64 svgLabelCount(qint64 limit) const override;

    // Device pixels per cell of these cells (1: they are device pixels).
    int cellSize() const { return m_cellSize; }
    // All the rows at once in colours (Format_RGB32); null when cancelled.
    QImage pixels(const std::atomic<bool> *cancel) const;

private:
    FrameArea m_area; // the cells' frame: these cells are its pixels
    int m_cellSize = 1;
    bool m_digitsAsText = false;
    QVector<QRgb> m_table;
};

// The view's device pixels, each `multiple` times each way (Format_RGB32);
// null when cancelled.
QImage viewImage(const residue::Modulus &modulus, const ViewState &state, int multiple = 1,
                 const std::atomic<bool> *cancel = nullptr);

// Writes the view's picture, each device pixel `multiple` times each way, to
// `path` (bytes) in `format`, atomically, with progress and cancel.
savefile::Result writeView(const residue::Modulus &modulus, const ViewState &state, int multiple,
                           picture::Format format, const QByteArray &path,
                           const picture::Progress &progress = {});

// The command line that writes exactly this view to `file` (the name's
// bytes; quoted for a POSIX shell): "Velmora --export FILE --modulus M
// --mode MODE ... --view N,K@Z --size WxH ...". `program` (bytes) is the
// command's first word: written as it is where it is a plain name (letters,
// digits, '.', '_', '-'), otherwise (a path) quoted for the shell.
QString commandLine(const ViewState &state, const QByteArray &file, int multiple = 1,
                    const QByteArray &program = "Velmora");

// The view's centre as the command line writes it: N,K (see --help: N = n
// and K = k at the middle of cell (n, k); a fraction moves the point down
// or right by that part of a cell) and Z.
QString viewText(const Viewport &viewport);

// Parses "N,K@Z" (or "N,K", 1 pixel per cell) for a view of `size`. An empty
// string, or what is wrong.
QString parseView(const QByteArray &text, QSize size, Viewport &viewport);
// Parses a scale: a whole number, a decimal or a fraction a/b, > 0.
std::optional<Scale> parseScale(const QByteArray &text);

} // namespace view

#endif
