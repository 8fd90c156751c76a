/*
 * Writes the inspector's line about one cell: its place, the value of C(n, k) or its number of
 * digits, the residue, and the exponent of each prime of the modulus. inspectorText computes these
 * for a real cell, while longestInspectorText fills the same pattern with digits at their greatest
 * count. Both go through wholeText and valuationText, so a change of wording reaches both.
 */
#include "explorer/CellInfo.h"

#include <QCoreApplication>
#include <QStringList>

namespace explorer {

using view::Cell;
using view::toString;
using view::Wide;

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Inspector", text);
}

QString number(Wide value)
{
    return QString::fromStdString(toString(value));
}

// p written in subscript digits.
QString subscript(std::uint64_t p)
{
    QString digits = QString::number(p);
    // The subscript digits follow one another from U+2080, so the offset from '0' picks the right
    // one: 13 becomes ₁₃.
    for (QChar &c : digits)
        c = QChar(0x2080 + (c.unicode() - '0'));
    return digits;
}

QString valuationText(std::uint64_t p, const QString &exponent)
{
    return tr("ν%1 = %2").arg(subscript(p), exponent);
}

QString wholeText(const QString &where, const QString &value, std::uint32_t modulus,
                  const QString &residue, const QStringList &valuations)
{
    return tr("%1;  %2;  C(n, k) mod %3 = %4;  %5")
        .arg(where, value)
        .arg(modulus)
        .arg(residue, valuations.join(QStringLiteral(", ")));
}

} // namespace

QString digitCountText(const residue::DigitCount &count)
{
    if (count.exact())
        return tr("has %1 digits").arg(count.low);
    const QString certain = QString::fromStdString(count.certainDigits());
    if (certain.isEmpty())
        return tr("has %1 to %2 digits").arg(count.low).arg(count.high);
    // The certain digits as a decimal fraction times a power of ten: no
    // digit that is not known is written.
    const int power = int(QString::number(count.low).size()) - 1;
    // With low = 1234 and certain digits "12", the power is 4 - 1 = 3 and the text reads 1.2 ×
    // 10^3. A single certain digit gets no decimal point.
    const QString mantissa =
        certain.size() == 1 ? certain : certain.left(1) + QLatin1Char('.') + certain.mid(1);
    return tr("has about %1 × 10^%2 digits").arg(mantissa).arg(power);
}

QString inspectorText(const residue::Modulus &modulus, const Cell &cell)
{
    const QString where = tr("n = %1, k = %2").arg(number(cell.row), number(cell.position()));
    // Leaves before the conversions to unsigned below, which are meant for a row and position
    // inside the triangle.
    if (!cell.inTriangle())
        return tr("%1: outside the triangle").arg(where);

    const auto n = std::uint64_t(cell.row);
    const auto k = std::uint64_t(cell.position());
    QString value;
    if (const std::optional<std::string> exact = residue::exactBinomial(n, k, 60))
        value = tr("C(n, k) = %1").arg(QString::fromStdString(*exact));
    else
        value = tr("C(n, k) %1").arg(digitCountText(residue::digitCount(n, k)));

    QStringList valuations;
    // For modulus 12 and C(4, 2) = 6 the residue is 6 and the list reads ν₂ = 1, ν₃ = 1.
    for (const residue::PrimePower &factor : modulus.factors())
        valuations << valuationText(factor.p,
                                    QString::number(residue::valuation(n, k, factor.p)));
    return wholeText(where, value, modulus.value(), QString::number(modulus.binomial(n, k)),
                     valuations);
}

QString longestInspectorText(std::uint32_t modulus)
{
    // Rows and positions have at most 19 digits, a value written out 60, a
    // residue as many as m - 1, an exponent 2 (rows up to 10^18 have
    // exponents below 60). A digit count is shorter than 60 digits.
    const QString row(19, QLatin1Char('8'));
    const QString where = tr("n = %1, k = %2").arg(row, row);
    const QString value = tr("C(n, k) = %1").arg(QString(60, QLatin1Char('8')));
    // Sized by the largest residue, not the modulus: modulus 1000 needs three digits, for 999.
    const QString residue(QString::number(modulus - 1).size(), QLatin1Char('8'));
    QStringList valuations;
    for (const std::uint32_t p : residue::primeFactors(modulus))
        valuations << valuationText(p, QStringLiteral("88"));
    return wholeText(where, value, modulus, residue, valuations);
}

} // namespace explorer
