/*
 * Turns exact counts of triangle cells into pixel colours and legend text. densityPrime decides
 * whether the counts cover a style, and the style queries, the legend and Densities::prepare all
 * rest on it. prepare maps pixel rows and columns to those of a count grid and has the grid
 * computed; after that colour only looks up a pixel's three counts and shade turns them into a
 * colour. The object is handed out as const, so the threads of Frame::render can share it.
 */
#include "view/Density.h"

#include "picture/Palettes.h"
#include "pool/Pool.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace view {

namespace {

using count::Count;
// Signed, because the step from one channel value to another is negative where the second is
// smaller.
__extension__ typedef __int128 Signed;

// The prime and exponent of the counts behind a style's densities, or
// nothing where there are none.
std::optional<std::pair<std::uint64_t, unsigned>> densityPrime(const Style &style)
{
    const picture::Colours &colours = style.colours;
    // Chosen classes are not what the counts count.
    if (!colours.classes().empty())
        return std::nullopt;
    if (colours.mode() == picture::Mode::Valuation) {
        if (colours.prime() < 2 || colours.prime() >= (std::uint64_t(1) << 28))
            return std::nullopt;
        return std::make_pair(colours.prime(), 1u);
    }
    if (colours.mode() == picture::Mode::Mask) {
        const std::vector<residue::PrimePower> factors = residue::factorise(colours.modulus());
        // A modulus of 8 gives (2, 3); 12 has two prime factors and gives nothing.
        if (factors.size() == 1)
            return std::make_pair(std::uint64_t(factors.front().p), factors.front().e);
    }
    return std::nullopt;
}

// a + (b - a) * num / den for one channel, rounded half up.
int towards(int a, int b, Count num, Count den)
{
    // Kept in integers so that the rounding is exact: from 0 to 255 at 1/2, scaled is 255, twice
    // is 512 and d is 4, so 127.5 becomes 128. den must not be zero.
    const Signed scaled = Signed(a) * Signed(den) + Signed(b - a) * Signed(num);
    const Signed twice = 2 * scaled + Signed(den);
    const Signed d = 2 * Signed(den);
    // Floor division of a value that may be negative only by rounding.
    Signed q = twice / d;
    // Integer division truncates towards zero, so a negative quotient with a remainder is one too
    // high for a floor.
    if (twice % d != 0 && twice < 0)
        --q;
    return int(std::clamp<Signed>(q, 0, 255));
}

QRgb mixed(QRgb a, QRgb b, Count num, Count den)
{
    return qRgb(towards(qRed(a), qRed(b), num, den), towards(qGreen(a), qGreen(b), num, den),
                towards(qBlue(a), qBlue(b), num, den));
}

// The prime of the densities' scale: the counts', or else the modulus's
// smallest.
std::uint64_t scalePrime(const Style &style)
{
    if (const auto prime = densityPrime(style))
        return prime->first;
    const std::vector<std::uint32_t> primes = residue::primeFactors(style.colours.modulus());
    // The fallback keeps the result at 2 or more; with 1, the loop in logContrastFloor would never
    // grow its side.
    return primes.empty() ? 2 : primes.front();
}

} // namespace

bool densityIsExact(const Style &style)
{
    return densityPrime(style).has_value();
}

bool showsExactDensity(const Style &style, const Scale &scale)
{
    return style.render == Render::Exact && scale.zoomedOut() && densityIsExact(style);
}

double logContrastFloor(const Style &style, const Scale &scale)
{
    const std::uint64_t p = scalePrime(style);
    // The least j with p^j >= cells / pixels.
    unsigned j = 0;
    // With p = 2 and 8 cells a pixel side, side runs 1, 2, 4, 8 and j ends at 3, so the floor is
    // (3/4)^6, about 0.18. Where cells exceed pixels, j is at least 1 and the floor lies below 1,
    // so shade divides by a nonzero logarithm.
    for (unsigned __int128 side = 1; side * scale.pixels < scale.cells; side *= p)
        ++j;
    return std::pow(double(p + 1) / double(2 * p), double(2 * j));
}

Contrast contrastOf(const Style &style, const Scale &scale)
{
    if (style.contrast != Contrast::Auto)
        return style.contrast;
    // For p = 2 and one pixel, 2 cells a side are still linear and 3 are logarithmic.
    const std::uint64_t p = scalePrime(style);
    // More than p^2 cells a pixel: more than p a side.
    return (unsigned __int128)(scale.pixels) * p < scale.cells ? Contrast::Log : Contrast::Linear;
}

QString densityLegend(const Style &style, const Scale &scale)
{
    if (!showsExactDensity(style, scale))
        return QString();
    // Holds a value here, since showsExactDensity has already required one.
    const auto prime = densityPrime(style);
    if (style.colours.mode() == picture::Mode::Valuation)
        return QCoreApplication::translate("view", "Mean exponent of %1 in the cells of a pixel: "
                                                   "0 \u2026 64")
            .arg(prime->first);
    const QString of = prime->second == 1
        ? QString::number(prime->first)
        : QStringLiteral("%1^%2").arg(prime->first).arg(prime->second);
    const QString low = contrastOf(style, scale) == Contrast::Log
        ? QString::number(logContrastFloor(style, scale), 'g', 2) + QStringLiteral(" (log)")
        : QStringLiteral("0");
    return QCoreApplication::translate("view", "Share of cells not divisible by %1: %2 \u2026 1")
        .arg(of, low);
}

std::shared_ptr<const Densities> Densities::prepare(const FrameArea &area, pool::Pool &pool,
                                                    const std::atomic<bool> *cancel)
{
    // A style without counts also gives null. Frame::prepare asks showsExactDensity first, so for
    // it null means that the grid was not computed.
    const auto prime = densityPrime(area.style);
    if (!prime)
        return nullptr;
    std::shared_ptr<Densities> d(new Densities(area));
    d->m_valuation = area.style.colours.mode() == picture::Mode::Valuation;
    const Scale scale = area.across.scale;
    d->m_log = !d->m_valuation && contrastOf(area.style, scale) == Contrast::Log;
    d->m_logFloor = logContrastFloor(area.style, scale);

    // The edges of the pixels' cells, within the triangle's rows and
    // columns; pixels whose edges meet hold no cell.
    const int w = std::max(area.size.width(), 0), h = std::max(area.size.height(), 0);
    // Pixel i holds the cells from edge i up to, not including, edge i + 1. Edges 0, 0, 3, 3, 5
    // leave 0, 3, 5 in unique and -1, 0, -1, 1 in index. The edges must not fall, as only
    // neighbouring duplicates are dropped and the search for at moves only forwards.
    const auto edgesOf = [](const Axis &axis, Wide from, int count, Wide low, Wide high,
                            std::vector<Wide> &unique, std::vector<int> &index) {
        std::vector<Wide> edges(std::size_t(count) + 1);
        for (int i = 0; i <= count; ++i)
            edges[std::size_t(i)] = std::clamp(axis.firstCentreFrom(from + i), low, high);
        index.assign(std::size_t(count), -1);
        for (int i = 0; i <= count; ++i)
            if (unique.empty() || unique.back() != edges[std::size_t(i)])
                unique.push_back(edges[std::size_t(i)]);
        std::size_t at = 0;
        for (int i = 0; i < count; ++i) {
            while (unique[at] != edges[std::size_t(i)])
                ++at;
            if (edges[std::size_t(i) + 1] != edges[std::size_t(i)])
                index[std::size_t(i)] = int(at);
        }
    };
    std::vector<Wide> rows, columns;
    // The upper limits are one past the last row and column, because edges are exclusive at the
    // end. Pixels wholly outside collapse onto a limit and get -1.
    edgesOf(area.down, area.y, h, 0, Wide(residue::MaxRow) + 1, rows, d->m_row);
    edgesOf(area.across, area.x, w, MinColumn, MaxColumn + 1, columns, d->m_column);
    if (rows.size() < 2 || columns.size() < 2)
        return d; // no cell anywhere: the outside colour
    std::vector<std::uint64_t> rowEdges(rows.size());
    std::transform(rows.begin(), rows.end(), rowEdges.begin(),
                   [](Wide r) { return std::uint64_t(r); });
    std::vector<std::int64_t> columnEdges(columns.size());
    std::transform(columns.begin(), columns.end(), columnEdges.begin(),
                   [](Wide c) { return std::int64_t(c); });
    d->m_grid = count::DensityGrid::compute(pool, prime->first, prime->second,
                                            std::move(rowEdges), std::move(columnEdges),
                                            d->m_valuation, cancel);
    if (!d->m_grid)
        return nullptr;
    return d;
}

QRgb Densities::shade(const Count &cells, const Count &notDivisible, const Count &sum) const
{
    const picture::Colours &colours = m_area.style.colours;
    if (cells == 0)
        return colours.outside();
    if (m_valuation) {
        // The ramp at sum / cells, between its whole exponents.
        const Count whole = sum / cells;
        // Stops at the ramp's last colour, so that v + 1 below is at most 64.
        if (whole >= 64)
            return colours.colour(64);
        const std::uint32_t v = std::uint32_t(whole);
        // The remainder is the fraction between two exponents: sum 6 over 4 cells gives whole 1
        // and 2/4 of the way to the colour of 2.
        return mixed(colours.colour(v), colours.colour(v + 1), sum - whole * cells, cells);
    }
    const QRgb background = colours.background(), foreground = colours.foreground();
    // On a chosen ramp, the share (or its place on the logarithmic scale)
    // is the place along it.
    const picture::Palette *ramp = colours.densityOnRamp() ? colours.palette() : nullptr;
    // A share of 0 has no logarithm and must stay pure background; a share of 1 is the foreground
    // on either scale.
    if (!m_log || notDivisible == 0 || notDivisible == cells) {
        if (ramp)
            return ramp->at(double(notDivisible) / double(cells));
        return mixed(background, foreground, notDivisible, cells);
    }
    // The share on the logarithmic scale, in 1/65535ths.
    const double share = double(notDivisible) / double(cells);
    // With a floor of 9/16, a share of 3/4 lands at 0.5. Shares at or below the floor are raised
    // to 1/255.
    const double t = std::clamp(1.0 - std::log(share) / std::log(m_logFloor), 1.0 / 255.0, 1.0);
    if (ramp)
        return ramp->at(double(std::lround(t * 65535.0)) / 65535.0);
    return mixed(background, foreground, Count(std::lround(t * 65535.0)), 65535);
}

QRgb Densities::colour(int x, int y) const
{
    // x and y are not checked: they must lie within the area's size.
    const int i = m_row[std::size_t(y)], j = m_column[std::size_t(x)];
    if (i < 0 || j < 0 || !m_grid)
        return m_area.style.colours.outside();
    return shade(m_grid->cells(std::size_t(i), std::size_t(j)),
                 m_grid->notDivisible(std::size_t(i), std::size_t(j)),
                 m_grid->valuationSum(std::size_t(i), std::size_t(j)));
}

} // namespace view
