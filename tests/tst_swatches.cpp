// The colour swatches: the colour dialog, and the wipe that follows every press.

#include "app/Application.h"
#include "widgets/Shape.h"
#include "tests/pictures.h"
#include "tests/probe.h"
#include "tests/reference.h"
#include "tests/support.h"

#include <QtTest>
#include <QColorDialog>
#include <QPushButton>

using P = TMainFormProbe;

namespace {

// Differs from the black and white that the cancel rows expect, so a confirmed choice can't be
// mistaken for an unchanged swatch.
const QColor Teal(0, 128, 128);

} // namespace

// Each test builds its own form, so colours chosen in one test or data row don't carry over to the
// next.
class TestSwatches : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }

    void press_data();
    void press();
    void newForegroundWaitsForGo();
    void sameColourOnBothSwatches();
    void oneDialogForEveryPress();
};

// The fg and bg columns are the swatch colours expected after the press, not inputs. Only a
// confirmed row changes one: "left on BG, confirm" expects black and teal, "left on BG, cancel"
// black and white.
void TestSwatches::press_data()
{
    QTest::addColumn<QString>("swatch");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("outcome");   // what the user does in the dialog
    QTest::addColumn<QColor>("fg");
    QTest::addColumn<QColor>("bg");

    const QColor black(Qt::black), white(Qt::white);
    QTest::newRow("left on BG, confirm") << "BG" << int(Qt::LeftButton) << "confirm" << black << Teal;
    QTest::newRow("left on BG, cancel") << "BG" << int(Qt::LeftButton) << "cancel" << black << white;
    QTest::newRow("left on FG, confirm") << "FG" << int(Qt::LeftButton) << "confirm" << Teal << white;
    QTest::newRow("left on FG, cancel") << "FG" << int(Qt::LeftButton) << "cancel" << black << white;
    QTest::newRow("right on BG") << "BG" << int(Qt::RightButton) << "none" << black << white;
    QTest::newRow("middle on FG") << "FG" << int(Qt::MiddleButton) << "none" << black << white;
}

void TestSwatches::press()
{
    QFETCH(QString, swatch);
    QFETCH(int, button);
    QFETCH(QString, outcome);
    QFETCH(QColor, fg);
    QFETCH(QColor, bg);

    TMainForm form;
    QVERIFY(showExposed(form));
    // Handles events still pending from showing the form before the counters below are attached.
    QCoreApplication::processEvents();
    auto *pressed = P::child<Shape>(form, qPrintable(swatch));
    // Read before the press, because confirming the dialog changes this colour.
    const QColor before = pressed->brushColor();

    QColor offered;
    PaintCounter shows(P::colorDlg(form), {}, QEvent::Show);
    // Set up ahead of the press, since the dialog opens in response to it. The "none" rows expect
    // no dialog, so they get no handler.
    if (outcome != "none")
        whenModal<QColorDialog>(&form, [&](QColorDialog *dialog) {
        offered = dialog->currentColor();
        if (outcome == "confirm") {
            dialog->setCurrentColor(Teal);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    auto *box = P::child<QWidget>(form, "PaintBox");
    PaintCounter paints(box);
    QTest::mousePress(pressed, Qt::MouseButton(button), {}, QPoint(5, 5));
    QTest::mouseRelease(pressed, Qt::MouseButton(button), {}, QPoint(5, 5));

    QCOMPARE(shows.count, outcome == "none" ? 0 : 1);
    // Without a dialog, offered is still an invalid QColor, so it is compared only when one was
    // shown.
    if (shows.count)
        QCOMPARE(offered, before);
    QCOMPARE(P::child<Shape>(form, "FG")->brushColor(), fg);
    QCOMPARE(P::child<Shape>(form, "BG")->brushColor(), bg);

    // Whatever happened in the dialog, the picture is wiped to the background
    // colour at once, and the screen shows it.
    QCOMPARE(P::pen(form), QColorToColor(fg));
    QCOMPARE(P::brush(form), QColorToColor(bg));
    QVERIFY(isUniform(P::pic(form), bg.rgb()));
    QVERIFY(paints.count >= 1);
    // Stops at 255 because the last column and row of the 256 x 256 box show the window colour,
    // which need not equal bg.
    const QImage shown = grabbed(&form, QRect(0, 0, 255, 255));
    QVERIFY(isUniform(shown, bg.rgb()));
}

void TestSwatches::newForegroundWaitsForGo()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    whenModal<QColorDialog>(&form, [](QColorDialog *dialog) {
        dialog->setCurrentColor(Teal);
        dialog->accept();
    });
    QTest::mousePress(P::child<Shape>(form, "FG"), Qt::LeftButton);
    QTest::mouseRelease(P::child<Shape>(form, "FG"), Qt::LeftButton);
    // Confirming has changed the swatch, but the picture holds only the white wipe until OK is
    // clicked.
    QVERIFY(isUniform(P::pic(form), qRgb(255, 255, 255)));

    P::child<QPushButton>(form, "OK")->click();
    // The pixels drawn in teal must be exactly those of the reference picture, which ties the new
    // foreground to the run that OK starts.
    QCOMPARE(pixelsOf(P::pic(form), Teal.rgb()), reference::picture(2).pixels);
    QCOMPARE(P::pen(form), QColorToColor(Teal));
    QCOMPARE(P::brush(form), clWhite);
}

// With foreground and background both teal, whatever the run plots blends into the background, so
// the picture stays one colour even after OK.
void TestSwatches::sameColourOnBothSwatches()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    for (const char *swatch : { "FG", "BG" }) {
        // Set up again on each pass, as each press opens the dialog anew.
        whenModal<QColorDialog>(&form, [](QColorDialog *dialog) {
            dialog->setCurrentColor(Teal);
            dialog->accept();
        });
        QTest::mousePress(P::child<Shape>(form, swatch), Qt::LeftButton);
        QTest::mouseRelease(P::child<Shape>(form, swatch), Qt::LeftButton);
    }
    P::child<QPushButton>(form, "OK")->click();
    QVERIFY(isUniform(P::pic(form), Teal.rgb()));
}

// Collects the dialog's address at each press and compares it with the form's own, so a dialog
// created per press would fail. All three are cancelled, as only identity matters here.
void TestSwatches::oneDialogForEveryPress()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    QList<QColorDialog *> seen;
    for (const char *swatch : { "FG", "BG", "FG" }) {
        whenModal<QColorDialog>(&form, [&](QColorDialog *dialog) {
            seen.append(dialog);
            dialog->reject();
        });
        QTest::mousePress(P::child<Shape>(form, swatch), Qt::LeftButton);
        QTest::mouseRelease(P::child<Shape>(form, swatch), Qt::LeftButton);
    }
    // Comes first because QCOMPARE leaves the function on failure, which keeps the indexing below
    // in range.
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0], P::colorDlg(form));
    QCOMPARE(seen[1], P::colorDlg(form));
    QCOMPARE(seen[2], P::colorDlg(form));
    // As a QObject child of the form, the dialog is deleted along with it at the latest.
    QCOMPARE(P::colorDlg(form)->parent(), &form);
}

QTEST_MAIN(TestSwatches)
#include "tst_swatches.moc"
