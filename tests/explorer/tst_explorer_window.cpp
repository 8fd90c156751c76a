// The explorer's window around the view: what its fields take and refuse,
// Go to, the inspector's figures and its place, copies and exports that wait
// for the picture, cancelling an export, the keys that copy, the window's
// place on the screen and the colours it takes from the main window.

#include "explorer/CellInfo.h"
#include "explorer/Explorer.h"
#include "explorer/ExplorerView.h"
#include "explorer/Exports.h"
#include "explorer/CellLabel.h"
#include "explorer/NumberInput.h"
#include "explorer/Player.h"
#include "widgets/Shape.h"
#include "app/Unit1.h"
#include "tests/bmp.h"
#include "tests/explorer/mask.h"
#include "tests/explorer/oracle.h"
#include "tests/explorer/process.h"
#include "tests/support.h"

#include <QtTest>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QToolButton>
#include <QAccessible>

#include <stdexcept>

using explorer::Cell;
using explorer::ExplorerWindow;
using explorer::Scale;
using explorer::Viewport;
using explorer::Wide;

namespace {

// Each ExplorerWindow these tests build themselves is given this pair, and compareMask is given
// the same pair, so a picture is judged by the colours it was asked to be drawn in. Both have
// alpha 0xFF, as opaque pixels do.
constexpr QRgb Fg = 0xFF102030;
constexpr QRgb Bg = 0xFFF0E0D0;

} // namespace

class TestExplorerWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void goToText_data();
    void goToText();
    void modulusText_data();
    void modulusText();
    void digitCounts_data();
    void digitCounts();

    void fieldsTakeOrRefuse();
    void refusalsMoveNothing_data();
    void refusalsMoveNothing();
    void goToRowsAndCells();
    void inspectorFollowsTheView_data();
    void inspectorFollowsTheView();
    void modulusSteps();
    void picturesWaitThroughAModulusAndBack();
    void cancelledExportLeavesNothing();
    void closingCancelsTheExport_data();
    void closingCancelsTheExport();
    void cancelWhileWaitingEndsTheExport();
    void exportsEndOnce();
    void inspectorShowsEverything_data();
    void inspectorShowsEverything();
    void copyKeys();
    void primeBoxShowsWholePrimes_data();
    void primeBoxShowsWholePrimes();
    void commandProgram_data();
    void commandProgram();
    void commandLineStartsWithThisProgram();
    void keyboardReachesEveryControl();
    void mnemonicsAreUnique();
    void helpForAFirstTime();
    void screenReadersReadTheViewAndZoom();
    void opensOnTheScreen();
    void followsTheMainWindowsColours();

private:
    // The helpers stand under plain private, because QtTest would run a private slot without
    // arguments as a test.
    void waitComplete();
    void typeInto(QLineEdit *field, const QString &text);

    // The window alone is owned here. The pointers after it are widgets inside that window and die
    // with it.
    std::unique_ptr<ExplorerWindow> window;
    explorer::ExplorerView *view = nullptr;
    QLineEdit *modulus = nullptr;
    QLineEdit *goTo = nullptr;
    QComboBox *mode = nullptr;
    QLabel *inspector = nullptr;
};

// Finds the widgets by object name, so renaming one in the window fails here, and QtTest then
// skips the test function instead of running it on null pointers.
void TestExplorerWindow::init()
{
    window = std::make_unique<ExplorerWindow>(5, Fg, Bg);
    QVERIFY(showExposed(*window));
    view = window->view();
    modulus = window->findChild<QLineEdit *>(QStringLiteral("Modulus"));
    goTo = window->findChild<QLineEdit *>(QStringLiteral("GoToRow"));
    mode = window->findChild<QComboBox *>(QStringLiteral("Mode"));
    inspector = window->findChild<QLabel *>(QStringLiteral("Inspector"));
    QVERIFY(view && modulus && goTo && mode && inspector);
    // shownModulus() can still be empty when the window has just been exposed, so it is tested
    // before its value is read. The macro keeps the event loop running while it waits.
    QTRY_VERIFY(view->shownModulus() && view->shownModulus()->value() == 5);
}

// Runs after a failed test too. Resetting an empty pointer does nothing, so a test may destroy the
// window itself beforehand.
void TestExplorerWindow::cleanup()
{
    window.reset();
}

// On a timeout the macro records the failure and returns from this helper only; the calling test
// goes on to its next line.
void TestExplorerWindow::waitComplete()
{
    QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 30000);
}

// Replaces the field's text and leaves Enter to the caller, since some tests need a text that is
// typed but not yet taken. Delete is pressed separately because typing an empty text sends no key
// and would leave the old text in place. The last comparison shows that every character arrived as
// typed.
void TestExplorerWindow::typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    QCOMPARE(field->text(), text);
}

void TestExplorerWindow::goToText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<qulonglong>("row");
    QTest::addColumn<qlonglong>("position"); // -1: a row

    const qulonglong E18 = 1000000000000000000ULL;
    QTest::newRow("10^18 + 1") << "1000000000000000001" << false << 0ull << -1ll;
    QTest::newRow("10^18 in digits") << "1000000000000000000" << true << E18 << -1ll;
    QTest::newRow("twenty digits") << "99999999999999999999" << false << 0ull << -1ll;
    QTest::newRow("10^18") << "10^18" << true << E18 << -1ll;
    QTest::newRow("10^0") << "10^0" << true << 1ull << -1ll;
    QTest::newRow("10^19") << "10^19" << false << 0ull << -1ll;
    QTest::newRow("1e18") << "1e18" << true << E18 << -1ll;
    QTest::newRow("5E17") << "5E17" << true << E18 / 2 << -1ll;
    QTest::newRow("10e17") << "10e17" << true << E18 << -1ll;
    QTest::newRow("11e17") << "11e17" << false << 0ull << -1ll;
    QTest::newRow("0e99") << "0e99" << true << 0ull << -1ll;
    QTest::newRow("huge exponent") << "1e99999999999999999999" << false << 0ull << -1ll;
    QTest::newRow("spaces") << "1 000 000" << true << 1000000ull << -1ll;
    QTest::newRow("underscores") << "1_000" << true << 1000ull << -1ll;
    QTest::newRow("no-break space") << QStringLiteral("1\u00a0000") << true << 1000ull << -1ll;
    QTest::newRow("narrow no-break space") << QStringLiteral("1\u202f000") << true << 1000ull << -1ll;
    QTest::newRow("around") << "  77 " << true << 77ull << -1ll;
    QTest::newRow("cell") << "12, 5" << true << 12ull << 5ll;
    QTest::newRow("cell, no space") << "12,5" << true << 12ull << 5ll;
    QTest::newRow("comma is no group") << "1,000" << true << 1ull << 0ll;
    QTest::newRow("last cell") << "10^18, 5e17" << true << E18 << qlonglong(E18 / 2);
    QTest::newRow("end of a row") << "12, 12" << true << 12ull << 12ll;
    QTest::newRow("past a row's end") << "12, 13" << false << 0ull << -1ll;
    QTest::newRow("decimal") << "2.5" << false << 0ull << -1ll;
    QTest::newRow("decimal mantissa") << "1.5e3" << false << 0ull << -1ll;
    QTest::newRow("minus") << "-3" << false << 0ull << -1ll;
    QTest::newRow("plus") << "+3" << false << 0ull << -1ll;
    QTest::newRow("letters") << "12a" << false << 0ull << -1ll;
    QTest::newRow("groups of three") << "12 345_678" << true << 12345678ull << -1ll;
    QTest::newRow("grouped mantissa") << "1 000e3" << true << 1000000ull << -1ll;
    QTest::newRow("grouped position") << "1 000 000, 12 345" << true << 1000000ull << 12345ll;
    QTest::newRow("5 3") << "5 3" << false << 0ull << -1ll;
    QTest::newRow("group of two") << "10 00" << false << 0ull << -1ll;
    QTest::newRow("group of four") << "1 0000" << false << 0ull << -1ll;
    QTest::newRow("first group of four") << "1234 567" << false << 0ull << -1ll;
    QTest::newRow("short group inside") << "1 00 000" << false << 0ull << -1ll;
    QTest::newRow("position 1 2") << "12, 1 2" << false << 0ull << -1ll;
    QTest::newRow("double separator") << "1__000" << false << 0ull << -1ll;
    QTest::newRow("double space") << "1  000" << false << 0ull << -1ll;
    QTest::newRow("leading separator") << "_1000" << false << 0ull << -1ll;
    QTest::newRow("trailing separator") << "1000_" << false << 0ull << -1ll;
    QTest::newRow("other base") << "2^3" << false << 0ull << -1ll;
    QTest::newRow("fractional power") << "10^1.5" << false << 0ull << -1ll;
    QTest::newRow("no mantissa") << "e5" << false << 0ull << -1ll;
    QTest::newRow("no exponent") << "1e" << false << 0ull << -1ll;
    QTest::newRow("no power") << "10^" << false << 0ull << -1ll;
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0661\u0662") << false << 0ull << -1ll;
    QTest::newRow("full-width digits") << QStringLiteral("\uff11\uff12") << false << 0ull << -1ll;
    QTest::newRow("two commas") << "1, 2, 3" << false << 0ull << -1ll;
    QTest::newRow("no row") << ", 5" << false << 0ull << -1ll;
    QTest::newRow("no position") << "12," << false << 0ull << -1ll;
    QTest::newRow("empty") << "" << false << 0ull << -1ll;
}

// Calls the parser directly, so a failure here lies in the reading of the text and not in the
// window's handling of it.
void TestExplorerWindow::goToText()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(qulonglong, row);
    QFETCH(qlonglong, position);
    const explorer::GoToInput input = explorer::parseGoTo(text);
    QCOMPARE(input.ok(), taken);
    // The error is empty exactly when the text is taken; a refusal without a message would fail
    // here.
    QCOMPARE(input.error.isEmpty(), taken);
    if (!taken)
        return;
    QCOMPARE(input.row, row);
    // A bare row leaves the position unset, which differs from position 0: "1_000" has none,
    // "1,000" has 0.
    QCOMPARE(input.position.has_value(), position >= 0);
    if (position >= 0)
        QCOMPARE(*input.position, std::uint64_t(position));
}

void TestExplorerWindow::modulusText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("value"); // 0: refused

    QTest::newRow("1000001") << "1000001" << 0u;
    QTest::newRow("a million") << "1000000" << 1000000u;
    QTest::newRow("1e6") << "1e6" << 1000000u;
    QTest::newRow("10^6") << "10^6" << 1000000u;
    QTest::newRow("10^7") << "10^7" << 0u;
    QTest::newRow("grouped") << "999 983" << 999983u;
    QTest::newRow("grouped by twos") << "99 99 83" << 0u;
    QTest::newRow("2") << "2" << 2u;
    QTest::newRow("1") << "1" << 0u;
    QTest::newRow("0") << "0" << 0u;
    QTest::newRow("2.5") << "2.5" << 0u;
    QTest::newRow("minus") << "-3" << 0u;
    QTest::newRow("letters") << "abc" << 0u;
    QTest::newRow("cell") << "12, 5" << 0u;
    QTest::newRow("empty") << "" << 0u;
}

void TestExplorerWindow::modulusText()
{
    QFETCH(QString, text);
    QFETCH(uint, value);
    const explorer::ModulusInput input = explorer::parseModulus(text);
    QCOMPARE(input.ok(), value != 0);
    if (value != 0)
        QCOMPARE(input.modulus, value);
    else
        QVERIFY(!input.error.isEmpty());
}

void TestExplorerWindow::digitCounts_data()
{
    QTest::addColumn<qulonglong>("n");
    QTest::addColumn<qulonglong>("k");
    // Kept as text because it is looked for inside a sentence. For the middle of the last row,
    // log10 C(n, n/2) is close to n log10(2) - log10(pi n / 2) / 2 = 301029995663981195.21 - 9.10
    // = 301029995663981186.11, and the number of digits is the whole part plus one, ending in 187.
    QTest::addColumn<QString>("digits");

    // Counts from log Gamma in 80 significant digits (Python's mpmath), and
    // C(10^18, 10) ~ 10^180 / 10! = 2.76 * 10^173 by hand.
    QTest::newRow("middle of the last row")
        << 1000000000000000000ull << 500000000000000000ull << "301029995663981187";
    QTest::newRow("last row, k = 3 * 10^17 + 1")
        << 1000000000000000000ull << 300000000000000001ull << "265294995574121479";
    QTest::newRow("k = 1234567") << 999999999999999999ull << 1234567ull << "15237986";
    // A number of the form 2.76 * 10^173 has 173 + 1 = 174 digits.
    QTest::newRow("k = 10") << 1000000000000000000ull << 10ull << "174";
    // A small case to check by hand: C(210, 105) is about 2^210 / sqrt(105 pi) = 1.645 * 10^63 /
    // 18.16 = 9.06 * 10^61, which has 62 digits.
    QTest::newRow("62 digits") << 210ull << 105ull << "62";
}

// The inspector's count of digits is exact; where the bounds could not
// decide, only the digits they share are written.
void TestExplorerWindow::digitCounts()
{
    QFETCH(qulonglong, n);
    QFETCH(qulonglong, k);
    QFETCH(QString, digits);
    // The modulus is arbitrary, as the size of C(n, k) does not depend on it. The words before the
    // number and the semicolon after it pin both ends of the count, so 62 could not be found
    // inside a longer number.
    const QString text = explorer::inspectorText(residue::Modulus(7), explorer::cellOf(n, k));
    QVERIFY2(text.contains(QStringLiteral("C(n, k) has %1 digits;").arg(digits)), qPrintable(text));

    // The two arguments are a lower and an upper bound. These agree in their first 17 digits,
    // 30102999566398118, and differ in the last, 6 against 8, so the 17 are written with the power
    // of ten.
    QCOMPARE(explorer::digitCountText({ 301029995663981186ull, 301029995663981188ull }),
             QStringLiteral("has about 3.0102999566398118 × 10^17 digits"));
    // 99 and 100 do not share even a first digit, so both bounds are written out.
    QCOMPARE(explorer::digitCountText({ 99, 100 }), QStringLiteral("has 99 to 100 digits"));
}

// A refused text stays as typed, the view as it was, and the message is
// shown and given to screen readers as the field's description (which
// reaches them: test_explorer_atspi.py).
void TestExplorerWindow::fieldsTakeOrRefuse()
{
    // One label serves both fields: it shows the message for the modulus first and for Go to
    // further down.
    auto *problem = window->findChild<QLabel *>(QStringLiteral("Problem"));
    QVERIFY(problem);
    waitComplete();
    // Noted before anything is refused, to check later that a text taken gives the field its usual
    // description back.
    const QString plainModulus = modulus->accessibleDescription();

    for (const QString &typed : { QStringLiteral("1000001"), QStringLiteral("2.5"),
                                  QStringLiteral("1"), QStringLiteral("0") }) {
        typeInto(modulus, typed);
        QTest::keyClick(modulus, Qt::Key_Return);
        QCOMPARE(modulus->text(), typed);
        QCOMPARE(window->modulus(), 5u);
        QCOMPARE(view->modulus(), 5u);
        QVERIFY(!problem->text().isEmpty());
        QVERIFY(problem->isVisible());
        QCOMPARE(modulus->accessibleDescription(), problem->text());
    }
    QVERIFY2(problem->text().contains(QStringLiteral("2 to 1,000,000")), qPrintable(problem->text()));

    // Taken as typed: the text stays, the message goes.
    typeInto(modulus, QStringLiteral("1e3"));
    QTest::keyClick(modulus, Qt::Key_Return);
    QCOMPARE(window->modulus(), 1000u);
    QCOMPARE(view->modulus(), 1000u);
    QCOMPARE(modulus->text(), QStringLiteral("1e3"));
    QVERIFY(problem->text().isEmpty());
    QCOMPARE(modulus->accessibleDescription(), plainModulus);

    // Go to: nothing moves for a refused text.
    QTRY_VERIFY(view->shownModulus()->value() == 1000);
    // The change to 1000 is waited for first, so that it is over when the viewport is noted; any
    // difference from here on comes from Go to.
    const Viewport before = view->viewport();
    for (const QString &typed : { QStringLiteral("1000000000000000001"), QStringLiteral("12, 13"),
                                  QStringLiteral("2.5"), QStringLiteral("12 a") }) {
        typeInto(goTo, typed);
        QTest::keyClick(goTo, Qt::Key_Return);
        QCOMPARE(goTo->text(), typed);
        // After a refusal the focus stays in the field, ready for a correction. When Go to
        // succeeds, the view gets it, as goToRowsAndCells() checks.
        QVERIFY(goTo->hasFocus());
        QCOMPARE(view->viewport().originX(), before.originX());
        QCOMPARE(view->viewport().originY(), before.originY());
        QCOMPARE(view->viewport().scale(), before.scale());
        QVERIFY(!problem->text().isEmpty());
        QCOMPARE(goTo->accessibleDescription(), problem->text());
    }
}

void TestExplorerWindow::refusalsMoveNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");

    QTest::newRow("modulus 2.5") << "Modulus" << "2.5";
    QTest::newRow("modulus 1000001") << "Modulus" << "1000001";
    QTest::newRow("modulus 0") << "Modulus" << "0";
    QTest::newRow("modulus letters") << "Modulus" << "abc";
    QTest::newRow("modulus empty") << "Modulus" << "";
    QTest::newRow("go to past a row's end") << "GoToRow" << "12, 13";
    QTest::newRow("go to 10^19") << "GoToRow" << "10^19";
    QTest::newRow("go to three numbers") << "GoToRow" << "1, 2, 3";
    QTest::newRow("sweep from 1") << "SweepFrom" << "1";
    QTest::newRow("sweep to 10^7") << "SweepTo" << "10^7";
    QTest::newRow("frame time 5") << "FrameTime" << "5";
}

// A refused text leaves the view exactly as it was, its size included, and
// its message stays in the status bar through a passing notice, until the
// field changes.
void TestExplorerWindow::refusalsMoveNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    auto *problem = window->findChild<QLabel *>(QStringLiteral("Problem"));
    auto *typed = window->findChild<QLineEdit *>(field);
    QVERIFY(problem && typed);
    // Narrow enough for a message of two lines, where it wraps.
    window->resize(640, window->height());
    QCoreApplication::processEvents();
    typeInto(goTo, QStringLiteral("1000, 500"));
    QTest::keyClick(goTo, Qt::Key_Return);
    QCOMPARE(view->inspectedCell(), explorer::cellOf(1000, 500));
    const QSize size = view->deviceSize();
    const Viewport before = view->viewport();
    // The height the status bar asks for, which a message must not change
    // (where the window manager gives it, the view would shrink).
    const int bar = window->statusBar()->sizeHint().height();

    typeInto(typed, text);
    QTest::keyClick(typed, Qt::Key_Return);
    QCOMPARE(typed->text(), text);
    const QString message = problem->text();
    QVERIFY(!message.isEmpty());
    QVERIFY(problem->isVisible());
    // Once the window has laid itself out again.
    QCoreApplication::processEvents();
    QCOMPARE(window->statusBar()->sizeHint().height(), bar);
    QCOMPARE(view->deviceSize(), size);
    QVERIFY(view->viewport() == before);

    QAction *command = nullptr;
    for (QAction *action : window->findChildren<QAction *>())
        if (action->text() == QStringLiteral("Copy as Co&mmand Line"))
            command = action;
    QVERIFY(command);
    command->trigger();
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("The command line is on the clipboard."));
    QVERIFY(problem->isVisible());
    QCOMPARE(problem->text(), message);
    QCoreApplication::processEvents();
    QCOMPARE(view->deviceSize(), size);
    QVERIFY(view->viewport() == before);
    QVERIFY2(QGuiApplication::clipboard()->text().contains(QStringLiteral(" --view 1000,500@")),
             qPrintable(QGuiApplication::clipboard()->text()));

    // Typing in the field takes the message away; the view stays.
    QTest::keyClicks(typed, QStringLiteral("7"));
    QVERIFY(problem->text().isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(view->deviceSize(), size);
    QVERIFY(view->viewport() == before);
}

// A row shows that row; a cell is put in the middle of the view.
void TestExplorerWindow::goToRowsAndCells()
{
    // Tells the view that the pointer is not over it, so that where the pointer happens to be has
    // no say in which cell is inspected.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    const struct
    {
        const char *typed;
        std::uint64_t n;
        std::int64_t k; // -1: any position
    } cases[] = {
        { "10^18", 1000000000000000000ULL, -1 },
        { "1e18", 1000000000000000000ULL, -1 },
        { "1 000 000", 1000000, -1 },
        { "12, 5", 12, 5 },
        { "10^18, 5e17", 1000000000000000000ULL, 500000000000000000LL },
        { "999_999_999_999, 0", 999999999999ULL, 0 },
    };
    for (const auto &c : cases) {
        typeInto(goTo, QString::fromLatin1(c.typed));
        QTest::keyClick(goTo, Qt::Key_Return);
        QVERIFY2(view->hasFocus(), c.typed);
        const Cell shown = view->inspectedCell();
        QCOMPARE(shown.row, Wide(c.n));
        // For a row alone any position will do, so just the row is compared.
        if (c.k >= 0)
            QCOMPARE(shown.position(), Wide(c.k));
    }
    // The Go button does the same.
    typeInto(goTo, QStringLiteral("300, 7"));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("Go")), Qt::LeftButton);
    QCOMPARE(view->inspectedCell(), explorer::cellOf(300, 7));
}

void TestExplorerWindow::inspectorFollowsTheView_data()
{
    QTest::addColumn<QString>("how"); // go to, home, fly to
    QTest::newRow("Go to a row") << "go to";
    QTest::newRow("Home") << "home";
    QTest::newRow("Fly To 50, 25") << "fly to";
}

// With the pointer away from the view, the inspector describes a cell the
// view shows: a cell selected by Go to is left behind once the view goes
// elsewhere.
void TestExplorerWindow::inspectorFollowsTheView()
{
    QFETCH(QString, how);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    typeInto(goTo, QStringLiteral("10^18, 5e17"));
    QTest::keyClick(goTo, Qt::Key_Return);
    QCOMPARE(view->inspectedCell(), explorer::cellOf(1000000000000000000ULL, 500000000000000000ULL));

    if (how == QLatin1String("go to")) {
        typeInto(goTo, QStringLiteral("50"));
        QTest::keyClick(goTo, Qt::Key_Return);
    } else if (how == QLatin1String("home")) {
        view->home();
    } else {
        Viewport target = view->viewport();
        target.centreOn(explorer::cellOf(50, 25));
        QSignalSpy ended(window->player(), &explorer::Player::flightEnded);
        window->flyTo(target, 0.2);
        QVERIFY(ended.wait(30000));
    }
    // The view shows the first rows, and the inspector one of them.
    const Viewport v = view->viewport();
    const Wide bottom = v.cellAt(QPoint(0, v.size().height() - 1)).row;
    QVERIFY(bottom < 1000);
    const Cell shown = view->inspectedCell();
    QVERIFY(shown.row <= bottom);
    QVERIFY(shown.row >= v.cellAt(QPoint(0, 0)).row);
    QCOMPARE(inspector->text(), explorer::inspectorText(*view->shownModulus(), shown));
    if (how == QLatin1String("fly to"))
        QCOMPARE(shown, explorer::cellOf(50, 25));
}

// Up and Down in the field, Page Up and Page Down there and in the view,
// within 2 .. 1,000,000.
void TestExplorerWindow::modulusSteps()
{
    // From 5 the arrows step by 1 and the page keys by 10: 5, 6, 16, 15.
    modulus->setFocus();
    QTest::keyClick(modulus, Qt::Key_Up);
    QCOMPARE(window->modulus(), 6u);
    QCOMPARE(modulus->text(), QStringLiteral("6"));
    QTest::keyClick(modulus, Qt::Key_PageUp);
    QCOMPARE(window->modulus(), 16u);
    QTest::keyClick(modulus, Qt::Key_Down);
    QCOMPARE(window->modulus(), 15u);
    QCOMPARE(view->modulus(), 15u);

    // A refused text is not stepped over.
    typeInto(modulus, QStringLiteral("x"));
    QTest::keyClick(modulus, Qt::Key_Up);
    QCOMPARE(modulus->text(), QStringLiteral("x"));
    QCOMPARE(window->modulus(), 15u);
    // A text not yet taken is stepped from.
    typeInto(modulus, QStringLiteral("1e3"));
    QTest::keyClick(modulus, Qt::Key_Down);
    QCOMPARE(window->modulus(), 999u);

    view->setFocus();
    // In the view the page keys change the modulus with Shift held, where the field takes them
    // plain. 999 - 10 = 989.
    QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(window->modulus(), 989u);
    QCOMPARE(modulus->text(), QStringLiteral("989"));
    // A step that would pass an end of the range stops at the end: 3 - 10 gives 2, and 999999 + 10
    // gives 1000000.
    window->setModulus(3);
    QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(window->modulus(), 2u);
    window->setModulus(999999);
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(window->modulus(), 1000000u);
    modulus->setFocus();
    QTest::keyClick(modulus, Qt::Key_Up);
    QCOMPARE(window->modulus(), 1000000u);
}

// A copy or an export asked for while another modulus is on its way, and the
// modulus set back before it came, is made of the modulus set back.
void TestExplorerWindow::picturesWaitThroughAModulusAndBack()
{
    // The viewport is set outright because the copied and the exported picture are both checked
    // against this same v.
    Viewport v;
    v.set(view->deviceSize(), Scale{ 2, 1 }, -view->deviceSize().width() / 2, -6);
    view->setViewport(v);
    waitComplete();

    QSignalSpy copied(window.get(), &ExplorerWindow::viewCopied);
    // These three calls run without a return to the event loop, so no queued result can arrive
    // between them. The copy is asked for while 999983 is wanted, and must still come out in 5.
    // The spy stands before them so that the signal cannot be missed.
    window->setModulus(999983);
    window->copyView();
    window->setModulus(5);
    QVERIFY(copied.wait(30000));
    QCOMPARE(compareMask(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                         v, 5, Fg, Bg),
             QString());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("view.bmp"));
    QSignalSpy finished(window.get(), &ExplorerWindow::exportFinished);
    window->setModulus(999979);
    window->startExport(path, 1);
    window->setModulus(5);
    QVERIFY(finished.wait(30000));
    // The second argument of exportFinished is the error, and an empty one means that the file was
    // written.
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const BmpFile bmp = readBmp(file.readAll());
    QCOMPARE(bmp.error, QString());
    QCOMPARE(compareMask(bmp.pixels, v, 5, Fg, Bg), QString());

    // The export's menu item is back.
    QAction *exportView = nullptr;
    for (QAction *action : window->findChildren<QAction *>())
        if (action->text() == QStringLiteral("&Export View..."))
            exportView = action;
    QVERIFY(exportView && exportView->isEnabled());
}

// A long export shows its progress; Cancel leaves neither the file nor a
// temporary file.
void TestExplorerWindow::cancelledExportLeavesNothing()
{
    waitComplete();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.png"));
    // Near the largest picture allowed: minutes of work.
    const int multiple = picture::MaxPictureSide
                         / std::max(view->deviceSize().width(), view->deviceSize().height());
    QSignalSpy finished(window.get(), &ExplorerWindow::exportFinished);
    // The multiple was rounded down in the division, so the view's longer side times it does not
    // exceed MaxPictureSide.
    window->startExport(path, multiple);
    QProgressDialog *progress = window->findChild<QProgressDialog *>();
    QVERIFY(progress);
    // The dialog exists as soon as the export starts but is shown later. A value above 0 means
    // that work has begun, so Cancel interrupts a running export and not one still waiting.
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && progress->value() > 0, 30000);
    // Had the export already ended, the click below would prove nothing.
    QVERIFY(finished.isEmpty());
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(0).toString(), path);
    QCOMPARE(finished.at(0).at(1).toString(),
             QStringLiteral("The export was cancelled: %1 was not written.").arg(path));
    QTRY_VERIFY(!progress->isVisible());
    // The writer has stopped once the window is gone.
    window.reset();
    // The folder itself is still there, since the QTemporaryDir lives to the end of the function.
    QVERIFY(folderIsEmpty(dir.path()));
}

void TestExplorerWindow::closingCancelsTheExport_data()
{
    QTest::addColumn<bool>("inDialog"); // Close pressed in the progress dialog, or in the window
    QTest::newRow("Close in the progress dialog") << true;
    QTest::newRow("Close in the window") << false;
}

// Close, with the progress of a long export up, closes the window and
// cancels the export: neither the file nor a temporary file is left.
// (The title bar's button: tst_explorer_x11.)
void TestExplorerWindow::closingCancelsTheExport()
{
    QFETCH(bool, inDialog);
    waitComplete();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.png"));
    const int multiple = picture::MaxPictureSide
                         / std::max(view->deviceSize().width(), view->deviceSize().height());
    QSignalSpy finished(window.get(), &ExplorerWindow::exportFinished);
    window->startExport(path, multiple);
    QProgressDialog *progress = window->findChild<QProgressDialog *>();
    QVERIFY(progress);
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && progress->value() > 0, 30000);
    QVERIFY(finished.isEmpty());
    // Close's key on this platform (Ctrl+W on X11, Ctrl+F4 offscreen).
    const QKeyCombination close = QKeySequence::keyBindings(QKeySequence::Close).first()[0];
    if (inDialog) {
        QTest::keyClick(progress, close.key(), close.keyboardModifiers());
    } else {
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        QTest::keyClick(view, close.key(), close.keyboardModifiers());
    }
    QVERIFY(!window->isVisible());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(1).toString(),
             QStringLiteral("The export was cancelled: %1 was not written.").arg(path));
    window.reset();
    QVERIFY(folderIsEmpty(dir.path()));
}

// An export cancelled while it waits for the view's modulus ends at once,
// as cancelled, and writes nothing once the modulus comes; the export
// commands are back.
void TestExplorerWindow::cancelWhileWaitingEndsTheExport()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("view.png"));
    QSignalSpy finished(window.get(), &ExplorerWindow::exportFinished);
    window->setModulus(999983);
    window->startExport(path, 1);
    QProgressDialog *progress = window->findChild<QProgressDialog *>();
    QVERIFY(progress);
    QVERIFY(finished.isEmpty());
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    cancel->click();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(1).toString(),
             QStringLiteral("The export was cancelled: %1 was not written.").arg(path));
    for (const QString &text : { QStringLiteral("&Export View..."), QStringLiteral("Export &Animation...") }) {
        QAction *action = nullptr;
        for (QAction *a : window->findChildren<QAction *>())
            if (a->text() == text)
                action = a;
        QVERIFY2(action && action->isEnabled(), qPrintable(text));
    }
    QTRY_VERIFY_WITH_TIMEOUT(view->shownModulus() && view->shownModulus()->value() == 999983, 60000);
    waitComplete();
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);
    QVERIFY(folderIsEmpty(dir.path()));
}

// The exports' bookkeeping on its own: an export ends once, whatever else
// reports it later; cancelling ends every export under way as cancelled, in
// the order they began; a job's result and an exception that leaves a job
// each end their export.
void TestExplorerWindow::exportsEndOnce()
{
    using explorer::Exports;
    // Declared before the exports, so it is destroyed after them; the progress dialogs are its
    // children.
    QWidget owner;
    Exports exports(&owner);
    QSignalSpy finished(&exports, &Exports::finished);
    QSignalSpy busy(&exports, &Exports::busyChanged);
    QSignalSpy message(&exports, &Exports::message);
    // The %1 is filled in with the export's path, as the message for d.png at the end shows.
    const QString still = QStringLiteral("The view is written to %1.");

    const Exports::Started a = exports.begin(QStringLiteral("a.png"), QStringLiteral("Export View"), still);
    const Exports::Started b = exports.begin(QStringLiteral("b.gif"), QStringLiteral("Export Animation"),
                                             QStringLiteral("The animation is written to %1."));
    const Exports::Started c = exports.begin(QStringLiteral("c.bmp"), QStringLiteral("Export View"), still);
    QVERIFY(a.id != b.id && b.id != c.id && a.id != c.id);
    QCOMPARE(owner.findChildren<QProgressDialog *>().size(), 3);
    // One signal for each begin, although busy was already true at the second and third: a
    // receiver must bear hearing the same answer again.
    QCOMPARE(busy.size(), 3);
    QVERIFY(busy.last().at(0).toBool());

    // The middle one of the three is ended first, so that cancelAll() must skip a gap and still
    // keep the order of a and c.
    exports.finish(b.id, QStringLiteral("The disk is full."), false);
    exports.finish(b.id, QString(), false); // a late report of the same export
    exports.finish(b.id, QString(), true);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0), (QVariantList{ QStringLiteral("b.gif"), QStringLiteral("The disk is full.") }));
    // A failure's message is sent with 10000, a success's, as for d.png below, with 5000.
    QCOMPARE(message.last(), (QVariantList{ QStringLiteral("The disk is full."), 10000 }));
    QVERIFY(exports.busy());

    exports.cancelAll();
    // Cancelling sets each token and also reports each export as finished before cancelAll()
    // returns: one end from before and two now make 3.
    QVERIFY(a.token.cancelled() && c.token.cancelled());
    QCOMPARE(finished.size(), 3);
    for (const auto &[row, path] : { std::pair{ 1, "a.png" }, std::pair{ 2, "c.bmp" } }) {
        QCOMPARE(finished.at(row).at(0).toString(), QLatin1String(path));
        QCOMPARE(finished.at(row).at(1).toString(),
                 QStringLiteral("The export was cancelled: %1 was not written.").arg(QLatin1String(path)));
    }
    QVERIFY(!exports.busy());
    QVERIFY(!busy.last().at(0).toBool());
    // A job may still report after its export was cancelled; that report must not add a second
    // end.
    exports.finish(a.id, QString(), false);
    QCOMPARE(finished.size(), 3);

    // Jobs on the pool: one written, one whose work throws.
    const Exports::Started written = exports.begin(QStringLiteral("d.png"), QStringLiteral("Export View"), still);
    // A default Outcome stands for success: d.png ends with an empty error.
    exports.run(written, [](const Exports::Report &report) {
        report(0.5);
        return Exports::Outcome{};
    });
    const Exports::Started thrown = exports.begin(QStringLiteral("e.png"), QStringLiteral("Export View"), still);
    // The text of the exception becomes part of the error, "The export failed: out of memory."
    exports.run(thrown, [](const Exports::Report &) -> Exports::Outcome {
        throw std::runtime_error("out of memory");
    });
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 5, 30000);
    // The two jobs may end in either order, so entries 3 and 4 are gathered by path before they
    // are compared.
    QMap<QString, QString> ends;
    for (int i = 3; i < 5; ++i)
        ends.insert(finished.at(i).at(0).toString(), finished.at(i).at(1).toString());
    // The fallback "none" tells an export that never ended from one that ended with an empty
    // error.
    QCOMPARE(ends.value(QStringLiteral("d.png"), QStringLiteral("none")), QString());
    QCOMPARE(ends.value(QStringLiteral("e.png")), QStringLiteral("The export failed: out of memory."));
    QVERIFY(message.contains(QVariantList{ QStringLiteral("The view is written to d.png."), 5000 }));
    QVERIFY(!exports.busy());
}

void TestExplorerWindow::inspectorShowsEverything_data()
{
    // 510510 = 2 * 3 * 5 * 7 * 11 * 13 * 17 has seven prime factors, while 999983 is prime.
    // Together with deep and shallow cells they give the inspector texts of different shapes to
    // fit.
    QTest::addColumn<uint>("m");
    QTest::addColumn<qulonglong>("n");
    QTest::addColumn<qulonglong>("k");
    QTest::newRow("510510, deep") << 510510u << 999999999999999999ull << 499999999999999999ull;
    QTest::newRow("999983, deep") << 999983u << 1000000000000000000ull << 3ull;
    QTest::newRow("510510, 59 digits") << 510510u << 200ull << 100ull;
}

// At the window's default size the inspector's whole text shows, under the
// view and apart from the status bar's notices, and is its tooltip.
void TestExplorerWindow::inspectorShowsEverything()
{
    QFETCH(uint, m);
    QFETCH(qulonglong, n);
    QFETCH(qulonglong, k);
    // The size the window opens with.
    window = std::make_unique<ExplorerWindow>(m, Fg, Bg);
    QVERIFY(showExposed(*window));
    // The window made by init() is gone, so what this test uses is looked up anew. The modulus,
    // goTo and mode members still point into the old window, which is why the Go to field is a
    // local here.
    view = window->view();
    inspector = window->findChild<QLabel *>(QStringLiteral("Inspector"));
    QTRY_VERIFY_WITH_TIMEOUT(view->shownModulus() && view->shownModulus()->value() == m, 30000);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    auto *go = window->findChild<QLineEdit *>(QStringLiteral("GoToRow"));
    typeInto(go, QStringLiteral("%1, %2").arg(n).arg(k));
    QTest::keyClick(go, Qt::Key_Return);

    // The expected text comes from the function that digitCounts() tests, so this test is about
    // showing the text whole and not about its figures.
    const QString text = explorer::inspectorText(*view->shownModulus(), explorer::cellOf(n, k));
    QTRY_COMPARE(inspector->text(), text);
    QCOMPARE(inspector->toolTip(), text);
    // Carries out any pending layout now; otherwise the sizes measured below could still be those
    // from before the text changed.
    window->layout()->activate();
    window->centralWidget()->layout()->activate();

    // Every line of the text, wrapped at the label's width, lies inside the
    // label, and the label inside the window.
    const QRect room = inspector->contentsRect();
    const QFontMetrics metrics(inspector->font());
    // The height of 100000 is as good as no limit, so the result is the height the wrapped text
    // needs. The width can still exceed the room if a single word is wider than the label, hence
    // both are checked.
    const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000),
                                              Qt::TextWordWrap, text);
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(QStringLiteral("%1 x %2 in %3 x %4").arg(needed.width())
                            .arg(needed.height()).arg(room.width()).arg(room.height())));
    QVERIFY(inspector->isVisible());
    // The label's position is relative to its parent, so it is mapped to the window before it is
    // compared with the window's rectangle.
    QVERIFY(window->rect().contains(QRect(inspector->mapTo(window.get(), QPoint(0, 0)),
                                          inspector->size())));

    // A notice leaves it in place.
    QSignalSpy copied(window.get(), &ExplorerWindow::viewCopied);
    window->copyView();
    QVERIFY(copied.wait(30000));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("The view is on the clipboard."));
    QVERIFY(inspector->isVisible());
    QCOMPARE(inspector->text(), text);
}

// Ctrl+C copies the selection in a text field (or in the inspector) and the
// view elsewhere;
// Ctrl+Shift+C copies the inspector's text from anywhere.
void TestExplorerWindow::copyKeys()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    QSignalSpy copied(window.get(), &ExplorerWindow::viewCopied);
    typeInto(goTo, QStringLiteral("12, 5"));
    goTo->setSelection(0, 2);
    QTest::keyClick(goTo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("12"));
    // So does the inspector.
    inspector->setFocus();
    inspector->setSelection(0, 5);
    QTest::keyClick(inspector, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), inspector->text().left(5));

    // The legend is no text field.
    mode->setCurrentIndex(mode->findData(int(picture::Mode::Residues)));
    auto *legend = window->findChild<QListWidget *>(QStringLiteral("Legend"));
    QTRY_VERIFY(legend->isVisible());
    legend->setFocus();
    QTest::keyClick(legend, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(copied.wait(30000));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(copied.wait(30000));

    for (QWidget *from : { static_cast<QWidget *>(view), static_cast<QWidget *>(goTo) }) {
        clipboard->clear();
        from->setFocus();
        QTest::keyClick(from, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!inspector->text().isEmpty());
        QCOMPARE(clipboard->text(), inspector->text());
    }
    QAction *copyCell = nullptr;
    for (QAction *action : window->findChildren<QAction *>())
        if (action->text() == QStringLiteral("Cop&y Cell"))
            copyCell = action;
    QVERIFY(copyCell);
    QCOMPARE(copyCell->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+C")));
}

void TestExplorerWindow::primeBoxShowsWholePrimes_data()
{
    QTest::addColumn<uint>("m");
    QTest::addColumn<QStringList>("primes");
    QTest::newRow("510510") << 510510u
                            << QStringList{ "2", "3", "5", "7", "11", "13", "17" };
    QTest::newRow("997 squared") << 994009u << QStringList{ "997" };
    QTest::newRow("999983") << 999983u << QStringList{ "999983" };
}

// In valuation mode the Prime box shows each prime of the modulus whole.
void TestExplorerWindow::primeBoxShowsWholePrimes()
{
    QFETCH(uint, m);
    QFETCH(QStringList, primes);
    auto *prime = window->findChild<QComboBox *>(QStringLiteral("Prime"));
    QVERIFY(prime);
    mode->setCurrentIndex(mode->findData(int(picture::Mode::Valuation)));
    window->setModulus(m);
    QCOMPARE(prime->count(), primes.size());
    window->layout()->activate();
    for (int i = 0; i < primes.size(); ++i) {
        prime->setCurrentIndex(i);
        QCOMPARE(prime->currentText(), primes[i]);
        QStyleOptionComboBox option;
        option.initFrom(prime);
        option.currentText = prime->currentText();
        option.frame = prime->hasFrame();
        const QRect field = prime->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, prime);
        const int needed = prime->fontMetrics().horizontalAdvance(primes[i]);
        QVERIFY2(needed <= field.width(), qPrintable(QStringLiteral("%1: %2 pixels in %3")
                                                         .arg(primes[i]).arg(needed).arg(field.width())));
        QVERIFY(prime->isVisible());
    }
}

void TestExplorerWindow::commandProgram_data()
{
    QTest::addColumn<QString>("executable"); // in a folder of the test's own
    QTest::addColumn<QString>("found");      // "": none in PATH
    QTest::addColumn<bool>("link");          // found is a link to the executable
    QTest::addColumn<bool>("byName");

    QTest::newRow("installed") << "bin/Velmora" << "bin/Velmora" << false << true;
    QTest::newRow("linked into PATH") << "opt/Velmora" << "bin/Velmora" << true << true;
    QTest::newRow("another in PATH") << "build/bin/Velmora" << "bin/Velmora" << false << false;
    QTest::newRow("none in PATH") << "build/bin/Velmora" << "" << false << false;
    QTest::newRow("a quote in the path") << "it's here/bin/Velmora" << "" << false << false;
}

// Copy as Command Line starts with the program's name only where that name
// runs this very program; otherwise with its absolute path.
void TestExplorerWindow::commandProgram()
{
    QFETCH(QString, executable);
    QFETCH(QString, found);
    QFETCH(bool, link);
    QFETCH(bool, byName);
    QTemporaryDir dir;
    const QString exe = dir.filePath(executable);
    QVERIFY(QDir().mkpath(QFileInfo(exe).path()));
    QFile program(exe);
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.close();
    QString inPath;
    if (!found.isEmpty()) {
        inPath = dir.filePath(found);
        QVERIFY(QDir().mkpath(QFileInfo(inPath).path()));
        if (link) {
            QVERIFY(QFile::link(exe, inPath));
        } else if (inPath != exe) {
            QFile other(inPath);
            QVERIFY(other.open(QIODevice::WriteOnly));
        }
    }
    QCOMPARE(explorer::commandProgram(exe, inPath),
             byName ? QByteArray("Velmora") : QFile::encodeName(exe));
}

// The window's command line, read by a shell, starts with this program (the
// test, which no name in PATH runs).
void TestExplorerWindow::commandLineStartsWithThisProgram()
{
    QAction *command = nullptr;
    for (QAction *action : window->findChildren<QAction *>())
        if (action->text() == QStringLiteral("Copy as Co&mmand Line"))
            command = action;
    QVERIFY(command);
    command->trigger();
    const QString line = QGuiApplication::clipboard()->text();
    const Ran shell = runProgram(
        QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("set -- ") + line + QStringLiteral("; printf %s \"$1\"") },
        10000);
    QVERIFY(shell.finished);
    QCOMPARE(shell.out, QFile::encodeName(QCoreApplication::applicationFilePath()));
}

// From the view, Tab reaches every control of the window, those a bar has
// no room for too (Space on the bar's "More controls" button shows them).
void TestExplorerWindow::keyboardReachesEveryControl()
{
    QList<QWidget *> wanted;
    for (const char *name : { "Modulus", "Mode", "Prime", "GoToRow", "Go", "SweepFrom", "SweepTo",
                              "Selection", "FrameTime", "Loop", "RowsFollow", "MotionSamples" }) {
        auto *control = window->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(control, name);
        wanted.append(control);
    }
    mode->setCurrentIndex(mode->findData(int(picture::Mode::Valuation))); // the Prime box takes part
    view->setFocus();
    QSet<QWidget *> reached;
    for (int i = 0; i < 60 && reached.size() < wanted.size(); ++i) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (wanted.contains(focus))
            reached.insert(focus);
        auto *more = qobject_cast<QToolButton *>(focus);
        if (more && more->objectName() == QLatin1String("qt_toolbar_ext_button") && !more->isChecked()) {
            // The bar shows the rest of its controls (once it has grown).
            QTest::keyClick(more, Qt::Key_Space);
            QTRY_VERIFY(std::all_of(wanted.begin(), wanted.end(), [more](QWidget *control) {
                return control->parentWidget() != more->parentWidget() || control->isVisible();
            }));
        } else {
            QTest::keyClick(focus, Qt::Key_Tab);
        }
    }
    for (QWidget *control : wanted)
        QVERIFY2(reached.contains(control), qPrintable(control->objectName()));
}

// No two of the window's mnemonics (Alt+letter) are the same letter.
void TestExplorerWindow::mnemonicsAreUnique()
{
    // The letter after a single '&' in each text: no two texts of one group
    // may share it (an Alt key, or a letter in an open menu).
    int mnemonics = 0;
    const auto sharedMnemonic = [&mnemonics](const QStringList &texts) -> QString {
        QMap<QChar, QString> owners;
        for (const QString &text : texts) {
            for (qsizetype i = 0; i + 1 < text.size(); ++i) {
                if (text[i] != QLatin1Char('&'))
                    continue;
                if (text[i + 1] == QLatin1Char('&')) {
                    ++i;
                    continue;
                }
                const QChar key = text[i + 1].toLower();
                if (owners.contains(key))
                    return QStringLiteral("%1: %2 and %3").arg(key).arg(owners.value(key), text);
                owners.insert(key, text);
                break;
            }
        }
        mnemonics = int(owners.size());
        return QString();
    };

    // The window's: its menus, its fields' labels and its buttons.
    QStringList texts;
    for (QAction *menu : window->menuBar()->actions())
        texts << menu->text();
    for (QLabel *label : window->findChildren<QLabel *>())
        if (label->buddy())
            texts << label->text();
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (!qobject_cast<QToolButton *>(button))
            texts << button->text();
    QVERIFY(texts.size() >= 10);
    QString shared = sharedMnemonic(texts);
    QVERIFY2(shared.isEmpty(), qPrintable(QStringLiteral("Alt+") + shared));
    QVERIFY(mnemonics >= 10);

    // Each menu's and submenu's own items.
    int menus = 0;
    for (QMenu *menu : window->menuBar()->findChildren<QMenu *>()) {
        QStringList items;
        for (QAction *action : menu->actions())
            if (!action->isSeparator() && action->isVisible())
                items << action->text();
        shared = sharedMnemonic(items);
        QVERIFY2(shared.isEmpty(), qPrintable(menu->title() + QStringLiteral(", ") + shared));
        menus += mnemonics >= 2; // (a list of names, as the palettes', may have none)
    }
    QVERIFY(menus >= 3);
}

// F1 opens the help: what the colours mean and every key of the menus,
// with the view's own; the fields and the Colours box have tooltips.
void TestExplorerWindow::helpForAFirstTime()
{
    for (const char *name : { "Modulus", "Mode", "Prime", "GoToRow" }) {
        auto *control = window->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(control && !control->toolTip().isEmpty(), name);
    }
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F1);
    auto *help = window->findChild<QDialog *>(QStringLiteral("Help"));
    QVERIFY(help);
    QTRY_VERIFY(help->isVisible());
    auto *colours = help->findChild<QLabel *>(QStringLiteral("HelpColours"));
    QVERIFY(colours);
    for (const char *word : { "Mask", "Residues", "Valuation", "Grey" })
        QVERIFY2(colours->text().contains(QLatin1String(word)), word);
    auto *table = help->findChild<QTableWidget *>(QStringLiteral("HelpKeys"));
    QVERIFY(table);
    QStringList keys;
    for (int row = 0; row < table->rowCount(); ++row)
        keys << table->item(row, 0)->text();
    int menuKeys = 0;
    for (QAction *menu : window->menuBar()->actions()) {
        for (QAction *action : menu->menu()->actions()) {
            if (action->shortcut().isEmpty())
                continue;
            ++menuKeys;
            QVERIFY2(keys.contains(action->shortcut().toString(QKeySequence::NativeText)),
                     qPrintable(action->text()));
        }
    }
    QVERIFY(menuKeys >= 15);
    for (const QString &key : { QStringLiteral("Home"), QStringLiteral("F1") })
        QVERIFY2(std::any_of(keys.begin(), keys.end(), [&](const QString &k) { return k.startsWith(key); }),
                 qPrintable(key));
}

// The view is a canvas to screen readers, with its name, and the zoom is
// read as it is.
void TestExplorerWindow::screenReadersReadTheViewAndZoom()
{
    QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(view);
    QVERIFY(shown);
    QCOMPARE(shown->role(), QAccessible::Canvas);
    QCOMPARE(shown->text(QAccessible::Name), QStringLiteral("Triangle view"));
    auto *zoom = window->findChild<QLabel *>(QStringLiteral("Zoom"));
    QVERIFY(zoom);
    for (int step = 0; step < 2; ++step) {
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(zoom);
        QVERIFY(read);
        QCOMPARE(read->text(QAccessible::Name), QStringLiteral("Zoom: %1").arg(view->zoomText()));
        QVERIFY(view->zoomText().contains(QStringLiteral("per")));
        view->zoomOut();
    }
}

// The whole window, status bar included, lies in the screen's available
// area (a screen of 1600 x 1000 device pixels: see CMakeLists.txt).
void TestExplorerWindow::opensOnTheScreen()
{
    window.reset();
    ExplorerWindow opened(7, Fg, Bg);
    QVERIFY(showExposed(opened));
    const QRect area = opened.screen()->availableGeometry();
    // frameGeometry() includes the frame and title bar, which geometry() leaves out.
    QVERIFY2(area.contains(opened.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3 x %4 in %5 x %6")
                            .arg(opened.frameGeometry().x()).arg(opened.frameGeometry().y())
                            .arg(opened.frameGeometry().width()).arg(opened.frameGeometry().height())
                            .arg(area.width()).arg(area.height())));
    QStatusBar *status = opened.statusBar();
    QVERIFY(status->isVisible());
    QVERIFY(area.contains(QRect(status->mapToGlobal(QPoint(0, 0)), status->size())));
    // Where there is room, the size it is laid out for.
    if (area.height() > 800)
        QCOMPARE(opened.size(), QSize(900, 720));
}

// The colours chosen in the main window reach the open explorer at once.
void TestExplorerWindow::followsTheMainWindowsColours()
{
    // The fixture's window must go first: the search through the top-level windows below takes any
    // visible explorer, and should find just the one the main window opens.
    window.reset();
    TMainForm form;
    QVERIFY(showExposed(form));
    auto *explore = form.findChild<QAction *>(QStringLiteral("ExploreAction"));
    QVERIFY(explore);
    explore->trigger();
    ExplorerWindow *opened = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<ExplorerWindow *>(w); e && e->isVisible())
            opened = e;
    QVERIFY(opened);
    explorer::ExplorerView *shown = opened->view();
    QTRY_VERIFY_WITH_TIMEOUT(shown->isComplete(), 30000);

    // The three channels differ within each colour, so a swap of red and blue would be noticed.
    const QColor fg(0x20, 0x60, 0xa0), bg(0xf8, 0xf0, 0x10);
    form.findChild<Shape *>(QStringLiteral("FG"))->setBrushColor(fg);
    form.findChild<Shape *>(QStringLiteral("BG"))->setBrushColor(bg);
    // No event loop runs between setting the shapes and this check, so the colours must arrive by
    // direct calls and not by a queued one.
    QVERIFY(shown->colours());
    QCOMPARE(shown->colours()->foreground(), fg.rgb());
    QCOMPARE(shown->colours()->background(), bg.rgb());

    // On screen: the apex, C(0, 0) = 1, in the new foreground.
    opened->findChild<QLineEdit *>(QStringLiteral("Modulus"))->setFocus(); // no focus frame
    shown->home();
    QTRY_VERIFY_WITH_TIMEOUT(shown->isComplete(), 30000);
    const Viewport v = shown->viewport();
    // The expected pixel is worked out from the viewport, and the next line maps it back to the
    // cell, so that the colour is surely read from the apex.
    const QPoint apex = v.pixelsOf(explorer::cellOf(0, 0)).topLeft();
    QCOMPARE(v.cellAt(apex), explorer::cellOf(0, 0));
    // The widget's grab is in device pixels, the picture inside its margin.
    const QImage picture = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The viewport counts pixels from the picture's corner and the grab from the widget's, so the
    // picture's origin is added.
    QCOMPARE(QColor(picture.pixel(apex + shown->pictureOrigin())), fg);
}

// Supplies main() with a QApplication and runs the slots. The moc file is included below because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestExplorerWindow)
#include "tst_explorer_window.moc"
