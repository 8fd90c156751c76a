// The counting engine against cells looked at one by one (Pascal's rule
// mod m, Legendre's digit sums, Lucas: the explorer tests' oracle) in the
// first 160 rows, both layouts, primes, prime powers and composites; far
// down against figures worked out by other means (sums of rows, the
// symmetry of the triangle, moments of the residues), and against the
// self-similarity of blocks of side p^j.

#include "count/Count.h"
#include "tests/explorer/oracle.h"

#include <QtTest>

#include <algorithm>
#include <random>

using count::Count;
using count::Counts;
using count::Region;
using u64 = std::uint64_t;

Q_DECLARE_METATYPE(count::Region)

namespace {

const u64 R = 1000000000000000000ULL; // 10^18
const u64 KStar = R & 0x0F0F0F0F0F0F0F0FULL;
const std::int64_t Half = std::int64_t(R / 2);

Counts counted(u64 m, const Region &region, const count::Limits &limits = {})
{
    const std::optional<Counts> c =
        count::count(pool::Pool::instance(), residue::Modulus(std::uint32_t(m)), region, {}, limits);
    if (!c)
        qFatal("a count without a cancel token came back empty");
    return *c;
}

QString text(Count value) { return QString::fromStdString(count::toString(value)); }

std::vector<std::pair<u64, unsigned>> primePowers(u64 m)
{
    std::vector<std::pair<u64, unsigned>> out;
    for (u64 p = 2; p * p <= m; ++p) {
        unsigned e = 0;
        for (; m % p == 0; m /= p)
            ++e;
        if (e)
            out.emplace_back(p, e);
    }
    if (m > 1)
        out.emplace_back(m, 1);
    return out;
}

// What the cells of the first rows say, one by one.
struct Brute
{
    Count cells = 0, notDivisible = 0;
    bool wholeRows = true; // every row of the region entirely inside it
    std::vector<Count> valuations; // prime powers: every exponent met
    std::vector<Count> residues;   // primes: every residue
};

Brute brute(u64 m, const oracle::Pascal &pascal, const Region &r)
{
    const auto powers = primePowers(m);
    Brute b;
    if (powers.size() == 1 && powers[0].second == 1)
        b.residues.assign(m, 0);
    for (u64 n = r.firstRow; n < r.endRow; ++n) {
        const Count before = b.cells;
        for (std::int64_t place = r.first; place < r.end; ++place) {
            const std::int64_t k = r.centred ? place + std::int64_t(n + 1) / 2 : place;
            if (k < 0 || u64(k) > n)
                continue;
            ++b.cells;
            const u64 residue = pascal(n, u64(k));
            b.notDivisible += residue != 0;
            if (!b.residues.empty())
                ++b.residues[residue];
            if (powers.size() == 1) {
                const unsigned v = oracle::legendre(n, u64(k), powers[0].first);
                if (b.valuations.size() <= v)
                    b.valuations.resize(v + 1, 0);
                ++b.valuations[v];
            }
        }
        b.wholeRows = b.wholeRows && b.cells - before == n + 1;
    }
    return b;
}

// The valuations a count gives: every exponent met for whole rows, those
// below e otherwise.
std::vector<Count> expectedValuations(const Brute &b, unsigned e, bool whole)
{
    std::vector<Count> v = b.valuations;
    if (whole) {
        if (v.empty())
            v.assign(1, 0);
    } else {
        v.resize(e, 0);
    }
    return v;
}

// Lucas in residues, an oracle of its own (no logarithms, no transforms):
// the cells of rows n < N that p does not divide, by residue, as products of
// the Lucas factors C(x, y) mod p multiplied out one by one.
using Hist = std::vector<Count>; // Hist[r]: cells of residue r, r >= 1

Hist times(const Hist &a, const Hist &b, u64 p)
{
    Hist out(p, 0);
    for (u64 r = 1; r < p; ++r)
        if (a[r] != 0)
            for (u64 s = 1; s < p; ++s)
                if (b[s] != 0)
                    out[r * s % p] += a[r] * b[s];
    return out;
}

// Row x < p: C(x, j + 1) = C(x, j) (x - j) / (j + 1).
Hist lucasRow(u64 x, u64 p, const std::vector<u64> &inverse)
{
    Hist out(p, 0);
    u64 c = 1;
    for (u64 j = 0; j <= x; ++j) {
        ++out[c];
        if (j < x)
            c = c * (x - j) % p * inverse[j + 1] % p;
    }
    return out;
}

std::vector<Count> lucasRows(u64 p, u64 N)
{
    std::vector<u64> inverse(p, 1);
    for (u64 i = 2; i < p; ++i)
        inverse[i] = (p - (p / i) * inverse[p % i] % p) % p;
    std::vector<u64> digits;
    for (u64 x = N; x; x /= p)
        digits.push_back(x % p);
    // below[a]: rows 0 .. a - 1 of a block of p rows, for the digits of N.
    std::vector<Hist> below(p + 1);
    Hist sum(p, 0);
    for (u64 a = 0; a <= p; ++a) {
        if (a == p || std::find(digits.begin(), digits.end(), a) != digits.end())
            below[a] = sum;
        if (a < p) {
            const Hist row = lucasRow(a, p, inverse);
            for (u64 r = 1; r < p; ++r)
                sum[r] += row[r];
        }
    }
    Hist one(p, 0), total(p, 0);
    one[1] = 1;
    std::vector<Hist> blocks(digits.size() + 1, one); // p^i rows
    for (std::size_t i = 1; i < blocks.size(); ++i)
        blocks[i] = times(blocks[i - 1], below[p], p);
    // n shares N's digits above place i and has a smaller one at i.
    Hist prefix = one;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const Hist part = times(times(prefix, below[digits[i]], p), blocks[i], p);
        for (u64 r = 1; r < p; ++r)
            total[r] += part[r];
        prefix = times(prefix, lucasRow(digits[i], p, inverse), p);
    }
    Count notZero = 0;
    for (u64 r = 1; r < p; ++r)
        notZero += total[r];
    total[0] = Count(N) * (N + 1) / 2 - notZero;
    return total;
}

} // namespace

class TestCount : public QObject
{
    Q_OBJECT

private slots:
    void smallRegions_data();
    void smallRegions();
    void deepFigures_data();
    void deepFigures();
    void deepRowHistograms();
    void residueMoments_data();
    void residueMoments();
    void rowsResidues_data();
    void rowsResidues();
    void rowsResiduesLucas_data();
    void rowsResiduesLucas();
    void blocks_data();
    void blocks();
    void compositeEstimate();
    void compositeDeep();
    void cancelAndLimits();
    void fromPoolJobs();
};

void TestCount::smallRegions_data()
{
    QTest::addColumn<u64>("modulus");
    QTest::addColumn<bool>("centred");
    for (const u64 m : { 2, 3, 7, 4, 8, 9, 27, 6, 12, 30 })
        for (const bool centred : { false, true })
            QTest::addRow("%llu %s", (unsigned long long)m, centred ? "centred" : "aligned")
                << m << centred;
}

// Whole rows, single rows, and rectangles of every shape in rows 0..159,
// reaching past the triangle on either side, some empty.
void TestCount::smallRegions()
{
    QFETCH(u64, modulus);
    QFETCH(bool, centred);
    const int Rows = 160;
    const oracle::Pascal pascal(std::uint32_t(modulus), Rows);
    const auto powers = primePowers(modulus);
    const unsigned e = powers.size() == 1 ? powers[0].second : 0;

    std::vector<Region> regions;
    for (const u64 n : { 0, 1, 2, 10, 26, 27, 63, 100, 159 })
        regions.push_back(Region::row(n));
    for (const u64 end : { 0, 1, 9, 10, 64, 81, 160 })
        regions.push_back(Region::rows(0, end));
    regions.push_back(Region::rows(17, 90));
    std::mt19937_64 random(modulus * 2 + centred);
    for (int i = 0; i < 150; ++i) {
        const u64 a = random() % Rows, b = a + random() % (Rows - a + 1);
        const std::int64_t low = centred ? -85 : -5, span = centred ? 170 : 170;
        const std::int64_t c = low + std::int64_t(random() % span);
        const std::int64_t d = c + std::int64_t(random() % 90) - 3;
        regions.push_back(centred ? Region::centredColumns(a, b, c, d) : Region::aligned(a, b, c, d));
    }
    // The note's worked examples.
    regions.push_back(centred ? Region::centredColumns(5, 9, 0, 2) : Region::aligned(4, 8, 1, 3));

    for (const Region &r : regions) {
        const Brute b = brute(modulus, pascal, r);
        const Counts c = counted(modulus, r);
        const QByteArray where = QStringLiteral("rows %1..%2, places %3..%4")
                                     .arg(r.firstRow)
                                     .arg(r.endRow)
                                     .arg(r.first)
                                     .arg(r.end)
                                     .toLatin1();
        QVERIFY2(c.exact, where);
        QVERIFY2(c.cells == b.cells, where);
        QVERIFY2(c.notDivisible == b.notDivisible, where + " " + text(c.notDivisible).toLatin1()
                                                       + " " + text(b.notDivisible).toLatin1());
        QVERIFY2(c.low == c.notDivisible && c.high == c.notDivisible, where);
        const bool whole = b.wholeRows;
        if (e != 0 && r.endRow > r.firstRow && r.end > r.first)
            QVERIFY2(c.valuations == expectedValuations(b, e, whole), where);
        if (e == 0)
            QVERIFY2(c.valuations.empty(), where);
        // Residues of whole rows: of one row for any prime, of several
        // for primes below MaxRowsResiduePrime (all here).
        if (whole && e == 1 && r.endRow > r.firstRow && r.end > r.first)
            QVERIFY2(c.residues == b.residues, where);
        else
            QVERIFY2(c.residues.empty(), where);
    }
}

void TestCount::deepFigures_data()
{
    QTest::addColumn<u64>("modulus");
    QTest::addColumn<Region>("region");
    QTest::addColumn<QString>("expected");
    const u64 p = 999983;
    // Rows from 10^18: Fine's products and their Kummer counterparts.
    QTest::newRow("row 10^18 mod 2") << u64(2) << Region::row(R) << "16777216";
    QTest::newRow("row 10^18 mod 3") << u64(3) << Region::row(R) << "14693280768";
    QTest::newRow("row 10^18 mod 999983") << p << Region::row(R) << "443596608";
    QTest::newRow("row 10^18 mod 4") << u64(4) << Region::row(R) << "117440512";
    QTest::newRow("row 10^18 mod 9") << u64(9) << Region::row(R) << "217950331392";
    QTest::newRow("row 10^18 mod 2^19") << u64(1 << 19) << Region::row(R) << "215161282670080";
    // The first 10^18 rows.
    QTest::newRow("rows mod 2") << u64(2) << Region::rows(0, R) << "28592724244560629985000231705";
    QTest::newRow("rows mod 3") << u64(3) << Region::rows(0, R)
                                << "200443625511149396532497757696";
    QTest::newRow("rows mod 999983")
        << p << Region::rows(0, R) << "124987626173320038662299584292710432";
    QTest::newRow("rows mod 4") << u64(4) << Region::rows(0, R) << "218264398042699731799620092808";
    QTest::newRow("rows mod 9") << u64(9) << Region::rows(0, R)
                                << "2050762166202289057002509195520";
    QTest::newRow("rows mod 2^19") << u64(1 << 19) << Region::rows(0, R)
                                   << "30619081534782337638003490666403971";
    // Rectangles just below row 10^18, against sums of rows.
    std::int64_t k3 = 0; // the digits of 10^18 in base 3 at odd places
    {
        u64 x = R, power = 1;
        for (int i = 0; x; ++i, x /= 3, power *= 3)
            if (i % 2 == 1)
                k3 += std::int64_t((x % 3) * power);
    }
    const std::int64_t k6 = std::int64_t(2000 + 400 * p + 25 * p * p);
    const std::int64_t ks = std::int64_t(KStar);
    const std::int64_t G = 1000000000, T = 1000000000000;
    QTest::newRow("aligned mod 2") << u64(2) << Region::aligned(R, R + 1000, ks - G, ks + G)
                                   << "6673536";
    QTest::newRow("aligned mod 3") << u64(3) << Region::aligned(R, R + 1000, k3 - T, k3 + T)
                                   << "4778227584";
    QTest::newRow("aligned mod 999983") << p << Region::aligned(R, R + 1000, k6 - G, k6 + G)
                                        << "4698918000";
    QTest::newRow("aligned mod 4") << u64(4) << Region::aligned(R, R + 256, ks - T, ks + T)
                                   << "323979264";
    QTest::newRow("aligned mod 9") << u64(9) << Region::aligned(R, R + 256, k3 - G, k3 + G)
                                   << "303019056";
    QTest::newRow("aligned mod 2^19")
        << u64(1 << 19) << Region::aligned(R, R + 64, ks - 100000 * G, ks + 100000 * G)
        << "308116902105343";
    // Centred: the left end of the rows, then narrow bands about k*.
    const std::int64_t w = std::int64_t(1) << 40;
    for (const auto &[m, figure] : std::vector<std::pair<u64, const char *>>{
             { 2, "427080236" }, { 3, "3583638971" }, { p, "9397586000" }, { 4, "2371863744" },
             { 1 << 19, "243499807578142" } })
        QTest::addRow("centred left end mod %llu", (unsigned long long)m)
            << m << Region::centredColumns(R, R + 1000, -Half, -Half + w) << figure;
    QTest::newRow("centred about k* mod 2")
        << u64(2) << Region::centredColumns(R, R + 40, ks - Half - 200, ks - Half + 200) << "297";
    QTest::newRow("centred about k* mod 2^19")
        << u64(1 << 19) << Region::centredColumns(R, R + 40, ks - Half - 200, ks - Half + 200)
        << "13222";
    // The left half by symmetry: (all rows - the central column) / 2.
    QTest::newRow("left half mod 2") << u64(2) << Region::centredColumns(0, R, -Half, 0)
                                     << "14296362122280314992500115852";
    QTest::newRow("left half mod 3")
        << u64(3) << Region::centredColumns(R, R + 1000000000000000, -std::int64_t(R), 0)
        << "345994923102081745997823232";
    QTest::newRow("left half mod 999983")
        << p << Region::centredColumns(R, R + 1000000000000000, -std::int64_t(R), 0)
        << "137866220196689732137953972000";
    // Several primes, where only one leaves cells: exact.
    for (const u64 m : { 6, 510510 })
        QTest::addRow("composite %llu, one prime left", (unsigned long long)m)
            << m << Region::centredColumns(R - 1000000000000000, R, -1000000000000000, 0)
            << "1946786303834943813636864";
}

void TestCount::deepFigures()
{
    QFETCH(u64, modulus);
    QFETCH(Region, region);
    QFETCH(QString, expected);
    const Counts c = counted(modulus, region);
    QVERIFY(c.exact);
    QCOMPARE(text(c.notDivisible), expected);
}

// Whole histograms of row 10^18: exponents of 2, residues mod 7 and mod
// 999983 (whose sums the moments check below).
void TestCount::deepRowHistograms()
{
    const Counts two = counted(2, Region::row(R));
    QVERIFY(two.valuations.size() >= 6);
    const char *const exponents[] = { "16777216",   "100663296",  "394264576",
                                      "1222639616", "3327131648", "8366063616" };
    for (int j = 0; j < 6; ++j)
        QCOMPARE(text(two.valuations[std::size_t(j)]), QString::fromLatin1(exponents[j]));
    Count sum = 0;
    for (const Count v : two.valuations)
        sum += v;
    QVERIFY(sum == Count(R) + 1);

    const Counts seven = counted(7, Region::row(R));
    const std::vector<Count> sevens = { R + 1 - 232243200000ULL, 38709854208ULL, 38709854208ULL,
                                        38712508416ULL,          38701891584ULL, 38704545792ULL,
                                        38704545792ULL };
    QVERIFY(seven.residues == sevens);

    const Counts big = counted(999983, Region::row(R));
    QCOMPARE(big.residues.size(), std::size_t(999983));
    QVERIFY(big.residues[1] == 480);
    QVERIFY(big.residues[999982] == 400);
    QVERIFY(*std::max_element(big.residues.begin() + 1, big.residues.end()) == 896);
    QVERIFY(big.residues[0] == R + 1 - 443596608ULL);
}

void TestCount::residueMoments_data()
{
    QTest::addColumn<u64>("p");
    QTest::addColumn<u64>("n");
    // Digits far from 0 and p - 1 make dense histograms (the transforms);
    // digits p - 1 give C(p - 1, j) = +-1; small digits sparse ones.
    QTest::newRow("65537, dense digits") << u64(65537) << u64(30000 + 31000 * 65537ULL + 7 * 65537ULL * 65537ULL);
    // Four such digits: the last product has entries past 2^31, where the
    // two transforms' primes disagree and only their remainders together
    // give the count.
    QTest::newRow("65537, four dense digits")
        << u64(65537) << u64(31000 + 30000 * 65537ULL + 29000 * 65537ULL * 65537ULL
                             + 10000 * 65537ULL * 65537ULL * 65537ULL);
    QTest::newRow("65537, every digit p - 1") << u64(65537) << u64(65537ULL * 65537ULL * 65537ULL - 1);
    QTest::newRow("1009, deep") << u64(1009) << u64(R - 12345);
    QTest::newRow("999983, 10^18") << u64(999983) << u64(R);
}

// Sum of H[r] r^i over the residues r = sum over the row of C(n, k)^i: for
// i = 0 the cells not divisible (Fine's product), for i = 1 2^n, for i = 2
// C(2n, n), all mod p (Lucas).
void TestCount::residueMoments()
{
    QFETCH(u64, p);
    QFETCH(u64, n);
    const Counts c = counted(p, Region::row(n));
    QCOMPARE(c.residues.size(), std::size_t(p));
    u64 product = 1;
    for (u64 x = n; x; x /= p)
        product *= x % p + 1;
    u64 cells = 0, first = 0, second = 0;
    for (u64 r = 1; r < p; ++r) {
        const u64 h = u64(c.residues[r] % p);
        cells += u64(c.residues[r]);
        first = (first + h * r) % p;
        second = (second + h * (r * r % p)) % p;
    }
    QCOMPARE(cells, product);
    QVERIFY(c.residues[0] == n + 1 - product);
    u64 twoPower = 1, base = 2;
    for (u64 e = n; e; e >>= 1, base = base * base % p)
        if (e & 1)
            twoPower = twoPower * base % p;
    QCOMPARE(first, twoPower);
    QCOMPARE(second, u64(oracle::lucas(2 * n, n, std::uint32_t(p))));
}

void TestCount::rowsResidues_data()
{
    QTest::addColumn<u64>("p");
    QTest::addColumn<u64>("first");
    QTest::addColumn<u64>("end");
    QTest::newRow("3, the first 10^18 rows") << u64(3) << u64(0) << u64(R);
    QTest::newRow("7, rows near 10^18") << u64(7) << u64(R - 123456789) << u64(R + 1);
    QTest::newRow("997, the first 10^18 rows") << u64(997) << u64(0) << u64(R);
    QTest::newRow("2, odd rows count") << u64(2) << u64(5) << u64(R);
    const u64 p = 32749; // the largest prime below MaxRowsResiduePrime
    QTest::newRow("32749, the first 10^18 + 1 rows") << p << u64(0) << u64(R + 1);
    QTest::newRow("32749, p^4 - 1 rows (every digit p - 1)") << p << u64(0) << p * p * p * p - 1;
    QTest::newRow("32749, rows p^4 - p .. 2^62") << p << p * p * p * p - p << count::MaxEndRow;
}

// The residues of many whole rows far down: they add up to the cells not
// divisible, and sum r H[r] = sum of 2^n over the rows, mod p.
void TestCount::rowsResidues()
{
    QFETCH(u64, p);
    QFETCH(u64, first);
    QFETCH(u64, end);
    const Counts c = counted(p, Region::rows(first, end));
    QCOMPARE(c.residues.size(), std::size_t(p));
    Count notZero = 0;
    u64 moment = 0;
    for (u64 r = 1; r < p; ++r) {
        notZero += c.residues[r];
        moment = (moment + u64(c.residues[r] % p) * r) % p;
    }
    QCOMPARE(text(notZero), text(c.notDivisible));
    QCOMPARE(text(c.residues[0]), text(c.cells - c.notDivisible));
    const auto twoPower = [p](u64 e) {
        u64 result = 1 % p, base = 2 % p;
        for (; e; e >>= 1, base = base * base % p)
            if (e & 1)
                result = result * base % p;
        return result;
    };
    // 2^first + ... + 2^(end - 1) = 2^end - 2^first; p = 2: every row's is 0.
    const u64 expected = p == 2 ? 0 : (twoPower(end) + p - twoPower(first)) % p;
    QCOMPARE(moment, expected);
}

void TestCount::rowsResiduesLucas_data()
{
    QTest::addColumn<u64>("p");
    QTest::addColumn<u64>("first");
    QTest::addColumn<u64>("end");
    const u64 a = 1009, b = 7919;
    QTest::newRow("2, 3^20 + 17 rows") << u64(2) << u64(0) << u64(3486784418ULL);
    QTest::newRow("3, rows 12345 .. 3^25 - 1") << u64(3) << u64(12345) << u64(847288609443ULL);
    QTest::newRow("5, 10^15 rows") << u64(5) << u64(0) << u64(1000000000000000ULL);
    QTest::newRow("7, 7^20 rows") << u64(7) << u64(0) << u64(79792266297612001ULL);
    QTest::newRow("11, rows 10^9 .. 10^18") << u64(11) << u64(1000000000) << R;
    QTest::newRow("257, rows near 10^18") << u64(257) << u64(R - 999) << u64(R + 1);
    QTest::newRow("1009, 300 rows") << a << u64(0) << u64(300);
    QTest::newRow("1009, 3 p^2 + 5 p + 7 rows") << a << u64(0) << 3 * a * a + 5 * a + 7;
    QTest::newRow("1009, rows p^2 - 3 .. 2 p^3") << a << a * a - 3 << 2 * a * a * a + 1;
    QTest::newRow("1009, p^3 - 1 rows (every digit p - 1)") << a << u64(0) << a * a * a - 1;
    QTest::newRow("7919, 250 rows") << b << u64(0) << u64(250);
    QTest::newRow("7919, p^2 rows (a whole block)") << b << u64(0) << b * b;
    QTest::newRow("7919, 2 p^2 + (p - 1) p + 1 rows") << b << u64(0) << 2 * b * b + (b - 1) * b + 1;
    QTest::newRow("7919, rows p .. 3 p^2 + 2") << b << b << 3 * b * b + 2;
}

// Whole rows counted by residue against Lucas's theorem multiplied out in
// residues, and against the cells one by one where there are few rows.
void TestCount::rowsResiduesLucas()
{
    QFETCH(u64, p);
    QFETCH(u64, first);
    QFETCH(u64, end);
    const Counts c = counted(p, Region::rows(first, end));
    std::vector<Count> expected = lucasRows(p, end);
    const std::vector<Count> before = lucasRows(p, first);
    for (u64 r = 0; r < p; ++r)
        expected[r] -= before[r];
    QCOMPARE(c.residues.size(), std::size_t(p));
    for (u64 r = 0; r < p; ++r)
        QVERIFY2(c.residues[r] == expected[r],
                 qPrintable(QStringLiteral("residue %1: %2, expected %3")
                                .arg(r)
                                .arg(text(c.residues[r]))
                                .arg(text(expected[r]))));
    if (end <= 400) {
        const oracle::Pascal pascal{ std::uint32_t(p), int(end) };
        QVERIFY(brute(p, pascal, Region::rows(first, end)).residues == c.residues);
    }
}

void TestCount::blocks_data()
{
    QTest::addColumn<u64>("p");
    QTest::addColumn<int>("j");
    QTest::addColumn<u64>("A");
    QTest::addColumn<u64>("B");
    QTest::newRow("2^40 at (909494, 344084)") << u64(2) << 40 << u64(909494) << u64(344084);
    QTest::newRow("999983^2 at (1000034, 30)") << u64(999983) << 2 << u64(1000034) << u64(30);
    std::mt19937_64 random(7);
    for (const auto &[p, j] : std::vector<std::pair<u64, int>>{
             { 2, 50 }, { 3, 30 }, { 5, 20 }, { 7, 18 }, { 101, 7 }, { 2, 3 } })
        for (int i = 0; i < 6; ++i) {
            u64 side = 1;
            for (int t = 0; t < j; ++t)
                side *= p;
            const u64 A = random() % (count::MaxEndRow / side);
            // Half the time B's digits fit under A's, where C(A, B) is not
            // divisible by p.
            u64 B = 0, power = 1;
            for (u64 x = A; x; x /= p, power *= p)
                B += power * (i % 2 == 0 ? random() % (x % p + 1) : random() % p);
            B = std::min(B, A);
            QTest::addRow("%llu^%d at (%llu, %llu)", (unsigned long long)p, j,
                          (unsigned long long)A, (unsigned long long)B)
                << p << j << A << B;
        }
}

// The block of side p^j at (A, B), aligned, holds (p(p + 1) / 2)^j cells
// not divisible by p when p does not divide C(A, B), otherwise none.
void TestCount::blocks()
{
    QFETCH(u64, p);
    QFETCH(int, j);
    QFETCH(u64, A);
    QFETCH(u64, B);
    u64 side = 1;
    Count expected = 1;
    for (int t = 0; t < j; ++t) {
        side *= p;
        expected *= Count(p * (p + 1) / 2);
    }
    if (oracle::lucas(A, B, std::uint32_t(p)) == 0)
        expected = 0;
    const Counts c = counted(p, Region::aligned(A * side, (A + 1) * side, std::int64_t(B * side),
                                                std::int64_t((B + 1) * side)));
    QCOMPARE(text(c.notDivisible), text(expected));
}

// A composite modulus forced to sample a region small enough to look at:
// flagged, its interval holds the truth and lies within the bounds that
// hold for certain.
void TestCount::compositeEstimate()
{
    const oracle::Pascal pascal6(6, 200), pascal2(2, 200), pascal3(3, 200);
    count::Limits sampled;
    sampled.enumerate = 0;
    sampled.samples = 400;
    int held = 0, tried = 0;
    for (const Region &r : { Region::rows(0, 200), Region::aligned(40, 200, 10, 120),
                             Region::centredColumns(50, 200, -60, 40),
                             Region::centredColumns(100, 190, 0, 95) }) {
        const Brute truth = brute(6, pascal6, r);
        const Count a = brute(2, pascal2, r).notDivisible, b = brute(3, pascal3, r).notDivisible;
        QVERIFY(a != 0 && b != 0);
        for (u64 seed = 1; seed <= 10; ++seed) {
            sampled.seed = seed;
            const Counts c = counted(6, r, sampled);
            QVERIFY(!c.exact);
            QVERIFY(c.cells == truth.cells);
            QVERIFY(c.low <= c.notDivisible && c.notDivisible <= c.high);
            QVERIFY(c.low >= std::max(a, b));
            QVERIFY(c.high <= std::min(truth.cells, a + b));
            ++tried;
            held += c.low <= truth.notDivisible && truth.notDivisible <= c.high;
        }
        // Looked at cell by cell, the same region is exact.
        const Counts exact = counted(6, r);
        QVERIFY(exact.exact);
        QVERIFY(exact.notDivisible == truth.notDivisible);
    }
    // A 95 % interval: allow a few misses in 40.
    QVERIFY2(held >= 35, QByteArray::number(held) + " of " + QByteArray::number(tried));
}

// Far down, with both primes leaving cells, only an estimate: within the
// certain bounds, the counts of 2 and of 3 there.
void TestCount::compositeDeep()
{
    const Region r = Region::centredColumns(R - 1000000000000000, R, -Half - 500000000000000,
                                            -Half + 500000000000000);
    const Counts c = counted(6, r);
    QVERIFY(!c.exact);
    const Count a = counted(2, r).notDivisible, b = counted(3, r).notDivisible;
    QVERIFY(a != 0 && b != 0);
    QVERIFY(c.low >= std::max(a, b));
    QVERIFY(c.high <= a + b);
    QVERIFY(c.low <= c.notDivisible && c.notDivisible <= c.high);
    QCOMPARE(text(std::max(a, b)), QStringLiteral("1404115387767372845128448"));
}

void TestCount::cancelAndLimits()
{
    pool::CancelToken cancelled;
    cancelled.cancel();
    const residue::Modulus six(6), prime(999983);
    QVERIFY(!count::count(pool::Pool::instance(), six, Region::rows(0, 1000), cancelled));
    QVERIFY(!count::count(pool::Pool::instance(), prime, Region::row(R), cancelled));
    // No residues of several rows for a prime past the limit.
    QVERIFY(32749 < count::MaxRowsResiduePrime && 32771 >= count::MaxRowsResiduePrime);
    QVERIFY(counted(32771, Region::rows(0, 100)).residues.empty());
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             count::count(pool::Pool::instance(), prime,
                                          Region::rows(0, count::MaxEndRow + 1)));
    // An empty region: nothing, exactly.
    const Counts none = counted(4, Region::aligned(10, 10, 0, 5));
    QVERIFY(none.exact && none.cells == 0 && none.notDivisible == 0);
}

// Counts run as the pool's jobs, as a window's would, several at once: each
// splits its own work over the same pool (a row's residues, a composite's
// cells) and still finishes with the figures counted on this thread.
void TestCount::fromPoolJobs()
{
    struct Case
    {
        u64 m;
        Region region;
    };
    const std::vector<Case> cases = { { 999983, Region::row(R) },
                                      { 6, Region::rows(0, 3000) },
                                      { 1 << 19, Region::rows(0, R) },
                                      { 30, Region::centredColumns(1000, 3000, -500, 500) } };
    std::vector<Counts> expected;
    for (const Case &c : cases)
        expected.push_back(counted(c.m, c.region));
    std::vector<std::optional<Counts>> results(cases.size());
    {
        pool::Queue queue;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            pool::Job job;
            job.work = [&results, &cases, i, token = job.token] {
                results[i] = count::count(pool::Pool::instance(),
                                          residue::Modulus(std::uint32_t(cases[i].m)),
                                          cases[i].region, token);
            };
            queue.post(std::move(job));
        }
        queue.wait();
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        QVERIFY(results[i].has_value());
        QVERIFY(results[i]->notDivisible == expected[i].notDivisible);
        QVERIFY(results[i]->residues == expected[i].residues);
        QVERIFY(results[i]->valuations == expected[i].valuations);
    }
}

QTEST_GUILESS_MAIN(TestCount)
#include "tst_count.moc"
