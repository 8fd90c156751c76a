/*
 * Counts the cells of a region of Pascal's triangle that a modulus leaves undivided. A prime power
 * goes through digit prefixes: whole rows are a difference of two, other regions combine four
 * corners. With several primes, the count of each prime power alone first bounds the union from
 * below and above. If that does not settle it, the region is trimmed to a box, which is either
 * rendered and counted cell by cell or sampled at random. A cancelled run returns no result, never
 * a partial count.
 */
#include "count/Count.h"

#include "count/Digits.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace count {

namespace {

using digits::Wide;
using u64 = std::uint64_t;

// The cells of the rows n < N at positions k < K.
Count alignedCells(Wide N, Wide K)
{
    K = std::clamp<Wide>(K, 0, std::max<Wide>(N, 0));
    // Row n < K has n + 1 cells below K, each later row has K. For N = 5, K = 3: 6 + 2 * 3 = 12.
    return Count(K * (K + 1) / 2 + (N - K) * K);
}

// Four prefixes make a rectangle.
template <typename Prefix>
Count rectangle(const Region &r, Prefix prefix)
{
    const Wide n0 = Wide(r.firstRow), n1 = Wide(r.endRow);
    // Centred bounds are doubled because column k - floor((n + 1) / 2) < c is the same condition
    // as 2k - n < 2c, for even and odd n alike.
    const Wide a = r.centred ? 2 * Wide(r.first) : Wide(r.first);
    const Wide b = r.centred ? 2 * Wide(r.end) : Wide(r.end);
    // Count is unsigned, so the running value may wrap below zero after the third term; adding the
    // fourth brings it back to the true count.
    return prefix(n1, b) - prefix(n0, b) - prefix(n1, a) + prefix(n0, a);
}

Count cellsOf(const Region &r)
{
    return r.centred ? rectangle(r, digits::centredCells) : rectangle(r, alignedCells);
}

bool empty(const Region &r) { return r.endRow <= r.firstRow || r.end <= r.first; }

// Whether the region takes the whole of each of its rows.
bool wholeRows(const Region &r)
{
    // Testing the last row is enough, as the places of earlier rows lie within its own. Row 5
    // covers the centred columns -3 to 2.
    const std::int64_t last = std::int64_t(r.endRow) - 1;
    if (r.centred)
        return r.first <= -((last + 1) / 2) && r.end > last / 2;
    return r.first <= 0 && r.end > last;
}

// The counts of a prime power p^e by exponent: for whole rows every
// exponent (`full`), otherwise those below e.
std::vector<Count> valuationsOf(u64 p, unsigned e, const Region &r, bool full)
{
    std::vector<Count> out;
    const bool whole = wholeRows(r);
    if (whole) {
        if (r.endRow - r.firstRow == 1 && full)
            return digits::rowValuations(r.firstRow, p);
        // Both prefixes must use the same jmax, so that their entries pair up in the subtraction.
        const unsigned jmax = full ? digits::digitsFor(p, r.endRow) : e - 1;
        out = digits::prefix(p, r.endRow, digits::Columns::All, 0, jmax);
        const std::vector<Count> before = digits::prefix(p, r.firstRow, digits::Columns::All, 0, jmax);
        for (std::size_t j = 0; j < out.size(); ++j)
            out[j] -= before[j];
    } else {
        const digits::Columns columns = r.centred ? digits::Columns::Centred : digits::Columns::Below;
        const Wide n0 = Wide(r.firstRow), n1 = Wide(r.endRow);
        const Wide a = r.centred ? 2 * Wide(r.first) : Wide(r.first);
        const Wide b = r.centred ? 2 * Wide(r.end) : Wide(r.end);
        const auto corner = [&](Wide N, Wide bound) {
            return digits::prefix(p, u64(N), columns, bound, e - 1);
        };
        const std::vector<Count> c11 = corner(n1, b), c01 = corner(n0, b), c10 = corner(n1, a),
                                 c00 = corner(n0, a);
        out.assign(e, 0);
        // The same four corners as in rectangle(), taken for each exponent; here too a passing
        // wrap cancels out.
        for (unsigned j = 0; j < e; ++j)
            out[j] = c11[j] - c01[j] - c10[j] + c00[j];
    }
    // Drops exponents that do not occur in these rows, but keeps one entry so that the list is not
    // empty.
    while (full && whole && out.size() > 1 && out.back() == 0)
        out.pop_back();
    return out;
}

// The list may be shorter than e once its trailing zeros are gone, hence both loop conditions. For
// 8 = 2^3 it adds exponents 0, 1 and 2.
Count belowExponent(const std::vector<Count> &valuations, unsigned e)
{
    Count sum = 0;
    for (std::size_t j = 0; j < valuations.size() && j < e; ++j)
        sum += valuations[j];
    return sum;
}

// The region cut down to the rows and places where the triangle has cells:
// rows [n0, n1) by places [c0, c1).
struct Box
{
    Wide n0 = 0, n1 = 0, c0 = 0, c1 = 0;
    // An inverted box must give 0 here, since a negative side would turn into a huge unsigned
    // count.
    Count area() const { return n1 > n0 && c1 > c0 ? Count((n1 - n0) * (c1 - c0)) : 0; }
};

// The box is still a rectangle, so it can hold places outside the triangle; whoever walks it has
// to skip them.
Box boxOf(const Region &r)
{
    Box box{ Wide(r.firstRow), Wide(r.endRow), Wide(r.first), Wide(r.end) };
    if (r.centred) {
        // The widest row, n1 - 1, spans columns -(n1 / 2) to (n1 - 1) / 2.
        box.c0 = std::max(box.c0, -(box.n1 / 2));
        box.c1 = std::min(box.c1, (box.n1 - 1) / 2 + 1);
        // Column c > 0 first appears in row 2c.
        if (box.c0 > 0)
            box.n0 = std::max(box.n0, 2 * box.c0);
        // The rightmost column is c1 - 1, which when negative first appears in row 1 - 2 * c1: for
        // c1 = -2, column -3 starts at row 5.
        if (box.c1 <= 0)
            box.n0 = std::max(box.n0, 1 - 2 * box.c1);
    } else {
        box.c0 = std::max<Wide>(box.c0, 0);
        box.c1 = std::min(box.c1, box.n1);
        // Position k first appears in row k.
        box.n0 = std::max(box.n0, box.c0);
    }
    return box;
}

// Every cell looked at: bands of the residue renderer, a tile at a time.
std::optional<Count> enumerate(pool::Pool &pool, const residue::Modulus &modulus, const Box &box,
                               bool centred, const pool::CancelToken &cancel)
{
    constexpr Wide TileCells = Wide(1) << 20;
    const Wide width = box.c1 - box.c0;
    const Wide tileColumns = std::min(width, TileCells);
    // Tiles hold at most 2^20 cells: a box 1000 wide gets 1048 rows a tile, one wider than a tile
    // goes a single row at a time.
    const Wide tileRows = std::max<Wide>(1, TileCells / tileColumns);
    std::vector<std::uint32_t> cells;
    Count total = 0;
    for (Wide n = box.n0; n < box.n1; n += tileRows)
        for (Wide c = box.c0; c < box.c1; c += tileColumns) {
            residue::Band band;
            band.firstRow = u64(n);
            band.rows = std::uint32_t(std::min(tileRows, box.n1 - n));
            band.columns = std::uint32_t(std::min(tileColumns, box.c1 - c));
            band.centred = centred;
            // Turns the column into the position k it has in the band's first row.
            band.firstPos = std::int64_t(centred ? c + (n + 1) / 2 : c);
            cells.resize(std::size_t(band.rows) * band.columns);
            if (cancel.cancelled()
                || !residue::render(pool, modulus, band, cells.data(), cancel.flag()))
                return std::nullopt;
            // Places outside the triangle carry the Outside marker, which is not zero and would
            // otherwise count as undivided.
            for (const std::uint32_t value : cells)
                total += value != 0 && value != residue::Outside;
        }
    return total;
}

// Stratified random samples: the box cut into a grid of parts, one uniform
// cell in each, weighted by its part's area. The 95 % interval is Wilson's
// for the share of hits, times the box's area (floating point: a statistic,
// not a count), kept within the bounds that hold for certain.
void estimate(const residue::Modulus &modulus, const Box &box, bool centred, const Limits &limits,
              Count least, Count most, Counts &out)
{
    const Wide rows = box.n1 - box.n0, width = box.c1 - box.c0;
    const Wide samples = std::max<Wide>(1, limits.samples);
    // 4096 samples make a 64 by 64 grid; a box of 10 rows gets 10 by 409. The caps by rows and
    // width leave at least one cell in every part, which pick() relies on.
    const Wide gridRows = std::min<Wide>(rows, std::max<Wide>(1, Wide(std::sqrt(double(samples)))));
    const Wide gridColumns = std::min<Wide>(width, std::max<Wide>(1, samples / gridRows));
    std::mt19937_64 random(limits.seed);
    const auto pick = [&random](Wide from, Wide to) { // in [from, to)
        return from + Wide(std::uniform_int_distribution<u64>(0, u64(to - from - 1))(random));
    };
    Count sum = 0;
    u64 hits = 0;
    for (Wide i = 0; i < gridRows; ++i) {
        // Neighbouring parts compute their shared edge by the same formula, so they cover the box
        // without gaps or overlap.
        const Wide r0 = box.n0 + rows * i / gridRows, r1 = box.n0 + rows * (i + 1) / gridRows;
        for (Wide j = 0; j < gridColumns; ++j) {
            const Wide c0 = box.c0 + width * j / gridColumns;
            const Wide c1 = box.c0 + width * (j + 1) / gridColumns;
            const Wide n = pick(r0, r1), c = pick(c0, c1);
            const Wide k = centred ? c + (n + 1) / 2 : c;
            // A draw outside the triangle is a miss, not a redraw. That is why the shares below
            // scale the area of the box and not the number of cells.
            if (k < 0 || k > n || modulus.binomial(u64(n), u64(k)) == 0)
                continue;
            ++hits;
            sum += Count((r1 - r0) * (c1 - c0));
        }
    }
    // The number of samples really drawn, which the grid may make smaller than the limit.
    const long double s = (long double)(gridRows * gridColumns);
    const long double z = 1.959963984540054L, share = hits / s;
    const long double denominator = 1 + z * z / s;
    const long double centre = (share + z * z / (2 * s)) / denominator;
    // The interval keeps some width even at a share of 0 or 1: no hits in 4096 gives 0 to about
    // 0.0009 of the area.
    const long double half =
        z * std::sqrt(share * (1 - share) / s + z * z / (4 * s * s)) / denominator;
    const long double area = (long double)(box.area());
    // The share is held within 0 and 1 before the conversion to an unsigned count, and rounding
    // goes outwards.
    Count low = Count(std::floor(std::max<long double>(0, centre - half) * area));
    Count high = Count(std::ceil(std::min<long double>(1, centre + half) * area));
    low = std::max(low, least);
    high = std::min(high, most);
    // The interval can miss the certain bounds altogether; they then replace it, which also keeps
    // the clamp below valid.
    if (low > high) {
        low = least;
        high = most;
    }
    out.exact = false;
    out.low = low;
    out.high = high;
    out.notDivisible = std::clamp(sum, low, high);
}

} // namespace

std::string toString(Count value)
{
    std::string text;
    // The body runs once even for 0, which gives "0".
    do {
        text.insert(text.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return text;
}

Region Region::row(std::uint64_t n) { return rows(n, n + 1); }

Region Region::rows(std::uint64_t first, std::uint64_t end)
{
    // The last row, end - 1, has positions up to end - 1, so this range takes all of every row.
    return aligned(first, end, 0, std::int64_t(end));
}

Region Region::aligned(std::uint64_t firstRow, std::uint64_t endRow, std::int64_t firstK,
                       std::int64_t endK)
{
    return { firstRow, endRow, false, firstK, endK };
}

Region Region::centredColumns(std::uint64_t firstRow, std::uint64_t endRow,
                              std::int64_t firstColumn, std::int64_t endColumn)
{
    return { firstRow, endRow, true, firstColumn, endColumn };
}

std::optional<Counts> count(pool::Pool &pool, const residue::Modulus &modulus,
                            const Region &region, const pool::CancelToken &cancel,
                            const Limits &limits)
{
    // The limit also keeps the later conversions of row numbers to signed 64 bits in range.
    if (region.endRow > MaxEndRow)
        throw std::invalid_argument("count: rows end past 2^62");
    if (cancel.cancelled())
        return std::nullopt;
    Counts out;
    const std::vector<residue::PrimePower> &factors = modulus.factors();
    if (empty(region)) {
        // The defaults already say zero cells, exactly; a prime power still reports exponent 0,
        // with no cells.
        if (factors.size() == 1)
            out.valuations.assign(1, 0);
        return out;
    }
    out.cells = cellsOf(region);

    if (factors.size() == 1) {
        const residue::PrimePower &q = factors.front();
        out.valuations = valuationsOf(q.p, q.e, region, true);
        out.notDivisible = out.low = out.high = belowExponent(out.valuations, q.e);
        if (q.e == 1 && wholeRows(region)) {
            if (region.endRow - region.firstRow == 1) {
                out.residues = digits::rowResidues(pool, region.firstRow, q.p, cancel.flag());
                // An empty list stands for a stopped run, so the whole result is dropped,
                // valuations included.
                if (out.residues.empty())
                    return std::nullopt;
            } else if (q.p < MaxRowsResiduePrime) {
                out.residues = digits::cumulativeResidues(pool, region.endRow, q.p, cancel.flag());
                const std::vector<Count> before
                        = digits::cumulativeResidues(pool, region.firstRow, q.p, cancel.flag());
                if (out.residues.empty() || before.empty())
                    return std::nullopt;
                // Rows before firstRow are taken off residue by residue. For primes at or past the
                // limit, residues stays empty and the other counts still hold.
                for (std::size_t r = 0; r < out.residues.size(); ++r)
                    out.residues[r] -= before[r];
            }
        }
        return out;
    }

    // Several primes: the union of the cells each prime power leaves.
    Count most = 0, least = 0;
    int nonEmpty = 0;
    for (const residue::PrimePower &q : factors) {
        const Count a = belowExponent(valuationsOf(q.p, q.e, region, false), q.e);
        // A cell is undivided as soon as one prime power fails to divide it, so the union is at
        // least the largest count and at most the sum. With 10 and 7 cells it lies between 10 and
        // 17.
        least = std::max(least, a);
        most += a;
        nonEmpty += a != 0;
    }
    most = std::min(most, out.cells);
    // With at most one nonempty set the union is that set. Going on also means the region has
    // cells, so the box below has rows and columns to divide by.
    if (nonEmpty <= 1) {
        out.notDivisible = out.low = out.high = least;
        return out;
    }
    const Box box = boxOf(region);
    // The renderer stops at row residue::MaxRow; the samples do not.
    if (out.cells <= limits.enumerate && box.area() <= 4 * Count(limits.enumerate)
        && box.n1 <= Wide(residue::MaxRow) + 1) {
        const std::optional<Count> counted = enumerate(pool, modulus, box, region.centred, cancel);
        if (!counted)
            return std::nullopt;
        out.notDivisible = out.low = out.high = *counted;
        return out;
    }
    // The token is not looked at from here on; the work is bounded by limits.samples.
    estimate(modulus, box, region.centred, limits, least, most, out);
    return out;
}

} // namespace count
