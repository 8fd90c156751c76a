/*
 * Packs one picture for the clipboard as an image and as encoded PNG and BMP bytes, returning null
 * as soon as one encoding fails, so no partial offer gets out.
 */
#include "picture/Clipboard.h"

#include <QBuffer>
#include <QImageWriter>

namespace picture {

std::unique_ptr<QMimeData> clipboardData(const QImage &image)
{
    auto data = std::make_unique<QMimeData>();
    data->setImageData(image);
    for (const char *format : { "png", "bmp" }) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, format).write(image))
            return nullptr;
        data->setData(QStringLiteral("image/") + QLatin1String(format), bytes);
    }
    return data;
}

} // namespace picture
