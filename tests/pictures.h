#ifndef PICTURES_H
#define PICTURES_H

// Looking at pictures in tests.

#include "tests/bmp.h"

#include <QImage>
#include <QPoint>
#include <QSet>
#include <QWidget>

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

// What a widget shows, or the part `area` of it, in device pixels.
inline QImage grabbed(QWidget *w, const QRect &area = QRect(QPoint(0, 0), QSize(-1, -1)))
{
    return w->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// Why a PNG file and a BMP file (as a program that pastes the picture gets
// them) do not both hold exactly the pixels expected; or an empty string.
inline QString pictureFilesMismatch(const QByteArray &png, const QByteArray &bmpFile,
                                    const QImage &expected)
{
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png is no PNG file");
    const QImage pasted = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    if (pasted.size() != expected.size())
        return QStringLiteral("image/png is %1 x %2").arg(pasted.width()).arg(pasted.height());
    for (int y = 0; y < pasted.height(); ++y)
        for (int x = 0; x < pasted.width(); ++x)
            if (pasted.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("image/png: pixel %1,%2 is %3").arg(x).arg(y).arg(pasted.pixel(x, y), 8, 16);

    const Bmp bmp = parseBmp(bmpFile);
    if (!bmp.error.isEmpty())
        return QStringLiteral("image/bmp: ") + bmp.error;
    if (bmp.pixels != expected)
        return QStringLiteral("image/bmp holds other pixels");
    return QString();
}

#endif
