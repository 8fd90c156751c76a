#ifndef TESTS_EXPLORER_MASK_H
#define TESTS_EXPLORER_MASK_H

// A view's picture in the mask colours checked against Lucas's theorem.

#include "view/Viewport.h"
#include "tests/explorer/oracle.h"

#include <QImage>
#include <QString>

// Compares the pixels of a view's picture, cell by cell inside the
// triangle (outside `skip`), with Lucas's theorem for a prime modulus p in
// the mask colours: an empty string where every pixel agrees.
inline QString compareMask(const QImage &image, const view::Viewport &v, std::uint32_t p,
                           QRgb fg, QRgb bg, const QRect &skip = QRect())
{
    if (image.size() != v.size())
        return QStringLiteral("size %1 x %2, not %3 x %4")
            .arg(image.width()).arg(image.height()).arg(v.size().width()).arg(v.size().height());
    int inside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (skip.contains(x, y))
                continue;
            const view::Cell cell = v.cellAt(QPoint(x, y));
            const auto entry = oracle::entryAt((long long)(cell.row), (long long)(cell.column));
            if (!entry)
                continue;
            ++inside;
            const QRgb wanted = oracle::lucas(entry->n, entry->k, p) != 0 ? fg : bg;
            if (image.pixel(x, y) != wanted)
                return QStringLiteral("mod %1, pixel %2, %3 (n = %4, k = %5): %6, not %7")
                    .arg(p).arg(x).arg(y).arg(entry->n).arg(entry->k)
                    .arg(image.pixel(x, y), 8, 16).arg(wanted, 8, 16);
        }
    }
    return inside > 1000 ? QString() : QStringLiteral("only %1 cells inside").arg(inside);
}

#endif
