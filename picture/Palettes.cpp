#include "picture/Palettes.h"

#include "residue/Residue.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace picture {

namespace {

// matplotlib's ramps (viridis, magma, inferno: S. van der Walt and N. Smith,
// 2015; cividis: J. R. Nuñez, C. R. Anderton and R. S. Renslow, PLoS ONE
// 13(7) e0199239, 2018): entries 0, 17, 34, ..., 255 of their 256-entry
// tables (lib/matplotlib/_cm_listed.py), each channel rounded to 8 bits.
constexpr QRgb Viridis[] = {
    0x440154, 0x481A6C, 0x472F7D, 0x414487, 0x39568C, 0x31688E, 0x2A788E, 0x23888E,
    0x1F988B, 0x22A884, 0x35B779, 0x54C568, 0x7AD151, 0xA5DB36, 0xD2E21B, 0xFDE725,
};
constexpr QRgb Cividis[] = {
    0x00224E, 0x002E6C, 0x1E3A6F, 0x35456C, 0x47516C, 0x575D6D, 0x666970, 0x757575,
    0x848279, 0x948E77, 0xA59C74, 0xB7A96E, 0xC8B866, 0xDBC75A, 0xEED649, 0xFEE838,
};
constexpr QRgb Magma[] = {
    0x000004, 0x0B0924, 0x20114B, 0x3B0F70, 0x57157E, 0x721F81, 0x8C2981, 0xA8327D,
    0xC43C75, 0xDE4968, 0xF1605D, 0xFA7F5E, 0xFE9F6D, 0xFEBF84, 0xFDDEA0, 0xFCFDBF,
};
constexpr QRgb Inferno[] = {
    0x000004, 0x0C0826, 0x240C4F, 0x420A68, 0x5D126E, 0x781C6D, 0x932667, 0xAE305C,
    0xC73E4C, 0xDD513A, 0xED6925, 0xF8850F, 0xFCA50A, 0xFAC62D, 0xF2E661, 0xFCFFA4,
};
// Greys from black to white in even steps of CIEDE2000 (about 10.7 apart,
// the most eight greys can be): an sRGB ramp of even channel steps crowds
// its light end, where CIEDE2000 weighs lightness less.
constexpr QRgb Grey[] = {
    0x000000, 0x2B2B2B, 0x4C4C4C, 0x6A6A6A, 0x858585, 0xA6A6A6, 0xCECECE, 0xFFFFFF,
};
// A ring of constant lightness and chroma in Oklab (B. Ottosson, "A
// perceptual color space for image processing", 2020): L = 0.75, C = 0.125,
// hue from 30 degrees in 24 steps of 15, converted to sRGB and rounded to
// 8 bits. Even lightness round the ring: no residue stands out by
// brightness, and neighbours differ by hue alone.
constexpr QRgb Ring[] = {
    0xF38E7E, 0xEF9369, 0xE79A57, 0xDCA249, 0xCDAA45, 0xBAB24B, 0xA4B959, 0x8BC06D,
    0x6FC483, 0x52C79A, 0x33C7B1, 0x18C6C6, 0x20C3D9, 0x3DBEE9, 0x5AB8F5, 0x76B1FC,
    0x8FA9FD, 0xA6A2FA, 0xBA9BF1, 0xCC95E4, 0xDA90D4, 0xE68DC0, 0xEE8BAB, 0xF28B94,
};
// M. Okabe and K. Ito, "Color Universal Design (CUD): how to make figures
// and presentations that are friendly to colorblind people" (2008): their
// eight colours, black last, since black is the default foreground.
constexpr QRgb OkabeIto[] = {
    0xE69F00, 0x56B4E9, 0x009E73, 0xF0E442, 0x0072B2, 0xD55E00, 0xCC79A7, 0x000000,
};

constexpr unsigned Ordered = ColoursValuation | ColoursDensity;

// The table. The safe counts are what tests/picture/tst_palettes measures
// (it fails where one is claimed that the colours do not keep).
const Palette Table[] = {
    { "wheel", PaletteKind::Wheel, ColoursResidues, 0,
      "the rim of the RGB cube at full saturation (the residues' default)", nullptr, 0 },
    { "ring", PaletteKind::Cyclic, ColoursResidues, 0,
      "constant lightness and chroma round Oklab's hue circle (B. Ottosson, 2020)", Ring,
      int(std::size(Ring)) },
    { "phase", PaletteKind::Phase, ColoursResidues, 0,
      "the ring at the discrete logarithm of r to the least primitive root",
      Ring, int(std::size(Ring)) },
    { "okabe-ito", PaletteKind::Categorical, ColoursResidues, 8,
      "M. Okabe and K. Ito, Color Universal Design, 2008", OkabeIto,
      int(std::size(OkabeIto)) },
    { "viridis", PaletteKind::Ramp, Ordered, 5,
      "matplotlib, S. van der Walt and N. Smith, 2015 (the valuation mode's default)", Viridis,
      int(std::size(Viridis)) },
    { "cividis", PaletteKind::Ramp, Ordered, 6,
      "J. R. Nunez, C. R. Anderton and R. S. Renslow, PLoS ONE 13(7), 2018", Cividis,
      int(std::size(Cividis)) },
    { "magma", PaletteKind::Ramp, Ordered, 5, "matplotlib, S. van der Walt and N. Smith, 2015",
      Magma, int(std::size(Magma)) },
    { "inferno", PaletteKind::Ramp, Ordered, 6, "matplotlib, S. van der Walt and N. Smith, 2015",
      Inferno, int(std::size(Inferno)) },
    { "grey", PaletteKind::Ramp, Ordered, 8,
      "black to white in even steps of CIEDE2000", Grey, int(std::size(Grey)) },
};

QString tr(const char *text)
{
    return QCoreApplication::translate("picture", text);
}

// a + (b - a) * f for one 8-bit channel, rounded half up.
int between(QRgb a, QRgb b, int shift, double f)
{
    const int from = int((a >> shift) & 0xFF), to = int((b >> shift) & 0xFF);
    return std::clamp(int(std::floor(from + (to - from) * f + 0.5)), 0, 255);
}

} // namespace

QRgb Palette::at(double t) const
{
    if (anchorCount <= 0)
        return hueWheel(int(std::clamp(t, 0.0, 1.0) * 1529.0));
    const auto opaque = [](QRgb c) { return c | 0xFF000000u; };
    if (kind == PaletteKind::Categorical)
        return opaque(anchors[std::clamp(int(t), 0, anchorCount - 1)]);
    double x;
    int segments;
    if (kind == PaletteKind::Ramp) {
        segments = anchorCount - 1;
        x = std::clamp(t, 0.0, 1.0) * segments;
    } else {
        segments = anchorCount; // the last anchor joins the first
        x = (t - std::floor(t)) * segments;
    }
    const int i = std::min(int(x), segments - 1);
    const QRgb a = anchors[i], b = anchors[(i + 1) % anchorCount];
    const double f = x - i;
    return qRgb(between(a, b, 16, f), between(a, b, 8, f), between(a, b, 0, f));
}

const Palette *palettesBegin()
{
    return std::begin(Table);
}

const Palette *palettesEnd()
{
    return std::end(Table);
}

const Palette *paletteNamed(const QByteArray &name)
{
    for (const Palette &p : Table)
        if (name == p.name)
            return &p;
    return nullptr;
}

const Palette *defaultPalette(Mode mode)
{
    switch (mode) {
    case Mode::Residues:
        return paletteNamed("wheel");
    case Mode::Valuation:
        return paletteNamed("viridis");
    case Mode::Mask:
        break;
    }
    return nullptr;
}

QString paletteProblem(const Palette &palette, Mode mode, std::uint32_t modulus, int classesShown,
                       bool exactDensity)
{
    const QString name = QLatin1String(palette.name);
    switch (mode) {
    case Mode::Mask:
        if (!palette.colours(ColoursDensity))
            return tr("%1 colours residues, not the mask.").arg(name);
        if (!exactDensity)
            return tr("%1 is a ramp: in mask mode it colours exact densities only "
                      "(--render exact).")
                .arg(name);
        if (residue::factorise(modulus).size() != 1)
            return tr("%1 is a ramp for the mask's exact densities, which need a prime or a "
                      "prime power, not %2.")
                .arg(name)
                .arg(modulus);
        return {};
    case Mode::Valuation:
        if (!palette.colours(ColoursValuation))
            return tr("%1 colours residues, not exponents (take viridis, cividis, magma, "
                      "inferno or grey).")
                .arg(name);
        return {};
    case Mode::Residues:
        break;
    }
    if (!palette.colours(ColoursResidues))
        return tr("%1 is a ramp, for exponents and densities; residues take wheel, ring, phase "
                  "or okabe-ito.")
            .arg(name);
    if (palette.kind == PaletteKind::Phase && !residue::isPrime(modulus))
        return tr("phase needs a prime modulus (a primitive root), not %1.").arg(modulus);
    if (palette.kind == PaletteKind::Categorical && classesShown > palette.anchorCount)
        return tr("%1 has %2 colours, and %3 residue classes would be shown; choose at most %2 "
                  "with --classes, or a modulus of at most %4.")
            .arg(name)
            .arg(palette.anchorCount)
            .arg(classesShown)
            .arg(palette.anchorCount + 1);
    return {};
}

std::uint32_t leastPrimitiveRoot(std::uint32_t p)
{
    if (p <= 2)
        return 1;
    const std::uint64_t order = p - 1;
    const std::vector<residue::PrimePower> factors = residue::factorise(std::uint32_t(order));
    const auto power = [p](std::uint64_t b, std::uint64_t e) {
        std::uint64_t r = 1;
        b %= p;
        for (; e; e >>= 1, b = b * b % p)
            if (e & 1)
                r = r * b % p;
        return r;
    };
    for (std::uint32_t g = 2; g < p; ++g) {
        bool root = true;
        for (const residue::PrimePower &f : factors)
            if (power(g, order / f.p) == 1) {
                root = false;
                break;
            }
        if (root)
            return g;
    }
    return 1;
}

} // namespace picture
