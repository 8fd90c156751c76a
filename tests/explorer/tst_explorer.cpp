// The explorer window on Qt's offscreen platform: its pixels at several
// zooms and depths (point-sampled and supersampled) against residues worked
// out without the residue core, digits in cells, the inspector's text
// against exact binomials, the keys, exact zooming, Fit and the history, the
// cell cursor, failed tiles, and export, copy and the command line that
// writes the view.

#include "explorer/Explorer.h"
#include "explorer/ExplorerView.h"
#include "tests/bmp.h"
#include "tests/explorer/oracle.h"
#include "tests/explorer/process.h"
#include "tests/explorer/png.h"

#include <QtTest>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <memory>
#include <mutex>

using explorer::ExplorerView;
using explorer::ExplorerWindow;
using view::Scale;
using view::Viewport;
using view::Wide;

Q_DECLARE_METATYPE(picture::Mode)

namespace {

constexpr QRgb Fg = 0xFF102030, Bg = 0xFFF0E0D0;

// WCAG's relative luminance and contrast, written out.
double luminanceOf(QRgb c)
{
    auto lin = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}
double contrastOf(QRgb a, QRgb b)
{
    const double x = luminanceOf(a) + 0.05, y = luminanceOf(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}
// The explorer's outside: mid grey, light grey where a colour is near it.
QRgb outsideFor(QRgb fg, QRgb bg)
{
    return contrastOf(fg, 0xFF808080) <= 1.5 || contrastOf(bg, 0xFF808080) <= 1.5 ? 0xFFC0C0C0
                                                                                  : 0xFF808080;
}
const QRgb Out = outsideFor(Fg, Bg);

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
            return Out;
        const auto entry = oracle::entryAt((long long)row, (long long)column);
        if (!entry)
            return Out;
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

// The cell under the centre of a device pixel, for views whose phase is 0:
// pixel g covers cells g * q / p to (g + 1) * q / p, and its centre lies at
// (g + 1/2) * q / p.
std::pair<Wide, Wide> cellAt(const Viewport &v, int px, int py)
{
    const Wide p = Wide(v.scale().pixels), q = Wide(v.scale().cells);
    auto at = [&](Wide g) { return wideFloorDiv((2 * g + 1) * q, 2 * p); };
    return { at(v.originY() + py), at(v.originX() + px) };
}

// The cell under jittered sample (t, u) of N x N of a device pixel (where
// the samples fall is the view's own rule, checked on its own in the view's
// and the command line's tests).
std::pair<Wide, Wide> cellAt(const Viewport &v, int px, int py, int t, int u, int n)
{
    return { v.down().jitteredCellAt(v.originY() + py, t, n, 1),
             v.across().jitteredCellAt(v.originX() + px, u, n, 0, true) };
}

// What a device pixel should be: the cell under its centre, or the mean of
// N x N cells' colours, rounded half up, where it covers more than a cell.
QRgb expectedPixel(const Viewport &v, const Expected &expected, int px, int py, int n)
{
    if (n == 1 || v.scale().pixels >= v.scale().cells) {
        const auto [row, column] = cellAt(v, px, py);
        return expected.colourAt(row, column);
    }
    int r = 0, g = 0, b = 0;
    for (int t = 0; t < n; ++t)
        for (int u = 0; u < n; ++u) {
            const auto [row, column] = cellAt(v, px, py, t, u, n);
            const QRgb c = expected.colourAt(row, column);
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
        }
    const int n2 = n * n;
    return qRgb((2 * r + n2) / (2 * n2), (2 * g + n2) / (2 * n2), (2 * b + n2) / (2 * n2));
}

// Compares a picture of the view (device pixels, each `multiple` times)
// with what the oracles say, every `stride`-th pixel each way; the first
// difference, or nothing.
QString compare(const QImage &image, const Viewport &v, const Expected &expected, int multiple = 1,
                int samples = 1, int stride = 1)
{
    const QSize size = v.size() * multiple;
    if (image.size() != size)
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(image.width()).arg(image.height()).arg(size.width()).arg(size.height());
    for (int py = 0; py < v.size().height(); py += stride) {
        for (int px = 0; px < v.size().width(); px += stride) {
            const QRgb want = expectedPixel(v, expected, px, py, samples);
            for (int dy = 0; dy < multiple; ++dy)
                for (int dx = 0; dx < multiple; ++dx) {
                    const QRgb got = image.pixel(px * multiple + dx, py * multiple + dy) | 0xFF000000;
                    if (got != want) {
                        const auto [row, column] = cellAt(v, px, py);
                        return QStringLiteral("pixel (%1, %2), row %3, column %4: #%5, expected #%6")
                            .arg(px).arg(py)
                            .arg(QString::fromStdString(view::toString(row)))
                            .arg(QString::fromStdString(view::toString(column)))
                            .arg(got & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                            .arg(want & 0xFFFFFF, 6, 16, QLatin1Char('0'));
                    }
                }
        }
    }
    return QString();
}

Wide bottomRow(const Viewport &v)
{
    return cellAt(v, 0, v.size().height() - 1).first;
}

// Sizes of the view's picture in device pixels, odd and even each way.
const QSize ViewSizes[] = { QSize(594, 474), QSize(595, 475), QSize(595, 474), QSize(594, 475) };

} // namespace

class TestExplorer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startView();
    void pixels_data();
    void pixels();
    void digits_data();
    void digits();
    void inspector_data();
    void inspector();
    void inspectorFollowsPointer();
    void keys();
    void focus();
    void zoomReturns();
    void fitAndHistory();
    void cellCursor();
    void goToCell_data();
    void goToCell();
    void failedTile();
    void exportFiles_data();
    void exportFiles();
    void exportFailure();
    void sameFilesAsCommandLine_data();
    void sameFilesAsCommandLine();
    void exactDensityOnScreen();
    void commandLineWritesTheView_data();
    void commandLineWritesTheView();
    void copyView();

private:
    void showScheme(std::uint32_t m, picture::Mode mode);
    void waitComplete();
    QImage shown();
    QSize sizeView(QSize device);
    void centreOn(std::uint64_t n, std::uint64_t k, int cell);
    QString exportView(const QString &path, int multiple);

    std::unique_ptr<ExplorerWindow> window;
    ExplorerView *view = nullptr;
    QLineEdit *modulus = nullptr;
    QComboBox *mode = nullptr;
    QLabel *inspectorLabel = nullptr;
};

void TestExplorer::init()
{
    window = std::make_unique<ExplorerWindow>(6, Fg, Bg);
    window->resize(760, 620);
    view = window->view();
    // The view's size is the test's, not what the window's layout leaves
    // for it with the fonts of the machine.
    view->setFixedSize(600, 470);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    modulus = window->findChild<QLineEdit *>(QStringLiteral("Modulus"));
    mode = window->findChild<QComboBox *>(QStringLiteral("Mode"));
    inspectorLabel = window->findChild<QLabel *>(QStringLiteral("Inspector"));
    QVERIFY(view && modulus && mode && inspectorLabel);
    QCOMPARE(window->windowTitle(), QStringLiteral("Lumeret Explorer"));
    // Qt keeps the factor in 1/65536ths (1.1 is 1.0999908...).
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QVERIFY(qAbs(view->devicePixelRatioF() - qEnvironmentVariable("QT_SCALE_FACTOR").toDouble())
                <= 1.0 / 65536);
}

void TestExplorer::cleanup()
{
    ExplorerView::setTileCheck({});
    window.reset();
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
    // Long enough for a deep supersampled view under ThreadSanitizer, on a
    // machine busy with other tests; only a hang waits that long.
    QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 180000);
}

// The picture as the screen shows it, in device pixels, inside the margin
// that holds the focus frame.
QImage TestExplorer::shown()
{
    const QImage all = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage picture = all.copy(QRect(view->pictureOrigin(), view->deviceSize()));
    picture.setDevicePixelRatio(1);
    return picture;
}

// Fixes the view's size so that its picture is `device` pixels, or, where
// the scale factor cannot give that, the nearest size of the same parity
// each way; the size it got.
QSize TestExplorer::sizeView(QSize device)
{
    const qreal scale = view->devicePixelRatioF();
    const int frame = 2 * view->pictureOrigin().x();
    auto logical = [&](int wanted) {
        const int guess = qRound((wanted + frame) / scale);
        int best = guess, off = INT_MAX;
        for (int l = guess - 3; l <= guess + 3; ++l) {
            const int got = qRound(l * scale) - frame;
            const int miss = std::abs(got - wanted) + ((got - wanted) % 2 != 0 ? 1000 : 0);
            if (miss < off) {
                best = l;
                off = miss;
            }
        }
        return best;
    };
    view->setFixedSize(logical(device.width()), logical(device.height()));
    window->layout()->activate();
    window->centralWidget()->layout()->activate();
    QCoreApplication::processEvents();
    return view->deviceSize();
}

void TestExplorer::centreOn(std::uint64_t n, std::uint64_t k, int cell)
{
    const QSize size = view->deviceSize();
    const Wide column = Wide(k) - Wide((n + 1) / 2);
    Viewport v;
    v.set(size, Scale{ std::uint64_t(cell), 1 }, column * cell - size.width() / 2,
          Wide(n) * cell - size.height() / 2);
    view->setViewport(v);
}

QString TestExplorer::exportView(const QString &path, int multiple)
{
    QSignalSpy finished(window.get(), &ExplorerWindow::exportFinished);
    window->startExport(path, multiple);
    if (!finished.wait(300000)) // as long as waitComplete() allows, and the file's writing
        return QStringLiteral("no end of export");
    return finished.at(0).at(1).toString();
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
    QCOMPARE(v.scale().cells, std::uint64_t(1));
    const int cell = int(v.scale().pixels);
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
    // Outside the triangle: a colour of its own.
    QCOMPARE(image.pixel(0, 0), Out);
    QVERIFY(Out != Bg && Out != Fg);
    QCOMPARE(view->zoomText(), cell == 1 ? QStringLiteral("1 pixel per cell")
                                         : QStringLiteral("%1 pixels per cell").arg(cell));
}

void TestExplorer::pixels_data()
{
    QTest::addColumn<QSize>("size"); // of the picture in device pixels, see sizeView()
    QTest::addColumn<uint>("m");
    QTest::addColumn<picture::Mode>("scheme");
    QTest::addColumn<int>("cell");
    QTest::addColumn<qulonglong>("step");
    QTest::addColumn<qlonglong>("topRowOffset"); // from `top`
    QTest::addColumn<qulonglong>("top");
    QTest::addColumn<qlonglong>("leftColumn");
    QTest::addColumn<int>("sub"); // device pixels of the top-left cell scrolled off
    QTest::addColumn<bool>("supersampling");

    const qulonglong deep = oracle::MaxRow;
    using M = picture::Mode;
    // Each case at one of the sizes in turn.
    std::size_t next = 0;
    const auto newRow = [&next](const QString &name) -> QTestData & {
        const QSize size = ViewSizes[next++ % std::size(ViewSizes)];
        return QTest::newRow(qPrintable(QStringLiteral("%1, %2x%3").arg(name).arg(size.width()).arg(size.height())))
               << size;
    };
    newRow(QStringLiteral("m 6 mask, 2 px, above the apex")) << 6u << M::Mask << 2 << 1ull << -40ll << 0ull << -150ll << 0 << true;
    newRow(QStringLiteral("m 10 residues, 3 px, offset")) << 10u << M::Residues << 3 << 1ull << 40ll << 0ull << -100ll << 2 << true;
    newRow(QStringLiteral("m 720 residues, 1 px")) << 720u << M::Residues << 1 << 1ull << 0ll << 0ull << -300ll << 0 << true;
    newRow(QStringLiteral("m 12 valuation, 1 px, end of the triangle")) << 12u << M::Valuation << 1 << 1ull << -300ll << deep << -200ll << 0 << true;
    newRow(QStringLiteral("m 7 residues, 5 px, deep")) << 7u << M::Residues << 5 << 1ull << -60ll << deep << -77ll << 3 << true;
    newRow(QStringLiteral("m 5 residues, 8 px, middle of row 10^17")) << 5u << M::Residues << 8 << 1ull << -20ll << deep / 10 << -40ll << 5 << true;
    // Zoomed out: the cell under each pixel's centre, and the mean of 4 x 4.
    for (const bool ss : { false, true }) {
        const char *how = ss ? ", supersampled" : ", one sample";
        newRow(QStringLiteral("m 6 mask, every 2nd%1").arg(QLatin1String(how))) << 6u << M::Mask << 1 << 2ull << 0ll << 0ull << -700ll << 0 << ss;
        newRow(QStringLiteral("m 30 residues, every 16th, deep%1").arg(QLatin1String(how))) << 30u << M::Residues << 1 << 16ull << -16ll * 300 << deep << -16ll * 200 << 0 << ss;
        newRow(QStringLiteral("m 999 mask, every 2^40th, whole triangle%1").arg(QLatin1String(how))) << 999u << M::Mask << 1 << (1ull << 40) << 0ll << 0ull << -(300ll << 40) << 0 << ss;
        newRow(QStringLiteral("m 1000000 mask, every 3rd, deep%1").arg(QLatin1String(how))) << 1000000u << M::Mask << 1 << 3ull << -3ll * 400 << deep << 3ll * 50 << 0 << ss;
    }
}

// Every pixel of the view against the oracles (every 5th pixel each way
// where each is the mean of 16 cells).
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
    QFETCH(bool, supersampling);
    QFETCH(QSize, size);

    showScheme(m, scheme);
    sizeView(size);
    view->setSupersampling(supersampling);
    const Wide topRow = Wide(top) + topRowOffset;
    Viewport v;
    if (step > 1)
        v.set(view->deviceSize(), Scale{ 1, step }, leftColumn / Wide(step), topRow / Wide(step));
    else
        v.set(view->deviceSize(), Scale{ std::uint64_t(cell), 1 }, Wide(leftColumn) * cell + sub,
              topRow * cell + sub);
    view->setViewport(v);
    waitComplete();
    QCOMPARE(view->viewport().originX(), v.originX());
    QCOMPARE(view->viewport().originY(), v.originY());
    QCOMPARE(view->viewport(), v);
    const Expected expected(m, scheme, bottomRow(v) < 2000 ? std::uint64_t(std::max<Wide>(0, bottomRow(v))) : 1000000);
    const int samples = supersampling && step > 1 ? 4 : 1;
    QCOMPARE(compare(shown(), v, expected, 1, samples, samples > 1 ? 5 : 1), QString());
}

void TestExplorer::digits_data()
{
    QTest::addColumn<uint>("m");
    QTest::addColumn<picture::Mode>("scheme");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("maxDigits"); // the longest number written at this size
    QTest::newRow("residues mod 97, 24 px") << 97u << picture::Mode::Residues << 24 << 3;
    QTest::newRow("residues mod 97, 12 px") << 97u << picture::Mode::Residues << 12 << 2;
    QTest::newRow("residues mod 997, 12 px: none of 3 digits") << 997u << picture::Mode::Residues << 12 << 2;
    QTest::newRow("valuation mod 12, 16 px") << 12u << picture::Mode::Valuation << 16 << 3;
    QTest::newRow("mask mod 6, 8 px: no digits") << 6u << picture::Mode::Mask << 8 << 0;
}

// Digits are written in a cell when it is wide enough for them (Liberation
// Sans digits are 0.556 em wide; one font size per zoom), zeros too, and
// each cell's digits depend on the number it stands for alone: the residue,
// or in valuation mode the exponent, whatever the residue.
void TestExplorer::digits()
{
    QFETCH(uint, m);
    QFETCH(picture::Mode, scheme);
    QFETCH(int, cell);
    QFETCH(int, maxDigits);
    showScheme(m, scheme);
    const Expected expected(m, scheme, 200);
    const oracle::Pascal pascal(m, 200);
    Viewport v;
    v.set(view->deviceSize(), Scale{ std::uint64_t(cell), 1 }, -12 * cell, 20 * cell);
    view->setViewport(v);
    waitComplete();
    const QImage image = shown();
    std::map<std::uint64_t, QImage> blocks; // by the number written
    int written = 0;
    for (int y = 0; y + cell <= image.height(); y += cell) {
        for (int x = 0; x + cell <= image.width(); x += cell) {
            const auto [n, column] = cellAt(v, x, y);
            const QRgb colour = expected.colourAt(n, column);
            QCOMPARE(image.pixel(x, y), colour);
            const QImage block = image.copy(x, y, cell, cell);
            bool uniform = true;
            for (int dy = 0; dy < cell && uniform; ++dy)
                for (int dx = 0; dx < cell && uniform; ++dx)
                    uniform = block.pixel(dx, dy) == colour;
            const auto entry = oracle::entryAt((long long)n, (long long)column);
            if (!entry) {
                QVERIFY(uniform);
                continue;
            }
            const std::uint64_t number = scheme == picture::Mode::Valuation
                                             ? oracle::legendre(entry->n, entry->k, 2)
                                             : pascal(entry->n, entry->k);
            const bool fits = int(QString::number(number).size()) <= maxDigits;
            QVERIFY2(uniform != fits, qPrintable(QStringLiteral("cell (%1, %2), number %3").arg(x).arg(y).arg(number)));
            if (!fits)
                continue;
            ++written;
            const auto seen = blocks.find(number);
            if (seen == blocks.end())
                blocks.emplace(number, block);
            else
                QVERIFY2(seen->second == block, qPrintable(QStringLiteral("number %1 at (%2, %3)").arg(number).arg(x).arg(y)));
        }
    }
    QCOMPARE(written > 20, maxDigits > 0);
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
    v.set(size, Scale{ 4, 1 }, column * 4 - size.width() / 2, Wide(n) * 4 - size.height() / 2);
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
    const QPoint origin = view->pictureOrigin();
    const QPoint device(size.width() / 2 + 16 + 3, size.height() / 2 + 2);
    const QPoint logical(qCeil((device.x() + origin.x()) / scale), qCeil((device.y() + origin.y()) / scale));
    QTest::mouseMove(view, logical);
    const auto [cellRow, cellColumn] = cellAt(view->viewport(), qFloor(logical.x() * scale + 1e-6) - origin.x(),
                                              qFloor(logical.y() * scale + 1e-6) - origin.y());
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
    QVERIFY(start.scale() < view->viewport().scale());
    QCOMPARE(view->inspectedCell(), middle);
    QTest::keyClick(view, Qt::Key_Minus);
    QCOMPARE(view->viewport(), start);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(view, Qt::Key_Minus);
    QVERIFY(view->viewport().scale().zoomedOut());
    QCOMPARE(view->viewport().scale().pixels, std::uint64_t(1));

    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->viewport().scale(), start.scale());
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

    // Ctrl++ and Ctrl+- work with the focus anywhere, here in a combo box.
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Plus, Qt::ControlModifier);
    QVERIFY(start.scale() < view->viewport().scale());
    QTest::keyClick(mode, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(view->viewport().scale(), start.scale());

    // Wheel about the pointer: the cell under it stays there.
    const qreal scale = view->devicePixelRatioF();
    const QPoint at(view->width() / 3, view->height() / 4);
    const QPoint device = QPoint(qFloor(at.x() * scale + 1e-6), qFloor(at.y() * scale + 1e-6))
                          - view->pictureOrigin();
    const explorer::Cell under = view->viewport().cellAt(device);
    QWheelEvent wheel(QPointF(at), view->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    QCOMPARE(view->viewport().cellAt(device), under);
    QVERIFY(start.scale() < view->viewport().scale());

    // A drag moves the picture with the pointer.
    const Viewport before = view->viewport();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(view, QPoint(140, 90));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(140, 90));
    const int dx = qFloor(140 * scale + 1e-6) - qFloor(100 * scale + 1e-6);
    const int dy = qFloor(90 * scale + 1e-6) - qFloor(100 * scale + 1e-6);
    QCOMPARE(view->viewport().originX(), before.originX() - dx);
    QCOMPARE(view->viewport().originY(), before.originY() - dy);

    // Go to a row: the row across the middle of the view, its left end
    // (k = 0, where the pattern is) an eighth of the width from the left.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    for (const std::uint64_t n : { oracle::MaxRow, std::uint64_t(77) }) {
        view->goToRow(n);
        const Viewport v = view->viewport();
        QCOMPARE(view->inspectedCell().row, Wide(n));
        const int left = v.size().width() / 8;
        QCOMPARE(v.cellAt(QPoint(left, v.centre().y())), explorer::cellOf(Wide(n), 0));
        QVERIFY(v.cellAt(QPoint(left - 1, v.centre().y())).position() < 0);
    }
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

    // The frame lies in a margin around the picture: no cell is hidden,
    // the apex included.
    const QImage focused = shown();
    mode->setFocus();
    const QImage whole = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(whole.pixel(0, whole.height() / 2) != highlight);
    QCOMPARE(shown(), focused);
    QCOMPARE(compare(focused, view->viewport(),
                     Expected(6, picture::Mode::Mask, std::uint64_t(bottomRow(view->viewport())))),
             QString());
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

// Zooming in and out by the same steps about the same pixel returns to the
// same view exactly, cells and all, whatever the scale, depth and pixel.
void TestExplorer::zoomReturns()
{
    showScheme(7, picture::Mode::Residues);
    const qreal scale = view->devicePixelRatioF();
    struct Case
    {
        std::uint64_t n, k;
        int cell;
        QPoint at; // logical
    };
    const Case cases[] = {
        { 300, 100, 3, QPoint(101, 77) },
        { oracle::MaxRow - 20000, oracle::MaxRow / 3, 1, QPoint(333, 201) },
        { 123456789012345ULL, 5000, 8, QPoint(17, 400) },
    };
    for (const Case &c : cases) {
        centreOn(c.n, c.k, c.cell);
        const Viewport start = view->viewport();
        const QPoint device = QPoint(qFloor(c.at.x() * scale + 1e-6), qFloor(c.at.y() * scale + 1e-6))
                              - view->pictureOrigin();
        const explorer::Cell under = start.cellAt(device);
        for (const int turns : { 1, 3, 7 }) {
            for (const int sign : { -1, 1 }) {
                for (int i = 0; i < turns; ++i) {
                    QWheelEvent wheel(QPointF(c.at), view->mapToGlobal(QPointF(c.at)), QPoint(),
                                      QPoint(0, 120 * sign), Qt::NoButton, Qt::NoModifier,
                                      Qt::NoScrollPhase, false);
                    QCoreApplication::sendEvent(view, &wheel);
                }
                QCOMPARE(view->viewport().cellAt(device), under);
                for (int i = 0; i < turns; ++i) {
                    QWheelEvent wheel(QPointF(c.at), view->mapToGlobal(QPointF(c.at)), QPoint(),
                                      QPoint(0, -120 * sign), Qt::NoButton, Qt::NoModifier,
                                      Qt::NoScrollPhase, false);
                    QCoreApplication::sendEvent(view, &wheel);
                }
                QCOMPARE(view->viewport(), start);
            }
        }
    }
}

// F fits rows 0 down to the deepest row in view; Home and Go to join the
// history, which Alt+Left and Alt+Right walk.
void TestExplorer::fitAndHistory()
{
    showScheme(6, picture::Mode::Mask);
    view->setFocus();
    QSignalSpy zoom(view, &ExplorerView::zoomChanged);
    const Viewport home = view->viewport();
    view->goToRow(5000);
    const Viewport atRow = view->viewport();
    const Wide deepest = atRow.cellAt(QPoint(0, atRow.size().height() - 1)).row;
    QTest::keyClick(view, Qt::Key_F);
    const Viewport fitted = view->viewport();
    const QSize size = fitted.size();
    // Rows 0 .. deepest fit: the scale is the whole number of cells a pixel
    // that just makes them fit the shorter side.
    const Wide side = std::min(size.width(), size.height());
    QCOMPARE(fitted.scale(), (Scale{ 1, std::uint64_t((deepest + side) / side) }));
    QCOMPARE(fitted.originY(), Wide(0));
    QCOMPARE(fitted.phaseY(), Wide(0));
    QVERIFY(!zoom.isEmpty());
    QCOMPARE(zoom.last().at(0).toString(), QStringLiteral("1/%1: %1 cells per pixel").arg(fitted.scale().cells));

    // Fit from the deepest rows: all 10^18 rows.
    view->goToRow(oracle::MaxRow);
    const Viewport deepRow = view->viewport();
    QTest::keyClick(view, Qt::Key_F);
    QCOMPARE(view->viewport().scale(), (Scale{ 1, std::uint64_t((Wide(oracle::MaxRow) + side) / side) }));
    QCOMPARE(view->viewport().originY(), Wide(0));
    const Viewport all = view->viewport();

    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(view->viewport(), deepRow);
    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(view->viewport(), fitted);
    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(view->viewport(), atRow);
    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(view->viewport(), home);
    QVERIFY(!view->canGoBack());
    QVERIFY(!view->back());
    QTest::keyClick(view, Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(view->viewport(), atRow);
    QVERIFY(view->forward() && view->forward() && view->forward());
    QCOMPARE(view->viewport(), all);
    QVERIFY(!view->canGoForward());
    // A new step drops what lay ahead.
    QVERIFY(view->back());
    QTest::keyClick(view, Qt::Key_Home);
    QVERIFY(!view->canGoForward());
}

// Shift+arrows move a selected cell one cell at a time, the view following;
// a click selects the cell under the pointer; the inspector shows the
// selected cell while the pointer is away, and screen readers hear it.
void TestExplorer::cellCursor()
{
    showScheme(7, picture::Mode::Mask);
    view->setFocus();
    centreOn(1000, 500, 4);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    QVERIFY(!view->selectedCell());
    QSignalSpy selected(view, &ExplorerView::selectedCellChanged);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(*view->selectedCell(), explorer::cellOf(1000, 501));
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(view->selectedCell()->row, Wide(1001));
    QCOMPARE(view->selectedCell()->column, explorer::cellOf(1000, 501).column);
    QCOMPARE(view->inspectedCell(), *view->selectedCell());
    QTRY_VERIFY(inspectorLabel->text().startsWith(
        QStringLiteral("n = 1001, k = %1;").arg(std::int64_t(view->selectedCell()->position()))));
    QVERIFY(view->accessibleDescription().startsWith(
        QStringLiteral("Selected cell n = 1001, k = %1: C(n, k) mod 7 = %2.")
            .arg(std::int64_t(view->selectedCell()->position()))
            .arg(oracle::lucas(1001, std::uint64_t(view->selectedCell()->position()), 7))));

    // Far enough, the view follows: the cell stays in view.
    const Viewport before = view->viewport();
    for (int i = 0; i < 200; ++i)
        QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QVERIFY(view->viewport().originX() > before.originX());
    const QRect cell = view->viewport().pixelsOf(*view->selectedCell());
    QCOMPARE(cell.size(), QSize(4, 4));
    QVERIFY(QRect(QPoint(0, 0), view->deviceSize()).contains(cell));

    // A click without a drag selects the cell under the pointer.
    const qreal scale = view->devicePixelRatioF();
    const QPoint at(200, 150);
    const QPoint device = QPoint(qFloor(at.x() * scale + 1e-6), qFloor(at.y() * scale + 1e-6))
                          - view->pictureOrigin();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(*view->selectedCell(), view->viewport().cellAt(device));
}

void TestExplorer::goToCell_data()
{
    QTest::addColumn<QSize>("size"); // of the picture in device pixels, see sizeView()
    QTest::addColumn<int>("cell");
    QTest::addColumn<qulonglong>("n");
    QTest::addColumn<qulonglong>("k");
    const qulonglong last = oracle::MaxRow;
    for (const QSize size : ViewSizes) {
        for (const int cell : { 1, 2, 3 }) {
            const QString at = QStringLiteral("%1 px, %2x%3").arg(cell).arg(size.width()).arg(size.height());
            QTest::newRow(qPrintable(QStringLiteral("last row, k 12345, ") + at)) << size << cell << last << 12345ull;
            QTest::newRow(qPrintable(QStringLiteral("last cell, ") + at)) << size << cell << last << last;
        }
    }
    QTest::newRow("apex, 1 px, 594x474") << QSize(594, 474) << 1 << 0ull << 0ull;
    QTest::newRow("row 1, k 1, 1 px, 595x475") << QSize(595, 475) << 1 << 1ull << 1ull;
}

// Go to a cell: centred and selected, exactly, at every size of the view,
// the last row included; Go to its row: the row across the middle, its left
// end an eighth of the width from the left.
void TestExplorer::goToCell()
{
    QFETCH(QSize, size);
    QFETCH(int, cell);
    QFETCH(qulonglong, n);
    QFETCH(qulonglong, k);
    showScheme(999, picture::Mode::Residues);
    sizeView(size);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    Viewport at = view->viewport();
    at.set(view->deviceSize(), Scale{ std::uint64_t(cell), 1 }, 0, 0);
    view->setViewport(at);
    view->goToCell(n, k);
    const Viewport v = view->viewport();
    QCOMPARE(v.size(), view->deviceSize());
    QCOMPARE(v.scale(), (Scale{ std::uint64_t(cell), 1 }));
    const explorer::Cell target = explorer::cellOf(Wide(n), Wide(k));
    QCOMPARE(*view->selectedCell(), target);
    QCOMPARE(v.cellAt(v.centre()), *view->selectedCell());
    // Its middle at the middle of the view, exactly.
    QCOMPARE(v.centreX(), view::Fraction::of(2 * target.column + 1, 2));
    QCOMPARE(v.centreY(), view::Fraction::of(2 * Wide(n) + 1, 2));
    QCOMPARE(view->inspectedCell(), *view->selectedCell());

    view->goToRow(n);
    const Viewport row = view->viewport();
    QCOMPARE(row.centreY(), view::Fraction::of(2 * Wide(n) + 1, 2));
    const int left = row.size().width() / 8;
    QCOMPARE(row.cellAt(QPoint(left, row.centre().y())), explorer::cellOf(Wide(n), 0));
    QVERIFY(row.cellAt(QPoint(left - 1, row.centre().y())).position() < 0);
}

// A tile whose work fails is hatched, reported, and tried again once at the
// next change of view; the program goes on.
void TestExplorer::failedTile()
{
    showScheme(6, picture::Mode::Mask);
    waitComplete();
    // Every tile's work fails until the check is lifted. The decision is
    // taken under a lock, so that once it is lifted no tile fails any more.
    struct Check
    {
        std::mutex lock;
        bool failing = true;
        int failed = 0;
    };
    const auto check = std::make_shared<Check>();
    ExplorerView::setTileCheck([check] {
        const std::lock_guard<std::mutex> hold(check->lock);
        if (!check->failing)
            return;
        ++check->failed;
        throw std::bad_alloc();
    });
    QSignalSpy problems(view, &ExplorerView::problem);
    const auto reported = [&problems] {
        int count = 0;
        for (const QList<QVariant> &arguments : problems)
            count += arguments.at(0).toString().contains(QStringLiteral("std::bad_alloc"));
        return count;
    };
    Viewport v;
    v.set(view->deviceSize(), Scale{ 2, 1 }, -300, 1000);
    view->setViewport(v);
    QTRY_VERIFY(reported() > 0);
    QVERIFY(!view->isComplete());
    // Hatched: two greys in stripes where the cells would be. The first
    // report may come before the top left tile has failed in its turn.
    QTRY_COMPARE(shown().pixel(0, 0) | 0xFF000000, 0xFF909090u);
    int failed = 0;
    {
        const std::lock_guard<std::mutex> hold(check->lock);
        check->failing = false;
        failed = check->failed;
    }
    ExplorerView::setTileCheck({});
    // Every failure is in before the view changes: a tile whose work was
    // still failing would otherwise wait for the change after.
    QTRY_COMPARE_WITH_TIMEOUT(reported(), failed, 30000);
    // Tried again when the view changes, and then shown.
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Left);
    waitComplete();
    QCOMPARE(compare(shown(), view->viewport(), Expected(6, picture::Mode::Mask, 1400)), QString());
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
        v.set(view->deviceSize(), Scale{ std::uint64_t(cell), 1 }, -100 * cell + 1, 30 * cell + 2);
    else
        v.set(view->deviceSize(), Scale{ 1, std::uint64_t(-cell) }, -150, 7);
    view->setViewport(v);
    const int samples = cell > 0 ? 1 : 4;
    const Expected expected(10, picture::Mode::Residues, std::uint64_t(bottomRow(v)) + 4);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QSignalSpy finished(window.get(), &ExplorerWindow::exportFinished);
    window->startExport(path, multiple);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(0).toString(), path);
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    // The view's device pixels (at 175 %, more than the window's size).
    QCOMPARE(v.size(), view->size() * view->devicePixelRatioF()
                           - QSize(2, 2) * view->pictureOrigin().x());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    if (name.endsWith(QLatin1String("png"))) {
        const Png png = parsePng(data);
        QCOMPARE(png.error, QString());
        QCOMPARE(compare(png.pixels, v, expected, multiple, samples), QString());
        // What the screen shows.
        waitComplete();
        QCOMPARE(png.pixels, picture::enlarged(shown(), multiple).convertToFormat(QImage::Format_RGB32));
    } else if (name.endsWith(QLatin1String("BMP"), Qt::CaseInsensitive)) {
        const BmpFile bmp = readBmp(data);
        QCOMPARE(bmp.error, QString());
        QCOMPARE(compare(bmp.pixels, v, expected, multiple, samples), QString());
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
    view::ViewState state;
    state.viewport.set(QSize(int(b + 1) * cell, int(b - a + 1) * cell), Scale{ std::uint64_t(cell), 1 },
                       -Wide((b + 1) / 2) * cell, Wide(a) * cell);
    state.style.colours = picture::Colours(scheme, m, 0, Fg, Bg);
    const residue::Modulus modulus(m);
    QCOMPARE(view::ViewCells(modulus, state).cellSize(), cell);

    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("explorer.") + extension);
    const QString theirs = dir.filePath(QStringLiteral("cli.") + extension);
    QVERIFY(view::writeView(modulus, state, 1, *picture::formatOf(ours), QFile::encodeName(ours)).ok());
    const Ran cli = runProgram(
        QStringLiteral(VELMORA_EXECUTABLE),
        { QStringLiteral("--export"), theirs, QStringLiteral("--modulus"), QString::number(m),
          QStringLiteral("--rows"), QStringLiteral("%1..%2").arg(a).arg(b),
          QStringLiteral("--mode"), modeName, QStringLiteral("--cell"), QString::number(cell),
          QStringLiteral("--foreground"), QStringLiteral("#102030"),
          QStringLiteral("--background"), QStringLiteral("#F0E0D0") },
        30000);
    QVERIFY(cli.finished);
    QCOMPARE(cli.exitCode, 0);
    QFile one(ours), two(theirs);
    QVERIFY(one.open(QIODevice::ReadOnly) && two.open(QIODevice::ReadOnly));
    QVERIFY(one.readAll() == two.readAll());
}

// Zoomed out at a prime power, the refined tiles show each pixel's exact
// density, the picture a frame of the view makes whole (so also Export
// View's), and the status bar says what a shade means; with Exact Density
// off, the jittered samples' picture, said to be estimated.
void TestExplorer::exactDensityOnScreen()
{
    for (const auto &[m, scheme] : { std::pair{ 2u, picture::Mode::Mask },
                                    std::pair{ 9u, picture::Mode::Valuation } }) {
        showScheme(m, scheme);
        Viewport v;
        v.setCentre(view->deviceSize(), Scale{ 1, 16 }, view::Fraction::of(1, 2),
                    view::Fraction::of(2047, 2));
        view->setViewport(v);
        auto *shading = window->findChild<QLabel *>(QStringLiteral("Shading"));
        QVERIFY(shading);
        for (const bool exact : { true, false }) {
            view->setExactDensity(exact);
            waitComplete();
            const view::ViewState state = view->state();
            const QImage frame = view::renderFrame(*view->shownModulus(), state.style,
                                                   v.across(), v.down(), v.originX(),
                                                   v.originY(), v.size());
            const QImage image = shown();
            QCOMPARE(image, frame);
            view::Style sampled = state.style;
            sampled.render = view::Render::Sampled;
            const bool same = frame == view::renderFrame(*view->shownModulus(), sampled,
                                                         v.across(), v.down(), v.originX(),
                                                         v.originY(), v.size());
            QCOMPARE(same, !exact);
            QCOMPARE(shading->text().startsWith(scheme == picture::Mode::Mask
                                                    ? QStringLiteral("Share of cells not divisible by 2")
                                                    : QStringLiteral("Mean exponent of 3")),
                     exact);
            QCOMPARE(shading->accessibleName(), shading->text());
        }
        view->setExactDensity(true);
    }
}

void TestExplorer::commandLineWritesTheView_data()
{
    QTest::addColumn<uint>("m");
    QTest::addColumn<picture::Mode>("scheme");
    QTest::addColumn<qulonglong>("n");
    QTest::addColumn<qlonglong>("k");
    QTest::addColumn<QString>("zoom");      // pixels per cell
    QTest::addColumn<bool>("supersampling");
    QTest::addColumn<bool>("zeros");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("multiple");
    using M = picture::Mode;
    const qulonglong deep = oracle::MaxRow;
    QTest::newRow("digits, residues, 24 px") << 97u << M::Residues << 40ull << 15ll << QStringLiteral("24") << true << true << QStringLiteral("a.png") << 1;
    QTest::newRow("digits, valuation, 16 px, no zeros, svg") << 12u << M::Valuation << 60ull << 20ll << QStringLiteral("16") << true << false << QStringLiteral("b.svg") << 1;
    QTest::newRow("digits, mask, deep, 32 px, bmp") << 999u << M::Mask << deep << 7ll << QStringLiteral("32") << true << true << QStringLiteral("c.bmp") << 1;
    QTest::newRow("sampled, one sample, 1/3") << 6u << M::Mask << 3000ull << 1000ll << QStringLiteral("1/3") << false << true << QStringLiteral("d.png") << 1;
    QTest::newRow("supersampled, 1/16, deep") << 999u << M::Residues << deep - 5000 << qlonglong(deep / 2) << QStringLiteral("1/16") << true << true << QStringLiteral("e.png") << 1;
    QTest::newRow("supersampled, whole triangle, bmp") << 5u << M::Valuation << deep / 2 << 0ll << QStringLiteral("1/1099511627776") << true << true << QStringLiteral("f.bmp") << 1;
    QTest::newRow("1 px, twice, residues") << 10u << M::Residues << 500ull << 100ll << QStringLiteral("1") << true << true << QStringLiteral("g.png") << 2;
    QTest::newRow("3 px, mask, svg") << 6u << M::Mask << 200ull << 50ll << QStringLiteral("3") << true << true << QStringLiteral("h.svg") << 1;
    QTest::newRow("deep, 8 px, valuation") << 1000000u << M::Valuation << deep - 3 << 12345ll << QStringLiteral("8") << true << true << QStringLiteral("i.png") << 1;
    QTest::newRow("scale 7/4, residues") << 7u << M::Residues << 150ull << 60ll << QStringLiteral("7/4") << true << true << QStringLiteral("j.png") << 1;
    QTest::newRow("exact density, mod 2, 1/16") << 2u << M::Mask << 1023ull << 511ll << QStringLiteral("1/16") << true << true << QStringLiteral("l.png") << 1;
    QTest::newRow("exact density, mod 8, deep, log, bmp") << 8u << M::Mask << deep - 100000 << qlonglong(deep / 3) << QStringLiteral("1/4096") << true << true << QStringLiteral("m.bmp") << 1;
    QTest::newRow("exact density without supersampling, mod 9, 2/9") << 9u << M::Mask << 3000ull << 1000ll << QStringLiteral("2/9") << false << true << QStringLiteral("n.png") << 1;
    QTest::newRow("scale 4/7, supersampled") << 7u << M::Residues << 1500ull << 600ll << QStringLiteral("4/7") << true << true << QStringLiteral("k.png") << 1;
}

// For views of every kind, Copy as Command Line's command writes the file
// Export View writes, byte for byte.
void TestExplorer::commandLineWritesTheView()
{
    QFETCH(uint, m);
    QFETCH(picture::Mode, scheme);
    QFETCH(qulonglong, n);
    QFETCH(qlonglong, k);
    QFETCH(QString, zoom);
    QFETCH(bool, supersampling);
    QFETCH(bool, zeros);
    QFETCH(QString, name);
    QFETCH(int, multiple);
    showScheme(m, scheme);
    view->setSupersampling(supersampling);
    view->setShowZeros(zeros);
    const auto scale = view::parseScale(zoom.toLatin1());
    QVERIFY(scale);
    Viewport v;
    QVERIFY(v.setCentre(view->deviceSize(), *scale,
                        view::Fraction::of(2 * explorer::cellOf(Wide(n), Wide(k)).column + 1, 2),
                        view::Fraction::of(2 * Wide(n) + 1, 2)));
    // Off the middle of the cell by a few pixels, so that the centre holds
    // a fraction.
    v.pan(QPoint(3, -2));
    view->setViewport(v);

    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("view-") + name);
    QCOMPARE(exportView(exported, multiple), QString());
    const QString file = dir.filePath(QStringLiteral("cli-") + name);
    const QString command = view::commandLine(view->state(), QFile::encodeName(file), multiple);
    QVERIFY2(command.startsWith(QLatin1String("Velmora --export ")), qPrintable(command));
    const Ran shell = runProgram(QStringLiteral("/bin/sh"),
                                 { QStringLiteral("-c"), QStringLiteral("\"$0\"") + command.mid(7),
                                   QStringLiteral(VELMORA_EXECUTABLE) },
                                 60000);
    QVERIFY(shell.finished);
    QVERIFY2(shell.exitCode == 0, qPrintable(command + QLatin1Char('\n') + shell.err));
    QFile one(exported), two(file);
    QVERIFY(one.open(QIODevice::ReadOnly) && two.open(QIODevice::ReadOnly));
    const QByteArray ours = one.readAll();
    QVERIFY(ours.size() > 100);
    QVERIFY2(ours == two.readAll(), qPrintable(command));
}

// Ctrl+C copies the view from anywhere in the window but text fields.
void TestExplorer::copyView()
{
    showScheme(6, picture::Mode::Residues);
    Viewport v;
    v.set(view->deviceSize(), Scale{ 2, 1 }, -200, 50);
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
