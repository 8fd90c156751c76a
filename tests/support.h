#ifndef SUPPORT_H
#define SUPPORT_H

// Steps that the main window's tests share: showing a window, the places the
// keyboard focus can be in the main window, and a test program's main().

#include "app/Application.h"

#include <QtTest>
#include <QDir>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <vector>

// Shows a window and waits until the window system has it on the screen.
inline bool showExposed(QWidget &window)
{
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Nothing in the folder, hidden files included.
inline bool folderIsEmpty(const QString &folder)
{
    return QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                | QDir::NoDotAndDotDot);
}

// Shows a window and makes it the active one (a real X server without a
// window manager activates nothing by itself).
inline bool showActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// A place the keyboard focus can be in the main window: a control by name,
// and for the factor edit, whether its text is selected (the edit's own
// Ctrl+C and the like then have something to act on).
struct FocusPlace
{
    const char *tag;
    const char *control;
    bool selected;
};

inline const std::vector<FocusPlace> &focusPlaces()
{
    static const std::vector<FocusPlace> places = {
        { "edit", "Edit1", false },
        { "edit, text selected", "Edit1", true },
        { "Pixel button", "UpPix", false },
        { "Line button", "UpLine", false },
        { "Complete Triangle button", "UpCom", false },
        { "Go", "OK", false },
        { "foreground swatch", "FG", false },
        { "background swatch", "BG", false },
    };
    return places;
}

// A key with its modifiers, named for the rows' tags.
struct KeyPress
{
    const char *name;
    int key;
    int modifiers;
};

// A row for each focus place and each key, in the columns "focus" (the
// control's name), "selected", "key" and "modifiers".
inline void addFocusPlaces(std::initializer_list<KeyPress> keys)
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    for (const FocusPlace &place : focusPlaces())
        for (const KeyPress &press : keys)
            QTest::addRow("%s, %s", press.name, place.tag)
                << QString::fromLatin1(place.control) << place.selected << press.key << press.modifiers;
}

// Gives a control the focus as the Tab key would, and for an edit selects
// its text or none of it; false when the control never got the focus.
inline bool putFocus(QWidget *control, bool selected = false)
{
    control->setFocus(Qt::TabFocusReason);
    if (!QTest::qWaitFor([control] { return control->hasFocus(); }))
        return false;
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        if (selected)
            edit->selectAll();
        else
            edit->deselect();
    }
    return true;
}

// In a test with rows from addFocusPlaces(): gives the row's control in
// `window` the focus and presses the row's key there. False where the control
// is missing or never got the focus.
inline bool pressAtFocusPlace(QWidget &window)
{
    QFETCH(QString, focus);
    QFETCH(bool, selected);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QWidget *control = window.findChild<QWidget *>(focus);
    if (!control || !putFocus(control, selected))
        return false;
    QTest::keyClick(control, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    return true;
}

// The names of the controls that `counts` picks, in the order of the focus
// chain, starting at `first`.
inline QStringList focusChain(QWidget *first, const std::function<bool(const QWidget *)> &counts)
{
    QStringList chain;
    QWidget *w = first;
    do {
        if (counts(w))
            chain.append(w->objectName());
        w = w->nextInFocusChain();
    } while (w != first);
    return chain;
}

// A test program's main() with the program's own application object, as in
// the program.
#define VELMORA_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        Application app(argc, argv);                                                               \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

#endif
