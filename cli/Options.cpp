/*
 * Turns the argument list into an Options, or throws BadInput through refuse() at the first thing
 * wrong. parse() works in two passes: readArguments() looks up every name in a table whose setters
 * judge one value on its own and store it; the check functions then compare the options with each
 * other, so they can be given in any order. All setters write into the same Options, some also
 * setting a have... flag that tells a given value from a default. Later checks rely on what
 * earlier ones refused, so their order matters; checkAnimation() also fills in a missing size and
 * frame rate.
 */
#include "cli/Options.h"

#include "cli/Messages.h"
#include "cli/Stats.h"

#include "animation/Encoder.h"
#include "picture/Palettes.h"
#include "residue/Residue.h"
#include "savefile/SaveFile.h"
#include "view/Frame.h"

#include <cctype>
#include <functional>
#include <map>
#include <set>

namespace cli {

namespace {

// A whole number of decimal digits only (leading zeros allowed), at most max.
std::optional<std::uint64_t> parseNumber(const QByteArray &text, std::uint64_t max)
{
    // Without this test an empty text would come out as 0, and ranges such as "..5" or "5.." would
    // be accepted.
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // Tests the bound before multiplying, so value can't overflow. With max 600, "601" stops
        // at its last digit, as 60 > (600 - 1) / 10 = 59, while "600" passes, as 60 is not above
        // 600 / 10. max must be at least 9, or the unsigned subtraction could wrap round.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Splits at the first ".." and reads both ends with parseNumber(), so a missing end, a sign, a
// space or a third dot is refused ("1...3" leaves ".3" as its end). A range of one number, "5..5",
// is accepted; a backward one, "5..3", is not.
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

// Takes six hexadecimal digits in either case, after an optional #, and returns an opaque colour:
// "#ff8000" gives 0xFFFF8000. Short forms with three digits and forms with alpha fail on the
// length.
std::optional<QRgb> parseColour(QByteArray text)
{
    if (text.startsWith('#'))
        text.remove(0, 1);
    if (text.size() != 6)
        return std::nullopt;
    QRgb rgb = 0;
    for (const char c : text) {
        // The cast to uchar is needed because tolower() is undefined for negative values, which a
        // plain char can hold for bytes outside ASCII.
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
    // The part before the point must have digits, so ".5" is refused. Its bound of max / 1000
    // keeps the multiplication below small, but still lets "600.001" through when max is 600000;
    // the last line catches that one, as 600001.
    const auto whole = parseNumber(point < 0 ? text : text.left(point), max / 1000);
    const QByteArray part = point < 0 ? QByteArray("000") : text.mid(point + 1);
    // Padding with zeros on the right turns digits into thousandths: in "1.25" the part "25"
    // becomes "250", and the result is 1250. The padding would also make "2." valid, hence the
    // test for an empty part, and the test of the length is what refuses "1.0001", whose part
    // "0001" is a number below 999.
    const auto thousandths = parseNumber(part.leftJustified(3, '0'), 999);
    if (!whole || !thousandths || part.isEmpty() || part.size() > 3)
        return std::nullopt;
    const std::uint64_t value = *whole * 1000 + *thousandths;
    return value <= max ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// "a, b or c".
QString alternatives(const QStringList &words)
{
    // One word stands alone and no words give an empty string; without this return, back() would
    // be called on an empty list and a single word would get a stray " or " before it.
    if (words.size() < 2)
        return words.join(QString());
    return words.mid(0, words.size() - 1).join(QLatin1String(", ")) + QLatin1String(" or ")
           + words.back();
}

// The size of an animation when --size is left out.
constexpr QSize DefaultAnimationSize(640, 480);
// Ten minutes, in the milliseconds that parseThousandths() yields for --seconds. The refusal of
// --seconds spells the limit out as 600 seconds, so the two must change together.
constexpr int MaxAnimationMs = 600000;

// ------------------------------------------------------- reading the values

// What an option does with its value: stores it, or refuses it.
using Setter = std::function<void(const QString &option, const QByteArray &value)>;
using Setters = std::map<QByteArray, Setter>;

// Options that take a colour.
template <typename Store>
Setter colour(Store store)
{
    // store is copied into the setter, since the setter is called long after this function has
    // returned. It is reached only with a colour that parsed, because refuse() throws.
    return [store](const QString &option, const QByteArray &v) {
        const auto c = parseColour(v);
        if (!c)
            refuse(tr("%1: expects a colour #RRGGBB or RRGGBB (hexadecimal), not %2.")
                       .arg(option, quoted(v)));
        store(*c);
    };
}

// Options that take a whole number from min to max.
template <typename Store>
Setter wholeFrom(std::uint64_t min, std::uint64_t max, Store store)
{
    return [min, max, store](const QString &option, const QByteArray &v) {
        // Parses with the widest bound and compares with min and max afterwards, so small limits
        // such as the 3 of --rows-follow don't reach parseNumber(), which needs at least 9. In the
        // message the user's text is put in last, so that a "%1" typed in the value is not taken
        // for a placeholder.
        const auto n = parseNumber(v, residue::MaxRow);
        if (!n || *n < min || *n > max)
            refuse(tr("%1: expects a whole number from %2 to %3, not %4.")
                       .arg(option)
                       .arg(min)
                       .arg(max)
                       .arg(quoted(v)));
        store(*n);
    };
}

// Starts at 1, so 0 is free to mean "not given" in fields such as fps and rowsFollow, which the
// checks below compare with 0.
template <typename Store>
Setter whole(std::uint64_t max, Store store)
{
    return wholeFrom(1, max, store);
}

// Options that only animations take: the first one given is kept, so that a
// still picture can refuse it by name.
Setter animationOnly(Options &o, Setter set)
{
    // Wraps another setter. o is held by reference here and in the other setters, so the table
    // must not outlive the Options it fills; set is copied. The name can't be refused at this
    // point, since --animate may still follow: checkStill() does it once all arguments are read.
    return [&o, set](const QString &option, const QByteArray &v) {
        if (o.animationOnly.isEmpty())
            o.animationOnly = option;
        set(option, v);
    };
}

// The options of every picture: the file, the cells and their colours.
void addPictureOptions(Setters &setters, Options &o)
{
    QStringList modes;
    for (const picture::ModeName &mode : picture::ModeNames)
        modes << QLatin1String(mode.name);
    // Built from the table of modes, so the refusal of --mode names a new mode without a change
    // here. The setter captures the list by copy because this local is gone by the time the setter
    // runs.
    const QString modeList = alternatives(modes);

    setters.insert({
        { "--export", [&o](const QString &, const QByteArray &v) { o.file = v; } },
        { "--modulus",
          [&o](const QString &option, const QByteArray &v) {
              const auto m = parseNumber(v, residue::MaxModulus);
              if (!m || *m < residue::MinModulus)
                  refuse(tr("%1: expects a whole number from 2 to 1000000, not %2.")
                             .arg(option, quoted(v)));
              o.modulus = std::uint32_t(*m);
              // Shows that the option was given, which the value alone can't: a sweep refuses
              // --modulus, while a flight and a still picture require it.
              o.haveModulus = true;
          } },
        { "--rows",
          [&o](const QString &option, const QByteArray &v) {
              o.rows = parseRange(v, residue::MaxRow);
              if (!o.rows)
                  refuse(tr("%1: expects A..B, whole numbers with 0 <= A <= B <= "
                            "1000000000000000000 (10^18), not %2.")
                             .arg(option, quoted(v)));
          } },
        { "--columns",
          [&o](const QString &option, const QByteArray &v) {
              // Only the order and the widest bound are judged here. That D is at most the last
              // row depends on --rows, which may come later, so checkStill() compares the two.
              o.columns = parseRange(v, residue::MaxRow);
              if (!o.columns)
                  refuse(tr("%1: expects C..D, whole numbers with 0 <= C <= D <= B "
                            "(the last row), not %2.")
                             .arg(option, quoted(v)));
          } },
        { "--layout",
          [&o](const QString &option, const QByteArray &v) {
              if (v == "centred" || v == "centered")
                  o.centred = true;
              else if (v == "aligned")
                  o.centred = false;
              else
                  refuse(tr("%1: expects centred or aligned, not %2.").arg(option, quoted(v)));
              // Both layouts are plain values of a bool, so this flag is what lets a view or an
              // animation refuse even a layout equal to the default.
              o.haveLayout = true;
          } },
        { "--mode",
          [&o, modeList](const QString &option, const QByteArray &v) {
              const auto mode = picture::modeNamed(v);
              if (!mode)
                  refuse(tr("%1: expects %2, not %3.").arg(option, modeList, quoted(v)));
              o.mode = *mode;
          } },
        { "--prime",
          [&o](const QString &option, const QByteArray &v) {
              const auto p = parseNumber(v, residue::MaxRow);
              // Since 0 is not prime it can't be stored here, and checkPictureOptions() reads a
              // prime of 0 as "--prime was not given".
              if (!p || !residue::isPrime(*p))
                  refuse(tr("%1: expects a prime number (2, 3, 5, 7, ...) up to 10^18, not %2.")
                             .arg(option, quoted(v)));
              o.prime = *p;
          } },
        { "--foreground", colour([&o](QRgb c) { o.foreground = c; }) },
        { "--background", colour([&o](QRgb c) { o.background = c; }) },
        { "--outside", colour([&o](QRgb c) { o.outside = c; }) },
        { "--cell",
          [&o](const QString &option, const QByteArray &v) {
              const auto n = parseNumber(v, picture::MaxPictureSide);
              if (!n || *n < 1)
                  refuse(tr("%1: expects a whole number of pixels from 1 to %2, not %3.")
                             .arg(option)
                             .arg(picture::MaxPictureSide)
                             .arg(quoted(v)));
              o.cell = int(*n);
              o.haveCell = true;
          } },
        { "--step", whole(residue::MaxRow, [&o](std::uint64_t n) { o.step = n; }) },
        { "--row", wholeFrom(0, residue::MaxRow, [&o](std::uint64_t n) { o.row = n; }) },
        { "--stats-format",
          [&o](const QString &option, const QByteArray &v) {
              if (v == "text")
                  o.statsFormat = Options::StatsFormat::Text;
              else if (v == "csv")
                  o.statsFormat = Options::StatsFormat::Csv;
              else if (v == "json")
                  o.statsFormat = Options::StatsFormat::Json;
              else
                  refuse(tr("%1: expects text, csv or json, not %2.").arg(option, quoted(v)));
              o.haveStatsFormat = true;
          } },
    });
}

// The options of a view (--view and what goes with it).
void addViewOptions(Setters &setters, Options &o)
{
    // The text of --view is kept as given, like that of --from and --to: the checks on pictures
    // below ask only whether it is empty. readArguments() refuses empty values, so an empty field
    // means the option was left out.
    setters.insert({
        { "--view", [&o](const QString &, const QByteArray &v) { o.view = v; } },
        { "--size",
          [&o](const QString &option, const QByteArray &v) {
              const qsizetype x = v.indexOf('x');
              // x > 0 rules out both a missing x and an empty width. In "640x480x2" the height
              // would be "480x2", which parseNumber() refuses at the second x.
              const auto w = x > 0 ? parseNumber(v.left(x), picture::MaxPictureSide) : std::nullopt;
              const auto h = x > 0 ? parseNumber(v.mid(x + 1), picture::MaxPictureSide) : std::nullopt;
              if (!w || !h || *w < 1 || *h < 1)
                  refuse(tr("%1: expects WxH, whole numbers of pixels from 1 to %2, not %3.")
                             .arg(option)
                             .arg(picture::MaxPictureSide)
                             .arg(quoted(v)));
              o.size = QSize(int(*w), int(*h));
          } },
        { "--render",
          [&o](const QString &option, const QByteArray &v) {
              if (v == "sampled")
                  o.exact = false;
              else if (v == "exact")
                  o.exact = true;
              else
                  refuse(tr("%1: expects sampled or exact, not %2.").arg(option, quoted(v)));
              o.haveRender = true;
          } },
        { "--contrast",
          [&o](const QString &option, const QByteArray &v) {
              // No flag records that --contrast was given, so an explicit "linear" passes wherever
              // leaving the option out would. Only "log" is checked against --render and --view.
              if (v == "linear")
                  o.logContrast = false;
              else if (v == "log")
                  o.logContrast = true;
              else
                  refuse(tr("%1: expects linear or log, not %2.").arg(option, quoted(v)));
          } },
        { "--supersample", whole(view::MaxSamples, [&o](std::uint64_t n) {
              o.samples = int(n);
              o.haveSamples = true;
          }) },
        { "--multiple", whole(picture::MaxPictureSide, [&o](std::uint64_t n) {
              o.multiple = int(n);
              o.haveMultiple = true;
          }) },
    });
}

// The options of animations.
void addAnimationOptions(Setters &setters, Options &o)
{
    setters.insert({
        { "--animate",
          [&o](const QString &option, const QByteArray &v) {
              if (v == "sweep")
                  o.animate = Options::Animate::Sweep;
              else if (v == "flight")
                  o.animate = Options::Animate::Flight;
              else
                  refuse(tr("%1: expects sweep or flight, not %2.").arg(option, quoted(v)));
          } },
        { "--moduli", animationOnly(o, [&o](const QString &option, const QByteArray &v) {
              o.moduli = parseRange(v, residue::MaxModulus);
              // Testing the first modulus is enough for the lower bound, as parseRange() has made
              // sure that the last is not smaller.
              if (!o.moduli || o.moduli->first < residue::MinModulus)
                  refuse(tr("%1: expects A..B, whole numbers with 2 <= A <= B <= 1000000, not %2.")
                             .arg(option, quoted(v)));
          }) },
        { "--select", animationOnly(o, [&o](const QString &option, const QByteArray &v) {
              const auto selection = motion::selectionNamed(v);
              if (!selection)
                  refuse(tr("%1: expects all, primes, prime-powers, composites or square-free, "
                            "not %2.")
                             .arg(option, quoted(v)));
              o.selection = *selection;
              o.haveSelection = true;
          }) },
        { "--frame-time", animationOnly(o, wholeFrom(16, 5000, [&o](std::uint64_t n) {
              o.frameTime = int(n); // milliseconds
              o.haveFrameTime = true;
          })) },
        { "--rows-follow",
          animationOnly(o, whole(3, [&o](std::uint64_t n) { o.rowsFollow = int(n); })) },
        { "--from", animationOnly(o, [&o](const QString &, const QByteArray &v) { o.from = v; }) },
        { "--to", animationOnly(o, [&o](const QString &, const QByteArray &v) { o.to = v; }) },
        { "--seconds", animationOnly(o, [&o](const QString &option, const QByteArray &v) {
              const auto ms = parseThousandths(v, MaxAnimationMs);
              if (!ms || *ms < 1)
                  refuse(tr("%1: expects a number of seconds from 0.001 to 600, with at most "
                            "three decimals, not %2.")
                             .arg(option, quoted(v)));
              // Despite its name the field holds milliseconds: "1.25" stores 1250. A duration of 0
              // is refused above, which lets checkFlight() read 0 as a missing --seconds.
              o.seconds = int(*ms);
          }) },
        { "--fps", animationOnly(o, whole(120, [&o](std::uint64_t n) { o.fps = int(n); })) },
        { "--chroma", animationOnly(o, [&o](const QString &option, const QByteArray &v) {
              if (v == "444")
                  o.chroma = animation::Chroma::Yuv444;
              else if (v == "420")
                  o.chroma = animation::Chroma::Yuv420;
              else
                  refuse(tr("%1: expects 444 or 420, not %2.").arg(option, quoted(v)));
          }) },
    });
}

// The options of the colours' palette and the classes shown.
void addPaletteOptions(Setters &setters, Options &o)
{
    setters.insert({
        { "--palette",
          [&o](const QString &option, const QByteArray &v) {
              // Says only whether the name is known. Whether the palette suits the mode, the
              // modulus and the number of classes is for checkPalette(), when these are final.
              o.palette = picture::paletteNamed(v);
              if (!o.palette) {
                  QStringList names;
                  for (const picture::Palette &p : picture::palettes())
                      names << QLatin1String(p.name);
                  refuse(tr("%1: expects %2, not %3.").arg(option, alternatives(names), quoted(v)));
              }
          } },
        { "--classes",
          [&o](const QString &option, const QByteArray &v) {
              o.haveClasses = true;
              if (v == "qr" || v == "quadratic-residues") {
                  o.quadraticResidues = true;
                  return;
              }
              // split() keeps empty items, so "1,,2" or a comma at the end is refused by
              // parseNumber(). The bound is the largest modulus, which keeps the cast below in
              // range; the comparison with the modulus in use waits for checkPalette(). Repeated
              // residues stay in the list.
              for (const QByteArray &item : v.split(',')) {
                  const auto r = parseNumber(item, residue::MaxModulus);
                  if (!r)
                      refuse(tr("%1: expects residues separated by commas (1,2 or 0) or qr "
                                "(the quadratic residues), not %2.")
                                 .arg(option, quoted(v)));
                  o.classList.push_back(std::uint32_t(*r));
              }
          } },
    });
}

// The palette and the classes against the mode and each modulus shown.
void checkPalette(const Options &o, const std::vector<std::uint32_t> &moduli)
{
    // These refusals come before the loop, so when classes are given the loop runs for a single
    // modulus and classList can be compared with it.
    if (o.haveClasses && o.mode == picture::Mode::Valuation)
        refuse(tr("--classes: only with --mode residues or mask (classes of residues)."));
    if (o.haveClasses && o.animate == Options::Animate::Sweep)
        refuse(tr("--classes: not with --animate sweep (the classes are one modulus's)."));
    for (const std::uint32_t m : moduli) {
        if (o.quadraticResidues && !residue::isPrime(m))
            refuse(tr("--classes: qr needs a prime modulus, not %1.").arg(m));
        // With modulus 7 the residues run from 0 to 6, so "--classes 7" is refused, not reduced to
        // 0. This must come before the classes are handed to Colours below.
        for (const std::uint32_t r : o.classList)
            if (r >= m)
                refuse(tr("--classes: residues mod %1 run from 0 to %2, not %3.")
                           .arg(m)
                           .arg(m - 1)
                           .arg(r));
        if (!o.palette)
            continue;
        // Without --classes the count is one less than the modulus: 6 for modulus 7. With
        // --classes it is asked of Colours, not taken from the length of the list, which can hold
        // a class twice: qr for 7 gives six entries but three different residues.
        int shown = int(m) - 1;
        if (o.haveClasses) {
            picture::Colours colours(o.mode, m, o.prime, o.foreground, o.background);
            colours.setClasses(classesFor(o, m));
            shown = colours.classesShown();
        }
        const QString problem = picture::paletteProblem(*o.palette, o.mode, m, shown, o.exact);
        if (!problem.isEmpty())
            refuse(tr("--palette: %1").arg(problem));
    }
}

// Reads the arguments into o, one option after another, refusing the first
// that is wrong; nothing is checked against the other options yet.
void readArguments(const QList<QByteArray> &args, Options &o)
{
    // The table lives only during this call, and o outlives it, as the references in the setters
    // require. A new option with a value belongs in one of the four functions below, a new one
    // without in flags; a name found in flags is not looked up in setters.
    Setters setters;
    addPictureOptions(setters, o);
    addViewOptions(setters, o);
    addAnimationOptions(setters, o);
    addPaletteOptions(setters, o);
    // Options without a value.
    const std::map<QByteArray, bool *> flags = {
        { "--progress", &o.progress },
        { "--quiet", &o.quiet },
        { "--numbers", &o.numbers },
        { "--no-zeros", &o.noZeros },
        { "--no-label", &o.noLabel },
        { "--stats", &o.stats },
        { "--help", nullptr },
        { "--version", nullptr },
    };

    // Names are recorded without their value, so "--cell=2 --cell 3" counts as the same option
    // twice.
    std::set<QByteArray> given;
    for (int i = 0; i < args.size(); ++i) {
        const QByteArray &arg = args[i];
        if (!arg.startsWith("--"))
            refuse(tr("%1: not an option; options start with -- (see --help).").arg(quoted(arg)));
        // Splits at the first = only, so "--export=a=b.png" names the file "a=b.png".
        const qsizetype equals = arg.indexOf('=');
        const QByteArray name = equals < 0 ? arg : arg.left(equals);
        const QString option = savefile::printable(name);
        // No option is taken twice: which one was meant is not for the
        // program to guess.
        if (!given.insert(name).second && (flags.count(name) || setters.count(name)))
            refuse(tr("%1: given more than once; give each option once.").arg(option));
        const auto flag = flags.find(name);
        if (flag != flags.end()) {
            if (equals >= 0)
                refuse(tr("%1: takes no value, not %2.").arg(option, quoted(arg.mid(equals + 1))));
            // A null pointer marks a name that is accepted here but sets nothing.
            if (flag->second)
                *flag->second = true;
            continue;
        }
        const auto setter = setters.find(name);
        if (setter == setters.end())
            refuse(tr("%1: unknown option (see --help for the options).").arg(option));
        QByteArray value;
        if (equals >= 0) {
            // A value that itself starts with -- can be given only in this form, with =; as a
            // separate argument it would be taken for the next option.
            value = arg.mid(equals + 1);
        } else if (i + 1 < args.size() && !args[i + 1].startsWith("--")) {
            // Steps i past the value, so the loop doesn't read it as an option of its own.
            value = args[++i];
        } else {
            refuse(tr("%1: needs a value (see --help).").arg(option));
        }
        // Both "--export=" and an empty separate argument end up here. Setters can therefore count
        // on a value that is not empty.
        if (value.isEmpty())
            refuse(tr("%1: needs a value (see --help).").arg(option));
        setter->second(option, value);
    }
}

// ------------------------------------------------------------------- checks


// The first of the named options that was given, or an empty string.
QString firstGiven(std::initializer_list<std::pair<bool, const char *>> options)
{
    // The order of the list decides which name the message shows when several were given.
    for (const auto &[given, name] : options)
        if (given)
            return QString::fromLatin1(name);
    return {};
}

// The checks that pictures and animations share.
void checkPictureOptions(const Options &o)
{
    // An exact picture is refused whenever --supersample was given, whatever its number, hence the
    // flag and not the value of samples. These rules hold for stills and animations alike, while
    // checkStill() has by then refused most of the same options without --view.
    if (o.exact && o.haveSamples)
        refuse(tr("--supersample: not with --render exact (each pixel then shows all its cells, "
                  "not samples)."));
    if (o.logContrast && !o.exact)
        refuse(tr("--contrast: only with --render exact."));
    if (o.noZeros && !o.numbers)
        refuse(tr("--no-zeros: only with --numbers."));
    if (o.prime != 0 && o.mode != picture::Mode::Valuation)
        refuse(tr("--prime: only with --mode valuation."));
    if (o.progress && o.quiet)
        refuse(tr("--quiet: not with --progress (one asks for progress, the other for none)."));
}

// A sweep's options: its moduli, none of a flight's.
void checkSweep(const Options &o)
{
    // Past this function a sweep is known to have its moduli, and parse() dereferences them on the
    // strength of that.
    if (o.haveModulus)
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
}

// A flight's options: its modulus, its end and its duration, none of a
// sweep's.
void checkFlight(const Options &o)
{
    if (!o.haveModulus)
        refuse(missingModulus());
    // A --rows-follow of 0 can't be given, so a value above 0 shows that the option was.
    // --no-label has no value and is tested by its own flag.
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
    // The end and the duration are demanded, but --from is not: a flight without it passes these
    // checks.
    if (o.to.isEmpty())
        refuse(tr("--to: missing; give the view to fly to as N,K@Z."));
    if (o.seconds == 0)
        refuse(tr("--seconds: missing; give the flight's duration in seconds."));
}

// The checks of an animation's options, and their defaults: the size and
// the frame rate.
void checkAnimation(Options &o)
{
    // --step has no flag of its own and is recognised by a value other than 1, so "--step 1"
    // passes as if left out.
    const QString still = firstGiven({ { o.rows.has_value(), "--rows" },
                                       { o.columns.has_value(), "--columns" },
                                       { o.haveLayout, "--layout" },
                                       { o.step != 1, "--step" },
                                       { o.haveCell, "--cell" },
                                       { o.haveMultiple, "--multiple" } });
    if (!still.isEmpty())
        refuse(tr("%1: not with --animate (the frames' views decide what they show).").arg(still));
    if (o.animate == Options::Animate::Sweep)
        checkSweep(o);
    else
        checkFlight(o);
    const auto format = animation::formatForName(o.file);
    if (!format)
        refuse(tr("--export: an animation's format follows the file's extension, which must be "
                  ".mp4, .webm or .gif, not %1.")
                   .arg(quoted(o.file)));
    if (o.chroma && *format == animation::Format::Gif)
        refuse(tr("--chroma: only for .mp4 and .webm (a GIF keeps every pixel's colour)."));
    // The default rate depends on the format, so the format must be known first. The size is
    // filled in here too, because the check below dereferences it.
    const int defaultFps = animation::defaultFps(*format);
    if (!o.size)
        o.size = DefaultAnimationSize;
    // Tried with the format's default rate first, so that a problem found here is put down to the
    // size. The second call, with the rate asked for, can then blame --fps. Merging the two would
    // lose which option to name.
    const QString size = animation::problem({ *format, *o.size, defaultFps }, 1);
    if (!size.isEmpty())
        refuse(tr("--size: %1, not %2x%3.").arg(size).arg(o.size->width()).arg(o.size->height()));
    // 0 means that --fps was left out, as its setter takes nothing below 1.
    if (o.fps == 0)
        o.fps = defaultFps;
    const QString fps = animation::problem({ *format, *o.size, o.fps }, 1);
    if (!fps.isEmpty())
        refuse(tr("--fps: %1, not %2.").arg(fps).arg(o.fps));
}

// The checks of a still picture's options: a view, or a band of rows.
void checkStill(const Options &o)
{
    // Holds the first option given that needs --animate. It must be complete by now, which is why
    // parse() adds --no-label to it before calling this function.
    if (!o.animationOnly.isEmpty())
        refuse(tr("%1: only with --animate.").arg(o.animationOnly));
    if (!o.haveModulus)
        refuse(missingModulus());
    if (!o.view.isEmpty()) {
        // A view: rows, columns, layout, step and cell are the view's.
        if (o.rows || o.columns || o.haveLayout || o.step != 1 || o.haveCell)
            refuse(tr("--view: not with --rows, --columns, --layout, --step or --cell (the view "
                      "decides what the picture shows)."));
        if (!o.size)
            refuse(tr("--size: missing; give the picture's size as WxH with --view."));
    } else {
        if (o.size)
            refuse(tr("--size: only with --view."));
        // The conditional below repeats the tests of this line in another order and leaves
        // --multiple as the last case. An option added to one must be added to the other, or the
        // message would name --multiple wrongly.
        if (o.haveSamples || o.numbers || o.haveMultiple || o.haveRender || o.logContrast)
            refuse(tr("%1: only with --view.")
                       .arg(o.haveSamples  ? QStringLiteral("--supersample")
                            : o.numbers    ? QStringLiteral("--numbers")
                            : o.haveRender ? QStringLiteral("--render")
                            : o.logContrast ? QStringLiteral("--contrast")
                                           : QStringLiteral("--multiple")));
        if (!o.rows)
            refuse(tr("--rows: missing; give the rows as A..B, with 0 <= A <= B <= 10^18."));
        // Comes after the test for missing rows, as it dereferences them. With --rows 0..99,
        // --columns 0..99 passes and 0..100 is refused.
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
}

} // namespace

// Gives the classes chosen for modulus m: the list as typed, empty without --classes, or for qr
// the squares of 1 to m - 1. For 7 these are 1, 4, 2, 2, 4, 1, each residue twice. checkPalette()
// accepts qr for a prime modulus only, so that 0 is not among them.
std::vector<std::uint32_t> classesFor(const Options &o, std::uint32_t m)
{
    if (!o.quadraticResidues)
        return o.classList;
    std::vector<std::uint32_t> squares;
    // r is 64 bits wide because r * r approaches 10^12 for the largest moduli, too much for 32
    // bits.
    for (std::uint64_t r = 1; r < m; ++r)
        squares.push_back(std::uint32_t(r * r % m));
    return squares;
}

// Only builds the text, which checkFlight() and checkStill() pass to refuse(), so that both report
// a missing modulus in the same words.
QString missingModulus()
{
    return tr("--modulus: missing; give the modulus, a whole number from 2 to 1000000.");
}

// Throws BadInput on the first refusal, so a caller gets either options that passed their checks
// or none at all.
Options parse(const QList<QByteArray> &args)
{
    Options o;
    readArguments(args, o);
    // Statistics leave early: none of the checks below apply to them, so no file to export is
    // needed.
    if (o.stats) {
        if (o.palette || o.haveClasses)
            refuse(tr("%1: not with --stats (counts have no colours).")
                       .arg(o.palette ? QStringLiteral("--palette") : QStringLiteral("--classes")));
        checkStats(o);
        return o;
    }
    if (o.row || o.haveStatsFormat)
        refuse(tr("%1: only with --stats.").arg(o.row ? QStringLiteral("--row")
                                                      : QStringLiteral("--stats-format")));
    // --no-label is a flag and doesn't pass through the animationOnly() setter, so its name is
    // added here. A name already recorded is kept.
    if (o.noLabel && o.animationOnly.isEmpty())
        o.animationOnly = QStringLiteral("--no-label");
    if (o.file.isEmpty())
        refuse(tr("--export: missing; name the file to write (.png, .bmp or .svg; .mp4, .webm "
                  "or .gif with --animate)."));
    if (o.animate != Options::Animate::None) {
        checkAnimation(o);
        checkPictureOptions(o);
    } else {
        checkStill(o);
    }
    // Runs last because it relies on the checks above: a sweep without --moduli has been refused,
    // so the dereference is valid, and flights and stills have their modulus. A sweep's palette
    // has to suit every modulus it selects.
    checkPalette(o, o.animate == Options::Animate::Sweep
                        ? motion::moduli(std::uint32_t(o.moduli->first),
                                         std::uint32_t(o.moduli->last), o.selection)
                        : std::vector<std::uint32_t>{ o.modulus });
    return o;
}

} // namespace cli
