#include "cli/CommandLine.h"

#include "picture/Picture.h"
#include "residue/Residue.h"
#include "savefile/SaveFile.h"

#include "animation/Encoder.h"
#include "motion/Motion.h"
#include "cli/ProgressBar.h"
#include "view/ViewPicture.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace cli {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("cli", text);
}

// False when the line could not be written (errno says why).
bool printLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream)
                         == std::size_t(bytes.size());
    return std::fflush(stream) == 0 && written && !std::ferror(stream);
}

QString usage()
{
    return tr(
        "Usage: Velmora                     start the window\n"
        "       Velmora --export FILE --modulus M --rows A..B [OPTION...]\n"
        "       Velmora --export FILE --modulus M --view N,K@Z --size WxH [OPTION...]\n"
        "       Velmora --export FILE --animate sweep --moduli A..B [OPTION...]\n"
        "       Velmora --export FILE --animate flight --modulus M --to N,K@Z --seconds S\n"
        "               [OPTION...]\n"
        "       Velmora --help | --version\n"
        "\n"
        "With --export, writes one picture of the triangle of binomial coefficients\n"
        "C(n, k) modulo M and exits, without a window and without a display. An option\n"
        "takes its value as the next argument or after '=' (--modulus 7 or --modulus=7).\n"
        "\n"
        "  --export FILE        The file to write; its extension chooses the format:\n"
        "                       .png, .bmp or .svg. The name is taken byte for byte,\n"
        "                       whatever its encoding. The picture goes to a temporary\n"
        "                       file beside FILE, which replaces FILE only once it is\n"
        "                       complete. A regular file that is replaced keeps its\n"
        "                       mode; its owner and group are kept where you may set\n"
        "                       them (root may; other users keep the group where they\n"
        "                       belong to it, and the new file is theirs), and the\n"
        "                       set-user-ID and set-group-ID bits only where both are\n"
        "                       kept. A symbolic link to a file has that file replaced.\n"
        "                       Anything else (a folder, a FIFO, a device, a link to\n"
        "                       nothing, a loop of links) is never replaced. A failed\n"
        "                       or interrupted export (a full disk, a file size limit,\n"
        "                       Ctrl+C, SIGTERM, SIGHUP, SIGQUIT) leaves FILE as it was\n"
        "                       and no temporary file.\n"
        "  --modulus M          The modulus: 2 to 1000000. Required.\n"
        "  --rows A..B          Rows n = A to B: 0 <= A <= B <= 1000000000000000000\n"
        "                       (10^18). Required. Row n is picture row n - A.\n"
        "  --columns C..D       Aligned layout: positions k = C to D, 0 <= C <= D <= B.\n"
        "                       Centred layout: columns C to D of the centred\n"
        "                       picture, 0 <= C <= D <= B. Default: 0..B.\n"
        "  --step S             Every S-th row (A, A + S, ... up to B) and every S-th\n"
        "                       column (C, C + S, ... up to D): a sampled picture.\n"
        "                       S from 1 to 10^18. Default: 1.\n"
        "  --layout LAYOUT      centred (default): the main window's layout, B + 1\n"
        "                       cells across; cell (n, k) is at column\n"
        "                       k - floor((n + 1) / 2) + floor((B + 1) / 2).\n"
        "                       aligned: D - C + 1 cells across; cell (n, k) is at\n"
        "                       column k - C.\n"
        "                       Places outside the triangle are background.\n"
        "  --mode MODE          mask (default): foreground where M does not divide\n"
        "                       C(n, k), background where it does.\n"
        "                       residues: residue 0 in the background colour; residue\n"
        "                       r >= 1 at position floor((r - 1) * 1530 / (M - 1)) of\n"
        "                       the hue wheel, which runs from red #FF0000 through\n"
        "                       yellow #FFFF00, green #00FF00, cyan #00FFFF, blue\n"
        "                       #0000FF and magenta #FF00FF back towards red in six\n"
        "                       legs of 255 steps (positions 0 to 1529). Every residue\n"
        "                       has a colour of its own for M up to 1531 (so for every\n"
        "                       M <= 256); beyond, the wheel is a ramp on which\n"
        "                       neighbouring residues may share a colour.\n"
        "                       valuation: the exponent v of the prime P in C(n, k)\n"
        "                       (the carries when adding k and n - k in base P);\n"
        "                       v = 0 in the foreground colour, v >= 1 on a ramp\n"
        "                       through #31688E (v = 1), #2A788E (2), #21918C (4),\n"
        "                       #22A884 (8), #44BF70 (16), #7AD151 (32) and #FDE725\n"
        "                       (64 and above), linear in between.\n"
        "  --prime P            The prime for --mode valuation (only with it).\n"
        "                       Default: the smallest prime factor of M.\n"
        "  --foreground COLOUR  #RRGGBB or RRGGBB. Default: #000000 (black).\n"
        "                       Used by mask and valuation.\n"
        "  --background COLOUR  #RRGGBB or RRGGBB. Default: #FFFFFF (white).\n"
        "  --outside COLOUR     The colour of places outside the triangle, #RRGGBB or\n"
        "                       RRGGBB. Default: the background colour. (The explorer\n"
        "                       uses #808080, or #C0C0C0 where the foreground or the\n"
        "                       background is within a contrast of 1.5 : 1 of it.)\n"
        "  --cell N             Each cell as an N x N square of pixels, N >= 1.\n"
        "                       Default: 1. Not with --view.\n"
        "\n"
        "  A view, as the explorer shows it (Copy as Command Line gives the command\n"
        "  that writes the view shown, byte for byte the file Export View writes):\n"
        "  --view N,K@Z         The point N, K at the middle of the picture, Z pixels\n"
        "                       per cell. N = n, K = k is the middle of cell (n, k);\n"
        "                       a fraction (1000+1/3, -2.25, 7/2) moves the point\n"
        "                       down (N) or right (K) by that part of a cell, K\n"
        "                       counted in row floor(N) of the centred layout. Z: a\n"
        "                       whole number (4), 1/S for S cells per pixel (1/1024),\n"
        "                       or any positive decimal or fraction (1.75, 7/4), from\n"
        "                       1/2^54 to 65536; @Z left out means 1. Each pixel\n"
        "                       shows the cell under its centre. Needs --size.\n"
        "  --size WxH           The picture's size in pixels, with --view.\n"
        "  --supersample N      With --view, where a pixel covers more than one cell:\n"
        "                       each pixel the mean of N x N cells (N = 1 to 4) at\n"
        "                       the points (i + 1/2) / N across and down its block,\n"
        "                       averaged as 8-bit sRGB values, rounded half up.\n"
        "                       Default: 1.\n"
        "  --numbers            With --view: each cell's residue (the exponent, in\n"
        "                       valuation mode) written in cells of 12 pixels or more\n"
        "                       where it fits, in Liberation Sans, zeros in a quieter\n"
        "                       tone; in SVG files as text.\n"
        "  --no-zeros           With --numbers: zeros not written.\n"
        "  --multiple M         With --view: each pixel as an M x M square. Default: 1.\n"
        "\n"
        "  Animations (--export FILE.mp4, .webm or .gif), every frame the picture of\n"
        "  its view as --view writes it (so with --mode, the colours, --outside,\n"
        "  --supersample and --numbers):\n"
        "  --animate sweep      The modulus steps through --moduli, one modulus per\n"
        "                       frame time, written large in the top left corner\n"
        "                       (\"mod M\", white on dark grey) unless --no-label. Each\n"
        "                       modulus is shown for F x T / 1000 frames (--fps F,\n"
        "                       --frame-time T), rounded to whole frames (halves up),\n"
        "                       at least 1, so the file lasts about as many frame\n"
        "                       times as there are moduli.\n"
        "  --moduli A..B        The moduli, 2 <= A <= B <= 1000000.\n"
        "  --select KIND        all (default), primes, prime-powers (p^e, e >= 1, the\n"
        "                       primes among them), composites (every modulus that is\n"
        "                       not prime) or square-free (no square of a prime\n"
        "                       divides it).\n"
        "  --frame-time T       Milliseconds per modulus, 16 to 5000. Default: 500.\n"
        "  --view N,K@Z         The view, kept at every modulus. Default: rows 0 to\n"
        "                       255 fitted to the size, the apex at the top middle.\n"
        "  --rows-follow J      Instead of --view: at each modulus M, rows 0 to\n"
        "                       M^J - 1 (at most 10^18) fitted the same way; J = 1, 2\n"
        "                       or 3.\n"
        "  --no-label           No modulus in the corner.\n"
        "  --animate flight     Zooms and pans from one view to another along the\n"
        "                       smooth path of van Wijk and Nuij (rho = sqrt 2): far\n"
        "                       apart, it zooms out, pans and zooms back in. Frame i\n"
        "                       of N shows the point i / (N - 1) of the path, at the\n"
        "                       nearest scale p/q with p <= 64 below one pixel per\n"
        "                       cell (a fine fraction above); the first and last\n"
        "                       frames are the two views exactly.\n"
        "  --from N,K@Z         The first view. Default: rows 0 to 255 fitted.\n"
        "  --to N,K@Z           The last view. Required.\n"
        "  --seconds S          The flight's duration, 0.001 to 600 seconds (at most\n"
        "                       three decimals): S x F frames, rounded to whole frames\n"
        "                       (halves up), at least 2. Required.\n"
        "  --size WxH           Up to 3840x2160. Default: 640x480. MP4 and WebM round\n"
        "                       both sides down to even numbers.\n"
        "  --fps F              Frames per second: MP4 and WebM 1 to 120 (default 30),\n"
        "                       GIF 10, 20, 25 or 50 (default 25).\n"
        "  The formats: MP4 is H.264 (x264, preset veryfast, constant quality CRF 18,\n"
        "  4:2:0), WebM is VP9 (libvpx, real-time speed 8, CRF 24, 4:2:0), both\n"
        "  converted to and tagged as BT.709 limited range, so one-pixel detail of\n"
        "  colour is softened (black and white keep it best). GIF frames with at most\n"
        "  256 colours are exact; a frame with more is reduced to 256 colours chosen\n"
        "  for it by median cut (FFmpeg's palettegen), each pixel the nearest of them\n"
        "  (paletteuse), without dithering. GIF loops forever.\n"
        "\n"
        "  --progress           Show the progress bar even where standard error is not\n"
        "                       a terminal, from the start of the export; there the\n"
        "                       bar ends complete, its line ended.\n"
        "  --quiet              Show no progress bar; errors are still reported.\n"
        "  --help               Show this text and exit.\n"
        "  --version            Show the program's version and exit.\n"
        "\n"
        "Progress: on a terminal, an export that takes more than a second shows a\n"
        "progress bar on standard error, with the part done and the time left; it is\n"
        "erased at the end.\n"
        "\n"
        "Limits: a picture is at most 65536 x 65536 pixels (cells across and down\n"
        "times N), and a BMP file less than 4 GiB (up to 16 colours any picture, up to\n"
        "256 colours 65536 x 65535 pixels, more colours about 37800 x 37800). An SVG\n"
        "file holds one element per run of equal cells in a row, at most 4000000 of\n"
        "them, besides one for the background. The picture is made and written a strip\n"
        "of rows at a time, so memory does not grow with its size.\n"
        "\n"
        "Exit status: 0 when the picture or animation is written; 1 when the file\n"
        "cannot be written (an existing file then stays as it was; the message names\n"
        "the file and the reason) or the help cannot be shown; 2 when an option is\n"
        "refused (no file is written).\n"
        "\n"
        "Examples:\n"
        "  Velmora --export sierpinski.png --modulus 2 --rows 0..1023 --cell 2\n"
        "  Velmora --export deep.bmp --modulus 999 --rows 1000000000000..1000000000999 \\\n"
        "          --layout aligned --columns 0..999 --mode residues\n"
        "  Velmora --export primes.gif --animate sweep --moduli 2..50 --select primes \\\n"
        "          --rows-follow 2 --size 480x360 --fps 10\n"
        "  Velmora --export deep.mp4 --animate flight --modulus 2 \\\n"
        "          --to 1000000000000000000,500000000000000000 --seconds 10 \\\n"
        "          --size 1280x720");
}

// A refused option: the one line that says which and what it accepts.
struct BadInput
{
    QString message;
};

[[noreturn]] void refuse(const QString &message)
{
    throw BadInput{ message };
}

// A value as the user gave it, in quotes, on one line.
QString quoted(const QByteArray &text)
{
    return QLatin1Char('\'') + savefile::printable(text) + QLatin1Char('\'');
}

// A whole number of decimal digits only (leading zeros allowed), at most max.
std::optional<std::uint64_t> parseNumber(const QByteArray &text, std::uint64_t max)
{
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

struct Range
{
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

std::optional<Range> parseRange(const QByteArray &text, std::uint64_t max)
{
    const qsizetype dots = text.indexOf("..");
    if (dots < 0)
        return std::nullopt;
    const auto first = parseNumber(text.left(dots), max);
    const auto last = parseNumber(text.mid(dots + 2), max);
    if (!first || !last || *last < *first)
        return std::nullopt;
    return Range{ *first, *last };
}

std::optional<QRgb> parseColour(QByteArray text)
{
    if (text.startsWith('#'))
        text.remove(0, 1);
    if (text.size() != 6)
        return std::nullopt;
    QRgb rgb = 0;
    for (const char c : text) {
        const int digit = QByteArrayLiteral("0123456789abcdef").indexOf(char(std::tolower(uchar(c))));
        if (digit < 0)
            return std::nullopt;
        rgb = rgb << 4 | QRgb(digit);
    }
    return rgb | 0xFF000000u;
}

// A decimal number with at most three digits after the point ("2", "0.5",
// "1.25"), in thousandths, at most max thousandths.
std::optional<std::uint64_t> parseThousandths(const QByteArray &text, std::uint64_t max)
{
    const qsizetype point = text.indexOf('.');
    const auto whole = parseNumber(point < 0 ? text : text.left(point), max / 1000);
    const QByteArray part = point < 0 ? QByteArray("000") : text.mid(point + 1);
    const auto thousandths = parseNumber(part.leftJustified(3, '0'), 999);
    if (!whole || !thousandths || part.isEmpty() || part.size() > 3)
        return std::nullopt;
    const std::uint64_t value = *whole * 1000 + *thousandths;
    return value <= max ? std::optional<std::uint64_t>(value) : std::nullopt;
}

QString cellCount(std::uint64_t count)
{
    return count == 1 ? tr("1 cell") : tr("%1 cells").arg(count);
}

struct Options
{
    QByteArray file; // the bytes of the name, as they came
    std::uint32_t modulus = 0;
    std::optional<Range> rows;
    std::optional<Range> columns;
    bool centred = true;
    picture::Mode mode = picture::Mode::Mask;
    std::uint64_t prime = 0;
    QRgb foreground = 0xFF000000u;
    QRgb background = 0xFFFFFFFFu;
    int cell = 1;
    bool haveCell = false;
    std::uint64_t step = 1;
    std::optional<QRgb> outside;
    QByteArray view;        // N,K@Z
    std::optional<QSize> size;
    int samples = 1;
    bool haveSamples = false;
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
    bool noLabel = false;
};

// The size of an animation when --size is left out.
constexpr QSize DefaultAnimationSize(640, 480);
constexpr int MaxAnimationMs = 600000;

QString missingModulus()
{
    return tr("--modulus: missing; give the modulus, a whole number from 2 to 1000000.");
}

// The checks that pictures and animations share.
void checkPictureOptions(const Options &o)
{
    if (o.noZeros && !o.numbers)
        refuse(tr("--no-zeros: only with --numbers."));
    if (o.prime != 0 && o.mode != picture::Mode::Valuation)
        refuse(tr("--prime: only with --mode valuation."));
    if (o.progress && o.quiet)
        refuse(tr("--quiet: not with --progress (one asks for progress, the other for none)."));
}

// The first of the named options that was given, or an empty string.
QString firstGiven(std::initializer_list<std::pair<bool, const char *>> options)
{
    for (const auto &[given, name] : options)
        if (given)
            return QString::fromLatin1(name);
    return {};
}

// The checks of an animation's options, and their defaults: the size and
// the frame rate.
void checkAnimation(Options &o, bool haveModulus, bool haveLayout)
{
    const QString still = firstGiven({ { o.rows.has_value(), "--rows" },
                                       { o.columns.has_value(), "--columns" },
                                       { haveLayout, "--layout" },
                                       { o.step != 1, "--step" },
                                       { o.haveCell, "--cell" },
                                       { o.haveMultiple, "--multiple" } });
    if (!still.isEmpty())
        refuse(tr("%1: not with --animate (the frames' views decide what they show).").arg(still));
    if (o.animate == Options::Animate::Sweep) {
        if (haveModulus)
            refuse(tr("--modulus: not with --animate sweep, whose moduli --moduli gives."));
        if (!o.moduli)
            refuse(tr("--moduli: missing; give the moduli as A..B, with 2 <= A <= B <= 1000000."));
        const QString flightOnly = firstGiven({ { !o.from.isEmpty(), "--from" },
                                                { !o.to.isEmpty(), "--to" },
                                                { o.seconds > 0, "--seconds" } });
        if (!flightOnly.isEmpty())
            refuse(tr("%1: only with --animate flight.").arg(flightOnly));
        if (o.rowsFollow > 0 && !o.view.isEmpty())
            refuse(tr("--rows-follow: not with --view (the rows decide the view at each "
                      "modulus)."));
    } else {
        if (!haveModulus)
            refuse(missingModulus());
        const QString sweepOnly = firstGiven({ { o.moduli.has_value(), "--moduli" },
                                               { o.haveSelection, "--select" },
                                               { o.haveFrameTime, "--frame-time" },
                                               { o.rowsFollow > 0, "--rows-follow" },
                                               { o.noLabel, "--no-label" },
                                               { !o.view.isEmpty(), "--view" } });
        if (!sweepOnly.isEmpty())
            refuse(tr("%1: only with --animate sweep (a flight goes --from one view --to "
                      "another).")
                       .arg(sweepOnly));
        if (o.to.isEmpty())
            refuse(tr("--to: missing; give the view to fly to as N,K@Z."));
        if (o.seconds == 0)
            refuse(tr("--seconds: missing; give the flight's duration in seconds."));
    }
    const auto format = animation::formatForName(o.file);
    if (!format)
        refuse(tr("--export: an animation's format follows the file's extension, which must be "
                  ".mp4, .webm or .gif, not %1.")
                   .arg(quoted(o.file)));
    const int defaultFps = *format == animation::Format::Gif ? 25 : 30;
    if (!o.size)
        o.size = DefaultAnimationSize;
    const QString size = animation::problem({ *format, *o.size, defaultFps }, 1);
    if (!size.isEmpty())
        refuse(tr("--size: %1, not %2x%3.").arg(size).arg(o.size->width()).arg(o.size->height()));
    if (o.fps == 0)
        o.fps = defaultFps;
    const QString fps = animation::problem({ *format, *o.size, o.fps }, 1);
    if (!fps.isEmpty())
        refuse(tr("--fps: %1, not %2.").arg(fps).arg(o.fps));
}

// Reads the options, refusing the first that is wrong.
Options parse(const QList<QByteArray> &args)
{
    Options o;
    bool haveModulus = false;
    bool haveLayout = false;

    using Setter = std::function<void(const QString &option, const QByteArray &value)>;
    // Options that take a colour, and a whole number from 1 to max.
    const auto colour = [](auto store) -> Setter {
        return [store](const QString &option, const QByteArray &v) {
            const auto c = parseColour(v);
            if (!c)
                refuse(tr("%1: expects a colour #RRGGBB or RRGGBB (hexadecimal), not %2.")
                           .arg(option, quoted(v)));
            store(*c);
        };
    };
    // Options that only animations take: the first one given is kept, so
    // that a still picture can refuse it by name.
    const auto animationOnly = [&o](Setter set) -> Setter {
        return [&o, set](const QString &option, const QByteArray &v) {
            if (o.animationOnly.isEmpty())
                o.animationOnly = option;
            set(option, v);
        };
    };
    const auto wholeFrom = [](std::uint64_t min, std::uint64_t max, auto store) -> Setter {
        return [min, max, store](const QString &option, const QByteArray &v) {
            const auto n = parseNumber(v, residue::MaxRow);
            if (!n || *n < min || *n > max)
                refuse(tr("%1: expects a whole number from %2 to %3, not %4.")
                           .arg(option)
                           .arg(min)
                           .arg(max)
                           .arg(quoted(v)));
            store(*n);
        };
    };
    const auto whole = [wholeFrom](std::uint64_t max, auto store) {
        return wholeFrom(1, max, store);
    };
    const std::map<QByteArray, Setter> setters = {
        { "--export", [&](const QString &, const QByteArray &v) { o.file = v; } },
        { "--modulus",
          [&](const QString &option, const QByteArray &v) {
              const auto m = parseNumber(v, residue::MaxModulus);
              if (!m || *m < residue::MinModulus)
                  refuse(tr("%1: expects a whole number from 2 to 1000000, not %2.")
                             .arg(option, quoted(v)));
              o.modulus = std::uint32_t(*m);
              haveModulus = true;
          } },
        { "--rows",
          [&](const QString &option, const QByteArray &v) {
              o.rows = parseRange(v, residue::MaxRow);
              if (!o.rows)
                  refuse(tr("%1: expects A..B, whole numbers with 0 <= A <= B <= "
                            "1000000000000000000 (10^18), not %2.")
                             .arg(option, quoted(v)));
          } },
        { "--columns",
          [&](const QString &option, const QByteArray &v) {
              o.columns = parseRange(v, residue::MaxRow);
              if (!o.columns)
                  refuse(tr("%1: expects C..D, whole numbers with 0 <= C <= D <= B "
                            "(the last row), not %2.")
                             .arg(option, quoted(v)));
          } },
        { "--layout",
          [&](const QString &option, const QByteArray &v) {
              if (v == "centred" || v == "centered")
                  o.centred = true;
              else if (v == "aligned")
                  o.centred = false;
              else
                  refuse(tr("%1: expects centred or aligned, not %2.").arg(option, quoted(v)));
              haveLayout = true;
          } },
        { "--mode",
          [&](const QString &option, const QByteArray &v) {
              if (v == "mask")
                  o.mode = picture::Mode::Mask;
              else if (v == "residues")
                  o.mode = picture::Mode::Residues;
              else if (v == "valuation")
                  o.mode = picture::Mode::Valuation;
              else
                  refuse(tr("%1: expects mask, residues or valuation, not %2.")
                             .arg(option, quoted(v)));
          } },
        { "--prime",
          [&](const QString &option, const QByteArray &v) {
              const auto p = parseNumber(v, residue::MaxRow);
              if (!p || !residue::isPrime(*p))
                  refuse(tr("%1: expects a prime number (2, 3, 5, 7, ...) up to 10^18, not %2.")
                             .arg(option, quoted(v)));
              o.prime = *p;
          } },
        { "--foreground", colour([&](QRgb c) { o.foreground = c; }) },
        { "--background", colour([&](QRgb c) { o.background = c; }) },
        { "--cell",
          [&](const QString &option, const QByteArray &v) {
              const auto n = parseNumber(v, picture::MaxPictureSide);
              if (!n || *n < 1)
                  refuse(tr("%1: expects a whole number of pixels from 1 to %2, not %3.")
                             .arg(option)
                             .arg(picture::MaxPictureSide)
                             .arg(quoted(v)));
              o.cell = int(*n);
              o.haveCell = true;
          } },
        { "--step", whole(residue::MaxRow, [&](std::uint64_t n) { o.step = n; }) },
        { "--outside", colour([&](QRgb c) { o.outside = c; }) },
        { "--view", [&](const QString &, const QByteArray &v) { o.view = v; } },
        { "--size",
          [&](const QString &option, const QByteArray &v) {
              const qsizetype x = v.indexOf('x');
              const auto w = x > 0 ? parseNumber(v.left(x), picture::MaxPictureSide) : std::nullopt;
              const auto h = x > 0 ? parseNumber(v.mid(x + 1), picture::MaxPictureSide) : std::nullopt;
              if (!w || !h || *w < 1 || *h < 1)
                  refuse(tr("%1: expects WxH, whole numbers of pixels from 1 to %2, not %3.")
                             .arg(option)
                             .arg(picture::MaxPictureSide)
                             .arg(quoted(v)));
              o.size = QSize(int(*w), int(*h));
          } },
        { "--supersample", whole(view::MaxSamples, [&](std::uint64_t n) {
              o.samples = int(n);
              o.haveSamples = true;
          }) },
        { "--multiple", whole(picture::MaxPictureSide, [&](std::uint64_t n) {
              o.multiple = int(n);
              o.haveMultiple = true;
          }) },
        { "--animate",
          [&](const QString &option, const QByteArray &v) {
              if (v == "sweep")
                  o.animate = Options::Animate::Sweep;
              else if (v == "flight")
                  o.animate = Options::Animate::Flight;
              else
                  refuse(tr("%1: expects sweep or flight, not %2.").arg(option, quoted(v)));
          } },
        { "--moduli", animationOnly([&](const QString &option, const QByteArray &v) {
              o.moduli = parseRange(v, residue::MaxModulus);
              if (!o.moduli || o.moduli->first < residue::MinModulus)
                  refuse(tr("%1: expects A..B, whole numbers with 2 <= A <= B <= 1000000, not %2.")
                             .arg(option, quoted(v)));
          }) },
        { "--select", animationOnly([&](const QString &option, const QByteArray &v) {
              const auto selection = motion::selectionNamed(v);
              if (!selection)
                  refuse(tr("%1: expects all, primes, prime-powers, composites or square-free, "
                            "not %2.")
                             .arg(option, quoted(v)));
              o.selection = *selection;
              o.haveSelection = true;
          }) },
        { "--frame-time", animationOnly(wholeFrom(16, 5000, [&](std::uint64_t n) {
              o.frameTime = int(n); // milliseconds
              o.haveFrameTime = true;
          })) },
        { "--rows-follow",
          animationOnly(whole(3, [&](std::uint64_t n) { o.rowsFollow = int(n); })) },
        { "--from", animationOnly([&](const QString &, const QByteArray &v) { o.from = v; }) },
        { "--to", animationOnly([&](const QString &, const QByteArray &v) { o.to = v; }) },
        { "--seconds", animationOnly([&](const QString &option, const QByteArray &v) {
              const auto ms = parseThousandths(v, MaxAnimationMs);
              if (!ms || *ms < 1)
                  refuse(tr("%1: expects a number of seconds from 0.001 to 600, with at most "
                            "three decimals, not %2.")
                             .arg(option, quoted(v)));
              o.seconds = int(*ms);
          }) },
        { "--fps", animationOnly(whole(120, [&](std::uint64_t n) { o.fps = int(n); })) },
    };
    // Options without a value.
    const std::map<QByteArray, bool *> flags = {
        { "--progress", &o.progress },
        { "--quiet", &o.quiet },
        { "--numbers", &o.numbers },
        { "--no-zeros", &o.noZeros },
        { "--no-label", &o.noLabel },
        { "--help", nullptr },
        { "--version", nullptr },
    };

    for (int i = 0; i < args.size(); ++i) {
        const QByteArray &arg = args[i];
        if (!arg.startsWith("--"))
            refuse(tr("%1: not an option; options start with -- (see --help).").arg(quoted(arg)));
        const qsizetype equals = arg.indexOf('=');
        const QByteArray name = equals < 0 ? arg : arg.left(equals);
        const QString option = savefile::printable(name);
        const auto flag = flags.find(name);
        if (flag != flags.end()) {
            if (equals >= 0)
                refuse(tr("%1: takes no value, not %2.").arg(option, quoted(arg.mid(equals + 1))));
            if (flag->second)
                *flag->second = true;
            continue;
        }
        const auto setter = setters.find(name);
        if (setter == setters.end())
            refuse(tr("%1: unknown option (see --help for the options).").arg(option));
        QByteArray value;
        if (equals >= 0) {
            value = arg.mid(equals + 1);
        } else if (i + 1 < args.size() && !args[i + 1].startsWith("--")) {
            value = args[++i];
        } else {
            refuse(tr("%1: needs a value (see --help).").arg(option));
        }
        if (value.isEmpty())
            refuse(tr("%1: needs a value (see --help).").arg(option));
        setter->second(option, value);
    }

    if (o.noLabel && o.animationOnly.isEmpty())
        o.animationOnly = QStringLiteral("--no-label");
    if (o.file.isEmpty())
        refuse(tr("--export: missing; name the file to write (.png, .bmp or .svg; .mp4, .webm "
                  "or .gif with --animate)."));
    if (o.animate != Options::Animate::None) {
        checkAnimation(o, haveModulus, haveLayout);
        checkPictureOptions(o);
        return o;
    }
    if (!o.animationOnly.isEmpty())
        refuse(tr("%1: only with --animate.").arg(o.animationOnly));
    if (!haveModulus)
        refuse(missingModulus());
    if (!o.view.isEmpty()) {
        // A view: rows, columns, layout, step and cell are the view's.
        if (o.rows || o.columns || haveLayout || o.step != 1 || o.haveCell)
            refuse(tr("--view: not with --rows, --columns, --layout, --step or --cell (the view "
                      "decides what the picture shows)."));
        if (!o.size)
            refuse(tr("--size: missing; give the picture's size as WxH with --view."));
    } else {
        if (o.size)
            refuse(tr("--size: only with --view."));
        if (o.haveSamples || o.numbers || o.haveMultiple)
            refuse(tr("%1: only with --view.")
                       .arg(o.haveSamples ? QStringLiteral("--supersample")
                            : o.numbers   ? QStringLiteral("--numbers")
                                          : QStringLiteral("--multiple")));
        if (!o.rows)
            refuse(tr("--rows: missing; give the rows as A..B, with 0 <= A <= B <= 10^18."));
        if (o.columns && o.columns->last > o.rows->last)
            refuse(tr("--columns: expects C..D with D at most the last row, %1, not %2.")
                       .arg(o.rows->last)
                       .arg(o.columns->last));
    }
    checkPictureOptions(o);
    if (!picture::formatOf(o.file))
        refuse(tr("--export: the format follows the file's extension, which must be .png, "
                  ".bmp or .svg, not %1.")
                   .arg(quoted(o.file)));
    return o;
}

// The band of cells the picture shows, refused when the picture would be
// larger than the limit.
residue::Band bandOf(const Options &o)
{
    const std::uint64_t a = o.rows->first;
    const std::uint64_t b = o.rows->last;
    const std::uint64_t s = o.step;
    const std::uint64_t down = (b - a) / s + 1;
    const Range columns = o.columns.value_or(Range{ 0, b });
    const std::uint64_t across = (columns.last - columns.first) / s + 1;
    const std::uint64_t side = std::uint64_t(picture::MaxPictureSide / o.cell);
    if (across > side || down > side) {
        const QString which = down > side  ? QStringLiteral("--rows")
                              : o.columns ? QStringLiteral("--columns")
                                          : QStringLiteral("--rows");
        refuse(tr("%1: the picture would be %2 x %3 cells of %4 x %4 pixels; a picture is at "
                  "most %5 x %5 pixels (--cell %4 allows at most %6 each way).")
                   .arg(which)
                   .arg(across)
                   .arg(down)
                   .arg(o.cell)
                   .arg(picture::MaxPictureSide)
                   .arg(cellCount(side)));
    }

    residue::Band band;
    band.firstRow = a;
    band.rows = std::uint32_t(down);
    band.columns = std::uint32_t(across);
    band.step = s;
    band.centred = o.centred;
    // Centred: picture column j is layout column C - floor((B + 1) / 2) + j * S.
    band.firstPos = o.centred ? std::int64_t((a + 1) / 2) - std::int64_t((b + 1) / 2)
                                    + std::int64_t(columns.first)
                              : std::int64_t(columns.first);
    return band;
}

// Whether the file can be written, said before the work: false, with the
// reason printed, where it cannot.
bool writable(const QByteArray &file)
{
    const savefile::Result checked = savefile::check(file);
    if (!checked.ok())
        printLine(stderr, savefile::message(checked, file));
    return checked.ok();
}

ProgressBar::Show progressShown(const Options &o)
{
    return o.quiet ? ProgressBar::Show::Never
           : o.progress ? ProgressBar::Show::Always
                        : ProgressBar::Show::Terminal;
}

// The pictures' style for modulus m.
view::Style styleOf(const Options &o, std::uint32_t m)
{
    view::Style style;
    style.colours = picture::Colours(o.mode, m, o.prime, o.foreground, o.background);
    if (o.outside)
        style.colours.setOutside(*o.outside);
    style.samples = o.samples;
    style.numbers = o.numbers;
    style.zeros = !o.noZeros;
    return style;
}

// Fonts (digits in cells, the modulus of a sweep) need an application of the
// GUI kind: one on the offscreen platform, made only where text is written.
// Nothing, with the message printed, where the digits' font is missing.
std::optional<std::unique_ptr<QGuiApplication>> fontApplication(bool digits)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "Velmora";
    static char *argv[] = { name, nullptr };
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    const QString missing = view::loadDigitFont();
    if (digits && !missing.isEmpty()) {
        printLine(stderr, tr("--numbers: %1").arg(missing));
        return std::nullopt;
    }
    return app;
}

// Writes the cells, each a cellSize x cellSize square, with the progress
// bar; whatever can be said about the file is said before the work. `fewer`:
// what makes a picture that is too large smaller.
int writeCells(const Options &o, const picture::Cells &cells, int cellSize, picture::Format format,
               const QString &fewer)
{
    const qint64 width = qint64(cells.width()) * cellSize;
    const qint64 height = qint64(cells.height()) * cellSize;
    if (format == picture::Format::Bmp) {
        const qint64 size = picture::bmpFileSize(width, height, int(cells.colourTable().size()));
        if (size > picture::MaxBmpFileSize)
            refuse(tr("--export: a BMP file of %1 x %2 pixels would take %3 bytes; a BMP file "
                      "holds less than 4 GiB (4294967296 bytes); write a .png file, or %4.")
                       .arg(width)
                       .arg(height)
                       .arg(size)
                       .arg(fewer));
    }
    if (!writable(o.file))
        return ExitFailed;

    ProgressBar bar(stderr, progressShown(o));
    picture::Progress progress;
    progress.report = [&bar](double done) { bar.update(done); };
    std::optional<picture::SvgRuns> runs;
    picture::Progress writing = progress;
    if (format == picture::Format::Svg) {
        // Counting the elements takes a pass over the cells; it stops as
        // soon as they pass the limit. Digits written as text add theirs.
        runs = picture::countSvgRuns(cells, picture::MaxSvgElements, progress.part(0, 1.0 / 3));
        const qint64 labels = runs ? qint64(cells.svgLabels().size()) : 0;
        if (runs && (!runs->complete || runs->elements + labels > picture::MaxSvgElements)) {
            bar.clear();
            refuse(tr("--export: this SVG file would hold more than %1 elements, the limit; "
                      "write a .png or .bmp file, or %2.")
                       .arg(picture::MaxSvgElements)
                       .arg(fewer));
        }
        writing = progress.part(1.0 / 3, 1);
    }
    const savefile::Result result =
        picture::writePicture(cells, cellSize, format, o.file, writing, runs ? &*runs : nullptr);
    bar.finish(result.ok());
    if (!result.ok()) {
        printLine(stderr, savefile::message(result, o.file));
        return ExitFailed;
    }
    return ExitOk;
}

// The view an option gives (N,K@Z), for pictures of `size`.
view::Viewport viewOption(const char *option, const QByteArray &text, QSize size)
{
    view::Viewport viewport;
    const QString wrong = view::parseView(text, size, viewport);
    if (!wrong.isEmpty())
        refuse(tr("%1: expects N,K@Z; %2, not %3.")
                   .arg(QString::fromLatin1(option), wrong, quoted(text)));
    return viewport;
}

// A view, through the same renderer as the explorer's Export View.
int exportView(const Options &o)
{
    const picture::Format format = *picture::formatOf(o.file);
    view::ViewState state;
    state.viewport = viewOption("--view", o.view, *o.size);
    state.style = styleOf(o, o.modulus);
    const qint64 width = qint64(o.size->width()) * o.multiple;
    const qint64 height = qint64(o.size->height()) * o.multiple;
    if (width > picture::MaxPictureSide || height > picture::MaxPictureSide)
        refuse(tr("--multiple: the picture would be %1 x %2 pixels; a picture is at most %3 x %3 "
                  "pixels.")
                   .arg(width)
                   .arg(height)
                   .arg(picture::MaxPictureSide));

    // Digits need fonts, and so an application of the GUI kind: one on the
    // offscreen platform, made only where there are digits to write.
    std::optional<std::unique_ptr<QGuiApplication>> app;
    if (view::writesDigits(state.style, state.viewport.scale())) {
        app = fontApplication(true);
        if (!app)
            return ExitFailed;
    }

    const residue::Modulus modulus(o.modulus);
    const view::ViewCells cells(modulus, state, format == picture::Format::Svg);
    return writeCells(o, cells, cells.cellSize() * o.multiple, format, tr("a smaller --size"));
}

// An animation: a sweep through moduli or a flight between two views,
// every frame the picture of its view, written by animation::write.
int exportAnimation(const Options &o)
{
    const animation::Settings settings{ *animation::formatForName(o.file), *o.size, o.fps };
    const QSize size = animation::frameSize(settings);
    const bool sweep = o.animate == Options::Animate::Sweep;
    view::Viewport start;
    start.reset(size);

    motion::Sweep plan;
    std::optional<motion::FlightPlan> flight;
    int frames = 0;
    if (sweep) {
        plan.moduli = motion::moduli(std::uint32_t(o.moduli->first), std::uint32_t(o.moduli->last),
                                     o.selection);
        if (plan.moduli.empty())
            refuse(tr("--select: no modulus from %1 to %2 is of that kind.")
                       .arg(o.moduli->first)
                       .arg(o.moduli->last));
        plan.style = styleOf(o, plan.moduli.front());
        plan.prime = o.prime;
        plan.viewport = o.view.isEmpty() ? start : viewOption("--view", o.view, size);
        plan.rowsFollow = o.rowsFollow;
        frames = int(plan.moduli.size()) * motion::framesPerStep(o.fps, o.frameTime);
    } else {
        const view::Viewport from = o.from.isEmpty() ? start : viewOption("--from", o.from, size);
        const view::Viewport to = viewOption("--to", o.to, size);
        // S x F frames, rounded to whole frames (halves up), at least 2.
        frames = std::max(2, int((std::int64_t(o.seconds) * o.fps + 500) / 1000));
        flight.emplace(from, to, frames);
    }

    std::optional<std::unique_ptr<QGuiApplication>> app;
    if (o.numbers || (sweep && !o.noLabel)) {
        app = fontApplication(o.numbers);
        if (!app)
            return ExitFailed;
    }
    const animation::FrameSource source =
        sweep ? motion::sweepFrames(plan, frames / int(plan.moduli.size()), !o.noLabel)
              : motion::flightFrames(residue::Modulus(o.modulus), styleOf(o, o.modulus), *flight);
    if (!writable(o.file))
        return ExitFailed;
    ProgressBar bar(stderr, progressShown(o));
    const animation::Result result = animation::write(
        o.file, settings, frames, source, [&bar](double done) { bar.update(done); });
    bar.finish(result.ok());
    if (!result.ok()) {
        printLine(stderr, result.message);
        return ExitFailed;
    }
    return ExitOk;
}

int exportPicture(const Options &o)
{
    if (o.animate != Options::Animate::None)
        return exportAnimation(o);
    const picture::Format format = *picture::formatOf(o.file);
    if (!o.view.isEmpty())
        return exportView(o);
    const residue::Band band = bandOf(o);
    picture::Colours colours(o.mode, o.modulus, o.prime, o.foreground, o.background);
    if (o.outside)
        colours.setOutside(*o.outside);
    const residue::Modulus modulus(o.modulus);
    const picture::BandCells cells(modulus, band, colours);
    return writeCells(o, cells, o.cell, format, tr("fewer rows"));
}

} // namespace

std::optional<int> runCommandLine(int argc, char **argv)
{
    if (argc <= 1)
        return std::nullopt;
    // The arguments as bytes: a file name goes to the file system exactly as
    // it came, whatever its encoding.
    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args.append(QByteArray(argv[i]));

    const bool help = args.contains("--help");
    if (help || args.contains("--version")) {
        const QString text = help ? usage()
                                  : QStringLiteral("Velmora %1").arg(QStringLiteral(VELMORA_VERSION));
        if (!printLine(stdout, text)) {
            const int error = errno;
            printLine(stderr, (help ? tr("Cannot write the help to standard output: %1.")
                                    : tr("Cannot write the version to standard output: %1."))
                                  .arg(savefile::reason(error)));
            return ExitFailed;
        }
        return ExitOk;
    }

    // The command line reports what went wrong in one line of its own.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            printLine(stderr, text);
    });

    Options options;
    try {
        options = parse(args);
        // An export cut short by a signal leaves no temporary file, and a
        // file size limit makes the write fail instead of ending the program.
        savefile::removeTemporaryOnInterrupt();
        return exportPicture(options);
    } catch (const BadInput &bad) {
        printLine(stderr, bad.message);
        return ExitBadInput;
    } catch (const std::bad_alloc &) {
        printLine(stderr, savefile::message({ savefile::Status::WriteError, ENOMEM }, options.file));
        return ExitFailed;
    }
}

} // namespace cli
