#ifndef EXPLORER_H
#define EXPLORER_H

// The explorer window: the triangle at any depth, zoom and position, in the
// three colour modes of the command line, with an inspector for single
// cells in the status bar.

#include <QMainWindow>
#include <QThreadPool>
#include <cstdint>

QT_BEGIN_NAMESPACE
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
QT_END_NAMESPACE

namespace explorer {
class ExplorerView;
}

class ExplorerWindow : public QMainWindow
{
    Q_OBJECT

public:
    ExplorerWindow(std::uint32_t modulus, QRgb foreground, QRgb background,
                   QWidget *parent = nullptr);
    ~ExplorerWindow() override;

    // The modulus (2 .. 1,000,000; others are ignored), as if typed in.
    void setModulus(std::uint32_t modulus);
    std::uint32_t modulus() const;
    // The foreground and background colours of all three modes.
    void setColours(QRgb foreground, QRgb background);

    explorer::ExplorerView *view() const { return m_view; }

    // Writes the view's picture to `path` (PNG, BMP or SVG by its
    // extension), each pixel as a multiple x multiple square, off the
    // user-interface thread; exportFinished() tells how it went.
    void startExport(const QString &path, int multiple);
    // Puts the view's picture on the clipboard, once it is computed.
    void copyView();

signals:
    // error: empty, or the message shown to the user.
    void exportFinished(const QString &path, const QString &error);
    void viewCopied();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void modulusChanged();
    void schemeChanged();
    void updateLegend();
    void updateInspector();
    void goToRow();
    void exportViewDialog();
    template <typename Job>
    void whenPictureReady(Job job);

    explorer::ExplorerView *m_view = nullptr;
    QSpinBox *m_modulus = nullptr;
    QComboBox *m_mode = nullptr;
    QComboBox *m_prime = nullptr;
    QLineEdit *m_row = nullptr;
    QPushButton *m_go = nullptr;
    QListWidget *m_legend = nullptr;
    QLabel *m_inspector = nullptr;
    QAction *m_export = nullptr;
    QAction *m_copy = nullptr;
    QRgb m_foreground;
    QRgb m_background;
    bool m_showErrors = false;
    QThreadPool m_work;
};

#endif
