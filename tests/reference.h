#ifndef REFERENCE_H
#define REFERENCE_H

// What the picture must show, worked out from exact binomial coefficients and
// independently of the program's own recurrence: C(r, k) is divisible by F
// exactly when, for every prime power p^e dividing F exactly, p divides
// C(r, k) at least e times; and the number of times p divides C(r, k) is
// v_p(r!) - v_p(k!) - v_p((r-k)!), with v_p(n!) by Legendre's formula.

#include <QImage>
#include <QPoint>
#include <QSet>
#include <utility>
#include <vector>

namespace reference {

inline std::vector<std::pair<int, int>> primePowers(int f)
{
    std::vector<std::pair<int, int>> out;
    for (int p = 2; p * p <= f; ++p) {
        int e = 0;
        while (f % p == 0) {
            f /= p;
            ++e;
        }
        if (e)
            out.emplace_back(p, e);
    }
    if (f > 1)
        out.emplace_back(f, 1);
    return out;
}

inline int factorialValuation(int n, int p)
{
    int v = 0;
    for (long q = p; q <= n; q *= p)
        v += int(n / q);
    return v;
}

inline bool divides(int f, int r, int k)
{
    for (const auto &[p, e] : primePowers(f)) {
        const int v = factorialValuation(r, p) - factorialValuation(k, p)
                      - factorialValuation(r - k, p);
        if (v < e)
            return false;
    }
    return true;
}

struct Picture
{
    QSet<QPoint> pixels;  // foreground pixels of the 255 x 255 raster
    int plots = 0;        // 1 + P: the apex and every cell not divisible by F
};

// Picture row y shows row y + 1 of the binomial triangle: n = y + 2 cells,
// cell k at x = 127 + k - n / 2. The apex (127, 0) is plotted first.
inline Picture picture(int f)
{
    Picture pic;
    pic.pixels.insert(QPoint(127, 0));
    pic.plots = 1;
    for (int y = 0; y < 255; ++y) {
        const int r = y + 1;
        const int n = r + 1;
        for (int k = 0; k <= r; ++k) {
            if (divides(f, r, k))
                continue;
            ++pic.plots;
            const int x = 127 + k - n / 2;
            if (x >= 0 && x < 255)
                pic.pixels.insert(QPoint(x, y));
        }
    }
    return pic;
}

// The 255 x 255 picture for factor f in the colours fg and bg.
inline QImage image(int f, QRgb fg, QRgb bg)
{
    QImage pic(255, 255, QImage::Format_RGB32);
    pic.fill(bg);
    for (const QPoint &p : picture(f).pixels)
        pic.setPixel(p, fg);
    return pic;
}

} // namespace reference

#endif
