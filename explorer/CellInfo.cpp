#include "CellInfo.h"

#include <QCoreApplication>
#include <QStringList>
#include <cmath>

namespace explorer {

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
    for (QChar &c : digits)
        c = QChar(0x2080 + (c.unicode() - '0'));
    return digits;
}

} // namespace

QString inspectorText(const residue::Modulus &modulus, const Cell &cell)
{
    const QString where = tr("n = %1, k = %2").arg(number(cell.row), number(cell.position()));
    if (!cell.inTriangle())
        return tr("%1: outside the triangle").arg(where);

    const auto n = std::uint64_t(cell.row);
    const auto k = std::uint64_t(cell.position());
    QString value;
    if (const std::optional<std::string> exact = residue::exactBinomial(n, k, 60))
        value = tr("C(n, k) = %1").arg(QString::fromStdString(*exact));
    else
        value = tr("C(n, k) has about %1 digits")
                    .arg(qint64(std::llround(residue::approximateDigits(n, k))));

    QStringList valuations;
    for (const residue::PrimePower &factor : modulus.factors())
        valuations << tr("ν%1 = %2")
                          .arg(subscript(factor.p))
                          .arg(residue::valuation(n, k, factor.p));

    return tr("%1;  %2;  C(n, k) mod %3 = %4;  %5")
        .arg(where, value)
        .arg(modulus.value())
        .arg(modulus.binomial(n, k))
        .arg(valuations.join(QStringLiteral(", ")));
}

} // namespace explorer
