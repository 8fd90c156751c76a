// The explorer's Statistics panel: its figures for a row and for the cells
// in view against counts made here by brute force (Pascal's rule, Legendre's
// digit sums), for a prime, a prime power and a modulus of several primes;
// that a deep view of such a modulus is said to be estimated; that its Copy
// button and Ctrl+C in it copy exactly the text it shows.

#include "explorer/Explorer.h"
#include "explorer/ExplorerView.h"
#include "explorer/StatsPanel.h"
#include "tests/explorer/oracle.h"
#include "tests/support.h"

#include <QtTest>
#include <QAction>
#include <QClipboard>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <map>

using explorer::Cell;
using explorer::ExplorerWindow;
using explorer::Scale;
using explorer::Viewport;
using explorer::Wide;

namespace {

constexpr QRgb Fg = 0xFF102030;
constexpr QRgb Bg = 0xFFF0E0D0;

using Figures = std::map<QString, quint64>;

// "label: 1 234 (..." lines of a part of the panel, digits read by hand.
Figures figuresOf(const QString &part)
{
    Figures out;
    static const QRegularExpression line(QStringLiteral("^(.+): ([0-9][0-9 ]*)( \\(|$)"));
    for (const QString &text : part.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            out[m.captured(1)] = m.captured(2).remove(QLatin1Char(' ')).toULongLong();
    }
    return out;
}

// Each "label: count (share %)" line's share against the count's share of
// the cells, rounded half up to four decimals in integers here.
void checkShares(const QString &part, quint64 cells)
{
    static const QRegularExpression line(
        QStringLiteral("^(.+): ([0-9][0-9 ]*) \\(([0-9]+)\\.([0-9]{4}) %\\)"));
    int checked = 0;
    for (const QString &text : part.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        const quint64 count = m.captured(2).remove(QLatin1Char(' ')).toULongLong();
        const quint64 tenThousandths = (2 * count * 1000000 + cells) / (2 * cells);
        QCOMPARE(m.captured(3).toULongLong() * 10000 + m.captured(4).toULongLong(), tenThousandths);
        ++checked;
    }
    QVERIFY2(checked >= 2, qPrintable(part));
}

quint64 number(QString digits) { return digits.remove(QLatin1Char(' ')).toULongLong(); }
qint64 signedNumber(QString digits) { return digits.remove(QLatin1Char(' ')).toLongLong(); }

// The exponent of p in n!, by Legendre: (n - digit sum of n) / (p - 1).
unsigned legendre(quint64 n, unsigned p)
{
    quint64 sum = 0, rest = n;
    for (; rest > 0; rest /= p)
        sum += rest % p;
    return unsigned((n - sum) / (p - 1));
}

// True when the centre of cell c lies in pixels origin .. origin + length - 1
// of the axis: at (c + 1/2) cells, phase + g * cells / pixels the edge of
// pixel g, both in 1 / (2 * Denominator * pixels) of a cell.
bool centreInside(const view::Axis &axis, Wide origin, int length, Wide c)
{
    const Wide p = Wide(axis.scale.pixels), q = Wide(axis.scale.cells), d = view::Denominator;
    const Wide centre = (2 * c + 1) * d * p;
    const Wide start = 2 * axis.phase * p + 2 * origin * q * d;
    const Wide end = 2 * axis.phase * p + 2 * (origin + length) * q * d;
    return start <= centre && centre < end;
}

} // namespace

class TestExplorerStats : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void offByDefaultAndOnFromTheMenu();
    void figuresAgainstBruteForce_data();
    void figuresAgainstBruteForce();
    void deepViewOfSeveralPrimesIsEstimated();
    void copiesWhatItShows();

private:
    void start(std::uint32_t m);
    // Shows the panel where it is hidden and waits for the counts of the
    // view as it is now: the row's part and the view's part.
    void parts(QStringList &out);

    std::unique_ptr<ExplorerWindow> window;
    explorer::ExplorerView *view = nullptr;
    explorer::StatsPanel *panel = nullptr;
    QAction *show = nullptr;
};

void TestExplorerStats::init() {}

void TestExplorerStats::cleanup() { window.reset(); }

void TestExplorerStats::start(std::uint32_t m)
{
    window = std::make_unique<ExplorerWindow>(m, Fg, Bg);
    QVERIFY(showExposed(*window));
    view = window->view();
    panel = window->statsPanel();
    show = window->findChild<QAction *>(QStringLiteral("ShowStatistics"));
    QVERIFY(view && panel && show);
    QTRY_VERIFY_WITH_TIMEOUT(view->shownModulus() && view->shownModulus()->value() == m, 30000);
}

void TestExplorerStats::parts(QStringList &out)
{
    QSignalSpy shown(panel, &explorer::StatsPanel::countsShown);
    if (!show->isChecked())
        show->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 60000);
    // Showing the panel narrows the view, which asks again: the last counts.
    for (qsizetype before = -1; before != shown.size();) {
        before = shown.size();
        QTest::qWait(400);
    }
    out = panel->text().split(QStringLiteral("\n\n"));
}

void TestExplorerStats::offByDefaultAndOnFromTheMenu()
{
    start(5);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(show->isCheckable());
    QVERIFY(!show->isChecked());
    QVERIFY(!panel->isVisible());
    QVERIFY(!show->shortcut().isEmpty());
    // The key is the window's only one of its kind.
    QList<QAction *> all = window->findChildren<QAction *>();
    for (QAction *other : all)
        if (other != show)
            QVERIFY2(!other->shortcuts().contains(show->shortcut()), qPrintable(other->text()));
    show->trigger();
    QTRY_VERIFY(panel->isVisible());
    auto *text = panel->findChild<QPlainTextEdit *>();
    QVERIFY(text && text->isReadOnly() && !text->accessibleName().isEmpty());
}

void TestExplorerStats::figuresAgainstBruteForce_data()
{
    QTest::addColumn<uint>("m");
    QTest::addColumn<int>("row");
    QTest::newRow("prime 7") << 7u << 400;
    QTest::newRow("prime 2, a row of 2^k - 1") << 2u << 511;
    QTest::newRow("prime power 9") << 9u << 486;
    QTest::newRow("prime power 8") << 8u << 300;
    QTest::newRow("several primes 12") << 12u << 575;
    QTest::newRow("several primes 30") << 30u << 450;
}

void TestExplorerStats::figuresAgainstBruteForce()
{
    QFETCH(uint, m);
    QFETCH(int, row);
    start(m);
    QVERIFY(!QTest::currentTestFailed());
    // A small view, a cell a pixel from row 200 down: the deeper rows cut at
    // the sides.
    Viewport v;
    v.set(view->deviceSize(), Scale{ 1, 1 }, -view->deviceSize().width() / 2 + 3, 200);
    view->setViewport(v);
    view->selectCell(view::cellOf(row, row / 3));
    // The selected cell's row, not the one under the pointer.
    QTest::mouseMove(view, QPoint(view->width() / 2 + row % 97, 20 + row % 13));
    QStringList got;
    parts(got);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(got.size(), 2);

    const residue::Modulus modulus(m);
    const auto &factors = modulus.factors();
    const bool prime = factors.size() == 1 && factors.front().e == 1;
    const bool power = factors.size() == 1 && factors.front().e > 1;
    const unsigned p = factors.front().p;
    const oracle::Pascal pascal(m, 1000);
    const QString ms = QString::number(m);

    // Counts of a set of cells made here: cells, not divisible, residues
    // (a prime), exponents (a prime power; below e unless whole rows).
    const auto brute = [&](const std::vector<std::pair<quint64, quint64>> &cells, bool wholeRow) {
        Figures f;
        f[QStringLiteral("cells")] = cells.size();
        quint64 notDivisible = 0;
        for (const auto &[n, k] : cells) {
            const std::uint32_t r = pascal(n, k);
            notDivisible += r != 0;
            if (prime && wholeRow && r != 0)
                ++f[QStringLiteral("residue %1").arg(r)];
            if (prime && wholeRow && r == 0)
                ++f[QStringLiteral("residue 0")];
            if (power) {
                const unsigned j = legendre(n, p) - legendre(k, p) - legendre(n - k, p);
                if (wholeRow || j < factors.front().e)
                    ++f[QStringLiteral("exponent of %1 = %2").arg(p).arg(j)];
            }
        }
        f[QStringLiteral("not divisible by %1").arg(ms)] = notDivisible;
        f[QStringLiteral("divisible by %1").arg(ms)] = cells.size() - notDivisible;
        return f;
    };

    // The row.
    QVERIFY2(got[0].startsWith(QStringLiteral("Row %1,").arg(row)), qPrintable(got[0]));
    std::vector<std::pair<quint64, quint64>> rowCells;
    for (int k = 0; k <= row; ++k)
        rowCells.emplace_back(row, k);
    QCOMPARE(figuresOf(got[0]), brute(rowCells, true));
    checkShares(got[0], rowCells.size());
    QVERIFY(!QTest::currentTestFailed());

    // The view: its rows and columns are those whose centres it shows.
    static const QRegularExpression heading(QStringLiteral(
        "rows ([0-9 ]+) \\.\\. ([0-9 ]+), columns (-?[0-9 ]+) \\.\\. (-?[0-9 ]+)"));
    const QRegularExpressionMatch h = heading.match(got[1].section(QLatin1Char('\n'), 0, 0));
    QVERIFY2(h.hasMatch(), qPrintable(got[1]));
    const quint64 row0 = number(h.captured(1)), row1 = number(h.captured(2));
    const qint64 column0 = signedNumber(h.captured(3)), column1 = signedNumber(h.captured(4));
    const Viewport &shown = view->viewport();
    const QSize size = shown.size();
    QVERIFY(row0 >= 150 && row0 <= 250);
    QVERIFY(centreInside(shown.down(), shown.originY(), size.height(), Wide(row0)));
    QVERIFY(row0 == 0 || !centreInside(shown.down(), shown.originY(), size.height(), Wide(row0) - 1));
    QVERIFY(centreInside(shown.down(), shown.originY(), size.height(), Wide(row1)));
    QVERIFY(!centreInside(shown.down(), shown.originY(), size.height(), Wide(row1) + 1));
    for (Wide c : { Wide(column0), Wide(column1) })
        QVERIFY(centreInside(shown.across(), shown.originX(), size.width(), c));
    QVERIFY(!centreInside(shown.across(), shown.originX(), size.width(), Wide(column0) - 1));
    QVERIFY(!centreInside(shown.across(), shown.originX(), size.width(), Wide(column1) + 1));
    QVERIFY(row1 < 1000 && row1 > quint64(row));
    QVERIFY2(column1 - column0 < qint64(row1), "the view cuts the rows at the sides");

    std::vector<std::pair<quint64, quint64>> viewCells;
    for (quint64 n = row0; n <= row1; ++n)
        for (qint64 c = column0; c <= column1; ++c) {
            const qint64 k = c + qint64((n + 1) / 2);
            if (k >= 0 && quint64(k) <= n)
                viewCells.emplace_back(n, quint64(k));
        }
    QCOMPARE(figuresOf(got[1]), brute(viewCells, false));
    checkShares(got[1], viewCells.size());
    QVERIFY(!QTest::currentTestFailed());

    // Every figure exact, nothing estimated.
    QVERIFY(!panel->text().contains(QStringLiteral("estimated")));
    QCOMPARE(got[0].count(QStringLiteral(", exact")), int(figuresOf(got[0]).size()) - 1);

    // The bars of the row, in words for screen readers.
    auto *bars = panel->findChild<QWidget *>(QStringLiteral("RowHistogram"));
    QVERIFY(bars);
    if (m != 12 && m != 30) {
        QVERIFY(bars->isVisible() && !bars->accessibleName().isEmpty());
        for (const auto &[label, value] : brute(rowCells, true))
            if (label.startsWith(QLatin1String("residue ")) || label.startsWith(QLatin1String("exponent ")))
                QVERIFY2(bars->accessibleDescription().contains(
                             QStringLiteral("%1: %2 cells").arg(label).arg(value)),
                         qPrintable(bars->accessibleDescription()));
    } else {
        QVERIFY(!bars->isVisible());
    }
}

void TestExplorerStats::deepViewOfSeveralPrimesIsEstimated()
{
    start(6);
    QVERIFY(!QTest::currentTestFailed());
    // 1024 cells a pixel about row 2^59 - 1000, near the left side, where
    // both 2 and 3 leave cells (in the middle of such rows 3 leaves none, and
    // the count is exact): far more cells than are looked at one by one.
    Viewport v;
    const QSize size = view->deviceSize();
    const Wide n = (Wide(1) << 59) - 1000;
    const Wide column = 307200 - (n + 1) / 2;
    v.set(size, Scale{ 1, 1024 }, view::floorDiv(column, 1024) - size.width() / 2,
          n / 1024 - size.height() / 2);
    view->setViewport(v);
    QStringList got;
    parts(got);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(got.size(), 2);
    QVERIFY2(got[1].contains(QStringLiteral("rows 576 460 ")), qPrintable(got[1]));
    bool said = false;
    for (const QString &line : got[1].split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("divisible by 6"))) {
            QVERIFY2(line.contains(QStringLiteral("estimated (95 % interval ")), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("exact")), qPrintable(line));
            said = true;
        }
    }
    QVERIFY(said);
    // The interval holds the estimate.
    static const QRegularExpression figures(QStringLiteral(
        "not divisible by 6: ([0-9 ]+) \\(.*interval ([0-9 ]+) … ([0-9 ]+)\\)"));
    const QRegularExpressionMatch f = figures.match(got[1]);
    QVERIFY2(f.hasMatch(), qPrintable(got[1]));
    const quint64 estimate = number(f.captured(1));
    QVERIFY(number(f.captured(2)) <= estimate && estimate <= number(f.captured(3)));
}

void TestExplorerStats::copiesWhatItShows()
{
    start(9);
    QVERIFY(!QTest::currentTestFailed());
    QStringList got;
    view->selectCell(view::cellOf(30, 10));
    parts(got);
    QVERIFY(!QTest::currentTestFailed());
    const QString shown = got.join(QStringLiteral("\n\n"));
    auto *text = panel->findChild<QPlainTextEdit *>();
    auto *copy = panel->findChild<QPushButton *>(QStringLiteral("StatisticsCopy"));
    QVERIFY(text && copy && !copy->accessibleName().isEmpty());
    QCOMPARE(text->toPlainText(), shown);

    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(clipboard->text(), shown);

    // Ctrl+C where the panel has the focus: all of it, not the view's picture
    // nor the text's selection.
    for (QWidget *focus : { static_cast<QWidget *>(text), static_cast<QWidget *>(copy) }) {
        clipboard->setText(QStringLiteral("before"));
        focus->setFocus();
        QTRY_VERIFY(focus->hasFocus());
        QTest::keySequence(focus, QKeySequence::Copy);
        QCOMPARE(clipboard->text(), shown);
    }
}

QTEST_MAIN(TestExplorerStats)
#include "tst_explorer_stats.moc"
