// The window's part of the view's newer features: the zoom readout, Fit,
// Back and Forward, Copy as Command Line, the supersampling and zero-digit
// toggles, and the view's problems in the status bar.

#include "explorer/Explorer.h"

#include "explorer/ExplorerView.h"
#include "view/ViewPicture.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QStatusBar>

// Gives the name a shell would take to start this very program: the bare name when the file found
// on the search path is the running one, its absolute path otherwise. Both sides are compared as
// canonical paths, so links are followed: if a link in /usr/bin leads to the running file in /opt,
// the two are equal and the link's own name is returned.
QByteArray explorer::commandProgram(const QString &executable, const QString &found)
{
    const QString self = QFileInfo(executable).canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist; without the test of self, two
    // missing files would compare as equal.
    if (!found.isEmpty() && !self.isEmpty() && QFileInfo(found).canonicalFilePath() == self)
        return QFile::encodeName(QFileInfo(found).fileName());
    return QFile::encodeName(QFileInfo(executable).absoluteFilePath());
}

// Runs at the end of buildViewActions() and then on each zoomChanged and shadingChanged. An empty
// text hides the label, so that it leaves no gap beside the zoom.
void explorer::ExplorerWindow::updateShading()
{
    if (!m_shading)
        return;
    const QString text = m_view->shadingText();
    m_shading->setText(text);
    m_shading->setVisible(!text.isEmpty());
    m_shading->setAccessibleName(text);
}

void explorer::ExplorerWindow::buildViewActions()
{
    // The menus named ViewMenu and FileMenu and the action m_copyCell have to exist before this
    // runs: findChild() gives null for a name it does not find, and the result is used as it is.
    QMenu *view = menuBar()->findChild<QMenu *>(QStringLiteral("ViewMenu"));
    view->addSeparator();

    QAction *fit = view->addAction(tr("&Fit"), m_view, &explorer::ExplorerView::fit);
    fit->setShortcut(QKeySequence(tr("F")));
    QAction *back = view->addAction(tr("&Back"), m_view, &explorer::ExplorerView::back);
    back->setShortcut(QKeySequence(tr("Alt+Left")));
    QAction *forward = view->addAction(tr("For&ward"), m_view, &explorer::ExplorerView::forward);
    forward->setShortcut(QKeySequence(tr("Alt+Right")));
    const auto history = [this, back, forward] {
        back->setEnabled(m_view->canGoBack());
        forward->setEnabled(m_view->canGoForward());
    };
    connect(m_view, &explorer::ExplorerView::historyChanged, this, history);
    // The signal tells changes, so the first state of Back and Forward is set by hand.
    history();

    view->addSeparator();
    QAction *supersample = view->addAction(tr("S&upersampling"));
    supersample->setCheckable(true);
    // Set before the connection is made, so that taking over the view's state does not call the
    // view's setter. The two toggles below keep the same order.
    supersample->setChecked(m_view->supersampling());
    connect(supersample, &QAction::toggled, m_view, &explorer::ExplorerView::setSupersampling);
    QAction *zeros = view->addAction(tr("Show &Zeros"));
    zeros->setCheckable(true);
    zeros->setChecked(m_view->showZeros());
    connect(zeros, &QAction::toggled, m_view, &explorer::ExplorerView::setShowZeros);
    QAction *exact = view->addAction(tr("E&xact Density"));
    exact->setCheckable(true);
    exact->setChecked(m_view->exactDensity());
    connect(exact, &QAction::toggled, m_view, &explorer::ExplorerView::setExactDensity);
    QMenu *contrast = view->addMenu(tr("&Contrast"));
    contrast->setObjectName(QStringLiteral("ContrastMenu"));
    // The group is exclusive by default, which makes the three choices behave as radio buttons.
    auto *contrasts = new QActionGroup(contrast);
    for (const auto &[text, value] : { std::pair{ tr("&Automatic"), view::Contrast::Auto },
                                       std::pair{ tr("&Linear"), view::Contrast::Linear },
                                       std::pair{ tr("L&ogarithmic"), view::Contrast::Log } }) {
        QAction *choice = contrast->addAction(text);
        choice->setCheckable(true);
        choice->setChecked(m_view->contrast() == value);
        contrasts->addAction(choice);
        // triggered, not toggled: going from Linear to Logarithmic toggles two actions but
        // triggers one, so the view is told once. The capture value = value makes a plain copy of
        // the structured binding.
        connect(choice, &QAction::triggered, this,
                [this, value = value] { m_view->setContrast(value); });
    }
    const auto exactShown = [exact, contrast](bool on) { contrast->setEnabled(on); };
    connect(exact, &QAction::toggled, this, exactShown);
    // Contrast can be chosen while Exact Density is on; this call settles the submenu for the
    // state the action starts with.
    exactShown(exact->isChecked());

    QMenu *file = menuBar()->findChild<QMenu *>(QStringLiteral("FileMenu"));
    QAction *command = new QAction(tr("Copy as Co&mmand Line"), this);
    file->insertAction(m_copyCell, command);
    connect(command, &QAction::triggered, this, [this] {
        // Path, program and view state are read when the command is chosen, not when the menu is
        // built. Before any export the line names view.png.
        const QString name = m_lastExportPath.isEmpty() ? QStringLiteral("view.png")
                                                        : m_lastExportPath;
        const QByteArray program =
            commandProgram(QCoreApplication::applicationFilePath(),
                           QStandardPaths::findExecutable(QStringLiteral("Velmora")));
        QGuiApplication::clipboard()->setText(
            view::commandLine(m_view->state(), QFile::encodeName(name), 1, program));
        statusBar()->showMessage(tr("The command line is on the clipboard."), 3000);
    });

    // What a zoomed-out pixel shows, then the zoom, to the right of the
    // status bar; the view's problems on its left.
    m_shading = new QLabel(this);
    m_shading->setObjectName(QStringLiteral("Shading"));
    // A permanent widget is not covered by the messages of showMessage(), so both readouts stay
    // visible while a problem is shown.
    statusBar()->addPermanentWidget(m_shading);
    auto *zoom = new QLabel(this);
    zoom->setObjectName(QStringLiteral("Zoom"));
    statusBar()->addPermanentWidget(zoom);
    // Screen readers read its name: the zoom itself.
    const auto showZoom = [this, zoom] {
        zoom->setText(m_view->zoomText());
        zoom->setAccessibleName(tr("Zoom: %1").arg(zoom->text()));
    };
    connect(m_view, &explorer::ExplorerView::zoomChanged, this, showZoom);
    // The shading text is read again on a zoom as well as on shadingChanged.
    connect(m_view, &explorer::ExplorerView::zoomChanged, this,
            &explorer::ExplorerWindow::updateShading);
    connect(m_view, &explorer::ExplorerView::shadingChanged, this,
            &explorer::ExplorerWindow::updateShading);
    showZoom();
    updateShading();
    connect(m_view, &explorer::ExplorerView::problem, this,
            [this](const QString &message) { statusBar()->showMessage(message, 10000); });
}
