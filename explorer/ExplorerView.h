#ifndef EXPLORERVIEW_H
#define EXPLORERVIEW_H

#include "Frame.h"
#include "Viewport.h"
#include "Workers.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <map>
#include <memory>
#include <optional>

namespace explorer {

// The explorer's picture of the triangle: any part of it at any zoom level,
// computed tile by tile on a pool of threads so that the window never waits
// for it. What is already computed moves at once when the view is panned;
// the rest follows as it arrives, and tiles that went out of view are
// cancelled.
class ExplorerView : public QWidget
{
    Q_OBJECT

public:
    explicit ExplorerView(QWidget *parent = nullptr);
    ~ExplorerView() override;

    // The modulus; its tables are built off this thread, and until they are
    // the picture of the modulus before stays.
    void setModulus(std::uint32_t modulus);
    std::uint32_t modulus() const { return m_wantedModulus; }
    // The tables of the modulus shown (null until the first ones are built).
    std::shared_ptr<const residue::Modulus> shownModulus() const { return m_modulus; }

    // The colours: mode, prime for the valuation (0, or one that does not
    // divide the modulus: its smallest prime factor), foreground, background.
    void setScheme(picture::Mode mode, std::uint64_t prime, QRgb foreground, QRgb background);
    // The colours shown (nothing until the first tables are built).
    std::optional<picture::Colours> colours() const { return m_colours; }

    const Viewport &viewport() const { return m_viewport; }
    void setViewport(const Viewport &viewport);
    // The size of the view in device pixels.
    QSize deviceSize() const;

    // The start view: rows 0..255 fitted in, the apex at the top middle.
    void home();
    void zoomIn();
    void zoomOut();
    void goToRow(std::uint64_t n);

    // The cell under the pointer, or at the centre of the view when the
    // pointer is elsewhere.
    Cell inspectedCell() const;

    // True when every tile in view is computed for the modulus and colours
    // asked for.
    bool isComplete() const;

signals:
    // Page Up / Page Down (with Shift: by 10).
    void modulusStepRequested(int delta);
    void inspectedCellChanged();
    // The tables of a new modulus are in use.
    void modulusShown();
    // The view has become complete.
    void completed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    static constexpr int TileSide = 128;

    struct TileKey
    {
        Level level;
        std::int64_t x = 0, y = 0; // in tiles
        bool operator<(const TileKey &other) const
        {
            if (level != other.level)
                return level < other.level;
            return x != other.x ? x < other.x : y < other.y;
        }
    };
    struct Tile
    {
        QImage image;
        int generation = 0;
        quint64 used = 0;
    };

    // The tiles in view: level, generation and the range of tile indices.
    struct Range
    {
        Level level;
        int generation = -1;
        std::int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
        bool operator==(const Range &o) const
        {
            return level == o.level && generation == o.generation && x0 == o.x0 && x1 == o.x1
                   && y0 == o.y0 && y1 == o.y1;
        }
    };
    Range visibleRange() const;

    QPoint devicePoint(const QPointF &logical) const;
    void syncSize();
    void viewChanged();
    void rebuildColours();
    void dropTiles();
    void requestTiles();
    void tileReady(const TileKey &key, int generation, const QImage &image);
    void modulusBuilt(std::shared_ptr<const residue::Modulus> modulus, quint64 request);
    void compose();
    void checkInspected();
    void checkComplete();
    std::vector<TileKey> visibleTiles() const;

    Viewport m_viewport;
    bool m_atHome = true;
    QImage m_frame;
    bool m_frameStale = true;

    std::uint32_t m_wantedModulus = 2;
    quint64 m_modulusRequest = 0;
    std::shared_ptr<const residue::Modulus> m_modulus;
    picture::Mode m_mode = picture::Mode::Mask;
    std::uint64_t m_prime = 0;
    QRgb m_foreground = 0xFF000000, m_background = 0xFFFFFFFF;
    std::optional<picture::Colours> m_colours;

    int m_generation = 0;
    quint64 m_clock = 0;
    std::map<TileKey, Tile> m_tiles;
    // A tile asked for: cancelled when it goes out of view, started once
    // a worker takes it.
    struct Job
    {
        std::atomic<bool> cancel{ false };
        std::atomic<bool> started{ false };
    };
    std::map<TileKey, std::shared_ptr<Job>> m_pending;
    std::unique_ptr<Workers> m_workers;
    bool m_wasComplete = false;
    Range m_requested;  // the tiles last asked for

    std::optional<QPoint> m_pointer;  // device pixel under the pointer
    std::optional<QPoint> m_dragFrom;
    int m_wheel = 0;
    std::optional<Cell> m_inspected;
};

} // namespace explorer

#endif
