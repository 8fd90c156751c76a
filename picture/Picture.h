#ifndef PICTURE_H
#define PICTURE_H

// Pictures of the triangle made from the residue core: the colour schemes
// (shared by the command line and the explorer, so both show the same
// colours), rendering a band of cells into an image, and writing a picture
// to a PNG, BMP or SVG file. Qt GUI types only; no widgets.
//
// The colours, exactly:
//
// - Mask: the foreground colour where m does not divide C(n, k), the
//   background colour where it does.
//
// - Residues: residue 0 in the background colour; residue r (1 <= r < m) in
//   the hue wheel's colour at position floor((r - 1) * 1530 / (m - 1)). The
//   hue wheel is the rim of the RGB cube at full saturation, 1530 colours
//   (positions 0..1529) in six legs of 255 steps, each leg moving one channel:
//       0..254     red     #FF0000 -> yellow  (green rises)
//       255..509   yellow  #FFFF00 -> green   (red falls)
//       510..764   green   #00FF00 -> cyan    (blue rises)
//       765..1019  cyan    #00FFFF -> blue    (green falls)
//       1020..1274 blue    #0000FF -> magenta (red rises)
//       1275..1529 magenta #FF00FF -> red     (blue falls)
//   So residue 1 is red and the residues go once round the wheel. For
//   m <= 256 (in fact up to m = 1531) neighbouring residues lie at least six
//   steps apart and every residue has a colour of its own: the palette; for
//   larger m the wheel is a ramp on which neighbouring residues may share a
//   colour. (A background chosen equal to one of the wheel's colours makes
//   that residue look like residue 0.)
//
// - Valuation: v = 0 (p does not divide C(n, k)) in the foreground colour;
//   v >= 1 on a ramp through seven anchors, from dark violet to yellow,
//       v = 1 #440154, 2 #443983, 4 #31688E, 8 #21918C, 16 #35B779,
//       32 #90D743, 64 and above #FDE725,
//   each channel moving linearly from one anchor to the next: between
//   anchors (a, A) and (b, B), channel A + (B - A) * (v - a) / (b - a), the
//   division truncated towards zero (v = 3 lies half way between the anchors
//   of 2 and 4). Rows up to 10^18 have v < 60, and every v from 1 to 63 has
//   a colour of its own.
//
// Cells outside the triangle are always in the background colour.

#include "Residue.h"

#include <QImage>
#include <QString>
#include <QVector>

#include <atomic>
#include <optional>
#include <vector>

namespace picture {

enum class Mode
{
    Mask,      // foreground where m does not divide C(n, k), background where it does
    Residues,  // one colour per residue, residue 0 in the background colour
    Valuation  // a ramp over the exponent of a prime in C(n, k)
};

// How cell values (from residue::render) become colours.
class Colours
{
public:
    // prime: for Valuation; 0 means the smallest prime factor of modulus.
    Colours(Mode mode, std::uint32_t modulus, std::uint64_t prime, QRgb foreground,
            QRgb background);

    Mode mode() const { return m_mode; }
    std::uint32_t modulus() const { return m_modulus; }
    std::uint64_t prime() const { return m_prime; }
    QRgb foreground() const { return m_foreground; }
    QRgb background() const { return m_background; }

    // What the band must hold for these colours.
    residue::Quantity quantity() const;

    // The colour of a cell whose band value is `value`; residue::Outside
    // gives the background.
    QRgb colour(std::uint32_t value) const;

    // What the colours mean, for a legend: at most maxEntries entries, each
    // a label ("0", "1", "5-9", ">= 12" ...) and its colour.
    struct Entry
    {
        QString label;
        QRgb colour;
    };
    std::vector<Entry> legend(int maxEntries) const;

    // A colour table of at most 256 entries that holds every colour these
    // colours give, and the entry of each band value in it, for 8-bit
    // pictures: mask (background, foreground), valuation (background, then
    // v = 0, 1, ..., 63, then v >= 64) and residues for m <= 256 (entry r for
    // residue r, entry 0 the background). Empty for residues with m > 256.
    QVector<QRgb> colourTable() const;
    int tableIndex(std::uint32_t value) const;

private:
    Mode m_mode;
    std::uint32_t m_modulus;
    std::uint64_t m_prime;
    QRgb m_foreground;
    QRgb m_background;
};

// The hue wheel's colour at position 0..1529 (see above), and the ramp of the
// valuation mode for v >= 1.
QRgb hueWheel(int position);
QRgb valuationRamp(unsigned v);

// Renders a band into an image of one pixel per cell (band.columns wide,
// band.rows high, Format_RGB32). A null image when *cancel became true.
QImage renderCells(const residue::Modulus &modulus, const residue::Band &band,
                   const Colours &colours, const std::atomic<bool> *cancel = nullptr);

// Renders a band into a picture of cellSize x cellSize pixels per cell,
// slice by slice, so that besides the picture only a slice of a few MB is
// held. Format_Indexed8 with colours.colourTable() where that is not empty,
// otherwise Format_RGB32. A null image when *cancel became true, or when the
// picture would be larger than MaxPictureSide either way.
QImage renderPicture(const residue::Modulus &modulus, const residue::Band &band,
                     const Colours &colours, int cellSize,
                     const std::atomic<bool> *cancel = nullptr);

enum class Format { Png, Bmp, Svg };

// The format a file name asks for by its extension (.png, .bmp, .svg, in
// any case); nothing for any other name.
std::optional<Format> formatOf(const QString &path);

// The largest picture written, in pixels each way, and the most elements
// an SVG file may hold.
constexpr int MaxPictureSide = 16384;
constexpr qint64 MaxSvgElements = 4000000;

// The number of elements the SVG file of these cells would hold: one per
// run of equal cells in a row, not counting the background.
// (The background is the colour that makes the most runs, so that the file
// holds as few elements as it can; it is drawn as one rectangle under all.)
qint64 svgElements(const QImage &cells);

// The cells enlarged so that each is a cellSize x cellSize square of pixels
// (nearest neighbour: exact blocks), in the cells' format and colour table.
QImage enlarged(const QImage &cells, int cellSize);

// Writes the cells, each as a cellSize x cellSize square of pixels, to
// `path` in the format its extension asks for, atomically (see SaveFile.h).
// Returns an empty string, or the message for the user: "Cannot create file
// <path>." or "Stream write error.".
// The cells may be of any format QImage has (Indexed8 keeps its colour
// table in PNG and BMP files). PNG and BMP are written by QImageWriter; SVG
// by hand: a <rect> for the background and one <rect> per run of equal
// cells in a row, in pixels, with crisp edges.
QString writePicture(const QImage &cells, int cellSize, const QString &path);

} // namespace picture

#endif
