#include "ExplorerView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QtMath>

#include <algorithm>
#include <cstring>
#include <set>

namespace explorer {

namespace {

// The smallest prime factor of m, and whether p divides m.
bool divides(std::uint64_t p, std::uint32_t m)
{
    return p >= 2 && m % p == 0 && residue::isPrime(p);
}

} // namespace

ExplorerView::ExplorerView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
    setMinimumSize(64, 64);
    m_workers = std::make_unique<Workers>();
}

ExplorerView::~ExplorerView()
{
    for (auto &pending : m_pending)
        pending.second->cancel = true;
    m_workers.reset();
}

void ExplorerView::setModulus(std::uint32_t modulus)
{
    if (modulus < residue::MinModulus || modulus > residue::MaxModulus)
        return;
    m_wantedModulus = modulus;
    const quint64 request = ++m_modulusRequest;
    if (m_modulus && m_modulus->value() == modulus) {
        modulusBuilt(m_modulus, request);
        return;
    }
    m_wasComplete = false;
    // Building the tables takes a moment for the largest moduli.
    m_workers->runFirst([this, modulus, request] {
        auto built = std::make_shared<const residue::Modulus>(modulus);
        QMetaObject::invokeMethod(
            this, [this, built, request] { modulusBuilt(built, request); },
            Qt::QueuedConnection);
    });
}

void ExplorerView::modulusBuilt(std::shared_ptr<const residue::Modulus> modulus, quint64 request)
{
    if (request != m_modulusRequest)
        return;
    const bool changed = !m_modulus || m_modulus->value() != modulus->value();
    m_modulus = std::move(modulus);
    if (changed || !m_colours) {
        rebuildColours();
        emit modulusShown();
    } else {
        checkComplete();
    }
}

void ExplorerView::setScheme(picture::Mode mode, std::uint64_t prime, QRgb foreground,
                             QRgb background)
{
    m_mode = mode;
    m_prime = prime;
    m_foreground = foreground;
    m_background = background;
    if (m_modulus)
        rebuildColours();
}

void ExplorerView::rebuildColours()
{
    const std::uint32_t m = m_modulus->value();
    m_colours.emplace(m_mode, m, divides(m_prime, m) ? m_prime : 0, m_foreground, m_background);
    dropTiles();
    requestTiles();
}

// Tiles of other colours stay on screen until their replacements come.
void ExplorerView::dropTiles()
{
    ++m_generation;
    for (auto &pending : m_pending)
        pending.second->cancel = true;
    m_pending.clear();
    m_wasComplete = false;
}

void ExplorerView::setViewport(const Viewport &viewport)
{
    m_viewport = viewport;
    m_atHome = false;
    viewChanged();
}

QSize ExplorerView::deviceSize() const
{
    // Rounded as Qt rounds the widget's area on the screen.
    return size() * devicePixelRatioF();
}

QPoint ExplorerView::devicePoint(const QPointF &logical) const
{
    const qreal scale = devicePixelRatioF();
    return QPoint(qFloor(logical.x() * scale + 1e-6), qFloor(logical.y() * scale + 1e-6));
}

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

void ExplorerView::home()
{
    m_viewport.reset(deviceSize());
    m_atHome = true;
    viewChanged();
}

void ExplorerView::zoomIn()
{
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

void ExplorerView::goToRow(std::uint64_t n)
{
    m_viewport.goToRow(std::min(n, residue::MaxRow));
    m_atHome = false;
    viewChanged();
}

void ExplorerView::viewChanged()
{
    m_frameStale = true;
    requestTiles();
    update();
    checkInspected();
}

ExplorerView::Range ExplorerView::visibleRange() const
{
    const Wide x = m_viewport.originX(), y = m_viewport.originY();
    const QSize size = m_viewport.size();
    Range range;
    range.level = m_viewport.level();
    range.generation = m_generation;
    range.x0 = std::int64_t(floorDiv(x, TileSide));
    range.x1 = std::int64_t(floorDiv(x + size.width() - 1, TileSide));
    range.y0 = std::int64_t(floorDiv(y, TileSide));
    range.y1 = std::int64_t(floorDiv(y + size.height() - 1, TileSide));
    return range;
}

std::vector<ExplorerView::TileKey> ExplorerView::visibleTiles() const
{
    const Wide x = m_viewport.originX(), y = m_viewport.originY();
    const QSize size = m_viewport.size();
    const Range r = visibleRange();
    std::vector<TileKey> keys;
    keys.reserve(std::size_t((r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1)));
    for (std::int64_t ty = r.y0; ty <= r.y1; ++ty)
        for (std::int64_t tx = r.x0; tx <= r.x1; ++tx)
            keys.push_back({ r.level, tx, ty });
    // The middle first.
    const Wide cx = x + size.width() / 2, cy = y + size.height() / 2;
    auto distance = [&](const TileKey &key) {
        const Wide dx = Wide(key.x) * TileSide + TileSide / 2 - cx;
        const Wide dy = Wide(key.y) * TileSide + TileSide / 2 - cy;
        return dx * dx + dy * dy;
    };
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const TileKey &a, const TileKey &b) { return distance(a) < distance(b); });
    return keys;
}

void ExplorerView::requestTiles()
{
    if (!m_colours || m_viewport.size().isEmpty())
        return;
    // A move within the same tiles asks for nothing new.
    const Range range = visibleRange();
    if (range == m_requested)
        return;
    m_requested = range;
    const std::vector<TileKey> keys = visibleTiles();
    const std::set<TileKey> wanted(keys.begin(), keys.end());

    // Whatever went out of view is no longer computed.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (wanted.count(it->first)) {
            ++it;
        } else {
            it->second->cancel = true;
            it = m_pending.erase(it);
        }
    }

    // The queue, the middle first: every tile missing that no worker has
    // started on yet.
    ++m_clock;
    std::vector<std::function<void()>> queue;
    for (const TileKey &key : keys) {
        const auto tile = m_tiles.find(key);
        if (tile != m_tiles.end()) {
            tile->second.used = m_clock;
            if (tile->second.generation == m_generation)
                continue;
        }
        std::shared_ptr<Job> &job = m_pending[key];
        if (!job)
            job = std::make_shared<Job>();
        else if (job->started)
            continue;
        const std::shared_ptr<const residue::Modulus> modulus = m_modulus;
        const picture::Colours colours = *m_colours;
        const int generation = m_generation;
        queue.push_back([this, key, generation, modulus, colours, job] {
            if (job->cancel || job->started.exchange(true))
                return;
            const QImage image =
                renderPixels(*modulus, colours, key.level, Wide(key.x) * TileSide,
                             Wide(key.y) * TileSide, QSize(TileSide, TileSide), true,
                             &job->cancel, 1);
            if (image.isNull())
                return;
            QMetaObject::invokeMethod(
                this, [this, key, generation, image] { tileReady(key, generation, image); },
                Qt::QueuedConnection);
        });
    }
    m_workers->replaceQueue(std::move(queue));

    // Keep a few screens' worth of tiles, the ones seen last.
    const std::size_t keep = std::max<std::size_t>(64, 4 * keys.size());
    if (m_tiles.size() > keep) {
        std::vector<std::pair<quint64, TileKey>> byAge;
        byAge.reserve(m_tiles.size());
        for (const auto &tile : m_tiles)
            byAge.emplace_back(tile.second.used, tile.first);
        std::nth_element(byAge.begin(), byAge.begin() + std::ptrdiff_t(m_tiles.size() - keep),
                         byAge.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (std::size_t i = 0; i < m_tiles.size() - keep; ++i)
            m_tiles.erase(byAge[i].second);
    }
    checkComplete();
}

void ExplorerView::tileReady(const TileKey &key, int generation, const QImage &image)
{
    if (generation != m_generation)
        return;
    const auto pending = m_pending.find(key);
    if (pending != m_pending.end()) {
        pending->second->cancel = true; // a copy still queued has nothing to do
        m_pending.erase(pending);
    }
    Tile &tile = m_tiles[key];
    tile.image = image;
    tile.generation = generation;
    tile.used = m_clock;
    if (key.level == m_viewport.level()) {
        m_frameStale = true;
        update();
    }
    checkComplete();
}

bool ExplorerView::isComplete() const
{
    if (!m_modulus || m_modulus->value() != m_wantedModulus || !m_colours)
        return false;
    const Range r = visibleRange();
    for (std::int64_t ty = r.y0; ty <= r.y1; ++ty) {
        for (std::int64_t tx = r.x0; tx <= r.x1; ++tx) {
            const auto tile = m_tiles.find({ r.level, tx, ty });
            if (tile == m_tiles.end() || tile->second.generation != m_generation)
                return false;
        }
    }
    return true;
}

void ExplorerView::checkComplete()
{
    const bool complete = m_pending.empty() && isComplete();
    if (complete && !m_wasComplete) {
        m_wasComplete = true;
        emit completed();
    } else if (!complete) {
        m_wasComplete = false;
    }
}

// The frame: the tiles in view copied together, in device pixels.
void ExplorerView::compose()
{
    const QSize size = m_viewport.size();
    if (m_frame.size() != size)
        m_frame = QImage(size, QImage::Format_RGB32);
    m_frame.fill(m_colours ? m_colours->background() : m_background);
    const Wide x = m_viewport.originX(), y = m_viewport.originY();
    const QRect frameRect(QPoint(0, 0), size);
    const Range r = visibleRange();
    for (std::int64_t ty = r.y0; ty <= r.y1; ++ty) {
        for (std::int64_t tx = r.x0; tx <= r.x1; ++tx) {
            const TileKey key{ r.level, tx, ty };
            const auto tile = m_tiles.find(key);
            if (tile == m_tiles.end())
                continue;
            const QImage &image = tile->second.image;
            const QPoint at(int(Wide(key.x) * TileSide - x), int(Wide(key.y) * TileSide - y));
            const QRect area = QRect(at, image.size()) & frameRect;
            const std::size_t bytes = std::size_t(area.width()) * sizeof(QRgb);
            for (int row = area.top(); row <= area.bottom(); ++row) {
                const auto *from = reinterpret_cast<const QRgb *>(image.constScanLine(row - at.y()))
                                   + (area.left() - at.x());
                auto *to = reinterpret_cast<QRgb *>(m_frame.scanLine(row)) + area.left();
                std::memcpy(to, from, bytes);
            }
        }
    }
    m_frame.setDevicePixelRatio(devicePixelRatioF());
    m_frameStale = false;
}

void ExplorerView::paintEvent(QPaintEvent *)
{
    syncSize();
    if (m_frameStale || m_frame.devicePixelRatio() != devicePixelRatioF())
        compose();
    QPainter painter(this);
    if (QSizeF(size()) * devicePixelRatioF() != QSizeF(m_frame.size()))
        painter.fillRect(rect(), QColor(m_colours ? m_colours->background() : m_background));
    painter.drawImage(QPoint(0, 0), m_frame);
    if (hasFocus()) {
        // A frame two device pixels wide, in the palette's highlight colour
        // with a contrasting inner line, so it shows on any picture.
        painter.save();
        const qreal scale = devicePixelRatioF();
        painter.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale));
        const QRect all(QPoint(0, 0), deviceSize());
        const int w = std::max(2, qRound(2 * scale));
        const QColor outer = palette().color(QPalette::Highlight);
        const QColor inner = qGray(outer.rgb()) < 128 ? Qt::white : Qt::black;
        for (const auto &[band, colour] : { std::pair{ 0, outer }, std::pair{ w, inner } }) {
            const QRect r = all.adjusted(band, band, -band, -band);
            const int t = band ? 1 : w;
            painter.fillRect(QRect(r.left(), r.top(), r.width(), t), colour);
            painter.fillRect(QRect(r.left(), r.bottom() - t + 1, r.width(), t), colour);
            painter.fillRect(QRect(r.left(), r.top(), t, r.height()), colour);
            painter.fillRect(QRect(r.right() - t + 1, r.top(), t, r.height()), colour);
        }
        painter.restore();
    }
}

void ExplorerView::resizeEvent(QResizeEvent *)
{
    syncSize();
}

void ExplorerView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragFrom = devicePoint(event->position());
    setCursor(Qt::ClosedHandCursor);
}

void ExplorerView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = devicePoint(event->position());
    m_pointer = at;
    if (m_dragFrom && (event->buttons() & Qt::LeftButton)) {
        const QPoint delta = at - *m_dragFrom;
        m_dragFrom = at;
        if (!delta.isNull()) {
            m_viewport.pan(delta);
            m_atHome = false;
            viewChanged();
            return;
        }
    }
    checkInspected();
}

void ExplorerView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
}

void ExplorerView::wheelEvent(QWheelEvent *event)
{
    const QPoint at = devicePoint(event->position());
    m_pointer = at;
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
    m_pointer.reset();
    checkInspected();
}

void ExplorerView::keyPressEvent(QKeyEvent *event)
{
    const QSize size = m_viewport.size();
    const int across = std::max(1, size.width() / 8), down = std::max(1, size.height() / 8);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left:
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
    case Qt::Key_PageUp:
        emit modulusStepRequested(shift ? 10 : 1);
        return;
    case Qt::Key_PageDown:
        emit modulusStepRequested(shift ? -10 : -1);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    m_atHome = false;
    viewChanged();
}

void ExplorerView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void ExplorerView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

Cell ExplorerView::inspectedCell() const
{
    return m_viewport.cellAt(m_pointer.value_or(m_viewport.centre()));
}

void ExplorerView::checkInspected()
{
    const Cell cell = inspectedCell();
    if (m_inspected && *m_inspected == cell)
        return;
    m_inspected = cell;
    emit inspectedCellChanged();
}

} // namespace explorer
