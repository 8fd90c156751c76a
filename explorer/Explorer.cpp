#include "Explorer.h"

#include "ExplorerView.h"
#include "CellInfo.h"
#include "SaveFile.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QValidator>

using explorer::ExplorerView;

namespace {

// Row numbers from 0 to 10^18; anything else is refused as it is typed.
class RowValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &) const override
    {
        if (input.isEmpty())
            return Intermediate;
        if (input.size() > 19)
            return Invalid;
        for (const QChar c : input)
            if (!c.isDigit() || c.unicode() > '9')
                return Invalid;
        return input.toULongLong() <= residue::MaxRow ? Acceptable : Invalid;
    }
};

// The prime factors of m, smallest first.
std::vector<std::uint32_t> primeFactors(std::uint32_t m)
{
    std::vector<std::uint32_t> primes;
    for (std::uint32_t p = 2; p * p <= m; ++p) {
        if (m % p == 0) {
            primes.push_back(p);
            while (m % p == 0)
                m /= p;
        }
    }
    if (m > 1)
        primes.push_back(m);
    return primes;
}

// A swatch for the legend, outlined so that it shows on any background.
QIcon swatch(QRgb colour, const QColor &outline)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(outline);
    QPainter(&image).fillRect(2, 2, 28, 28, QColor(colour));
    return QIcon(QPixmap::fromImage(image));
}

// Asks for the file and the size of an export.
class ExportDialog : public QDialog
{
public:
    ExportDialog(QSize viewSize, QWidget *parent)
        : QDialog(parent), viewSize(viewSize)
    {
        setWindowTitle(tr("Export View"));
        file = new QLineEdit(this);
        file->setAccessibleName(tr("File"));
        file->setAccessibleDescription(
            tr("The file to write; its extension, .png, .bmp or .svg, chooses the format"));
        auto *browse = new QPushButton(tr("&Browse..."), this);
        browse->setAccessibleName(tr("Browse"));
        browse->setAccessibleDescription(tr("Chooses the file in a file dialog"));
        multiple = new QSpinBox(this);
        multiple->setRange(1, std::max(1, picture::MaxPictureSide
                                              / std::max(viewSize.width(), viewSize.height())));
        multiple->setAccessibleName(tr("Size"));
        multiple->setAccessibleDescription(
            tr("How many times the view's size the picture is, each way"));
        size = new QLabel(this);
        size->setAccessibleName(tr("Picture size"));
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

        auto *row = new QHBoxLayout;
        row->addWidget(file, 1);
        row->addWidget(browse);
        auto *form = new QFormLayout(this);
        auto *fileLabel = new QLabel(tr("&File:"), this);
        fileLabel->setBuddy(file);
        form->addRow(fileLabel, row);
        auto *sizeLabel = new QLabel(tr("&Size:"), this);
        sizeLabel->setBuddy(multiple);
        form->addRow(sizeLabel, multiple);
        form->addRow(QString(), size);
        form->addRow(buttons);

        connect(browse, &QPushButton::clicked, this, [this] {
            const QString chosen = QFileDialog::getSaveFileName(
                this, tr("Export View"), file->text(),
                tr("PNG pictures (*.png);;BMP pictures (*.bmp);;SVG pictures (*.svg)"), nullptr,
                QFileDialog::DontUseNativeDialog);
            if (!chosen.isEmpty())
                file->setText(chosen);
        });
        connect(multiple, &QSpinBox::valueChanged, this, &ExportDialog::showSize);
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            if (!picture::formatOf(file->text())) {
                QMessageBox::warning(this, windowTitle(),
                                     tr("Give the file the extension .png, .bmp or .svg."));
                return;
            }
            // Nothing but the file named is ever written: not a name Qt
            // cannot represent exactly, nor through a dangling link.
            if (const savefile::Result checked = savefile::check(file->text()); !checked.ok()) {
                QMessageBox::warning(
                    this, windowTitle(),
                    savefile::message(checked, QFile::encodeName(file->text())));
                return;
            }
            accept();
        });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        showSize();
    }

    QLineEdit *file;
    QSpinBox *multiple;

private:
    void showSize()
    {
        const QSize s = viewSize * multiple->value();
        size->setText(tr("%1 × %2 pixels").arg(s.width()).arg(s.height()));
    }

    QSize viewSize;
    QLabel *size;
};

} // namespace

ExplorerWindow::ExplorerWindow(std::uint32_t modulus, QRgb foreground, QRgb background,
                               QWidget *parent)
    : QMainWindow(parent), m_foreground(foreground), m_background(background)
{
    setWindowTitle(tr("Lumeret Explorer"));
    setObjectName(QStringLiteral("ExplorerWindow"));
    m_work.setMaxThreadCount(1);

    m_view = new ExplorerView(this);
    m_view->setObjectName(QStringLiteral("ExplorerView"));
    m_view->setAccessibleName(tr("Triangle view"));
    m_view->setAccessibleDescription(
        tr("The triangle of binomial coefficients. Drag or use the arrow keys to move, the "
           "wheel or + and - to zoom, Home for the first rows, Page Up and Page Down to "
           "change the modulus (with Shift by 10)."));

    buildControls();
    buildMenus();

    auto *central = new QWidget(this);
    auto *layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_legend);
    setCentralWidget(central);

    connect(m_view, &ExplorerView::modulusStepRequested, this, [this](int delta) {
        m_modulus->setValue(m_modulus->value() + delta);
    });
    connect(m_view, &ExplorerView::inspectedCellChanged, this, &ExplorerWindow::updateInspector);
    connect(m_view, &ExplorerView::modulusShown, this, [this] {
        updateLegend();
        updateInspector();
    });

    // Ctrl+C copies the view wherever the focus is, edits included.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);

    setModulus(modulus);
    schemeChanged();
    resize(900, 720);
    m_view->setFocus();
}

ExplorerWindow::~ExplorerWindow()
{
    m_work.waitForDone();
}

void ExplorerWindow::buildControls()
{
    auto *bar = new QToolBar(tr("Controls"), this);
    bar->setObjectName(QStringLiteral("Controls"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, bar);

    auto label = [&](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, bar);
        l->setBuddy(buddy);
        l->setContentsMargins(8, 0, 4, 0);
        bar->addWidget(l);
        bar->addWidget(buddy);
    };

    m_modulus = new QSpinBox(bar);
    m_modulus->setObjectName(QStringLiteral("Modulus"));
    m_modulus->setRange(int(residue::MinModulus), int(residue::MaxModulus));
    m_modulus->setKeyboardTracking(false);
    m_modulus->setAccelerated(true);
    m_modulus->setAccessibleName(tr("Modulus"));
    m_modulus->setAccessibleDescription(tr("The modulus m, from 2 to 1,000,000"));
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
    label(tr("&Colours:"), m_mode);

    m_prime = new QComboBox(bar);
    m_prime->setObjectName(QStringLiteral("Prime"));
    m_prime->setAccessibleName(tr("Prime"));
    m_prime->setAccessibleDescription(tr("The prime whose exponent the valuation mode shows"));
    label(tr("&Prime:"), m_prime);

    m_row = new QLineEdit(bar);
    m_row->setObjectName(QStringLiteral("GoToRow"));
    m_row->setValidator(new RowValidator(m_row));
    m_row->setPlaceholderText(tr("0 to 10^18"));
    m_row->setMinimumWidth(m_row->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 21);
    m_row->setAccessibleName(tr("Go to row"));
    m_row->setAccessibleDescription(tr("A row from 0 to 10^18; Enter shows its middle"));
    label(tr("&Go to row:"), m_row);
    m_go = new QPushButton(tr("Go"), bar);
    m_go->setObjectName(QStringLiteral("Go"));
    m_go->setAccessibleName(tr("Go to row"));
    m_go->setAccessibleDescription(tr("Shows the middle of the row given"));
    bar->addWidget(m_go);

    m_legend = new QListWidget(this);
    m_legend->setObjectName(QStringLiteral("Legend"));
    m_legend->setAccessibleName(tr("Legend"));
    m_legend->setAccessibleDescription(tr("Which colour means which residue or exponent"));
    m_legend->setSelectionMode(QAbstractItemView::NoSelection);
    m_legend->setFixedWidth(m_legend->fontMetrics().horizontalAdvance(QStringLiteral("0000000-0000000")) + 48);

    m_inspector = new QLabel(this);
    m_inspector->setObjectName(QStringLiteral("Inspector"));
    m_inspector->setAccessibleName(tr("Inspector"));
    m_inspector->setAccessibleDescription(
        tr("The cell under the pointer, or at the middle of the view"));
    m_inspector->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Long texts never widen the window.
    m_inspector->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_inspector->setMinimumWidth(1);
    statusBar()->addWidget(m_inspector, 1);

    connect(m_modulus, &QSpinBox::valueChanged, this, &ExplorerWindow::modulusChanged);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &ExplorerWindow::schemeChanged);
    connect(m_prime, &QComboBox::currentIndexChanged, this, &ExplorerWindow::schemeChanged);
    connect(m_row, &QLineEdit::returnPressed, this, &ExplorerWindow::goToRow);
    connect(m_go, &QPushButton::clicked, this, &ExplorerWindow::goToRow);

    setTabOrder(m_modulus, m_mode);
    setTabOrder(m_mode, m_prime);
    setTabOrder(m_prime, m_row);
    setTabOrder(m_row, m_go);
    setTabOrder(m_go, m_view);
    setTabOrder(m_view, m_legend);
}

void ExplorerWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    m_export = file->addAction(tr("&Export View..."), this, &ExplorerWindow::exportViewDialog);
    m_export->setShortcut(QKeySequence(tr("Ctrl+Shift+S")));
    m_copy = file->addAction(tr("&Copy View"), this, &ExplorerWindow::copyView);
    m_copy->setShortcut(QKeySequence::Copy);
    file->addSeparator();
    QAction *close = file->addAction(tr("C&lose"), this, &QWidget::close);
    close->setShortcut(QKeySequence::Close);

    QMenu *view = menuBar()->addMenu(tr("&View"));
    QAction *in = view->addAction(tr("Zoom &In"), m_view, &ExplorerView::zoomIn);
    in->setShortcuts({ QKeySequence::ZoomIn, QKeySequence(tr("Ctrl+=")) });
    QAction *out = view->addAction(tr("Zoom &Out"), m_view, &ExplorerView::zoomOut);
    out->setShortcuts({ QKeySequence::ZoomOut });
    view->addAction(tr("&First Rows (Home)"), m_view, &ExplorerView::home);
    view->addSeparator();
    view->addAction(tr("Go to &Row"), this, [this] {
        m_row->setFocus(Qt::ShortcutFocusReason);
        m_row->selectAll();
    })->setShortcut(QKeySequence(tr("Ctrl+G")));
}

bool ExplorerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Edits and lists take Ctrl+C for themselves; here it copies the view.
    if (event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void ExplorerWindow::setModulus(std::uint32_t modulus)
{
    if (modulus >= residue::MinModulus && modulus <= residue::MaxModulus)
        m_modulus->setValue(int(modulus));
    modulusChanged();
}

std::uint32_t ExplorerWindow::modulus() const
{
    return std::uint32_t(m_modulus->value());
}

void ExplorerWindow::setColours(QRgb foreground, QRgb background)
{
    m_foreground = foreground;
    m_background = background;
    schemeChanged();
}

void ExplorerWindow::modulusChanged()
{
    const std::uint32_t m = modulus();
    if (m_view->modulus() == m && m_prime->count() > 0)
        return;
    {
        const QSignalBlocker quiet(m_prime);
        m_prime->clear();
        for (const std::uint32_t p : primeFactors(m))
            m_prime->addItem(QString::number(p), p);
    }
    m_view->setModulus(m);
    schemeChanged();
    updateInspector();
}

void ExplorerWindow::schemeChanged()
{
    const auto mode = picture::Mode(m_mode->currentData().toInt());
    m_prime->setEnabled(mode == picture::Mode::Valuation);
    m_view->setScheme(mode, m_prime->currentData().toULongLong(), m_foreground, m_background);
    updateLegend();
}

void ExplorerWindow::updateLegend()
{
    m_legend->clear();
    const std::optional<picture::Colours> colours = m_view->colours();
    const bool shown = colours && colours->mode() != picture::Mode::Mask;
    m_legend->setVisible(shown);
    if (!shown)
        return;
    const QColor outline = palette().color(QPalette::WindowText);
    for (const picture::Colours::Entry &entry : colours->legend(32))
        m_legend->addItem(new QListWidgetItem(swatch(entry.colour, outline), entry.label));
}

void ExplorerWindow::updateInspector()
{
    const auto modulus = m_view->shownModulus();
    if (!modulus || modulus->value() != this->modulus()) {
        m_inspector->setText(tr("Preparing modulus %1...").arg(this->modulus()));
        return;
    }
    m_inspector->setText(explorer::inspectorText(*modulus, m_view->inspectedCell()));
}

void ExplorerWindow::goToRow()
{
    if (!m_row->hasAcceptableInput())
        return;
    m_view->goToRow(m_row->text().toULongLong());
    m_view->setFocus(Qt::OtherFocusReason);
}

template <typename Job>
void ExplorerWindow::whenPictureReady(Job job)
{
    const auto modulus = m_view->shownModulus();
    const auto colours = m_view->colours();
    if (!modulus || !colours || modulus->value() != this->modulus()) {
        connect(m_view, &ExplorerView::modulusShown, this, [this, job] { whenPictureReady(job); },
                Qt::SingleShotConnection);
        return;
    }
    const view::ViewState state = m_view->state();
    m_work.start([job, modulus, state] { job(*modulus, state); });
}

void ExplorerWindow::startExport(const QString &path, int multiple)
{
    m_export->setEnabled(false);
    whenPictureReady([this, path, multiple](const residue::Modulus &modulus,
                                            const view::ViewState &state) {
        const std::optional<picture::Format> format = picture::formatOf(path);
        const std::optional<QByteArray> name = savefile::exactName(path);
        const QString error =
            format && name
                ? savefile::windowMessage(view::writeView(modulus, state, multiple, *format, *name),
                                          path)
                : savefile::windowMessage({ savefile::Status::CannotCreate, EINVAL }, path);
        QMetaObject::invokeMethod(
            this,
            [this, path, error] {
                m_export->setEnabled(true);
                if (m_showErrors && !error.isEmpty())
                    QMessageBox::warning(this, tr("Export View"), error);
                m_showErrors = false;
                emit exportFinished(path, error);
            },
            Qt::QueuedConnection);
    });
}

void ExplorerWindow::exportViewDialog()
{
    ExportDialog dialog(m_view->deviceSize(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_showErrors = true;
    startExport(dialog.file->text(), dialog.multiple->value());
}

void ExplorerWindow::copyView()
{
    whenPictureReady([this](const residue::Modulus &modulus, const view::ViewState &state) {
        QImage pixels = view::viewImage(modulus, state);
        QMetaObject::invokeMethod(
            this,
            [this, pixels] {
                QGuiApplication::clipboard()->setImage(pixels);
                statusBar()->showMessage(tr("The view is on the clipboard."), 3000);
                emit viewCopied();
            },
            Qt::QueuedConnection);
    });
}
