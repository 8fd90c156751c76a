#ifndef PICTURE_H
#define PICTURE_H

// Pictures of the triangle made from the residue core: the colour schemes
// (shared by the command line and the explorer, so both show the same
// colours), rendering a band of cells into an image, and writing a picture
// to a PNG, BMP or SVG file. Qt GUI types only; no widgets.

#include "Residue.h"

#include <QImage>
#include <QString>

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

private:
    Mode m_mode;
    std::uint32_t m_modulus;
    std::uint64_t m_prime;
    QRgb m_foreground;
    QRgb m_background;
};

// Renders a band into an image of one pixel per cell (band.columns wide,
// band.rows high, Format_RGB32). A null image when *cancel became true.
QImage renderCells(const residue::Modulus &modulus, const residue::Band &band,
                   const Colours &colours, const std::atomic<bool> *cancel = nullptr);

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
qint64 svgElements(const QImage &cells);

// Writes the cells, each as a cellSize x cellSize square of pixels, to
// `path` in the format its extension asks for, atomically (see SaveFile.h).
// Returns an empty string, or the message for the user: "Cannot create file
// <path>." or "Stream write error.".
QString writePicture(const QImage &cells, int cellSize, const QString &path);

} // namespace picture

#endif
