// The explorer on a real X server: opened, resized, zoomed with the wheel,
// dragged and closed.

#include "Explorer.h"
#include "ExplorerView.h"

#include <QtTest>

class TestExplorerX11 : public QObject
{
    Q_OBJECT

private slots:
    void openResizeWheelDragClose();
};

void TestExplorerX11::openResizeWheelDragClose()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ExplorerWindow window(999, 0xFF000000, 0xFFFFFFFF);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    explorer::ExplorerView *view = window.view();
    QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 30000);

    // Resizing keeps the start view fitted to the view.
    window.resize(1000, 800);
    QTRY_COMPARE(view->viewport().size(), view->deviceSize());
    const int side = std::min(view->deviceSize().width(), view->deviceSize().height());
    QTRY_COMPARE(view->viewport().scale().pixels, std::uint64_t(side / 256));
    QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 30000);

    // The wheel zooms in about the pointer.
    const QPoint at(view->width() / 2, view->height() / 3);
    const qreal scale = view->devicePixelRatioF();
    const QPoint device = QPoint(qFloor(at.x() * scale), qFloor(at.y() * scale)) - view->pictureOrigin();
    const explorer::Cell under = view->viewport().cellAt(device);
    const explorer::Scale before = view->viewport().scale();
    QWheelEvent wheel(QPointF(at), view->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QVERIFY(QCoreApplication::sendEvent(view, &wheel));
    QVERIFY(before < view->viewport().scale());
    QCOMPARE(view->viewport().cellAt(device), under);

    // A drag pans.
    const explorer::Wide x = view->viewport().originX();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    QTest::mouseMove(view, QPoint(250, 300));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(250, 300));
    QCOMPARE(view->viewport().originX(), x + qFloor(300 * scale) - qFloor(250 * scale));
    QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 30000);

    // Far down, and closed while it computes.
    view->goToRow(1000000000000000000ULL);
    window.close();
    QVERIFY(!window.isVisible());
    QTest::qWait(50);
}

QTEST_MAIN(TestExplorerX11)
#include "tst_explorer_x11.moc"
