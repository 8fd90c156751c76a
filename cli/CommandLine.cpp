#include "CommandLine.h"

#include "Picture.h"
#include "Residue.h"
#include "SaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QtGlobal>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <map>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("cli", text);
}

void printLine(std::FILE *stream, const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stream);
    std::fflush(stream);
}

QString usage()
{
    return tr(
        "Usage: Velmora                     start the window\n"
        "       Velmora --export FILE --modulus M --rows A..B [OPTION...]\n"
        "       Velmora --help | --version\n"
        "\n"
        "With --export, writes one picture of the triangle of binomial coefficients\n"
        "C(n, k) modulo M and exits, without a window and without a display. An option\n"
        "takes its value as the next argument or after '=' (--modulus 7 or --modulus=7).\n"
        "\n"
        "  --export FILE        The file to write; its extension chooses the format:\n"
        "                       .png, .bmp or .svg. Written atomically: an existing\n"
        "                       regular file is replaced (keeping its owner, group and\n"
        "                       mode) only once the new picture is complete; anything\n"
        "                       else (a folder, a FIFO, a device) is never replaced.\n"
        "  --modulus M          The modulus: 2 to 1000000. Required.\n"
        "  --rows A..B          Rows n = A to B: 0 <= A <= B <= 1000000000000000000\n"
        "                       (10^18). Required. Row n is picture row n - A.\n"
        "  --columns C..D       Positions k = C to D: 0 <= C <= D <= B. Only with\n"
        "                       --layout aligned. Default: 0..B.\n"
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
        "                       through #440154 (v = 1), #443983 (2), #31688E (4),\n"
        "                       #21918C (8), #35B779 (16), #90D743 (32) and #FDE725\n"
        "                       (64 and above), linear in between.\n"
        "  --prime P            The prime for --mode valuation (only with it).\n"
        "                       Default: the smallest prime factor of M.\n"
        "  --foreground COLOUR  #RRGGBB or RRGGBB. Default: #000000 (black).\n"
        "                       Used by mask and valuation.\n"
        "  --background COLOUR  #RRGGBB or RRGGBB. Default: #FFFFFF (white).\n"
        "  --cell N             Each cell as an N x N square of pixels, N >= 1.\n"
        "                       Default: 1.\n"
        "  --help               Show this text and exit.\n"
        "  --version            Show the program's version and exit.\n"
        "\n"
        "Limits: a picture is at most 16384 x 16384 pixels (cells across and down\n"
        "times N). An SVG file holds one element per run of equal cells in a row, at\n"
        "most 4000000 of them, besides one for the background. A picture of at most\n"
        "256 colours takes 1 byte per pixel in memory, any other 4 bytes.\n"
        "\n"
        "Exit status: 0 when the picture is written; 1 when the file cannot be written\n"
        "(an existing file then stays as it was); 2 when an option is refused (no file\n"
        "is written).\n"
        "\n"
        "Examples:\n"
        "  Velmora --export sierpinski.png --modulus 2 --rows 0..1023 --cell 2\n"
        "  Velmora --export deep.bmp --modulus 999 --rows 1000000000000..1000000000999 \\\n"
        "          --layout aligned --columns 0..999 --mode residues");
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

// A whole number of decimal digits only, at most max.
std::optional<std::uint64_t> parseNumber(const QString &text, std::uint64_t max)
{
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c.unicode() - '0');
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Standard error sent to /dev/null while it lives: libpng prints its own
// "libpng error: Write Error" there, past Qt, before the program says the
// same in its own words.
class QuietStandardError
{
public:
    QuietStandardError()
    {
#ifdef Q_OS_UNIX
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
#endif
    }
    ~QuietStandardError()
    {
#ifdef Q_OS_UNIX
        std::fflush(stderr);
        if (saved >= 0) {
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
        }
#endif
    }
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
    int saved = -1;
};

struct Range
{
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

std::optional<Range> parseRange(const QString &text, std::uint64_t max)
{
    const QStringList parts = text.split(QStringLiteral(".."));
    if (parts.size() != 2)
        return std::nullopt;
    const auto first = parseNumber(parts[0], max);
    const auto last = parseNumber(parts[1], max);
    if (!first || !last || *last < *first)
        return std::nullopt;
    return Range{ *first, *last };
}

std::optional<QRgb> parseColour(QString text)
{
    if (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    if (text.size() != 6)
        return std::nullopt;
    QRgb rgb = 0;
    for (const QChar c : text) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0)
            return std::nullopt;
        rgb = rgb << 4 | QRgb(digit);
    }
    return rgb | 0xFF000000u;
}

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

struct Options
{
    QString file;
    std::uint32_t modulus = 0;
    std::optional<Range> rows;
    std::optional<Range> columns;
    bool centred = true;
    picture::Mode mode = picture::Mode::Mask;
    std::uint64_t prime = 0;
    QRgb foreground = 0xFF000000u;
    QRgb background = 0xFFFFFFFFu;
    int cell = 1;
};

// Reads the options, refusing the first that is wrong.
Options parse(const QStringList &args)
{
    Options o;
    bool haveModulus = false;
    bool haveLayout = false;

    using Setter = std::function<void(const QString &option, const QString &value)>;
    const std::map<QString, Setter> setters = {
        { QStringLiteral("--export"),
          [&](const QString &, const QString &v) { o.file = v; } },
        { QStringLiteral("--modulus"),
          [&](const QString &option, const QString &v) {
              const auto m = parseNumber(v, residue::MaxModulus);
              if (!m || *m < residue::MinModulus)
                  refuse(tr("%1: expects a whole number from 2 to 1000000, not %2.")
                             .arg(option, quoted(v)));
              o.modulus = std::uint32_t(*m);
              haveModulus = true;
          } },
        { QStringLiteral("--rows"),
          [&](const QString &option, const QString &v) {
              o.rows = parseRange(v, residue::MaxRow);
              if (!o.rows)
                  refuse(tr("%1: expects A..B, whole numbers with 0 <= A <= B <= "
                            "1000000000000000000 (10^18), not %2.")
                             .arg(option, quoted(v)));
          } },
        { QStringLiteral("--columns"),
          [&](const QString &option, const QString &v) {
              o.columns = parseRange(v, residue::MaxRow);
              if (!o.columns)
                  refuse(tr("%1: expects C..D, whole numbers with 0 <= C <= D <= B "
                            "(the last row), not %2.")
                             .arg(option, quoted(v)));
          } },
        { QStringLiteral("--layout"),
          [&](const QString &option, const QString &v) {
              if (v == QLatin1String("centred") || v == QLatin1String("centered"))
                  o.centred = true;
              else if (v == QLatin1String("aligned"))
                  o.centred = false;
              else
                  refuse(tr("%1: expects centred or aligned, not %2.").arg(option, quoted(v)));
              haveLayout = true;
          } },
        { QStringLiteral("--mode"),
          [&](const QString &option, const QString &v) {
              if (v == QLatin1String("mask"))
                  o.mode = picture::Mode::Mask;
              else if (v == QLatin1String("residues"))
                  o.mode = picture::Mode::Residues;
              else if (v == QLatin1String("valuation"))
                  o.mode = picture::Mode::Valuation;
              else
                  refuse(tr("%1: expects mask, residues or valuation, not %2.")
                             .arg(option, quoted(v)));
          } },
        { QStringLiteral("--prime"),
          [&](const QString &option, const QString &v) {
              const auto p = parseNumber(v, residue::MaxRow);
              if (!p || !residue::isPrime(*p))
                  refuse(tr("%1: expects a prime number (2, 3, 5, 7, ...) up to 10^18, not %2.")
                             .arg(option, quoted(v)));
              o.prime = *p;
          } },
        { QStringLiteral("--foreground"),
          [&](const QString &option, const QString &v) {
              const auto c = parseColour(v);
              if (!c)
                  refuse(tr("%1: expects a colour #RRGGBB or RRGGBB (hexadecimal), not %2.")
                             .arg(option, quoted(v)));
              o.foreground = *c;
          } },
        { QStringLiteral("--background"),
          [&](const QString &option, const QString &v) {
              const auto c = parseColour(v);
              if (!c)
                  refuse(tr("%1: expects a colour #RRGGBB or RRGGBB (hexadecimal), not %2.")
                             .arg(option, quoted(v)));
              o.background = *c;
          } },
        { QStringLiteral("--cell"),
          [&](const QString &option, const QString &v) {
              const auto n = parseNumber(v, picture::MaxPictureSide);
              if (!n || *n < 1)
                  refuse(tr("%1: expects a whole number of pixels from 1 to 16384, not %2.")
                             .arg(option, quoted(v)));
              o.cell = int(*n);
          } },
    };

    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (!arg.startsWith(QLatin1String("--")))
            refuse(tr("%1: not an option; options start with -- (see --help).").arg(quoted(arg)));
        const int equals = arg.indexOf(QLatin1Char('='));
        const QString option = equals < 0 ? arg : arg.left(equals);
        const auto setter = setters.find(option);
        if (setter == setters.end())
            refuse(tr("%1: unknown option (see --help for the options).").arg(option));
        QString value;
        if (equals >= 0) {
            value = arg.mid(equals + 1);
        } else if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"))) {
            value = args[++i];
        } else {
            refuse(tr("%1: needs a value (see --help).").arg(option));
        }
        if (value.isEmpty())
            refuse(tr("%1: needs a value (see --help).").arg(option));
        setter->second(option, value);
    }

    if (o.file.isEmpty())
        refuse(tr("--export: missing; name the file to write (.png, .bmp or .svg)."));
    if (!haveModulus)
        refuse(tr("--modulus: missing; give the modulus, a whole number from 2 to 1000000."));
    if (!o.rows)
        refuse(tr("--rows: missing; give the rows as A..B, with 0 <= A <= B <= 10^18."));
    if (o.columns) {
        if (!haveLayout || o.centred)
            refuse(tr("--columns: only with --layout aligned (the centred layout always shows "
                      "whole rows)."));
        if (o.columns->last > o.rows->last)
            refuse(tr("--columns: expects C..D with D at most the last row, %1, not %2.")
                       .arg(o.rows->last)
                       .arg(o.columns->last));
    }
    if (o.prime != 0 && o.mode != picture::Mode::Valuation)
        refuse(tr("--prime: only with --mode valuation."));
    if (!picture::formatOf(o.file))
        refuse(tr("--export: the format follows the file's extension, which must be .png, "
                  ".bmp or .svg, not %1.")
                   .arg(quoted(QDir::toNativeSeparators(o.file))));
    return o;
}

// The band of cells the picture shows, refused when the picture would be
// larger than the limit.
residue::Band bandOf(const Options &o)
{
    const std::uint64_t a = o.rows->first;
    const std::uint64_t b = o.rows->last;
    const std::uint64_t down = b - a + 1;
    const Range columns = o.columns.value_or(Range{ 0, b });
    const std::uint64_t across = o.centred ? b + 1 : columns.last - columns.first + 1;
    const std::uint64_t side = std::uint64_t(picture::MaxPictureSide / o.cell);
    if (across > side || down > side) {
        const QString which = down > side                 ? QStringLiteral("--rows")
                              : o.columns && !o.centred ? QStringLiteral("--columns")
                                                          : QStringLiteral("--rows");
        refuse(tr("%1: the picture would be %2 x %3 cells of %4 x %4 pixels; a picture is at "
                  "most %5 x %5 pixels (--cell %4 allows at most %6 cells each way).")
                   .arg(which)
                   .arg(across)
                   .arg(down)
                   .arg(o.cell)
                   .arg(picture::MaxPictureSide)
                   .arg(side));
    }

    residue::Band band;
    band.firstRow = a;
    band.rows = std::uint32_t(down);
    band.columns = std::uint32_t(across);
    band.centred = o.centred;
    band.firstPos = o.centred ? std::int64_t((a + 1) / 2) - std::int64_t((b + 1) / 2)
                              : std::int64_t(columns.first);
    return band;
}

int exportPicture(const Options &o)
{
    const residue::Band band = bandOf(o);
    const picture::Format format = *picture::formatOf(o.file);

    // Nothing but a regular file is ever replaced: say so before the work.
    if (!savefile::isReplaceable(o.file)) {
        printLine(stderr, tr("Cannot create file %1.").arg(QDir::toNativeSeparators(o.file)));
        return ExitFailed;
    }

    const residue::Modulus modulus(o.modulus);
    const picture::Colours colours(o.mode, o.modulus, o.prime, o.foreground, o.background);
    const int cell = format == picture::Format::Svg ? 1 : o.cell;
    const QImage image = picture::renderPicture(modulus, band, colours, cell);
    if (image.isNull()) {
        printLine(stderr, tr("Not enough memory for a picture of %1 x %2 pixels.")
                              .arg(qint64(band.columns) * cell)
                              .arg(qint64(band.rows) * cell));
        return ExitFailed;
    }
    if (format == picture::Format::Svg) {
        const qint64 elements = picture::svgElements(image);
        if (elements > picture::MaxSvgElements)
            refuse(tr("--export: this SVG file would hold %1 elements, more than the limit of "
                      "%2; write a .png or .bmp file, or fewer rows.")
                       .arg(elements)
                       .arg(picture::MaxSvgElements));
    }

    QString error;
    {
        const QuietStandardError quiet;
        error = picture::writePicture(image, o.cell / cell, o.file);
    }
    if (!error.isEmpty()) {
        printLine(stderr, error);
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace

std::optional<int> runCommandLine(int argc, char **argv)
{
    if (argc <= 1)
        return std::nullopt;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    if (args.contains(QStringLiteral("--help"))) {
        printLine(stdout, usage());
        return ExitOk;
    }
    if (args.contains(QStringLiteral("--version"))) {
        printLine(stdout, QStringLiteral("Velmora %1").arg(QStringLiteral(VELMORA_VERSION)));
        return ExitOk;
    }

    // The command line reports what went wrong in one line of its own; the
    // warnings of Qt's image writers (libpng's "Write Error") would only
    // repeat it.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            printLine(stderr, text);
    });

    try {
        const Options options = parse(args);
        // An export cut short by Ctrl+C or SIGTERM leaves no temporary file.
        savefile::removeTemporaryOnInterrupt();
        return exportPicture(options);
    } catch (const BadInput &bad) {
        printLine(stderr, bad.message);
        return ExitBadInput;
    } catch (const std::bad_alloc &) {
        printLine(stderr, tr("Not enough memory for this picture."));
        return ExitFailed;
    }
}

} // namespace cli
