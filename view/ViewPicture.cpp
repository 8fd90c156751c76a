/*
 * Turns a view into a picture (strips for a file, or one QImage) and into text, and reads such
 * text back. ViewCells fixes in its constructor what a pixel of its frame is and whether rows are
 * 8-bit. After that, rows(), pixels() and the label methods each prepare a Frame from a copy of
 * m_area, so strips share no changing state. viewText() and parseView() are inverses, and both
 * depend on the column shift of the centre's row. commandLine() puts viewText() together with the
 * style's options into one line for a shell.
 */
#include "view/ViewPicture.h"

#include "picture/Palettes.h"

#include "view/Density.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace view {

namespace {

// Pixels of a view shown as whole cells of `cell` pixels each: the view's
// first pixel is the first of its cell, and its sides hold whole cells.
bool wholeCells(const Viewport &v, int cell)
{
    // Both sides must be multiples of the cell: at 8 pixels per cell 600x400 passes and 604x400
    // does not. A cell of 1 is refused too, which is how the constructor's fallback value says no.
    if (cell < 2 || v.size().width() % cell != 0 || v.size().height() % cell != 0)
        return false;
    // The origin must be the first pixel of the cell it lies in. At 8 pixels per cell and phase 0,
    // origin 16 is in cell 2, which begins at 16; origin 19 is in cell 2 as well and so fails.
    const Axis across = v.across(), down = v.down();
    return across.firstPixelOf(across.cellAt(v.originX())) == v.originX()
           && down.firstPixelOf(down.cellAt(v.originY())) == v.originY();
}

// In quotes: a word that starts with # would be a comment to the shell.
QString hex(QRgb colour)
{
    // The mask drops the alpha byte, which would otherwise make eight digits; the padding keeps
    // leading zeros, so blue 255 gives '#0000FF'.
    return QStringLiteral("'#%1'").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

QString wide(Wide value)
{
    return QString::fromStdString(toString(value));
}

// A fraction as a whole number and, where there is one, the part of a cell
// beyond it: "-4+3/4".
QString mixed(const Fraction &f)
{
    // Rounding down keeps the rest in [0, 1), so it is always added, also below zero: -13/4 has
    // floor -4 and rest 3/4. parseFraction() reads it the same way, the sign belonging to the
    // whole part alone.
    const Wide whole = f.floor();
    const Fraction rest = Fraction::of(f.num - whole * f.den, f.den);
    if (rest.num == 0)
        return wide(whole);
    return wide(whole) + QLatin1Char('+') + wide(rest.num) + QLatin1Char('/') + wide(rest.den);
}

// A name quoted for a POSIX shell: in single quotes, byte for byte; bytes
// that are not text (a name that is not UTF-8) written as $(printf '\ooo').
QString shellQuoted(const QByteArray &name)
{
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder(name);
    const auto single = [](QString part) {
        // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
        // quote written and the quoting opened again: it's becomes 'it'\''s'.
        part.replace(QLatin1Char('\''), QLatin1String("'\\''"));
        return QLatin1Char('\'') + part + QLatin1Char('\'');
    };
    if (!decoder.hasError())
        return single(text);
    QString quoted;
    QByteArray run;
    // Once the name fails to decode, each byte from 0x80 up is written in octal, even where it is
    // part of a valid character. Runs of ASCII between them stay in single quotes, and the shell
    // joins the adjacent pieces into one word: caf and byte 0xE9 give 'caf'"$(printf '\351')".
    for (const char byte : name) {
        const uchar c = uchar(byte);
        if (c < 0x80) {
            run += byte;
            continue;
        }
        if (!run.isEmpty())
            quoted += single(QString::fromLatin1(run));
        run.clear();
        quoted += QStringLiteral("\"$(printf '\\%1')\"").arg(c, 3, 8, QLatin1Char('0'));
    }
    if (!run.isEmpty() || quoted.isEmpty())
        quoted += single(QString::fromLatin1(run));
    return quoted;
}

// Decimal digits only, at most `max`.
std::optional<Wide> whole(const QByteArray &text, Wide max)
{
    // An empty string is no number, so forms such as "2+/3" are refused by the callers' checks.
    // The length cap bounds runs of leading zeros, which the value check below would let through.
    if (text.isEmpty() || text.size() > 40)
        return std::nullopt;
    Wide value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so the value never passes ten times max plus 9 and cannot
        // overflow before it is refused.
        if (value > max)
            return std::nullopt;
    }
    return value;
}

// The two limits belong together: a magnitude below 2^62 times a denominator of at most 2^54 stays
// below 2^116, which leaves room in a signed 128-bit Wide for the doublings and shifts in
// parseView().
constexpr Wide MaxMagnitude = Wide(4000000000000000000LL); // 4 * 10^18
constexpr Wide MaxDenominator = Wide(1) << 54;

// A number with an exact fraction: W, -W, W.ddd, a/b, W+a/b, W-a/b.
std::optional<Fraction> parseFraction(QByteArray text)
{
    bool negative = false;
    if (text.startsWith('-')) {
        negative = true;
        text.remove(0, 1);
    }
    Fraction result;
    const qsizetype slash = text.indexOf('/');
    const qsizetype dot = text.indexOf('.');
    if (slash >= 0) {
        // a/b or W+a/b or W-a/b
        const qsizetype plus = std::max(text.lastIndexOf('+', slash), text.lastIndexOf('-', slash));
        // Without a whole part, W counts as 0. "1000+1/3" splits into 1000, 1 and 3 and gives
        // 3001/3.
        const QByteArray head = plus >= 0 ? text.left(plus) : QByteArray("0");
        const auto w = whole(head, MaxMagnitude);
        const auto a = whole(text.mid(plus + 1, slash - plus - 1), MaxMagnitude);
        const auto b = whole(text.mid(slash + 1), MaxDenominator);
        if (!w || !a || !b || *b == 0)
            return std::nullopt;
        const bool less = plus >= 0 && text[plus] == '-';
        // W+a/b: the sign belongs to W alone (-2+1/4 is -7/4).
        const Wide signedWhole = negative ? -*w : *w;
        result = Fraction::of(signedWhole * *b + (less ? -*a : *a), *b);
        // With no W the sign was lost in -0, so it is put on the fraction here; clearing the flag
        // afterwards keeps the common step at the end from negating a second time.
        if (plus < 0 && negative)
            result.num = -result.num; // -a/b
        negative = false;
    } else if (dot >= 0) {
        const QByteArray digits = text.mid(dot + 1);
        // Fifteen digits at most keep the power of ten, 10^15, below MaxDenominator. "2.5" becomes
        // 25/10, reduced to 5/2; "2." and ".5" are refused, as both sides of the point need
        // digits.
        if (digits.isEmpty() || digits.size() > 15)
            return std::nullopt;
        const auto w = whole(text.left(dot), MaxMagnitude);
        const auto f = whole(digits, MaxDenominator);
        if (!w || !f)
            return std::nullopt;
        Wide den = 1;
        for (int i = 0; i < digits.size(); ++i)
            den *= 10;
        result = Fraction::of(*w * den + *f, den);
    } else {
        const auto w = whole(text, MaxMagnitude);
        if (!w)
            return std::nullopt;
        result = { *w, 1 };
    }
    if (negative)
        result.num = -result.num;
    // W and a are each within the limit, but their sum may not be, so the result is checked again,
    // by multiplication to stay exact.
    if (result.num > MaxMagnitude * result.den || result.num < -MaxMagnitude * result.den)
        return std::nullopt;
    return result;
}

} // namespace

ViewCells::ViewCells(const residue::Modulus &modulus, const ViewState &state, bool digitsAsText)
    : m_area{ modulus, state.style, {}, {}, 0, 0, {} }, m_digitsAsText(digitsAsText)
{
    const Viewport &v = state.viewport;
    const Scale scale = v.scale();
    const bool digits = writesDigits(m_area.style, scale) && loadDigitFont().isEmpty();
    // True where no pixel mixes colours: digits are absent or left to the labels, and each pixel
    // shows one cell, either because cells are at least a pixel large or because a single sample
    // is taken and no density is shown.
    const bool plain = (!digits || digitsAsText)
                       && (scale.pixels >= scale.cells
                           || (m_area.style.samples <= 1 && !showsExactDensity(m_area.style, scale)));
    // Stays 1 for a fractional scale such as 3/2; the bound makes the conversion to int fit.
    const int cell = scale.cells == 1 && scale.pixels <= 65536 ? int(scale.pixels) : 1;
    // Digits given as text still rule this out, though the pixels are plain: the labels are placed
    // in the frame of device pixels, not in one of a pixel per cell.
    if (plain && !digits && wholeCells(v, cell)) {
        // The cells themselves, one pixel each at one pixel per cell.
        m_cellSize = cell;
        // At scale 1 and phase 0, global pixel g is cell g, so the origin becomes a cell number. A
        // 600x400 view at 8 pixels per cell turns into 75x50 cells with a cell size of 8.
        m_area.across = m_area.down = Axis{ Scale{ 1, 1 }, 0 };
        m_area.x = v.across().cellAt(v.originX());
        m_area.y = v.down().cellAt(v.originY());
        m_area.size = v.size() / cell;
    } else {
        m_area.across = v.across();
        m_area.down = v.down();
        m_area.x = v.originX();
        m_area.y = v.originY();
        m_area.size = v.size();
    }
    // An empty table stands for four bytes per pixel. rows() sizes its copies by this, so the
    // table may be set only where the frame really renders 8-bit.
    if (plain)
        m_table = m_area.style.colours.colourTable();
}

namespace {

// Rows first .. first + count - 1 of the cells' frame `area`, as
// Frame::render gives them (8-bit with the colours' table where `indexed`
// and the frame allows).
QImage renderRows(FrameArea area, bool digitsAsText, int first, int count, bool indexed,
                  const std::atomic<bool> *cancel)
{
    // The area is a copy, so these changes stay in this call. Moving y by `first` makes the strip
    // show the same global pixels as those rows of the whole picture.
    area.style.numbers = area.style.numbers && !digitsAsText;
    area.y += first;
    area.size.setHeight(count);
    const auto frame = Frame::prepare(area, cancel, 0);
    if (!frame)
        return QImage();
    return frame->render(QRect(QPoint(0, 0), area.size), indexed, cancel, 0);
}

} // namespace

bool ViewCells::rows(int first, int count, uchar *out, qsizetype stride,
                     const std::atomic<bool> *cancel) const
{
    const QImage image =
        renderRows(m_area, m_digitsAsText, first, count, !m_table.isEmpty(), cancel);
    if (image.isNull())
        return false;
    // Copied row by row because QImage pads its lines to four bytes while `stride` is the
    // caller's; `out` must hold at least this many bytes in each row.
    const std::size_t bytes = std::size_t(m_area.size.width()) * (m_table.isEmpty() ? 4 : 1);
    for (int i = 0; i < count; ++i)
        std::memcpy(out + i * stride, image.constScanLine(i), bytes);
    return true;
}

QImage ViewCells::pixels(const std::atomic<bool> *cancel) const
{
    const QImage image =
        renderRows(m_area, m_digitsAsText, 0, m_area.size.height(), false, cancel);
    // A null image from a cancelled render goes back as it is. Otherwise whole cells are enlarged
    // to device pixels again, so callers get the view's own size in both cases.
    if (image.isNull() || m_cellSize == 1)
        return image;
    return picture::enlarged(image, m_cellSize);
}

namespace {

// The frame of rows first .. first + count - 1 of the cells' frame `area`,
// for their digits only (no samples to prepare).
std::shared_ptr<const Frame> digitRows(FrameArea area, int first, int count)
{
    area.style.samples = 1;
    area.y += first;
    area.size.setHeight(count);
    return Frame::prepare(area, nullptr, 0);
}

// Rows of cells counted a strip at a time.
constexpr int LabelStrip = 1024;

} // namespace

std::vector<picture::SvgLabel> ViewCells::svgLabels(int first, int count) const
{
    if (!m_digitsAsText)
        return {};
    const auto digits = digitRows(m_area, first, count);
    if (!digits)
        return {};
    // Each cell's label once: with the strip its first row is in.
    std::vector<picture::SvgLabel> labels =
        digits->labels(QRect(0, 0, m_area.size.width(), count), first == 0);
    // The strip's frame counts from its own top: in a strip that starts at row 1024, a baseline of
    // 10 is 1034 in the picture.
    for (picture::SvgLabel &label : labels)
        label.baseline += first;
    return labels;
}

qint64 ViewCells::svgLabelCount(qint64 limit) const
{
    if (!m_digitsAsText)
        return 0;
    qint64 count = 0;
    // Stops as soon as the count exceeds `limit`, so a larger result means only "more than that",
    // not a total. A height of 2500 is taken as strips of 1024, 1024 and 452 rows.
    for (int first = 0; first < height() && count <= limit; first += LabelStrip) {
        const int rows = std::min(LabelStrip, height() - first);
        const auto digits = digitRows(m_area, first, rows);
        if (digits)
            count += digits->labelCount(QRect(0, 0, width(), rows), limit - count, first == 0);
    }
    return count;
}

QImage viewImage(const residue::Modulus &modulus, const ViewState &state, int multiple,
                 const std::atomic<bool> *cancel)
{
    // In colours from the start: no 8-bit picture to convert.
    const ViewCells cells(modulus, state);
    const QImage image = cells.pixels(cancel);
    if (image.isNull() || multiple <= 1)
        return image;
    // Converted last so that the result has the promised format whatever enlarged() returns.
    return picture::enlarged(image, multiple).convertToFormat(QImage::Format_RGB32);
}

savefile::Result writeView(const residue::Modulus &modulus, const ViewState &state, int multiple,
                           picture::Format format, const QByteArray &path,
                           const picture::Progress &progress)
{
    const ViewCells cells(modulus, state, format == picture::Format::Svg);
    // The cells may already stand for several device pixels, so the two factors multiply: cells of
    // 8 pixels at a multiple of 2 become 16 each. A multiple below 1 counts as 1.
    return picture::writePicture(cells, cells.cellSize() * std::max(1, multiple), format, path,
                                 progress);
}

QString viewText(const Viewport &viewport)
{
    const Fraction x = viewport.centreX(), y = viewport.centreY();
    // N = y - 1/2; K = x - 1/2 + floor((floor(N) + 1) / 2).
    const Fraction n = Fraction::of(2 * y.num - y.den, 2 * y.den);
    // The column shift is that of the whole row the centre lies in, also when N has a fraction.
    // For x = 1/2, y = 5/2: N = 2, the shift is floor(3/2) = 1 and K = 1, the middle of cell (2,
    // 1).
    const Wide row = n.floor();
    const Wide shift = floorDiv(row + 1, 2);
    const Fraction k = Fraction::of(2 * x.num - x.den + 2 * shift * x.den, 2 * x.den);
    return mixed(n) + QLatin1Char(',') + mixed(k) + QLatin1Char('@')
           + QString::fromStdString(viewport.scale().text());
}

std::optional<Scale> parseScale(const QByteArray &text)
{
    const auto f = parseFraction(text);
    if (!f || f->num <= 0 || text.startsWith('-') || text.contains('+'))
        return std::nullopt;
    // Compared while still 128 bits wide, since the numerator can exceed 64 bits and the casts
    // below would cut it. The bounds apply to the reduced fraction, so 10/20 counts as 1/2.
    if (f->num > Wide(MaxScaleNumerator) || f->den > Wide(MaxCellsPerPixel))
        return std::nullopt;
    const Scale scale = Scale::of(std::uint64_t(f->num), std::uint64_t(f->den));
    if (!validScale(scale))
        return std::nullopt;
    return scale;
}

QString parseView(const QByteArray &text, QSize size, Viewport &viewport)
{
    const qsizetype at = text.indexOf('@');
    // Without an @ the scale keeps its default. The viewport is not touched until everything has
    // parsed, so an error leaves it as it was.
    const QByteArray where = at >= 0 ? text.left(at) : text;
    Scale scale;
    if (at >= 0) {
        const auto z = parseScale(text.mid(at + 1));
        if (!z)
            return QCoreApplication::translate(
                "view", "Z, the pixels per cell, must be a whole number, a decimal or a fraction "
                        "a/b from 1/%1 to %2 with a at most %2 and b at most %1")
                .arg(MaxCellsPerPixel)
                .arg(MaxScaleNumerator);
        scale = *z;
    }
    const QList<QByteArray> parts = where.split(',');
    const auto n = parts.size() == 2 ? parseFraction(parts[0]) : std::nullopt;
    const auto k = parts.size() == 2 ? parseFraction(parts[1]) : std::nullopt;
    if (!n || !k)
        return QCoreApplication::translate(
            "view", "N and K must be numbers such as 1000, -3, 2.5, 7/2 or 1000+1/3, separated "
                    "by a comma");
    // The inverse of viewText(), with the shift taken from the same floor: "2,1" gives shift 1, x
    // = 1/2 and y = 5/2.
    const Wide row = n->floor();
    const Wide shift = floorDiv(row + 1, 2);
    // x = K + 1/2 - floor((floor(N) + 1) / 2), y = N + 1/2.
    const Fraction x = Fraction::of(2 * k->num + k->den - 2 * shift * k->den, 2 * k->den);
    const Fraction y = Fraction::of(2 * n->num + n->den, 2 * n->den);
    // The result need not be looked at: the scale is valid and the denominators are positive by
    // now. setCentre() does not clamp, so a centre outside the triangle is kept as given.
    viewport.setCentre(size, scale, x, y);
    return {};
}

QString commandLine(const ViewState &state, const QByteArray &file, int multiple,
                    const QByteArray &program)
{
    const picture::Colours &colours = state.style.colours;
    // An empty program name is not plain, so it is written as a pair of quotes and still takes up
    // the command's first word.
    const bool plain = !program.isEmpty() && std::all_of(program.begin(), program.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '.' || c == '_' || c == '-';
    });
    QStringList args;
    args << (plain ? QString::fromLatin1(program) : shellQuoted(program))
         << QStringLiteral("--export") << shellQuoted(file)
         << QStringLiteral("--modulus") << QString::number(colours.modulus())
         << QStringLiteral("--mode") << picture::modeName(colours.mode());
    if (colours.mode() == picture::Mode::Valuation)
        args << QStringLiteral("--prime") << QString::number(colours.prime());
    args << QStringLiteral("--foreground") << hex(colours.foreground())
         << QStringLiteral("--background") << hex(colours.background())
         << QStringLiteral("--outside") << hex(colours.outside());
    if (colours.palette())
        args << QStringLiteral("--palette") << QLatin1String(colours.palette()->name);
    if (!colours.classes().empty()) {
        QStringList classes;
        for (const std::uint32_t r : colours.classes())
            classes << QString::number(r);
        args << QStringLiteral("--classes") << classes.join(QLatin1Char(','));
    }
    const QSize size = state.viewport.size();
    args << QStringLiteral("--view") << viewText(state.viewport) << QStringLiteral("--size")
         << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    // Only what changes the picture at this scale.
    const Scale scale = state.viewport.scale();
    // Exact density and sampling exclude each other, so at most one of the two options is written.
    // With at least a pixel per cell neither is, and jittered sampling at MaxSamples is left
    // unwritten too.
    if (showsExactDensity(state.style, scale))
        args << QStringLiteral("--render") << QStringLiteral("exact") << QStringLiteral("--contrast")
             << (contrastOf(state.style, scale) == Contrast::Log ? QStringLiteral("log")
                                                                 : QStringLiteral("linear"));
    else if (scale.pixels < scale.cells
             && !(state.style.jittered && state.style.samples == MaxSamples))
        args << QStringLiteral("--supersample") << QString::number(state.style.samples);
    // The zeros matter only where digits are written, hence the nesting.
    if (writesDigits(state.style, scale)) {
        args << QStringLiteral("--numbers");
        if (!state.style.zeros)
            args << QStringLiteral("--no-zeros");
    }
    if (multiple > 1)
        args << QStringLiteral("--multiple") << QString::number(multiple);
    // The words are joined as they are, so an argument with characters that the shell interprets
    // must be quoted when it is added, as hex() and shellQuoted() do.
    return args.join(QLatin1Char(' '));
}

} // namespace view
