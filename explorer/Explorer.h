#ifndef EXPLORER_EXPLORER_H
#define EXPLORER_EXPLORER_H

// The explorer window: the triangle at any depth, zoom and position, in the
// three colour modes of the command line, with an inspector for single
// cells under the view.
//
// Its background work (the pictures it copies and exports) runs on the
// pool, in the queue of its exports (Exports.h); the view computes its tiles
// itself. Closing the window cancels every export at once, waiting or
// running, and returns without waiting for any: a cancelled export stops at
// its next strip of rows and leaves neither its file nor a temporary file.

#include "animation/Encoder.h"
#include "pool/Pool.h"
#include "view/Viewport.h"

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QDockWidget;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QToolBar;
class QTimer;
class QToolButton;
QT_END_NAMESPACE

namespace picture {
class Colours;
struct Palette;
}
namespace explorer {

class ExplorerView;
class CellLabel;
class Exports;
class Player;
class StatsPanel;
struct PictureSource;

// The program as Copy as Command Line names it (bytes): its name where
// running that name finds this very executable (`found`, the executable of
// that name in PATH), otherwise the executable's absolute path.
QByteArray commandProgram(const QString &executable, const QString &found);

// A view framed for a picture of another size, about the same middle:
// sharper, the same picture with more (or fewer) pixels, its scale times the
// ratio of the sizes exactly (the smaller ratio where the two sides' differ,
// so that all of it shows), where such a scale can be had; otherwise, or
// not sharper, the same scale, showing more or less of the triangle.
view::Viewport framedFor(const view::Viewport &v, QSize size, bool sharper);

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

    ExplorerView *view() const { return m_view; }

    // Writes the view's picture to `path` (PNG, BMP or SVG by its
    // extension), each pixel as a multiple x multiple square, off the
    // user-interface thread, with a progress dialog (and Cancel) once it
    // takes more than a second; exportFinished() tells how it went.
    void startExport(const QString &path, int multiple);
    // Puts the view's picture on the clipboard, once it is computed.
    void copyView();

    // Sweeps and flights (ExplorerMotion.cpp).
    Player *player() const { return m_player; }
    // Play and Pause (Space in the view).
    void togglePlay();
    // One modulus of the sweep back or forward ([ and ] in the view).
    void stepSweep(int delta);
    // Flies from the view shown (or `from`) to `to` in `seconds`.
    void flyTo(const view::Viewport &to, double seconds,
               const std::optional<view::Viewport> &from = std::nullopt);
    // Stops a sweep or a flight where it is (Esc).
    void stopMotion();

    // An animation file: the sweep with its current settings, or the flight
    // from the marked start to the marked end; with no marks, the last
    // flight flown (Fly To), else from the view shown to the last Fly To's
    // target.
    struct AnimationOptions
    {
        bool sweep = true;
        QSize size;              // empty: the view's
        int fps = 30;            // as the command line's (for a GIF it offers 25)
        int milliseconds = 5000; // a flight's duration
        bool label = true;       // a sweep's modulus in the corner
        // At another size than the view's: the same picture, sharper (see
        // framedFor), or the same scale showing more or less of the triangle.
        bool sharper = true;
        // MP4 and WebM: 4:2:0, which every player plays, or 4:4:4.
        animation::Chroma chroma = animation::Chroma::Yuv420;
    };
    // Writes it to `path` (MP4, WebM or GIF by the extension) on the export
    // queue, with progress and Cancel; exportFinished() tells how it went.
    void startAnimationExport(const QString &path, const AnimationOptions &options);
    // Puts the inspector's text on the clipboard.
    void copyCell();
    // The Statistics panel (View > Statistics, ExplorerStats.cpp).
    StatsPanel *statsPanel() const;

signals:
    // error: empty when the file was written, otherwise the message shown to
    // the user (also when the export was cancelled).
    void exportFinished(const QString &path, const QString &error);
    void viewCopied();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    using Waiting = std::function<void(const PictureSource *)>;

    void buildControls();
    static QToolButton *nameExtensionButton(QToolBar *bar);
    void buildMenus();
    // The menu items and the status bar's zoom for the view's history,
    // sampling and digits (ExplorerViewActions.cpp).
    void buildViewActions();
    // The sweep's bar and the motion's menu items (ExplorerMotion.cpp).
    void buildMotion();
    // The Statistics panel, its menu item and its counts (ExplorerStats.cpp).
    void buildStats();
    void requestStats();
    void takeSweepField(QLineEdit *field);
    void flyToDialog();
    void showHelp();
    void exportAnimationDialog();
    std::optional<view::Viewport> marked(const std::optional<view::Viewport> &mark) const;
    void placeOnScreen();
    void modulusChanged();
    void schemeChanged();
    bool showsScheme(const picture::Colours &colours) const;
    void updateLegend();
    void updateShading();
    // Palettes and classes (ExplorerPalette.cpp).
    void buildPaletteMenu();
    void updatePaletteMenu();
    void choosePalette(const picture::Palette *palette);
    void applyPalette();
    void toggleClass(QListWidgetItem *item);
    bool legendKey(QEvent *event);
    void updateInspector();
    void takeModulus();
    void stepModulus(int delta);
    void goTo();
    void showProblem(QWidget *field, const QString &message);
    void clearProblem(QWidget *field);
    void exportViewDialog();
    void whenPictureReady(Waiting job);
    void serveWaiting();
    void cancelWork();

    ExplorerView *m_view = nullptr;
    QToolBar *m_controls = nullptr;
    QLineEdit *m_modulus = nullptr;
    QComboBox *m_mode = nullptr;
    QComboBox *m_prime = nullptr;
    QLineEdit *m_goTo = nullptr;
    QPushButton *m_go = nullptr;
    QLabel *m_shading = nullptr; // what a pixel zoomed out shows, in the status bar
    QListWidget *m_legend = nullptr;
    QLabel *m_legendTitle = nullptr;
    QString m_legendKey; // what the legend lists, so that it is remade only when that changes
    QMenu *m_paletteMenu = nullptr;
    std::map<int, const picture::Palette *> m_palettes; // chosen, by mode
    std::vector<std::uint32_t> m_classes;              // shown; empty: all
    CellLabel *m_inspector = nullptr;
    QPointer<QDialog> m_help;
    QLabel *m_problem = nullptr;
    QAction *m_export = nullptr;
    QAction *m_copy = nullptr;
    QAction *m_copyCell = nullptr;
    QAction *m_exportAnimation = nullptr;
    QAction *m_play = nullptr;
    QAction *m_stop = nullptr;
    QLineEdit *m_sweepFrom = nullptr;
    QLineEdit *m_sweepTo = nullptr;
    QLineEdit *m_frameTime = nullptr;
    QComboBox *m_selection = nullptr;
    QComboBox *m_rowsFollow = nullptr;
    QCheckBox *m_loop = nullptr;
    QCheckBox *m_motionSamples = nullptr;
    Player *m_player = nullptr;
    std::optional<view::Viewport> m_markStart, m_markEnd, m_flightTarget;
    std::optional<view::Viewport> m_flightStart; // where the last Fly To began
    int m_flightMs = 5000; // the last Fly To's duration
    std::uint32_t m_modulusValue = 0;
    QRgb m_foreground;
    QRgb m_background;

    // Copies and exports waiting for the view's modulus and colours.
    std::vector<Waiting> m_waiting;
    QString m_lastExportPath; // the last picture exported, for Copy as Command Line
    // Last, so that it goes first: its queue's destructor waits for the jobs
    // that still run (each soon stops, cancelled), so none outlives the
    // window.
    std::unique_ptr<Exports> m_exports;
    StatsPanel *m_stats = nullptr;
    QDockWidget *m_statsDock = nullptr;
    QTimer *m_statsTimer = nullptr;
    pool::CancelToken m_statsToken; // the counts under way
    // The counts' queue, as m_exports: its destructor waits for the job
    // that still runs, cancelled.
    std::unique_ptr<pool::Queue> m_statsQueue;
};

} // namespace explorer

#endif
