// The explorer's palettes and legend: View > Palette lists the palettes that
// fit, each with a strip of its colours; the legend has a title, lists every
// exponent the view holds, and shows or hides residue classes from a click,
// Space or Enter; Copy as Command Line writes the palette and the classes,
// and its command writes the file the view's state gives, byte for byte.

#include "explorer/Explorer.h"
#include "explorer/ExplorerView.h"
#include "picture/Palettes.h"
#include "view/ViewPicture.h"
#include "tests/support.h"

#include <QtTest>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>

using explorer::ExplorerWindow;

class TestExplorerPalette : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void titles_data();
    void titles();
    void legendTogglesClasses();
    void valuationLegendListsEveryExponent();
    void paletteMenu();
    void commandLineWritesPaletteAndClasses();

private:
    void showScheme(std::uint32_t m, picture::Mode wanted);
    QList<QAction *> paletteActions();

    std::unique_ptr<ExplorerWindow> window;
    explorer::ExplorerView *view = nullptr;
    QComboBox *mode = nullptr;
    QListWidget *legend = nullptr;
    QLabel *title = nullptr;
};

void TestExplorerPalette::init()
{
    window = std::make_unique<ExplorerWindow>(7, 0xFF000000u, 0xFFFFFFFFu);
    QVERIFY(showExposed(*window));
    view = window->view();
    mode = window->findChild<QComboBox *>(QStringLiteral("Mode"));
    legend = window->findChild<QListWidget *>(QStringLiteral("Legend"));
    title = window->findChild<QLabel *>(QStringLiteral("LegendTitle"));
    QVERIFY(view && mode && legend && title);
    QTRY_VERIFY(view->shownModulus() && view->shownModulus()->value() == 7);
}

void TestExplorerPalette::cleanup()
{
    window.reset();
}

void TestExplorerPalette::showScheme(std::uint32_t m, picture::Mode wanted)
{
    window->setModulus(m);
    mode->setCurrentIndex(mode->findData(int(wanted)));
    QTRY_VERIFY(view->shownModulus() && view->shownModulus()->value() == m);
    QTRY_VERIFY(view->colours() && view->colours()->mode() == wanted);
}

QList<QAction *> TestExplorerPalette::paletteActions()
{
    auto *menu = window->menuBar()->findChild<QMenu *>(QStringLiteral("PaletteMenu"));
    if (!menu)
        return {};
    emit menu->aboutToShow();
    return menu->actions();
}

void TestExplorerPalette::titles_data()
{
    QTest::addColumn<uint>("m");
    QTest::addColumn<int>("scheme");
    QTest::addColumn<QString>("expected");
    QTest::newRow("mask") << 7u << int(picture::Mode::Mask) << QStringLiteral("Divisible by 7");
    QTest::newRow("residues") << 7u << int(picture::Mode::Residues) << QStringLiteral("Residue mod 7");
    QTest::newRow("valuation") << 12u << int(picture::Mode::Valuation)
                               << QStringLiteral("Exponent of 2 in C(n, k)");
    // Zoomed out to 16 cells a pixel each way, where densities are exact.
    QTest::newRow("density") << 2u << int(picture::Mode::Mask)
                             << QStringLiteral("Share of cells not divisible by 2");
}

// Every mode has a legend with its title, the mask too.
void TestExplorerPalette::titles()
{
    QFETCH(uint, m);
    QFETCH(int, scheme);
    QFETCH(QString, expected);
    showScheme(m, picture::Mode(scheme));
    if (QByteArray(QTest::currentDataTag()) == "density") {
        explorer::Viewport v;
        v.set(view->deviceSize(), explorer::Scale{ 1, 16 }, -200, 50);
        view->setViewport(v);
    }
    QTRY_COMPARE(title->text(), expected);
    QVERIFY(legend->isVisible() && title->isVisible());
    QCOMPARE(title->accessibleName(), expected);
    QVERIFY(legend->count() >= 2);
}

// A click hides a class and shows it again; Space and Enter do the same for
// the current entry. Hidden classes are in the background colour, and all
// shown again is no choice at all.
void TestExplorerPalette::legendTogglesClasses()
{
    showScheme(7, picture::Mode::Residues);
    QTRY_COMPARE(legend->count(), 7);
    const QRgb three = view->colours()->colour(3);
    QVERIFY(three != 0xFFFFFFFFu);
    // On the screen: residue 3's colour, then none of it.
    const auto onScreen = [this](QRgb colour) {
        const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == colour)
                    return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 30000);
    QVERIFY(onScreen(three));
    QTest::mouseClick(legend->viewport(), Qt::LeftButton, {},
                      legend->visualItemRect(legend->item(3)).center());
    QTRY_VERIFY(!view->colours()->classes().empty());
    QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 30000);
    QVERIFY(!onScreen(three));
    QVERIFY(!view->colours()->shows(3));
    QCOMPARE(view->colours()->colour(3), 0xFFFFFFFFu);
    for (std::uint32_t r : { 0u, 1u, 2u, 4u, 5u, 6u })
        QVERIFY(view->colours()->shows(r));
    QCOMPARE(legend->item(3)->text(), QStringLiteral("3 (hidden)"));

    legend->setFocus();
    legend->setCurrentRow(3);
    QTest::keyClick(legend, Qt::Key_Space);
    QTRY_VERIFY(view->colours()->classes().empty());
    QCOMPARE(view->colours()->colour(3), three);
    QCOMPARE(legend->item(3)->text(), QStringLiteral("3"));

    // Return hides class 1, and the current entry stays where it was;
    // Enter shows it again.
    legend->setCurrentRow(1);
    QTest::keyClick(legend, Qt::Key_Return);
    QTRY_VERIFY(!view->colours()->shows(1));
    QCOMPARE(legend->currentRow(), 1);
    QTest::keyClick(legend, Qt::Key_Enter);
    QTRY_VERIFY(view->colours()->classes().empty());

    // In mask mode the chosen classes make the mask: a click on residue 0
    // puts it in the foreground colour.
    showScheme(5, picture::Mode::Mask);
    QTRY_COMPARE(legend->count(), 5);
    QCOMPARE(view->colours()->colour(0), 0xFFFFFFFFu);
    QTest::mouseClick(legend->viewport(), Qt::LeftButton, {},
                      legend->visualItemRect(legend->item(0)).center());
    QTRY_COMPARE(view->colours()->colour(0), 0xFF000000u);
    QCOMPARE(view->colours()->colour(2), 0xFF000000u);
    // A new modulus starts with every class.
    window->setModulus(6);
    QTRY_VERIFY(view->shownModulus()->value() == 6 && view->colours()->modulus() == 6);
    QVERIFY(view->colours()->classes().empty());
}

// Far down, exponents of 2 reach 59 (2^59 <= 10^18 < 2^60): the legend lists
// each from 0 to 59, none cut off at 31.
void TestExplorerPalette::valuationLegendListsEveryExponent()
{
    showScheme(2, picture::Mode::Valuation);
    auto *goTo = window->findChild<QLineEdit *>(QStringLiteral("GoToRow"));
    goTo->setFocus();
    goTo->setText(QStringLiteral("10^18"));
    QTest::keyClick(goTo, Qt::Key_Return);
    QTRY_COMPARE(legend->count(), 60);
    for (int v = 0; v < 60; ++v)
        QCOMPARE(legend->item(v)->text(), QString::number(v));
}

// View > Palette: the palettes of the mode, each named, with a strip of its
// colours; those that do not fit the modulus disabled with the reason; the
// one chosen in use and written in the legend's title.
void TestExplorerPalette::paletteMenu()
{
    showScheme(10, picture::Mode::Residues);
    QStringList names;
    for (QAction *a : paletteActions()) {
        QVERIFY(!a->text().isEmpty());
        QVERIFY(!a->icon().isNull());
        names << a->text().section(QLatin1Char(' '), 0, 0);
        if (a->text().startsWith(QLatin1String("phase")) || a->text().startsWith(QLatin1String("okabe-ito"))) {
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
            QVERIFY(!a->toolTip().isEmpty());
        } else {
            QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        }
    }
    QCOMPARE(names, (QStringList{ "wheel", "ring", "phase", "okabe-ito" }));

    showScheme(7, picture::Mode::Residues);
    for (QAction *a : paletteActions())
        if (a->text() == QLatin1String("phase")) {
            QVERIFY(a->isEnabled());
            a->trigger();
            break;
        }
    QTRY_COMPARE(title->text(), QStringLiteral("Residue mod 7 (phase, primitive root 3)"));
    QCOMPARE(view->colours()->palette(), picture::paletteNamed("phase"));
    // Each mode keeps its own: the valuation mode's ramps, viridis in use.
    showScheme(7, picture::Mode::Valuation);
    names.clear();
    for (QAction *a : paletteActions()) {
        names << a->text().section(QLatin1Char(' '), 0, 0);
        if (a->isChecked())
            QCOMPARE(a->text(), QStringLiteral("viridis"));
    }
    QCOMPARE(names, (QStringList{ "viridis", "cividis", "magma", "inferno", "grey" }));
    showScheme(7, picture::Mode::Residues);
    QCOMPARE(view->colours()->palette(), picture::paletteNamed("phase"));
}

// The command line of a view with a palette and classes writes the file the
// view's state gives.
void TestExplorerPalette::commandLineWritesPaletteAndClasses()
{
    showScheme(7, picture::Mode::Residues);
    for (QAction *a : paletteActions())
        if (a->text().startsWith(QLatin1String("okabe-ito"))) {
            a->trigger();
            break;
        }
    QTRY_COMPARE(view->colours()->palette(), picture::paletteNamed("okabe-ito"));
    QTest::mouseClick(legend->viewport(), Qt::LeftButton, {},
                      legend->visualItemRect(legend->item(2)).center());
    QTRY_VERIFY(!view->colours()->classes().empty());

    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("view.png"));
    const view::ViewState state = view->state();
    const view::ViewCells cells(*view->shownModulus(), state, false);
    QVERIFY(picture::writePicture(cells, cells.cellSize(), picture::Format::Png,
                                  QFile::encodeName(exported))
                .ok());
    const QString file = dir.filePath(QStringLiteral("cli.png"));
    const QString command = view::commandLine(state, QFile::encodeName(file));
    QVERIFY2(command.contains(QLatin1String(" --palette okabe-ito "))
                 && command.contains(QLatin1String(" --classes 0,1,3,4,5,6 ")),
             qPrintable(command));
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"), QStringLiteral("\"$0\"") + command.mid(7),
                  QStringLiteral(VELMORA_EXECUTABLE) });
    QVERIFY(shell.waitForFinished(60000));
    QVERIFY2(shell.exitCode() == 0, qPrintable(command + QLatin1Char('\n') + shell.readAllStandardError()));
    QFile one(exported), two(file);
    QVERIFY(one.open(QIODevice::ReadOnly) && two.open(QIODevice::ReadOnly));
    const QByteArray ours = one.readAll();
    QVERIFY(ours.size() > 100);
    QVERIFY(ours == two.readAll());
}

QTEST_MAIN(TestExplorerPalette)
#include "tst_explorer_palette.moc"
