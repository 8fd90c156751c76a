// The main window without a mouse: the swatches in the Tab chain, their focus
// frame and Space, and the window's shortcuts wherever the focus is.

#include "app/Application.h"
#include "widgets/SaveDialog.h"
#include "widgets/Shape.h"
#include "tests/pictures.h"
#include "tests/probe.h"
#include "tests/support.h"

#include <QtTest>
#include <QColorDialog>
#include <QPushButton>

using P = TMainFormProbe;

namespace {

// Unlike the starting black and white, so a confirmed choice of colour can be told from a
// cancelled one.
const QColor Teal(0, 128, 128);

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }

    void swatchesFollowGoInTheTabChain();
    void tabReachesTheSwatches();
    void focusFrame_data();
    void focusFrame();
    void spaceIsALeftPress_data();
    void spaceIsALeftPress();
    void ctrlSIsAClickOnThePicture_data();
    void ctrlSIsAClickOnThePicture();
};

void TestKeyboard::swatchesFollowGoInTheTabChain()
{
    TMainForm form;
    const QStringList expected = { "Edit1", "UpPix", "UpLine", "UpCom", "OK", "FG", "BG" };
    // The walk starts at Edit1 and keeps the widgets whose focus policy has the Tab bit. A control
    // that takes the focus by click alone would drop out of the list.
    const QStringList chain = focusChain(P::child<QWidget>(form, "Edit1"), [](const QWidget *w) {
        return bool(w->focusPolicy() & Qt::TabFocus);
    });
    QCOMPARE(chain, expected);
}

void TestKeyboard::tabReachesTheSwatches()
{
    TMainForm form;
    QVERIFY(showActive(form));
    auto *go = P::child<QWidget>(form, "OK");
    go->setFocus();
    QTRY_VERIFY(go->hasFocus());
    // The key goes to whichever widget holds the focus now, not to a named one, so every step
    // starts where the one before it really ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), P::child<QWidget>(form, "FG"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), P::child<QWidget>(form, "BG"));
    // BG is the last stop, so Tab wraps round to Edit1; the Backtab after it crosses the same seam
    // the other way.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), P::child<QWidget>(form, "Edit1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), P::child<QWidget>(form, "BG"));
}

void TestKeyboard::focusFrame_data()
{
    // The row name doubles as the object name: focusFrame() looks the swatch up by the current
    // data tag.
    QTest::addColumn<QColor>("colour");
    QTest::newRow("FG") << QColor(Qt::black);
    QTest::newRow("BG") << QColor(Qt::white);
}

void TestKeyboard::focusFrame()
{
    QFETCH(QColor, colour);
    TMainForm form;
    QVERIFY(showActive(form));
    auto *swatch = P::child<Shape>(form, QTest::currentDataTag());
    auto *edit = P::child<QWidget>(form, "Edit1");
    // The focus is parked on Edit1 first, so the swatch starts without it and there is a widget to
    // hand it back to.
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());

    // Without the focus: one colour, as always; a mouse press does not take it.
    QTest::mousePress(swatch, Qt::RightButton);
    QVERIFY(edit->hasFocus());
    QVERIFY(isUniform(grabbed(swatch), colour.rgb()));

    // With it: a dotted frame of black and white inside the edge, which
    // shows on black and on white alike; the middle keeps the colour.
    QVERIFY(putFocus(swatch));
    const QImage focused = grabbed(swatch);
    // The pixel positions below hold for a grab of exactly this size.
    QCOMPARE(focused.size(), QSize(41, 33));
    // Two pixels in from every edge: 2 + 37 + 2 = 41 across and 2 + 29 + 2 = 33 down.
    const QRect frame(2, 2, 37, 29);
    QSet<QRgb> onFrame;
    // QRect::right() is the last column inside, here 2 + 37 - 1 = 38, hence the <= in both loops.
    for (int x = frame.left(); x <= frame.right(); ++x)
        onFrame << focused.pixel(x, frame.top()) << focused.pixel(x, frame.bottom());
    for (int y = frame.top(); y <= frame.bottom(); ++y)
        onFrame << focused.pixel(frame.left(), y) << focused.pixel(frame.right(), y);
    // Comparing sets asks for both colours and no third one, so a frame drawn in a single colour
    // fails even where it contrasts with the swatch.
    QCOMPARE(onFrame, QSet<QRgb>({ qRgb(0, 0, 0), qRgb(255, 255, 255) }));
    // Shrinking the frame by one pixel a side leaves the 35 by 27 pixels within it, starting at
    // (3, 3).
    QVERIFY(isUniform(focused.copy(frame.adjusted(1, 1, -1, -1)), colour.rgb()));
    QCOMPARE(focused.pixel(0, 0), colour.rgb());

    edit->setFocus();
    // The repaint without the frame may come some time after the focus has moved, so the grab is
    // repeated until it matches.
    QTRY_VERIFY(isUniform(grabbed(swatch), colour.rgb()));
}

void TestKeyboard::spaceIsALeftPress_data()
{
    QTest::addColumn<QString>("swatch");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QColor>("fg");
    QTest::addColumn<QColor>("bg");
    // The last two columns are the colours expected afterwards: the swatch that was pressed turns
    // teal, the other keeps its start colour, and a cancel leaves both alone.
    QTest::newRow("FG, confirm") << "FG" << true << Teal << QColor(Qt::white);
    QTest::newRow("BG, confirm") << "BG" << true << QColor(Qt::black) << Teal;
    QTest::newRow("BG, cancel") << "BG" << false << QColor(Qt::black) << QColor(Qt::white);
}

void TestKeyboard::spaceIsALeftPress()
{
    QFETCH(QString, swatch);
    QFETCH(bool, confirm);
    QFETCH(QColor, fg);
    QFETCH(QColor, bg);
    TMainForm form;
    QVERIFY(showActive(form));
    auto *pressed = P::child<Shape>(form, qPrintable(swatch));
    QVERIFY(putFocus(pressed));
    // Read before the key press, because accepting the dialog changes the brush.
    const QColor before = pressed->brushColor();
    QColor offered;
    int dialogs = 0;
    // Armed before the key is sent: the checks right after keyClick() rely on the dialog having
    // been opened and answered by the time it returns.
    whenModal<QColorDialog>(&form, [&](QColorDialog *dialog) {
        ++dialogs;
        offered = dialog->currentColor();
        dialog->setCurrentColor(Teal);
        confirm ? dialog->accept() : dialog->reject();
    });
    QTest::keyClick(pressed, Qt::Key_Space);
    QCOMPARE(dialogs, 1);
    QCOMPARE(offered, before);
    QCOMPARE(P::child<Shape>(form, "FG")->brushColor(), fg);
    QCOMPARE(P::child<Shape>(form, "BG")->brushColor(), bg);
    // The wipe that follows every press.
    QVERIFY(isUniform(P::pic(form), bg.rgb()));
    // The pen follows the foreground in the rows for BG too, where it has to stay black.
    QCOMPARE(P::pen(form), QColorToColor(fg));
}

void TestKeyboard::ctrlSIsAClickOnThePicture_data()
{
    // pressAtFocusPlace() is handed the form alone, so the key and the place of the focus come
    // from the rows added here.
    addFocusPlaces({ { "Ctrl+S", Qt::Key_S, Qt::ControlModifier } });
}

void TestKeyboard::ctrlSIsAClickOnThePicture()
{
    TMainForm form;
    QVERIFY(showActive(form));

    // The same dialog as a click on the picture; cancelling it changes nothing.
    const QImage before = P::pic(form).copy();
    // The pointers are kept to compare which dialog was opened, not just how many times.
    QList<SaveDialog *> opened;
    const auto answer = [&](SaveDialog *dialog) {
        opened.append(dialog);
        dialog->reject();
    };
    whenModal<SaveDialog>(&form, answer);
    QVERIFY(pressAtFocusPlace(form));
    QCOMPARE(opened.size(), 1);
    // Armed a second time, for the click; the first arming was for the shortcut.
    whenModal<SaveDialog>(&form, answer);
    QTest::mouseClick(P::child<QWidget>(form, "PaintBox"), Qt::LeftButton);
    QCOMPARE(opened.size(), 2);
    // Both ways open one and the same object, the form's own dialog. Building a new dialog for
    // either of them would fail here.
    QCOMPARE(opened[1], opened[0]);
    QCOMPARE(opened[1], P::saveDlg(form));
    QCOMPARE(P::pic(form), before);
}

// The moc include below is needed because the Q_OBJECT class is declared in this source file and
// not in a header.
VELMORA_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
