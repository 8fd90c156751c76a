/*
 * Decides which tiles to compute and which to show, from three maps under the same keys: computed
 * tiles, work under way and failures. After setView(), request() compares the tiles in view with
 * the last ones asked for, cancels work no longer wanted and lists what is missing; the results
 * come back through ready() or failed(). best(), hatched() and complete() then answer from the
 * maps when the view is painted or checked. The generation number, raised by renew(), decides
 * whether a tile or a result still counts.
 */
#include "explorer/Tiles.h"

#include "view/Frame.h"

#include <algorithm>
#include <set>

namespace explorer {

using view::floorDiv;
using view::Wide;

void Tiles::setView(const view::Viewport &viewport, bool supersampling)
{
    m_viewport = viewport;
    m_supersampling = supersampling;
}

int Tiles::finalSamples() const
{
    // At 1 pixel to 4 cells a pixel covers several cells and is refined; at 3 pixels to a cell one
    // sample is enough.
    const view::Scale s = m_viewport.scale();
    return m_supersampling && s.pixels < s.cells ? view::MaxSamples : 1;
}

TileKey Tiles::keyAt(std::int64_t x, std::int64_t y, int samples) const
{
    // The generation is not part of the key, so a tile in new colours replaces the old one in its
    // place.
    TileKey key;
    key.pixels = m_viewport.scale().pixels;
    key.cells = m_viewport.scale().cells;
    key.phaseX = m_viewport.phaseX();
    key.phaseY = m_viewport.phaseY();
    key.samples = samples;
    key.x = x;
    key.y = y;
    return key;
}

Tiles::Range Tiles::range() const
{
    const Wide x = m_viewport.originX(), y = m_viewport.originY();
    const QSize size = m_viewport.size();
    Range range;
    // A fixed position and sample count leave only scale and phase to tell two lattices apart.
    range.lattice = keyAt(0, 0, 1);
    range.generation = m_generation;
    range.samples = finalSamples();
    // Rounding down matters left of and above zero: with origin -10 and width 300 the tiles run
    // from -1 to floorDiv(289, 128) = 2. The - 1 below makes the end the last pixel in view, not
    // the one after it.
    range.x0 = std::int64_t(floorDiv(x, Side));
    range.x1 = std::int64_t(floorDiv(x + size.width() - 1, Side));
    range.y0 = std::int64_t(floorDiv(y, Side));
    range.y1 = std::int64_t(floorDiv(y + size.height() - 1, Side));
    return range;
}

std::vector<std::pair<std::int64_t, std::int64_t>> Tiles::visible() const
{
    const Wide x = m_viewport.originX(), y = m_viewport.originY();
    const QSize size = m_viewport.size();
    const Range r = range();
    std::vector<std::pair<std::int64_t, std::int64_t>> tiles;
    for (std::int64_t ty = r.y0; ty <= r.y1; ++ty)
        for (std::int64_t tx = r.x0; tx <= r.x1; ++tx)
            tiles.emplace_back(tx, ty);
    // The middle first.
    const Wide cx = x + size.width() / 2, cy = y + size.height() / 2;
    // Squared distance from the tile's centre to the view's centre, enough for ordering. The
    // stable sort keeps tiles at equal distance in row order.
    auto distance = [&](const std::pair<std::int64_t, std::int64_t> &t) {
        const Wide dx = Wide(t.first) * Side + Side / 2 - cx;
        const Wide dy = Wide(t.second) * Side + Side / 2 - cy;
        return dx * dx + dy * dy;
    };
    std::stable_sort(tiles.begin(), tiles.end(),
                     [&](const auto &a, const auto &b) { return distance(a) < distance(b); });
    return tiles;
}

void Tiles::renew()
{
    // The computed tiles stay, now out of date. m_requested needs no reset, because the range
    // carries the generation and will differ.
    ++m_generation;
    for (auto &pending : m_pending)
        pending.second.token.cancel();
    m_pending.clear();
    m_failed.clear();
}

void Tiles::viewChanged()
{
    // Only a first failure gets another chance; tiles marked Twice are left as they are.
    for (auto &failed : m_failed)
        if (failed.second == Failure::Failed)
            failed.second = Failure::Retrying;
    // An empty Range has generation -1, which range() never gives, so the next comparison cannot
    // match.
    m_requested = Range();
}

void Tiles::stop()
{
    // Computed tiles, failures and the generation are kept, so a result that still arrives
    // afterwards is accepted by ready().
    for (auto &pending : m_pending)
        pending.second.token.cancel();
    m_pending.clear();
    m_requested = Range();
}

std::optional<std::vector<Tiles::Request>> Tiles::request()
{
    // A move within the same tiles asks for nothing new.
    const Range range = this->range();
    if (range == m_requested)
        return std::nullopt;
    m_requested = range;
    const int final = finalSamples();
    std::vector<int> passes{ 1 };
    if (final > 1)
        passes.push_back(final);

    // The keys wanted: one sample a pixel for every tile first, then the
    // refined ones, the middle first in each pass.
    const auto tiles = visible();
    std::vector<TileKey> wanted;
    for (const int samples : passes)
        for (const auto &[tx, ty] : tiles)
            wanted.push_back(keyAt(tx, ty, samples));
    // The set is only for looking keys up; `wanted` keeps the order in which the work is
    // requested.
    const std::set<TileKey> wantedSet(wanted.begin(), wanted.end());

    // Whatever went out of view is no longer computed.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (wantedSet.count(it->first)) {
            ++it;
        } else {
            it->second.token.cancel();
            it = m_pending.erase(it);
        }
    }

    ++m_clock;
    std::vector<Request> requests;
    for (const TileKey &key : wanted) {
        const auto tile = m_tiles.find(key);
        if (tile != m_tiles.end()) {
            // Marked as used even when its colours are old, since it may be shown until the new
            // one comes and must not be evicted before that.
            tile->second.used = m_clock;
            if (tile->second.generation == m_generation)
                continue;
        }
        const auto failed = m_failed.find(key);
        if (failed != m_failed.end() && failed->second != Failure::Retrying)
            continue; // hatched until the next change of view
        // A refined tile whose single-sample one is there is still wanted;
        // a single-sample tile whose refined one is there is not.
        if (key.samples == 1 && final > 1) {
            const auto refined = m_tiles.find(keyAt(key.x, key.y, final));
            if (refined != m_tiles.end() && refined->second.generation == m_generation)
                continue;
        }
        // A key without an entry gets a fresh token and flag here. One whose work has not started
        // is listed again with the same pair, and one already started is passed over.
        Pending &pending = m_pending[key];
        if (!pending.started)
            pending.started = std::make_shared<std::atomic<bool>>(false);
        else if (pending.started->load())
            continue; // under way
        requests.push_back({ key, m_generation, pending.token, pending.started });
    }

    // Keep a few screens' worth of tiles, the ones seen last.
    evict(std::max<std::size_t>(64, 4 * wanted.size()));
    return requests;
}

void Tiles::evict(std::size_t keep)
{
    if (m_tiles.size() <= keep)
        return;
    std::vector<std::pair<std::uint64_t, TileKey>> byAge;
    byAge.reserve(m_tiles.size());
    for (const auto &tile : m_tiles)
        byAge.emplace_back(tile.second.used, tile.first);
    // Moves the tiles used longest ago to the front without sorting the rest: with 70 tiles and 64
    // to keep, the first 6 go. The early return above keeps the subtraction from going below zero.
    // Tiles in view carry the newest mark and request() keeps at least four times their number, so
    // they stay.
    std::nth_element(byAge.begin(), byAge.begin() + std::ptrdiff_t(m_tiles.size() - keep),
                     byAge.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 0, old = m_tiles.size() - keep; i < old; ++i)
        m_tiles.erase(byAge[i].second);
}

bool Tiles::ready(const TileKey &key, int generation, const QImage &image)
{
    if (generation != m_generation)
        return false;
    m_pending.erase(key);
    // Success wipes the record, so a later failure of this tile counts as a first one again.
    m_failed.erase(key);
    Tile &tile = m_tiles[key];
    tile.image = image;
    tile.generation = generation;
    // Counts as wanted by the latest request, so a new tile is not the first to be evicted.
    tile.used = m_clock;
    return true;
}

bool Tiles::failed(const TileKey &key, int generation)
{
    if (generation != m_generation)
        return false;
    // With the entry gone, a retry starts with a token and flag of its own.
    m_pending.erase(key);
    const auto before = m_failed.find(key);
    // Only a failure during the retry becomes Twice; a first one is marked Failed and waits for
    // viewChanged().
    m_failed[key] = before != m_failed.end() && before->second == Failure::Retrying
                        ? Failure::Twice
                        : Failure::Failed;
    return true;
}

const Tiles::Tile *Tiles::find(const TileKey &key) const
{
    // Tiles of older generations are returned too, so callers compare the generation themselves.
    // The pointer holds until request() evicts the tile.
    const auto it = m_tiles.find(key);
    return it == m_tiles.end() ? nullptr : &it->second;
}

const Tiles::Tile *Tiles::best(std::int64_t x, std::int64_t y) const
{
    const int final = finalSamples();
    const Tile *chosen = nullptr;
    // Ranks with supersampling: 3 current and refined, 2 current with one sample, 1 older and
    // refined, 0 older with one sample. Starting at -1 lets even the lowest be chosen.
    int chosenRank = -1;
    for (const int samples : { final, 1 }) {
        const Tile *tile = find(keyAt(x, y, samples));
        if (!tile)
            continue;
        // Current colours first, then more samples.
        const int rank = (tile->generation == m_generation ? 2 : 0) + (samples == final ? 1 : 0);
        if (rank > chosenRank) {
            chosenRank = rank;
            chosen = tile;
        }
    }
    return chosen;
}

bool Tiles::hatched(std::int64_t x, std::int64_t y) const
{
    if (!m_failed.count(keyAt(x, y, 1)) && !m_failed.count(keyAt(x, y, finalSamples())))
        return false;
    // If only the refined tile failed, the single-sample one in current colours is shown instead
    // of hatching.
    const Tile *tile = best(x, y);
    return !tile || tile->generation != m_generation;
}

bool Tiles::complete() const
{
    const Range r = range();
    const int final = finalSamples();
    for (std::int64_t ty = r.y0; ty <= r.y1; ++ty) {
        for (std::int64_t tx = r.x0; tx <= r.x1; ++tx) {
            const Tile *tile = find(keyAt(tx, ty, final));
            if (!tile || tile->generation != m_generation)
                return false;
        }
    }
    return true;
}

} // namespace explorer
