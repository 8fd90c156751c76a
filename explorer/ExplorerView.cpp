/*
 * Draws a triangle of binomial residues as a picture to pan, zoom and select in, made of square
 * tiles computed in the background. Changes of the view go through viewChanged, and changes of
 * modulus or colours through rebuildColours; both lead to requestTiles, which turns what m_tiles
 * lacks into jobs. Results return to tileReady or tileFailed, which store them and mark the frame
 * stale, and paintEvent has compose build it anew. A modulus and its colours must exist before
 * tiles are asked for. Request numbers, generations and tokens weed out results that come too
 * late.
 */
#include "explorer/ExplorerView.h"

#include "deliver/Deliver.h"
#include "picture/Palettes.h"
#include "view/Density.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace explorer {

namespace {

#ifdef VELMORA_TEST_HOOKS
std::mutex tileCheckMutex;
std::shared_ptr<const std::function<void()>> tileCheckHook;

// Hands out a shared pointer, so that a tile job runs the hook with the lock released, and
// setTileCheck can replace the hook meanwhile without destroying the function being run.
std::shared_ptr<const std::function<void()>> tileCheck()
{
    const std::lock_guard<std::mutex> lock(tileCheckMutex);
    return tileCheckHook;
}
#endif

constexpr int TileSide = Tiles::Side;

// Screen readers meet the view as a picture to explore (a canvas) with its
// name and description, rather than as an empty part of the window.
QAccessibleInterface *accessibleView(const QString &className, QObject *object)
{
    // The name is matched against the class name from the meta-object, namespace included. Null
    // for other classes lets Qt go on to its other factories.
    if (className == QLatin1String("explorer::ExplorerView") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Canvas);
    return nullptr;
}

// Diagonal stripes for a tile that could not be computed.
void hatch(QImage &image, const QRect &area, QRgb a, QRgb b)
{
    // The area must lie within the image, whose lines are written directly; an empty one writes
    // nothing. Sums x + y of 0 to 5 take b, 6 to 11 take a, and so on. As x and y count from the
    // image's corner and not the area's, the stripes run on unbroken from one hatched tile to the
    // next.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            line[x] = ((x + y) / 6) % 2 ? a : b;
    }
}

} // namespace

// The refined tiles of one request share what their samples have in common
// (the residue core's prepared grid for all the tiles in view): the first
// tile to run prepares it, the others wait for it and render only their
// cells. Where it could not be made (the tile that made it went out of view
// and was cancelled), a tile prepares its own.
struct ExplorerView::SharedFrame
{
    SharedFrame(const residue::Modulus &m, const view::Style &s) : modulus(m), style(s) {}

    residue::Modulus modulus;
    view::Style style;
    // These five describe the area that all the tiles in view cover together. requestTiles fills
    // them before a job can see the object, and afterwards they are only read, so they need no
    // lock.
    view::Axis across, down;
    Wide x = 0, y = 0;
    QSize size;
    // Guards tried and frame, which the tile jobs change from several threads.
    std::mutex mutex;
    bool tried = false;
    std::shared_ptr<const view::Frame> frame;

    // Returns the common frame, or null if it could not be made. The lock is held while it is
    // prepared, which is what makes the other tiles wait instead of preparing it too.
    std::shared_ptr<const view::Frame> get(const std::atomic<bool> *cancel)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // The first caller prepares in any case. Later ones try again only if there is no frame
        // and they are not cancelled themselves: if the first tile was cancelled halfway, the next
        // live tile prepares the frame under its own flag.
        if (!tried || (!frame && !(cancel && cancel->load()))) {
            frame = view::Frame::prepare(modulus, style, across, down, x, y, size, cancel, 1);
            tried = true;
        }
        return frame;
    }
};

// Two queues, so that tables of a modulus, without which no tile can be made, go at high priority
// and do not line up behind tiles.
ExplorerView::ExplorerView(QWidget *parent)
    : QWidget(parent),
      m_first(std::make_unique<pool::Queue>(pool::Priority::High)),
      m_work(std::make_unique<pool::Queue>(pool::Priority::Low))
{
    // A static initialiser runs once per process, so the factory is installed once however many
    // views are made; the comma expression only supplies a value to store.
    static const bool accessible = (QAccessible::installFactory(accessibleView), true);
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only with a button held, and the inspected cell could
    // not follow the pointer.
    setMouseTracking(true);
    // Qt then leaves out erasing the background, so paintEvent has to cover the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
    setMinimumSize(64, 64);
    // The digits' font is loaded here, on the user-interface thread, before
    // any tile needs it.
    m_fontProblem = view::loadDigitFont();
}

ExplorerView::~ExplorerView()
{
    // Cancelling comes first, so that the waiting below is only for jobs already running.
    stopAll();
    // The queues wait for their running jobs here, before the members those
    // jobs were given copies of go.
    m_work.reset();
    m_first.reset();
}

// Also cancels a modulus being built. m_stopped tells showEvent to ask again for what was lost,
// and clearing m_wasComplete lets completed() be emitted anew after that.
void ExplorerView::stopAll()
{
    m_work->cancelAll();
    m_first->cancelAll();
    m_tiles.stop();
    m_stopped = true;
    m_wasComplete = false;
}

#ifdef VELMORA_TEST_HOOKS
void ExplorerView::setTileCheck(std::function<void()> check)
{
    const std::lock_guard<std::mutex> lock(tileCheckMutex);
    // An empty function removes the hook: tileCheck then returns null and the jobs skip it.
    tileCheckHook = check ? std::make_shared<const std::function<void()>>(std::move(check)) : nullptr;
}
#endif

// Takes the modulus at once if it is the one in use, else builds its tables in the background, the
// old picture staying meanwhile. A value out of range is ignored and the modulus wanted before
// still stands.
void ExplorerView::setModulus(std::uint32_t modulus)
{
    if (modulus < residue::MinModulus || modulus > residue::MaxModulus)
        return;
    m_wantedModulus = modulus;
    // Counted up even when no build follows. With 7 shown, asking for 11 and then for 7 again
    // leaves the build of 11 with an outdated number, and modulusBuilt drops it when it arrives.
    const quint64 request = ++m_modulusRequest;
    if (m_modulus && m_modulus->value() == modulus) {
        modulusBuilt(m_modulus, request);
        return;
    }
    m_wasComplete = false;
    // Building the tables takes a moment for the largest moduli.
    m_first->post(deliver::job(
        this,
        [this, modulus, request]() -> deliver::Delivery {
            // Shared, since tile jobs copy the pointer: those still running on the old tables keep
            // them alive after m_modulus has moved on.
            auto built = std::make_shared<const residue::Modulus>(modulus);
            return [this, built, request] { modulusBuilt(built, request); };
        },
        [this](const QString &message) {
            emit problem(tr("The tables of the modulus could not be built: %1.").arg(message));
        }));
}

void ExplorerView::modulusBuilt(std::shared_ptr<const residue::Modulus> modulus, quint64 request)
{
    if (request != m_modulusRequest)
        return;
    // Compared before the move below, which replaces the old modulus and empties the parameter.
    const bool changed = !m_modulus || m_modulus->value() != modulus->value();
    m_modulus = std::move(modulus);
    // The signal comes after the colours are rebuilt, so listeners that ask for colours() get
    // those of the new modulus.
    if (changed || !m_colours) {
        rebuildColours();
        emit modulusShown();
    } else {
        // The same modulus again: the tiles are still good, but the view counted as incomplete
        // while another one was wanted, so completeness is judged afresh.
        checkComplete();
    }
}

void ExplorerView::setScheme(picture::Mode mode, std::uint64_t prime, QRgb foreground,
                             QRgb background)
{
    // Stored even before the first modulus is there; modulusBuilt then builds the colours from
    // these values.
    m_mode = mode;
    m_prime = prime;
    m_foreground = foreground;
    m_background = background;
    if (m_modulus)
        rebuildColours();
}

void ExplorerView::setPalette(const picture::Palette *palette, std::vector<std::uint32_t> classes,
                              bool now)
{
    // With now false, or before there is a modulus, the choice only waits for the next
    // rebuildColours.
    m_palette = palette;
    m_classes = std::move(classes);
    if (now && m_modulus)
        rebuildColours();
}

void ExplorerView::setSupersampling(bool on)
{
    if (on == m_supersampling)
        return;
    // The tiles are not renewed here, as they are for exact densities: the number of samples is
    // part of a tile's key, so plain and refined tiles are told apart.
    m_supersampling = on;
    m_wasComplete = false;
    viewChanged();
    emit shadingChanged();
}

void ExplorerView::setExactDensity(bool on)
{
    if (on == m_exact)
        return;
    m_exact = on;
    m_wasComplete = false;
    // Renewed before viewChanged, whose request then covers every tile in view with the new
    // rendering.
    dropTiles();
    viewChanged();
    emit shadingChanged();
}

void ExplorerView::setContrast(view::Contrast contrast)
{
    if (contrast == m_contrast)
        return;
    m_contrast = contrast;
    m_wasComplete = false;
    dropTiles();
    viewChanged();
    emit shadingChanged();
}

// Zoomed out, tiles are refined to samples or to exact densities.
bool ExplorerView::refines() const
{
    // Exact densities depend on the colour scheme, so without colours only supersampling counts.
    // The answer changes with m_colours, which is why it is passed to m_tiles again after a
    // rebuild.
    return m_supersampling || (m_exact && m_colours && view::densityIsExact(state().style));
}

// Empty while a cell takes a pixel or more, as there is no shade to explain. Exact densities are
// tested before supersampling, because they win when both are switched on.
QString ExplorerView::shadingText() const
{
    if (!m_colours || !m_viewport.scale().zoomedOut())
        return QString();
    const view::Style style = state().style;
    if (view::showsExactDensity(style, m_viewport.scale()))
        return view::densityLegend(style, m_viewport.scale());
    if (!m_supersampling)
        return tr("Each pixel the cell under its centre");
    return tr("Shades estimated from 4 x 4 samples a pixel");
}

void ExplorerView::setShowZeros(bool on)
{
    if (on == m_zeros)
        return;
    m_zeros = on;
    if (m_modulus)
        rebuildColours();
}

// Needs m_modulus, which each caller has tested or just set. The colours are made from scratch, so
// outside colour, classes and palette have to be applied again, then the tiles renewed and
// requested.
void ExplorerView::rebuildColours()
{
    const std::uint32_t m = m_modulus->value();
    // A prime that does not divide the modulus is passed as 0: for modulus 12, prime 3 is kept and
    // prime 5 becomes 0.
    m_colours.emplace(m_mode, m, residue::isPrimeFactor(m_prime, m) ? m_prime : 0, m_foreground,
                      m_background);
    m_colours->setOutside(view::outsideColour(m_foreground, m_background));
    if (m_mode != picture::Mode::Valuation) {
        // Classes that the modulus lacks are left out of a copy: {1, 5, 9} becomes {1, 5} for
        // modulus 7. m_classes keeps all three, so 9 is back with a larger modulus.
        std::vector<std::uint32_t> classes;
        for (const std::uint32_t r : m_classes)
            if (r < m)
                classes.push_back(r);
        // Set before the palette, because the number of classes shown decides whether the palette
        // fits. One that does not fit is passed over, yet stays in m_palette for a later rebuild.
        m_colours->setClasses(std::move(classes));
    }
    // A ramp in mask mode goes to exact densities, whenever they are shown.
    if (m_palette
        && picture::paletteProblem(*m_palette, m_mode, m, m_colours->classesShown(), true).isEmpty())
        m_colours->setPalette(m_palette);
    // After the colours are complete, since refines() reads them.
    m_tiles.setView(m_viewport, refines());
    dropTiles();
    emit shadingChanged();
    requestTiles();
    if (!m_fontProblem.isEmpty()) {
        emit problem(m_fontProblem);
        m_fontProblem.clear(); // said once
    }
}

view::ViewState ExplorerView::state() const
{
    // Made anew from the members on each call, so that a copy given to a job does not change with
    // the view. Without colours the style keeps its default ones.
    view::ViewState state;
    if (m_colours)
        state.style.colours = *m_colours;
    state.style.samples = m_supersampling ? view::MaxSamples : 1;
    state.style.render = m_exact ? view::Render::Exact : view::Render::Sampled;
    state.style.contrast = m_contrast;
    state.style.numbers = true;
    state.style.zeros = m_zeros;
    state.viewport = m_viewport;
    return state;
}

// Tiles of other colours stay on screen until their replacements come.
void ExplorerView::dropTiles()
{
    m_tiles.renew();
    m_wasComplete = false;
}

void ExplorerView::setViewport(const Viewport &viewport)
{
    // Replaces the view without an entry in the history, unlike goToViewport. Leaving home means
    // that a later resize keeps the place instead of resetting it.
    m_viewport = viewport;
    m_atHome = false;
    viewChanged();
}

void ExplorerView::goToViewport(const Viewport &viewport)
{
    navigate(viewport, false);
}

void ExplorerView::hold(const QImage &picture)
{
    // Brought to the frame's pixel format and a ratio of 1, so that compose can copy it pixel for
    // pixel. It covers the tiles, which go on being computed beneath it, until release.
    m_held = picture.convertToFormat(QImage::Format_RGB32);
    m_held.setDevicePixelRatio(1);
    m_releaseWhenComplete = false;
    m_frameStale = true;
    update();
}

void ExplorerView::release(bool whenComplete)
{
    if (m_held.isNull())
        return;
    // With whenComplete set and tiles outstanding, the picture stays and this flag makes
    // checkComplete call release(false) later. A plain release clears the flag and lets go at
    // once.
    m_releaseWhenComplete = whenComplete;
    if (!whenComplete || isComplete()) {
        m_held = QImage();
        m_frameStale = true;
        update();
    }
}

int ExplorerView::margin() const
{
    // The focus frame: a line of the highlight colour and a contrasting one
    // inside it.
    return std::max(2, qRound(2 * devicePixelRatioF())) + 1;
}

QSize ExplorerView::deviceSize() const
{
    // Rounded as Qt rounds the widget's area on the screen.
    const QSize all = size() * devicePixelRatioF();
    // A widget of 200 x 100 at ratio 1.5 covers 300 x 150 device pixels; less a margin of 4 on
    // each side, 292 x 142 are left for the picture. At least 1 x 1 remains, however small the
    // widget.
    return (all - QSize(2 * margin(), 2 * margin())).expandedTo(QSize(1, 1));
}

QPoint ExplorerView::pictureOrigin() const
{
    return QPoint(margin(), margin());
}

QPoint ExplorerView::devicePoint(const QPointF &logical) const
{
    const qreal scale = devicePixelRatioF();
    // The tiny addition keeps a product that rounding left just under a whole number from falling
    // to the pixel before. At ratio 2, logical 10 gives 20, less a margin of 5: 15. Points in the
    // margin come out negative or past the size, so callers that need a cell in the picture test
    // for that.
    return QPoint(qFloor(logical.x() * scale + 1e-6), qFloor(logical.y() * scale + 1e-6))
           - pictureOrigin();
}

// Called from paintEvent too, as the device pixel ratio can change with the logical size
// unchanged. At home the view is laid out anew for the size; elsewhere it is only resized.
void ExplorerView::syncSize()
{
    const QSize size = deviceSize();
    if (size == m_viewport.size())
        return;
    if (m_atHome)
        m_viewport.reset(size);
    else
        m_viewport.resize(size);
    viewChanged();
}

void ExplorerView::navigate(const Viewport &to, bool home)
{
    // Saved before m_viewport is overwritten, together with whether it was home, so that back()
    // restores both. A new move ends the forward history.
    m_back.emplace_back(m_viewport, m_atHome);
    m_forward.clear();
    m_viewport = to;
    m_atHome = home;
    // Tested against the new viewport. A selection left out of view is dropped here, whereas
    // panning and zooming keep it.
    if (m_selected && !inView(*m_selected)) {
        m_selected.reset();
        emit selectedCellChanged();
    }
    viewChanged();
    emit historyChanged();
}

bool ExplorerView::inView(const Cell &cell) const
{
    // Compares with the cells at two opposite corners, so a cell only partly visible at an edge
    // counts as in view.
    const QSize size = m_viewport.size();
    const Cell first = m_viewport.cellAt(QPoint(0, 0));
    const Cell last = m_viewport.cellAt(QPoint(size.width() - 1, size.height() - 1));
    return cell.row >= first.row && cell.row <= last.row && cell.column >= first.column
           && cell.column <= last.column;
}

void ExplorerView::home()
{
    // Worked out on a copy, because navigate still needs the present viewport for the history.
    Viewport v = m_viewport;
    v.reset(deviceSize());
    navigate(v, true);
}

void ExplorerView::zoomIn()
{
    // Zooming changes the viewport in place, with no history entry, so back() returns to the last
    // jump and not to each step.
    m_viewport.zoomIn(m_viewport.centre());
    m_atHome = false;
    viewChanged();
}

void ExplorerView::zoomOut()
{
    m_viewport.zoomOut(m_viewport.centre());
    m_atHome = false;
    viewChanged();
}

void ExplorerView::fit()
{
    // Fits the rows down to the lowest one now visible. The limits matter for a view above the
    // apex, whose bottom row is negative and becomes StartRows - 1, and for one reaching below the
    // last row.
    const Wide bottom = m_viewport.cellAt(QPoint(0, m_viewport.size().height() - 1)).row;
    const Wide last = std::clamp<Wide>(bottom, Viewport::StartRows - 1, Wide(residue::MaxRow));
    Viewport v = m_viewport;
    v.fit(deviceSize(), std::uint64_t(last));
    navigate(v, false);
}

void ExplorerView::goToRow(std::uint64_t n)
{
    Viewport v = m_viewport;
    v.goToRow(std::min(n, residue::MaxRow));
    navigate(v, false);
}

void ExplorerView::goToCell(std::uint64_t n, std::uint64_t k)
{
    // The row is limited first, as k is then limited by it: n = 5 with k = 9 goes to the cell of n
    // = 5, k = 5.
    n = std::min(n, residue::MaxRow);
    const Cell cell = cellOf(Wide(n), Wide(std::min(k, n)));
    Viewport v = m_viewport;
    v.centreOn(cell);
    navigate(v, false);
    selectCell(cell);
}

bool ExplorerView::back()
{
    if (m_back.empty())
        return false;
    // The present view goes to the other list first, so forward() can return to it. False means
    // that there was nothing to go back to and nothing changed.
    m_forward.emplace_back(m_viewport, m_atHome);
    std::tie(m_viewport, m_atHome) = m_back.back();
    m_back.pop_back();
    // The window may have had another size when this view was saved.
    m_viewport.resize(deviceSize());
    viewChanged();
    emit historyChanged();
    return true;
}

bool ExplorerView::forward()
{
    if (m_forward.empty())
        return false;
    m_back.emplace_back(m_viewport, m_atHome);
    std::tie(m_viewport, m_atHome) = m_forward.back();
    m_forward.pop_back();
    m_viewport.resize(deviceSize());
    viewChanged();
    emit historyChanged();
    return true;
}

QString ExplorerView::zoomText() const
{
    const Scale s = m_viewport.scale();
    // Cells of a pixel or more are given as pixels per cell, smaller ones as cells per pixel: 1
    // pixel for 4 cells gives "4", 2 pixels for 3 cells give "3/2".
    if (s.pixels >= s.cells) {
        if (s == Scale{ 1, 1 })
            return tr("1 pixel per cell");
        return tr("%1 pixels per cell").arg(QString::fromStdString(s.text()));
    }
    const QString per = s.pixels == 1 ? QString::number(s.cells)
                                      : QStringLiteral("%1/%2").arg(s.cells).arg(s.pixels);
    return tr("%1: %2 cells per pixel").arg(QString::fromStdString(s.text()), per);
}

// The common end of every change of view. m_tiles must know the new viewport before tiles are
// requested, and the inspected cell is checked because another cell can slide under a resting
// pointer. viewMoved is emitted each time, zoomChanged only if its text differs.
void ExplorerView::viewChanged()
{
    m_frameStale = true;
    m_tiles.setView(m_viewport, refines());
    // A tile that failed is tried once more when the view changes.
    m_tiles.viewChanged();
    requestTiles();
    update();
    checkInspected();
    emit viewMoved();
    const QString zoom = zoomText();
    if (zoom != m_lastZoom) {
        m_lastZoom = zoom;
        emit zoomChanged(zoom);
    }
}

void ExplorerView::requestTiles()
{
    // A hidden view asks for nothing.
    if (!m_colours || !m_modulus || m_viewport.size().isEmpty() || !isVisible())
        return;
    const auto requests = m_tiles.request();
    if (!requests)
        return; // the same tiles as last time
    m_stopped = false;
    // The refined tiles share one prepared frame over every tile in view.
    const view::Style style = state().style;
    std::shared_ptr<SharedFrame> shared;
    // More than one sample means that a refined pass is due, and only its tiles use the shared
    // frame.
    const int final = m_tiles.finalSamples();
    if (final > 1) {
        // The range includes both ends, hence the + 1: tiles 3 to 5 give an origin of 3 sides and
        // a width of 3 sides.
        const Tiles::Range range = m_tiles.range();
        view::Style refined = style;
        refined.samples = final;
        shared = std::make_shared<SharedFrame>(*m_modulus, refined);
        shared->across = m_viewport.across();
        shared->down = m_viewport.down();
        shared->x = Wide(range.x0) * TileSide;
        shared->y = Wide(range.y0) * TileSide;
        shared->size = QSize(int(range.x1 - range.x0 + 1) * TileSide,
                             int(range.y1 - range.y0 + 1) * TileSide);
    }
    std::vector<pool::Job> jobs;
    jobs.reserve(requests->size());
    for (const Tiles::Request &request : *requests)
        jobs.push_back(tileJob(request, style, request.key.samples > 1 ? shared : nullptr));
    // Jobs not started yet are dropped; the tiles still wanted are among the
    // new jobs, with the tokens they had.
    m_work->replace(std::move(jobs));
    // Every tile may be at hand already, and then no job would come back to report completion.
    checkComplete();
}

// A tile's work: on the shared frame where there is one, else on a frame of
// its own; its picture, or why there is none, goes to the view.
pool::Job ExplorerView::tileJob(const Tiles::Request &request, view::Style style,
                                const std::shared_ptr<SharedFrame> &shared)
{
    // What the job needs is copied here, modulus pointer and axes included, because the view may
    // move on while the job waits or runs.
    style.samples = request.key.samples;
    if (request.key.samples == 1)
        style.render = view::Render::Sampled; // the first, quick pass
    const TileKey key = request.key;
    const int generation = request.generation;
    const pool::CancelToken token = request.token;
    const auto started = request.started;
    const std::shared_ptr<const residue::Modulus> modulus = m_modulus;
    const view::Axis across = m_viewport.across(), down = m_viewport.down();
    const auto work = [this, key, generation, modulus, style, across, down, started, token,
                       shared]() -> deliver::Delivery {
        // Shared with the request, so m_tiles can tell a running job from one that was dropped
        // while still queued.
        started->store(true);
#ifdef VELMORA_TEST_HOOKS
        if (const auto check = tileCheck())
            (*check)();
#endif
        const Wide x = Wide(key.x) * TileSide, y = Wide(key.y) * TileSide;
        QImage image;
        // The tile's place is taken relative to the shared frame's origin. First-pass tiles have
        // no shared frame, and refined ones may get null from it; both then prepare a frame of a
        // single tile, unless cancelled.
        if (const auto frame = shared ? shared->get(token.flag()) : nullptr) {
            image = frame->render(QRect(int(x - shared->x), int(y - shared->y), TileSide, TileSide),
                                  false, token.flag(), 1);
        } else if (!token.cancelled()) {
            const auto own = view::Frame::prepare(*modulus, style, across, down, x, y,
                                                  QSize(TileSide, TileSide), token.flag(), 1);
            if (own)
                image = own->render(QRect(0, 0, TileSide, TileSide), false, token.flag(), 1);
        }
        // Tested before the null image, since a cancelled render may also come back empty and must
        // not be reported as a failure.
        if (token.cancelled())
            return {};
        if (image.isNull()) {
            // Empty without being cancelled: never left pending.
            return [this, key, generation] {
                tileFailed(key, generation, tr("no picture came back"));
            };
        }
        return [this, key, generation, image] { tileReady(key, generation, image); };
    };
    const auto failed = [this, key, generation](const QString &message) {
        tileFailed(key, generation, message);
    };
    return deliver::job(this, work, failed, {}, token);
}

void ExplorerView::tileReady(const TileKey &key, int generation, const QImage &image)
{
    // m_tiles decides by key and generation whether the picture is still wanted; a refused one
    // changes nothing on screen.
    if (!m_tiles.ready(key, generation, image))
        return;
    // Tiles of another scale are kept without a repaint, as the user may have zoomed while they
    // were computed.
    if (key.pixels == m_viewport.scale().pixels && key.cells == m_viewport.scale().cells) {
        m_frameStale = true;
        update();
    }
    checkComplete();
}

void ExplorerView::tileFailed(const TileKey &key, int generation, const QString &message)
{
    if (!m_tiles.failed(key, generation))
        return;
    // The frame is composed again so that the failed tile appears hatched.
    m_frameStale = true;
    update();
    emit problem(tr("Part of the view could not be computed (%1); it is tried again when the "
                    "view changes.")
                     .arg(message));
    checkComplete();
}

bool ExplorerView::isComplete() const
{
    // While new tables are being built the tiles of the old modulus may all be there, yet the view
    // is not what was asked for.
    if (!m_modulus || m_modulus->value() != m_wantedModulus || !m_colours)
        return false;
    return m_tiles.complete();
}

void ExplorerView::checkComplete()
{
    const bool complete = isComplete();
    // The held picture goes before the signal, so whoever hears completed() finds the tiles
    // showing. release(false) does not call back into this method.
    if (complete && m_releaseWhenComplete)
        release(false);
    // Emitted on the change from incomplete to complete only, however often this is called in
    // between.
    if (complete && !m_wasComplete) {
        m_wasComplete = true;
        emit completed();
    } else if (!complete) {
        m_wasComplete = false;
    }
}

// The frame: the margin, the tiles in view copied together in device
// pixels, the selected cell's outline and the focus frame.
void ExplorerView::compose()
{
    const QSize size = m_viewport.size();
    const int m = margin();
    const QSize all = size + QSize(2 * m, 2 * m);
    // The image is allocated again only when the size changes and is otherwise painted over.
    if (m_frame.size() != all)
        m_frame = QImage(all, QImage::Format_RGB32);
    // Painted in device pixels; the ratio is set again at the end.
    m_frame.setDevicePixelRatio(1);
    m_frame.fill(palette().color(QPalette::Window));
    const QRgb background = m_colours ? m_colours->background() : m_background;
    QPainter(&m_frame).fillRect(QRect(QPoint(m, m), size), QColor(background));
    const Wide x = m_viewport.originX(), y = m_viewport.originY();
    const QRect frameRect(QPoint(0, 0), size);
    const Tiles::Range r = m_tiles.range();
    if (!m_held.isNull()) {
        // A frame shown whole: nothing of the tiles, nor the selected cell's
        // outline over it.
        QPainter(&m_frame).drawImage(QPoint(m, m), m_held, QRect(QPoint(0, 0), size));
    }
    for (std::int64_t ty = r.y0; ty <= r.y1 && m_held.isNull(); ++ty) {
        for (std::int64_t tx = r.x0; tx <= r.x1; ++tx) {
            // The tile's corner relative to the picture, negative for tiles that begin left of or
            // above it. With the picture's origin 10 pixels into a tile, at.x() is -10 and the
            // intersection below cuts that tile's first 10 columns.
            const QPoint at(int(Wide(tx) * TileSide - x), int(Wide(ty) * TileSide - y));
            const QRect area = QRect(at, QSize(TileSide, TileSide)) & frameRect;
            if (m_tiles.hatched(tx, ty)) {
                hatch(m_frame, area.translated(m, m), 0xFF909090u, 0xFFE0E0E0u);
                continue;
            }
            const Tiles::Tile *tile = m_tiles.best(tx, ty);
            // Nothing to show yet, so the background filled in above stays.
            if (!tile)
                continue;
            const QImage &image = tile->image;
            // Whole rows are copied, without a painter. Source columns count from the tile's
            // corner and target columns from the frame's, hence at is subtracted on one side and
            // the margin added on the other. The tile must have 32-bit pixels, as the frame has.
            const std::size_t bytes = std::size_t(area.width()) * sizeof(QRgb);
            for (int row = area.top(); row <= area.bottom(); ++row) {
                const auto *from = reinterpret_cast<const QRgb *>(image.constScanLine(row - at.y()))
                                   + (area.left() - at.x());
                auto *to = reinterpret_cast<QRgb *>(m_frame.scanLine(row + m)) + area.left() + m;
                std::memcpy(to, from, bytes);
            }
        }
    }

    QPainter painter(&m_frame);
    const QColor outer = palette().color(QPalette::Highlight);
    // Black or white, whichever stands out against the highlight: a grey value under 128 takes
    // white.
    const QColor inner = qGray(outer.rgb()) < 128 ? Qt::white : Qt::black;
    // The selected cell: two rings just outside its pixels (over its
    // neighbours' edges), clipped to the picture.
    if (m_selected && m_held.isNull()) {
        const QRect cell = m_viewport.pixelsOf(*m_selected);
        // A cell that owns no pixel, as can happen zoomed out, gets no outline.
        if (!cell.isEmpty()) {
            painter.setClipRect(QRect(QPoint(m, m), size));
            const QRect ring = cell.translated(m, m);
            for (const auto &[grow, colour] : { std::pair{ 1, inner }, std::pair{ 2, outer } }) {
                // QRect's right and bottom are the last pixels inside, so they can be painted
                // directly: a cell on columns 10 to 19 gets its inner ring at 9 and 20, its outer
                // one at 8 and 21.
                const QRect rr = ring.adjusted(-grow, -grow, grow, grow);
                painter.fillRect(QRect(rr.left(), rr.top(), rr.width(), 1), colour);
                painter.fillRect(QRect(rr.left(), rr.bottom(), rr.width(), 1), colour);
                painter.fillRect(QRect(rr.left(), rr.top(), 1, rr.height()), colour);
                painter.fillRect(QRect(rr.right(), rr.top(), 1, rr.height()), colour);
            }
            painter.setClipping(false);
        }
    }
    if (hasFocus()) {
        // In the margin only: the outer line in the palette's highlight
        // colour, a contrasting one inside it.
        const QRect outside(QPoint(0, 0), all);
        // The two bands fill the margin exactly: with a margin of 3, the outer one is 2 thick from
        // the edge and the inner one 1 thick at offset 2, so the picture is not touched.
        const int w = m - 1;
        for (const auto &[band, t, colour] :
             { std::tuple{ 0, w, outer }, std::tuple{ w, 1, inner } }) {
            const QRect rr = outside.adjusted(band, band, -band, -band);
            painter.fillRect(QRect(rr.left(), rr.top(), rr.width(), t), colour);
            painter.fillRect(QRect(rr.left(), rr.bottom() - t + 1, rr.width(), t), colour);
            painter.fillRect(QRect(rr.left(), rr.top(), t, rr.height()), colour);
            painter.fillRect(QRect(rr.right() - t + 1, rr.top(), t, rr.height()), colour);
        }
    }
    painter.end();
    // With the ratio set, paintEvent's drawImage at logical (0, 0) puts one image pixel on one
    // device pixel, without scaling.
    m_frame.setDevicePixelRatio(devicePixelRatioF());
    m_frameStale = false;
}

void ExplorerView::paintEvent(QPaintEvent *)
{
    // Before the test for a stale frame, since a new size or ratio makes it stale.
    syncSize();
    if (m_frameStale || m_frame.devicePixelRatio() != devicePixelRatioF())
        compose();
    QPainter painter(this);
    // At fractional ratios the widget's area need not be a whole number of pixels: 101 logical at
    // 1.5 is 151.5, while the frame has 152. The fill covers what the frame might leave, as Qt
    // does not erase.
    if (QSizeF(size()) * devicePixelRatioF() != QSizeF(m_frame.size()))
        painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.drawImage(QPoint(0, 0), m_frame);
}

void ExplorerView::resizeEvent(QResizeEvent *)
{
    syncSize();
}

void ExplorerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stopped) {
        m_stopped = false;
        // Hiding may have cancelled the build of the wanted modulus, so it is started again.
        if (!m_modulus || m_modulus->value() != m_wantedModulus)
            setModulus(m_wantedModulus);
        // Otherwise m_tiles could take these for the same tiles as last time, and the cancelled
        // ones would not be requested.
        m_tiles.askAgain();
        requestTiles();
    }
}

void ExplorerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopAll();
}

void ExplorerView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Kept in device pixels, the unit in which the viewport is panned.
    m_dragFrom = devicePoint(event->position());
    m_dragged = false;
    setCursor(Qt::ClosedHandCursor);
}

void ExplorerView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = devicePoint(event->position());
    m_pointer = at;
    if (m_dragFrom && (event->buttons() & Qt::LeftButton)) {
        const QPoint delta = at - *m_dragFrom;
        // Moved along with each event, so delta is the step since the last one. Moves that stay
        // within one device pixel give a null delta and still count as a click on release.
        m_dragFrom = at;
        if (!delta.isNull()) {
            m_dragged = true;
            m_viewport.pan(delta);
            m_atHome = false;
            viewChanged();
            // viewChanged has already checked the inspected cell.
            return;
        }
    }
    checkInspected();
}

void ExplorerView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Worked out before m_dragFrom is cleared. A release whose press did not come to the view is
    // no click.
    const bool click = m_dragFrom && !m_dragged;
    m_dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
    if (click) {
        // A click without a drag selects the cell under the pointer.
        const QPoint at = devicePoint(event->position());
        if (QRect(QPoint(0, 0), m_viewport.size()).contains(at))
            selectCell(m_viewport.cellAt(at));
    }
}

void ExplorerView::wheelEvent(QWheelEvent *event)
{
    const QPoint at = devicePoint(event->position());
    m_pointer = at;
    // Turns are summed, as fine wheels and touchpads send less than the 120 of a full notch: three
    // events of 50 make 150, which zooms in once and leaves 30 for the next. The zoom is about the
    // pointer, not the centre.
    m_wheel += event->angleDelta().y();
    bool moved = false;
    for (; m_wheel >= 120; m_wheel -= 120, moved = true)
        m_viewport.zoomIn(at);
    for (; m_wheel <= -120; m_wheel += 120, moved = true)
        m_viewport.zoomOut(at);
    if (moved) {
        m_atHome = false;
        viewChanged();
    }
    event->accept();
}

void ExplorerView::leaveEvent(QEvent *)
{
    // With no pointer, the inspected cell falls back to the selected cell or the middle one.
    m_pointer.reset();
    checkInspected();
}

void ExplorerView::keyPressEvent(QKeyEvent *event)
{
    const QSize size = m_viewport.size();
    // An arrow key pans by an eighth of the picture, but at least one pixel, so that it still
    // moves a tiny view.
    const int across = std::max(1, size.width() / 8), down = std::max(1, size.height() / 8);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool alt = event->modifiers() & Qt::AltModifier;
    // Arrows with modifiers are dealt with first and return; plain ones break out to the second
    // switch, which pans. For left and right, Alt is tested before Shift.
    switch (event->key()) {
    case Qt::Key_Left:
        if (alt)
            back();
        else if (shift)
            moveSelection(-1, 0);
        else
            break;
        return;
    case Qt::Key_Right:
        if (alt)
            forward();
        else if (shift)
            moveSelection(1, 0);
        else
            break;
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (shift) {
            moveSelection(0, event->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        break;
    default:
        break;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        // The picture moves opposite to the key: panning it to the right brings what lies on the
        // left into view.
        m_viewport.pan(QPoint(across, 0));
        break;
    case Qt::Key_Right:
        m_viewport.pan(QPoint(-across, 0));
        break;
    case Qt::Key_Up:
        m_viewport.pan(QPoint(0, down));
        break;
    case Qt::Key_Down:
        m_viewport.pan(QPoint(0, -down));
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomIn();
        return;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoomOut();
        return;
    case Qt::Key_Home:
        home();
        return;
    case Qt::Key_F:
        // Shift and the keypad flag do not matter, but F with Ctrl, Alt or Meta is left to the
        // base class.
        if (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) {
            QWidget::keyPressEvent(event);
            return;
        }
        fit();
        return;
    case Qt::Key_PageUp:
        // Only a request: the view does not change its own modulus here.
        emit modulusStepRequested(shift ? 10 : 1);
        return;
    case Qt::Key_PageDown:
        emit modulusStepRequested(shift ? -10 : -1);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Only the panning keys get here; zoomIn, zoomOut, home and fit update the view themselves.
    m_atHome = false;
    viewChanged();
}

void ExplorerView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The focus frame is part of m_frame, so update() alone would paint the old one again.
    m_frameStale = true;
    update();
}

void ExplorerView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_frameStale = true;
    update();
}

void ExplorerView::selectCell(const Cell &cell)
{
    // The same cell again emits nothing. Cells outside the triangle are accepted as well.
    if (m_selected && *m_selected == cell)
        return;
    m_selected = cell;
    m_frameStale = true;
    update();
    emit selectedCellChanged();
    checkInspected();
}

void ExplorerView::moveSelection(int dx, int dy)
{
    // Without a selection the step starts from the middle cell of the view.
    Cell cell = m_selected ? *m_selected : m_viewport.cellAt(m_viewport.centre());
    cell.column += dx;
    // Kept within the rows and columns that exist, so a step at a limit stays on the same cell and
    // is announced again.
    cell.row = std::clamp<Wide>(cell.row + dy, 0, Wide(residue::MaxRow));
    cell.column = std::clamp(cell.column, view::MinColumn, view::MaxColumn);
    // Keyboard users inspect the selected cell, wherever the pointer is.
    m_pointer.reset();
    // Revealed before it is selected, as inspectedCell passes over a selected cell that is out of
    // view.
    m_viewport.reveal(cell);
    m_atHome = false;
    viewChanged();
    selectCell(cell);
    announceCell();
}

// Screen readers hear the cell that the keyboard moved to.
void ExplorerView::announceCell()
{
    if (!m_selected)
        return;
    const Cell cell = *m_selected;
    QString text;
    // Tested first, because the binomial below takes row and position as unsigned numbers, which
    // suits only cells inside the triangle.
    if (!cell.inTriangle()) {
        text = tr("Selected cell n = %1, k = %2: outside the triangle.")
                   .arg(QString::fromStdString(toString(cell.row)),
                        QString::fromStdString(toString(cell.position())));
    } else if (m_modulus) {
        text = tr("Selected cell n = %1, k = %2: C(n, k) mod %3 = %4.")
                   .arg(QString::fromStdString(toString(cell.row)),
                        QString::fromStdString(toString(cell.position())))
                   .arg(m_modulus->value())
                   .arg(m_modulus->binomial(std::uint64_t(cell.row), std::uint64_t(cell.position())));
    } else {
        text = tr("Selected cell n = %1, k = %2.")
                   .arg(QString::fromStdString(toString(cell.row)),
                        QString::fromStdString(toString(cell.position())));
    }
    announce(text);
}

void ExplorerView::announce(const QString &text)
{
    if (m_baseDescription.isNull())
        m_baseDescription = accessibleDescription();
    // The new text comes first, so that it is heard before the standing description.
    setAccessibleDescription(m_baseDescription.isEmpty() ? text
                                                         : text + QLatin1Char(' ') + m_baseDescription);
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

Cell ExplorerView::inspectedCell() const
{
    // The pointer wins while it is over the picture itself, then a selected cell in view, then the
    // middle cell, so there is an answer in every case.
    if (m_pointer && QRect(QPoint(0, 0), m_viewport.size()).contains(*m_pointer))
        return m_viewport.cellAt(*m_pointer);
    if (m_selected && inView(*m_selected))
        return *m_selected;
    return m_viewport.cellAt(m_viewport.centre());
}

void ExplorerView::checkInspected()
{
    const Cell cell = inspectedCell();
    // Compared with the last cell reported, so callers may call this after any change and
    // listeners hear only of a different cell.
    if (m_inspected && *m_inspected == cell)
        return;
    m_inspected = cell;
    emit inspectedCellChanged();
}

} // namespace explorer
