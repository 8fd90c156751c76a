// Opening the explorer from the main window: by the picture's menu and by
// Ctrl+E anywhere in the window, one explorer at a time, on the factor and the
// colours the main window shows; closing either window. On a real X server
// (tst_explore_x11) the opened explorer is also resized, zoomed with the wheel
// and dragged, and the main window still works once it is closed.

#include "app/Application.h"
#include "explorer/Explorer.h"
#include "explorer/ExplorerView.h"
#include "widgets/Shape.h"
#include "widgets/UpDown.h"
#include "tests/probe.h"
#include "tests/reference.h"
#include "tests/support.h"

#include <QtTest>
#include <QMenu>
#include <QPushButton>

using P = TMainFormProbe;
using explorer::ExplorerWindow;

namespace {

// The explorer windows that are up.
QList<ExplorerWindow *> openExplorers()
{
    QList<ExplorerWindow *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *explorer = qobject_cast<ExplorerWindow *>(w); explorer && explorer->isVisible())
            out.append(explorer);
    return out;
}

// The colours that a picture uses.
QSet<QRgb> coloursOf(const QImage &image)
{
    QSet<QRgb> out;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            out.insert(rgb.pixel(x, y));
    return out;
}

void openByMenu(TMainForm &form)
{
    P::child<QMenu>(form, "PicMenu")->actions().at(2)->trigger();
}

} // namespace

class TestExplore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }
    void cleanup();

    void opensOnTheWindowsFactorAndColours_data();
    void opensOnTheWindowsFactorAndColours();
    void askingAgainRaisesTheSameWindow();
    void closingTheExplorerLeavesTheMainWindow();
    void closingTheMainWindowClosesTheExplorer();
    void onARealScreen();
};

void TestExplore::cleanup()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    QCoreApplication::processEvents();
}

void TestExplore::opensOnTheWindowsFactorAndColours_data()
{
    addFocusPlaces({ { "Ctrl+E", Qt::Key_E, Qt::ControlModifier } });
    QTest::newRow("menu entry") << "menu" << false << 0 << 0;
}

void TestExplore::opensOnTheWindowsFactorAndColours()
{
    QFETCH(QString, focus);
    TMainForm form;
    QVERIFY(showActive(form));
    P::child<UpDown>(form, "Factor")->setPosition(7);
    P::child<Shape>(form, "FG")->setBrushColor(QColor(200, 0, 0));
    P::child<Shape>(form, "BG")->setBrushColor(QColor(0, 0, 150));

    if (focus == "menu")
        openByMenu(form);
    else
        QVERIFY(pressAtFocusPlace(form));

    QTRY_COMPARE(openExplorers().size(), 1);
    ExplorerWindow *explorer = openExplorers().first();
    QCOMPARE(explorer->windowTitle(), QStringLiteral("Lumeret Explorer"));
    QVERIFY(explorer->isWindow());
    QVERIFY(!explorer->isModal());
    QCOMPARE(explorer->modulus(), 7u);
    // The triangle in the swatches' colours, the outside of the triangle in
    // a grey of its own, and no other colour but the margin that holds the
    // frame that shows the view's focus (the colours of the main window's
    // start, black and white, come out only there).
    QTRY_VERIFY_WITH_TIMEOUT(explorer->view()->isComplete(), 30000);
    QSet<QRgb> colours = coloursOf(explorer->view()->grab().toImage());
    QVERIFY(colours.contains(qRgb(200, 0, 0)));
    QVERIFY(colours.contains(qRgb(0, 0, 150)));
    colours.remove(qRgb(200, 0, 0));
    colours.remove(qRgb(0, 0, 150));
    // The frame that shows the view's focus: the highlight colour, and black
    // or white inside it.
    colours.remove(explorer->view()->palette().color(QPalette::Highlight).rgb());
    colours.remove(qRgb(0, 0, 0));
    colours.remove(qRgb(255, 255, 255));
    colours.remove(explorer->view()->palette().color(QPalette::Window).rgb());
    QVERIFY(colours.remove(view::outsideColour(qRgb(200, 0, 0), qRgb(0, 0, 150))));
    QStringList others;
    for (const QRgb c : colours)
        others << QColor(c).name();
    QVERIFY2(colours.isEmpty(), qPrintable("other colours in the view: " + others.join(' ')));

    // The main window is as it was.
    QCOMPARE(P::pic(form), reference::image(2, qRgb(0, 0, 0), qRgb(255, 255, 255)));
}

void TestExplore::askingAgainRaisesTheSameWindow()
{
    TMainForm form;
    QVERIFY(showActive(form));
    QTest::keyClick(&form, Qt::Key_E, Qt::ControlModifier);
    QTRY_COMPARE(openExplorers().size(), 1);
    ExplorerWindow *first = openExplorers().first();
    first->setModulus(11);

    form.activateWindow();
    QTRY_VERIFY(form.isActiveWindow());
    P::child<UpDown>(form, "Factor")->setPosition(5);
    QTest::keyClick(&form, Qt::Key_E, Qt::ControlModifier);
    openByMenu(form);
    QCOMPARE(openExplorers(), QList<ExplorerWindow *> { first });
    QCOMPARE(first->modulus(), 11u); // raised as it was, not opened afresh
    QTRY_VERIFY(first->isActiveWindow());
}

void TestExplore::closingTheExplorerLeavesTheMainWindow()
{
    TMainForm form;
    QVERIFY(showActive(form));
    QTest::keyClick(&form, Qt::Key_E, Qt::ControlModifier);
    QTRY_COMPARE(openExplorers().size(), 1);
    QVERIFY(openExplorers().first()->close());
    QVERIFY(openExplorers().isEmpty());
    QVERIFY(form.isVisible());

    // The main window goes on as before.
    const QImage before = P::pic(form).copy();
    QCOMPARE(before, reference::image(2, qRgb(0, 0, 0), qRgb(255, 255, 255)));
    P::child<UpDown>(form, "Factor")->setPosition(3);
    P::child<QPushButton>(form, "OK")->click();
    QCOMPARE(P::pic(form), reference::image(3, qRgb(0, 0, 0), qRgb(255, 255, 255)));

    // Asked for again, it opens afresh on what the main window shows now.
    form.activateWindow();
    QTest::keyClick(&form, Qt::Key_E, Qt::ControlModifier);
    QTRY_COMPARE(openExplorers().size(), 1);
    QCOMPARE(openExplorers().first()->modulus(), 3u);
}

void TestExplore::closingTheMainWindowClosesTheExplorer()
{
    QPointer<ExplorerWindow> explorer;
    bool opened = false;
    TMainForm *main = nullptr;
    QTimer::singleShot(0, [&] {
        // The explorer comes up, and then the main window is closed.
        QTimer::singleShot(50, main, [&] { main->close(); });
        openByMenu(*main);
        opened = openExplorers().size() == 1;
        if (opened)
            explorer = openExplorers().first();
    });
    const int status = RunMainWindow([&] {
        auto form = std::make_unique<TMainForm>();
        main = form.get();
        return form;
    });
    QCOMPARE(status, 0);
    QVERIFY(opened);
    QVERIFY(explorer.isNull());
    QVERIFY(openExplorers().isEmpty());
}

void TestExplore::onARealScreen()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("Runs on a real X server (tst_explore_x11)");
    TMainForm form;
    QVERIFY(showActive(form));
    QTest::keyClick(&form, Qt::Key_E, Qt::ControlModifier);
    QTRY_COMPARE(openExplorers().size(), 1);
    ExplorerWindow *explorer = openExplorers().first();
    QVERIFY(QTest::qWaitForWindowExposed(explorer));
    explorer::ExplorerView *view = explorer->view();
    QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 30000);

    explorer->resize(900, 700);
    QTRY_COMPARE(view->viewport().size(), view->deviceSize());
    QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 30000);

    // The wheel zooms in, a drag pans.
    const QPoint at(view->width() / 2, view->height() / 3);
    const explorer::Scale before = view->viewport().scale();
    QWheelEvent wheel(QPointF(at), view->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QVERIFY(QCoreApplication::sendEvent(view, &wheel));
    QVERIFY(before < view->viewport().scale());
    const explorer::Wide x = view->viewport().originX();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    QTest::mouseMove(view, QPoint(200, 300));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 300));
    QVERIFY(view->viewport().originX() > x);

    // Closed while it computes; the main window goes on working: Enter
    // presses Go, and what it draws reaches the screen.
    view->goToRow(1000000000000000000ULL);
    QVERIFY(explorer->close());
    form.activateWindow();
    QTRY_VERIFY(form.isActiveWindow());
    P::child<UpDown>(form, "Factor")->setPosition(3);
    QTest::keyClick(&form, Qt::Key_Return);
    const QImage expected = reference::image(3, qRgb(0, 0, 0), qRgb(255, 255, 255));
    QCOMPARE(P::pic(form), expected);
    auto *box = P::child<QWidget>(form, "PaintBox");
    const QPoint origin = box->mapToGlobal(QPoint(0, 0));
    QTRY_COMPARE(box->screen()->grabWindow(0, origin.x(), origin.y(), 255, 255).toImage()
                     .convertToFormat(QImage::Format_RGB32),
                 expected);
}

QTEST_MAIN(TestExplore)
#include "tst_explore.moc"
