// The explorer on a real X server: opened within the screen, resized,
// zoomed with the wheel, dragged, and closed by the title bar's button while
// an export is under way.

#include "explorer/Explorer.h"
#include "explorer/ExplorerView.h"
#include "tests/support.h"

#include <QtTest>
#include <QProgressDialog>
#include <QScreen>
#include <QStatusBar>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

using explorer::ExplorerWindow;

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, false, quint16(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// Asks a window to close, as the close button of its title bar does.
void sendCloseRequest(WId window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, false, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

} // namespace

class TestExplorerX11 : public QObject
{
    Q_OBJECT

private slots:
    void opensOnTheScreen();
    void openResizeWheelDragClose();
};

// The whole window, status bar included, opens inside the screen's
// available area, whatever the scale factor (CMakeLists.txt runs this on a
// screen of 1600 x 1000 pixels at 100 %, 125 % and 175 %).
void TestExplorerX11::opensOnTheScreen()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ExplorerWindow window(999, 0xFF000000, 0xFFFFFFFF);
    QVERIFY(showExposed(window));
    const QRect area = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3 x %4 outside %5 x %6")
                                                  .arg(frame.x()).arg(frame.y())
                                                  .arg(frame.width()).arg(frame.height())
                                                  .arg(area.width()).arg(area.height())));
    const QStatusBar *status = window.statusBar();
    QVERIFY(status->isVisible());
    QVERIFY(area.contains(QRect(status->mapToGlobal(QPoint(0, 0)), status->size())));
}

void TestExplorerX11::openResizeWheelDragClose()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto *window = new ExplorerWindow(999, 0xFF000000, 0xFFFFFFFF);
    QVERIFY(showExposed(*window));
    explorer::ExplorerView *view = window->view();
    QTRY_VERIFY_WITH_TIMEOUT(view->isComplete(), 30000);

    // Resizing keeps the start view fitted to the view.
    window->resize(1000, 800);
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

    // Far down, with an export of minutes under way (its temporary file is
    // there, its progress up), and closed by the title bar's button: the
    // export ends at once, cancelled...
    view->goToRow(1000000000000000000ULL);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.png"));
    const int multiple = 65536 / std::max(view->deviceSize().width(), view->deviceSize().height());
    QSignalSpy finished(window, &ExplorerWindow::exportFinished);
    window->startExport(path, multiple);
    QTRY_VERIFY_WITH_TIMEOUT(!folderIsEmpty(dir.path()), 30000);
    QProgressDialog *progress = window->findChild<QProgressDialog *>();
    QVERIFY(progress);
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 30000);
    QVERIFY(finished.isEmpty());
    sendCloseRequest(window->winId());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 10000);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(1).toString(),
             QStringLiteral("The export was cancelled: %1 was not written.").arg(path));

    // ... and once the window is gone (which waits for what still runs),
    // neither the file nor a temporary file is left.
    delete window;
    QVERIFY(folderIsEmpty(dir.path()));
}

QTEST_MAIN(TestExplorerX11)
#include "tst_explorer_x11.moc"
