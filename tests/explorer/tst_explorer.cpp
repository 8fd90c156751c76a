// The explorer window on Qt's offscreen platform: its pixels at several
// zooms and depths against residues worked out without the residue core,
// the inspector's text against exact binomials, the keys, the fields'
// refusals, and export and copy.

#include "Explorer.h"
#include "ExplorerView.h"
#include "bmp.h"
#include "oracle.h"
#include "png.h"

#include <QtTest>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using explorer::ExplorerView;
using explorer::Level;
using explorer::Viewport;
using explorer::Wide;

Q_DECLARE_METATYPE(picture::Mode)

namespace {

constexpr QRgb Fg = 0xFF102030, Bg = 0xFFF0E0D0;

Wide wideFloorDiv(Wide a, Wide b)
{
    return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
}

// The factorisation of m: primes with their exponents.
std::vector<std::pair<std::uint32_t, unsigned>> factorise(std::uint32_t m)
{
    std::vector<std::pair<std::uint32_t, unsigned>> f;
    for (std::uint32_t p = 2; p * p <= m; ++p) {
        unsigned e = 0;
        for (; m % p == 0; m /= p)
            ++e;
        if (e)
            f.emplace_back(p, e);
    }
    if (m > 1)
        f.emplace_back(m, 1);
    return f;
}

// What a cell should look like, from the oracles alone.
class Expected
{
public:
    Expected(std::uint32_t m, picture::Mode mode, std::uint64_t lastRowNeeded)
        : m(m), mode(mode), colours(mode, m, 0, Fg, Bg), factors(factorise(m))
    {
        if (lastRowNeeded < 2000)
            pascal.emplace(m, int(lastRowNeeded) + 1);
    }

    QRgb colourAt(Wide row, Wide column) const
    {
        if (row < 0 || row > Wide(oracle::MaxRow) || column < -Wide(oracle::MaxRow)
            || column > Wide(oracle::MaxRow))
            return Bg;
        const auto entry = oracle::entryAt((long long)row, (long long)column);
        if (!entry)
            return Bg;
        const std::uint64_t n = entry->n, k = entry->k;
        switch (mode) {
        case picture::Mode::Valuation:
            return colours.colour(oracle::legendre(n, k, factors.front().first));
        case picture::Mode::Residues:
            return colours.colour(residue(n, k));
        case picture::Mode::Mask:
            break;
        }
        if (pascal)
            return (*pascal)(n, k) != 0 ? Fg : Bg;
        // Kummer: m divides C(n, k) when each p^e of m divides it.
        for (const auto &[p, e] : factors)
            if (oracle::legendre(n, k, p) < e)
                return Fg;
        return Bg;
    }

    std::uint32_t residue(std::uint64_t n, std::uint64_t k) const
    {
        if (pascal)
            return (*pascal)(n, k);
        // Square-free moduli only: Lucas for each prime, joined by search.
        std::uint32_t r = 0;
        for (; r < m; ++r) {
            bool all = true;
            for (const auto &[p, e] : factors)
                all = all && r % p == oracle::lucas(n, k, p);
            if (all)
                break;
        }
        return r;
    }

    const picture::Colours &scheme() const { return colours; }

private:
    std::uint32_t m;
    picture::Mode mode;
    picture::Colours colours;
    std::vector<std::pair<std::uint32_t, unsigned>> factors;
    std::optional<oracle::Pascal> pascal;
};

// The cell a device pixel shows, by the layout written out.
std::pair<Wide, Wide> cellAt(const Viewport &v, int px, int py)
{
    const Level level = v.level();
    if (level.step > 1)
        return { (v.originY() + py) * Wide(level.step), (v.originX() + px) * Wide(level.step) };
    return { wideFloorDiv(v.originY() + py, level.cell), wideFloorDiv(v.originX() + px, level.cell) };
}

// Compares a picture of the view (device pixels, each `multiple` times)
// with what the oracles say; the first difference, or nothing.
QString compare(const QImage &image, const Viewport &v, const Expected &expected, int multiple = 1)
{
    const QSize size = v.size() * multiple;
    if (image.size() != size)
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(image.width()).arg(image.height()).arg(size.width()).arg(size.height());
    for (int py = 0; py < v.size().height(); ++py) {
        for (int px = 0; px < v.size().width(); ++px) {
            const auto [row, column] = cellAt(v, px, py);
            const QRgb want = expected.colourAt(row, column);
            for (int dy = 0; dy < multiple; ++dy)
                for (int dx = 0; dx < multiple; ++dx) {
                    const QRgb got = image.pixel(px * multiple + dx, py * multiple + dy) | 0xFF000000;
                    if (got != want)
                        return QStringLiteral("pixel (%1, %2), row %3, column %4: #%5, expected #%6")
                            .arg(px).arg(py)
                            .arg(QString::fromStdString(explorer::toString(row)))
                            .arg(QString::fromStdString(explorer::toString(column)))
                            .arg(got & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                            .arg(want & 0xFFFFFF, 6, 16, QLatin1Char('0'));
                }
        }
    }
    return QString();
}

Wide bottomRow(const Viewport &v)
{
    return cellAt(v, 0, v.size().height() - 1).first;
}

} // namespace

class TestExplorer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { window.reset(); }

    void startView();
    void pixels_data();
    void pixels();
    void digits();
    void inspector_data();
    void inspector();
    void inspectorFollowsPointer();
    void keys();
    void focus();
    void exportFiles_data();
    void exportFiles();
    void exportFailure();
    void sameFilesAsCommandLine_data();
    void sameFilesAsCommandLine();
    void copyView();

private:
    void showScheme(std::uint32_t m, picture::Mode mode);
    void waitComplete();
    QImage shown();
    void centreOn(std::uint64_t n, std::uint64_t k, int cell);

    std::unique_ptr<ExplorerWindow> window;
    ExplorerView *view = nullptr;
    QLineEdit *modulus = nullptr;
    QComboBox *mode = nullptr;
    QLineEdit *row = nullptr;
    QLabel *inspectorLabel = nullptr;
};

void TestExplorer::init()
{
    window = std::make_unique<ExplorerWindow>(6, Fg, Bg);
    window->resize(760, 620);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    view = window->view();
    modulus = window->findChild<QLineEdit *>(QStringLiteral("Modulus"));
    mode = window->findChild<QComboBox *>(QStringLiteral("Mode"));
    row = window->findChild<QLineEdit *>(QStringLiteral("GoToRow"));
    inspectorLabel = window->findChild<QLabel *>(QStringLiteral("Inspector"));
    QVERIFY(view && modulus && mode && row && inspectorLabel);
    QCOMPARE(window->windowTitle(), QStringLiteral("Lumeret Explorer"));
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(view->devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
}

void TestExplorer::showScheme(std::uint32_t m, picture::Mode wanted)
{
    window->setModulus(m);
    mode->setCurrentIndex(mode->findData(int(wanted)));
    // The legend comes or goes, and the view takes the width that is left.
    QTRY_VERIFY(view->shownModulus() && view->shownModulus()->value() == m);
    window->layout()->activate();
    window->centralWidget()->layout()->activate();
    QCoreApplication::processEvents();
    QCOMPARE(view->viewport().size(), view->deviceSize());
}

void TestExplorer::waitComplete()
{
    QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 30000);
}

// The view as the screen shows it, in device pixels, without the focus frame.
QImage TestExplorer::shown()
{
    if (view->hasFocus())
        modulus->setFocus();
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void TestExplorer::centreOn(std::uint64_t n, std::uint64_t k, int cell)
{
    const QSize size = view->deviceSize();
    const Wide column = Wide(k) - Wide((n + 1) / 2);
    Viewport v;
    v.set(size, Level{ cell, 1 }, column * cell - size.width() / 2, Wide(n) * cell - size.height() / 2);
    view->setViewport(v);
}

// Rows 0..255 fill the view's shorter side, the apex at the top middle.
void TestExplorer::startView()
{
    showScheme(6, picture::Mode::Mask);
    waitComplete();
    const QImage image = shown();
    const Viewport v = view->viewport();
    QCOMPARE(v.size(), view->deviceSize());
    QCOMPARE(image.size(), v.size());
    QCOMPARE(compare(image, v, Expected(6, picture::Mode::Mask, std::uint64_t(bottomRow(v)))),
             QString());

    const int side = std::min(v.size().width(), v.size().height());
    const int cell = v.level().cell;
    QCOMPARE(v.level().step, std::uint64_t(1));
    QCOMPARE(cell, side / 256);
    QVERIFY(cell >= 1);
    // Row 0 is the top row; the apex cell's middle lies within a cell of the
    // view's middle; row 255 is whole.
    QCOMPARE(cellAt(v, 0, 0).first, Wide(0));
    int apexLeft = -1;
    for (int x = 0; x < image.width() && apexLeft < 0; ++x)
        if (image.pixel(x, 0) == Fg)
            apexLeft = x;
    QVERIFY(std::abs(apexLeft + cell / 2 - image.width() / 2) <= cell);
    const int lastRowY = 255 * cell;
    QVERIFY(lastRowY + cell <= image.height());
    QCOMPARE(cellAt(v, 0, lastRowY).first, Wide(255));
    QVERIFY(cellAt(v, 0, lastRowY).second <= -128);
    QVERIFY(cellAt(v, image.width() - 1, lastRowY).second >= 127);
}

void TestExplorer::pixels_data()
{
    QTest::addColumn<uint>("m");
    QTest::addColumn<picture::Mode>("scheme");
    QTest::addColumn<int>("cell");
    QTest::addColumn<qulonglong>("step");
    QTest::addColumn<qlonglong>("topRowOffset"); // from `top`
    QTest::addColumn<qulonglong>("top");
    QTest::addColumn<qlonglong>("leftColumn");
    QTest::addColumn<int>("sub"); // device pixels of the top-left cell scrolled off

    const qulonglong deep = oracle::MaxRow;
    using M = picture::Mode;
    QTest::newRow("m 6 mask, 2 px, above the apex") << 6u << M::Mask << 2 << 1ull << -40ll << 0ull << -150ll << 0;
    QTest::newRow("m 10 residues, 3 px, offset") << 10u << M::Residues << 3 << 1ull << 40ll << 0ull << -100ll << 2;
    QTest::newRow("m 720 residues, 1 px") << 720u << M::Residues << 1 << 1ull << 0ll << 0ull << -300ll << 0;
    QTest::newRow("m 6 mask, every 2nd") << 6u << M::Mask << 1 << 2ull << 0ll << 0ull << -700ll << 0;
    QTest::newRow("m 12 valuation, 1 px, end of the triangle") << 12u << M::Valuation << 1 << 1ull << -300ll << deep << -200ll << 0;
    QTest::newRow("m 7 residues, 5 px, deep") << 7u << M::Residues << 5 << 1ull << -60ll << deep << -77ll << 3;
    QTest::newRow("m 30 residues, every 16th, deep") << 30u << M::Residues << 1 << 16ull << -16ll * 300 << deep << -16ll * 200 << 0;
    QTest::newRow("m 999 mask, every 2^40th, whole triangle") << 999u << M::Mask << 1 << (1ull << 40) << 0ll << 0ull << -(300ll << 40) << 0;
    QTest::newRow("m 1000000 mask, every 3rd, deep") << 1000000u << M::Mask << 1 << 3ull << -3ll * 400 << deep << 3ll * 50 << 0;
    QTest::newRow("m 5 residues, 8 px, middle of row 10^17") << 5u << M::Residues << 8 << 1ull << -20ll << deep / 10 << -40ll << 5;
}

// Every pixel of the view against the oracles.
void TestExplorer::pixels()
{
    QFETCH(uint, m);
    QFETCH(picture::Mode, scheme);
    QFETCH(int, cell);
    QFETCH(qulonglong, step);
    QFETCH(qlonglong, topRowOffset);
    QFETCH(qulonglong, top);
    QFETCH(qlonglong, leftColumn);
    QFETCH(int, sub);

    showScheme(m, scheme);
    const Wide topRow = Wide(top) + topRowOffset;
    Viewport v;
    if (step > 1)
        v.set(view->deviceSize(), Level{ 1, step }, leftColumn / Wide(step), topRow / Wide(step));
    else
        v.set(view->deviceSize(), Level{ cell, 1 }, Wide(leftColumn) * cell + sub, topRow * cell + sub);
    view->setViewport(v);
    waitComplete();
    QCOMPARE(view->viewport().originX(), v.originX());
    QCOMPARE(view->viewport().originY(), v.originY());
    const Expected expected(m, scheme, bottomRow(v) < 2000 ? std::uint64_t(std::max<Wide>(0, bottomRow(v))) : 1000000);
    QCOMPARE(compare(shown(), v, expected), QString());
}

// Residues are written in cells wide enough for their digits: 9 device
// pixels a digit.
void TestExplorer::digits()
{
    showScheme(97, picture::Mode::Residues);
    const Expected expected(97, picture::Mode::Residues, 200);
    for (const int cell : { 24, 12 }) {
        Viewport v;
        v.set(view->deviceSize(), Level{ cell, 1 }, -12 * cell, 20 * cell);
        view->setViewport(v);
        waitComplete();
        const QImage image = shown();
        int written = 0;
        for (int y = 0; y + cell <= image.height(); y += cell) {
            for (int x = 0; x + cell <= image.width(); x += cell) {
                const auto [n, column] = cellAt(v, x, y);
                const QRgb colour = expected.colourAt(n, column);
                QCOMPARE(image.pixel(x, y), colour);
                bool uniform = true;
                for (int dy = 0; dy < cell && uniform; ++dy)
                    for (int dx = 0; dx < cell && uniform; ++dx)
                        uniform = image.pixel(x + dx, y + dy) == colour;
                const auto entry = oracle::entryAt((long long)n, (long long)column);
                const bool fits = entry && cell >= 9 * int(QString::number(expected.residue(entry->n, entry->k)).size());
                QVERIFY2(uniform != fits, qPrintable(QStringLiteral("cell at (%1, %2)").arg(x).arg(y)));
                written += fits;
            }
        }
        QVERIFY(written > 20);
    }
}

void TestExplorer::inspector_data()
{
    QTest::addColumn<uint>("m");
    QTest::addColumn<qulonglong>("n");
    QTest::addColumn<qlonglong>("k");
    QTest::addColumn<QString>("text");

    // Figures from Python's math.comb.
    QTest::newRow("small") << 6u << 10ull << 3ll
        << QStringLiteral("n = 10, k = 3;  C(n, k) = 120;  C(n, k) mod 6 = 0;  ν₂ = 3, ν₃ = 1");
    QTest::newRow("59 digits") << 999u << 200ull << 100ll
        << QStringLiteral("n = 200, k = 100;  C(n, k) = 90548514656103281165404177077484163874504589675413336841320;  C(n, k) mod 999 = 222;  ν₃ = 1, ν₃₇ = 1");
    QTest::newRow("62 digits") << 1000000u << 210ull << 105ll
        << QStringLiteral("n = 210, k = 105;  C(n, k) has 62 digits;  C(n, k) mod 1000000 = 479440;  ν₂ = 4, ν₅ = 1");
    QTest::newRow("300 digits") << 12u << 1000ull << 500ll
        << QStringLiteral("n = 1000, k = 500;  C(n, k) has 300 digits;  C(n, k) mod 12 = 0;  ν₂ = 6, ν₃ = 4");
    QTest::newRow("last row, k 1") << 999u << qulonglong(oracle::MaxRow) << 1ll
        << QStringLiteral("n = 1000000000000000000, k = 1;  C(n, k) = 1000000000000000000;  C(n, k) mod 999 = 1;  ν₃ = 0, ν₃₇ = 0");
    QTest::newRow("last row, k 3") << 999u << qulonglong(oracle::MaxRow) << 3ll
        << QStringLiteral("n = 1000000000000000000, k = 3;  C(n, k) = 166666666666666666166666666666666667000000000000000000;  C(n, k) mod 999 = 0;  ν₃ = 3, ν₃₇ = 1");
    QTest::newRow("outside, right") << 6u << 5ull << 7ll << QStringLiteral("n = 5, k = 7: outside the triangle");
    QTest::newRow("outside, left") << 6u << 5ull << -1ll << QStringLiteral("n = 5, k = -1: outside the triangle");
}

// The inspector describes the cell in the middle while the pointer is away.
void TestExplorer::inspector()
{
    QFETCH(uint, m);
    QFETCH(qulonglong, n);
    QFETCH(qlonglong, k);
    QFETCH(QString, text);
    showScheme(m, picture::Mode::Mask);
    const QSize size = view->deviceSize();
    const Wide column = Wide(k) - Wide((n + 1) / 2);
    Viewport v;
    v.set(size, Level{ 4, 1 }, column * 4 - size.width() / 2, Wide(n) * 4 - size.height() / 2);
    view->setViewport(v);
    QTRY_COMPARE(inspectorLabel->text(), text);
}

// Deep down, for the cell under the pointer: the residue by Lucas, the
// exponent by Legendre.
void TestExplorer::inspectorFollowsPointer()
{
    showScheme(7, picture::Mode::Mask);
    const std::uint64_t n = oracle::MaxRow - 12345, k = n / 2 - 3;
    centreOn(n, k, 8);
    const qreal scale = view->devicePixelRatioF();
    const QSize size = view->deviceSize();
    // Two cells to the right of the middle one, by the pointer.
    const QPoint device(size.width() / 2 + 16 + 3, size.height() / 2 + 2);
    QTest::mouseMove(view, QPoint(qCeil(device.x() / scale), qCeil(device.y() / scale)));
    const auto [cellRow, cellColumn] = cellAt(view->viewport(), qCeil(device.x() / scale) * scale,
                                              qCeil(device.y() / scale) * scale);
    QCOMPARE(cellRow, Wide(n));
    const auto entry = oracle::entryAt((long long)cellRow, (long long)cellColumn);
    QVERIFY(entry);
    QCOMPARE(entry->k, k + 2);
    const QString start = QStringLiteral("n = %1, k = %2;  C(n, k) has ").arg(n).arg(k + 2);
    const QString end = QStringLiteral(" digits;  C(n, k) mod 7 = %1;  ν₇ = %2")
                            .arg(oracle::lucas(n, k + 2, 7))
                            .arg(oracle::legendre(n, k + 2, 7));
    QTRY_VERIFY2(inspectorLabel->text().startsWith(start) && inspectorLabel->text().endsWith(end),
                 qPrintable(inspectorLabel->text() + QLatin1String(" / ") + start + QLatin1String("...") + end));

    // Away from the view: the middle cell again.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    QTRY_VERIFY(inspectorLabel->text().startsWith(QStringLiteral("n = %1, k = %2;").arg(n).arg(k)));
}

void TestExplorer::keys()
{
    showScheme(6, picture::Mode::Mask);
    view->setFocus();
    QVERIFY(view->hasFocus());
    const Viewport start = view->viewport();
    const QSize size = start.size();

    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->viewport().originX(), start.originX() + size.width() / 8);
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->viewport().originY(), start.originY() + size.height() / 8);
    QTest::keyClick(view, Qt::Key_Left);
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(view->viewport().originX(), start.originX());
    QCOMPARE(view->viewport().originY(), start.originY());

    // + and - zoom about the middle, through 1, 2, 3, 4, 6, 8, ... either way.
    const explorer::Cell middle = view->inspectedCell();
    QTest::keyClick(view, Qt::Key_Plus);
    QVERIFY(view->viewport().level().cell > start.level().cell);
    QCOMPARE(view->inspectedCell(), middle);
    QTest::keyClick(view, Qt::Key_Minus);
    QCOMPARE(view->viewport().level(), start.level());
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(view, Qt::Key_Minus);
    QCOMPARE(view->viewport().level().cell, 1);
    QVERIFY(view->viewport().level().step > 1);

    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->viewport().level(), start.level());
    QCOMPARE(view->viewport().originX(), start.originX());
    QCOMPARE(view->viewport().originY(), start.originY());

    // Page Up and Down step the modulus, by 10 with Shift, within 2..1,000,000.
    QTest::keyClick(view, Qt::Key_PageUp);
    QCOMPARE(window->modulus(), 7u);
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(window->modulus(), 17u);
    QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(window->modulus(), 2u);
    window->setModulus(999999);
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(window->modulus(), 1000000u);

    // Ctrl++ and Ctrl+- work with the focus anywhere, here in an edit.
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Plus, Qt::ControlModifier);
    QVERIFY(view->viewport().level().cell > start.level().cell);
    QTest::keyClick(row, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(view->viewport().level(), start.level());

    // Wheel about the pointer: the cell under it stays there.
    const qreal scale = view->devicePixelRatioF();
    const QPoint at(view->width() / 3, view->height() / 4);
    const QPoint device(qFloor(at.x() * scale + 1e-6), qFloor(at.y() * scale + 1e-6));
    const explorer::Cell under = view->viewport().cellAt(device);
    QWheelEvent wheel(QPointF(at), view->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    QCOMPARE(view->viewport().cellAt(device), under);
    QVERIFY(view->viewport().level().cell > start.level().cell);

    // A drag moves the picture with the pointer.
    const Viewport before = view->viewport();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(view, QPoint(140, 90));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(140, 90));
    const int dx = qFloor(140 * scale + 1e-6) - qFloor(100 * scale + 1e-6);
    const int dy = qFloor(90 * scale + 1e-6) - qFloor(100 * scale + 1e-6);
    QCOMPARE(view->viewport().originX(), before.originX() - dx);
    QCOMPARE(view->viewport().originY(), before.originY() - dy);

    // Go to row: the middle of that row in the middle of the view (the
    // pointer away from it).
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    row->clear();
    QTest::keyClicks(row, QStringLiteral("1000000000000000000"));
    QTest::keyClick(row, Qt::Key_Return);
    QVERIFY(view->hasFocus());
    QCOMPARE(view->inspectedCell(), explorer::cellOf(oracle::MaxRow, oracle::MaxRow / 2));
    row->clear();
    QTest::keyClicks(row, QStringLiteral("77"));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("Go")), Qt::LeftButton);
    // Row 77 has an even number of cells: the middle falls between k = 38 and 39.
    const explorer::Cell centre = view->inspectedCell();
    QCOMPARE(centre.row, Wide(77));
    QVERIFY(centre.position() == 38 || centre.position() == 39);
}

// The view takes the focus by Tab and by a click, and shows it by a frame.
void TestExplorer::focus()
{
    showScheme(6, picture::Mode::Mask);
    waitComplete();
    QPushButton *go = window->findChild<QPushButton *>(QStringLiteral("Go"));
    go->setFocus();
    QTest::keyClick(go, Qt::Key_Tab);
    QVERIFY(view->hasFocus());
    const QImage framed = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb highlight = view->palette().color(QPalette::Highlight).rgb();
    QCOMPARE(framed.pixel(0, framed.height() / 2), highlight);
    QCOMPARE(framed.pixel(framed.width() / 3, 0), highlight);
    QCOMPARE(framed.pixel(framed.width() / 3, framed.height() - 1), highlight);

    modulus->setFocus();
    const QImage plain = shown();
    QVERIFY(plain.pixel(0, plain.height() / 2) != highlight);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QVERIFY(view->hasFocus());

    // Every control has a name for screen readers.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (qobject_cast<QSpinBox *>(w) || qobject_cast<QComboBox *>(w)
            || qobject_cast<QLineEdit *>(w) || qobject_cast<QPushButton *>(w) || w == view)
            if (!qobject_cast<QSpinBox *>(w->parentWidget()) && !qobject_cast<QComboBox *>(w->parentWidget()))
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    }
}

void TestExplorer::exportFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("multiple");
    QTest::newRow("png, 3 px cells") << QStringLiteral("view.png") << 3 << 1;
    QTest::newRow("png, every 3rd, twice") << QStringLiteral("view.png") << -3 << 2;
    QTest::newRow("bmp, 3 px cells, three times") << QStringLiteral("view.bmp") << 3 << 3;
    QTest::newRow("bmp, 1 px") << QStringLiteral("view.BMP") << 1 << 1;
    QTest::newRow("svg, 4 px cells") << QStringLiteral("view.svg") << 4 << 1;
}

// The file holds the view's pixels: decoded by hand and checked against the
// oracles.
void TestExplorer::exportFiles()
{
    QFETCH(QString, name);
    QFETCH(int, cell);
    QFETCH(int, multiple);
    showScheme(10, picture::Mode::Residues);
    Viewport v;
    if (cell > 0)
        v.set(view->deviceSize(), Level{ cell, 1 }, -100 * cell + 1, 30 * cell + 2);
    else
        v.set(view->deviceSize(), Level{ 1, std::uint64_t(-cell) }, -150, 7);
    view->setViewport(v);
    const Expected expected(10, picture::Mode::Residues, std::uint64_t(bottomRow(v)));

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QSignalSpy finished(window.get(), &ExplorerWindow::exportFinished);
    window->startExport(path, multiple);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(0).toString(), path);
    QCOMPARE(finished.at(0).at(1).toString(), QString());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    if (name.endsWith(QLatin1String("png"))) {
        const Png png = parsePng(data);
        QCOMPARE(png.error, QString());
        QCOMPARE(compare(png.pixels, v, expected, multiple), QString());
    } else if (name.endsWith(QLatin1String("BMP"), Qt::CaseInsensitive)) {
        const BmpFile bmp = readBmp(data);
        QCOMPARE(bmp.error, QString());
        QCOMPARE(compare(bmp.pixels, v, expected, multiple), QString());
    } else {
        // The picture's size, and a square for each run of cells.
        QXmlStreamReader xml(data);
        int squares = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("svg")) {
                QCOMPARE(xml.attributes().value(QLatin1String("width")).toInt(), v.size().width() * multiple);
                QCOMPARE(xml.attributes().value(QLatin1String("height")).toInt(), v.size().height() * multiple);
            } else if (xml.isStartElement() && xml.name() == QLatin1String("rect")) {
                ++squares;
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(squares > 100);
    }
}

void TestExplorer::exportFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no such folder/view.png"));
    QSignalSpy finished(window.get(), &ExplorerWindow::exportFinished);
    window->startExport(path, 1);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(1).toString(),
             QStringLiteral("Cannot create file %1: No such file or directory.").arg(path));
    QVERIFY(!QFileInfo::exists(path));
}

void TestExplorer::sameFilesAsCommandLine_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("modeName");
    QTest::newRow("png residues") << QStringLiteral("png") << QStringLiteral("residues");
    QTest::newRow("bmp mask") << QStringLiteral("bmp") << QStringLiteral("mask");
    QTest::newRow("svg valuation") << QStringLiteral("svg") << QStringLiteral("valuation");
}

// A view of whole cells that the command line can describe gives the same
// file as the command line.
void TestExplorer::sameFilesAsCommandLine()
{
    QFETCH(QString, extension);
    QFETCH(QString, modeName);
    const std::uint32_t m = 12;
    const int cell = 3;
    const picture::Mode scheme = modeName == QLatin1String("mask") ? picture::Mode::Mask
        : modeName == QLatin1String("residues")                    ? picture::Mode::Residues
                                                                    : picture::Mode::Valuation;
    // Rows a..b in the centred layout: b + 1 cells across, from column
    // -floor((b + 1) / 2).
    const qulonglong a = 100, b = 230;
    Viewport v;
    v.set(QSize(int(b + 1) * cell, int(b - a + 1) * cell), Level{ cell, 1 },
          -Wide((b + 1) / 2) * cell, Wide(a) * cell);
    const residue::Modulus modulus(m);
    const picture::Colours colours(scheme, m, 0, Fg, Bg);
    const explorer::ViewPicture picture = explorer::viewPicture(modulus, colours, v);
    QCOMPARE(picture.cellSize, cell);

    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("explorer.") + extension);
    const QString theirs = dir.filePath(QStringLiteral("cli.") + extension);
    QCOMPARE(picture.write(ours, 1), QString());
    QProcess cli;
    cli.start(QStringLiteral(VELMORA_EXECUTABLE),
              { QStringLiteral("--export"), theirs, QStringLiteral("--modulus"), QString::number(m),
                QStringLiteral("--rows"), QStringLiteral("%1..%2").arg(a).arg(b),
                QStringLiteral("--mode"), modeName, QStringLiteral("--cell"), QString::number(cell),
                QStringLiteral("--foreground"), QStringLiteral("#102030"),
                QStringLiteral("--background"), QStringLiteral("#F0E0D0") });
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    QFile one(ours), two(theirs);
    QVERIFY(one.open(QIODevice::ReadOnly) && two.open(QIODevice::ReadOnly));
    QVERIFY(one.readAll() == two.readAll());
}

// Ctrl+C copies the view from anywhere in the window but text fields.
void TestExplorer::copyView()
{
    showScheme(6, picture::Mode::Residues);
    Viewport v;
    v.set(view->deviceSize(), Level{ 2, 1 }, -200, 50);
    view->setViewport(v);
    QGuiApplication::clipboard()->clear();
    mode->setFocus();
    QSignalSpy copied(window.get(), &ExplorerWindow::viewCopied);
    QTest::keyClick(mode, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(copied.wait(30000));
    const QImage image = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(compare(image, v, Expected(6, picture::Mode::Residues, std::uint64_t(bottomRow(v)))),
             QString());
}

QTEST_MAIN(TestExplorer)
#include "tst_explorer.moc"
