// The motion library: the moduli a sweep visits against trial division done
// here, the views whose rows follow the modulus against the fitting rule
// worked out here, flights (exact ends, valid scales, zooming out and back
// in between far views, a pure zoom that stays put), the scales a flight
// uses, and the modulus label.

#include "motion/Motion.h"
#include "picture/Palettes.h"
#include "residue/Residue.h"

#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace motion;

namespace {

// The prime factors of m with their exponents, by trial division.
std::vector<std::pair<std::uint32_t, int>> trialFactors(std::uint32_t m)
{
    std::vector<std::pair<std::uint32_t, int>> out;
    for (std::uint32_t p = 2; std::uint64_t(p) * p <= m; ++p) {
        int e = 0;
        while (m % p == 0) {
            m /= p;
            ++e;
        }
        if (e > 0)
            out.push_back({ p, e });
    }
    if (m > 1)
        out.push_back({ m, 1 });
    return out;
}

bool expected(std::uint32_t m, Selection s)
{
    const auto f = trialFactors(m);
    const bool prime = f.size() == 1 && f[0].second == 1;
    switch (s) {
    case Selection::All:
        return true;
    case Selection::Primes:
        return prime;
    case Selection::Composites:
        return !prime;
    case Selection::PrimePowers:
        return f.size() == 1;
    case Selection::SquareFree:
        return std::all_of(f.begin(), f.end(), [](const auto &pe) { return pe.second == 1; });
    }
    return false;
}

long double value(const view::Scale &s)
{
    return static_cast<long double>(s.pixels) / s.cells;
}

view::Viewport centred(QSize size, view::Scale scale, view::Wide row, view::Wide column2)
{
    view::Viewport v;
    v.setCentre(size, scale, view::Fraction::of(column2, 2), view::Fraction::of(2 * row + 1, 2));
    return v;
}

} // namespace

class TestMotion : public QObject
{
    Q_OBJECT

private slots:
    void selections()
    {
        const Selection all[] = { Selection::All, Selection::Primes, Selection::PrimePowers,
                                  Selection::Composites, Selection::SquareFree };
        const char *names[] = { "all", "primes", "prime-powers", "composites", "square-free" };
        std::vector<std::uint32_t> values;
        for (std::uint32_t m = 2; m <= 3000; ++m)
            values.push_back(m);
        // Near the top: primes, squares and higher powers of primes, smooth
        // numbers.
        for (std::uint32_t m : { 999983u, 994009u, 999999u, 1000000u, 524288u, 531441u,
                                 970299u, 999962u, 998001u, 997002u })
            values.push_back(m);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(selectionNamed(names[i]), std::optional<Selection>(all[i]));
            for (std::uint32_t m : values)
                QVERIFY2(selected(m, all[i]) == expected(m, all[i]),
                         qPrintable(QStringLiteral("%1 %2").arg(names[i]).arg(m)));
            std::vector<std::uint32_t> want;
            for (std::uint32_t m = 990000; m <= 1000000; ++m)
                if (expected(m, all[i]))
                    want.push_back(m);
            QVERIFY(moduli(990000, 1000000, all[i]) == want);
        }
        QVERIFY(!selectionNamed("prime"));
        QVERIFY(moduli(24, 28, Selection::Primes).empty());
    }

    void rowsFollow()
    {
        // Rows 0 .. m^J - 1 fitted: the most whole pixels per cell, or the
        // fewest whole cells per pixel, that show them all; row 0 at the top.
        const struct
        {
            QSize size;
            std::uint32_t m;
            int power;
        } cases[] = { { { 640, 480 }, 7, 1 },   { { 640, 480 }, 7, 2 },
                      { { 640, 480 }, 7, 3 },   { { 321, 200 }, 999, 2 },
                      { { 64, 48 }, 5, 1 },     { { 1920, 1080 }, 1000000, 3 },
                      { { 100, 300 }, 2, 1 } };
        for (const auto &c : cases) {
            std::uint64_t rows = 1;
            for (int i = 0; i < c.power; ++i)
                rows *= c.m;
            const std::uint64_t side = std::uint64_t(std::min(c.size.width(), c.size.height()));
            const view::Scale want = side >= rows
                ? view::Scale{ std::min<std::uint64_t>(side / rows, 128), 1 }
                : view::Scale{ 1, (rows + side - 1) / side };
            const view::Viewport v = rowsFollowing(c.size, c.m, c.power);
            const QString what = QStringLiteral("%1^%2").arg(c.m).arg(c.power);
            QVERIFY2(v.scale() == want, qPrintable(what));
            QCOMPARE(v.size(), c.size);
            QCOMPARE(v.originY(), view::Wide(0)); // the top edge at row 0
            QCOMPARE(v.phaseY(), view::Wide(0));
            // The rows fit, down and across.
            QVERIFY(view::Wide(c.size.height()) * want.cells >= view::Wide(rows) * want.pixels);
            QVERIFY(view::Wide(c.size.width()) * want.cells >= view::Wide(rows) * want.pixels);

            Sweep sweep;
            sweep.moduli = { 3, c.m };
            sweep.style.colours =
                picture::Colours(picture::Mode::Residues, 3, 0, 0xFF000000u, 0xFFFFFFFFu);
            sweep.style.colours.setOutside(0xFF808080u);
            sweep.viewport.reset(c.size);
            sweep.rowsFollow = c.power;
            const view::ViewState state = sweep.stateAt(1);
            QVERIFY(state.viewport == v);
            QCOMPARE(state.style.colours.modulus(), c.m);
            QCOMPARE(state.style.colours.mode(), picture::Mode::Residues);
            QCOMPARE(state.style.colours.outside(), 0xFF808080u);
        }
        // Kept views stay as they are.
        Sweep kept;
        kept.moduli = { 4, 9 };
        kept.viewport = centred({ 50, 40 }, { 3, 1 }, 1000, 7);
        QVERIFY(kept.stateAt(1).viewport == kept.viewport);
        QCOMPARE(kept.stateAt(1).style.colours.modulus(), 9u);
    }

    // Each modulus of a sweep keeps the palette, and the classes it has:
    // phase with each prime's own least primitive root.
    void sweepsKeepThePaletteAndClasses()
    {
        Sweep sweep;
        sweep.moduli = { 5, 7, 11, 13 };
        sweep.style.colours =
            picture::Colours(picture::Mode::Residues, 5, 0, 0xFF000000u, 0xFFFFFFFFu);
        sweep.style.colours.setPalette(picture::paletteNamed("phase"));
        sweep.style.colours.setClasses({ 1, 3, 6, 12 });
        sweep.viewport.reset(QSize(40, 30));
        const std::uint32_t roots[] = { 2, 3, 2, 2 };
        const std::vector<std::uint32_t> classes[] = { { 1, 3 }, { 1, 3, 6 }, { 1, 3, 6 },
                                                       { 1, 3, 6, 12 } };
        for (std::size_t i = 0; i < sweep.moduli.size(); ++i) {
            const picture::Colours &c = sweep.stateAt(i).style.colours;
            QCOMPARE(c.palette(), picture::paletteNamed("phase"));
            QCOMPARE(c.primitiveRoot(), roots[i]);
            QVERIFY(c.classes() == classes[i]);
        }
    }

    void scales()
    {
        // Valid, near, and never smaller for a larger target, from 1/2^54
        // to 65536 pixels per cell.
        view::Scale previous{ 1, view::MaxCellsPerPixel };
        for (int i = 0; i <= 20000; ++i) {
            const long double s = std::pow(2.0L, -54.0L + 70.0L * i / 20000);
            const view::Scale scale = scaleNear(s);
            QVERIFY2(view::validScale(scale), qPrintable(QString::number(double(s))));
            const long double error = std::fabs(value(scale) / s - 1);
            QVERIFY2(error <= (s >= 1 ? std::ldexp(1.0L, -15) : 1.0L / 64),
                     qPrintable(QString::fromStdString(scale.text())));
            if (s < 1)
                QVERIFY(scale.pixels <= 64);
            QVERIFY(!(scale < previous));
            previous = scale;
        }
        QVERIFY(scaleNear(3) == (view::Scale{ 3, 1 }));
        QVERIFY(scaleNear(0.25L) == (view::Scale{ 1, 4 }));
        QVERIFY(scaleNear(1.75L) == (view::Scale{ 7, 4 }));
    }

    void flightBetweenFarViews()
    {
        // From the apex to row 10^18 at one pixel per cell: the ends exact,
        // the scale falls and then rises, far below the ends' in between,
        // and the centre never moves back up.
        const QSize size(320, 240);
        view::Viewport from;
        from.reset(size);
        const view::Wide deep = view::Wide(residue::MaxRow) - 120;
        const view::Viewport to = centred(size, { 1, 1 }, deep, 1);
        const FlightPlan plan(from, to, 90);
        QCOMPARE(plan.frames(), 90);
        QVERIFY(plan.at(0) == from);
        QVERIFY(plan.at(89) == to);
        int turn = 0;
        view::Scale least = from.scale();
        for (int i = 1; i < 90; ++i) {
            const view::Viewport a = plan.at(i - 1), b = plan.at(i);
            QVERIFY(view::validScale(b.scale()));
            QCOMPARE(b.size(), size);
            if (b.scale() < a.scale()) {
                QVERIFY2(turn == 0, qPrintable(QStringLiteral("frame %1 zooms out again").arg(i)));
            } else if (a.scale() < b.scale()) {
                turn = 1;
            }
            if (b.scale() < least)
                least = b.scale();
            const view::Fraction ya = a.centreY(), yb = b.centreY();
            // (each centre is rounded down to a phase unit, 1 / Denominator)
            QVERIFY(ya.floor() <= yb.floor() + 1);
        }
        QVERIFY(value(least) < std::ldexp(1.0L, -40));
    }

    void flightThatOnlyZooms()
    {
        // The same centre, 1/1024 to 8 pixels per cell: the scale rises at
        // every frame and the centre stays within a phase unit.
        const QSize size(200, 150);
        const view::Viewport from = centred(size, { 1, 1024 }, 5000000, 3);
        const view::Viewport to = centred(size, { 8, 1 }, 5000000, 3);
        const FlightPlan plan(from, to, 40);
        QVERIFY(plan.at(0) == from && plan.at(39) == to);
        for (int i = 1; i < 40; ++i) {
            const view::Viewport v = plan.at(i);
            QVERIFY(plan.at(i - 1).scale() < v.scale());
            for (const auto &[got, want] : { std::pair{ v.centreX(), from.centreX() },
                                             std::pair{ v.centreY(), from.centreY() } }) {
                const long double difference =
                    static_cast<long double>(got.num) / got.den
                    - static_cast<long double>(want.num) / want.den;
                QVERIFY(std::fabs(difference) * view::Denominator <= 1);
            }
        }
        // Ends that no flight scale reaches are still exact.
        const view::Viewport odd = centred(size, { 65521, 65519 }, 77, 5);
        const FlightPlan short_(to, odd, 2);
        QVERIFY(short_.at(0) == to && short_.at(1) == odd);
    }

    void label()
    {
        // The label sits in the top left quarter, white writing on its box;
        // nothing else changes.
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(0xFFFFFFFFu);
        QPainter(&picture).fillRect(0, 0, 320, 240, QColor(0, 0, 0));
        QImage labelled = picture;
        const QRect box = drawModulusLabel(labelled, 997);
        QVERIFY(!box.isEmpty());
        QVERIFY(QRect(0, 0, 320, 240).contains(box));
        QVERIFY(box.height() >= 40); // large enough for a class to read
        int white = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                if (!box.contains(x, y))
                    QCOMPARE(labelled.pixel(x, y), picture.pixel(x, y));
                else
                    white += labelled.pixel(x, y) == 0xFFFFFFFFu;
            }
        QVERIFY(white > box.width() * box.height() / 20);
        QCOMPARE(labelled.pixel(box.topLeft()), qRgb(0x20, 0x20, 0x20));
    }

    void framesPerModulus()
    {
        QCOMPARE(framesPerStep(30, 500), 15);
        QCOMPARE(framesPerStep(25, 500), 13); // 12.5, halves up
        QCOMPARE(framesPerStep(10, 16), 1);   // at least one
        QCOMPARE(framesPerStep(120, 5000), 600);
    }

    void framesPerFlight()
    {
        // Seconds x fps, worked out by hand, rounded halves up, at least 2.
        const struct
        {
            std::int64_t ms;
            int fps;
            int frames;
        } cases[] = {
            { 10000, 30, 300 },     // 10 s
            { 1020, 25, 26 },       // 25.5, halves up
            { 1019, 25, 25 },       // 25.475
            { 100, 25, 3 },         // 2.5
            { 20, 25, 2 },          // 0.5: at least two
            { 1, 30, 2 },           // 0.03
            { 600000, 120, 72000 }, // the longest flight at the highest rate
        };
        for (const auto &c : cases)
            QVERIFY2(flightFrameCount(c.ms, c.fps) == c.frames,
                     qPrintable(QStringLiteral("%1 ms at %2 fps: %3 frames, not %4")
                                    .arg(c.ms)
                                    .arg(c.fps)
                                    .arg(flightFrameCount(c.ms, c.fps))
                                    .arg(c.frames)));
    }
};

QTEST_MAIN(TestMotion)
#include "tst_motion.moc"
