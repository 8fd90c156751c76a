#include "explorer/Explorer.h"

#include "deliver/Deliver.h"
#include "explorer/CellInfo.h"
#include "explorer/CellLabel.h"
#include "explorer/ExplorerView.h"
#include "explorer/ExportViewDialog.h"
#include "explorer/HelpDialog.h"
#include "explorer/Exports.h"
#include "explorer/NumberInput.h"
#include "explorer/Player.h"
#include "savefile/SaveFile.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace explorer {

// What a copy or an export of the view is made from: the view's modulus,
// colours and place when they are the ones asked for.
struct PictureSource
{
    // Shared, so that a job holding a copy of this struct keeps the modulus alive after the view
    // has moved on to another.
    std::shared_ptr<const residue::Modulus> modulus;
    view::ViewState state;
};

namespace {

// The modulus field: takes what is typed on Enter (or when the focus
// leaves), and steps the modulus with Up and Down (by 10 with Page Up and
// Page Down), as a spin box does.
class ModulusField : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    // Gets the signed step. While it is empty, the keys go to the line edit as usual.
    std::function<void(int)> stepped;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // 0 stands for every other key.
        const int delta = event->key() == Qt::Key_Up         ? 1
                          : event->key() == Qt::Key_Down     ? -1
                          : event->key() == Qt::Key_PageUp   ? 10
                          : event->key() == Qt::Key_PageDown ? -10
                                                             : 0;
        if (delta == 0 || !stepped)
            return QLineEdit::keyPressEvent(event);
        stepped(delta);
        event->accept();
    }
};

// m + delta, within the moduli there are.
std::uint32_t steppedModulus(std::uint32_t m, int delta)
{
    // Added as signed 64-bit: 5 with a step of -10 gives -5 and clamps to the least modulus. In
    // 32-bit unsigned arithmetic it would wrap to 4294967291 and clamp to the greatest.
    return std::uint32_t(
        std::clamp<qint64>(qint64(m) + delta, residue::MinModulus, residue::MaxModulus));
}

// The description a field has when nothing is wrong with it.
const char *const PlainDescription = "explorerDescription";

void describe(QWidget *field, const QString &description)
{
    // Kept twice: showProblem() overwrites the accessible description, and clearProblem() restores
    // it from the property. A field given to those two needs its description set here.
    field->setAccessibleDescription(description);
    field->setProperty(PlainDescription, description);
}


} // namespace

ExplorerWindow::ExplorerWindow(std::uint32_t modulus, QRgb foreground, QRgb background,
                               QWidget *parent)
    : QMainWindow(parent), m_foreground(foreground), m_background(background)
{
    setWindowTitle(tr("Lumeret Explorer"));
    setObjectName(QStringLiteral("ExplorerWindow"));

    m_view = new ExplorerView(this);
    m_view->setObjectName(QStringLiteral("ExplorerView"));
    m_view->setAccessibleName(tr("Triangle view"));
    m_view->setAccessibleDescription(
        tr("The triangle of binomial coefficients. Drag or use the arrow keys to move, the "
           "wheel or + and - to zoom, Home for the first rows, Page Up and Page Down to "
           "change the modulus (with Shift by 10)."));

    m_exports = std::make_unique<Exports>(this);
    buildControls();
    buildMenus();
    buildPaletteMenu();
    buildMotion();
    buildStats();
    connect(m_exports.get(), &Exports::busyChanged, this, [this](bool busy) {
        m_export->setEnabled(!busy);
        m_exportAnimation->setEnabled(!busy);
    });
    connect(m_exports.get(), &Exports::message, statusBar(), &QStatusBar::showMessage);
    connect(m_exports.get(), &Exports::finished, this,
            [this](const QString &path, const QString &error) {
                if (error.isEmpty() && picture::formatOf(QFile::encodeName(path)))
                    m_lastExportPath = path;
                emit exportFinished(path, error);
            });

    auto *central = new QWidget(this);
    auto *rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto *picture = new QHBoxLayout;
    picture->addWidget(m_view, 1);
    auto *legend = new QVBoxLayout;
    legend->setSpacing(2);
    legend->addWidget(m_legendTitle);
    legend->addWidget(m_legend, 1);
    picture->addLayout(legend);
    rows->addLayout(picture, 1);
    rows->addWidget(m_inspector);
    setCentralWidget(central);

    connect(m_view, &ExplorerView::modulusStepRequested, this, [this](int delta) {
        stepModulus(delta);
    });
    connect(m_view, &ExplorerView::inspectedCellChanged, this, &ExplorerWindow::updateInspector);
    // The legend's exponents and its title follow the view (the key keeps
    // it as it is where nothing changed).
    connect(m_view, &ExplorerView::viewMoved, this, &ExplorerWindow::updateLegend);
    connect(m_view, &ExplorerView::zoomChanged, this, &ExplorerWindow::updateLegend);
    connect(m_view, &ExplorerView::modulusShown, this, [this] {
        updateLegend();
        updateInspector();
        serveWaiting();
    });
    // A modulus set and set back before its tables were built is shown
    // again without a new modulusShown(): whatever waits looks again each
    // time the view is complete.
    connect(m_view, &ExplorerView::completed, this, &ExplorerWindow::serveWaiting);

    // Lists would take Ctrl+C for their items; there it copies the view.
    m_legend->installEventFilter(this);

    setModulus(std::clamp(modulus, residue::MinModulus, residue::MaxModulus));
    schemeChanged();
    placeOnScreen();
    m_view->setFocus();
}

ExplorerWindow::~ExplorerWindow()
{
    // Nothing is reported any more; the jobs still running stop at their
    // next look at their tokens, and m_exports waits for them.
    m_exports->cancelJobs();
    m_statsToken.cancel();
    // The children go after this part of the window, and may still signal
    // as they go (a field that loses the focus says its editing finished):
    // none may reach this window's handlers any more.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
}

void ExplorerWindow::buildControls()
{
    auto *bar = new QToolBar(tr("Controls"), this);
    m_controls = bar;
    bar->setObjectName(QStringLiteral("Controls"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, bar);
    QToolButton *more = nameExtensionButton(bar);

    auto label = [&](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, bar);
        l->setBuddy(buddy);
        l->setContentsMargins(8, 0, 4, 0);
        bar->addWidget(l);
        bar->addWidget(buddy);
    };

    auto *modulusField = new ModulusField(bar);
    // Stepped from the text in the field, taken or not, unless refused.
    modulusField->stepped = [this](int delta) {
        const ModulusInput typed = parseModulus(m_modulus->text());
        if (!typed.ok()) {
            showProblem(m_modulus, typed.error);
            return;
        }
        setModulus(steppedModulus(typed.modulus, delta));
    };
    m_modulus = modulusField;
    m_modulus->setObjectName(QStringLiteral("Modulus"));
    m_modulus->setMinimumWidth(m_modulus->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10);
    m_modulus->setMaximumWidth(m_modulus->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14);
    m_modulus->setAccessibleName(tr("Modulus"));
    describe(m_modulus,
             tr("The modulus m, from 2 to 1,000,000; Enter takes it, Up and Down step it"));
    m_modulus->setToolTip(tr("The modulus m, from 2 to 1,000,000, such as 7, 1 000 or 10^6.\n"
                             "Enter takes it; Up and Down step it, Page Up and Page Down by 10."));
    label(tr("&Modulus:"), m_modulus);

    m_mode = new QComboBox(bar);
    m_mode->setObjectName(QStringLiteral("Mode"));
    m_mode->addItem(tr("Mask"), int(picture::Mode::Mask));
    m_mode->addItem(tr("Residues"), int(picture::Mode::Residues));
    m_mode->addItem(tr("Valuation"), int(picture::Mode::Valuation));
    m_mode->setAccessibleName(tr("Colours"));
    m_mode->setAccessibleDescription(
        tr("Mask: the foreground where m does not divide the entry; residues: a colour per "
           "residue; valuation: a colour per exponent of the prime"));
    m_mode->setToolTip(tr("Mask: the foreground where m does not divide C(n, k).\n"
                          "Residues: a colour for each C(n, k) mod m.\n"
                          "Valuation: a colour for each exponent of the prime in C(n, k)."));
    label(tr("&Colours:"), m_mode);

    m_prime = new QComboBox(bar);
    m_prime->setObjectName(QStringLiteral("Prime"));
    m_prime->setAccessibleName(tr("Prime"));
    m_prime->setAccessibleDescription(tr("The prime whose exponent the valuation mode shows"));
    // Room for the largest prime of a modulus, 999983, whichever it shows.
    m_prime->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_prime->setMinimumContentsLength(6);
    m_prime->setToolTip(tr("The prime of the modulus whose exponent in C(n, k) the Valuation "
                           "colours show"));
    label(tr("&Prime:"), m_prime);

    m_goTo = new QLineEdit(bar);
    m_goTo->setObjectName(QStringLiteral("GoToRow"));
    m_goTo->setPlaceholderText(tr("n, or n, k"));
    m_goTo->setMinimumWidth(m_goTo->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 21);
    m_goTo->setAccessibleName(tr("Go to"));
    describe(m_goTo, tr("A row n from 0 to 10^18, or a cell n, k; Enter goes there"));
    m_goTo->setToolTip(tr("A row n from 0 to 10^18, such as 10^12, or a cell n, k, such as "
                          "100, 37.\nEnter goes there (Ctrl+G comes here)."));
    label(tr("&Go to:"), m_goTo);
    m_go = new QPushButton(tr("Go"), bar);
    m_go->setObjectName(QStringLiteral("Go"));
    m_go->setAccessibleName(tr("Go"));
    m_go->setAccessibleDescription(tr("Shows the row or the cell given"));
    bar->addWidget(m_go);

    m_legend = new QListWidget(this);
    m_legend->setObjectName(QStringLiteral("Legend"));
    m_legend->setAccessibleName(tr("Legend"));
    m_legend->setAccessibleDescription(tr("Which colour means which residue or exponent"));
    m_legend->setSelectionMode(QAbstractItemView::NoSelection);
    m_legend->setFixedWidth(m_legend->fontMetrics().horizontalAdvance(QStringLiteral("0000000-0000000")) + 48);
    m_legendTitle = new QLabel(this);
    m_legendTitle->setObjectName(QStringLiteral("LegendTitle"));
    m_legendTitle->setWordWrap(true);
    m_legendTitle->setFixedWidth(m_legend->width());
    m_legendTitle->setTextFormat(Qt::PlainText);
    connect(m_legend, &QListWidget::itemClicked, this, &ExplorerWindow::toggleClass);

    m_inspector = new CellLabel(this);
    m_inspector->setObjectName(QStringLiteral("Inspector"));
    m_inspector->setAccessibleName(tr("Inspector"));

    // Messages about what was typed, for as long as they hold: one line
    // (the whole of it in its tooltip where the window is too narrow), so
    // that the status bar keeps its height and the view its size, and a
    // permanent part of the status bar, which no passing notice hides.
    // Notices go to its left.
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("Problem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(false);
    m_problem->setMinimumWidth(1);
    statusBar()->addPermanentWidget(m_problem);

    connect(m_modulus, &QLineEdit::editingFinished, this, &ExplorerWindow::takeModulus);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &ExplorerWindow::schemeChanged);
    connect(m_prime, &QComboBox::currentIndexChanged, this, &ExplorerWindow::schemeChanged);
    connect(m_goTo, &QLineEdit::returnPressed, this, &ExplorerWindow::goTo);
    connect(m_go, &QPushButton::clicked, this, &ExplorerWindow::goTo);
    for (QLineEdit *field : { m_modulus, m_goTo })
        connect(field, &QLineEdit::textEdited, this, [this, field] { clearProblem(field); });

    if (more)
        setTabOrder(more, m_modulus);
    setTabOrder(m_modulus, m_mode);
    setTabOrder(m_mode, m_prime);
    setTabOrder(m_prime, m_goTo);
    setTabOrder(m_goTo, m_go);
    setTabOrder(m_go, m_view);
    setTabOrder(m_view, m_inspector);
    setTabOrder(m_inspector, m_legend);
}

// The button that shows the controls a narrow window has no room for: in
// the Tab order (where it shows) before the bar's controls, so that Space
// on it and Tab reach the ones it shows.
QToolButton *ExplorerWindow::nameExtensionButton(QToolBar *bar)
{
    auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    if (more) {
        more->setAccessibleName(tr("More controls"));
        more->setAccessibleDescription(tr("Shows the controls there is no room for"));
        more->setToolTip(tr("More controls"));
        more->setFocusPolicy(Qt::TabFocus);
    }
    return more;
}

void ExplorerWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    m_export = file->addAction(tr("&Export View..."), this, &ExplorerWindow::exportViewDialog);
    m_export->setShortcut(QKeySequence(tr("Ctrl+Shift+S")));
    m_copy = file->addAction(tr("&Copy View"), this, &ExplorerWindow::copyView);
    m_copy->setShortcut(QKeySequence::Copy);
    m_copyCell = file->addAction(tr("Cop&y Cell"), this, &ExplorerWindow::copyCell);
    m_copyCell->setShortcut(QKeySequence(tr("Ctrl+Shift+C")));
    file->addSeparator();
    QAction *close = file->addAction(tr("C&lose"), this, &QWidget::close);
    close->setShortcut(QKeySequence::Close);

    QMenu *view = menuBar()->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("ViewMenu"));
    QAction *in = view->addAction(tr("Zoom &In"), m_view, &ExplorerView::zoomIn);
    in->setShortcuts({ QKeySequence::ZoomIn, QKeySequence(tr("Ctrl+=")) });
    QAction *out = view->addAction(tr("Zoom &Out"), m_view, &ExplorerView::zoomOut);
    out->setShortcuts({ QKeySequence::ZoomOut });
    view->addAction(tr("First &Rows (Home)"), m_view, &ExplorerView::home);
    view->addSeparator();
    view->addAction(tr("&Go To"), this, [this] {
        m_goTo->setFocus(Qt::ShortcutFocusReason);
        m_goTo->selectAll();
    })->setShortcut(QKeySequence(tr("Ctrl+G")));
    buildViewActions();

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    QAction *keys = help->addAction(tr("&Keys and Colours"), this, &ExplorerWindow::showHelp);
    keys->setShortcut(QKeySequence::HelpContents);
}

// Not modal: it can stay open beside the view. Made when first asked for,
// once every menu item is there.
void ExplorerWindow::showHelp()
{
    if (!m_help) {
        QList<QAction *> actions;
        for (QAction *menu : menuBar()->actions())
            if (menu->menu())
                actions += menu->menu()->actions();
        m_help = new HelpDialog(actions, this);
    }
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

// The default size, or less where the screen has no room for it, centred in
// the screen's available area.
void ExplorerWindow::placeOnScreen()
{
    const QScreen *where = screen();
    if (!where)
        return;
    const QRect area = where->availableGeometry();
    // The window manager's frame, where it is known; otherwise room for a
    // title bar and borders.
    QSize frame = frameGeometry().size() - geometry().size();
    // Before the window manager has framed the window, both geometries are equal and the
    // difference is empty; the style's measures then stand in for the frame.
    if (!testAttribute(Qt::WA_WState_Created) || frame.isEmpty()) {
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        frame = QSize(2 * border,
                      style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 2 * border);
    }
    // With 800 x 600 available and a frame of 8 x 30, 900 x 720 becomes 792 x 570. The minimum is
    // applied last and so wins, even over the screen's size.
    const QSize size =
        QSize(900, 720).boundedTo(area.size() - frame).expandedTo(minimumSizeHint());
    resize(size);
    QPoint at = area.center() - QRect(QPoint(0, 0), size + frame).center();
    // A window larger than the area would be centred to a corner outside it; this keeps the title
    // bar and the left edge in reach, and lets the excess go right and down.
    at.setX(std::max(at.x(), area.left()));
    at.setY(std::max(at.y(), area.top()));
    move(at);
}

bool ExplorerWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        event->ignore();
        return true;
    }
    if (watched == m_legend && legendKey(event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void ExplorerWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // The base class decides whether the window closes; if it stays open, the work goes on.
    if (event->isAccepted())
        cancelWork();
}

// Every copy and export stops: the ones waiting for the picture are
// dropped, the running ones are cancelled (they stop at their next strip of
// rows, leaving no file). Nothing here waits for a thread.
void ExplorerWindow::cancelWork()
{
    m_player->stopAll();
    m_exports->cancelJobs();
    m_statsToken.cancel();
    std::vector<Waiting> waiting;
    waiting.swap(m_waiting);
    for (const Waiting &job : waiting)
        job(nullptr);
    m_exports->cancelAll();
}

void ExplorerWindow::setModulus(std::uint32_t modulus)
{
    if (modulus < residue::MinModulus || modulus > residue::MaxModulus)
        return;
    // Done even when the modulus is the same: with 10 in force and a refused "abc" in the field,
    // setModulus(10) puts "10" back and clears the complaint.
    m_modulus->setText(QString::number(modulus));
    clearProblem(m_modulus);
    if (modulus == m_modulusValue)
        return;
    // Set before modulusChanged(), which reads it, as do the functions it calls.
    m_modulusValue = modulus;
    modulusChanged();
}

void ExplorerWindow::takeModulus()
{
    const ModulusInput typed = parseModulus(m_modulus->text());
    // A refused text stays in the field to be corrected, and the modulus in force does not change.
    if (!typed.ok()) {
        showProblem(m_modulus, typed.error);
        return;
    }
    // A modulus typed during a sweep ends it.
    m_player->stopAll();
    // Taken as typed: the text stays as it is ("1e6" stays "1e6").
    clearProblem(m_modulus);
    // This also runs when the focus merely leaves the field; an unchanged modulus must not start
    // the view anew.
    if (typed.modulus == m_modulusValue)
        return;
    m_modulusValue = typed.modulus;
    modulusChanged();
}

void ExplorerWindow::stepModulus(int delta)
{
    m_player->stopAll();
    // Counts from the modulus in force, not from the text in the field as the field's own keys do.
    // At either end of the range the clamped value equals the present one, and only the field's
    // text is refreshed.
    setModulus(steppedModulus(m_modulusValue, delta));
}

void ExplorerWindow::setColours(QRgb foreground, QRgb background)
{
    m_foreground = foreground;
    m_background = background;
    schemeChanged();
}

void ExplorerWindow::modulusChanged()
{
    const std::uint32_t m = m_modulusValue;
    {
        const QSignalBlocker quiet(m_prime);
        m_prime->clear();
        for (const std::uint32_t p : residue::primeFactors(m))
            m_prime->addItem(QString::number(p), p);
    }
    m_inspector->setLongestText(longestInspectorText(m));
    m_classes.clear(); // classes are a modulus's
    m_view->setModulus(m);
    schemeChanged();
    updateInspector();
}

void ExplorerWindow::schemeChanged()
{
    const auto mode = picture::Mode(m_mode->currentData().toInt());
    m_prime->setEnabled(mode == picture::Mode::Valuation);
    m_view->setPalette(m_palettes.count(int(mode)) ? m_palettes[int(mode)] : nullptr, m_classes,
                       false);
    m_view->setScheme(mode, m_prime->currentData().toULongLong(), m_foreground, m_background);
    updateLegend();
    serveWaiting();
}

// True when these are the colours the controls ask for (the view may still
// show those of the modulus before).
bool ExplorerWindow::showsScheme(const picture::Colours &colours) const
{
    // The prime counts only in valuation mode; in the other modes a different prime does not hold
    // up a copy or an export.
    const auto mode = picture::Mode(m_mode->currentData().toInt());
    return colours.modulus() == m_modulusValue && colours.mode() == mode
           && colours.foreground() == m_foreground && colours.background() == m_background
           && (mode != picture::Mode::Valuation
               || colours.prime() == m_prime->currentData().toULongLong());
}

void ExplorerWindow::updateInspector()
{
    const auto modulus = m_view->shownModulus();
    // Numbers for the older modulus would contradict the field, so the text says that the new one
    // is on its way; modulusShown() brings the real text later.
    if (!modulus || modulus->value() != m_modulusValue) {
        m_inspector->showText(tr("Preparing modulus %1...").arg(m_modulusValue));
        return;
    }
    m_inspector->showText(inspectorText(*modulus, m_view->inspectedCell()));
}

void ExplorerWindow::showProblem(QWidget *field, const QString &message)
{
    statusBar()->clearMessage();
    m_problem->setText(message);
    m_problem->setToolTip(message);
    // Screen readers hear it as the field's description.
    field->setAccessibleDescription(message);
    QAccessibleEvent changed(field, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

void ExplorerWindow::clearProblem(QWidget *field)
{
    const QString plain = field->property(PlainDescription).toString();
    if (field->accessibleDescription() == plain)
        return;
    m_problem->clear();
    m_problem->setToolTip(QString());
    field->setAccessibleDescription(plain);
    QAccessibleEvent changed(field, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

void ExplorerWindow::goTo()
{
    // "5" goes to row 5, "5, 2" to the cell at position 2 of that row. After a refusal the view
    // stays where it is and the focus stays in the field.
    const GoToInput typed = parseGoTo(m_goTo->text());
    if (!typed.ok()) {
        showProblem(m_goTo, typed.error);
        return;
    }
    clearProblem(m_goTo);
    if (typed.position)
        m_view->goToCell(typed.row, *typed.position);
    else
        m_view->goToRow(typed.row);
    // The arrow keys move the triangle at once from here.
    m_view->setFocus(Qt::OtherFocusReason);
}

void ExplorerWindow::whenPictureReady(Waiting job)
{
    // A job is called at most once, with a source from serveWaiting() or with null from
    // cancelWork(). When the view is ready it runs before this returns, so callers must finish
    // their preparations first.
    m_waiting.push_back(std::move(job));
    serveWaiting();
}

// Gives the view's picture to whatever waits for it, once the view shows
// the modulus and the colours asked for. Called whenever they may have come.
void ExplorerWindow::serveWaiting()
{
    if (m_waiting.empty())
        return;
    const auto modulus = m_view->shownModulus();
    const auto colours = m_view->colours();
    // Comparing the modulus alone is not enough: after a change of mode or colours the view may
    // not yet show the scheme asked for. Whatever fails here stays queued for the next call.
    if (!modulus || !colours || modulus->value() != m_modulusValue || !showsScheme(*colours))
        return;
    const PictureSource source{ modulus, m_view->state() };
    std::vector<Waiting> ready;
    // Jobs may queue further ones through whenPictureReady(); those go into the emptied list, not
    // into the one being walked. The source lives only as long as this call, so a job that works
    // on later has to copy it.
    ready.swap(m_waiting);
    for (const Waiting &job : ready)
        job(&source);
}

void ExplorerWindow::startExport(const QString &path, int multiple)
{
    // Begun before the name is checked, so that a refusal, too, ends through finish() with an id
    // of its own.
    const Exports::Started started =
        m_exports->begin(path, tr("Export View"), tr("The view is written to %1."));
    // The same bytes choose the format and name the file written, so the two cannot disagree.
    const QByteArray bytes = QFile::encodeName(path);
    const std::optional<picture::Format> format = picture::formatOf(bytes);
    if (!format) {
        m_exports->finish(started.id, tr("Give the file the extension .png, .bmp or .svg."), false);
        return;
    }
    // The plain pointer holds: waiting jobs are run only by this window, which owns m_exports.
    Exports *exports = m_exports.get();
    whenPictureReady([exports, started, bytes, format, multiple](const PictureSource *source) {
        if (!source) {
            exports->finish(started.id, QString(), true);
            return;
        }
        const pool::CancelToken token = started.token;
        // The source is captured by value, so moving the view or changing the modulus later does
        // not alter the picture being written.
        exports->run(started, [token, bytes, format, multiple, source = *source](
                                  const Exports::Report &report) {
            picture::Progress progress;
            progress.cancel = token.flag();
            progress.report = report;
            const savefile::Result result =
                view::writeView(*source.modulus, source.state, multiple, *format, bytes, progress);
            // Cancelling is told apart from failing, so that it need not be shown as an error.
            return Exports::Outcome{ savefile::message(result, bytes),
                                     result == savefile::Status::Cancelled };
        });
    });
}

void ExplorerWindow::exportViewDialog()
{
    ExportViewDialog dialog(m_view->deviceSize(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Has to come before startExport(), which can end with an error at once when the extension is
    // unknown.
    m_exports->showNextErrors();
    startExport(dialog.fileName(), dialog.multiple());
}

void ExplorerWindow::copyView()
{
    whenPictureReady([this](const PictureSource *source) {
        if (!source)
            return;
        // Each copy has its own token, shared by the making of the image and its delivery.
        const pool::CancelToken token;
        m_exports->post(deliver::job(
            this,
            [this, token, source = *source]() -> deliver::Delivery {
                const QImage pixels =
                    view::viewImage(*source.modulus, source.state, 1, token.flag());
                // Without an image there is nothing to deliver, and the clipboard keeps what it
                // had.
                if (pixels.isNull())
                    return {};
                // The clipboard and the status bar belong to the GUI thread, so touching them is
                // left to this second function, apart from the making of the image.
                return [this, token, pixels] {
                    // Looked at again, since cancelling may come after the image was made but
                    // before it is delivered.
                    if (token.cancelled())
                        return;
                    QGuiApplication::clipboard()->setImage(pixels);
                    statusBar()->showMessage(tr("The view is on the clipboard."), 3000);
                    emit viewCopied();
                };
            },
            {}, {}, token));
    });
}

void ExplorerWindow::copyCell()
{
    // Takes the whole text as shown, whatever part of it is selected; Ctrl+C in the inspector
    // takes the selection alone.
    QGuiApplication::clipboard()->setText(m_inspector->text());
    statusBar()->showMessage(tr("The cell is on the clipboard."), 3000);
}
} // namespace explorer
