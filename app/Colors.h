#ifndef COLORS_H
#define COLORS_H

#include <QColor>
#include <QRgb>
#include <cstdint>

// The program's colour value: 0x00BBGGRR, red in the low byte, green in the
// second, blue in the third, top byte 0. All of the program's own logic works
// in this form; these are the only conversions to and from Qt's.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

constexpr QRgb ColorToRgb(TColor c)
{
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

constexpr TColor RgbToColor(QRgb rgb)
{
    return ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
}

inline QColor ColorToQColor(TColor c) { return QColor::fromRgb(ColorToRgb(c)); }
inline TColor QColorToColor(const QColor &c) { return RgbToColor(c.rgb()); }

#endif
