// The picture's context menu, its shortcuts, and the picture on the clipboard.

#include "app/Application.h"
#include "widgets/SaveDialog.h"
#include "widgets/Shape.h"
#include "widgets/UpDown.h"
#include "tests/pictures.h"
#include "tests/probe.h"
#include "tests/reference.h"
#include "tests/support.h"

#include <QtTest>
#include <QClipboard>
#include <QColorDialog>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>

using P = TMainFormProbe;

namespace {

// A press as the window system delivers it, so that a right press brings
// the context menu as on a desktop.
void pressOn(QWidget *w, Qt::MouseButton button, QPoint pos)
{
    // The event enters at the top-level window's native handle, so pos, given in w's own
    // coordinates, is first mapped to that window. The handle exists only once the window has been
    // created, so the form must be shown before a press.
    QTest::mousePress(w->window()->windowHandle(), button, {}, w->mapTo(w->window(), pos));
}

void releaseOn(QWidget *w, Qt::MouseButton button, QPoint pos)
{
    QTest::mouseRelease(w->window()->windowHandle(), button, {}, w->mapTo(w->window(), pos));
}

// Null while no popup is open, and also when the active popup is not a QMenu, so callers can poll
// it until the menu comes up.
QMenu *openMenu()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Empties the clipboard, so that a copy that did not happen shows.
void clearClipboard()
{
    // The clipboard takes ownership of the new, empty object.
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
}

// Why the clipboard does not hold exactly this picture, or an empty string.
QString clipboardMismatch(const QImage &pic)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return QStringLiteral("no image on the clipboard");
    // QImage's == tells images of different formats apart whatever their colours, so the image is
    // brought to RGB32; pic has to be RGB32 too.
    const QImage image = qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32);
    if (image != pic)
        return QStringLiteral("the clipboard's image is not the picture");
    // The clipboard also has to carry the picture as PNG and BMP bytes; a format that was not
    // offered comes back as an empty array.
    return pictureFilesMismatch(data->data(QStringLiteral("image/png")),
                                data->data(QStringLiteral("image/bmp")), pic);
}

} // namespace

// Each test has its own form, so settings do not carry over between them. The application and the
// clipboard are shared.
class TestMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }
    void cleanup();

    void rightClickOpensTheMenu();
    void menuKeysOpenItAtThePicture_data();
    void menuKeysOpenItAtThePicture();
    void saveEntryOpensTheSaveDialog();
    void copyPutsThePictureOnTheClipboard();
    void ctrlCCopiesFromAnywhere_data();
    void ctrlCCopiesFromAnywhere();
    void copyOutlivesThePicture();
};

// QtTest runs this after each test function and each data row, also when a check failed and
// returned early. A popup left open would be what openMenu() finds in the next test.
void TestMenu::cleanup()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

void TestMenu::rightClickOpensTheMenu()
{
    TMainForm form;
    QVERIFY(showActive(form));
    // Handles the events still pending from showing the form, so that the counter made below
    // starts after the first paints.
    QCoreApplication::processEvents();
    auto *box = P::child<QWidget>(form, "PaintBox");
    // A deep copy, so that drawing in the form later cannot change it as well.
    const QImage before = P::pic(form).copy();
    PaintCounter paints(box);
    PaintCounter dialogs(P::saveDlg(form), {}, QEvent::Show);

    pressOn(box, Qt::RightButton, QPoint(40, 50));
    // Keeps handling events until the menu is up, or fails after the timeout.
    QTRY_VERIFY(openMenu());
    QMenu *menu = openMenu();
    QCOMPARE(menu, P::child<QMenu>(form, "PicMenu"));
    QCOMPARE(menu->pos(), box->mapToGlobal(QPoint(40, 50)));
    QStringList entries;
    // Text and shortcut are joined by a tab, so that one comparison covers wording, order and
    // keys.
    for (const QAction *action : menu->actions())
        entries << action->text() + QLatin1Char('\t') + action->shortcut().toString();
    QCOMPARE(entries, QStringList({ "Copy Picture\tCtrl+C", "Save Picture...\tCtrl+S",
                                    "Explore...\tCtrl+E" }));
    for (const QAction *action : menu->actions())
        QVERIFY(action->isVisible() && action->isEnabled());

    // The press and its release neither save nor wipe.
    releaseOn(box, Qt::RightButton, QPoint(40, 50));
    QCoreApplication::processEvents();
    QCOMPARE(dialogs.count, 0);
    QCOMPARE(paints.count, 0);
    QCOMPARE(P::pic(form), before);

    // Explore opens no dialog (its window is tested in tst_explore).
    menu->actions().at(2)->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(dialogs.count, 0);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestMenu::menuKeysOpenItAtThePicture_data()
{
    // The third value is the modifier, 0 for none. The rows are read by pressAtFocusPlace(), not
    // fetched in the test itself.
    addFocusPlaces({ { "Menu key", Qt::Key_Menu, 0 },
                     { "Shift+F10", Qt::Key_F10, Qt::ShiftModifier } });
}

void TestMenu::menuKeysOpenItAtThePicture()
{
    TMainForm form;
    QVERIFY(showActive(form));
    QVERIFY(pressAtFocusPlace(form));
    QTRY_VERIFY(openMenu());
    QCOMPARE(openMenu(), P::child<QMenu>(form, "PicMenu"));
    const QWidget *box = P::child<QWidget>(form, "PaintBox");
    // A key press has no mouse position to go by; the menu comes up at the middle pixel of the 255
    // x 255 picture, with 127 pixels on either side.
    QCOMPARE(openMenu()->pos(), box->mapToGlobal(QPoint(127, 127)));
}

void TestMenu::saveEntryOpensTheSaveDialog()
{
    TMainForm form;
    QVERIFY(showActive(form));
    pressOn(P::child<QWidget>(form, "PaintBox"), Qt::RightButton, QPoint(10, 10));
    QTRY_VERIFY(openMenu());
    SaveDialog *opened = nullptr;
    // Set up before the entry is triggered, because the dialog runs modally inside trigger().
    // Rejecting it lets trigger() return, with opened already set.
    whenModal<SaveDialog>(&form, [&](SaveDialog *dialog) {
        opened = dialog;
        dialog->reject();
    });
    openMenu()->actions().at(1)->trigger();
    QCOMPARE(opened, P::saveDlg(form));
}

void TestMenu::copyPutsThePictureOnTheClipboard()
{
    TMainForm form;
    QVERIFY(showActive(form));
    P::child<UpDown>(form, "Factor")->setPosition(7);
    P::child<Shape>(form, "FG")->setBrushColor(QColor(0x12, 0x34, 0x56));
    P::child<Shape>(form, "BG")->setBrushColor(QColor(0xfe, 0xdc, 0xba));
    P::child<QPushButton>(form, "OK")->click();
    const QImage expected = reference::image(7, qRgb(0x12, 0x34, 0x56), qRgb(0xfe, 0xdc, 0xba));
    // Checked before copying, so that a mismatch further down is the copy's doing. Factor and
    // colours all differ from the start-up picture's 2, black and white.
    QCOMPARE(P::pic(form), expected);

    clearClipboard();
    pressOn(P::child<QWidget>(form, "PaintBox"), Qt::RightButton, QPoint(10, 10));
    QTRY_VERIFY(openMenu());
    openMenu()->actions().at(0)->trigger();
    const QString mismatch = clipboardMismatch(expected);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestMenu::ctrlCCopiesFromAnywhere_data()
{
    addFocusPlaces({ { "Ctrl+C", Qt::Key_C, Qt::ControlModifier } });
}

void TestMenu::ctrlCCopiesFromAnywhere()
{
    TMainForm form;
    QVERIFY(showActive(form));
    clearClipboard();
    QVERIFY(pressAtFocusPlace(form));
    // The form is untouched, so the start-up picture is expected.
    const QString mismatch = clipboardMismatch(reference::image(2, qRgb(0, 0, 0), qRgb(255, 255, 255)));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestMenu::copyOutlivesThePicture()
{
    TMainForm form;
    QVERIFY(showActive(form));
    const QImage copied = reference::image(2, qRgb(0, 0, 0), qRgb(255, 255, 255));
    QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);

    // A new run, then a wipe.
    P::child<UpDown>(form, "Factor")->setPosition(5);
    P::child<QPushButton>(form, "OK")->click();
    QCOMPARE(P::pic(form), reference::image(5, qRgb(0, 0, 0), qRgb(255, 255, 255)));
    // The clipboard has to keep the picture as it was when copied, not follow the form's current
    // one; this is checked after the new run and again after the wipe.
    QString mismatch = clipboardMismatch(copied);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QTest::mousePress(P::child<Shape>(form, "FG"), Qt::RightButton);
    QVERIFY(isUniform(P::pic(form), qRgb(255, 255, 255)));
    mismatch = clipboardMismatch(copied);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

VELMORA_TEST_MAIN(TestMenu)
#include "tst_menu.moc"
