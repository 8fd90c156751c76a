/*
 * Both functions start from exact integers and finish as text: one spaces out the digits, the
 * other appends long-division decimals and rounds them in the string.
 */
#include "count/Format.h"

namespace count {

std::string grouped(Count value)
{
    const std::string digits = toString(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Counting from the right leaves the short group in front: 1234567 gets spaces at i = 1
        // and 4.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ' ';
        out += digits[i];
    }
    return out;
}

std::string share(Count part, Count total, int decimals)
{
    if (total == 0)
        return "0." + std::string(std::size_t(decimals), '0');
    // Long division, a digit at a time: nothing exceeds 10 * total.
    Count whole = part / total, rest = part % total;
    std::string digits;
    for (int i = 0; i < decimals; ++i) {
        rest *= 10;
        digits += char('0' + int(rest / total));
        rest %= total;
    }
    if (rest >= total - rest) { // half or more: round up, carrying
        int i = int(digits.size()) - 1;
        // Trailing nines turn to zeros; if none stops the carry, it reaches whole: 999 / 1000 to
        // two decimals gives 1.00.
        for (; i >= 0 && digits[std::size_t(i)] == '9'; --i)
            digits[std::size_t(i)] = '0';
        if (i >= 0)
            ++digits[std::size_t(i)];
        else
            ++whole;
    }
    return toString(whole) + '.' + digits;
}

} // namespace count
