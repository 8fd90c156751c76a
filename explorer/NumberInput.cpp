/*
 * Turns the text typed into the number fields into values, or into a message to show the user. The
 * parse functions at the end each call readNumber(), which recognises 10^E, DeE or plain digits
 * and hands over to readPower() and readDigits(); parseSeconds() alone reads its text itself. The
 * helpers return a status instead of a message, so that each parser can word an empty or too large
 * number for its own field. All arithmetic is on whole numbers, with the limit passed down so that
 * a value is stopped before it can grow past it unnoticed.
 */
#include "explorer/NumberInput.h"

#include "residue/Residue.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace explorer {

namespace {

// Free functions have no class to take a translation context from, so the context is named here;
// translations are looked up under "NumberInput".
QString tr(const char *text)
{
    return QCoreApplication::translate("NumberInput", text);
}

// BadGroups: digits and separators, but in groups other than those of
// three digits after the first.
enum class Read { Ok, Empty, NotANumber, BadGroups, TooLarge };

// value counts only when status is Ok; the other results leave it at 0.
struct Number
{
    Read status = Read::NotANumber;
    std::uint64_t value = 0;
};

bool isDigit(QChar c)
{
    // ASCII digits only. QChar::isDigit() would also accept the digits of other scripts, for which
    // subtracting '0' gives no digit's value.
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Between two digits: a space, a no-break space, a thin space, a narrow
// no-break space or an underscore.
bool isGroupSeparator(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '_' || u == 0x00A0 || u == 0x2009 || u == 0x202F;
}

// Digits, in groups of three after the first (of one to three) where they
// are separated: "1 000 000". Values above `limit` (< 2^63) are TooLarge,
// but only once the whole text has been found to be a number.
Number readDigits(QStringView text, std::uint64_t limit)
{
    if (text.isEmpty())
        return { Read::Empty };
    std::uint64_t value = 0;
    bool tooLarge = false;
    bool badGroups = false;
    qsizetype group = 0;   // digits in the group so far
    bool grouped = false;  // a separator came before this group
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isDigit(c)) {
            ++group;
            // Adding up stops at the first value over the limit, while the scan goes on to check
            // the rest. With a limit of 10^18 the value reaches 10^19 + 9 at most, which still
            // fits in 64 bits.
            if (!tooLarge) {
                value = value * 10 + std::uint64_t(c.unicode() - '0');
                tooLarge = value > limit;
            }
        } else if (!isGroupSeparator(c) || i == 0 || i + 1 == text.size()
                   || !isDigit(text[i - 1]) || !isDigit(text[i + 1])) {
            // A separator needs a digit on both sides, so "1  000" with two spaces is refused. The
            // tests for the first and last place come before the neighbours are read, which keeps
            // the indexes inside the text.
            return { Read::NotANumber };
        } else {
            // The group before this separator: the first of one to three
            // digits, any other of three.
            badGroups = badGroups || (grouped ? group != 3 : group > 3);
            grouped = true;
            group = 0;
        }
    }
    // The last group has no separator after it and is checked here. "1 000 000" has groups of 1, 3
    // and 3 and passes; "12 34" fails here, "1000 000" at its separator. Digits without separators
    // may be of any length.
    if (grouped && group != 3)
        badGroups = true;
    if (badGroups)
        return { Read::BadGroups };
    return tooLarge ? Number{ Read::TooLarge } : Number{ Read::Ok, value };
}

// D times 10^E, E plain digits.
Number readPower(Number d, QStringView exponent, std::uint64_t limit)
{
    if (exponent.isEmpty())
        return { Read::NotANumber };
    std::uint64_t e = 0;
    for (const QChar c : exponent) {
        if (!isDigit(c))
            return { Read::NotANumber };
        // Capped at 1000, so that a long exponent cannot overflow. The cap changes no result: a
        // value of 1 or more passes any 64-bit limit within 20 steps.
        e = std::min<std::uint64_t>(e * 10 + std::uint64_t(c.unicode() - '0'), 1000);
    }
    // Looked at after the exponent, so that a malformed exponent is reported as no number even
    // when D is too large.
    if (d.status != Read::Ok)
        return d;
    std::uint64_t value = d.value;
    // Stops at once for 0, so 0e500 is 0.
    for (std::uint64_t i = 0; i < e && value != 0; ++i) {
        // Tested before multiplying, so the product cannot pass the limit. With a limit of
        // 1,000,000, 10^6 takes its last step from 100,000 and is accepted; 10^7 stops at
        // 1,000,000, which is more than 100,000.
        if (value > limit / 10)
            return { Read::TooLarge };
        value *= 10;
    }
    // Matters when no step was taken: 10^0 is 1, too large where the limit is 0, as for a position
    // in row 0.
    return value > limit ? Number{ Read::TooLarge } : Number{ Read::Ok, value };
}

Number readNumber(QStringView text, std::uint64_t limit)
{
    text = text.trimmed();
    if (text.isEmpty())
        return { Read::Empty };
    if (const qsizetype caret = text.indexOf(QLatin1Char('^')); caret >= 0) {
        // The base has to be exactly 10: "2^5" and "10 ^3" are both refused.
        if (text.left(caret) != QLatin1String("10"))
            return { Read::NotANumber };
        return readPower(Number{ Read::Ok, 1 }, text.mid(caret + 1), limit);
    }
    qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e < 0)
        e = text.indexOf(QLatin1Char('E'));
    if (e >= 0) {
        // D may be grouped: "1 000e3" is 1000 times 10^3, or 1,000,000.
        const Number d = readDigits(text.left(e), limit);
        // "e5" has an empty D, but the field is not empty, so it counts as no number.
        if (d.status == Read::Empty || d.status == Read::NotANumber)
            return { Read::NotANumber };
        if (d.status == Read::BadGroups)
            return d;
        return readPower(d, text.mid(e + 1), limit);
    }
    return readDigits(text, limit);
}

// What was typed, quoted, shortened where it is long.
QString quoted(QStringView text)
{
    QString shown = text.trimmed().toString();
    // A text of 30 characters is shown as its first 23 and an ellipsis, 24 in all.
    if (shown.size() > 24)
        shown = shown.left(23) + QChar(0x2026);
    return QChar(0x201C) + shown + QChar(0x201D);
}

QString notANumber(QStringView text)
{
    return tr("%1 is not a whole number: write digits (groups may be separated by spaces or _), "
              "10^E or DeE, such as 1000, 10^18 or 5e17.")
        .arg(quoted(text));
}

QString badGroups(QStringView text)
{
    return tr("%1 is not a whole number: digits are grouped by threes, such as 1 000 000 or "
              "1_000, with one space or _ between groups.")
        .arg(quoted(text));
}

// The message for a text that is no number, or whose digits are grouped
// otherwise than by threes.
QString refused(const Number &n, QStringView text)
{
    return n.status == Read::BadGroups ? badGroups(text) : notANumber(text);
}

} // namespace

GoToInput parseGoTo(const QString &text)
{
    GoToInput input;
    // split() gives at least one part, even for an empty text, so parts[0] exists. The comma
    // separates row and position and does not group digits: "1,000" is row 1, position 0, and
    // "1,000,000" has three parts and is refused.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() > 2) {
        input.error = tr("Give a row n, or a cell n, k with a single comma, such as 12, 5.");
        return input;
    }
    const Number row = readNumber(parts[0], residue::MaxRow);
    switch (row.status) {
    case Read::Ok:
        input.row = row.value;
        break;
    case Read::Empty:
        input.error = parts.size() == 1
                          ? tr("Type a row, or a row and a position such as 12, 5.")
                          : tr("Give the row before the comma, such as 12, 5.");
        return input;
    case Read::NotANumber:
    case Read::BadGroups:
        input.error = refused(row, parts[0]);
        return input;
    case Read::TooLarge:
        input.error = tr("There are rows 0 to 10^18 only.");
        return input;
    }
    if (parts.size() == 1)
        return input;

    // The row is the limit, since row n has the positions 0 to n: "12, 13" is TooLarge. When the
    // position is refused, input.row stays set beside the error, so error has to be looked at
    // first.
    const Number position = readNumber(parts[1], input.row);
    switch (position.status) {
    case Read::Ok:
        input.position = position.value;
        break;
    case Read::Empty:
        input.error = tr("Give the position after the comma, such as 12, 5.");
        break;
    case Read::NotANumber:
    case Read::BadGroups:
        input.error = refused(position, parts[1]);
        break;
    case Read::TooLarge:
        input.error = tr("Row %1 has the positions 0 to %1 only.").arg(input.row);
        break;
    }
    return input;
}

ModulusInput parseModulus(const QString &text)
{
    ModulusInput input;
    // An empty text, a value over the maximum and one under the minimum share the message with the
    // range. What passes is no more than MaxModulus, so the cast to 32 bits loses nothing.
    const Number m = readNumber(text, residue::MaxModulus);
    if (m.status == Read::NotANumber || m.status == Read::BadGroups)
        input.error = refused(m, text);
    else if (m.status != Read::Ok || m.value < residue::MinModulus)
        input.error = tr("The modulus is a whole number from 2 to 1,000,000.");
    else
        input.modulus = std::uint32_t(m.value);
    return input;
}

// max goes down as the reader's limit, min is tested here. An empty text gets outOfRange too, so
// that message should also suit a blank field.
WholeInput parseWhole(const QString &text, std::uint64_t min, std::uint64_t max,
                      const QString &outOfRange)
{
    WholeInput input;
    const Number n = readNumber(text, max);
    if (n.status == Read::NotANumber || n.status == Read::BadGroups)
        input.error = refused(n, text);
    else if (n.status != Read::Ok || n.value < min)
        input.error = outOfRange;
    else
        input.value = n.value;
    return input;
}

// Reads seconds as text on either side of the point and gives milliseconds, with no floating point
// and so no rounding.
WholeInput parseSeconds(const QString &text)
{
    WholeInput input;
    const QString t = text.trimmed();
    const qsizetype point = t.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? t : t.left(point);
    const QString part = point < 0 ? QString() : t.mid(point + 1);
    const auto digits = [](const QString &s) {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    // all_of() is true for an empty text, so emptiness is tested apart: ".5" and "5." are refused.
    // At most three digits a side keep the result to 999,999 or less.
    if (whole.isEmpty() || whole.size() > 3 || part.size() > 3 || !digits(whole) || !digits(part)
        || (point >= 0 && part.isEmpty())) {
        input.error = tr("%1 is not a number of seconds: write digits, with at most three after "
                         "a decimal point, such as 5 or 2.5.")
                          .arg(quoted(t));
        return input;
    }
    // The decimals are filled up with zeros on the right to thousandths: "2.5" gives 2000 + 500
    // and "2.05" gives 2000 + 50. Without a point the part becomes "000".
    const std::uint64_t ms = whole.toULongLong() * 1000 + part.leftJustified(3, u'0').toULongLong();
    // Catches what is well written but out of range: "0" gives 0 and "600.001" gives 600,001.
    if (ms < 1 || ms > 600000)
        input.error = tr("The duration is from 0.001 to 600 seconds.");
    else
        input.value = ms;
    return input;
}

} // namespace explorer
