// The window's motion: the sweep's bar (Play and Pause, the range, which
// moduli, the frame time, loop, rows that follow the modulus, supersampled
// frames), one step back and forward, Fly To with marked views, and Export
// Animation, which writes what the sweep or the flight plays.

#include "explorer/Explorer.h"

#include "explorer/ExplorerView.h"
#include "explorer/NumberInput.h"
#include "explorer/Player.h"
#include "savefile/SaveFile.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolBar>

#include <cmath>

using explorer::ExplorerView;
using explorer::Player;

namespace {

// A field with its label, a mnemonic taking the focus to it.
QLabel *labelled(const QString &text, QWidget *field, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(field);
    return label;
}

QLineEdit *lineField(const QString &name, const QString &description, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setAccessibleName(name);
    field->setAccessibleDescription(description);
    return field;
}

// Where the sweep's or the flight's dialogs show what was refused: a line
// under the fields, also said to screen readers as the field's description.
class Refusals
{
public:
    explicit Refusals(QWidget *parent) : m_label(new QLabel(parent))
    {
        m_label->setObjectName(QStringLiteral("Problem"));
        m_label->setWordWrap(true);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setStyleSheet(QStringLiteral("color: #b00020"));
        m_label->hide();
    }
    QLabel *label() const { return m_label; }

    // False, with the message shown, where there is one.
    bool check(QWidget *field, const QString &message)
    {
        if (message.isEmpty())
            return true;
        m_label->setText(message);
        m_label->show();
        field->setFocus(Qt::OtherFocusReason);
        QAccessibleEvent changed(m_label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
        return false;
    }

private:
    QLabel *m_label;
};

// Milliseconds as seconds, without the zeros a decimal point leaves: "2.5".
QString secondsText(int milliseconds)
{
    QString text = QString::number(milliseconds / 1000.0, 'f', 3);
    text.remove(QRegularExpression(QStringLiteral("\\.?0+$")));
    return text;
}

QString zoomProblem()
{
    return QCoreApplication::translate(
               "ExplorerWindow",
               "The zoom is the pixels per cell: a whole number, a decimal or a fraction a/b, "
               "from 1/%1 to %2, such as 4, 0.25 or 1/4096.")
        .arg(view::MaxCellsPerPixel)
        .arg(view::MaxScaleNumerator);
}

// Fly To: the target as a cell and a zoom, or the marked end; the start as
// the view shown or the marked start; the duration.
class FlyToDialog : public QDialog
{
public:
    FlyToDialog(const view::Viewport &current, bool hasStart, bool hasEnd, int milliseconds,
                QWidget *parent)
        : QDialog(parent), refusals(this)
    {
        setWindowTitle(tr("Fly To"));
        from = new QComboBox(this);
        from->setAccessibleName(tr("From"));
        from->addItem(tr("The view shown"));
        from->addItem(tr("The marked start"));
        from->setItemData(1, hasStart ? QVariant() : QVariant(0), Qt::UserRole - 1);
        target = new QComboBox(this);
        target->setAccessibleName(tr("To"));
        target->addItem(tr("The cell and zoom below"));
        target->addItem(tr("The marked end"));
        target->setItemData(1, hasEnd ? QVariant() : QVariant(0), Qt::UserRole - 1);
        cell = lineField(tr("Cell"), tr("The cell n, k at the middle of the view, such as 1000, 500"),
                         this);
        const view::Cell middle = current.cellAt(current.centre());
        cell->setText(QStringLiteral("%1, %2")
                          .arg(QString::fromStdString(view::toString(middle.row)),
                               QString::fromStdString(view::toString(
                                   std::max<view::Wide>(0, std::min(middle.position(), middle.row))))));
        zoom = lineField(tr("Zoom"),
                         tr("Pixels per cell: a whole number, a decimal or a fraction a/b"), this);
        zoom->setText(QString::fromStdString(current.scale().text()));
        seconds = lineField(tr("Duration"), tr("The flight's duration in seconds"), this);
        seconds->setText(secondsText(milliseconds));

        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(tr("&Fly"));
        auto *form = new QFormLayout(this);
        form->addRow(labelled(tr("F&rom:"), from, this), from);
        form->addRow(labelled(tr("&To:"), target, this), target);
        form->addRow(labelled(tr("&Cell (n, k):"), cell, this), cell);
        form->addRow(labelled(tr("&Zoom (pixels per cell):"), zoom, this), zoom);
        form->addRow(labelled(tr("&Duration (seconds):"), seconds, this), seconds);
        form->addRow(refusals.label());
        form->addRow(buttons);
        const auto byTarget = [this] {
            cell->setEnabled(target->currentIndex() == 0);
            zoom->setEnabled(target->currentIndex() == 0);
        };
        connect(target, &QComboBox::currentIndexChanged, this, byTarget);
        if (hasEnd)
            target->setCurrentIndex(1);
        byTarget();
        connect(buttons, &QDialogButtonBox::accepted, this, [this, current] { take(current); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    QComboBox *from;
    QComboBox *target;
    QLineEdit *cell;
    QLineEdit *zoom;
    QLineEdit *seconds;
    // What was taken: the target (unless it is the marked end) and the
    // duration in milliseconds.
    std::optional<view::Viewport> to;
    int milliseconds = 0;

private:
    void take(const view::Viewport &current)
    {
        to.reset();
        if (target->currentIndex() == 0) {
            const explorer::GoToInput typed = explorer::parseGoTo(cell->text());
            if (!refusals.check(cell, typed.error))
                return;
            if (!typed.position
                && !refusals.check(cell, tr("Give a cell n, k, such as 1000, 500.")))
                return;
            const auto scale = view::parseScale(zoom->text().trimmed().toUtf8());
            if (!refusals.check(zoom, scale ? QString() : zoomProblem()))
                return;
            const view::Cell c = view::cellOf(view::Wide(typed.row), view::Wide(*typed.position));
            view::Viewport v;
            if (!refusals.check(zoom, v.setCentre(current.size(), *scale,
                                                  view::Fraction::of(2 * c.column + 1, 2),
                                                  view::Fraction::of(2 * c.row + 1, 2))
                                          ? QString()
                                          : zoomProblem()))
                return;
            to = v;
        }
        const explorer::WholeInput duration = explorer::parseSeconds(seconds->text());
        if (!refusals.check(seconds, duration.error))
            return;
        milliseconds = int(duration.value);
        accept();
    }

    Refusals refusals;
};

// Export Animation: the sweep or the flight, its size, frame rate,
// duration, label and file.
class AnimationDialog : public QDialog
{
public:
    AnimationDialog(QSize viewSize, int milliseconds, QWidget *parent)
        : QDialog(parent), refusals(this)
    {
        setWindowTitle(tr("Export Animation"));
        kind = new QComboBox(this);
        kind->setAccessibleName(tr("Animation"));
        kind->addItem(tr("The sweep through the moduli"));
        kind->addItem(tr("The flight from the marked start to the marked end"));
        size = lineField(tr("Size"),
                         tr("Width x height in pixels, up to 3840 x 2160; the view's size at first"),
                         this);
        size->setText(QStringLiteral("%1x%2").arg(viewSize.width()).arg(viewSize.height()));
        fps = lineField(tr("Frame rate"),
                        tr("Frames per second; for GIF 10, 20, 25 or 50"), this);
        fps->setText(QStringLiteral("25"));
        seconds = lineField(tr("Duration"), tr("The flight's duration in seconds"), this);
        seconds->setText(secondsText(milliseconds));
        label = new QCheckBox(tr("Modulus &label"), this);
        label->setAccessibleDescription(tr("The modulus written large in the corner of a sweep"));
        label->setChecked(true);
        file = lineField(tr("File"),
                         tr("The file to write; its extension, .mp4, .webm or .gif, chooses the format"),
                         this);
        auto *browse = new QPushButton(tr("&Browse..."), this);
        browse->setAccessibleName(tr("Browse"));
        browse->setAccessibleDescription(tr("Chooses the file in a file dialog"));
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

        auto *row = new QHBoxLayout;
        row->addWidget(file, 1);
        row->addWidget(browse);
        auto *form = new QFormLayout(this);
        form->addRow(labelled(tr("&Animation:"), kind, this), kind);
        form->addRow(labelled(tr("&Size:"), size, this), size);
        form->addRow(labelled(tr("Frame &rate:"), fps, this), fps);
        form->addRow(labelled(tr("&Duration (seconds):"), seconds, this), seconds);
        form->addRow(QString(), label);
        form->addRow(labelled(tr("&File:"), file, this), row);
        form->addRow(refusals.label());
        form->addRow(buttons);

        const auto byKind = [this] {
            seconds->setEnabled(kind->currentIndex() == 1);
            label->setEnabled(kind->currentIndex() == 0);
        };
        connect(kind, &QComboBox::currentIndexChanged, this, byKind);
        byKind();
        connect(browse, &QPushButton::clicked, this, [this] {
            const QString chosen = QFileDialog::getSaveFileName(
                this, windowTitle(), file->text(),
                tr("MP4 videos (*.mp4);;WebM videos (*.webm);;GIF animations (*.gif)"), nullptr,
                QFileDialog::DontUseNativeDialog);
            if (!chosen.isEmpty())
                file->setText(chosen);
        });
        connect(buttons, &QDialogButtonBox::accepted, this, &AnimationDialog::take);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    QComboBox *kind;
    QLineEdit *size;
    QLineEdit *fps;
    QLineEdit *seconds;
    QCheckBox *label;
    QLineEdit *file;
    ExplorerWindow::AnimationOptions options;

private:
    void take()
    {
        options.sweep = kind->currentIndex() == 0;
        options.label = label->isChecked();
        static const QRegularExpression sizePattern(
            QStringLiteral("^\\s*(\\d{1,4})\\s*[x\\x{00D7}X]\\s*(\\d{1,4})\\s*$"));
        const QRegularExpressionMatch match = sizePattern.match(size->text());
        const QSize asked = match.hasMatch()
                                ? QSize(match.captured(1).toInt(), match.captured(2).toInt())
                                : QSize();
        if (!refusals.check(size, asked.width() >= 1 && asked.height() >= 1
                                          && asked.width() <= animation::MaxWidth
                                          && asked.height() <= animation::MaxHeight
                                      ? QString()
                                      : tr("Give the size as width x height, such as 1280x720, "
                                           "from 1x1 to %1x%2.")
                                            .arg(animation::MaxWidth)
                                            .arg(animation::MaxHeight)))
            return;
        options.size = asked;
        const explorer::WholeInput rate = explorer::parseWhole(
            fps->text(), 1, 120, tr("The frame rate is a whole number from 1 to 120 per second."));
        if (!refusals.check(fps, rate.error))
            return;
        options.fps = int(rate.value);
        if (!options.sweep) {
            const explorer::WholeInput duration = explorer::parseSeconds(seconds->text());
            if (!refusals.check(seconds, duration.error))
                return;
            options.milliseconds = int(duration.value);
        }
        const QByteArray bytes = QFile::encodeName(file->text());
        const auto format = animation::formatForName(bytes);
        if (!refusals.check(file, format ? QString()
                                         : tr("Give the file the extension .mp4, .webm or .gif.")))
            return;
        const animation::Settings settings{ *format, options.size, options.fps };
        if (!refusals.check(fps, animation::problem(settings, 2).isEmpty()
                                     ? QString()
                                     : animation::problem(settings, 2) + QLatin1Char('.')))
            return;
        // Nothing but the file named is ever written: not a name Qt cannot
        // represent exactly, nor through a dangling link.
        if (const savefile::Result checked = savefile::check(file->text()); !checked.ok()) {
            refusals.check(file, savefile::message(checked, bytes));
            return;
        }
        accept();
    }

    Refusals refusals;
};

} // namespace

void ExplorerWindow::buildMotion()
{
    m_player = new Player(m_view, this);

    // The sweep's bar, under the controls.
    addToolBarBreak(Qt::TopToolBarArea);
    auto *bar = new QToolBar(tr("Sweep"), this);
    bar->setObjectName(QStringLiteral("Sweep"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, bar);
    nameExtensionButton(bar);

    QMenu *view = menuBar()->findChild<QMenu *>(QStringLiteral("ViewMenu"));
    view->addSeparator();
    // Space, [ and ] act in the view only: elsewhere they are typed.
    m_play = view->addAction(tr("&Play"), this, &ExplorerWindow::togglePlay);
    m_play->setObjectName(QStringLiteral("Play"));
    m_play->setShortcut(QKeySequence(Qt::Key_Space));
    QAction *back = view->addAction(tr("Step Bac&k"), this, [this] { stepSweep(-1); });
    back->setShortcut(QKeySequence(Qt::Key_BracketLeft));
    QAction *forward = view->addAction(tr("Step For&ward"), this, [this] { stepSweep(1); });
    forward->setShortcut(QKeySequence(Qt::Key_BracketRight));
    for (QAction *action : { m_play, back, forward }) {
        action->setShortcutContext(Qt::WidgetShortcut);
        m_view->addAction(action);
    }
    m_stop = view->addAction(tr("S&top"), this, &ExplorerWindow::stopMotion);
    m_stop->setShortcut(QKeySequence(Qt::Key_Escape));
    m_stop->setEnabled(false);
    view->addSeparator();
    view->addAction(tr("Fly &To..."), this, &ExplorerWindow::flyToDialog)
        ->setShortcut(QKeySequence(tr("Ctrl+T")));
    view->addAction(tr("Mark &Start"), this, [this] {
        m_markStart = m_view->viewport();
        statusBar()->showMessage(tr("The start is marked."), 3000);
    });
    view->addAction(tr("Mark &End"), this, [this] {
        m_markEnd = m_view->viewport();
        statusBar()->showMessage(tr("The end is marked."), 3000);
    });

    QMenu *file = menuBar()->findChild<QMenu *>(QStringLiteral("FileMenu"));
    m_exportAnimation = new QAction(tr("Export &Animation..."), this);
    m_exportAnimation->setShortcut(QKeySequence(tr("Ctrl+Shift+E")));
    file->insertAction(m_copy, m_exportAnimation);
    connect(m_exportAnimation, &QAction::triggered, this, &ExplorerWindow::exportAnimationDialog);

    bar->addAction(m_play);
    if (auto *button = bar->widgetForAction(m_play)) {
        button->setObjectName(QStringLiteral("PlayButton"));
        button->setAccessibleDescription(tr("Plays the sweep through the moduli, or pauses it"));
    }
    const auto addField = [&](const QString &label, QWidget *field) {
        auto *l = labelled(label, field, bar);
        l->setContentsMargins(8, 0, 4, 0);
        bar->addWidget(l);
        bar->addWidget(field);
    };
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const auto numberField = [&](const char *name, const QString &accessible,
                                 const QString &description, int value, int digits) {
        QLineEdit *field = lineField(accessible, QString(), bar);
        field->setObjectName(QLatin1String(name));
        field->setProperty("explorerDescription", description);
        field->setAccessibleDescription(description);
        field->setText(QString::number(value));
        field->setFixedWidth(digit * digits);
        connect(field, &QLineEdit::editingFinished, this, [this, field] { takeSweepField(field); });
        connect(field, &QLineEdit::textEdited, this, [this, field] { clearProblem(field); });
        return field;
    };
    const explorer::SweepSettings s = m_player->sweep();
    m_sweepFrom = numberField("SweepFrom", tr("From"), tr("The first modulus of the sweep, 2 to 1,000,000"),
                              int(s.from), 9);
    addField(tr("Fr&om:"), m_sweepFrom);
    m_sweepTo = numberField("SweepTo", tr("To"), tr("The last modulus of the sweep, 2 to 1,000,000"),
                            int(s.to), 9);
    addField(tr("T&o:"), m_sweepTo);
    m_selection = new QComboBox(bar);
    m_selection->setObjectName(QStringLiteral("Selection"));
    m_selection->setAccessibleName(tr("Moduli"));
    m_selection->setAccessibleDescription(tr("Which moduli of the range the sweep visits"));
    m_selection->addItem(tr("Every one"), int(motion::Selection::All));
    m_selection->addItem(tr("Primes"), int(motion::Selection::Primes));
    m_selection->addItem(tr("Prime powers"), int(motion::Selection::PrimePowers));
    m_selection->addItem(tr("Composites"), int(motion::Selection::Composites));
    m_selection->addItem(tr("Square-free"), int(motion::Selection::SquareFree));
    addField(tr("Mod&uli:"), m_selection);
    m_frameTime = numberField("FrameTime", tr("Frame time"),
                              tr("Milliseconds each modulus is shown, 16 to 5000"), s.frameTimeMs, 6);
    addField(tr("Frame t&ime (ms):"), m_frameTime);
    m_loop = new QCheckBox(tr("&Loop"), bar);
    m_loop->setObjectName(QStringLiteral("Loop"));
    m_loop->setAccessibleDescription(tr("After the last modulus the sweep starts again"));
    bar->addWidget(m_loop);
    m_rowsFollow = new QComboBox(bar);
    m_rowsFollow->setObjectName(QStringLiteral("RowsFollow"));
    m_rowsFollow->setAccessibleName(tr("Rows"));
    m_rowsFollow->setAccessibleDescription(
        tr("The view kept, or fitted to the rows 0 to m - 1, m² - 1 or m³ - 1 at each modulus"));
    m_rowsFollow->addItem(tr("As the view is"), 0);
    m_rowsFollow->addItem(tr("0 to m - 1"), 1);
    m_rowsFollow->addItem(tr("0 to m² - 1"), 2);
    m_rowsFollow->addItem(tr("0 to m³ - 1"), 3);
    addField(tr("&Rows:"), m_rowsFollow);
    m_motionSamples = new QCheckBox(tr("Super&sampled frames"), bar);
    m_motionSamples->setObjectName(QStringLiteral("MotionSamples"));
    m_motionSamples->setAccessibleDescription(
        tr("Sweep and flight frames averaged over 4 x 4 cells a pixel where zoomed out, rather "
           "than one cell a pixel"));
    bar->addWidget(m_motionSamples);

    const auto settingsChanged = [this] {
        explorer::SweepSettings settings = m_player->sweep();
        settings.selection = motion::Selection(m_selection->currentData().toInt());
        settings.loop = m_loop->isChecked();
        settings.rowsFollow = m_rowsFollow->currentData().toInt();
        settings.supersample = m_motionSamples->isChecked();
        m_player->setSweep(settings);
    };
    connect(m_selection, &QComboBox::currentIndexChanged, this, settingsChanged);
    connect(m_rowsFollow, &QComboBox::currentIndexChanged, this, settingsChanged);
    connect(m_loop, &QCheckBox::toggled, this, settingsChanged);
    connect(m_motionSamples, &QCheckBox::toggled, this, settingsChanged);

    connect(m_player, &Player::modulusPlayed, this, [this](std::uint32_t m) {
        m_modulus->setText(QString::number(m));
    });
    connect(m_player, &Player::paused, this, [this](std::uint32_t m, const view::Viewport &at) {
        setModulus(m);
        if (m_player->sweep().rowsFollow > 0)
            m_view->setViewport(at);
        m_view->release(true);
        m_view->announce(tr("Sweep paused at modulus %1.").arg(m));
    });
    connect(m_player, &Player::flightEnded, this, [this](const view::Viewport &at, bool reached) {
        m_view->goToViewport(at);
        m_view->release(true);
        m_view->announce(reached ? tr("The flight has arrived.") : tr("The flight stopped."));
    });
    connect(m_player, &Player::playingChanged, this, [this] {
        const bool sweeping = m_player->sweeping();
        m_play->setText(sweeping ? tr("&Pause") : tr("&Play"));
        m_play->setToolTip(sweeping ? tr("Pause the sweep (Space)") : tr("Play the sweep (Space)"));
        m_stop->setEnabled(sweeping || m_player->flying());
    });
    m_play->setToolTip(tr("Play the sweep (Space)"));

    // After the controls, the view, the inspector and the legend.
    setTabOrder(m_legend, bar->widgetForAction(m_play));
    setTabOrder(bar->widgetForAction(m_play), m_sweepFrom);
    setTabOrder(m_sweepFrom, m_sweepTo);
    setTabOrder(m_sweepTo, m_selection);
    setTabOrder(m_selection, m_frameTime);
    setTabOrder(m_frameTime, m_loop);
    setTabOrder(m_loop, m_rowsFollow);
    setTabOrder(m_rowsFollow, m_motionSamples);
}

void ExplorerWindow::takeSweepField(QLineEdit *field)
{
    explorer::SweepSettings settings = m_player->sweep();
    if (field == m_frameTime) {
        const explorer::WholeInput typed = explorer::parseWhole(
            field->text(), Player::MinFrameTime, Player::MaxFrameTime,
            tr("The frame time is a whole number of milliseconds from 16 to 5000."));
        if (!typed.ok())
            return showProblem(field, typed.error);
        settings.frameTimeMs = int(typed.value);
    } else {
        const explorer::ModulusInput typed = explorer::parseModulus(field->text());
        if (!typed.ok())
            return showProblem(field, typed.error);
        (field == m_sweepFrom ? settings.from : settings.to) = typed.modulus;
    }
    clearProblem(field);
    m_player->setSweep(settings);
}

void ExplorerWindow::togglePlay()
{
    if (m_player->sweeping()) {
        m_player->pause();
        return;
    }
    // What is typed in the sweep's fields counts, as if Enter had taken it.
    for (QLineEdit *field : { m_sweepFrom, m_sweepTo, m_frameTime }) {
        takeSweepField(field);
        if (!field->accessibleDescription().isEmpty()
            && field->accessibleDescription() != field->property("explorerDescription").toString())
            return;
    }
    const explorer::SweepSettings &s = m_player->sweep();
    if (s.from > s.to)
        return showProblem(m_sweepTo, tr("The sweep ends at a modulus no smaller than its first."));
    if (m_player->moduli().empty())
        return showProblem(m_selection, tr("No modulus from %1 to %2 is of that kind.")
                                            .arg(s.from)
                                            .arg(s.to));
    clearProblem(m_selection);
    clearProblem(m_sweepTo);
    m_player->play(m_modulusValue);
}

void ExplorerWindow::stepSweep(int delta)
{
    if (m_player->sweeping()) {
        m_player->skip(delta);
        return;
    }
    const std::uint32_t m = m_player->stepFrom(m_modulusValue, delta);
    setModulus(m);
    m_view->announce(tr("Modulus %1.").arg(m));
}

std::optional<view::Viewport> ExplorerWindow::marked(const std::optional<view::Viewport> &mark) const
{
    if (!mark)
        return std::nullopt;
    // A mark made at another size of the window keeps its centre and zoom.
    view::Viewport v = *mark;
    v.resize(m_view->viewport().size());
    return v;
}

void ExplorerWindow::flyTo(const view::Viewport &to, double seconds,
                           const std::optional<view::Viewport> &from)
{
    m_flightTarget = to;
    m_flightMs = int(std::lround(seconds * 1000));
    view::Viewport target = to;
    target.resize(m_view->viewport().size());
    m_player->fly(from ? *marked(from) : m_view->viewport(), target, seconds);
}

void ExplorerWindow::stopMotion()
{
    m_player->pause();
    m_player->stopFlight();
}

void ExplorerWindow::flyToDialog()
{
    FlyToDialog dialog(m_view->viewport(), m_markStart.has_value(), m_markEnd.has_value(),
                       m_flightMs, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const view::Viewport to = dialog.to ? *dialog.to : *marked(m_markEnd);
    flyTo(to, dialog.milliseconds / 1000.0,
          dialog.from->currentIndex() == 1 ? m_markStart : std::nullopt);
    m_view->setFocus(Qt::OtherFocusReason);
}

void ExplorerWindow::exportAnimationDialog()
{
    AnimationDialog dialog(m_view->deviceSize(), m_flightMs, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_showErrors = true;
    startAnimationExport(dialog.file->text(), dialog.options);
}

void ExplorerWindow::startAnimationExport(const QString &path, const AnimationOptions &options)
{
    const Started started =
        beginExport(path, tr("Export Animation"), tr("The animation is written to %1."));
    const quint64 id = started.id;
    const pool::CancelToken token = started.token;

    const QByteArray bytes = QFile::encodeName(path);
    const auto format = animation::formatForName(bytes);
    if (!format)
        return exportDone(id, tr("Give the file the extension .mp4, .webm or .gif."), false);
    const animation::Settings settings{ *format,
                                        options.size.isEmpty() ? m_view->deviceSize() : options.size,
                                        options.fps };
    const QSize size = animation::frameSize(settings);
    const auto modulus = m_view->shownModulus();
    if (!modulus || !m_view->colours())
        return exportDone(id, tr("The view is not ready yet; export again in a moment."), false);

    // The plans the window plays, at the file's size.
    view::Viewport shown = m_view->viewport();
    shown.resize(size);
    animation::FrameSource frames;
    int count = 0;
    if (options.sweep) {
        const motion::Sweep sweep = m_player->sweepPlan(shown);
        if (sweep.moduli.empty())
            return exportDone(id, tr("The sweep visits no modulus: choose another range or kind."),
                              false);
        const int per = motion::framesPerStep(options.fps, m_player->sweep().frameTimeMs);
        count = int(sweep.moduli.size()) * per;
        frames = motion::sweepFrames(sweep, per, options.label, token.flag());
    } else {
        std::optional<view::Viewport> to = marked(m_markEnd);
        if (!to && m_flightTarget)
            to = marked(m_flightTarget);
        if (!to)
            return exportDone(id, tr("Mark the end of the flight first (View, Mark End)."), false);
        view::Viewport from = m_markStart ? *marked(m_markStart) : m_view->viewport();
        from.resize(size);
        to->resize(size);
        count = Player::flightFrames(options.milliseconds / 1000.0, options.fps);
        view::Style style = m_view->state().style;
        style.samples = m_player->sweep().supersample ? view::MaxSamples : 1;
        frames = motion::flightFrames(*modulus, style, motion::FlightPlan(from, *to, count),
                                      token.flag());
    }
    if (const QString problem = animation::problem(settings, count); !problem.isEmpty())
        return exportDone(id, problem + QLatin1Char('.'), false);

    pool::Job job;
    job.token = token;
    job.work = [this, id, token, bytes, settings, count, frames] {
        const animation::Result result = animation::write(
            bytes, settings, count, frames,
            [this, id](double done) {
                QMetaObject::invokeMethod(
                    this, [this, id, done] { exportProgress(id, done); }, Qt::QueuedConnection);
            },
            token.flag());
        const bool cancelled = result.status == animation::Result::Status::Cancelled;
        const QString error = result.ok() || cancelled ? QString() : result.message;
        QMetaObject::invokeMethod(
            this, [this, id, error, cancelled] { exportDone(id, error, cancelled); },
            Qt::QueuedConnection);
    };
    job.failed = [this, id](const std::string &what) {
        const QString error = tr("The export failed: %1.").arg(QString::fromLocal8Bit(what.c_str()));
        QMetaObject::invokeMethod(
            this, [this, id, error] { exportDone(id, error, false); }, Qt::QueuedConnection);
    };
    m_exports.post(std::move(job));
}
