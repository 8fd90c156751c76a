// The residue core far down the triangle, where no exact binomial can be
// written out: against Lucas's theorem (the tests' oracle.h) and Kummer's
// carries worked out here digit by digit, against the counts of entries
// prime to p in whole rows, bands computed by the additive rule or by
// sampling and grids at any scale against the closed form cell by cell;
// factorisations, and digit counts against values worked out independently
// in high precision.

#include "residue/Residue.h"
#include "tests/explorer/oracle.h"

#include <QtTest>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

using residue::Band;
using residue::Grid;
using residue::Modulus;
using residue::Outside;
using residue::Quantity;
using u64 = std::uint64_t;
using i128 = __int128;

Q_DECLARE_METATYPE(residue::Band)
Q_DECLARE_METATYPE(residue::Grid)

namespace {

const u64 Giga = 1000000000ULL;
const u64 Max = residue::MaxRow;

std::vector<u64> digitsOf(u64 x, u64 p)
{
    std::vector<u64> d;
    for (; x; x /= p)
        d.push_back(x % p);
    return d;
}

// The carries when k and n - k are added in base p, done as a pupil would.
unsigned carries(u64 n, u64 k, u64 p)
{
    const std::vector<u64> a = digitsOf(k, p), b = digitsOf(n - k, p);
    unsigned count = 0;
    u64 carry = 0;
    for (std::size_t j = 0; j < std::max(a.size(), b.size()); ++j) {
        const u64 s = (j < a.size() ? a[j] : 0) + (j < b.size() ? b[j] : 0) + carry;
        carry = s >= p ? 1 : 0;
        count += unsigned(carry);
    }
    return count;
}

// Cells (n, k) near row `around`, with k often fitting under n digit by digit
// in base p so that few carries occur and residues other than 0 turn up.
std::vector<std::pair<u64, u64>> cellsNear(u64 around, u64 p, int count, std::mt19937_64 &rng)
{
    std::vector<std::pair<u64, u64>> cells;
    for (int i = 0; i < count; ++i) {
        const u64 n = around - rng() % 1000;
        const std::vector<u64> d = digitsOf(n, p);
        u64 k = 0;
        for (std::size_t j = d.size(); j-- > 0;) {
            u64 digit = d[j] ? rng() % (d[j] + 1) : 0;
            if (rng() % 8 == 0)
                digit = rng() % p; // now and then a carry
            k = k * p + digit;
        }
        if (k > n)
            k = n - k % (n + 1);
        cells.emplace_back(n, k);
        cells.emplace_back(n, rng() % (n + 1));
    }
    return cells;
}

// The cell behind out[i * columns + j], worked out afresh.
struct Cell
{
    bool inside;
    u64 n, k;
};

Cell cellOf(const Band &b, u64 i, u64 j)
{
    const i128 n = i128(b.firstRow) + i128(i) * i128(b.step);
    i128 start = b.firstPos;
    if (b.centred)
        start += (n + 1) / 2 - (i128(b.firstRow) + 1) / 2;
    const i128 k = start + i128(j) * i128(b.step);
    if (n > i128(Max) || k < 0 || k > n)
        return {false, 0, 0};
    return {true, u64(n), u64(k)};
}

std::vector<std::uint32_t> renderBand(const Modulus &m, const Band &b, unsigned threads = 0)
{
    std::vector<std::uint32_t> out(std::size_t(b.rows) * b.columns, 12345);
    if (!residue::render(pool::Pool::instance(), m, b, out.data(), nullptr, threads))
        return {};
    return out;
}

// The exponent of p in C(n, k) from Legendre's digit sums.
u64 legendre(u64 n, u64 k, u64 p)
{
    auto sum = [p](u64 x) {
        u64 s = 0;
        for (; x; x /= p)
            s += x % p;
        return s;
    };
    return (sum(k) + sum(n - k) - sum(n)) / (p - 1);
}

// Places of N samples in each block of s cells, the first block at c0:
// c0 + x s + floor((t + 1/2) s / N) for block x and sample t, x < blocks.
template <typename T>
std::vector<T> samples(i128 c0, u64 s, u64 N, u64 blocks)
{
    std::vector<T> v;
    for (u64 x = 0; x < blocks; ++x)
        for (u64 t = 0; t < N; ++t)
            v.push_back(T(c0 + i128(x * s) + i128((2 * t + 1) * s / (2 * N))));
    return v;
}

// Pixel centres at a/b cells a pixel: floor(c0 + (j + 1/2) a / b), j < count.
template <typename T>
std::vector<T> centres(i128 c0, u64 a, u64 b, u64 count)
{
    std::vector<T> v;
    for (u64 j = 0; j < count; ++j)
        v.push_back(T(c0 + i128((2 * j + 1) * a / (2 * b))));
    return v;
}

// The cell behind grid cell (i, j), worked out afresh.
Cell gridCell(const Grid &g, std::size_t i, std::size_t j)
{
    const u64 n = g.rows[i];
    const i128 k = i128(g.columns[j]) + (g.centred ? i128((n + 1) / 2) : 0);
    if (n > Max || k < 0 || k > i128(n))
        return {false, 0, 0};
    return {true, n, u64(k)};
}

} // namespace

class TestResidue : public QObject
{
    Q_OBJECT

private slots:
    void modulusRange_data();
    void modulusRange();
    void isPrime();
    void lucas_data();
    void lucas();
    void kummer_data();
    void kummer();
    void ratio_data();
    void ratio();
    void entriesPrimeToP_data();
    void entriesPrimeToP();
    void firstRowsFigures();
    void bandsBothWays_data();
    void bandsBothWays();
    void valuationBands_data();
    void valuationBands();
    void cancelled();
    void factorise();
    void digitCount_data();
    void digitCount();
    void digitCountSmall();
    void digitCountBounds();
    void grids_data();
    void grids();
    void randomGrids();
    void gridParts();
    void gridSharing();
    void gridCancelled();
};

void TestResidue::modulusRange_data()
{
    QTest::addColumn<uint>("m");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("factors");
    QTest::newRow("0") << 0u << false << "";
    QTest::newRow("1") << 1u << false << "";
    QTest::newRow("2") << 2u << true << "2^1";
    QTest::newRow("999") << 999u << true << "3^3 37^1";
    QTest::newRow("720720") << 720720u << true << "2^4 3^2 5^1 7^1 11^1 13^1";
    QTest::newRow("999983") << 999983u << true << "999983^1";
    QTest::newRow("999999") << 999999u << true << "3^3 7^1 11^1 13^1 37^1";
    QTest::newRow("1000000") << 1000000u << true << "2^6 5^6";
    QTest::newRow("1000001") << 1000001u << false << "";
    QTest::newRow("4294967295") << 4294967295u << false << "";
}

void TestResidue::modulusRange()
{
    QFETCH(uint, m);
    QFETCH(bool, accepted);
    QFETCH(QString, factors);
    if (!accepted) {
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, Modulus{m});
        return;
    }
    const Modulus modulus(m);
    QCOMPARE(modulus.value(), m);
    QStringList parts;
    for (const residue::PrimePower &f : modulus.factors()) {
        QCOMPARE(f.q, uint(std::pow(double(f.p), double(f.e)) + 0.5));
        parts << QStringLiteral("%1^%2").arg(f.p).arg(f.e);
    }
    QCOMPARE(parts.join(' '), factors);
}

void TestResidue::isPrime()
{
    // Against trial division below 20000.
    for (u64 x = 0; x < 20000; ++x) {
        bool prime = x >= 2;
        for (u64 d = 2; d * d <= x && prime; ++d)
            prime = x % d != 0;
        QVERIFY2(residue::isPrime(x) == prime, qPrintable(QString::number(x)));
    }
    const struct
    {
        u64 x;
        bool prime;
    } known[] = {
        {999983, true},
        {4294967297ULL, false},           // 641 * 6700417
        {3215031751ULL, false},           // strong pseudoprime to bases 2, 3, 5, 7
        {999999999989ULL, true},
        {2305843009213693951ULL, true},   // 2^61 - 1
        {3825123056546413051ULL, false},  // strong pseudoprime to bases 2..23
        {18446744073709551557ULL, true},  // 2^64 - 59
        {18446744073709551615ULL, false}, // 2^64 - 1
    };
    for (const auto &c : known)
        QVERIFY2(residue::isPrime(c.x) == c.prime, qPrintable(QString::number(c.x)));
}

void TestResidue::lucas_data()
{
    QTest::addColumn<uint>("p");
    QTest::addColumn<uint>("m"); // a modulus that p divides
    QTest::newRow("2") << 2u << 2u;
    QTest::newRow("2 of 1000000") << 2u << 1000000u;
    QTest::newRow("3") << 3u << 3u;
    QTest::newRow("3 of 999") << 3u << 999u;
    QTest::newRow("5 of 1000000") << 5u << 1000000u;
    QTest::newRow("7 of 720720") << 7u << 720720u;
    QTest::newRow("13 of 720720") << 13u << 720720u;
    QTest::newRow("37 of 999") << 37u << 999u;
    QTest::newRow("37 of 999999") << 37u << 999999u;
    QTest::newRow("65537") << 65537u << 65537u;
    QTest::newRow("99991") << 99991u << 99991u;
    QTest::newRow("999983") << 999983u << 999983u;
}

void TestResidue::lucas()
{
    QFETCH(uint, p);
    QFETCH(uint, m);
    const oracle::Lucas lucasMod(p);
    const Modulus modulus(m);
    std::mt19937_64 rng(p * 7919u + m);
    for (u64 around : {Giga, u64(123456789012345ULL), Max}) {
        for (const auto &[n, k] : cellsNear(around, p, 300, rng)) {
            const u64 got = modulus.binomial(n, k) % p;
            QVERIFY2(got == lucasMod(n, k),
                     qPrintable(QStringLiteral("C(%1, %2) mod %3").arg(n).arg(k).arg(m)));
        }
    }
}

void TestResidue::kummer_data()
{
    QTest::addColumn<uint>("m");
    for (uint m : {4u, 8u, 64u, 524288u, 9u, 27u, 531441u, 25u, 390625u, 49u, 823543u, 1369u,
                   999u, 720u, 1000000u, 999999u, 720720u})
        QTest::newRow(qPrintable(QString::number(m))) << m;
}

// p^e divides C(n, k) exactly when k + (n - k) has at least e carries in
// base p; below that, the residue mod p^e is divisible by p^carries and no
// higher power. m divides C(n, k) when every prime power of m does.
void TestResidue::kummer()
{
    QFETCH(uint, m);
    const Modulus modulus(m);
    std::mt19937_64 rng(m);
    for (u64 around : {Giga, Max}) {
        for (const residue::PrimePower &f : modulus.factors()) {
            for (const auto &[n, k] : cellsNear(around, f.p, 250, rng)) {
                const unsigned c = carries(n, k, f.p);
                const QByteArray where = QStringLiteral("C(%1, %2) mod %3, p = %4")
                                             .arg(n).arg(k).arg(m).arg(f.p).toLatin1();
                QVERIFY2(residue::valuation(n, k, f.p) == c, where);
                const std::uint32_t all = modulus.binomial(n, k);
                const std::uint32_t r = all % f.q;
                if (c >= f.e) {
                    QVERIFY2(r == 0, where);
                } else {
                    u64 pc = 1;
                    for (unsigned i = 0; i < c; ++i)
                        pc *= f.p;
                    QVERIFY2(r % pc == 0 && r % (pc * f.p) != 0, where);
                }
                bool divides = true;
                for (const residue::PrimePower &g : modulus.factors())
                    divides = divides && carries(n, k, g.p) >= g.e;
                QVERIFY2((all == 0) == divides, where);
            }
        }
    }
}

void TestResidue::ratio_data()
{
    QTest::addColumn<uint>("m");
    for (uint m : {8u, 27u, 1369u, 524288u, 531441u, 390625u, 823543u, 999u, 720720u, 999999u,
                   1000000u, 65537u, 999983u})
        QTest::newRow(qPrintable(QString::number(m))) << m;
}

// Whole residues mod prime powers far down, not only whether they vanish:
// k C(n, k) = (n - k + 1) C(n, k - 1) holds between the integers, so also
// mod m; from C(n, 0) = 1 it pins down C(n, k) mod m along a row.
void TestResidue::ratio()
{
    QFETCH(uint, m);
    const Modulus modulus(m);
    for (u64 n : {Giga + 7, u64(999999999999999989ULL), Max - 1, Max}) {
        QCOMPARE(modulus.binomial(n, 0), 1u % m);
        for (u64 k0 : {u64(1), n / 3, n / 2 - 1000, n - 1500}) {
            u64 previous = modulus.binomial(n, k0 - 1);
            for (u64 k = k0; k < k0 + 1500; ++k) {
                const u64 current = modulus.binomial(n, k);
                const u64 left = u64((unsigned __int128)current * (k % m) % m);
                const u64 right = u64((unsigned __int128)previous * ((n - k + 1) % m) % m);
                if (left != right)
                    QFAIL(qPrintable(QStringLiteral("k C(n, k) and (n - k + 1) C(n, k - 1) differ "
                                                    "mod %1 at n = %2, k = %3")
                                         .arg(m).arg(n).arg(k)));
                previous = current;
            }
        }
    }
}

void TestResidue::entriesPrimeToP_data()
{
    QTest::addColumn<quint64>("row");
    for (u64 n : {1000ULL, 59048ULL, 65535ULL, 65536ULL, 77777ULL, 78125ULL, 99999ULL, 100000ULL})
        QTest::newRow(qPrintable(QString::number(n))) << quint64(n);
    std::mt19937_64 rng(2024);
    for (int i = 0; i < 6; ++i) {
        const u64 n = 2000 + rng() % 98000;
        QTest::newRow(qPrintable(QString::number(n))) << quint64(n);
    }
}

// Row n has prod (n_j + 1) entries prime to p, over its base-p digits n_j
// (2^popcount(n) odd entries). Forty rows are made at once, so all but the
// first come from the additive rule.
void TestResidue::entriesPrimeToP()
{
    QFETCH(quint64, row);
    const std::uint32_t height = 40;
    Band band;
    band.firstRow = row - (height - 1);
    band.rows = height;
    band.columns = std::uint32_t(row + 1);
    for (std::uint32_t p : {2u, 3u, 5u}) {
        const Modulus modulus(p);
        const std::vector<std::uint32_t> out = renderBand(modulus, band);
        QCOMPARE(out.size(), std::size_t(height) * band.columns);
        for (std::uint32_t i = 0; i < height; ++i) {
            const u64 n = band.firstRow + i;
            u64 expected = 1;
            for (u64 d : digitsOf(n, p))
                expected *= d + 1;
            if (p == 2)
                QCOMPARE(expected, u64(1) << __builtin_popcountll(n));
            u64 count = 0;
            for (std::uint32_t k = 0; k <= n; ++k)
                count += out[std::size_t(i) * band.columns + k] != 0;
            QVERIFY2(count == expected, qPrintable(QStringLiteral("row %1 mod %2").arg(n).arg(p)));
        }
    }
    // And the same row cell by cell, for odd entries.
    const Modulus two(2);
    u64 odd = 0;
    for (u64 k = 0; k <= row; ++k)
        odd += two.binomial(row, k);
    QCOMPARE(odd, u64(1) << __builtin_popcountll(row));
}

// Odd entries in the first 256 rows: 3^8; in rows 0..254: 6,305.
void TestResidue::firstRowsFigures()
{
    Band band;
    band.rows = 256;
    band.columns = 256;
    const std::vector<std::uint32_t> out = renderBand(Modulus(2), band);
    u64 upTo254 = 0, all = 0;
    for (std::uint32_t n = 0; n < 256; ++n) {
        for (std::uint32_t k = 0; k < 256; ++k) {
            const std::uint32_t v = out[n * 256 + k];
            QCOMPARE(v == Outside, k > n);
            all += v == 1;
            if (n < 255)
                upTo254 += v == 1;
        }
    }
    QCOMPARE(all, u64(6561));
    QCOMPARE(upTo254, u64(6305));
}

void TestResidue::bandsBothWays_data()
{
    QTest::addColumn<uint>("m");
    QTest::addColumn<Band>("band");
    auto add = [](const char *name, uint m, u64 firstRow, std::uint32_t rows, std::int64_t firstPos,
                  std::uint32_t columns, u64 step, bool centred) {
        Band b;
        b.firstRow = firstRow;
        b.rows = rows;
        b.firstPos = firstPos;
        b.columns = columns;
        b.step = step;
        b.centred = centred;
        QTest::newRow(name) << m << b;
    };
    const std::int64_t halfGiga = std::int64_t(Giga / 2), halfMax = std::int64_t(Max / 2);
    // Every cell: the additive rule.
    add("1e9 mod 999 centred", 999, Giga - 150, 151, halfGiga - 150, 301, 1, true);
    add("1e9 mod 999983", 999983, Giga - 150, 151, halfGiga - 150, 301, 1, true);
    add("1e9 mod 1000000", 1000000, Giga - 200, 180, halfGiga - 90, 250, 1, false);
    add("1e9 mod 720720 odd start", 720720, Giga - 201, 180, halfGiga - 91, 250, 1, true);
    add("1e18 mod 999 centred", 999, Max - 199, 200, halfMax - 100, 300, 1, true);
    add("1e18 mod 2", 2, Max - 199, 200, halfMax - 1000, 300, 1, false);
    add("1e18 mod 524288", 524288, Max - 150, 151, 7, 200, 1, true);
    add("1e18 mod 999983", 999983, Max - 150, 151, halfMax, 200, 1, true);
    add("1e18 mod 65537", 65537, Max - 300, 120, std::int64_t(Max) - 400, 300, 1, false);
    add("left edge 1e18", 1000, Max - 100, 101, -120, 260, 1, false);
    add("right edge 1e18 centred", 999999, Max - 100, 101, std::int64_t(Max / 2 + Max / 2) - 250,
        300, 1, true);
    add("right edge 1e9", 729, Giga - 100, 101, std::int64_t(Giga) - 150, 260, 1, false);
    add("beyond the last row", 65537, Max - 30, 80, halfMax - 40, 120, 1, true);
    add("beyond the last row, left edge", 999, Max - 30, 80, -50, 120, 1, true);
    add("whole small triangle centred", 30, 0, 70, -35, 90, 1, true);
    add("tall and narrow", 99991, Max - 2999, 3000, halfMax - 1500, 4, 1, true);
    // Sampled views: the closed form per sample.
    add("step 2 1e18", 99991, Max - 2 * 150, 151, halfMax - 150, 150, 2, true);
    add("step 16 1e18", 999, Max - 16 * 107, 108, halfMax - 16 * 100, 200, 16, true);
    add("step 16 1e18 left edge", 999, Max - 16 * 107, 108, -16 * 100, 200, 16, true);
    add("step 16 1e18 right edge", 1000000, Max - 16 * 107, 108, std::int64_t(Max) - 16 * 150, 200, 16,
        false);
    add("step 16 1e9", 1000000, Giga - 16 * 107, 108, halfGiga - 16 * 100, 200, 16, true);
    add("step 17 odd centred", 720720, Max - 17 * 99, 100, -17 * 60, 120, 17, true);
    add("step 17 middle", 999983, Max - 17 * 99, 100, halfMax - 17 * 60, 120, 17, true);
    add("step 3 aligned", 65536, Giga - 300, 101, halfGiga, 140, 3, false);
    add("step 1000 edges", 999983, Max - 1000 * 99, 100, -1000 * 30, 120, 1000, true);
    add("step 10^15 whole triangle", 999, 0, 80, -60 * 1000000000000000LL, 120,
        1000000000000000ULL, true);
    add("step 16 beyond the last row", 2310, Max - 16 * 40, 60, -16 * 30, 64, 16, true);
}

// A band against the closed form cell by cell, and against itself on one
// thread and on three. (Far down, the middle of a row is almost all zeros for
// any modulus; the bands at the edges are the ones with other residues.)
void TestResidue::bandsBothWays()
{
    QFETCH(uint, m);
    QFETCH(Band, band);
    const Modulus modulus(m);
    const std::vector<std::uint32_t> out = renderBand(modulus, band);
    QCOMPARE(out.size(), std::size_t(band.rows) * band.columns);
    u64 inside = 0;
    for (u64 i = 0; i < band.rows; ++i) {
        for (u64 j = 0; j < band.columns; ++j) {
            const Cell c = cellOf(band, i, j);
            const std::uint32_t want = c.inside ? modulus.binomial(c.n, c.k) : Outside;
            const std::uint32_t got = out[i * band.columns + j];
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("row %1 cell %2 (n = %3, k = %4): %5, closed form %6")
                                     .arg(i).arg(j).arg(c.n).arg(c.k).arg(got).arg(want)));
            inside += c.inside;
        }
    }
    QVERIFY(inside > 0);
    QVERIFY(renderBand(modulus, band, 1) == out);
    QVERIFY(renderBand(modulus, band, 3) == out);
}

void TestResidue::valuationBands_data()
{
    QTest::addColumn<Band>("band");
    auto add = [](const char *name, u64 prime, u64 firstRow, std::int64_t firstPos, u64 step,
                  bool centred) {
        Band b;
        b.quantity = Quantity::Valuation;
        b.prime = prime;
        b.firstRow = firstRow;
        b.rows = 90;
        b.firstPos = firstPos;
        b.columns = 130;
        b.step = step;
        b.centred = centred;
        QTest::newRow(name) << b;
    };
    const std::int64_t halfMax = std::int64_t(Max / 2);
    add("2 near 1e18", 2, Max - 89, halfMax - 65, 1, true);
    add("3 near 1e9", 3, Giga - 89, std::int64_t(Giga / 2), 1, false);
    add("37 step 16", 37, Max - 16 * 89, halfMax - 16 * 65, 16, true);
    add("999983 edges", 999983, Max - 89, -60, 1, false);
    add("large prime", 1000000007, Max - 89 * 7, halfMax, 7, true);
    add("prime above 2^32", 4294967311ULL, Max - 89, std::int64_t(Max) - 100, 1, false);
}

// Valuation bands against Legendre's formula cell by cell.
void TestResidue::valuationBands()
{
    QFETCH(Band, band);
    QVERIFY(residue::isPrime(band.prime));
    const std::vector<std::uint32_t> out = renderBand(Modulus(2), band);
    QCOMPARE(out.size(), std::size_t(band.rows) * band.columns);
    for (u64 i = 0; i < band.rows; ++i) {
        for (u64 j = 0; j < band.columns; ++j) {
            const Cell c = cellOf(band, i, j);
            const u64 want = c.inside ? legendre(c.n, c.k, band.prime) : Outside;
            if (out[i * band.columns + j] != want)
                QFAIL(qPrintable(QStringLiteral("n = %1, k = %2: %3, Legendre %4")
                                     .arg(c.n).arg(c.k).arg(out[i * band.columns + j]).arg(want)));
            if (c.inside)
                QCOMPARE(u64(residue::valuation(c.n, c.k, band.prime)), want);
        }
    }
}

void TestResidue::cancelled()
{
    const Modulus modulus(999);
    Band band;
    band.firstRow = Max - 999;
    band.rows = 1000;
    band.firstPos = std::int64_t(Max / 2);
    band.columns = 1000;
    std::vector<std::uint32_t> out(std::size_t(band.rows) * band.columns);
    std::atomic<bool> cancel{true};
    QVERIFY(!residue::render(pool::Pool::instance(), modulus, band, out.data(), &cancel));
    band.step = 16;
    QVERIFY(!residue::render(pool::Pool::instance(), modulus, band, out.data(), &cancel));
    cancel = false;
    QVERIFY(residue::render(pool::Pool::instance(), modulus, band, out.data(), &cancel));
}

// Every m below 300000 and the ends of 32 bits: prime powers of increasing
// primes whose product is m, against isPrime (checked by trial division
// above); primeFactors and isPrimeFactor agree with them.
void TestResidue::factorise()
{
    QVERIFY(residue::factorise(0).empty());
    QVERIFY(residue::factorise(1).empty());
    std::vector<std::uint32_t> ms;
    for (std::uint32_t m = 2; m < 300000; ++m)
        ms.push_back(m);
    for (std::uint32_t m : {4294967291u, 4294967295u, 4294967294u, 4294836225u /* 65535^2 */,
                            2147483648u, 3486784401u /* 3^20 */, 4294967279u})
        ms.push_back(m);
    for (const std::uint32_t m : ms) {
        const std::vector<residue::PrimePower> f = residue::factorise(m);
        const std::vector<std::uint32_t> primes = residue::primeFactors(m);
        u64 product = 1;
        QVERIFY(f.size() == primes.size());
        for (std::size_t i = 0; i < f.size(); ++i) {
            u64 q = 1;
            for (unsigned e = 0; e < f[i].e; ++e)
                q *= f[i].p;
            if (!residue::isPrime(f[i].p) || f[i].e == 0 || q != f[i].q || primes[i] != f[i].p
                || (i > 0 && f[i].p <= f[i - 1].p) || !residue::isPrimeFactor(f[i].p, m))
                QFAIL(qPrintable(QStringLiteral("factors of %1").arg(m)));
            product *= q;
        }
        QVERIFY2(product == m, qPrintable(QString::number(m)));
    }
    QVERIFY(!residue::isPrimeFactor(9, 999));   // divides, not prime
    QVERIFY(!residue::isPrimeFactor(5, 999));   // prime, does not divide
    QVERIFY(!residue::isPrimeFactor(1, 999));
    QVERIFY(!residue::isPrimeFactor(0, 999));
    QVERIFY(residue::isPrimeFactor(37, 999));
    QVERIFY(!residue::isPrimeFactor(4294967311ULL, 999));
}

void TestResidue::digitCount_data()
{
    QTest::addColumn<quint64>("n");
    QTest::addColumn<quint64>("k");
    QTest::addColumn<quint64>("digits");
    // log10 C(n, k) from mpmath's log Gamma at 600 bits (its fractional part
    // in the name: none is close to a whole number, except where said).
    const quint64 big = Max;
    QTest::newRow("1e18, 5e17 (.116)") << big << big / 2 << 301029995663981187ULL;
    QTest::newRow("1e18, 5e17 - 1 (.116)") << big << big / 2 - 1 << 301029995663981187ULL;
    QTest::newRow("1e18, 1e9 (.787)") << big << quint64(Giga) << 9434294477ULL;
    QTest::newRow("1e18 - 1, 3e17 (.098)") << big - 1 << 300000000000000000ULL << 265294995574121479ULL;
    QTest::newRow("1e12, 1e6 (.866)") << quint64(1000000000000ULL) << quint64(1000000) << 6434291ULL;
    QTest::newRow("1e18, 12345678901234567 (.368)") << big << quint64(12345678901234567ULL)
                                                   << 28889969786263360ULL;
    QTest::newRow("999999999999999989, half (.804)") << quint64(999999999999999989ULL)
                                                     << quint64(499999999999999994ULL)
                                                     << 301029995663981183ULL;
    QTest::newRow("2^64 - 1, 2^63 (.248)") << quint64(~0ULL) << quint64(1ULL << 63)
                                           << 5553023288523357123ULL;
    // Exact, from Python's integers.
    QTest::newRow("1e18, 2") << big << quint64(2) << 36ULL;
    QTest::newRow("1e18, 3") << big << quint64(3) << 54ULL;
    QTest::newRow("1e18, 1: a power of ten") << big << quint64(1) << 19ULL;
    QTest::newRow("1e18, 1e18 - 1") << big << big - 1 << 19ULL;
    QTest::newRow("1e18, 1e18") << big << big << 1ULL;
    QTest::newRow("k > n") << quint64(5) << quint64(6) << 1ULL;
    QTest::newRow("5, 2 = 10") << quint64(5) << quint64(2) << 2ULL;
    QTest::newRow("5, 3 = 10") << quint64(5) << quint64(3) << 2ULL;
    // C(n, 2) just either side of 10^35: log10 within 4e-19 of 35.
    QTest::newRow("C(n, 2) just above 10^35") << quint64(447213595499957940ULL) << quint64(2) << 36ULL;
    QTest::newRow("C(n, 2) just below 10^35") << quint64(447213595499957939ULL) << quint64(2) << 35ULL;
    // Too long to write out at any reasonable length: log10 C(n, 312) lies
    // 6.7e-20 above 4908 (counts from Python's integers): the bounds decide
    // only at more than 120 bits, after raising the precision.
    QTest::newRow("C(n, 312) 6.7e-20 above 10^4908") << quint64(625037237292098777ULL) << quint64(312)
                                                    << 4909ULL;
    QTest::newRow("C(n - 1, 312) below 10^4908") << quint64(625037237292098776ULL) << quint64(312)
                                                 << 4908ULL;
    QTest::newRow("C(n, 2) just above 10^20") << quint64(14142135625ULL) << quint64(2) << 21ULL;
    QTest::newRow("C(n, 2) just below 10^20") << quint64(14142135624ULL) << quint64(2) << 20ULL;
}

void TestResidue::digitCount()
{
    QFETCH(quint64, n);
    QFETCH(quint64, k);
    QFETCH(quint64, digits);
    const residue::DigitCount count = residue::digitCount(n, k);
    QVERIFY(count.exact());
    QCOMPARE(count.low, digits);
    QCOMPARE(count.certainDigits(), QString::number(digits).toStdString());
}

// Every cell of rows 0..400 against the length of the number written out.
void TestResidue::digitCountSmall()
{
    for (u64 n = 0; n <= 400; ++n) {
        for (u64 k = 0; k <= n + 1; ++k) {
            const auto written = residue::exactBinomial(n, k, 200);
            QVERIFY(written);
            const residue::DigitCount count = residue::digitCount(n, k);
            if (!count.exact() || count.low != written->size())
                QFAIL(qPrintable(QStringLiteral("C(%1, %2): %3..%4 digits, written out %5")
                                     .arg(n).arg(k).arg(count.low).arg(count.high)
                                     .arg(written->size())));
        }
    }
}

// Too little precision to decide: the bounds still hold the count, and only
// the digits they share are given as certain.
void TestResidue::digitCountBounds()
{
    const std::string truth = "301029995663981187";
    for (unsigned bits : {56u, 60u, 64u}) {
        const residue::DigitCount count = residue::digitCount(Max, Max / 2, bits);
        QVERIFY2(!count.exact(), qPrintable(QString::number(bits)));
        QVERIFY(count.low <= 301029995663981187ULL && 301029995663981187ULL <= count.high);
        const std::string certain = count.certainDigits();
        QVERIFY(certain.size() < truth.size());
        QCOMPARE(truth.substr(0, certain.size()), certain);
    }
    const residue::DigitCount near = residue::digitCount(625037237292098777ULL, 312, 100);
    QCOMPARE(near.low, 4908ULL);
    QCOMPARE(near.high, 4909ULL);
    QCOMPARE(near.certainDigits(), std::string("490"));
    residue::DigitCount c;
    c.low = 998;
    c.high = 1003;
    QCOMPARE(c.certainDigits(), std::string());
    c.low = 301029995663981180ULL;
    c.high = 301029995663981189ULL;
    QCOMPARE(c.certainDigits(), std::string("30102999566398118"));
}

void TestResidue::grids_data()
{
    QTest::addColumn<uint>("m");
    QTest::addColumn<Grid>("grid");
    auto add = [](const char *name, uint m, std::vector<u64> rows, std::vector<std::int64_t> columns,
                  bool centred, u64 prime = 0) {
        Grid g;
        g.rows = std::move(rows);
        g.columns = std::move(columns);
        g.centred = centred;
        if (prime) {
            g.quantity = Quantity::Valuation;
            g.prime = prime;
        }
        QTest::newRow(name) << m << g;
    };
    const i128 half = i128(Max / 2);
    const u64 deep = Max - 16 * 40;
    // 4 x 4 samples in blocks of 16 cells, far down: the middle of the rows,
    // their left ends and their right ends (centred columns run from
    // -ceil(n / 2) to floor(n / 2)).
    add("4x4 in 16 middle 999 (zeros)", 999, samples<u64>(deep, 16, 4, 12), samples<std::int64_t>(-16 * 30, 16, 4, 40), true);
    add("4x4 in 16 left end 999", 999, samples<u64>(deep, 16, 4, 12),
        samples<std::int64_t>(-half - 16 * 10, 16, 4, 40), true);
    add("4x4 in 16 right end 720720", 720720, samples<u64>(deep, 16, 4, 12),
        samples<std::int64_t>(half - 16 * 30, 16, 4, 40), true);
    add("4x4 in 16 aligned left 1000000", 1000000, samples<u64>(deep, 16, 4, 12),
        samples<std::int64_t>(-16 * 5, 16, 4, 40), false);
    add("3x3 in 7 odd blocks 65537", 65537, samples<u64>(Giga + 1, 7, 3, 20),
        samples<std::int64_t>(-7 * 20, 7, 3, 50), true);
    add("2x2 in 3 beyond the last row", 999999, samples<u64>(Max - 3 * 10, 3, 2, 30),
        samples<std::int64_t>(-half - 30, 3, 2, 60), true);
    // Scales that are not whole: 2.5, 7/3 and 0.75 cells a pixel (pixels
    // then repeat cells).
    add("2.5 centred left end 999", 999, centres<u64>(Max - 250, 5, 2, 100),
        centres<std::int64_t>(-half - 40, 5, 2, 160), true);
    add("2.5 aligned 720720", 720720, centres<u64>(Max - 250, 5, 2, 100),
        centres<std::int64_t>(i128(Max) - 300, 5, 2, 160), false);
    add("7/3 middle 524288 (zeros)", 524288, centres<u64>(Max - 700, 7, 3, 90),
        centres<std::int64_t>(-120, 7, 3, 150), true);
    add("0.75 small rows 30", 30, centres<u64>(0, 3, 4, 120), centres<std::int64_t>(-60, 3, 4, 160), true);
    add("2.5 modulus 2 apex", 2, centres<u64>(0, 5, 2, 90), centres<std::int64_t>(-120, 5, 2, 130), true);
    // Far out: 10^15 cells a pixel, the whole triangle.
    add("10^15 a pixel whole triangle (zeros)", 999, centres<u64>(0, 1000000000000000ULL, 1, 60),
        centres<std::int64_t>(-60 * 1000000000000000LL, 1000000000000000ULL, 1, 120), true);
    // Any lists: random rows and columns (the closed form per cell), and
    // narrow grids whose columns have no period but fit in one.
    std::mt19937_64 rng(77);
    std::vector<u64> rr;
    std::vector<std::int64_t> rc;
    for (int i = 0; i < 40; ++i)
        rr.push_back(Max - rng() % 100000);
    rr.push_back(Max + 1);
    rr.push_back(~u64(0));
    for (int j = 0; j < 150; ++j)
        rc.push_back(std::int64_t(rng() % 200000) - 100000 + (j % 3 ? 0 : std::int64_t(half)));
    add("random lists centred 720720", 720720, rr, rc, true);
    add("random lists aligned 999983", 999983, rr, rc, false);
    std::vector<std::int64_t> narrow(rc.begin(), rc.begin() + 50);
    add("random narrow columns 999", 999, samples<u64>(Max - 500, 5, 1, 120), narrow, true);
    std::vector<u64> twoRows(10, Max - 7);
    twoRows.insert(twoRows.end(), 10, Max - 1000);
    std::vector<std::int64_t> leftEnd;
    for (int j = 0; j < 40; ++j)
        leftEnd.push_back(std::int64_t(rng() % 300) - 20);
    add("random narrow columns, rows repeated 999", 999, twoRows, leftEnd, false);
    std::vector<std::int64_t> falling;
    for (int j = 0; j < 100; ++j)
        falling.push_back(std::int64_t(-half) + 40 - 3 * j);
    add("falling columns 1000", 1000, samples<u64>(Max - 300, 3, 1, 80), falling, true);
    // Extremes of 64 bits and a period longer than any the plan takes.
    add("columns at the ends of 64 bits", 999, samples<u64>(Max - 10, 1, 1, 12),
        { std::numeric_limits<std::int64_t>::min(), -half - 1, -half, 0, half, half + 1,
          std::numeric_limits<std::int64_t>::max() }, true);
    add("period 97", 999, samples<u64>(Max - 16 * 20, 16, 1, 20), centres<std::int64_t>(-half, 200, 97, 400),
        true);
    // Valuations.
    add("valuation 2, 4x4 in 16", 2, samples<u64>(deep, 16, 4, 10), samples<std::int64_t>(-half - 40, 16, 4, 40),
        true, 2);
    add("valuation 3, 2.5", 2, centres<u64>(Max - 250, 5, 2, 80), centres<std::int64_t>(-100, 5, 2, 120), true, 3);
    add("valuation 37 aligned", 2, centres<u64>(Giga, 7, 3, 80), centres<std::int64_t>(-10, 7, 3, 120), false, 37);
    add("valuation 999983 random", 2, rr, rc, true, 999983);
    add("valuation above 2^32", 2, samples<u64>(Max - 40, 4, 2, 30), samples<std::int64_t>(i128(half) - 100, 4, 2, 60),
        true, 4294967311ULL);
}

// Every cell against the closed form (Modulus::binomial), or Legendre's
// digit sums for valuations, and the grid on one thread and on three alike.
void TestResidue::grids()
{
    QFETCH(uint, m);
    QFETCH(Grid, grid);
    const Modulus modulus(m);
    const std::size_t W = grid.columns.size();
    std::vector<std::uint32_t> out(grid.rows.size() * W, 12345);
    QVERIFY(residue::render(pool::Pool::instance(), modulus, grid, out.data()));
    u64 inside = 0, other = 0;
    for (std::size_t i = 0; i < grid.rows.size(); ++i) {
        for (std::size_t j = 0; j < W; ++j) {
            const Cell c = gridCell(grid, i, j);
            u64 want = Outside;
            if (c.inside)
                want = grid.quantity == Quantity::Valuation ? legendre(c.n, c.k, grid.prime)
                                                            : modulus.binomial(c.n, c.k);
            const std::uint32_t got = out[i * W + j];
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("cell %1, %2 (n = %3, k = %4): %5, closed form %6")
                                     .arg(i).arg(j).arg(c.n).arg(c.k).arg(got).arg(want)));
            inside += c.inside;
            other += c.inside && want != 0;
        }
    }
    QVERIFY(inside > 0);
    // Far down the middle of the rows nearly every residue is 0; elsewhere
    // residues were really combined.
    if (grid.quantity == Quantity::Residue && !QByteArray(QTest::currentDataTag()).contains("zeros"))
        QVERIFY(other > 0);
    for (unsigned threads : {1u, 3u}) {
        std::vector<std::uint32_t> again(out.size(), 54321);
        QVERIFY(residue::render(pool::Pool::instance(), modulus, grid, again.data(), nullptr, threads));
        QVERIFY(again == out);
    }
}

// Grids of random shape against the closed form: scales a/b (b up to 9),
// 1 to 4 samples a pixel, depths from the apex to 10^18, places from beyond
// the left end to beyond the right end, both layouts, residues for moduli of
// several prime powers and valuations.
void TestResidue::randomGrids()
{
    std::mt19937_64 rng(20260501);
    const uint moduli[] = { 999, 720720, 1000000, 510510, 65536, 999983, 6, 30030, 531441 };
    const u64 depths[] = { 300, Giga, Max / 3, Max };
    int digestsShared = 0;
    for (int round = 0; round < 60; ++round) {
        const u64 a = 1 + rng() % 40, b = 1 + rng() % 9, N = 1 + rng() % 4;
        const std::size_t pixelsH = 6 + rng() % 10, pixelsW = 10 + rng() % 25;
        Grid g;
        g.centred = rng() % 2;
        const u64 depth = depths[rng() % 4];
        const u64 top = depth - std::min<u64>(depth, pixelsH * a / b + rng() % 50);
        // Columns: across the middle, or about either end of the top row.
        const i128 half = i128(top / 2), width = i128(pixelsW * a / b);
        i128 left;
        switch (rng() % 3) {
        case 0: left = (g.centred ? 0 : half) - width / 2; break;
        case 1: left = (g.centred ? -half - i128(top % 2) : 0) - i128(rng() % 40); break;
        default: left = (g.centred ? half : i128(top)) - width + i128(rng() % 40); break;
        }
        // Samples t of pixel x at floor(left + (x + (t + 1/2) / N) a / b).
        auto place = [&](i128 origin, u64 x, u64 t) {
            return origin + i128(((2 * (x * N + t) + 1) * a) / (2 * b * N));
        };
        for (u64 y = 0; y < pixelsH; ++y)
            for (u64 t = 0; t < N; ++t)
                g.rows.push_back(u64(place(top, y, t)));
        for (u64 x = 0; x < pixelsW; ++x)
            for (u64 t = 0; t < N; ++t)
                g.columns.push_back(std::int64_t(place(left, x, t)));
        const uint m = moduli[rng() % std::size(moduli)];
        if (rng() % 4 == 0) {
            g.quantity = Quantity::Valuation;
            g.prime = residue::factorise(m).back().p;
        }
        const Modulus modulus(m);
        const auto prepared = residue::PreparedGrid::prepare(pool::Pool::instance(), modulus, g);
        QVERIFY(prepared);
        digestsShared += prepared->sharedValues() > 0;
        const std::size_t W = g.columns.size();
        std::vector<std::uint32_t> out(g.rows.size() * W, 12345);
        QVERIFY(prepared->render(0, g.rows.size(), 0, W, out.data(), W, nullptr, 2));
        for (std::size_t i = 0; i < g.rows.size(); ++i) {
            for (std::size_t j = 0; j < W; ++j) {
                const Cell c = gridCell(g, i, j);
                u64 want = Outside;
                if (c.inside)
                    want = g.quantity == Quantity::Valuation ? residue::valuation(c.n, c.k, g.prime)
                                                             : modulus.binomial(c.n, c.k);
                if (out[i * W + j] != want)
                    QFAIL(qPrintable(QStringLiteral("round %1, scale %2/%3, %4 samples, modulus %5: "
                                                    "n = %6, k = %7 gives %8, closed form %9")
                                         .arg(round).arg(a).arg(b).arg(N).arg(m).arg(c.n).arg(c.k)
                                         .arg(out[i * W + j]).arg(want)));
            }
        }
    }
    // Most such grids share digests (the others go cell by cell).
    QVERIFY2(digestsShared > 40, qPrintable(QString::number(digestsShared)));
}

// A prepared grid rendered in parts (strips, tiles, one cell, parts that
// reach past the grid) into a wider picture equals the whole.
void TestResidue::gridParts()
{
    const Modulus modulus(999);
    Grid grid;
    grid.centred = true;
    grid.rows = samples<u64>(Max - 16 * 50, 16, 4, 16);
    grid.columns = samples<std::int64_t>(-i128(Max / 2) - 16 * 8, 16, 4, 30);
    const std::size_t H = grid.rows.size(), W = grid.columns.size();
    std::vector<std::uint32_t> whole(H * W);
    QVERIFY(residue::render(pool::Pool::instance(), modulus, grid, whole.data()));
    const auto prepared = residue::PreparedGrid::prepare(pool::Pool::instance(), modulus, grid);
    QVERIFY(prepared);
    struct Part
    {
        std::size_t row, rows, column, columns;
    };
    const Part parts[] = { { 0, 4, 0, W },       { 4, 60, 0, W },   { 13, 7, 9, 33 },
                           { 63, 1, 119, 1 },    { 50, 100, 100, 100 }, { 0, H, 1, W - 2 } };
    for (const Part &part : parts) {
        const std::size_t stride = part.columns + 5;
        std::vector<std::uint32_t> out(part.rows * stride, 777);
        QVERIFY(prepared->render(part.row, part.rows, part.column, part.columns, out.data(), stride,
                                 nullptr, 2));
        for (std::size_t i = 0; i < part.rows; ++i) {
            for (std::size_t j = 0; j < stride; ++j) {
                const std::size_t gi = part.row + i, gj = part.column + j;
                const bool in = gi < H && gj < W && j < part.columns;
                const std::uint32_t want = in ? whole[gi * W + gj] : 777u;
                if (out[i * stride + j] != want)
                    QFAIL(qPrintable(QStringLiteral("part at %1, %2: cell %3, %4")
                                         .arg(part.row).arg(part.column).arg(i).arg(j)));
            }
        }
    }
}

// A supersampled picture far down shares the digests of its values of k and
// n - k: a few for each column and row of pixels, not a few for each cell.
void TestResidue::gridSharing()
{
    Grid grid;
    grid.centred = true;
    grid.rows = samples<u64>(Max - 16 * 200, 16, 4, 200);
    grid.columns = samples<std::int64_t>(-16 * 150, 16, 4, 300);
    const auto prepared = residue::PreparedGrid::prepare(pool::Pool::instance(), Modulus(999), grid);
    QVERIFY(prepared);
    const std::size_t cells = grid.rows.size() * grid.columns.size();
    QVERIFY2(prepared->sharedValues() > 0 && prepared->sharedValues() * 100 < cells,
             qPrintable(QString::number(prepared->sharedValues())));
}

void TestResidue::gridCancelled()
{
    Grid grid;
    grid.rows = samples<u64>(Max - 16 * 200, 16, 4, 200);
    grid.columns = samples<std::int64_t>(std::int64_t(Max / 2), 16, 4, 300);
    std::vector<std::uint32_t> out(grid.rows.size() * grid.columns.size());
    std::atomic<bool> cancel{true};
    QVERIFY(!residue::PreparedGrid::prepare(pool::Pool::instance(), Modulus(999), grid, &cancel));
    QVERIFY(!residue::render(pool::Pool::instance(), Modulus(999), grid, out.data(), &cancel));
    cancel = false;
    const auto prepared = residue::PreparedGrid::prepare(pool::Pool::instance(), Modulus(999), grid, &cancel);
    QVERIFY(prepared);
    cancel = true;
    QVERIFY(!prepared->render(0, grid.rows.size(), 0, grid.columns.size(), out.data(),
                              grid.columns.size(), &cancel));
}

QTEST_APPLESS_MAIN(TestResidue)

#include "tst_residue.moc"
