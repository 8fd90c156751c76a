// What a screen reader finds in the main window: names, descriptions, the
// factor edit's label, and the tooltips that tell sighted users the same.

#include "app/Application.h"
#include "widgets/Shape.h"
#include "tests/probe.h"
#include "tests/support.h"

#include <QtTest>
#include <QAccessible>
#include <QColorDialog>
#include <QLabel>

using P = TMainFormProbe;

namespace {

// Qt creates the interface on the first query and keeps it in its own cache, so callers must not
// delete it. The result is null when Qt has no interface for the object.
QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

// Qt Test runs initTestCase() once before the other slots, then each test builds its own
// TMainForm, so a colour changed in one test does not reach the next through the form. A slot
// ending in _data fills the table for the slot of the same name, which then runs once per row.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }

    void namesAndDescriptions_data();
    void namesAndDescriptions();
    void factorEditIsLabelled();
    void everyControlHasAName();
    void swatchDescriptionFollowsColour();
    void swatchIsAButton();
    void tooltips_data();
    void tooltips();
};

void TestAccessibility::namesAndDescriptions_data()
{
    // The row tags double as object names: the test looks its control up by the tag, so a tag has
    // to change together with the control's name.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::newRow("PaintBox") << "Picture" << "Click to save the picture as a BMP file";
    QTest::newRow("FG") << "Foreground colour" << "#000000";
    QTest::newRow("BG") << "Background colour" << "#FFFFFF";
    // An empty description is an expected value too: the row fails if the control gains one.
    QTest::newRow("Factor") << "Factor up-down" << "";
    QTest::newRow("Grad") << "Speed legend, slower to faster" << "";
    QTest::newRow("OK") << "Go" << "";
    QTest::newRow("UpCom") << "Complete Triangle" << "";
}

void TestAccessibility::namesAndDescriptions()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    TMainForm form;
    QVERIFY(showExposed(form));
    QAccessibleInterface *control = accessible(P::child<QWidget>(form, QTest::currentDataTag()));
    QVERIFY(control);
    QCOMPARE(control->text(QAccessible::Name), name);
    QCOMPARE(control->text(QAccessible::Description), description);
}

void TestAccessibility::factorEditIsLabelled()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    auto *label = P::child<QLabel>(form, "Label1");
    auto *edit = P::child<QWidget>(form, "Edit1");
    QCOMPARE(label->buddy(), edit);
    QAccessibleInterface *field = accessible(edit);
    QCOMPARE(field->role(), QAccessible::EditableText);
    QCOMPARE(field->text(QAccessible::Name), QStringLiteral("Factor:"));
    // The buddy set on the label should also reach assistive tools as a Label relation. The field
    // may have several relations, so one that leads back to this label is enough.
    bool labelled = false;
    for (const auto &relation : field->relations(QAccessible::Label))
        labelled |= relation.first->object() == label;
    QVERIFY(labelled);
    // The caption itself stays as it was.
    QCOMPARE(label->text(), QStringLiteral("Factor:"));
}

void TestAccessibility::everyControlHasAName()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    QAccessibleInterface *window = accessible(&form);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Lumeret"));
    // Every control in the window's tree, the group box's included.
    QList<QAccessibleInterface *> pending = { window };
    // Counts the visible descendants, without the window itself.
    int seen = 0;
    while (!pending.isEmpty()) {
        // Taking from the front and appending at the back walks the tree level by level. An
        // invisible child is never queued, so its whole subtree is left out as well.
        QAccessibleInterface *node = pending.takeFirst();
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface *child = node->child(i);
            if (!child || child->state().invisible)
                continue;
            ++seen;
            QVERIFY2(!child->text(QAccessible::Name).isEmpty(),
                     qPrintable(child->object()->objectName()));
            pending.append(child);
        }
    }
    // Guards against a pass on an empty or cut-off tree, where the loop would have little or
    // nothing to check. It is a lower bound, so added controls don't break it.
    QVERIFY(seen >= 17);
}

void TestAccessibility::swatchDescriptionFollowsColour()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    auto *swatch = P::child<Shape>(form, "BG");
    // The handler has to be in place before the press, which is what brings up the dialog.
    whenModal<QColorDialog>(&form, [](QColorDialog *dialog) {
        dialog->setCurrentColor(QColor(0x12, 0xab, 0xcd));
        dialog->accept();
    });
    QTest::mousePress(swatch, Qt::LeftButton);
    // The description uses upper-case hex digits, two per channel: 0x12, 0xab, 0xcd reads #12ABCD.
    QCOMPARE(accessible(swatch)->text(QAccessible::Description), QStringLiteral("#12ABCD"));
    // A colour set otherwise shows at once too.
    swatch->setBrushColor(QColor(0xfe, 0x01, 0x80));
    // No dialog is involved here, and the 0x01 channel shows that a leading zero is kept.
    QCOMPARE(accessible(swatch)->text(QAccessible::Description), QStringLiteral("#FE0180"));
}

void TestAccessibility::swatchIsAButton()
{
    TMainForm form;
    QVERIFY(showExposed(form));
    auto *swatch = P::child<Shape>(form, "FG");
    QAccessibleInterface *button = accessible(swatch);
    QCOMPARE(button->role(), QAccessible::Button);
    QAccessibleActionInterface *actions = button->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Pressing it is a left press: the colour dialog, then the wipe.
    int dialogs = 0;
    // The counter is captured by reference, so the check after the action shows that the handler
    // ran exactly once.
    whenModal<QColorDialog>(&form, [&](QColorDialog *dialog) {
        ++dialogs;
        dialog->setCurrentColor(QColor(0x40, 0x50, 0x60));
        dialog->accept();
    });
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(dialogs, 1);
    QCOMPARE(swatch->brushColor(), QColor(0x40, 0x50, 0x60));
    // The form's pen is compared in the form QColorToColor() gives, so the expected colour is
    // converted first.
    QCOMPARE(P::pen(form), QColorToColor(QColor(0x40, 0x50, 0x60)));
}

void TestAccessibility::tooltips_data()
{
    QTest::addColumn<QString>("tip");
    QTest::newRow("PaintBox") << "Click to save the picture";
    QTest::newRow("FG") << "Click to choose the foreground colour; this clears the picture";
    QTest::newRow("BG") << "Click to choose the background colour; this clears the picture";
}

void TestAccessibility::tooltips()
{
    QFETCH(QString, tip);
    TMainForm form;
    // The tooltip is a plain widget property, so the form needn't be shown.
    QCOMPARE(P::child<QWidget>(form, QTest::currentDataTag())->toolTip(), tip);
}

VELMORA_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
