#ifndef CLI_OPTIONS_H
#define CLI_OPTIONS_H

// The command line's options, read as bytes and checked before any work.

#include "motion/Motion.h"
#include "picture/Picture.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cli {

// Whole numbers first .. last.
struct Range
{
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

struct Options
{
    QByteArray file; // the bytes of the name, as they came
    std::uint32_t modulus = 0;
    bool haveModulus = false;
    std::optional<Range> rows;
    std::optional<Range> columns;
    bool centred = true;
    bool haveLayout = false;
    picture::Mode mode = picture::Mode::Mask;
    std::uint64_t prime = 0;
    QRgb foreground = 0xFF000000u;
    QRgb background = 0xFFFFFFFFu;
    int cell = 1;
    bool haveCell = false;
    std::uint64_t step = 1;
    std::optional<QRgb> outside;
    const picture::Palette *palette = nullptr; // --palette; null: the mode's default
    // --classes: the residue classes given, or the quadratic residues.
    std::vector<std::uint32_t> classList;
    bool quadraticResidues = false;
    bool haveClasses = false;
    QByteArray view;        // N,K@Z
    std::optional<QSize> size;
    int samples = 1;
    bool haveSamples = false;
    bool exact = false;          // --render exact
    bool haveRender = false;
    std::optional<bool> logContrast; // --contrast: log (true) or linear (false)
    bool numbers = false;
    bool noZeros = false;
    int multiple = 1;
    bool haveMultiple = false;
    bool progress = false;
    bool quiet = false;

    // Animations (--animate).
    enum class Animate { None, Sweep, Flight };
    Animate animate = Animate::None;
    QString animationOnly;  // the first option given that only animations take
    std::optional<Range> moduli;
    motion::Selection selection = motion::Selection::All;
    bool haveSelection = false;
    int frameTime = 500;    // milliseconds
    bool haveFrameTime = false;
    int rowsFollow = 0;
    QByteArray from, to;    // N,K@Z
    int seconds = 0;        // thousandths of a second
    int fps = 0;            // 0: the format's default
    std::optional<animation::Chroma> chroma; // --chroma, MP4 and WebM; none: 4:2:0
    bool noLabel = false;

    // Counts (--stats) of a row (--row), rows (--rows) or a view.
    bool stats = false;
    std::optional<std::uint64_t> row;
    enum class StatsFormat { Text, Csv, Json };
    StatsFormat statsFormat = StatsFormat::Text;
    bool haveStatsFormat = false;
};

// Reads the options (the arguments after the program's name), refusing the
// first that is wrong with BadInput. For animations, the size and the frame
// rate left out are given their defaults.
Options parse(const QList<QByteArray> &args);
// The refusal of options without --modulus where one is needed.
QString missingModulus();
// The residue classes --classes shows for modulus m (empty: all).
std::vector<std::uint32_t> classesFor(const Options &o, std::uint32_t m);

} // namespace cli

#endif
