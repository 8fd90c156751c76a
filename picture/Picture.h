#ifndef PICTURE_H
#define PICTURE_H

// Pictures of the triangle made from the residue core: the colour schemes
// (shared by the command line and the explorer, so both show the same
// colours), rendering a band of cells, and writing a picture to a PNG, BMP
// or SVG file a strip of rows at a time, with progress and a way to cancel.
// Qt GUI types only; no widgets.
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
//   v >= 1 on a ramp through seven anchors, from blue to yellow,
//       v = 1 #31688E, 2 #2A788E, 4 #21918C, 8 #22A884, 16 #44BF70,
//       32 #7AD151, 64 and above #FDE725,
//   each channel moving linearly from one anchor to the next: between
//   anchors (a, A) and (b, B), channel A + (B - A) * (v - a) / (b - a), the
//   division truncated towards zero (v = 3 lies half way between the anchors
//   of 2 and 4). Rows up to 10^18 have v < 60, and every v from 1 to 63 has
//   a colour of its own. The ramp starts light enough that v = 1 stands at
//   a contrast of 3.5 : 1 from v = 0 in the default black foreground.
//
// Cells outside the triangle are in the outside colour: the background
// colour unless setOutside() chose another.
//
// Those are the default palettes (the wheel, viridis); setPalette() chooses
// another of Palettes.h, and setClasses() shows only some residue classes.

#include "pool/Pool.h"
#include "residue/Residue.h"
#include "savefile/SaveFile.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace picture {

struct Palette;

enum class Mode
{
    Mask,      // foreground where m does not divide C(n, k), background where it does
    Residues,  // one colour per residue, residue 0 in the background colour
    Valuation  // a ramp over the exponent of a prime in C(n, k)
};

// The modes by name, as the command line spells them (--mode) and as the
// command line written for a view gives them; --help lists them in this
// order.
struct ModeName
{
    Mode mode;
    const char *name;
};
inline constexpr ModeName ModeNames[] = {
    { Mode::Mask, "mask" },
    { Mode::Residues, "residues" },
    { Mode::Valuation, "valuation" },
};

// The name of a mode, and the mode of a name (none for a name not in the
// table).
QString modeName(Mode mode);
std::optional<Mode> modeNamed(const QByteArray &name);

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
    // The colour of cells outside the triangle; the background by default.
    QRgb outside() const { return m_outside; }
    void setOutside(QRgb outside);

    // The palette of the cells (Palettes.h), checked by the caller with
    // paletteProblem(); null, or the mode's default, for the default
    // colours. palette() is null where the default is in use.
    void setPalette(const Palette *palette);
    const Palette *palette() const { return m_palette; }
    // The palette the residues or exponents are in: the chosen one, or the
    // mode's default (null for the mask).
    const Palette *paletteInUse() const;
    // A ramp was chosen for the mask's exact densities: they go along it
    // instead of from the background to the foreground colour.
    bool densityOnRamp() const;

    // The residue classes shown (residues and mask modes), each below the
    // modulus, in any order; empty: all. A class not shown is in the
    // background colour; residue 0, where chosen, in the foreground colour.
    // In mask mode, the chosen classes are in the foreground colour and the
    // rest in the background colour.
    void setClasses(std::vector<std::uint32_t> classes);
    // Ascending, without repeats; empty for all.
    const std::vector<std::uint32_t> &classes() const { return m_classes; }
    // Whether residue r is one of the classes shown.
    bool shows(std::uint32_t r) const;
    // How many residues besides 0 are shown in colours of their own.
    int classesShown() const;
    // The primitive root of the phase palette, 0 for any other.
    std::uint32_t primitiveRoot() const { return m_root; }

    // What the band must hold for these colours.
    residue::Quantity quantity() const;

    // The colour of a cell whose band value is `value`; residue::Outside
    // gives the outside colour.
    QRgb colour(std::uint32_t value) const;

    // What the colours mean, for a legend: at most maxEntries entries, each
    // a label ("0", "1", "5-9", ">= 12" ...) and its colour; with classes
    // chosen, each chosen class and then "others". In the valuation mode, a
    // largest exponent above 0 (the most the view holds) gives every
    // exponent from 0 to it (up to ">= 64") instead.
    struct Entry
    {
        QString label;
        QRgb colour;
    };
    std::vector<Entry> legend(int maxEntries, unsigned largest = 0) const;
    // The legend's title: "Residue mod 7", "Residue mod 7 (phase, primitive
    // root 3)", "Exponent of 2 in C(n, k)", "Divisible by 7".
    QString legendTitle() const;

    // A colour table of at most 256 entries that holds every colour these
    // colours give, and the entry of each band value in it, for 8-bit
    // pictures: mask (background, foreground), valuation (outside, then
    // v = 0, 1, ..., 63, then v >= 64) and residues for m <= 256 (entry r for
    // residue r, entry 0 the background). An outside colour of its own comes
    // last in the mask's and the residues' tables (residues then up to
    // m = 255). Empty for residues with larger m.
    QVector<QRgb> colourTable() const;
    int tableIndex(std::uint32_t value) const;

private:
    Mode m_mode;
    std::uint32_t m_modulus;
    std::uint64_t m_prime;
    QRgb m_foreground;
    QRgb m_background;
    QRgb m_outside;
    const Palette *m_palette = nullptr;
    std::vector<std::uint32_t> m_classes;
    std::uint32_t m_root = 0;
    // The colour of each value where the palette or the classes differ from
    // the default: of each residue, or of exponents 0 to 64 (the last for
    // every exponent from 64 on). Shared by copies.
    std::shared_ptr<const std::vector<QRgb>> m_values;

    void rebuild();
};

// The hue wheel's colour at position 0..1529 (see above), and the ramp of the
// valuation mode for v >= 1.
QRgb hueWheel(int position);
QRgb valuationRamp(unsigned v);

// Renders a band into an image of one pixel per cell (band.columns wide,
// band.rows high, Format_RGB32), on `pool`. A null image when *cancel became
// true.
QImage renderCells(const residue::Modulus &modulus, const residue::Band &band,
                   const Colours &colours, const std::atomic<bool> *cancel = nullptr,
                   pool::Pool &pool = pool::Pool::instance());

enum class Format { Png, Bmp, Svg };

// The format a file name asks for by its extension (.png, .bmp, .svg, in
// any case); nothing for any other name. The bytes of a name are looked at
// as they are: no conversion.
std::optional<Format> formatOf(const QString &path);
std::optional<Format> formatOf(const QByteArray &path);
std::optional<Format> formatOf(const char *path);

// The largest picture written to a file, in pixels each way; the largest
// BMP file (its size fields have 32 bits); the most elements an SVG file
// may hold.
constexpr int MaxPictureSide = 65536;
constexpr qint64 MaxBmpFileSize = 0xFFFFFFFFLL;
constexpr qint64 MaxSvgElements = 4000000;

// The size in bytes of the BMP file of a picture of width x height pixels
// with a colour table of tableSize entries (0: 24-bit pixels), as
// writePicture() writes it: 4 bits a pixel for up to 16 colours, 8 bits for
// up to 256, 24 bits otherwise; rows padded to 4 bytes.
qint64 bmpFileSize(qint64 width, qint64 height, int tableSize);

// How far work has gone and a way to stop it, for whoever waits on it: a
// progress bar, a dialog with a Cancel button.
struct Progress
{
    // Called about every thousandth of the work, and with 1 at its end, with
    // the fraction done (0 to 1, never going back), on the thread that does
    // the work (the one that called writePicture(), not a window's thread):
    // keep it short, and hand the figure on with a queued signal or the like.
    std::function<void(double done)> report;
    // When it becomes true, the work stops soon (after the row of pixels or
    // the strip of cells under way): writePicture() then returns
    // Status::Cancelled and leaves neither the file nor a temporary file.
    const std::atomic<bool> *cancel = nullptr;

    bool cancelled() const { return cancel && cancel->load(); }
    void operator()(double done) const
    {
        if (report)
            report(done);
    }
    // The same for a part of the work that runs from `from` to `to` of it.
    Progress part(double from, double to) const;
};

// Text written over a picture's cells in an SVG file (the digits written in
// cells), in the cells' units: x is the middle of the text, baseline its
// baseline, size the font's size in pixels (Liberation Sans).
struct SvgLabel
{
    double x = 0;
    double baseline = 0;
    double size = 0;
    QRgb colour = 0;
    QString text;
};

// A picture's cells, given a strip of rows at a time, so that a file can be
// written without the whole picture in memory. Each cell is one colour: an
// 8-bit index into colourTable() where that is not empty, otherwise an
// opaque QRgb.
class Cells
{
public:
    virtual ~Cells() = default;
    virtual int width() const = 0;  // cells across
    virtual int height() const = 0; // cells down
    virtual QVector<QRgb> colourTable() const = 0;
    // Fills rows first .. first + count - 1 (inside the picture, count >= 1),
    // row first + i at out + i * stride: width() bytes or QRgb values. Rows
    // may be asked for in any order, and on another thread than the one that
    // writes (one call at a time). False when *cancel became true.
    virtual bool rows(int first, int count, uchar *out, qsizetype stride,
                      const std::atomic<bool> *cancel) const = 0;
    // Text an SVG file writes over the cells, as <text> elements after the
    // squares (none by default), a strip at a time: the labels of the cells
    // that begin in rows first .. first + count - 1, in the whole picture's
    // units. PNG and BMP files carry the text in their cells.
    virtual std::vector<SvgLabel> svgLabels(int first, int count) const
    {
        Q_UNUSED(first);
        Q_UNUSED(count);
        return {};
    }
    // How many labels svgLabels() gives over all the rows, counted a strip at
    // a time without making them: at most limit + 1 (the count stops past
    // the limit).
    virtual qint64 svgLabelCount(qint64 limit) const
    {
        Q_UNUSED(limit);
        return 0;
    }
};

// The cells of a band rendered from the residue core as they are asked for
// (on `pool`, a strip at a time): 8-bit with colours.colourTable() where
// that is not empty.
class BandCells : public Cells
{
public:
    BandCells(const residue::Modulus &modulus, const residue::Band &band, const Colours &colours,
              pool::Pool &pool = pool::Pool::instance());
    int width() const override;
    int height() const override;
    QVector<QRgb> colourTable() const override { return m_table; }
    bool rows(int first, int count, uchar *out, qsizetype stride,
              const std::atomic<bool> *cancel) const override;

private:
    pool::Pool &m_pool;
    residue::Modulus m_modulus;
    residue::Band m_band;
    Colours m_colours;
    QVector<QRgb> m_table;
    std::vector<QRgb> m_lookup; // the colour of each residue, for residues without a table
    // The values of a strip on their way to colours, kept from one call to
    // the next (one call at a time): a fresh buffer a strip, made on
    // whichever pool thread asks, would stay behind in that thread's heap.
    mutable std::vector<std::uint32_t> m_values;
};

// The pixels of an image as cells: Indexed8 keeps its colour table, any
// other format is taken as opaque 32-bit colours.
class ImageCells : public Cells
{
public:
    explicit ImageCells(const QImage &image);
    int width() const override { return m_image.width(); }
    int height() const override { return m_image.height(); }
    QVector<QRgb> colourTable() const override { return m_table; }
    bool rows(int first, int count, uchar *out, qsizetype stride,
              const std::atomic<bool> *cancel) const override;

private:
    QImage m_image;
    QVector<QRgb> m_table;
};

// What the SVG file of some cells holds besides its background: one element
// per run of equal cells in a row, except runs in the background colour,
// which is the colour that makes the most runs (the smallest value on a
// tie), so that the file holds as few elements as it can.
struct SvgRuns
{
    qint64 elements = 0;
    QRgb background = 0xFFFFFFFFu;
    // False when the count stopped as soon as it passed the limit: then
    // elements is only known to be more than the limit.
    bool complete = true;
};

// Counts the runs, row by row, stopping as soon as the elements pass
// `limit`. Nothing when cancelled.
std::optional<SvgRuns> countSvgRuns(const Cells &cells, qint64 limit = MaxSvgElements,
                                    const Progress &progress = {});

// The number of elements the SVG file of these cells would hold (see
// SvgRuns), counted in full.
qint64 svgElements(const QImage &cells);

// The cells enlarged so that each is a cellSize x cellSize square of pixels
// (nearest neighbour: exact blocks), in the cells' format and colour table.
QImage enlarged(const QImage &cells, int cellSize);

// Writes the cells, each as a cellSize x cellSize square of pixels, to
// `path` (the bytes of the name, as they are) in `format`, atomically (see
// SaveFile.h), a strip of rows at a time: memory does not grow with the
// picture's area. The result says why not, where the file was not written:
// CannotCreate with EFBIG for a picture larger than MaxPictureSide or a BMP
// file larger than MaxBmpFileSize, before any work.
//
// PNG: 8-bit with a palette where the cells have a colour table, 24-bit RGB
// otherwise, written by libpng row by row; BMP: 4, 8 or 24 bits a pixel (see
// bmpFileSize()), bottom row first; both at 100 dpi. SVG: a <rect> for the
// background and one <rect> per run of equal cells in a row (see SvgRuns),
// in pixels, with crisp edges, then a <text> element for each of the cells'
// SVG labels; `runs`, when given, must be the complete count of these cells,
// which is otherwise made first.
savefile::Result writePicture(const Cells &cells, int cellSize, Format format,
                              const QByteArray &path, const Progress &progress = {},
                              const SvgRuns *runs = nullptr);

// The same for cells in an image and a name chosen in a window, in the
// format its extension asks for (a name Qt cannot give exact bytes for is
// refused). Returns an empty string, or the message for the user: "Cannot
// create file <path>." or "Stream write error." (for a message that names
// the reason, call the overload above and savefile::message()).
QString writePicture(const QImage &cells, int cellSize, const QString &path,
                     const Progress &progress = {});

} // namespace picture

#endif
