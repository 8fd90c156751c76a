#ifndef EXPLORER_TILES_H
#define EXPLORER_TILES_H

#include "pool/Pool.h"
#include "view/Viewport.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace explorer {

// A tile of the explorer's view: a square of Tiles::Side x Tiles::Side
// global pixels of one lattice (scale and phase), at one number of samples.
struct TileKey
{
    std::uint64_t pixels = 1, cells = 1;
    view::Wide phaseX = 0, phaseY = 0;
    int samples = 1;
    std::int64_t x = 0, y = 0; // in tiles
    auto tuple() const { return std::tie(pixels, cells, phaseX, phaseY, samples, x, y); }
    bool operator<(const TileKey &o) const { return tuple() < o.tuple(); }
    bool operator==(const TileKey &o) const { return tuple() == o.tuple(); }
};

// Which tiles the explorer's view asks for, and the ones it has: the cache
// of computed tiles, the tiles under way, the tiles whose work failed, and
// whether the view is complete. It computes nothing and knows no widget: the
// view runs the work its requests describe and hands the results back.
//
// Tiles are asked for the middle of the view first, one sample a pixel for
// every tile before the refined ones (zoomed out, with supersampling). Each
// change of colours starts a new generation: tiles of older ones stay to be
// shown until their replacements come, but no longer count. A tile whose
// work failed is hatched and asked for once more at the next change of view;
// failing again, it stays hatched until the colours change. The cache keeps
// a few screens' worth of tiles, the ones used last.
class Tiles
{
public:
    static constexpr int Side = 128;

    struct Tile
    {
        QImage image;
        int generation = 0;
        std::uint64_t used = 0; // the request that last wanted it
    };

    // The tiles in view: their lattice (x and y unused), the generation, the
    // samples they end up with and the range of their indices.
    struct Range
    {
        TileKey lattice;
        int generation = -1;
        int samples = 1;
        std::int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
        bool operator==(const Range &o) const
        {
            return lattice == o.lattice && generation == o.generation && samples == o.samples
                   && x0 == o.x0 && x1 == o.x1 && y0 == o.y0 && y1 == o.y1;
        }
    };

    // A tile to compute. Its work sets `started` first (a tile under way is
    // not asked for again), stops when `token` is cancelled, and gives its
    // result to ready() or failed() with `generation`.
    struct Request
    {
        TileKey key;
        int generation = 0;
        pool::CancelToken token;
        std::shared_ptr<std::atomic<bool>> started;
    };

    // The view: where it looks, and whether pixels that cover more than one
    // cell are refined to view::MaxSamples x view::MaxSamples samples.
    void setView(const view::Viewport &viewport, bool supersampling);
    // The samples the view's tiles end up with (1 where pixels are no larger
    // than cells or supersampling is off).
    int finalSamples() const;
    TileKey keyAt(std::int64_t x, std::int64_t y, int samples) const;
    Range range() const;
    // The tiles in view, the middle first.
    std::vector<std::pair<std::int64_t, std::int64_t>> visible() const;

    // New colours: a new generation; the work under way is cancelled and the
    // failures are forgotten.
    void renew();
    int generation() const { return m_generation; }
    // The view changed: tiles that failed once are asked for again, and the
    // next request() asks anew even within the same tiles.
    void viewChanged();
    // The next request() asks anew (the view is shown again).
    void askAgain() { m_requested = Range(); }
    // All work is cancelled and forgotten.
    void stop();

    // What to compute now, in order: nothing when the tiles in view are the
    // ones asked for last. Tiles no longer in view have their tokens
    // cancelled; a tile still wanted whose work has not started comes again
    // with the same token, so that its work is asked for once. Tiles seen
    // least recently leave the cache here.
    std::optional<std::vector<Request>> request();

    // A tile's result; false (and nothing kept) for a result of an older
    // generation.
    bool ready(const TileKey &key, int generation, const QImage &image);
    bool failed(const TileKey &key, int generation);

    // The tile to show at (x, y): one of the current generation before an
    // older one, refined before one sample a pixel. Null: none.
    const Tile *best(std::int64_t x, std::int64_t y) const;
    // The tile at (x, y) failed and has nothing of this generation to show.
    bool hatched(std::int64_t x, std::int64_t y) const;
    // Every tile in view is computed (and refined) for this generation.
    bool complete() const;

    const Tile *find(const TileKey &key) const;
    bool pending(const TileKey &key) const { return m_pending.count(key) != 0; }

private:
    struct Pending
    {
        pool::CancelToken token;
        std::shared_ptr<std::atomic<bool>> started;
    };
    enum class Failure
    {
        Failed,   // waits for the next change of view
        Retrying, // asked for again
        Twice     // failed again: stays hatched until the colours change
    };

    void evict(std::size_t keep);

    view::Viewport m_viewport;
    bool m_supersampling = true;
    int m_generation = 0;
    std::uint64_t m_clock = 0;
    std::map<TileKey, Tile> m_tiles;
    std::map<TileKey, Pending> m_pending;
    std::map<TileKey, Failure> m_failed;
    Range m_requested; // the tiles last asked for
};

} // namespace explorer

#endif
