// The window's motion: the sweep's bar (Play and Pause, the range, which
// moduli, the frame time, loop, rows that follow the modulus, supersampled
// frames), one step back and forward, Fly To with marked views, and Export
// Animation, which writes what the sweep or the flight plays.

#include "explorer/Explorer.h"

#include "explorer/AnimationDialog.h"
#include "explorer/DialogParts.h"
#include "explorer/ExplorerView.h"
#include "explorer/Exports.h"
#include "explorer/FlyToDialog.h"
#include "explorer/NumberInput.h"
#include "explorer/Player.h"

#include <QAction>
#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace explorer {

// Wires the motion both ways. Settings go from the bar to the player: typed fields through
// takeSweepField(), boxes and ticks through settingsChanged. What is played comes back through the
// player's signals, which set the window's modulus, the view and the Play and Stop actions. The
// player is made first because the fields take their starting values from it. The menus, m_copy,
// m_legend and m_modulus must already exist, since they are looked up or used here.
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
    // May be null; the tab order at the end of this method has a branch for that.
    QToolButton *more = nameExtensionButton(bar);

    QMenu *view = menuBar()->findChild<QMenu *>(QStringLiteral("ViewMenu"));
    view->addSeparator();
    // Space, [ and ] act in the view only: elsewhere they are typed.
    m_play = view->addAction(tr("&Play"), this, &ExplorerWindow::togglePlay);
    m_play->setObjectName(QStringLiteral("Play"));
    m_play->setShortcut(QKeySequence(Qt::Key_Space));
    QAction *back = view->addAction(tr("Step Bac&k"), this, [this] { stepSweep(-1); });
    back->setShortcut(QKeySequence(Qt::Key_BracketLeft));
    QAction *forward = view->addAction(tr("Step Forwar&d"), this, [this] { stepSweep(1); });
    forward->setShortcut(QKeySequence(Qt::Key_BracketRight));
    // WidgetShortcut answers only while a widget that holds the action has the focus, so the
    // actions are added to the view as well as to the menu.
    for (QAction *action : { m_play, back, forward }) {
        action->setShortcutContext(Qt::WidgetShortcut);
        m_view->addAction(action);
    }
    m_stop = view->addAction(tr("S&top"), this, &ExplorerWindow::stopMotion);
    m_stop->setShortcut(QKeySequence(Qt::Key_Escape));
    // Disabled until playingChanged reports a sweep or a flight, so that Escape is left to others
    // while nothing moves.
    m_stop->setEnabled(false);
    view->addSeparator();
    view->addAction(tr("Fl&y To..."), this, &ExplorerWindow::flyToDialog)
        ->setShortcut(QKeySequence(tr("Ctrl+T")));
    // A mark keeps the whole viewport, its size included; marked() fits it to the view's size when
    // it is used.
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
    // Widths are counted in digits of the window's font: 9 for a modulus of up to 7 digits
    // (1000000) and 6 for a frame time of up to 4 (5000), which leaves room for the frame and the
    // cursor.
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const auto numberField = [&](const char *name, const QString &accessible,
                                 const QString &description, int value, int digits) {
        QLineEdit *field = lineField(accessible, QString(), bar);
        field->setObjectName(QLatin1String(name));
        // The plain description is kept a second time as a property, because togglePlay() compares
        // the two to see whether a problem is being shown. Change one and the other must follow.
        field->setProperty("explorerDescription", description);
        field->setAccessibleDescription(description);
        field->setText(QString::number(value));
        field->setFixedWidth(digit * digits);
        connect(field, &QLineEdit::editingFinished, this, [this, field] { takeSweepField(field); });
        // textEdited comes from typing and not from setText(), so a problem goes away as soon as
        // the user starts to correct it.
        connect(field, &QLineEdit::textEdited, this, [this, field] { clearProblem(field); });
        return field;
    };
    const SweepSettings s = m_player->sweep();
    m_sweepFrom = numberField("SweepFrom", tr("From"), tr("The first modulus of the sweep, 2 to 1,000,000"),
                              int(s.from), 9);
    addField(tr("Fr&om:"), m_sweepFrom);
    m_sweepTo = numberField("SweepTo", tr("To"), tr("The last modulus of the sweep, 2 to 1,000,000"),
                            int(s.to), 9);
    addField(tr("&To:"), m_sweepTo);
    m_selection = new QComboBox(bar);
    m_selection->setObjectName(QStringLiteral("Selection"));
    m_selection->setAccessibleName(tr("Moduli"));
    m_selection->setAccessibleDescription(tr("Which moduli of the range the sweep visits"));
    // Each item carries its enum value as data, and settingsChanged casts that back, so the items
    // can be reordered or translated freely.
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
    // The data is the power of m that sets the number of rows, with 0 for a view left alone. At
    // modulus 10, for example, 3 stands for the rows 0 to 999. The paused handler relies on 0
    // meaning that the view is kept.
    m_rowsFollow->addItem(tr("As the view is"), 0);
    m_rowsFollow->addItem(tr("0 to m - 1"), 1);
    m_rowsFollow->addItem(tr("0 to m² - 1"), 2);
    m_rowsFollow->addItem(tr("0 to m³ - 1"), 3);
    addField(tr("&Rows:"), m_rowsFollow);
    m_motionSamples = new QCheckBox(tr("Super&sampled frames"), bar);
    m_motionSamples->setObjectName(QStringLiteral("MotionSamples"));
    m_motionSamples->setAccessibleDescription(
        tr("Sweep and flight frames refined where zoomed out, as the view is (exact shares where "
           "the colours allow, else 4 x 4 samples a pixel), rather than one cell a pixel"));
    bar->addWidget(m_motionSamples);

    // Starts from the player's present settings, so the range and the frame time, which only
    // takeSweepField() changes here, are carried over.
    const auto settingsChanged = [this] {
        SweepSettings settings = m_player->sweep();
        settings.selection = motion::Selection(m_selection->currentData().toInt());
        settings.loop = m_loop->isChecked();
        settings.rowsFollow = m_rowsFollow->currentData().toInt();
        settings.supersample = m_motionSamples->isChecked();
        m_player->setSweep(settings);
    };
    // Connected only once every box exists: adding the first item to a combo box changes its
    // current index, which would run settingsChanged while the later widgets are still null.
    connect(m_selection, &QComboBox::currentIndexChanged, this, settingsChanged);
    connect(m_rowsFollow, &QComboBox::currentIndexChanged, this, settingsChanged);
    connect(m_loop, &QCheckBox::toggled, this, settingsChanged);
    connect(m_motionSamples, &QCheckBox::toggled, this, settingsChanged);

    // Only the text of the field follows the sweep here; the window's own modulus is set when the
    // sweep pauses.
    connect(m_player, &Player::modulusPlayed, this, [this](std::uint32_t m) {
        m_modulus->setText(QString::number(m));
    });
    // The window takes over the modulus at which the sweep stopped. The viewport is taken over
    // only if the rows followed the modulus, since otherwise the sweep ran on the view as it was.
    connect(m_player, &Player::paused, this, [this](std::uint32_t m, const view::Viewport &at) {
        setModulus(m);
        if (m_player->sweep().rowsFollow > 0)
            m_view->setViewport(at);
        m_view->release(true);
        m_view->announce(tr("Sweep paused at modulus %1.").arg(m));
    });
    // A flight stopped on its way ends here as well, with reached false, and the view stays at the
    // place it had got to.
    connect(m_player, &Player::flightEnded, this, [this](const view::Viewport &at, bool reached) {
        m_view->goToViewport(at);
        m_view->release(true);
        m_view->announce(reached ? tr("The flight has arrived.") : tr("The flight stopped."));
    });
    // During a flight the action still reads Play, since it pauses sweeps only, but Stop is
    // enabled for both.
    connect(m_player, &Player::playingChanged, this, [this] {
        const bool sweeping = m_player->sweeping();
        m_play->setText(sweeping ? tr("&Pause") : tr("&Play"));
        m_play->setToolTip(sweeping ? tr("Pause the sweep (Space)") : tr("Play the sweep (Space)"));
        m_stop->setEnabled(sweeping || m_player->flying());
    });
    m_play->setToolTip(tr("Play the sweep (Space)"));

    // After the controls, the view, the inspector and the legend.
    if (more) {
        // Each call places its second widget right after its first, so the chain is built from
        // front to back.
        setTabOrder(m_legend, more);
        setTabOrder(more, bar->widgetForAction(m_play));
    } else {
        setTabOrder(m_legend, bar->widgetForAction(m_play));
    }
    setTabOrder(bar->widgetForAction(m_play), m_sweepFrom);
    setTabOrder(m_sweepFrom, m_sweepTo);
    setTabOrder(m_sweepTo, m_selection);
    setTabOrder(m_selection, m_frameTime);
    setTabOrder(m_frameTime, m_loop);
    setTabOrder(m_loop, m_rowsFollow);
    setTabOrder(m_rowsFollow, m_motionSamples);
}

// Takes one field into the player's settings. Input that does not parse shows a problem and leaves
// the settings as they were. The two ends of the range are not compared here, because the user may
// type them one after the other: with 2 to 100 set, a new start of 500 is accepted, and
// togglePlay() refuses to play until the end is raised too.
void ExplorerWindow::takeSweepField(QLineEdit *field)
{
    SweepSettings settings = m_player->sweep();
    if (field == m_frameTime) {
        const WholeInput typed = parseWhole(
            field->text(), Player::MinFrameTime, Player::MaxFrameTime,
            tr("The frame time is a whole number of milliseconds from 16 to 5000."));
        if (!typed.ok())
            return showProblem(field, typed.error);
        settings.frameTimeMs = int(typed.value);
    } else {
        const ModulusInput typed = parseModulus(field->text());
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
        // takeSweepField() returns nothing, so a refusal is recognised by its trace: an accessible
        // description that differs from the one stored in buildMotion(). The first such field ends
        // the attempt, with its message left showing.
        if (!field->accessibleDescription().isEmpty()
            && field->accessibleDescription() != field->property("explorerDescription").toString())
            return;
    }
    const SweepSettings &s = m_player->sweep();
    // Equal ends are allowed and give a range of one modulus.
    if (s.from > s.to)
        return showProblem(m_sweepTo, tr("The sweep ends at a modulus no smaller than its first."));
    // A valid range can still hold nothing of the chosen kind, as with primes from 24 to 28.
    if (m_player->moduli().empty())
        return showProblem(m_selection, tr("No modulus from %1 to %2 is of that kind.")
                                            .arg(s.from)
                                            .arg(s.to));
    // The selection is not among the fields taken above, so a message left on it by an earlier
    // attempt has to be cleared here.
    clearProblem(m_selection);
    clearProblem(m_sweepTo);
    m_player->play(m_modulusValue);
}

// While a sweep runs the player makes the step, because m_modulusValue does not follow the moduli
// played. Otherwise the player works out the next modulus from the window's own, and it is set at
// once.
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

// Works on a copy, so the stored mark keeps the size it was made at. Without a mark there is no
// view to return, and a caller that dereferences the result must know that the mark is set.
std::optional<view::Viewport> ExplorerWindow::marked(const std::optional<view::Viewport> &mark) const
{
    if (!mark)
        return std::nullopt;
    // A mark made at another size of the window keeps its centre and zoom.
    view::Viewport v = *mark;
    v.resize(m_view->viewport().size());
    return v;
}

// Remembers target, start and duration before flying, so that startAnimationExport() can write the
// same flight later. The target is stored as given, while the player gets both ends at the view's
// present size. Without `from` the flight starts at the view shown.
void ExplorerWindow::flyTo(const view::Viewport &to, double seconds,
                           const std::optional<view::Viewport> &from)
{
    m_flightTarget = to;
    m_flightStart = from ? *marked(from) : m_view->viewport();
    // Rounded, not cut: seconds often come from milliseconds divided by 1000.0, and a product just
    // under a whole number would lose a millisecond to a plain cast.
    m_flightMs = int(std::lround(seconds * 1000));
    view::Viewport target = to;
    target.resize(m_view->viewport().size());
    m_player->fly(*m_flightStart, target, seconds);
}

// Multiplies the scale by the smaller ratio of the sides and keeps the centre. From 800 x 600 to
// 1600 x 900 the ratios are 2 and 3/2, so 4 pixels a cell become 6: the 150 rows of cells still
// fill the height, and the width shows about 267 cells instead of 200.
view::Viewport framedFor(const view::Viewport &v, QSize size, bool sharper)
{
    const QSize was = v.size();
    view::Viewport framed = v;
    // Empty sizes are kept out because a side of the old size becomes the denominator of the
    // ratio.
    if (sharper && was != size && !was.isEmpty() && !size.isEmpty()) {
        // The smaller of size / was across and down, as a fraction.
        const bool across = qint64(size.width()) * was.height() <= qint64(size.height()) * was.width();
        // The sides were compared by cross-multiplying, which avoids rounding. In the example
        // above 1600 * 600 is more than 900 * 800, so the ratio is taken down: 900 / 600.
        const view::Fraction ratio = view::Fraction::of(across ? size.width() : size.height(),
                                                        across ? was.width() : was.height());
        // In 128 bits: a scale of 2^54 cells a pixel times a side does not
        // fit in 64.
        const view::Fraction s = view::Fraction::of(view::Wide(v.scale().pixels) * ratio.num,
                                                    view::Wide(v.scale().cells) * ratio.den);
        // The limits are checked while the numbers are still wide, so the casts to 64 bits below
        // cannot cut anything off. A scale that is too large, not valid or refused by setCentre()
        // falls through to the plain resize.
        if (s.num <= view::Wide(view::MaxScaleNumerator) && s.den <= view::Wide(view::MaxCellsPerPixel)) {
            const view::Scale scale{ std::uint64_t(s.num), std::uint64_t(s.den) };
            if (view::validScale(scale) && framed.setCentre(size, scale, v.centreX(), v.centreY()))
                return framed;
        }
    }
    framed.resize(size);
    return framed;
}

// Asks for both without checking which is running, so callers need not know.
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
    // No target from the dialog means the marked end, which is dereferenced unchecked: the dialog
    // was told whether that mark exists and must offer it only then.
    const view::Viewport to = dialog.target() ? *dialog.target() : *marked(m_markEnd);
    flyTo(to, dialog.milliseconds() / 1000.0,
          dialog.fromMarkedStart() ? m_markStart : std::nullopt);
    // Space and the brackets act only in the view, so it gets the focus back for them to work
    // straight away.
    m_view->setFocus(Qt::OtherFocusReason);
}

void ExplorerWindow::exportAnimationDialog()
{
    AnimationDialog dialog(m_view->deviceSize(), m_flightMs, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Comes before the start, because startAnimationExport() can end with an error before it
    // returns.
    m_exports->showNextErrors();
    startAnimationExport(dialog.fileName(), dialog.options());
}

// Registers the export first, so that every refusal below can be reported through exportDone under
// its id. All that depends on the window, the view or the player is read here, and the queued job
// gets only copies. An export that is refused never reaches run().
void ExplorerWindow::startAnimationExport(const QString &path, const AnimationOptions &options)
{
    const Exports::Started started =
        m_exports->begin(path, tr("Export Animation"), tr("The animation is written to %1."));
    const pool::CancelToken token = started.token;
    const auto exportDone = [this, id = started.id](const QString &error, bool cancelled) {
        m_exports->finish(id, error, cancelled);
    };

    const QByteArray bytes = QFile::encodeName(path);
    const auto format = animation::formatForName(bytes);
    if (!format)
        return exportDone(tr("Give the file the extension .mp4, .webm or .gif."), false);
    const animation::Settings settings{ *format,
                                        options.size.isEmpty() ? m_view->deviceSize() : options.size,
                                        options.fps, options.chroma };
    // The frames are planned at the size the encoder settings yield, not at the size asked for, so
    // that pictures and file agree.
    const QSize size = animation::frameSize(settings);
    const auto modulus = m_view->shownModulus();
    if (!modulus || !m_view->colours())
        return exportDone(tr("The view is not ready yet; export again in a moment."), false);

    // The plans the window plays, at the file's size.
    const auto framed = [&](const view::Viewport &v) { return framedFor(v, size, options.sharper); };
    const view::Viewport shown = framed(m_view->viewport());
    animation::FrameSource frames;
    int count = 0;
    if (options.sweep) {
        const motion::Sweep sweep = m_player->sweepPlan(shown);
        if (sweep.moduli.empty())
            return exportDone(tr("The sweep visits no modulus: choose another range or kind."),
                              false);
        // A modulus is held for a whole number of frames: with 5 frames a step, 10 moduli make a
        // file of 50.
        const int per = motion::framesPerStep(options.fps, m_player->sweep().frameTimeMs);
        count = int(sweep.moduli.size()) * per;
        frames = motion::sweepFrames(sweep, per, options.label, token.flag());
    } else {
        // Marks come before the last flight. With only the end marked, the flight starts from the
        // view shown; with only the start marked, it goes from there to the last Fly To's target.
        // The last flight's own start is used only if neither end is marked.
        std::optional<view::Viewport> to = marked(m_markEnd);
        std::optional<view::Viewport> from = marked(m_markStart);
        if (!to && m_flightTarget) {
            to = marked(m_flightTarget);
            // With no marks, the flight flown last.
            if (!from && m_flightStart)
                from = marked(m_flightStart);
        }
        if (!to)
            return exportDone(tr("Mark the end of the flight first (View, Mark End)."), false);
        if (!from)
            from = m_view->viewport();
        from = framed(*from);
        to = framed(*to);
        // Compared after framing, in the form in which the two ends will be drawn.
        if (*from == *to)
            return exportDone(tr("The flight would start where it ends: mark its start (View, "
                                 "Mark Start) or its end (View, Mark End) elsewhere."),
                              false);
        count = Player::flightFrames(options.milliseconds / 1000.0, options.fps);
        // A copy, so the view's own sampling is untouched. Without supersampling each pixel takes
        // one sample and the render is forced to Sampled, whatever the view uses.
        view::Style style = m_view->state().style;
        style.samples = m_player->sweep().supersample ? view::MaxSamples : 1;
        if (!m_player->sweep().supersample)
            style.render = view::Render::Sampled; // as the player shows it
        frames = motion::flightFrames(*modulus, style, motion::FlightPlan(*from, *to, count),
                                      token.flag());
    }
    // Checked last because it needs the number of frames, and before run(), so that settings the
    // encoder cannot take never occupy the queue.
    if (const QString problem = animation::problem(settings, count); !problem.isEmpty())
        return exportDone(problem + QLatin1Char('.'), false);

    // Captures by value and without `this`, so the job touches neither the window nor its widgets.
    // The frame source and the writer hold the same cancel flag, so Cancel reaches both the
    // drawing and the encoding.
    m_exports->run(started, [token, bytes, settings, count, frames](const Exports::Report &report) {
        const animation::Result result =
            animation::write(bytes, settings, count, frames, report, token.flag());
        const bool cancelled = result.status == animation::Result::Status::Cancelled;
        // A cancelled export carries the flag and no message, a failed one the writer's message,
        // and a written one neither.
        return Exports::Outcome{ result.ok() || cancelled ? QString() : result.message, cancelled };
    });
}

} // namespace explorer
