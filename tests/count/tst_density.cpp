// The densities of a grid of rectangles against cells looked at one by one:
// Pascal's rule mod q for divisibility and Legendre's digit sums for the
// exponents, in the first 160 rows and in small windows just below row
// 10^18; far down against figures worked out by sums of rows, and a grid's
// rectangles against the same region counted whole.

#include "count/Density.h"
#include "tests/explorer/oracle.h"

#include <QtTest>

#include <algorithm>
#include <random>

using count::Count;
using count::DensityGrid;
using u64 = std::uint64_t;
using i64 = std::int64_t;

namespace {

const u64 R = 1000000000000000000ULL; // 10^18
const i64 Half = i64(R / 2);
const i64 KStar = i64(R & 0x0F0F0F0F0F0F0F0FULL);

QString text(Count value) { return QString::fromStdString(count::toString(value)); }

DensityGrid computed(u64 p, unsigned e, const std::vector<u64> &rows,
                     const std::vector<i64> &columns, bool sums)
{
    std::optional<DensityGrid> grid =
        DensityGrid::compute(pool::Pool::instance(), p, e, rows, columns, sums, nullptr);
    if (!grid)
        qFatal("a grid without a cancel flag came back empty");
    return std::move(*grid);
}

// A rectangle's cells looked at one by one.
struct Cells
{
    Count cells = 0, notDivisible = 0, valuationSum = 0;
};

// Every cell of the grid: whether q divides it by `divides`, its exponent
// of p by Legendre.
template <typename Divides>
std::vector<Cells> brute(u64 p, unsigned e, const std::vector<u64> &rows,
                         const std::vector<i64> &columns, Divides divides)
{
    const std::size_t W = columns.size() - 1;
    std::vector<Cells> out((rows.size() - 1) * W);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        for (u64 n = rows[i]; n < rows[i + 1]; ++n)
            for (std::size_t j = 0; j < W; ++j)
                for (i64 column = std::max<i64>(columns[j], -i64(n)),
                         end = std::min<i64>(columns[j + 1], i64(n) + 1);
                     column < end; ++column) {
                    // The centred layout: column k - floor((n + 1) / 2).
                    const i64 k = column + i64((n + 1) / 2);
                    if (k < 0 || u64(k) > n)
                        continue;
                    Cells &c = out[i * W + j];
                    ++c.cells;
                    c.notDivisible += !divides(n, u64(k));
                    const unsigned v = oracle::legendre(n, u64(k), p);
                    c.valuationSum += v;
                    if ((v < e) != !divides(n, u64(k)))
                        qFatal("the two oracles disagree");
                }
    return out;
}

// `first`, `end` and up to `count` edges at random places between them.
template <typename I>
std::vector<I> edges(std::mt19937_64 &random, I first, I end, int count)
{
    std::vector<I> out{ first, end };
    for (int i = 0; i < count; ++i)
        out.push_back(first + I(random() % u64(end - first)));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void compare(const DensityGrid &grid, const std::vector<Cells> &expected, bool sums,
             const QByteArray &where)
{
    QCOMPARE(grid.rows() * grid.columns(), expected.size());
    for (std::size_t i = 0; i < grid.rows(); ++i)
        for (std::size_t j = 0; j < grid.columns(); ++j) {
            const Cells &b = expected[i * grid.columns() + j];
            const QByteArray at = where + QByteArray(" rectangle ") + QByteArray::number(qulonglong(i))
                                  + "," + QByteArray::number(qulonglong(j));
            QVERIFY2(grid.cells(i, j) == b.cells, at);
            QVERIFY2(grid.notDivisible(i, j) == b.notDivisible,
                     at + " " + text(grid.notDivisible(i, j)).toLatin1() + " expected "
                         + text(b.notDivisible).toLatin1());
            if (sums)
                QVERIFY2(grid.valuationSum(i, j) == b.valuationSum,
                         at + " " + text(grid.valuationSum(i, j)).toLatin1() + " expected "
                             + text(b.valuationSum).toLatin1());
        }
}

} // namespace

class TestDensity : public QObject
{
    Q_OBJECT

private slots:
    void smallGrids_data();
    void smallGrids();
    void deepWindows_data();
    void deepWindows();
    void deepFigures_data();
    void deepFigures();
    void pixelsAgainstCounts_data();
    void pixelsAgainstCounts();
    void fromPoolJob();
    void cancelAndEdges();
};

void TestDensity::smallGrids_data()
{
    QTest::addColumn<u64>("p");
    QTest::addColumn<unsigned>("e");
    for (const auto &[p, e] : std::vector<std::pair<u64, unsigned>>{
             { 2, 1 }, { 3, 1 }, { 7, 1 }, { 2, 2 }, { 2, 3 }, { 3, 2 }, { 3, 3 }, { 5, 2 }, { 17, 1 },
             { 17, 2 } })
        QTest::addRow("%llu^%u", (unsigned long long)p, e) << p << e;
}

// Grids over the first 160 rows: edges from the apex, columns far outside
// the triangle on both sides, rectangles of one cell, of one row and of
// one column, and random grids whose rectangles straddle the triangle's
// edges; with and without the sums of exponents (two shapes of program);
// primes with their digits' steps made beforehand and 17, whose steps are
// made digit by digit as for large primes.
void TestDensity::smallGrids()
{
    QFETCH(u64, p);
    QFETCH(unsigned, e);
    u64 q = 1;
    for (unsigned i = 0; i < e; ++i)
        q *= p;
    const int Rows = 160;
    const oracle::Pascal pascal(std::uint32_t(q), Rows);
    const auto divides = [&](u64 n, u64 k) { return pascal(n, k) == 0; };

    std::vector<std::pair<std::vector<u64>, std::vector<i64>>> grids = {
        { { 0, 1, 2, 5, 13, 40, 90, 160 }, { -200, -60, -7, -1, 0, 1, 3, 20, 61, 300 } },
        { { 0, 160 }, { -100, 100 } },
        { { 37, 38 }, { 5, 6 } },
        { { 80, 81, 82, 83 }, { -41, -40, -39, 39, 40, 41 } },
        { { 100, 159 }, { -2000000000000, -70, 0, 70, 2000000000000 } },
        { { 0, 27, 54, 81, 108, 135 }, { -27, -9, 0, 9, 27 } },
    };
    std::mt19937_64 random(p * 100 + e);
    for (int g = 0; g < 6; ++g)
        grids.push_back({ edges<u64>(random, random() % 40, Rows, 12),
                          edges<i64>(random, -90 + i64(random() % 60), 90, 14) });

    for (const auto &[rows, columns] : grids) {
        const std::vector<Cells> expected = brute(p, e, rows, columns, divides);
        const QByteArray where = QByteArray("rows ") + QByteArray::number(qulonglong(rows.front()))
                                 + ".." + QByteArray::number(qulonglong(rows.back()))
                                 + " in " + QByteArray::number(int(rows.size() - 1));
        compare(computed(p, e, rows, columns, false), expected, false, where);
        compare(computed(p, e, rows, columns, true), expected, true, where + " with sums");
        if (QTest::currentTestFailed())
            return;
    }
}

void TestDensity::deepWindows_data()
{
    QTest::addColumn<u64>("p");
    QTest::addColumn<unsigned>("e");
    QTest::addColumn<int>("place");
    for (const auto &[p, e] : std::vector<std::pair<u64, unsigned>>{
             { 2, 1 }, { 3, 1 }, { 999983, 1 }, { 2, 2 }, { 2, 19 }, { 3, 2 }, { 999983, 2 } }) {
        QTest::addRow("%llu^%u about k*", (unsigned long long)p, e) << p << e << 0;
        QTest::addRow("%llu^%u left end", (unsigned long long)p, e) << p << e << 1;
        QTest::addRow("%llu^%u middle", (unsigned long long)p, e) << p << e << 2;
    }
}

// Windows of 30 rows just below row 10^18 and below the last row that can
// be counted, 80 columns wide: about the column of k* = n & 0x0F0F...
// (where many cells are left undivided), across the left end of the rows,
// and about the middle; every cell looked at by Legendre.
void TestDensity::deepWindows()
{
    QFETCH(u64, p);
    QFETCH(unsigned, e);
    QFETCH(int, place);
    const auto divides = [&](u64 n, u64 k) { return oracle::legendre(n, k, p) >= e; };
    std::mt19937_64 random(p + e + u64(place));
    for (const u64 first : { R - 30, u64(count::MaxEndRow) - 30 }) {
        const i64 half = i64(first / 2);
        const i64 column = place == 0 ? i64(first & 0x0F0F0F0F0F0F0F0FULL) - half
                           : place == 1 ? -half - 3
                                        : -20;
        const std::vector<u64> rows = edges<u64>(random, first, first + 30, 5);
        const std::vector<i64> columns = edges<i64>(random, column - 40, column + 40, 8);
        compare(computed(p, e, rows, columns, true), brute(p, e, rows, columns, divides), true,
                QByteArray("rows from ") + QByteArray::number(qulonglong(first)));
    }
}

void TestDensity::deepFigures_data()
{
    QTest::addColumn<u64>("p");
    QTest::addColumn<unsigned>("e");
    QTest::addColumn<std::vector<u64>>("rows");
    QTest::addColumn<std::vector<i64>>("columns");
    QTest::addColumn<QString>("expected");
    const u64 p = 999983;
    const i64 w = i64(1) << 40;
    // Rows from 10^18 at the left end: the union of the grid against the
    // sum of its rows.
    const std::vector<u64> rows = { R, R + 1, R + 333, R + 999, R + 1000 };
    const std::vector<i64> left = { -Half, -Half + 1, -Half + 12345, -Half + w / 2 + 7,
                                    -Half + w };
    for (const auto &[q, figure] : std::vector<std::pair<std::pair<u64, unsigned>, const char *>>{
             { { 2, 1 }, "427080236" },
             { { 3, 1 }, "3583638971" },
             { { p, 1 }, "9397586000" },
             { { 2, 2 }, "2371863744" },
             { { 2, 19 }, "243499807578142" } })
        QTest::addRow("left end %llu^%u", (unsigned long long)q.first, q.second)
            << q.first << q.second << rows << left << figure;
    QTest::newRow("about k* 2^19")
        << u64(2) << 19u << std::vector<u64>{ R, R + 17, R + 40 }
        << std::vector<i64>{ KStar - Half - 200, KStar - Half - 3, KStar - Half + 200 } << "13222";
    // The left half of the first 10^18 rows, by symmetry; the columns reach
    // far past the triangle.
    QTest::newRow("left half 2") << u64(2) << 1u << std::vector<u64>{ 0, 1, R / 3, R }
                                 << std::vector<i64>{ -i64(R), -Half / 7, 0 }
                                 << "14296362122280314992500115852";
    QTest::newRow("left half 999983")
        << p << 1u << std::vector<u64>{ R, R + 1000000000000000 }
        << std::vector<i64>{ -i64(R), -i64(p) * 7, 0 } << "137866220196689732137953972000";
}

// The rectangles of a grid deep down add up to figures worked out by other
// means.
void TestDensity::deepFigures()
{
    QFETCH(u64, p);
    QFETCH(unsigned, e);
    QFETCH(std::vector<u64>, rows);
    QFETCH(std::vector<i64>, columns);
    QFETCH(QString, expected);
    const DensityGrid grid = computed(p, e, rows, columns, false);
    Count total = 0;
    for (std::size_t i = 0; i < grid.rows(); ++i)
        for (std::size_t j = 0; j < grid.columns(); ++j)
            total += grid.notDivisible(i, j);
    QCOMPARE(text(total), expected);
}

void TestDensity::pixelsAgainstCounts_data()
{
    QTest::addColumn<u64>("p");
    QTest::addColumn<unsigned>("e");
    QTest::newRow("2") << u64(2) << 1u;
    QTest::newRow("999983") << u64(999983) << 1u;
    QTest::newRow("2^19") << u64(2) << 19u;
    QTest::newRow("3^5") << u64(3) << 5u;
}

// Pixels of 2^20 by 2^20 cells near row 10^18, as a zoomed-out picture
// has them (column edges whose low digits are all alike), one of them
// reaching past the left end of the rows, against count() of each
// rectangle on its own.
void TestDensity::pixelsAgainstCounts()
{
    QFETCH(u64, p);
    QFETCH(unsigned, e);
    u64 q = 1;
    for (unsigned i = 0; i < e; ++i)
        q *= p;
    const i64 side = i64(1) << 20;
    std::vector<u64> rows;
    std::vector<i64> columns;
    for (int i = 0; i <= 6; ++i)
        rows.push_back(R + u64(i) * u64(side));
    for (int j = 0; j <= 8; ++j)
        columns.push_back(KStar - Half + (j - 4) * side);
    columns.front() = -Half - side / 3;
    const DensityGrid grid = computed(p, e, rows, columns, false);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        for (std::size_t j = 0; j + 1 < columns.size(); ++j) {
            const count::Region region =
                count::Region::centredColumns(rows[i], rows[i + 1], columns[j], columns[j + 1]);
            const std::optional<count::Counts> c =
                count::count(pool::Pool::instance(), residue::Modulus(std::uint32_t(q)), region);
            QVERIFY(c && c->exact);
            QVERIFY(grid.cells(i, j) == c->cells);
            QVERIFY2(grid.notDivisible(i, j) == c->notDivisible,
                     qPrintable(QStringLiteral("%1,%2: %3, expected %4")
                                    .arg(i)
                                    .arg(j)
                                    .arg(text(grid.notDivisible(i, j)), text(c->notDivisible))));
        }
}

// A grid made by a job of the pool, which shares its rows with the pool's
// free threads, is the grid made here.
void TestDensity::fromPoolJob()
{
    const std::vector<u64> rows = { R, R + 1000, R + 5000, R + 100000 };
    const std::vector<i64> columns = { -Half, -Half + 999, 0, KStar - Half, Half };
    std::optional<DensityGrid> fromJob;
    {
        pool::Queue queue;
        pool::Job job;
        job.work = [&] {
            fromJob = DensityGrid::compute(pool::Pool::instance(), 3, 2, rows, columns, true);
        };
        queue.post(std::move(job));
        queue.wait();
    }
    QVERIFY(fromJob.has_value());
    const DensityGrid here = computed(3, 2, rows, columns, true);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        for (std::size_t j = 0; j + 1 < columns.size(); ++j) {
            QVERIFY(fromJob->notDivisible(i, j) == here.notDivisible(i, j));
            QVERIFY(fromJob->valuationSum(i, j) == here.valuationSum(i, j));
        }
}

// A cancelled grid gives nothing; edges out of order, past the last row or
// a modulus that is no prime power are refused.
void TestDensity::cancelAndEdges()
{
    const std::atomic<bool> cancelled{ true };
    QVERIFY(!DensityGrid::compute(pool::Pool::instance(), 2, 1, { R, R + 1000 }, { -5, 5 }, true,
                                  &cancelled));
    const std::vector<u64> rows = { 0, 10 };
    const std::vector<i64> columns = { -5, 5 };
    const auto refused = [&](u64 p, unsigned e, std::vector<u64> r, std::vector<i64> c) {
        try {
            DensityGrid::compute(pool::Pool::instance(), p, e, r, c, false, nullptr);
        } catch (const std::invalid_argument &) {
            return true;
        }
        return false;
    };
    QVERIFY(refused(4, 1, rows, columns));
    QVERIFY(refused(2, 0, rows, columns));
    QVERIFY(refused(2, 1, { 10, 10 }, columns));
    QVERIFY(refused(2, 1, rows, { 5, -5 }));
    QVERIFY(refused(2, 1, { 0, count::MaxEndRow + 1 }, columns));
    QVERIFY(!refused(2, 1, { 0, count::MaxEndRow }, columns));
}

QTEST_GUILESS_MAIN(TestDensity)
#include "tst_density.moc"
