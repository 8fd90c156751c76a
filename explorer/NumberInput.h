#ifndef NUMBERINPUT_H
#define NUMBERINPUT_H

// What the explorer's fields take: whole numbers as people write them, read
// exactly or refused with a reason, never cut short or read another way.
//
// A number is
// - plain digits, which may be grouped by threes from the right, the groups
//   separated by single spaces (also the no-break and thin spaces that
//   locales group digits with) or underscores: "1000000", "1 000 000",
//   "1_000_000", but not "5 3" or "10 00";
// - 10^E: "10^18";
// - DeE, D a whole number as above and E digits: "1e18", "5E17".
// Spaces around the whole text do not count. Nothing else is a number: no
// sign, no decimal point, no digits of other scripts. A comma never groups
// digits: in "Go to" it separates a row from a position.

#include <QString>
#include <cstdint>
#include <optional>

namespace explorer {

// The "Go to" field: a row n, or a cell "n, k".
struct GoToInput
{
    std::uint64_t row = 0;
    std::optional<std::uint64_t> position; // none: the row as a whole
    QString error;                         // why the text is refused; empty when taken

    bool ok() const { return error.isEmpty(); }
};
// Rows 0 to 10^18; a position 0 to n.
GoToInput parseGoTo(const QString &text);

// The modulus field: 2 to 1,000,000.
struct ModulusInput
{
    std::uint32_t modulus = 0;
    QString error; // why the text is refused; empty when taken

    bool ok() const { return error.isEmpty(); }
};
ModulusInput parseModulus(const QString &text);

// A whole number from min to max (the frame time, the frame rate);
// `outOfRange` is the message for one outside them.
struct WholeInput
{
    std::uint64_t value = 0;
    QString error; // why the text is refused; empty when taken

    bool ok() const { return error.isEmpty(); }
};
WholeInput parseWhole(const QString &text, std::uint64_t min, std::uint64_t max,
                      const QString &outOfRange);
// A duration in seconds, 0.001 to 600, written as digits with at most three
// after a decimal point ("5", "2.5", "0.25"): its value in milliseconds.
WholeInput parseSeconds(const QString &text);

} // namespace explorer

#endif
