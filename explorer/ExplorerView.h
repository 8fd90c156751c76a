#ifndef EXPLORERVIEW_H
#define EXPLORERVIEW_H

#include "explorer/Tiles.h"
#include "pool/Pool.h"
#include "view/Frame.h"
#include "view/ViewPicture.h"
#include "view/Viewport.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace explorer {

// The view model's names, as the explorer uses them.
using view::Cell;
using view::cellOf;
using view::floorDiv;
using view::floorMod;
using view::Scale;
using view::toString;
using view::Viewport;
using view::Wide;

// The explorer's picture of the triangle: any part of it at any zoom level,
// computed tile by tile on the program's pool of threads (pool/Pool.h)
// so that the window never waits for it. What is already computed moves at
// once when the view is panned; the rest follows as it arrives, and tiles
// that went out of view are cancelled. Zoomed out, each pixel first shows
// the cell under its centre and is then refined, while the view stays still,
// to the exact share of its cells where the colours allow (view/Density.h),
// else to the mean of 4 x 4 jittered samples (supersampling); either can be
// turned off.
//
// The picture is drawn inside a margin that holds the focus frame, so that
// the frame never hides a cell.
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
    // Cells outside the triangle take view::outsideColour().
    void setScheme(picture::Mode mode, std::uint64_t prime, QRgb foreground, QRgb background);
    // The palette (Palettes.h), used where it fits the mode and the modulus
    // (a ramp in mask mode colours exact densities); null: the default. The
    // residue classes shown (residues and mask modes; those below the
    // modulus count); empty: all. Taken at once, or (now false) with the
    // next scheme or modulus.
    void setPalette(const picture::Palette *palette, std::vector<std::uint32_t> classes, bool now);
    // The colours shown (nothing until the first tables are built).
    std::optional<picture::Colours> colours() const { return m_colours; }
    // What the view shows, for exports and the command line (valid once
    // colours() is).
    view::ViewState state() const;

    // Supersampling zoomed out (on by default): 4 x 4 jittered samples a
    // pixel, where exact densities are not shown.
    void setSupersampling(bool on);
    bool supersampling() const { return m_supersampling; }
    // Exact densities zoomed out where the colours allow (on by default),
    // and their contrast.
    void setExactDensity(bool on);
    bool exactDensity() const { return m_exact; }
    void setContrast(view::Contrast contrast);
    view::Contrast contrast() const { return m_contrast; }
    // What a pixel zoomed out shows now: the densities' legend, or that its
    // shade is estimated from samples; empty where pixels are no larger
    // than cells.
    QString shadingText() const;
    // Zeros written in cells (in a quieter tone; on by default), or not.
    void setShowZeros(bool on);
    bool showZeros() const { return m_zeros; }

    const Viewport &viewport() const { return m_viewport; }
    // Any valid scale (view::validScale), between the zoom levels too.
    void setViewport(const Viewport &viewport);
    // As setViewport, remembered as Go to is (Back returns from it).
    void goToViewport(const Viewport &viewport);
    // The size of the picture in device pixels, and where its top left lies
    // in the widget's device pixels (inside the margin of the focus frame).
    QSize deviceSize() const;
    QPoint pictureOrigin() const;

    // The start view: rows 0..255 fitted in, the apex at the top middle.
    void home();
    void zoomIn();
    void zoomOut();
    // Zooms out until rows 0 down to the deepest row in view (at least 255,
    // at most 10^18) fit, the apex at the top middle.
    void fit();
    // Row n across the middle, its left end (where the pattern is) near the
    // left edge.
    void goToRow(std::uint64_t n);
    // Cell (n, k) in the middle, selected.
    void goToCell(std::uint64_t n, std::uint64_t k);
    // The views reached by Go to, Fit and Home, back and forward (Alt+Left,
    // Alt+Right in the view). False where there is none.
    bool back();
    bool forward();
    bool canGoBack() const { return !m_back.empty(); }
    bool canGoForward() const { return !m_forward.empty(); }

    // "4 pixels per cell", "1/1024: 1024 cells per pixel".
    QString zoomText() const;

    // The selected cell (Shift+arrow keys, a click), if any.
    std::optional<Cell> selectedCell() const { return m_selected; }
    void selectCell(const Cell &cell);
    // The cell under the pointer while it is over the view, else the
    // selected cell while it is in view, else the cell at the middle of the
    // view.
    Cell inspectedCell() const;

    // True when every tile in view is computed (and refined) for the modulus
    // and colours asked for.
    bool isComplete() const;

    // A picture shown whole in place of the tiles (a frame of a sweep or a
    // flight: the view's device pixels, its top left at the picture's),
    // until it is released: at once, or once the view is complete, so that
    // the screen never shows a picture in part.
    void hold(const QImage &picture);
    void release(bool whenComplete);
    bool holding() const { return !m_held.isNull(); }

    // Tells screen readers `text`, as the view's description followed by
    // its usual one.
    void announce(const QString &text);

    // Cancels all work at once and returns (the window closes, the view is
    // hidden); showing the view again asks for it anew.
    void stopAll();

#ifdef VELMORA_TEST_HOOKS
    // For tests, in their copy of the library only: called at the start of
    // every tile's work, on the pool's thread; an exception it throws is
    // that tile's failure. Empty: none.
    static void setTileCheck(std::function<void()> check);
#endif

signals:
    // What shadingText() says may have changed (not for the zoom: zoomChanged).
    void shadingChanged();
    // Page Up / Page Down (with Shift: by 10).
    void modulusStepRequested(int delta);
    void inspectedCellChanged();
    void selectedCellChanged();
    // The tables of a new modulus are in use.
    void modulusShown();
    // The view has become complete.
    void completed();
    // Something went wrong (a tile could not be computed, the digits' font
    // is missing): a message for the status bar.
    void problem(const QString &message);
    void zoomChanged(const QString &text);
    void historyChanged();
    // The viewport changed (moved, zoomed, resized).
    void viewMoved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool refines() const;
    struct SharedFrame;

    int margin() const;

    QPoint devicePoint(const QPointF &logical) const;
    void syncSize();
    void viewChanged();
    // Go to, Home, Fit and the end of a flight: a selected
    // cell left out of view is no longer selected.
    void navigate(const Viewport &to, bool home);
    // True when the cell lies in the rows and columns the view shows.
    bool inView(const Cell &cell) const;
    void rebuildColours();
    void dropTiles();
    void requestTiles();
    void tileReady(const TileKey &key, int generation, const QImage &image);
    void tileFailed(const TileKey &key, int generation, const QString &message);
    pool::Job tileJob(const Tiles::Request &request, view::Style style,
                      const std::shared_ptr<SharedFrame> &shared);
    void modulusBuilt(std::shared_ptr<const residue::Modulus> modulus, quint64 request);
    void compose();
    void checkInspected();
    void checkComplete();
    void moveSelection(int dx, int dy);
    void announceCell();

    Viewport m_viewport;
    bool m_atHome = true;
    QImage m_frame;
    bool m_frameStale = true;
    QString m_lastZoom;

    std::uint32_t m_wantedModulus = 2;
    quint64 m_modulusRequest = 0;
    std::shared_ptr<const residue::Modulus> m_modulus;
    picture::Mode m_mode = picture::Mode::Mask;
    std::uint64_t m_prime = 0;
    QRgb m_foreground = 0xFF000000, m_background = 0xFFFFFFFF;
    const picture::Palette *m_palette = nullptr;
    std::vector<std::uint32_t> m_classes;
    std::optional<picture::Colours> m_colours;
    bool m_supersampling = true;
    bool m_exact = true;
    view::Contrast m_contrast = view::Contrast::Auto;
    bool m_zeros = true;

    // Which tiles to ask for, and the ones computed.
    Tiles m_tiles;
    bool m_wasComplete = false;
    bool m_stopped = false;

    std::vector<std::pair<Viewport, bool>> m_back, m_forward;

    std::optional<QPoint> m_pointer; // picture pixel under the pointer
    std::optional<QPoint> m_dragFrom;
    bool m_dragged = false;
    int m_wheel = 0;
    std::optional<Cell> m_inspected;
    std::optional<Cell> m_selected;
    QString m_baseDescription;
    QImage m_held;
    bool m_releaseWhenComplete = false;
    QString m_fontProblem; // the digits' font is missing: said once

    // Declared last, so destroyed first: their destructors cancel the jobs
    // and wait for the running ones before anything they use goes.
    std::unique_ptr<pool::Queue> m_first; // the modulus's tables
    std::unique_ptr<pool::Queue> m_work;  // tiles
};

} // namespace explorer

#endif
