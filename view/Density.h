#ifndef VIEW_DENSITY_H
#define VIEW_DENSITY_H

// Exact density: where a pixel covers more than one cell, the pixel shows
// exactly what its cells are, each cell belonging to the pixel that holds
// its centre.
//
// - Mask, for a prime or a prime power q = p^e: the share s of the pixel's
//   triangle cells that q does not divide, as background + (foreground -
//   background) x s for each 8-bit channel, rounded half up; with a
//   logarithmic contrast, s is first put on a logarithmic scale from a lower
//   end L to 1 (t = 1 - log s / log L, at least 1/255 for any share above
//   0, so that no pixel with such cells looks empty). L = ((p + 1) / 2p)^2j
//   for the least j with p^j cells at least as many as a pixel's side
//   covers: it depends on the modulus and the scale alone, never on what a
//   picture holds, so that tiles and files agree. With a ramp chosen for
//   the colours (Colours::densityOnRamp()), the pixel is the ramp's colour
//   at s (or t) instead.
// - Valuation, for the prime of the colours: the exact mean exponent v of
//   p in the pixel's cells, on the ramp at v without truncation: between
//   the colours of floor(v) and floor(v) + 1, rounded half up.
// - A pixel with no triangle cell has the outside colour.
//
// Residues, mask mode for a modulus of several primes, and chosen classes
// have no such program: their pictures stay sampled, and say so (isExact()).

#include "count/Density.h"
#include "view/Frame.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace view {

// Whether pictures in this style of this modulus at this scale show exact
// densities: asked for, pixels larger than cells, and a mode and modulus
// the counts cover.
bool showsExactDensity(const Style &style, const Scale &scale);
// Whether the style's densities are exact wherever they are asked for (a
// mode and modulus the counts cover).
bool densityIsExact(const Style &style);
// The contrast of exact densities in this style at this scale: Auto made
// Linear or Log.
Contrast contrastOf(const Style &style, const Scale &scale);
// The lower end of the logarithmic scale, as a share.
double logContrastFloor(const Style &style, const Scale &scale);
// What a shade means: "Share of cells not divisible by 2: 1.2e-05 ... 1"
// (in valuation mode, "Mean exponent of 2: 0 ... 64"); empty where the
// picture does not show exact densities.
QString densityLegend(const Style &style, const Scale &scale);

// The exact densities of the pixels of a frame area, prepared at once.
class Densities
{
public:
    // Null when *cancel became true. Throws std::bad_alloc.
    // On `pool`: its calling thread and every free thread.
    static std::shared_ptr<const Densities> prepare(const FrameArea &area, pool::Pool &pool,
                                                    const std::atomic<bool> *cancel);
    // The colour of pixel (x, y) of the area.
    QRgb colour(int x, int y) const;

private:
    explicit Densities(const FrameArea &area) : m_area(area) {}
    QRgb shade(const count::Count &cells, const count::Count &notDivisible,
               const count::Count &sum) const;

    FrameArea m_area;
    bool m_valuation = false;
    bool m_log = false;
    double m_logFloor = 0;
    // The grid's row and column of each pixel row and column; -1: no cell.
    std::vector<int> m_row, m_column;
    std::optional<count::DensityGrid> m_grid;
};

} // namespace view

#endif
