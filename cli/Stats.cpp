/*
 * Turns checked options into a table of divisibility counts on standard output. checkStats comes
 * first, because targetOf reads the size and the rows without testing that they are there.
 * printStats then has targetOf choose the region, counts its cells and gathers the results in one
 * list of lines, which the text, CSV and JSON writers each lay out in their own way. Regions are
 * half-open inside, with an exclusive end row and end column, and become inclusive again only
 * where they are printed.
 */
#include "cli/Stats.h"

#include "cli/CommandLine.h"
#include "cli/Messages.h"

#include "count/Format.h"
#include "residue/Residue.h"
#include "savefile/SaveFile.h"
#include "view/ViewPicture.h"
#include "view/Viewport.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>

namespace cli {

namespace {

using count::Count;
using view::Wide;

// Plain digits for CSV and JSON, where the spaces of grouped() would get in a parser's way.
QString decimal(Count value) { return QString::fromStdString(count::toString(value)); }
QString decimal(Wide value)
{
    // Only the magnitude goes through Count; the sign is put in front by hand, so -5 gives "-" and
    // then "5".
    return value < 0 ? QLatin1Char('-') + decimal(Count(-value)) : decimal(Count(value));
}

// The region the options give and its description: rows first..last and,
// where they are not whole, the places in them.
struct Target
{
    // Means nothing while empty is true: targetOf returns before filling it, and the callers test
    // empty first.
    count::Region region;
    bool empty = false;
};

// The first cell whose centre lies at or after the edge of global pixel g
// along an axis: ceil(phase + g * cells / pixels - 1/2), in cells.
Wide firstCentre(const view::Axis &axis, Wide g) { return axis.firstCentreFrom(g); }

// Needs options that passed checkStats: a view comes with a size, and without a view there is
// either a row or a range of rows.
Target targetOf(const Options &o)
{
    Target t;
    if (!o.view.isEmpty()) {
        view::Viewport viewport;
        const QString wrong = view::parseView(o.view, *o.size, viewport);
        if (!wrong.isEmpty())
            refuse(tr("--view: expects N,K@Z; %1, not %2.").arg(wrong, quoted(o.view)));
        // The cells whose centres lie in the picture.
        Wide row0 = firstCentre(viewport.down(), viewport.originY());
        // The first centre at or after the lower edge belongs to the cells below the picture, so
        // it serves as the exclusive end.
        Wide row1 = firstCentre(viewport.down(), viewport.originY() + o.size->height());
        const Wide column0 = firstCentre(viewport.across(), viewport.originX());
        const Wide column1 = firstCentre(viewport.across(), viewport.originX() + o.size->width());
        row0 = std::max<Wide>(row0, 0);
        row1 = std::min<Wide>(row1, Wide(residue::MaxRow) + 1);
        const Wide widest = Wide(residue::MaxRow);
        // Tested before the casts to unsigned below. A view wholly above the apex has row1 at or
        // below 0 while row0 was raised to 0, so it ends here. Past this test both rows are at
        // least 0.
        t.empty = row1 <= row0 || column1 <= column0;
        if (t.empty)
            return t;
        // The columns are clamped while still Wide, since a view far to one side can lie at
        // columns beyond any row's reach; narrowing first could wrap them round to other columns.
        t.region = count::Region::centredColumns(
            std::uint64_t(row0), std::uint64_t(row1),
            std::int64_t(std::clamp(column0, -widest, widest)),
            std::int64_t(std::clamp(column1, -widest, widest)));
        return t;
    }
    // A single row N is the range N..N, so the code below has one case to handle.
    const Range rows = o.row ? Range{ *o.row, *o.row } : *o.rows;
    if (!o.columns) {
        t.region = count::Region::rows(rows.first, rows.last + 1);
        return t;
    }
    // As --export shows them: positions C..D aligned; centred, picture
    // column j is column C + j - floor((B + 1) / 2) of the layout.
    const std::int64_t c = std::int64_t(o.columns->first), d = std::int64_t(o.columns->last);
    // For rows 0..4 and columns 0..4 the shift is (4 + 1) / 2 = 2, so the centred region runs from
    // column -2 to the exclusive end 3, with the apex at 0. Aligned positions count from the row's
    // start and need no shift.
    const std::int64_t shift = o.centred ? std::int64_t((rows.last + 1) / 2) : 0;
    t.region = o.centred ? count::Region::centredColumns(rows.first, rows.last + 1, c - shift,
                                                          d + 1 - shift)
                         : count::Region::aligned(rows.first, rows.last + 1, c, d + 1);
    return t;
}

// One line of the table.
struct Line
{
    // jsonTable also sorts the lines by this name's prefix, so renaming valuation_ or residue_
    // here changes the JSON's structure.
    QString quantity; // the CSV and JSON name
    QString label;    // the text's
    Count value = 0;
    bool hasShare = true;
};

// The rows and columns are printed inclusive, hence the 1 taken from each end.
QString textTable(const Options &o, const Target &t, const count::Counts &c,
                  const QList<Line> &lines)
{
    QStringList out;
    out << tr("modulus        %1").arg(o.modulus);
    if (t.empty) {
        out << tr("region         no rows of the triangle");
    } else {
        const count::Region &r = t.region;
        out << tr("rows           %1 .. %2").arg(r.firstRow).arg(r.endRow - 1);
        out << (r.centred ? tr("columns        %1 .. %2 (centred, 0 under the apex)")
                          : tr("positions      %1 .. %2 (aligned)"))
                   .arg(r.first)
                   .arg(r.end - 1);
    }
    // Both widths are measured over all lines before any is written, so that the values align on
    // the right. They are taken from the grouped text, whose spaces count too.
    int width = 0, valueWidth = 0;
    for (const Line &line : lines) {
        width = std::max(width, int(line.label.size()));
        valueWidth = std::max(valueWidth, int(grouped(line.value).size()));
    }
    for (const Line &line : lines) {
        QString text = line.label.leftJustified(width + 2) + grouped(line.value).rightJustified(valueWidth);
        if (line.hasShare)
            text += QLatin1String("  ") + share(line.value, c.cells, 12);
        out << text;
    }
    out << (c.exact ? tr("exact") : tr("estimated (95 % interval from low to high)"));
    return out.join(QLatin1Char('\n'));
}

// The region is not part of this format. Nothing is quoted, as the fields hold only fixed names,
// digits and shares.
QString csvTable(const Options &o, const count::Counts &c, const QList<Line> &lines)
{
    QStringList out;
    out << QStringLiteral("quantity,value,share");
    out << QStringLiteral("modulus,%1,").arg(o.modulus);
    for (const Line &line : lines)
        out << QStringLiteral("%1,%2,%3")
                   .arg(line.quantity, decimal(line.value),
                        line.hasShare ? share(line.value, c.cells, 12) : QString());
    // The comma at the end leaves the share empty, so this row has three fields like the others.
    out << QStringLiteral("exact,%1,").arg(c.exact ? QStringLiteral("true") : QStringLiteral("false"));
    return out.join(QLatin1Char('\n'));
}

QString jsonTable(const Options &o, const Target &t, const count::Counts &c,
                  const QList<Line> &lines)
{
    // Adds quotes without escaping, which suffices for what is passed here: digits, a minus sign
    // and the two layout names.
    const auto string = [](const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); };
    QStringList fields;
    fields << QStringLiteral("\"modulus\": %1").arg(o.modulus);
    if (!t.empty) {
        const count::Region &r = t.region;
        // Row numbers and counts are written as strings because many JSON readers hold numbers as
        // doubles, which are exact only up to 2^53, far below 10^18.
        fields << QStringLiteral("\"rows\": [%1, %2]")
                      .arg(string(decimal(Count(r.firstRow))), string(decimal(Count(r.endRow - 1))));
        fields << QStringLiteral("\"layout\": %1")
                      .arg(string(r.centred ? QStringLiteral("centred") : QStringLiteral("aligned")));
        fields << QStringLiteral("\"places\": [%1, %2]")
                      .arg(string(decimal(Wide(r.first))), string(decimal(Wide(r.end - 1))));
    }
    fields << QStringLiteral("\"exact\": %1").arg(c.exact ? QStringLiteral("true")
                                                          : QStringLiteral("false"));
    // Collected apart from the other fields, to be nested under one key each after the loop.
    QStringList valuations, residues;
    for (const Line &line : lines) {
        const QString entry = QStringLiteral("{\"count\": %1, \"share\": %2}")
                                  .arg(string(decimal(line.value)), share(line.value, c.cells, 12));
        // The 10 is the length of "valuation_". mid(1) drops the entry's opening brace, so that
        // the exponent and the count share one object: valuation_2 becomes {"exponent": 2,
        // "count": ..., "share": ...}.
        if (line.quantity.startsWith(QLatin1String("valuation_")))
            valuations << QStringLiteral("{\"exponent\": %1, %2").arg(line.quantity.mid(10), entry.mid(1));
        else if (line.quantity.startsWith(QLatin1String("residue_")))
            residues << QStringLiteral("\"%1\": %2").arg(line.quantity.mid(8), entry);
        else if (line.hasShare)
            fields << QStringLiteral("\"%1\": %2").arg(line.quantity, entry);
        else
            fields << QStringLiteral("\"%1\": %2").arg(line.quantity, string(decimal(line.value)));
    }
    // With no such lines the key is left out altogether, not written as an empty list.
    if (!valuations.isEmpty())
        fields << QStringLiteral("\"valuations\": [%1]").arg(valuations.join(QLatin1String(", ")));
    if (!residues.isEmpty())
        fields << QStringLiteral("\"residues\": {%1}").arg(residues.join(QLatin1String(", ")));
    return QLatin1String("{\n  ") + fields.join(QLatin1String(",\n  ")) + QLatin1String("\n}");
}

} // namespace

QString grouped(Count value) { return QString::fromStdString(count::grouped(value)); }

// The parameter named count does not hide the namespace: a name before :: is looked up only among
// namespaces, types and templates whose specialisations are types.
QString share(Count count, Count total, int decimals)
{
    return QString::fromStdString(count::share(count, total, decimals));
}

// The tests run in order and the first that fails is the one reported. Their order matters: the
// choice between view and rows is settled before o.rows is read for the column check.
void checkStats(const Options &o)
{
    if (!o.file.isEmpty())
        refuse(tr("--stats: not with --export (--stats prints counts, --export writes a "
                  "picture)."));
    if (o.row && o.rows)
        refuse(tr("--row: not with --rows (one row, or rows A..B)."));
    if (!o.haveModulus)
        refuse(missingModulus());
    const bool rows = o.row || o.rows;
    if (!o.view.isEmpty()) {
        if (rows || o.columns || o.haveLayout)
            refuse(tr("--view: not with --row, --rows, --columns or --layout (the view decides "
                      "which cells are counted)."));
        if (!o.size)
            refuse(tr("--size: missing; give the picture's size as WxH with --view."));
    } else {
        if (!rows)
            refuse(tr("--stats: give the cells to count: --row N, --rows A..B or --view N,K@Z "
                      "with --size WxH."));
        if (o.size)
            refuse(tr("--size: only with --view."));
        // One of the two is set here, since the test for missing rows has already refused. The
        // columns are held to the last row because it is the widest.
        const std::uint64_t last = o.row ? *o.row : o.rows->last;
        if (o.columns && o.columns->last > last)
            refuse(tr("--columns: expects C..D with D at most the last row, %1, not %2.")
                       .arg(last)
                       .arg(o.columns->last));
    }
    // What only pictures and animations take.
    const Options plain;
    // Each entry is an option's name if it was given, else empty. Options without a flag of their
    // own are recognised by differing from their default, so --step 1 passes.
    const QStringList pictureOnly = {
        o.animate != Options::Animate::None ? QStringLiteral("--animate") : QString(),
        !o.animationOnly.isEmpty() ? o.animationOnly : QString(),
        o.mode != plain.mode ? QStringLiteral("--mode") : QString(),
        o.prime != 0 ? QStringLiteral("--prime") : QString(),
        o.step != 1 ? QStringLiteral("--step") : QString(),
        o.haveCell ? QStringLiteral("--cell") : QString(),
        o.outside ? QStringLiteral("--outside") : QString(),
        o.foreground != plain.foreground ? QStringLiteral("--foreground") : QString(),
        o.background != plain.background ? QStringLiteral("--background") : QString(),
        o.haveSamples ? QStringLiteral("--supersample") : QString(),
        o.haveRender ? QStringLiteral("--render") : QString(),
        o.logContrast ? QStringLiteral("--contrast") : QString(),
        o.numbers ? QStringLiteral("--numbers") : QString(),
        o.noZeros ? QStringLiteral("--no-zeros") : QString(),
        o.haveMultiple ? QStringLiteral("--multiple") : QString(),
        o.noLabel ? QStringLiteral("--no-label") : QString(),
        o.progress ? QStringLiteral("--progress") : QString(),
        o.quiet ? QStringLiteral("--quiet") : QString(),
    };
    for (const QString &option : pictureOnly)
        if (!option.isEmpty())
            refuse(tr("%1: not with --stats (it only changes pictures).").arg(option));
}

int printStats(const Options &o)
{
    const Target t = targetOf(o);
    const residue::Modulus modulus(o.modulus);
    count::Counts c;
    if (!t.empty)
        c = *count::count(pool::Pool::instance(), modulus, t.region);

    QList<Line> lines;
    lines << Line{ QStringLiteral("cells"), tr("cells"), c.cells, true };
    lines << Line{ QStringLiteral("not_divisible"), tr("not divisible by %1").arg(o.modulus),
                   c.notDivisible, true };
    // An exact count gives the divisible cells by subtraction; an estimate gives the bounds of its
    // interval instead.
    if (c.exact)
        lines << Line{ QStringLiteral("divisible"), tr("divisible by %1").arg(o.modulus),
                       c.cells - c.notDivisible, true };
    else
        lines << Line{ QStringLiteral("low"), tr("not divisible, at least"), c.low, true }
              << Line{ QStringLiteral("high"), tr("not divisible, at most"), c.high, true };
    const std::vector<residue::PrimePower> &factors = modulus.factors();
    // The index is the exponent of the first prime factor. factors.front() is read only when there
    // are valuations to list.
    for (std::size_t j = 0; j < c.valuations.size(); ++j)
        lines << Line{ QStringLiteral("valuation_%1").arg(j),
                       tr("exponent of %1 = %2").arg(factors.front().p).arg(j), c.valuations[j],
                       true };
    // Residues that do not occur are skipped. Row 4 modulo 5 is 1 4 1 4 1, so where residues are
    // counted it lists residue 1 three times and residue 4 twice, and nothing for 0, 2 and 3.
    for (std::size_t r = 0; r < c.residues.size(); ++r)
        if (c.residues[r] != 0)
            lines << Line{ QStringLiteral("residue_%1").arg(r), tr("residue %1").arg(r),
                           c.residues[r], true };

    QString table;
    switch (o.statsFormat) {
    case Options::StatsFormat::Text: table = textTable(o, t, c, lines); break;
    case Options::StatsFormat::Csv: table = csvTable(o, c, lines); break;
    case Options::StatsFormat::Json: table = jsonTable(o, t, c, lines); break;
    }
    // The flush is part of the test: standard output is usually buffered, so a full disk may show
    // only when the buffer is written out.
    if (!printLine(stdout, table) || std::fflush(stdout) != 0) {
        // Kept at once, because the calls that build and print the message may change errno.
        const int error = errno;
        printLine(stderr, tr("Cannot write the counts to standard output: %1.")
                              .arg(savefile::reason(error)));
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace cli
