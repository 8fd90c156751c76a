#ifndef PICTURE_PALETTES_H
#define PICTURE_PALETTES_H

// The palettes a picture's cells can be coloured with, in one table: each
// entry has the name the command line gives it (--palette), what it can
// colour, how many classes it keeps apart for eyes that lack one kind of
// cone, where its colours come from, and the colours themselves. Adding a
// palette is one entry in Palettes.cpp (and its test in tests/picture/).
//
// What the kinds colour:
//
// - Wheel: the hue wheel of picture::hueWheel() (Picture.h), residues only;
//   the residues' default.
// - Ramp: an ordered ramp from t = 0 to t = 1 through its anchors, evenly
//   spaced, each 8-bit channel moving linearly from one anchor to the next
//   (rounded half up): the valuation mode's exponents (v = 0 stays in the
//   foreground colour) and exact densities (the share of cells, or the
//   mean exponent). viridis is the valuation mode's default, and there it
//   is exactly picture::valuationRamp().
// - Cyclic: a closed ring through its anchors (the last joins the first):
//   residue r of m (1 <= r < m) at t = (r - 1) / (m - 1).
// - Categorical: one colour per class shown, in the table's order, for at
//   most as many classes as it has colours.
// - Phase: for a prime modulus p, residue r at t = log_g(r) / (p - 1) round
//   the cyclic ring, g the least primitive root of p: multiplying by g turns
//   the wheel by one step.
//
// Residue 0 stays in the background colour whatever the palette; hidden
// classes too (Colours::setClasses).

#include "picture/Picture.h"

#include <QByteArray>
#include <QRgb>
#include <QString>

#include <cstdint>

namespace picture {

enum class PaletteKind { Wheel, Ramp, Cyclic, Categorical, Phase };

// What a palette can colour, as bits.
enum PaletteUse : unsigned {
    ColoursResidues = 1u << 0,
    ColoursValuation = 1u << 1,
    ColoursDensity = 1u << 2, // exact densities (--render exact), of the mask or of exponents
};

struct Palette
{
    const char *name;
    PaletteKind kind;
    unsigned uses;
    // The most classes this palette keeps apart for every eye: n colours
    // (a ramp's n evenly spaced samples, a categorical palette's first n)
    // at least 10 apart in CIEDE2000 under simulated protanopia,
    // deuteranopia and tritanopia, measured by tests/picture/tst_palettes.
    int safeClasses;
    const char *source;
    const QRgb *anchors;
    int anchorCount;

    // Marked safe for colour-blind eyes: it keeps eight classes apart.
    bool colourBlindSafe() const { return safeClasses >= 8; }
    bool colours(PaletteUse use) const { return (uses & use) != 0; }
    // The colour at t: a ramp's, clamped to 0..1; a ring's, taken modulo 1;
    // a categorical palette's colour floor(t) (clamped to its colours).
    QRgb at(double t) const;
};

// Every palette, in the order --help lists them.
const Palette *palettesBegin();
const Palette *palettesEnd();
struct PaletteList
{
    const Palette *begin() const { return palettesBegin(); }
    const Palette *end() const { return palettesEnd(); }
};
inline PaletteList palettes() { return {}; }

// The palette of a name; null for a name not in the table.
const Palette *paletteNamed(const QByteArray &name);
// The palette a mode has when none is chosen: the wheel for residues,
// viridis for the valuation mode; null for the mask (the foreground and
// background colours, densities blended between them).
const Palette *defaultPalette(Mode mode);

// Why a palette cannot colour a picture: in this mode, of this modulus,
// with this many residue classes shown besides residue 0 (the background),
// densities exact or not; an empty string where it can. Shared by the
// command line and the explorer, so both refuse the same.
QString paletteProblem(const Palette &palette, Mode mode, std::uint32_t modulus, int classesShown,
                       bool exactDensity);

// The least primitive root of a prime p (g = 1 for p = 2).
std::uint32_t leastPrimitiveRoot(std::uint32_t p);

} // namespace picture

#endif
