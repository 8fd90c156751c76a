#ifndef EXPLORER_H
#define EXPLORER_H

// The explorer window: the triangle at any depth, zoom and position, in the
// three colour modes of the command line, with an inspector for single
// cells under the view.
//
// Its background work (the pictures it copies and exports) runs on the
// residue core's pool, in a queue of its own; the view computes its tiles
// itself. Closing the window cancels every export at once, waiting or
// running, and returns without waiting for any: a cancelled export stops at
// its next strip of rows and leaves neither its file nor a temporary file.

#include "Pool.h"

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressDialog;
class QPushButton;
class QToolBar;
QT_END_NAMESPACE

namespace picture {
class Colours;
}
namespace explorer {
class ExplorerView;
class Inspector;
struct PictureSource;
}

class ExplorerWindow : public QMainWindow
{
    Q_OBJECT

public:
    ExplorerWindow(std::uint32_t modulus, QRgb foreground, QRgb background,
                   QWidget *parent = nullptr);
    ~ExplorerWindow() override;

    // The modulus (2 .. 1,000,000; others are ignored).
    void setModulus(std::uint32_t modulus);
    std::uint32_t modulus() const { return m_modulusValue; }
    // The foreground and background colours of all three modes.
    void setColours(QRgb foreground, QRgb background);

    explorer::ExplorerView *view() const { return m_view; }

    // Writes the view's picture to `path` (PNG, BMP or SVG by its
    // extension), each pixel as a multiple x multiple square, off the
    // user-interface thread, with a progress dialog (and Cancel) once it
    // takes more than a second; exportFinished() tells how it went.
    void startExport(const QString &path, int multiple);
    // Puts the view's picture on the clipboard, once it is computed.
    void copyView();
    // Puts the inspector's text on the clipboard.
    void copyCell();

signals:
    // error: empty when the file was written, otherwise the message shown to
    // the user (also when the export was cancelled).
    void exportFinished(const QString &path, const QString &error);
    void viewCopied();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Export;
    using Waiting = std::function<void(const explorer::PictureSource *)>;

    void buildControls();
    void buildMenus();
    // The menu items and the status bar's zoom for the view's history,
    // sampling and digits (ExplorerViewActions.cpp).
    void buildViewActions();
    void placeOnScreen();
    void modulusChanged();
    void schemeChanged();
    bool showsScheme(const picture::Colours &colours) const;
    void updateLegend();
    void updateInspector();
    void takeModulus();
    void stepModulus(int delta);
    void goTo();
    void showProblem(QWidget *field, const QString &message);
    void clearProblem(QWidget *field);
    void exportViewDialog();
    void whenPictureReady(Waiting job);
    void serveWaiting();
    void exportProgress(quint64 id, double done);
    void exportDone(quint64 id, const QString &error, bool cancelled);
    void cancelWork();

    explorer::ExplorerView *m_view = nullptr;
    QToolBar *m_controls = nullptr;
    QLineEdit *m_modulus = nullptr;
    QComboBox *m_mode = nullptr;
    QComboBox *m_prime = nullptr;
    QLineEdit *m_goTo = nullptr;
    QPushButton *m_go = nullptr;
    QListWidget *m_legend = nullptr;
    explorer::Inspector *m_inspector = nullptr;
    QLabel *m_problem = nullptr;
    QAction *m_export = nullptr;
    QAction *m_copy = nullptr;
    QAction *m_copyCell = nullptr;
    std::uint32_t m_modulusValue = 0;
    QRgb m_foreground;
    QRgb m_background;
    bool m_showErrors = false; // the next export tells its failure in a message box

    // Copies and exports waiting for the view's modulus and colours.
    std::vector<Waiting> m_waiting;
    // Exports under way, by number.
    std::vector<std::unique_ptr<Export>> m_running;
    quint64 m_lastExport = 0;
    QString m_lastExportPath; // the last file exported to, for Copy as Command Line
    // Last, so that it goes first: its destructor waits for the jobs that
    // still run (each soon stops, cancelled), so none outlives the window.
    residue::Queue m_exports{ residue::Priority::High };
};

#endif
