#ifndef APPLICATION_H
#define APPLICATION_H

#include <QApplication>
#include <exception>
#include <functional>
#include <memory>

// The application object. An exception that escapes an event handler ends up
// here and is shown to the user instead of ending the program.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Title, version and icon of the application, and no settings storage: the
// program reads and writes no settings or state anywhere, so nothing carries
// over from one start to the next (Qt's dialogs would otherwise remember
// custom colours, folders and history in the user's settings).
void SetUpApplication();

// Shows an error in a message box captioned with the application title:
// the error's message, with a full stop added where it has none.
void ShowException(const std::exception &error);

// Builds the main window and runs the event loop until that window has closed,
// whatever other windows are open then; the status is then 0. An
// error while the window is built is shown and the program ends at once,
// without ever showing the window.
int RunMainWindow(const std::function<std::unique_ptr<QWidget>()> &createForm);

#endif
