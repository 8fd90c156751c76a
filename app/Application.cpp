#include "app/Application.h"

#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QSettings>
#include <QWidget>

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ShowException(error);
    }
    return false;
}

void SetUpApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/Velmora.ico")));
    // The desktop entry's name: Wayland docks match the window to its
    // launcher and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmora.Velmora"));

    // The window is laid out for MS Sans Serif; where that is missing, a
    // font of the same metrics keeps the captions inside their controls.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               { QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                 QStringLiteral("Helvetica") });

    // A settings location that can hold no file: nothing is ever read from
    // it, and every attempt to write there fails quietly.
    for (const auto format : { QSettings::NativeFormat, QSettings::IniFormat })
        for (const auto scope : { QSettings::UserScope, QSettings::SystemScope })
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
}

void ShowException(const std::exception &error)
{
    QString message = QString::fromUtf8(error.what());
    if (!message.isEmpty() && !message.endsWith(QLatin1Char('.')))
        message += QLatin1Char('.');
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

namespace {

// Ends the event loop as soon as the main window has closed, whatever other
// windows are up then or are opened by input still queued for it.
class QuitWhenClosed : public QObject
{
public:
    explicit QuitWhenClosed(QWidget *window) : watched(window) { watched->installEventFilter(this); }
    ~QuitWhenClosed() override { watched->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // A minimised window gets a spontaneous hide and stays visible.
        if (object == watched && event->type() == QEvent::Hide && !event->spontaneous()
            && !watched->isVisible())
            QCoreApplication::exit(EXIT_SUCCESS);
        return false;
    }

private:
    QWidget *watched;
};

} // namespace

int RunMainWindow(const std::function<std::unique_ptr<QWidget>()> &createForm)
{
    try {
        SetUpApplication();
        const std::unique_ptr<QWidget> form = createForm();
        const QuitWhenClosed quit(form.get());
        form->show();
        return QApplication::exec();
    } catch (const std::exception &error) {
        ShowException(error);
    }
    return EXIT_FAILURE;
}
