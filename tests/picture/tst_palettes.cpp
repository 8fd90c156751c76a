// The palettes' registry against what was published, and how far the
// palettes marked safe keep their classes apart for eyes that lack one kind
// of cone. The colour science is written here, from its papers, and checked
// against their published test data: none of it comes from the program.

#include "picture/Palettes.h"
#include "picture/Picture.h"

#include <QtTest>

#include <array>
#include <cmath>
#include <set>

namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;

// Machado, Oliveira and Fernandes (2009), "A physiologically-based model for
// simulation of color vision deficiency", IEEE TVCG 15(6): the matrices of
// severity 1.0, applied to linear RGB.
const Mat Protanopia = { { { 0.152286, 1.052583, -0.204868 },
                           { 0.114503, 0.786281, 0.099216 },
                           { -0.003882, -0.048116, 1.051998 } } };
const Mat Deuteranopia = { { { 0.367322, 0.860646, -0.227968 },
                             { 0.280085, 0.672501, 0.047413 },
                             { -0.011820, 0.042940, 0.968881 } } };
const Mat Tritanopia = { { { 1.255528, -0.076749, -0.178779 },
                           { -0.078411, 0.930809, 0.147602 },
                           { 0.004733, 0.691367, 0.303900 } } };
const Mat Normal = { { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } };

double linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// CIELAB (D65 white) of an sRGB colour as an eye sees it through `eye`.
Vec lab(QRgb rgb, const Mat &eye)
{
    const Vec in = { linear(qRed(rgb)), linear(qGreen(rgb)), linear(qBlue(rgb)) };
    Vec s{};
    for (int i = 0; i < 3; ++i)
        s[i] = std::clamp(eye[i][0] * in[0] + eye[i][1] * in[1] + eye[i][2] * in[2], 0.0, 1.0);
    const double x = 0.4124564 * s[0] + 0.3575761 * s[1] + 0.1804375 * s[2];
    const double y = 0.2126729 * s[0] + 0.7151522 * s[1] + 0.0721750 * s[2];
    const double z = 0.0193339 * s[0] + 0.1191920 * s[1] + 0.9503041 * s[2];
    const auto f = [](double t) {
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    const double fx = f(x / 0.95047), fy = f(y), fz = f(z / 1.08883);
    return { 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz) };
}

double degrees(double radians)
{
    return radians * 180.0 / M_PI;
}
double radians(double degrees)
{
    return degrees * M_PI / 180.0;
}

// CIEDE2000, as Sharma, Wu and Dalal (2005) write it out.
double deltaE2000(const Vec &one, const Vec &two)
{
    const double L1 = one[0], a1 = one[1], b1 = one[2];
    const double L2 = two[0], a2 = two[1], b2 = two[2];
    const double meanC = (std::hypot(a1, b1) + std::hypot(a2, b2)) / 2;
    const double c7 = std::pow(meanC, 7);
    const double G = 0.5 * (1 - std::sqrt(c7 / (c7 + std::pow(25.0, 7))));
    const double a1p = (1 + G) * a1, a2p = (1 + G) * a2;
    const double C1 = std::hypot(a1p, b1), C2 = std::hypot(a2p, b2);
    const auto hue = [](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        const double h = degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(b1, a1p), h2 = hue(b2, a2p);
    const double dL = L2 - L1, dC = C2 - C1;
    double dh = 0;
    if (C1 * C2 != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2 * std::sqrt(C1 * C2) * std::sin(radians(dh / 2));
    const double L = (L1 + L2) / 2, C = (C1 + C2) / 2;
    double h = h1 + h2;
    if (C1 * C2 != 0) {
        if (std::abs(h1 - h2) <= 180)
            h = (h1 + h2) / 2;
        else
            h = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double T = 1 - 0.17 * std::cos(radians(h - 30)) + 0.24 * std::cos(radians(2 * h))
                     + 0.32 * std::cos(radians(3 * h + 6)) - 0.20 * std::cos(radians(4 * h - 63));
    const double dTheta = 30 * std::exp(-std::pow((h - 275) / 25, 2));
    const double C7 = std::pow(C, 7);
    const double RC = 2 * std::sqrt(C7 / (C7 + std::pow(25.0, 7)));
    const double SL = 1 + 0.015 * (L - 50) * (L - 50) / std::sqrt(20 + (L - 50) * (L - 50));
    const double SC = 1 + 0.045 * C, SH = 1 + 0.015 * C * T;
    const double RT = -std::sin(radians(2 * dTheta)) * RC;
    return std::sqrt(std::pow(dL / SL, 2) + std::pow(dC / SC, 2) + std::pow(dH / SH, 2)
                     + RT * (dC / SC) * (dH / SH));
}

// The colours a palette shows for n classes: a ramp's n evenly spaced
// samples, a categorical palette's first n.
std::vector<QRgb> classColours(const picture::Palette &palette, int n)
{
    std::vector<QRgb> colours;
    for (int i = 0; i < n; ++i)
        colours.push_back(palette.kind == picture::PaletteKind::Ramp
                              ? palette.at(n == 1 ? 0.0 : double(i) / (n - 1))
                              : palette.at(i));
    return colours;
}

// The least CIEDE2000 between two of the colours for any of the eyes.
double leastDifference(const std::vector<QRgb> &colours, QString *where)
{
    const std::pair<const char *, const Mat *> eyes[] = {
        { "normal", &Normal },
        { "protanopia", &Protanopia },
        { "deuteranopia", &Deuteranopia },
        { "tritanopia", &Tritanopia },
    };
    double least = 1e9;
    for (const auto &[name, eye] : eyes)
        for (std::size_t i = 0; i < colours.size(); ++i)
            for (std::size_t j = i + 1; j < colours.size(); ++j) {
                const double d = deltaE2000(lab(colours[i], *eye), lab(colours[j], *eye));
                if (d < least) {
                    least = d;
                    *where = QStringLiteral("%1, classes %2 and %3").arg(name).arg(i).arg(j);
                }
            }
    return least;
}

const picture::Palette &named(const char *name)
{
    const picture::Palette *p = picture::paletteNamed(name);
    if (!p)
        qFatal("no palette %s", name);
    return *p;
}

constexpr QRgb Fg = 0xFF000000u, Bg = 0xFFFFFFFFu;

} // namespace

class TestPalettes : public QObject
{
    Q_OBJECT

private slots:
    void deltaE_data();
    void deltaE();
    void published_data();
    void published();
    void registry();
    void safe_data();
    void safe();
    void defaults();
    void phase_data();
    void phase();
    void classes();
    void refusals_data();
    void refusals();
};

// Sharma, Wu and Dalal's test pairs (Color Res. Appl. 30(1), 2005, table 1):
// the maths of the safety check, checked first.
void TestPalettes::deltaE_data()
{
    QTest::addColumn<double>("L1");
    QTest::addColumn<double>("a1");
    QTest::addColumn<double>("b1");
    QTest::addColumn<double>("L2");
    QTest::addColumn<double>("a2");
    QTest::addColumn<double>("b2");
    QTest::addColumn<double>("expected");
    QTest::newRow("1") << 50.0 << 2.6772 << -79.7751 << 50.0 << 0.0 << -82.7485 << 2.0425;
    QTest::newRow("7") << 50.0 << 0.0 << 0.0 << 50.0 << -1.0 << 2.0 << 2.3669;
    QTest::newRow("17") << 50.0 << 2.5 << 0.0 << 73.0 << 25.0 << -18.0 << 27.1492;
    QTest::newRow("25") << 60.2574 << -34.0099 << 36.2677 << 60.4626 << -34.1751 << 39.4387
                        << 1.2644;
    QTest::newRow("34") << 2.0776 << 0.0795 << -1.1350 << 0.9033 << -0.0636 << -0.5514 << 0.9082;
}

void TestPalettes::deltaE()
{
    QFETCH(double, L1);
    QFETCH(double, a1);
    QFETCH(double, b1);
    QFETCH(double, L2);
    QFETCH(double, a2);
    QFETCH(double, b2);
    QFETCH(double, expected);
    QVERIFY(std::abs(deltaE2000({ L1, a1, b1 }, { L2, a2, b2 }) - expected) < 5e-5);
    QVERIFY(std::abs(deltaE2000({ L2, a2, b2 }, { L1, a1, b1 }) - expected) < 5e-5);
}

// The ramps at entries 0, 17, 34, ..., 255 of matplotlib's 256-entry
// tables: cividis as _cm_listed.py gives it (channels 0..1), the others as
// d3-scale-chromatic's 8-bit strings of the same tables.
void TestPalettes::published_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("entry");
    QTest::addColumn<double>("r");
    QTest::addColumn<double>("g");
    QTest::addColumn<double>("b");
    const auto hex = [](const char *name, int entry, QRgb c) {
        QTest::addRow("%s %d", name, entry) << QByteArray(name) << entry << qRed(c) / 255.0
                                            << qGreen(c) / 255.0 << qBlue(c) / 255.0;
    };
    const auto unit = [](int entry, double r, double g, double b) {
        QTest::addRow("cividis %d", entry) << QByteArray("cividis") << entry << r << g << b;
    };
    unit(0, 0.000000, 0.135112, 0.304751);
    unit(17, 0.000000, 0.181610, 0.421859);
    unit(34, 0.117612, 0.225935, 0.434308);
    unit(51, 0.208926, 0.272546, 0.424809);
    unit(68, 0.279411, 0.318677, 0.423031);
    unit(85, 0.342246, 0.364939, 0.428559);
    unit(102, 0.401418, 0.411790, 0.440708);
    unit(119, 0.458366, 0.459552, 0.460457);
    unit(136, 0.517920, 0.508454, 0.472707);
    unit(153, 0.582087, 0.558670, 0.468118);
    unit(170, 0.648222, 0.610553, 0.454801);
    unit(187, 0.716177, 0.664384, 0.432386);
    unit(204, 0.785965, 0.720438, 0.399613);
    unit(221, 0.857809, 0.778969, 0.353259);
    unit(238, 0.932180, 0.840159, 0.285880);
    unit(255, 0.995737, 0.909344, 0.217772);
    using Entries = std::array<QRgb, 16>;
    const std::pair<const char *, Entries> hexes[] = {
        { "viridis", { 0x440154, 0x481a6c, 0x472f7d, 0x414487, 0x39568c, 0x31688e, 0x2a788e,
                       0x23888e, 0x1f988b, 0x22a884, 0x35b779, 0x54c568, 0x7ad151, 0xa5db36,
                       0xd2e21b, 0xfde725 } },
        { "magma", { 0x000004, 0x0b0924, 0x20114b, 0x3b0f70, 0x57157e, 0x721f81, 0x8c2981,
                     0xa8327d, 0xc43c75, 0xde4968, 0xf1605d, 0xfa7f5e, 0xfe9f6d, 0xfebf84,
                     0xfddea0, 0xfcfdbf } },
        { "inferno", { 0x000004, 0x0c0826, 0x240c4f, 0x420a68, 0x5d126e, 0x781c6d, 0x932667,
                       0xae305c, 0xc73e4c, 0xdd513a, 0xed6925, 0xf8850f, 0xfca50a, 0xfac62d,
                       0xf2e661, 0xfcffa4 } },
    };
    for (const auto &[name, colours] : hexes)
        for (int i = 0; i < 16; ++i)
            hex(name, 17 * i, colours[std::size_t(i)]);
}

void TestPalettes::published()
{
    QFETCH(QByteArray, name);
    QFETCH(int, entry);
    QFETCH(double, r);
    QFETCH(double, g);
    QFETCH(double, b);
    const QRgb c = named(name.constData()).at(entry / 255.0);
    const auto near = [](int got, double want) { return std::abs(got - want * 255.0) <= 0.5 + 1e-9; };
    QVERIFY2(near(qRed(c), r) && near(qGreen(c), g) && near(qBlue(c), b),
             qPrintable(QString::number(c & 0xFFFFFF, 16)));
}

// One entry per name, each found by its name, with a source for --help and
// what it colours; the ramps, and only they, colour exponents and densities.
void TestPalettes::registry()
{
    QSet<QByteArray> names;
    int count = 0;
    for (const picture::Palette &p : picture::palettes()) {
        ++count;
        names.insert(p.name);
        QCOMPARE(picture::paletteNamed(p.name), &p);
        QVERIFY(QByteArray(p.source).size() > 10);
        const bool ramp = p.kind == picture::PaletteKind::Ramp;
        QCOMPARE(p.colours(picture::ColoursValuation), ramp);
        QCOMPARE(p.colours(picture::ColoursDensity), ramp);
        QCOMPARE(p.colours(picture::ColoursResidues), !ramp);
    }
    QCOMPARE(names.size(), count);
    for (const char *name : { "wheel", "ring", "phase", "okabe-ito", "viridis", "cividis", "magma",
                              "inferno", "grey" })
        QVERIFY2(names.contains(name), name);
    QVERIFY(!picture::paletteNamed("Viridis"));
    QVERIFY(!picture::paletteNamed(""));
    // The Okabe-Ito colours as published.
    const std::set<QRgb> okabeIto = { 0x000000, 0xE69F00, 0x56B4E9, 0x009E73,
                                      0xF0E442, 0x0072B2, 0xD55E00, 0xCC79A7 };
    std::set<QRgb> got;
    for (int i = 0; i < 8; ++i)
        got.insert(named("okabe-ito").at(i) & 0xFFFFFF);
    QVERIFY(got == okabeIto);
}

void TestPalettes::safe_data()
{
    QTest::addColumn<QByteArray>("name");
    for (const picture::Palette &p : picture::palettes())
        if (p.safeClasses > 0)
            QTest::newRow(p.name) << QByteArray(p.name);
}

// What a palette claims it keeps apart, it keeps apart: its classes at
// least 10 apart in CIEDE2000 for every eye, for every count of classes up
// to its claim (eight for those marked safe); a ramp's lightness rises
// along it.
void TestPalettes::safe()
{
    QFETCH(QByteArray, name);
    const picture::Palette &p = named(name.constData());
    QVERIFY(p.safeClasses <= 8);
    for (int n = 2; n <= p.safeClasses; ++n) {
        QString where;
        const double least = leastDifference(classColours(p, n), &where);
        QVERIFY2(least >= 10.0,
                 qPrintable(QStringLiteral("%1 classes: %2 (%3)").arg(n).arg(least).arg(where)));
    }
    if (p.kind == picture::PaletteKind::Ramp) {
        // Strictly rising at 64 samples: finer than that, 8-bit channels
        // make steps of their own (matplotlib's own 8-bit viridis falls by
        // 0.03 from entry 94 to 95, where red loses a unit before green
        // gains one).
        double last = -1;
        for (int i = 0; i < 64; ++i) {
            const double L = lab(p.at(i / 63.0), Normal)[0];
            QVERIFY2(L > last, qPrintable(QStringLiteral("at %1/63: %2 <= %3").arg(i).arg(L).arg(last)));
            last = L;
        }
    }
}

// The default colours are exactly those of before any palette: the wheel
// for residues, the valuation ramp; choosing the default by name is the
// default, and another palette changes the colours.
void TestPalettes::defaults()
{
    using picture::Mode;
    for (const std::uint32_t m : { 2u, 7u, 12u, 1000u }) {
        picture::Colours plain(Mode::Residues, m, 0, Fg, Bg);
        picture::Colours wheel = plain;
        wheel.setPalette(&named("wheel"));
        QVERIFY(!wheel.palette());
        for (std::uint32_t r = 0; r < m; ++r) {
            const QRgb want = r == 0 ? Bg : picture::hueWheel(int(std::uint64_t(r - 1) * 1530 / (m - 1)));
            QCOMPARE(plain.colour(r), want);
            QCOMPARE(wheel.colour(r), want);
        }
    }
    picture::Colours plain(Mode::Valuation, 8, 2, Fg, Bg);
    picture::Colours viridis = plain, grey = plain;
    viridis.setPalette(&named("viridis"));
    grey.setPalette(&named("grey"));
    QVERIFY(!viridis.palette());
    QCOMPARE(grey.palette(), &named("grey"));
    QCOMPARE(plain.colour(0), Fg);
    QCOMPARE(grey.colour(0), Fg);
    for (unsigned v = 1; v <= 70; ++v) {
        QCOMPARE(plain.colour(v), picture::valuationRamp(v));
        QCOMPARE(viridis.colour(v), picture::valuationRamp(v));
        QCOMPARE(qRed(grey.colour(v)), qBlue(grey.colour(v)));
        if (v > 1 && v <= 64)
            QVERIFY(qRed(grey.colour(v)) >= qRed(grey.colour(v - 1)));
    }
    QCOMPARE(grey.colour(64), 0xFFFFFFFFu);
    // The legend up to the largest exponent shown, every one its own entry.
    const auto labels = [](const picture::Colours &c, unsigned largest) {
        QStringList out;
        for (const auto &entry : c.legend(32, largest))
            out << entry.label;
        return out;
    };
    QStringList upTo59;
    for (int v = 0; v <= 59; ++v)
        upTo59 << QString::number(v);
    QCOMPARE(labels(grey, 59), upTo59);
    QCOMPARE(labels(grey, 70).size(), 65);
    QCOMPARE(labels(grey, 70).back(), QStringLiteral(">= 64"));
    QCOMPARE(grey.legend(32, 70).back().colour, grey.colour(64));
    QVERIFY(plain.colourTable() == viridis.colourTable());
    QVERIFY(plain.colourTable() != grey.colourTable());
}

void TestPalettes::phase_data()
{
    QTest::addColumn<uint>("p");
    QTest::addColumn<uint>("root");
    // The least primitive roots (OEIS A001918).
    QTest::newRow("3") << 3u << 2u;
    QTest::newRow("7") << 7u << 3u;
    QTest::newRow("23") << 23u << 5u;
    QTest::newRow("41") << 41u << 6u;
    QTest::newRow("71") << 71u << 7u;
    QTest::newRow("191") << 191u << 19u;
    QTest::newRow("409") << 409u << 21u;
    QTest::newRow("65537") << 65537u << 3u;
}

// Phase: residue g^k at k / (p - 1) round the ring, g the least primitive
// root, named in the legend's title.
void TestPalettes::phase()
{
    QFETCH(uint, p);
    QFETCH(uint, root);
    QCOMPARE(picture::leastPrimitiveRoot(p), root);
    picture::Colours colours(picture::Mode::Residues, p, 0, Fg, Bg);
    colours.setPalette(&named("phase"));
    QCOMPARE(colours.primitiveRoot(), root);
    QCOMPARE(colours.legendTitle(),
             QStringLiteral("Residue mod %1 (phase, primitive root %2)").arg(p).arg(root));
    QCOMPARE(colours.colour(0), Bg);
    std::uint64_t power = 1;
    for (std::uint64_t k = 0; k + 1 < p; ++k) {
        QCOMPARE(colours.colour(std::uint32_t(power)), named("ring").at(double(k) / double(p - 1)));
        power = power * root % p;
    }
    QCOMPARE(power, std::uint64_t(1));
}

// Classes: only the chosen residues in colour, class 0 where chosen in the
// foreground colour; Okabe-Ito's colours go to the classes shown in order;
// in mask mode the chosen classes make the mask.
void TestPalettes::classes()
{
    using picture::Mode;
    picture::Colours okabe(Mode::Residues, 9, 0, Fg, Bg);
    okabe.setPalette(&named("okabe-ito"));
    for (std::uint32_t r = 1; r < 9; ++r)
        QCOMPARE(okabe.colour(r), named("okabe-ito").at(int(r) - 1));
    okabe = picture::Colours(Mode::Residues, 20, 0, Fg, Bg);
    okabe.setPalette(&named("okabe-ito"));
    okabe.setClasses({ 13, 0, 4 });
    QCOMPARE(okabe.classesShown(), 2);
    QCOMPARE(okabe.colour(0), Fg);
    QCOMPARE(okabe.colour(4), named("okabe-ito").at(0));
    QCOMPARE(okabe.colour(13), named("okabe-ito").at(1));
    for (std::uint32_t r : { 1u, 3u, 5u, 12u, 14u, 19u })
        QCOMPARE(okabe.colour(r), Bg);

    picture::Colours wheel(Mode::Residues, 7, 0, Fg, Bg);
    const picture::Colours all = wheel;
    wheel.setClasses({ 1, 2 });
    QCOMPARE(wheel.colour(1), all.colour(1));
    QCOMPARE(wheel.colour(2), all.colour(2));
    QCOMPARE(wheel.colour(0), Bg);
    QCOMPARE(wheel.colour(3), Bg);
    QCOMPARE(wheel.colourTable().size(), 7);
    QCOMPARE(wheel.colourTable()[3], Bg);
    // The legend: the chosen classes, then the rest in the background.
    QStringList labels;
    for (const auto &entry : wheel.legend(32))
        labels << entry.label;
    QCOMPARE(labels, (QStringList{ "1", "2", "others" }));
    QCOMPARE(wheel.legend(32).back().colour, Bg);

    picture::Colours mask(Mode::Mask, 5, 0, Fg, Bg);
    mask.setClasses({ 0 });
    QCOMPARE(mask.colour(0), Fg);
    QCOMPARE(mask.tableIndex(0), 1);
    for (std::uint32_t r = 1; r < 5; ++r) {
        QCOMPARE(mask.colour(r), Bg);
        QCOMPARE(mask.tableIndex(r), 0);
    }
}

void TestPalettes::refusals_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("mode");
    QTest::addColumn<uint>("modulus");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<bool>("fits");
    using picture::Mode;
    QTest::newRow("ramp for residues") << QByteArray("viridis") << int(Mode::Residues) << 7u << 6 << false << false;
    QTest::newRow("wheel for exponents") << QByteArray("wheel") << int(Mode::Valuation) << 7u << 6 << false << false;
    QTest::newRow("ramp for exponents") << QByteArray("grey") << int(Mode::Valuation) << 7u << 6 << false << true;
    QTest::newRow("ramp, sampled mask") << QByteArray("magma") << int(Mode::Mask) << 7u << 6 << false << false;
    QTest::newRow("ramp, exact mask") << QByteArray("magma") << int(Mode::Mask) << 7u << 6 << true << true;
    QTest::newRow("ramp, exact mask of 2 primes") << QByteArray("grey") << int(Mode::Mask) << 6u << 5 << true << false;
    QTest::newRow("ramp, exact mask of 2^5") << QByteArray("grey") << int(Mode::Mask) << 32u << 31 << true << true;
    QTest::newRow("ring for the mask") << QByteArray("ring") << int(Mode::Mask) << 7u << 6 << true << false;
    QTest::newRow("phase, prime") << QByteArray("phase") << int(Mode::Residues) << 10007u << 10006 << false << true;
    QTest::newRow("phase, composite") << QByteArray("phase") << int(Mode::Residues) << 9u << 8 << false << false;
    QTest::newRow("okabe-ito, 8 classes") << QByteArray("okabe-ito") << int(Mode::Residues) << 9u << 8 << false << true;
    QTest::newRow("okabe-ito, 9 classes") << QByteArray("okabe-ito") << int(Mode::Residues) << 10u << 9 << false << false;
    QTest::newRow("okabe-ito, 2 of 1000") << QByteArray("okabe-ito") << int(Mode::Residues) << 1000u << 2 << false << true;
}

void TestPalettes::refusals()
{
    QFETCH(QByteArray, name);
    QFETCH(int, mode);
    QFETCH(uint, modulus);
    QFETCH(int, shown);
    QFETCH(bool, exact);
    QFETCH(bool, fits);
    const QString problem = picture::paletteProblem(named(name.constData()), picture::Mode(mode),
                                                    modulus, shown, exact);
    QCOMPARE(problem.isEmpty(), fits);
    QVERIFY(!problem.contains(QLatin1Char('\n')));
}

QTEST_GUILESS_MAIN(TestPalettes)
#include "tst_palettes.moc"
