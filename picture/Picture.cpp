/*
 * Turns the values the residue core computes for a band of cells into colours, and hands them on
 * as a whole image, as strips of rows or as legend entries. Colours decides which quantity the
 * core must compute and maps each value to a colour; renderCells() and BandCells both copy that
 * quantity and prime into their band first, so values and colours agree. setPalette() and
 * setClasses() rebuild a table of colours by value, which colour() reads instead of the built-in
 * wheel and ramp. colourTable() and tableIndex() describe one layout and must change together.
 * BandCells copies the colours when it is made, so they have to be set up before that.
 */
#include "picture/Picture.h"

#include "picture/Palettes.h"

#include <QCoreApplication>

#include <QByteArray>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace picture {

namespace {

// The valuation ramp's anchors: v and its colour.
struct Anchor
{
    unsigned v;
    // Held without an alpha byte; valuationRamp() makes the result opaque.
    QRgb colour;
};
// Strictly ascending in v: valuationRamp() searches them in order and divides by the distance
// between neighbours.
constexpr Anchor ValuationAnchors[] = {
    { 1, 0x31688E }, { 2, 0x2A788E },  { 4, 0x21918C },  { 8, 0x22A884 },
    { 16, 0x44BF70 }, { 32, 0x7AD151 }, { 64, 0xFDE725 },
};

// The valuation colours in a table: v = 0..63, then v >= 64.
constexpr unsigned ValuationEntries = 65;

// Where exponent v >= 1 lies on a ramp other than the default: where the
// default's anchors lie on viridis (entries 85, 102, 128, 153, 179, 204
// and 255 of its 256), linearly between them, so that every ramp spreads
// the exponents as the default does.
double rampPosition(unsigned v)
{
    constexpr struct { unsigned v; int entry; } Positions[] = {
        { 1, 85 }, { 2, 102 }, { 4, 128 }, { 8, 153 }, { 16, 179 }, { 32, 204 }, { 64, 255 },
    };
    if (v <= 1)
        return Positions[0].entry / 255.0;
    // Finds the last position at or below v. For v = 3 that is { 2, 102 }, the next is { 4, 128 },
    // and the result is (102 + 26 * 1 / 2) / 255 = 115 / 255.
    std::size_t i = 0;
    while (i + 1 < std::size(Positions) && Positions[i + 1].v <= v)
        ++i;
    if (i + 1 == std::size(Positions))
        return 1.0;
    const auto &a = Positions[i], &b = Positions[i + 1];
    return (a.entry + double(b.entry - a.entry) * (v - a.v) / (b.v - a.v)) / 255.0;
}

// The hue wheel's colour of residue r (1 <= r < m): once round the wheel.
QRgb wheelColour(std::uint32_t r, std::uint32_t m)
{
    // The product is taken in 64 bits because (r - 1) * 1530 can pass 32 bits. The largest
    // residue, m - 1, still lands below 1530, so the wheel does not close on its first colour. For
    // m = 7, r = 4 lies at 3 * 1530 / 6 = 765, cyan. m must be at least 2.
    return hueWheel(int(std::uint64_t(r - 1) * 1530 / (m - 1)));
}

// Rows first .. first + rows - 1 of a band, as a band of their own. A step
// of 0 counts as 1, as it does for the residue core.
residue::Band sliceOf(const residue::Band &band, std::uint32_t first, std::uint32_t rows)
{
    residue::Band slice = band;
    slice.rows = rows;
    slice.firstRow = band.firstRow + std::uint64_t(first) * std::max<std::uint64_t>(band.step, 1);
    // In a centred band the first position moves with half the row number, rounded up. Each half
    // is rounded separately because the shift depends on parity: one row on from row 0 moves it by
    // 1, one row on from row 1 by 0.
    if (band.centred)
        slice.firstPos = band.firstPos + std::int64_t((slice.firstRow + 1) / 2)
                         - std::int64_t((band.firstRow + 1) / 2);
    return slice;
}

// The cells of a band rendered a slice of rows at a time, so that only one
// slice's values are held: calls sink(first row of the slice, its rows, the
// values) for each. False when cancelled.
template <typename Sink>
bool renderSlices(pool::Pool &pool, const residue::Modulus &modulus, const residue::Band &band,
                  const std::atomic<bool> *cancel, Sink sink)
{
    // An empty band counts as done without a call to sink; this also keeps the division by
    // band.columns below from dividing by zero.
    if (band.rows == 0 || band.columns == 0)
        return true;
    constexpr std::uint32_t SliceCells = 1u << 22; // 16 MB of values
    // With 1000 columns a slice has 4194 rows. A band wider than SliceCells still gets one row at
    // a time, and its buffer is then larger than the figure above.
    const std::uint32_t sliceRows = std::max<std::uint32_t>(1, SliceCells / band.columns);
    std::vector<std::uint32_t> values(std::size_t(std::min(sliceRows, band.rows)) * band.columns);
    for (std::uint32_t first = 0; first < band.rows; first += sliceRows) {
        const residue::Band slice = sliceOf(band, first, std::min(sliceRows, band.rows - first));
        // Slices already given to sink are not taken back, so the caller has to discard what it
        // built from them when this returns false.
        if (!residue::render(pool, modulus, slice, values.data(), cancel))
            return false;
        sink(first, slice.rows, values.data());
    }
    return true;
}

} // namespace

// Modes by name

QString modeName(Mode mode)
{
    for (const ModeName &entry : ModeNames)
        if (entry.mode == mode)
            return QLatin1String(entry.name);
    return {};
}

std::optional<Mode> modeNamed(const QByteArray &name)
{
    // The comparison is exact, so upper case letters do not match.
    for (const ModeName &entry : ModeNames)
        if (name == entry.name)
            return entry.mode;
    return std::nullopt;
}

// Colours

Colours::Colours(Mode mode, std::uint32_t modulus, std::uint64_t prime, QRgb foreground,
                 QRgb background)
    : m_mode(mode),
      m_modulus(modulus),
      m_prime(prime != 0 ? prime : residue::factorise(std::max<std::uint32_t>(modulus, 2)).front().p),
      m_foreground(foreground | 0xFF000000u),
      m_background(background | 0xFF000000u),
      m_outside(m_background)
{
}

// The alpha byte is forced on because colourTable() and tableIndex() compare this colour with
// opaque ones. No rebuild is needed: the table of values holds no outside colour.
void Colours::setOutside(QRgb outside)
{
    m_outside = outside | 0xFF000000u;
}

void Colours::setPalette(const Palette *palette)
{
    // The default palette is stored as null, so a non-null m_palette means that the built-in
    // colours do not apply. rebuild(), colour() and densityOnRamp() rely on this.
    m_palette = palette == defaultPalette(m_mode) ? nullptr : palette;
    rebuild();
}

const Palette *Colours::paletteInUse() const
{
    return m_palette ? m_palette : defaultPalette(m_mode);
}

bool Colours::densityOnRamp() const
{
    return m_mode == Mode::Mask && m_palette && m_palette->kind == PaletteKind::Ramp;
}

void Colours::setClasses(std::vector<std::uint32_t> classes)
{
    // Sorting comes first because unique() drops only neighbouring repeats. The order also serves
    // the binary search in shows() and the look at front() in classesShown(): { 5, 0, 5, 2 }
    // becomes { 0, 2, 5 }.
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    m_classes = std::move(classes);
    rebuild();
}

bool Colours::shows(std::uint32_t r) const
{
    return m_classes.empty() ? r < m_modulus
                             : std::binary_search(m_classes.begin(), m_classes.end(), r);
}

int Colours::classesShown() const
{
    // Residue 0 is left out of the count, as it takes no palette colour: modulus 7 with no classes
    // chosen gives 6.
    if (m_classes.empty())
        return int(m_modulus) - 1;
    // The classes are ascending, so a chosen 0 can only be the first.
    return int(m_classes.size()) - (m_classes.front() == 0 ? 1 : 0);
}

// Works out the table of colours for the current mode, palette and classes, or leaves it null
// where colour() can use the built-in formulas. It has to run after each change of palette or
// classes. A new vector replaces the old one instead of being edited, because copies of this
// object may share the old one.
void Colours::rebuild()
{
    // Both are cleared before the early returns, so that no table or root of an earlier palette
    // survives.
    m_values.reset();
    m_root = 0;
    if (m_mode == Mode::Valuation && m_palette) {
        // Worked out once, not for every cell: v = 0 in the foreground
        // colour, then the ramp.
        auto colours = std::make_shared<std::vector<QRgb>>(ValuationEntries, m_foreground);
        // The last entry, v = 64, sits at position 1 and stands for all larger exponents.
        for (unsigned v = 1; v < ValuationEntries; ++v)
            (*colours)[v] = m_palette->at(rampPosition(v));
        m_values = std::move(colours);
        return;
    }
    // The default wheel with all classes shown needs no table. A modulus below 2 has no residue
    // besides 0, and m - 1 would be no use as a divisor.
    if (m_mode != Mode::Residues || (!m_palette && m_classes.empty()) || m_modulus < 2)
        return;
    const Palette *palette = paletteInUse();
    // Starting from the background means that hidden classes and residue 0 need no step of their
    // own.
    auto colours = std::make_shared<std::vector<QRgb>>(m_modulus, m_background);
    // With no classes chosen shows(0) is true as well, so the first test is what keeps residue 0
    // in the background colour by default.
    if (!m_classes.empty() && shows(0))
        (*colours)[0] = m_foreground;
    std::vector<std::uint32_t> logs;
    // For a modulus that is not prime the logs stay empty and the root stays 0; the residues are
    // then placed in plain order round the ring.
    if (palette->kind == PaletteKind::Phase && residue::isPrime(m_modulus)) {
        m_root = leastPrimitiveRoot(m_modulus);
        logs.assign(m_modulus, 0);
        std::uint64_t power = 1;
        // The powers of a primitive root meet each residue from 1 to m - 1 once, so this fills all
        // the logs needed. For m = 7 and root 3 the powers are 1, 3, 2, 6, 4, 5; residue 6 has log
        // 3 and lies at t = 3 / 6, half way round.
        for (std::uint32_t k = 0; k + 1 < m_modulus; ++k) {
            logs[power] = k;
            power = power * m_root % m_modulus;
        }
    }
    // Counts the classes coloured so far, not residues: with classes 2 and 5 chosen, a categorical
    // palette gives them its colours 0 and 1.
    int shown = 0;
    for (std::uint32_t r = 1; r < m_modulus; ++r) {
        if (!shows(r))
            continue;
        QRgb c;
        switch (palette->kind) {
        case PaletteKind::Wheel:
            c = wheelColour(r, m_modulus);
            break;
        case PaletteKind::Categorical:
            c = palette->at(shown);
            break;
        case PaletteKind::Phase:
            if (!logs.empty()) {
                c = palette->at(double(logs[r]) / double(m_modulus - 1));
                break;
            }
            [[fallthrough]];
        default:
            // t stays below 1, as the largest residue gives (m - 2) / (m - 1); on a closed ring it
            // therefore does not come back to residue 1's colour.
            c = palette->at(double(r - 1) / double(m_modulus - 1));
            break;
        }
        (*colours)[r] = c | 0xFF000000u;
        ++shown;
    }
    m_values = std::move(colours);
}

residue::Quantity Colours::quantity() const
{
    // The mask works on residues too, since it may have to tell chosen classes apart.
    return m_mode == Mode::Valuation ? residue::Quantity::Valuation : residue::Quantity::Residue;
}

QRgb Colours::colour(std::uint32_t value) const
{
    // Tested before anything else, because the marker is not a residue or an exponent and must not
    // be used as an index.
    if (value == residue::Outside)
        return m_outside;
    switch (m_mode) {
    case Mode::Mask:
        // The mask looks its classes up directly; rebuild() makes no table for it.
        if (!m_classes.empty())
            return shows(value) ? m_foreground : m_background;
        return value == 0 ? m_background : m_foreground;
    case Mode::Residues:
        if (m_values)
            return value < m_values->size() ? (*m_values)[value] : m_background;
        if (value == 0 || value >= m_modulus)
            return m_background;
        return wheelColour(value, m_modulus);
    case Mode::Valuation:
        // Exponents above 64 share the last entry.
        if (m_values)
            return (*m_values)[std::min(value, ValuationEntries - 1)];
        return value == 0 ? m_foreground : valuationRamp(value);
    }
    return m_background;
}

// Builds the labels from the same colour() the cells use, so the legend follows the palette and
// classes in force. A maxEntries below 1 gives an empty legend, even where largest is set.
std::vector<Colours::Entry> Colours::legend(int maxEntries, unsigned largest) const
{
    std::vector<Entry> entries;
    if (maxEntries < 1)
        return entries;
    const auto number = [](std::uint64_t v) { return QString::number(v); };
    const auto range = [&](std::uint64_t from, std::uint64_t to) {
        return from == to ? number(from) : number(from) + QLatin1Char('-') + number(to);
    };

    if (!m_classes.empty() && m_mode != Mode::Valuation) {
        // The classes chosen, each in its colour, then the rest in the
        // background colour.
        for (const std::uint32_t r : m_classes) {
            // Keeps one place for "others": with five classes and maxEntries = 3, two classes are
            // listed and then "others".
            if (int(entries.size()) + 1 >= maxEntries)
                break;
            entries.push_back({ number(r), colour(r) });
        }
        if (int(m_classes.size()) < int(m_modulus))
            entries.push_back({ QCoreApplication::translate("picture", "others"), m_background });
        return entries;
    }

    switch (m_mode) {
    case Mode::Mask:
        entries.push_back({ number(0), m_background });
        if (maxEntries >= 2)
            entries.push_back({ range(1, m_modulus - 1), m_foreground });
        break;
    case Mode::Residues: {
        entries.push_back({ number(0), m_background });
        // Residues 1..m-1 in at most maxEntries - 1 ranges of equal length,
        // each shown in the colour of its middle residue.
        const std::uint64_t count = m_modulus - 1;
        // With maxEntries = 1 there are no groups, the loop does not run and nothing is divided by
        // zero.
        const std::uint64_t groups = std::min<std::uint64_t>(count, std::uint64_t(maxEntries - 1));
        for (std::uint64_t g = 0; g < groups; ++g) {
            // Each range starts one past the end of the one before, so the ranges leave no gap and
            // do not overlap; lengths differ by at most one. For m = 13 and maxEntries = 6 they
            // are 1-2, 3-4, 5-7, 8-9 and 10-12.
            const std::uint64_t from = 1 + g * count / groups;
            const std::uint64_t to = (g + 1) * count / groups;
            entries.push_back({ range(from, to), colour(std::uint32_t((from + to) / 2)) });
        }
        break;
    }
    case Mode::Valuation: {
        // v = 0, 1, ... and a last entry for every v from there on; where
        // the largest exponent shown is known, every v up to it that has a
        // colour of its own (v >= 64 share one), whatever maxEntries says.
        if (largest > 0) {
            // largest = 5 gives 0 to 4 and then a plain "5"; largest = 100 is cut to 64 and ends
            // in ">= 64".
            const unsigned top = std::min(largest, ValuationEntries - 1);
            for (unsigned v = 0; v < top; ++v)
                entries.push_back({ number(v), colour(v) });
            entries.push_back({ top < ValuationEntries - 1 ? number(top)
                                                           : QStringLiteral(">= %1").arg(top),
                                colour(top) });
            break;
        }
        // maxEntries = 10 gives 0 to 8 and then ">= 9". That last entry shows the colour of
        // exponent 9 itself, although larger exponents may have other colours.
        const unsigned last = unsigned(std::min(maxEntries, 64)) - 1;
        for (unsigned v = 0; v < last; ++v)
            entries.push_back({ number(v), colour(v) });
        entries.push_back({ QStringLiteral(">= %1").arg(last), colour(last) });
        if (last == 0)
            entries.back().label = QStringLiteral(">= 0");
        break;
    }
    }
    return entries;
}

QString Colours::legendTitle() const
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("picture", text); };
    switch (m_mode) {
    case Mode::Mask:
        return m_classes.empty() ? tr("Divisible by %1").arg(m_modulus)
                                 : tr("Residue mod %1, classes shown").arg(m_modulus);
    case Mode::Residues:
        // The root is set only where rebuild() really placed the residues by their logs, so a
        // phase palette on a composite modulus gets the plain title.
        if (m_root != 0)
            return tr("Residue mod %1 (phase, primitive root %2)").arg(m_modulus).arg(m_root);
        return tr("Residue mod %1").arg(m_modulus);
    case Mode::Valuation:
        return tr("Exponent of %1 in C(n, k)").arg(m_prime);
    }
    return {};
}

// The order of the entries is what tableIndex() counts on. An empty result tells callers to use
// 32-bit colours.
QVector<QRgb> Colours::colourTable() const
{
    QVector<QRgb> table;
    // Entry 0 is residue 0's colour (the background, unless class 0 is shown).
    const bool ownOutside = m_outside != (m_mode == Mode::Residues ? colour(0) : m_background);
    switch (m_mode) {
    case Mode::Mask:
        table = { m_background, m_foreground };
        if (ownOutside)
            table.push_back(m_outside);
        break;
    case Mode::Residues:
        // Counts the extra entry for the outside: m = 256 fits when the outside shares entry 0's
        // colour, but with an outside colour of its own the limit is m = 255.
        if (m_modulus + (ownOutside ? 1 : 0) <= 256) {
            for (std::uint32_t r = 0; r < m_modulus; ++r)
                table.push_back(colour(r));
            if (ownOutside)
                table.push_back(m_outside);
        }
        break;
    case Mode::Valuation:
        // Entry 0 serves only the outside.
        table.push_back(m_outside);
        for (unsigned v = 0; v < ValuationEntries; ++v)
            table.push_back(colour(v));
        break;
    }
    return table;
}

// Gives the entry of a value in the table colourTable() builds, and has meaning only where that
// table is not empty. Both work out ownOutside in the same way; if they differed, cells outside
// the triangle would point at a wrong or absent entry.
int Colours::tableIndex(std::uint32_t value) const
{
    // Entry 0 is residue 0's colour (the background, unless class 0 is shown).
    const bool ownOutside = m_outside != (m_mode == Mode::Residues ? colour(0) : m_background);
    switch (m_mode) {
    case Mode::Mask:
        if (value == residue::Outside)
            return ownOutside ? 2 : 0;
        if (!m_classes.empty())
            return shows(value) ? 1 : 0;
        return value == 0 ? 0 : 1;
    case Mode::Residues:
        // An outside colour of its own follows the m residues, so its index is m.
        if (value == residue::Outside)
            return ownOutside ? int(m_modulus) : 0;
        return value < m_modulus ? int(value) : 0;
    case Mode::Valuation:
        if (value == residue::Outside)
            return 0;
        // Shifted by one because entry 0 is the outside: exponent 0 is entry 1, and exponent 100
        // is entry 1 + 64 = 65, the last.
        return 1 + int(std::min(value, ValuationEntries - 1));
    }
    return 0;
}

QRgb hueWheel(int position)
{
    // Keeps the leg within 0 to 5 and f from being negative.
    position = std::clamp(position, 0, 1529);
    // Each leg stops one step short of its end colour, which is the first of the next leg, so no
    // colour comes twice. Position 1000 is leg 3 with f = 235, giving (0, 20, 255).
    const int leg = position / 255;
    const int f = position % 255;
    switch (leg) {
    case 0:
        return qRgb(255, f, 0);
    case 1:
        return qRgb(255 - f, 255, 0);
    case 2:
        return qRgb(0, 255, f);
    case 3:
        return qRgb(0, 255 - f, 255);
    case 4:
        return qRgb(f, 0, 255);
    default:
        return qRgb(255, 0, 255 - f);
    }
}

QRgb valuationRamp(unsigned v)
{
    constexpr std::size_t last = std::size(ValuationAnchors) - 1;
    // The two ends are handled first, so the search below always finds an anchor above v and does
    // not run off the array.
    if (v <= ValuationAnchors[0].v)
        return ValuationAnchors[0].colour | 0xFF000000u;
    if (v >= ValuationAnchors[last].v)
        return ValuationAnchors[last].colour | 0xFF000000u;
    std::size_t i = 0;
    while (ValuationAnchors[i + 1].v <= v)
        ++i;
    const Anchor &a = ValuationAnchors[i];
    const Anchor &b = ValuationAnchors[i + 1];
    const int num = int(v - a.v);
    const int den = int(b.v - a.v);
    // Signed arithmetic is needed because a channel may fall from one anchor to the next. For v =
    // 3 the red goes from 42 to 33 and becomes 42 + (-9) * 1 / 2 = 38; the whole colour is
    // #26848D.
    const auto channel = [&](int shift) {
        const int from = int((a.colour >> shift) & 0xFF);
        const int to = int((b.colour >> shift) & 0xFF);
        return from + (to - from) * num / den;
    };
    return qRgb(channel(16), channel(8), channel(0));
}

// Rendering

QImage renderCells(const residue::Modulus &modulus, const residue::Band &band,
                   const Colours &colours, const std::atomic<bool> *cancel, pool::Pool &pool)
{
    QImage image(int(band.columns), int(band.rows), QImage::Format_RGB32);
    // A null image for a band that has cells means that the image could not be made. For an empty
    // band the null image is expected and passes through to the end.
    if (image.isNull() && band.columns > 0 && band.rows > 0)
        return {};
    residue::Band b = band;
    // These replace whatever the caller's band asked for, so that the values are the kind colour()
    // reads.
    b.quantity = colours.quantity();
    b.prime = colours.prime();
    const bool done = renderSlices(pool, modulus, b, cancel,
                                   [&](std::uint32_t first, std::uint32_t rows,
                                       const std::uint32_t *values) {
        for (std::uint32_t i = 0; i < rows; ++i) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(int(first + i)));
            const std::uint32_t *row = values + std::size_t(i) * b.columns;
            for (std::uint32_t j = 0; j < b.columns; ++j)
                line[j] = colours.colour(row[j]);
        }
    });
    // A cancelled picture is dropped whole, since its later rows were never filled.
    return done ? image : QImage();
}

// Cells

BandCells::BandCells(const residue::Modulus &modulus, const residue::Band &band,
                     const Colours &colours, pool::Pool &pool)
    : m_pool(pool),
      m_modulus(modulus), m_band(band), m_colours(colours), m_table(colours.colourTable())
{
    m_band.quantity = colours.quantity();
    m_band.prime = colours.prime();
    // Reached for residues with too many colours for a table. One lookup a cell then replaces the
    // work of colour(), at the cost of four bytes for each residue.
    if (m_table.isEmpty() && colours.mode() == Mode::Residues) {
        m_lookup.resize(colours.modulus());
        for (std::uint32_t r = 0; r < colours.modulus(); ++r)
            m_lookup[r] = colours.colour(r);
    }
}

int BandCells::width() const
{
    return int(m_band.columns);
}

int BandCells::height() const
{
    return int(m_band.rows);
}

bool BandCells::rows(int first, int count, uchar *out, qsizetype stride,
                     const std::atomic<bool> *cancel) const
{
    const residue::Band slice = sliceOf(m_band, std::uint32_t(first), std::uint32_t(count));
    const std::size_t columns = m_band.columns;
    const bool indexed = !m_table.isEmpty();
    // 32-bit cells in one block are rendered in place; anything else by way
    // of a buffer of values.
    std::uint32_t *values = reinterpret_cast<std::uint32_t *>(out);
    // Rendering in place needs cells of the same size as the values and rows that follow each
    // other without padding, because the values come out as one unbroken block.
    if (indexed || std::size_t(stride) != columns * sizeof(QRgb)) {
        // The buffer grows when a larger strip is asked for and is not shrunk. Writing to it in a
        // const method is why calls must not overlap.
        if (m_values.size() < columns * std::size_t(count))
            m_values.resize(columns * std::size_t(count));
        values = m_values.data();
    }
    // On false the colours have not been written, so out must not be used.
    if (!residue::render(m_pool, m_modulus, slice, values, cancel))
        return false;
    // When rendered in place, row and line are the same memory. Each value is read just before its
    // own pixel is overwritten, so the order does no harm.
    for (int i = 0; i < count; ++i) {
        const std::uint32_t *row = values + std::size_t(i) * columns;
        uchar *line = out + i * stride;
        if (indexed) {
            // The table has at most 256 entries, so the index fits a byte.
            for (std::size_t j = 0; j < columns; ++j)
                line[j] = uchar(m_colours.tableIndex(row[j]));
        } else if (!m_lookup.empty()) {
            auto *pixels = reinterpret_cast<QRgb *>(line);
            // Values past the end of the lookup, such as the outside marker, go through colour().
            for (std::size_t j = 0; j < columns; ++j)
                pixels[j] = row[j] < m_lookup.size() ? m_lookup[row[j]] : m_colours.colour(row[j]);
        } else {
            auto *pixels = reinterpret_cast<QRgb *>(line);
            for (std::size_t j = 0; j < columns; ++j)
                pixels[j] = m_colours.colour(row[j]);
        }
    }
    return true;
}

ImageCells::ImageCells(const QImage &image)
{
    if (image.format() == QImage::Format_Indexed8) {
        m_image = image;
        m_table = image.colorTable();
        // Forces the entries opaque, as the pixels of the other formats are in rows().
        for (QRgb &colour : m_table)
            colour |= 0xFF000000u;
    } else {
        m_image = image.convertToFormat(QImage::Format_RGB32);
    }
}

bool ImageCells::rows(int first, int count, uchar *out, qsizetype stride,
                      const std::atomic<bool> *cancel) const
{
    // Checked once a strip: after this the copying runs to its end.
    if (cancel && cancel->load())
        return false;
    // Only the cells are copied, not the padding QImage adds to its rows, because the caller's
    // stride may have no room for it.
    const std::size_t bytes = std::size_t(m_image.width()) * (m_table.isEmpty() ? 4 : 1);
    for (int i = 0; i < count; ++i) {
        uchar *line = out + i * stride;
        std::memcpy(line, m_image.constScanLine(first + i), bytes);
        if (m_table.isEmpty()) {
            auto *pixels = reinterpret_cast<QRgb *>(line);
            // The top byte of an RGB32 pixel is not reliably set, while cells promise opaque
            // colours.
            for (int x = 0; x < m_image.width(); ++x)
                pixels[x] |= 0xFF000000u;
        }
    }
    return true;
}

// Files

std::optional<Format> formatOf(const QByteArray &path)
{
    // Only the part after the last slash counts, so a directory called "a.png" does not decide the
    // format. Without a slash lastIndexOf() gives -1 and the whole name is taken.
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1).toLower();
    if (name.endsWith(".png"))
        return Format::Png;
    if (name.endsWith(".bmp"))
        return Format::Bmp;
    if (name.endsWith(".svg"))
        return Format::Svg;
    return std::nullopt;
}

std::optional<Format> formatOf(const char *path)
{
    return formatOf(QByteArray(path));
}

std::optional<Format> formatOf(const QString &path)
{
    return formatOf(QFileInfo(path).fileName().toUtf8());
}

QImage enlarged(const QImage &cells, int cellSize)
{
    // A size of 1 or less returns the cells unchanged, as does a null image.
    if (cellSize <= 1 || cells.isNull())
        return cells;
    const bool indexed = cells.format() == QImage::Format_Indexed8;
    // The loops below handle one byte or four bytes a pixel; other depths are converted first.
    const QImage source = indexed || cells.depth() == 32
                              ? cells
                              : cells.convertToFormat(QImage::Format_ARGB32);
    QImage out(source.width() * cellSize, source.height() * cellSize, source.format());
    if (out.isNull())
        return out;
    if (indexed)
        out.setColorTable(source.colorTable());
    const std::size_t side = std::size_t(cellSize);
    // Widens one row of cells into a single line of pixels and then repeats that line. With
    // cellSize = 4, the cell at column 3 of row 2 fills columns 12 to 15 of pixel rows 8 to 11.
    for (int y = 0; y < source.height(); ++y) {
        uchar *line = out.scanLine(y * cellSize);
        if (indexed) {
            const uchar *in = source.constScanLine(y);
            for (int x = 0; x < source.width(); ++x)
                std::memset(line + std::size_t(x) * side, in[x], side);
        } else {
            const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
            auto *pixels = reinterpret_cast<QRgb *>(line);
            for (int x = 0; x < source.width(); ++x)
                std::fill_n(pixels + std::size_t(x) * side, side, in[x]);
        }
        // Starts at 1 because the first line is already in place, and copies whole lines, padding
        // included, as both belong to the same image.
        for (int k = 1; k < cellSize; ++k)
            std::memcpy(out.scanLine(y * cellSize + k), line, std::size_t(out.bytesPerLine()));
    }
    return out;
}

} // namespace picture
