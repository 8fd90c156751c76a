#ifndef PICTURES_H
#define PICTURES_H

// Looking at pictures in tests.

#include <QImage>
#include <QPoint>
#include <QSet>

// The pixels of a picture that have exactly the given colour.
inline QSet<QPoint> pixelsOf(const QImage &pic, QRgb colour)
{
    QSet<QPoint> set;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            if (pic.pixel(x, y) == colour)
                set.insert(QPoint(x, y));
    return set;
}

inline bool isUniform(const QImage &pic, QRgb colour)
{
    return pixelsOf(pic, colour).size() == pic.width() * pic.height();
}

#endif
