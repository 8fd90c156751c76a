// The main window: its controls, start-up, Go and error reporting.

#include "app/Application.h"
#include "widgets/PaintArea.h"
#include "widgets/SaveDialog.h"
#include "widgets/Shape.h"
#include "widgets/UpDown.h"
#include "tests/pictures.h"
#include "tests/probe.h"
#include "tests/reference.h"
#include "tests/support.h"

#include <QtTest>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <cmath>

using P = TMainFormProbe;
using Mode = P::Mode;

namespace {

QSet<QPoint> blackPixels(const QImage &pic)
{
    // qRgb() gives an opaque colour, so a transparent black pixel does not count.
    return pixelsOf(pic, qRgb(0, 0, 0));
}

QString captionOf(const QObject *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    // Covers push buttons and radio buttons, which share this base class.
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text();
    if (auto *box = qobject_cast<const QGroupBox *>(w))
        return box->title();
    if (auto *dialog = qobject_cast<const QDialog *>(w))
        return dialog->windowTitle();
    // Controls without a caption, such as the swatches and the picture, end here. A null string
    // compares equal to the empty caption of their rows.
    return QString();
}

// What a message box showed, copied out so that it can be checked after the box has gone. shown
// stays false if no box came up.
struct ErrorBox
{
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool shown = false;
};

// Answers the next message box with OK, noting what it showed.
void expectErrorBox(QObject *context, ErrorBox &seen)
{
    // Call this before the code that is to fail. The record is held by reference, so it has to
    // outlive the wait for the box.
    whenModal<QMessageBox>(context, [&seen](QMessageBox *box) {
        // Everything is read before the click, which ends the box.
        seen = { box->windowTitle(), box->text(), box->icon(), box->standardButtons(), true };
        box->button(QMessageBox::Ok)->click();
    });
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }

    void components_data();
    void components();
    void controlSettings();
    void tabOrder();
    void window();
    void placement();
    void icon();
    void desktopEntry();
    void factorWrapsAround_data();
    void factorWrapsAround();
    void editIsReadOnly();
    void controlsAloneChangeNothing();
    void enterPressesGo_data();
    void enterPressesGo();
    void goUsesTheCheckedMode();
    void firstPictureBeforeFirstShow();
    void errorInHandlerIsReported();
    void errorWhileBuildingWindowEndsProgram();
    void errorReachingTheEventLoopIsReported();
    void closingTheWindowEndsTheLoop();
    void inputQueuedBehindACloseOpensNothing_data();
    void inputQueuedBehindACloseOpensNothing();
};

void TestMainWindow::components_data()
{
    // The row name is the object name. Geometry is relative to the parent named in the row: Grad
    // at (16, 57) in UpBox, itself at (8, 344), lies at (24, 401) in the window.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    const QString form = QStringLiteral("MainForm"), box = QStringLiteral("UpBox");
    QTest::newRow("PaintBox") << "PaintArea" << form << QRect(0, 0, 256, 256) << "";
    QTest::newRow("Label1") << "QLabel" << form << QRect(24, 275, 33, 13) << "Factor:";
    QTest::newRow("BG") << "Shape" << form << QRect(208, 304, 41, 33) << "";
    QTest::newRow("FG") << "Shape" << form << QRect(88, 304, 41, 33) << "";
    QTest::newRow("Label2") << "QLabel" << form << QRect(26, 314, 57, 13) << "Foreground:";
    QTest::newRow("Label3") << "QLabel" << form << QRect(144, 314, 61, 13) << "Background:";
    QTest::newRow("Factor") << "UpDown" << form << QRect(89, 272, 16, 21) << "";
    QTest::newRow("Edit1") << "QLineEdit" << form << QRect(58, 272, 31, 21) << "2";
    QTest::newRow("UpBox") << "QGroupBox" << form << QRect(8, 344, 241, 89) << "Updating";
    QTest::newRow("Label4") << "QLabel" << box << QRect(16, 16, 83, 13) << "Update once per:";
    QTest::newRow("Grad") << "PaintArea" << box << QRect(16, 57, 209, 6) << "";
    QTest::newRow("Label5") << "QLabel" << box << QRect(16, 67, 39, 13) << "Slower";
    QTest::newRow("Label6") << "QLabel" << box << QRect(184, 67, 36, 13) << "Faster";
    QTest::newRow("UpPix") << "QRadioButton" << box << QRect(18, 40, 42, 17) << "Pixel";
    QTest::newRow("UpLine") << "QRadioButton" << box << QRect(72, 40, 41, 17) << "Line";
    QTest::newRow("UpCom") << "QRadioButton" << box << QRect(120, 40, 105, 17) << "Complete Triangle";
    QTest::newRow("OK") << "QPushButton" << form << QRect(152, 270, 75, 25) << "Go";
    // The dialogs have no fixed place in the window; an empty rectangle tells components() to
    // leave their geometry out.
    QTest::newRow("SaveDlg") << "SaveDialog" << form << QRect() << "Save Picture";
    QTest::newRow("ColorDlg") << "QColorDialog" << form << QRect() << "";
}

void TestMainWindow::components()
{
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    TMainForm form;
    auto *w = P::child<QWidget>(form, QTest::currentDataTag());
    QVERIFY(w);
    // The class name has to match exactly; a cast would also accept a subclass.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    if (!geometry.isNull())
        QCOMPARE(w->geometry(), geometry);
    // An empty caption is a real expectation for a control, but for a dialog it means that the
    // title is not checked, as with ColorDlg.
    if (!caption.isEmpty() || !qobject_cast<QDialog *>(w))
        QCOMPARE(captionOf(w), caption);
}

void TestMainWindow::controlSettings()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    auto *factor = P::child<UpDown>(form, "Factor");
    auto *edit = P::child<QLineEdit>(form, "Edit1");
    QCOMPARE(factor->minimum(), 2);
    QCOMPARE(factor->maximum(), 999);
    QCOMPARE(factor->position(), 2);
    QVERIFY(factor->wrap());
    QCOMPARE(factor->associate(), edit);
    QVERIFY(edit->isReadOnly());
    // Against the usual look of a line edit, the read-only field takes the form's button colour as
    // its background.
    QCOMPARE(edit->palette().color(QPalette::Base), form.palette().color(QPalette::Button));

    QCOMPARE(P::child<Shape>(form, "FG")->brushColor(), QColor(Qt::black));
    QCOMPARE(P::child<Shape>(form, "BG")->brushColor(), QColor(Qt::white));
    // A property that was not set would read as 0, so 1 and 2 also prove that the tags exist.
    QCOMPARE(P::child<Shape>(form, "FG")->property("tag").toInt(), 1);
    QCOMPARE(P::child<Shape>(form, "BG")->property("tag").toInt(), 2);

    QVERIFY(P::child<QRadioButton>(form, "UpCom")->isChecked());
    QVERIFY(!P::child<QRadioButton>(form, "UpPix")->isChecked());
    QVERIFY(!P::child<QRadioButton>(form, "UpLine")->isChecked());
    QVERIFY(P::child<QPushButton>(form, "OK")->isDefault());

    // The captions of the legend carry their own colours, which have to survive next to the bold
    // font.
    const struct { const char *name; QColor colour; } legend[] = {
        { "Label5", QColor(255, 0, 0) }, { "Label6", QColor(0, 0, 255) } };
    for (const auto &label : legend) {
        auto *w = P::child<QLabel>(form, label.name);
        QCOMPARE(w->palette().color(QPalette::WindowText), label.colour);
        QVERIFY(w->font().bold());
    }
}

void TestMainWindow::tabOrder()
{
    TMainForm form;
    // Here the chain is filtered by name and not by focus policy. Factor therefore appears, the
    // swatches are left out, and only the relative order of these six is tested.
    const QStringList expected = { "Factor", "Edit1", "UpPix", "UpLine", "UpCom", "OK" };
    const QStringList chain = focusChain(P::child<QWidget>(form, "Factor"), [&](const QWidget *w) {
        return expected.contains(w->objectName());
    });
    QCOMPARE(chain, expected);
}

void TestMainWindow::window()
{
    TMainForm form;
    // The window has to be shown first: windowHandle() is null until the native window exists.
    QVERIFY(showExposed(form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Lumeret"));
    QCOMPARE(form.windowHandle()->title(), QStringLiteral("Lumeret"));
    QCOMPARE(form.size(), QSize(256, 444));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(form.minimumSize(), QSize(256, 444));
    QCOMPARE(form.maximumSize(), QSize(256, 444));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.palette().color(QPalette::Window),
             QApplication::palette().color(QPalette::Button));
    // Centred on the screen, give or take the window frame.
    const QPoint centre = form.screen()->availableGeometry().center();
    // The Manhattan length adds both distances, so an offset of 5 across and 4 down, 9 in all,
    // would already fail.
    QVERIFY2((form.geometry().center() - centre).manhattanLength() <= 8,
             qPrintable(QStringLiteral("window centre %1,%2")
                            .arg(form.geometry().center().x()).arg(form.geometry().center().y())));
}

void TestMainWindow::placement()
{
    // Centred in the screen's available area; where the window is wider or
    // taller than that area (as on a small screen at a large scale), its top
    // left corner and so its title bar stay inside the area.
    TMainForm form;
    QVERIFY(showExposed(form));
    const QRect area = form.screen()->availableGeometry();
    // The frame includes the title bar, which the widget's own geometry leaves out.
    const QRect frame = form.frameGeometry();
    QVERIFY(area.contains(frame.topLeft()));
    // Width and height are judged separately. On an area 800 wide and 400 high, a frame 256 by 470
    // is centred across but starts at the top edge.
    if (frame.width() > area.width())
        QCOMPARE(frame.left(), area.left());
    else
        QVERIFY(qAbs(frame.center().x() - area.center().x()) <= 8);
    if (frame.height() > area.height())
        QCOMPARE(frame.top(), area.top());
    else
        QVERIFY(qAbs(frame.center().y() - area.center().y()) <= 8);
}

void TestMainWindow::desktopEntry()
{
    // Wayland docks match the window to its desktop entry by this name.
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.velmora.Velmora"));
}

void TestMainWindow::icon()
{
    // No form is built in this test: the names and the icon have to be in place from the
    // application's set-up.
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Velmora"));
    // VELMORA_VERSION has to be defined as a string literal, or QStringLiteral does not compile.
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(VELMORA_VERSION));
    const QImage icon = QGuiApplication::windowIcon().pixmap(32, 32).toImage()
                            .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(icon.size(), QSize(32, 32));
    // Row y holds row y of the binomial triangle, centred: black where the
    // coefficient is odd, white where it is even, transparent outside.
    for (int y = 0; y < 32; ++y) {
        // Row y is y + 1 pixels wide. Integer division puts row 0 at column 15 and lets rows 30
        // and 31 both start at column 0.
        const int left = (31 - y) / 2;
        for (int x = 0; x < 32; ++x) {
            // The position within the row, valid from 0 to y. Row 2 starts at column 14 and holds
            // 1, 2, 1, so columns 14 to 16 are black, white, black.
            const int k = x - left;
            const QRgb pixel = icon.pixel(x, y);
            // Pixels outside the triangle are sorted out first, since there is no coefficient to
            // ask about for them.
            if (k < 0 || k > y)
                QCOMPARE(qAlpha(pixel), 0);
            else if (!reference::divides(2, y, k))
                QCOMPARE(pixel, qRgb(0, 0, 0));
            else
                QCOMPARE(pixel, qRgb(255, 255, 255));
        }
    }
}

void TestMainWindow::factorWrapsAround_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");
    // The range runs from 2 to 999, so a step past either end comes out at the other; the rows
    // from the middle show the plain step of one.
    QTest::newRow("up arrow at 999") << 999 << "up arrow" << 2;
    QTest::newRow("down arrow at 2") << 2 << "down arrow" << 999;
    QTest::newRow("up arrow") << 41 << "up arrow" << 42;
    QTest::newRow("down arrow") << 41 << "down arrow" << 40;
    QTest::newRow("Up key at 999") << 999 << "Up key" << 2;
    QTest::newRow("Down key at 2") << 2 << "Down key" << 999;
    QTest::newRow("Up key") << 7 << "Up key" << 8;
}

void TestMainWindow::factorWrapsAround()
{
    QFETCH(int, start);
    QFETCH(QString, action);
    QFETCH(int, expected);
    TMainForm form;
    QVERIFY(showExposed(form));
    auto *factor = P::child<UpDown>(form, "Factor");
    auto *edit = P::child<QLineEdit>(form, "Edit1");
    factor->setPosition(start);
    // The text follows a position set by code as well. Checking this first separates a fault in
    // that link from one in the step itself.
    QCOMPARE(edit->text(), QString::number(start));
    // The control is 16 by 21 pixels, so y = 4 falls in its upper half and y = 17 in its lower.
    // The keys are sent to the edit, which has to pass them on to Factor.
    if (action == "up arrow")
        QTest::mouseClick(factor, Qt::LeftButton, {}, QPoint(8, 4));
    else if (action == "down arrow")
        QTest::mouseClick(factor, Qt::LeftButton, {}, QPoint(8, 17));
    else
        QTest::keyClick(edit, action == "Up key" ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(factor->position(), expected);
    QCOMPARE(edit->text(), QString::number(expected));
}

void TestMainWindow::editIsReadOnly()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    auto *edit = P::child<QLineEdit>(form, "Edit1");
    edit->setFocus();
    QTest::keyClicks(edit, "57");
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Had the keys been accepted, the digits would have been added or the 2 deleted. The position
    // is checked too, because it could change without the text.
    QCOMPARE(edit->text(), QStringLiteral("2"));
    QCOMPARE(P::child<UpDown>(form, "Factor")->position(), 2);
}

void TestMainWindow::controlsAloneChangeNothing()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    // Lets the paints caused by showing the window finish before the counter is attached; they
    // would otherwise be counted as the controls' doing.
    QCoreApplication::processEvents();
    const QImage before = P::pic(form).copy();
    PaintCounter paints(P::child<QWidget>(form, "PaintBox"));
    P::child<UpDown>(form, "Factor")->setPosition(5);
    // click() is used rather than setChecked(), so that anything tied to the clicked signal runs
    // as it would for a user.
    P::child<QRadioButton>(form, "UpPix")->click();
    // A repaint asked for with update() is merely queued; it has to be delivered here to show up
    // in the count.
    QCoreApplication::processEvents();
    QCOMPARE(paints.count, 0);
    QCOMPARE(P::pic(form), before);
    // The new factor is visible in the field at once, while the picture waits for Go.
    QCOMPARE(P::child<QLineEdit>(form, "Edit1")->text(), QStringLiteral("5"));
}

void TestMainWindow::enterPressesGo_data()
{
    // The two keys are different codes to Qt, and the one on the keypad also carries a modifier,
    // so each needs its own rows.
    addFocusPlaces({ { "Return", Qt::Key_Return, 0 },
                     { "keypad Enter", Qt::Key_Enter, Qt::KeypadModifier } });
}

void TestMainWindow::enterPressesGo()
{
    TMainForm form;
    QVERIFY(showActive(form));
    // A factor other than the 2 of the start-up picture, together with the wipe below, makes sure
    // that the pixels found at the end come from this run.
    P::child<UpDown>(form, "Factor")->setPosition(3);
    P::clearPic(form, clBlack, clWhite);
    int runs = 0;
    // Counts the clicks, so a key handled twice, say by the focused control and by the default
    // button, is noticed although the picture would look the same.
    connect(P::child<QPushButton>(form, "OK"), &QPushButton::clicked, [&] { ++runs; });
    QVERIFY(pressAtFocusPlace(form));
    QCOMPARE(runs, 1);
    QCOMPARE(blackPixels(P::pic(form)), reference::picture(3).pixels);
}

void TestMainWindow::goUsesTheCheckedMode()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    // Start-up paints are worked off first, so that the counts below belong to the runs alone.
    QCoreApplication::processEvents();
    // Every copy of a run is made under the wait cursor.
    int waiting = 0;
    PaintCounter paints(P::child<QWidget>(form, "PaintBox"), [&] {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        // Adds 1 for a paint under the wait cursor and 0 otherwise, also when no override cursor
        // is set and the pointer is null.
        waiting += cursor && cursor->shape() == Qt::WaitCursor;
    });
    // The number of times the picture box has to be painted in one run, by the button that is
    // checked.
    const struct { const char *button; int copies; } modes[] = {
        { "UpLine", 255 }, { "UpPix", reference::picture(2).plots }, { "UpCom", 1 } };
    for (const auto &mode : modes) {
        P::child<QRadioButton>(form, mode.button)->setChecked(true);
        // Both counters start again for each mode; without this the second mode would include the
        // paints of the first.
        paints.count = waiting = 0;
        P::child<QPushButton>(form, "OK")->click();
        // No events are processed between the click and this check, so the paints have to happen
        // during the run and not be left in the queue.
        QCOMPARE(paints.count, mode.copies);
        QCOMPARE(waiting, mode.copies);
        // The mode changes how often the screen is updated, not what is drawn: the final picture
        // is the same for all three.
        QCOMPARE(blackPixels(P::pic(form)), reference::picture(2).pixels);
    }
    // The pointer is null once every override cursor has been taken back.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestMainWindow::firstPictureBeforeFirstShow()
{
    TMainForm form;
    QVERIFY(!form.isVisible());
    bool checked = false;
    QSet<QPoint> atFirstPaint;
    PaintCounter paints(P::child<QWidget>(form, "PaintBox"), [&] {
        // Just the first paint is recorded. A picture drawn a moment later would leave this set
        // without the right pixels.
        if (!checked) {
            checked = true;
            atFirstPaint = blackPixels(P::pic(form));
        }
    });
    QVERIFY(showExposed(form));
    // The paint may arrive after the window counts as exposed, so the test waits for it.
    QTRY_VERIFY(checked);
    QCOMPARE(atFirstPaint, reference::picture(2).pixels);
}

void TestMainWindow::errorInHandlerIsReported()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    auto *factor = P::child<UpDown>(form, "Factor");
    auto *go = P::child<QPushButton>(form, "OK");

    // A factor the controls never give makes the run fail.
    factor->setMinimum(0);
    // 0 lies outside the normal range of 2 to 999, which is why the minimum is lowered first.
    factor->setPosition(0);
    ErrorBox seen;
    // Armed before the click, which returns after the box has been answered; the record can then
    // be read straight away.
    expectErrorBox(&form, seen);
    go->click();
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Velmora"));
    QCOMPARE(seen.text, QStringLiteral("Factor 0 is not a positive number."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The wait cursor went with the failed run.
    QVERIFY(!QGuiApplication::overrideCursor());

    // The program carries on.
    factor->setMinimum(2);
    factor->setPosition(3);
    go->click();
    // Factor 3 gives a picture unlike the one from start-up, so this shows that a new run was made
    // after the failed one.
    QCOMPARE(blackPixels(P::pic(form)), reference::picture(3).pixels);
}

void TestMainWindow::errorWhileBuildingWindowEndsProgram()
{
    ErrorBox seen;
    // There is no form to tie the wait to, as building it is what fails, so a plain object stands
    // in.
    QObject watch;
    expectErrorBox(&watch, seen);
    // The window is built by a function that RunMainWindow() calls, so the error arises within its
    // reach. The return type is spelled out because a body that just throws would be deduced as
    // void.
    const int status = RunMainWindow([]() -> std::unique_ptr<QWidget> {
        throw std::runtime_error("Out of window handles");
    });
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Velmora"));
    // The text was thrown without a full stop; the box adds one.
    QCOMPARE(seen.text, QStringLiteral("Out of window handles."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QVERIFY(status != 0);
    // No half-built main window may remain among the top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TMainForm *>(w));
}

void TestMainWindow::closingTheWindowEndsTheLoop()
{
    // A QPointer turns null when its widget is destroyed, which is what the last check relies on.
    QPointer<QWidget> shown;
    // Queued beforehand because RunMainWindow() does not return until its loop ends; the timer
    // fires once that loop is running.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TMainForm *>(w) && w->isVisible())
                shown = w;
        // If no window is found, the loop is ended with a status that fails the check, rather than
        // leaving the test waiting for ever.
        if (shown)
            shown->close();
        else
            QCoreApplication::exit(99);
    });
    const int status = RunMainWindow([] { return std::make_unique<TMainForm>(); });
    QCOMPARE(status, 0);
    QVERIFY(!shown);  // the window went with the loop
}

void TestMainWindow::inputQueuedBehindACloseOpensNothing_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("press on a swatch") << "FG";
    QTest::newRow("click on the picture") << "PaintBox";
}

void TestMainWindow::inputQueuedBehindACloseOpensNothing()
{
    QFETCH(QString, target);

    // Notes every dialog that shows, and closes it again.
    class DialogWatch : public QObject
    {
    public:
        QStringList shown;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // The rejection is delayed until control is back in an event loop, so the dialog can
            // finish opening first. With the dialog as context, the call is dropped if it is
            // destroyed before that.
            if (event->type() == QEvent::Show) {
                if (auto *dialog = qobject_cast<QDialog *>(watched)) {
                    shown << QString::fromLatin1(dialog->metaObject()->className());
                    QTimer::singleShot(0, dialog, &QDialog::reject);
                }
            }
            // False lets the event go on to its receiver: the filter watches and does not hold
            // anything back.
            return false;
        }
    } watch;
    // A filter on the application object sees the events of all widgets, so a dialog is noticed
    // whoever opens it.
    qApp->installEventFilter(&watch);
    // Should the loop not end, it is ended with a status that fails the test.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(30000);

    // While a Pixel-mode run is busy, a close request and then a press (and
    // its release) on the target reach the window's queue, as from a user who
    // presses Alt+F4 and clicks on.
    QPointer<QWidget> shown;
    bool queued = false;
    QTimer::singleShot(0, [&] {
        TMainForm *form = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TMainForm *>(w) && w->isVisible())
                form = static_cast<TMainForm *>(w);
        // Status 98 marks a window that never came up, as opposed to 99 for a loop that did not
        // end.
        if (!form || !QTest::qWaitForWindowExposed(form)) {
            QCoreApplication::exit(98);
            return;
        }
        shown = form;
        // The events are posted to the native window, not to the widget, so Qt has to find the
        // target from the position as it does for real input.
        QWindow *window = form->windowHandle();
        QWidget *pressed = P::child<QWidget>(*form, qPrintable(target));
        // In window coordinates: for FG, placed at (88, 304), this is (93, 309); for PaintBox, at
        // the origin, it is (5, 5).
        const QPoint at = pressed->mapTo(form, QPoint(5, 5));
        // The counter is used for its callback, which runs when the picture box is painted and so
        // in the middle of the run. It lives until the end of this function, after click() has
        // returned.
        auto hook = std::make_unique<PaintCounter>(P::child<QWidget>(*form, "PaintBox"), [&, window, at] {
            if (queued)
                return;
            // Set before anything is posted, so that the many later paints of the same run add no
            // further events.
            queued = true;
            // The queue takes ownership of posted events, hence new. Events of equal priority keep
            // their order, so the close request comes ahead of the press.
            QCoreApplication::postEvent(window, new QCloseEvent);
            // The last button argument is the state after the event: the left button is down after
            // the press and no button is down after the release.
            for (const auto type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease })
                QCoreApplication::postEvent(window, new QMouseEvent(type, at, window->mapToGlobal(at), Qt::LeftButton,
                                                                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                                    Qt::NoModifier));
        });
        // Pixel mode paints again and again during the run, so the input arrives while much of the
        // work is still to be done.
        P::child<QRadioButton>(*form, "UpPix")->setChecked(true);
        P::child<QPushButton>(*form, "OK")->click();
    });
    const int status = RunMainWindow([] { return std::make_unique<TMainForm>(); });
    // Removed before the checks, because a failing check leaves the function at once.
    qApp->removeEventFilter(&watch);
    // Without this, a run in which the input was never posted would pass, as no dialog opens then
    // either.
    QVERIFY(queued);
    QCOMPARE(status, 0);
    QCOMPARE(watch.shown, QStringList());
    QVERIFY(!shown);
}

void TestMainWindow::errorReachingTheEventLoopIsReported()
{
    // An error that escapes an event handler is caught by the application
    // object, shown, and the event loop goes on.
    class Failing : public QObject
    {
    public:
        bool event(QEvent *event) override
        {
            // Other events take the normal path, so the object can still be used as context for
            // the message box.
            if (event->type() == QEvent::User)
                throw std::runtime_error("Something went wrong");
            return QObject::event(event);
        }
    } failing;
    ErrorBox seen;
    expectErrorBox(&failing, seen);
    QEvent event(QEvent::User);
    // sendEvent() delivers at once and does not take ownership, so the event can live on the
    // stack. Coming back with false, and not with an exception, shows that the error was caught on
    // the way.
    QVERIFY(!QCoreApplication::sendEvent(&failing, &event));
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Velmora"));
    QCOMPARE(seen.text, QStringLiteral("Something went wrong."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
}

VELMORA_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
