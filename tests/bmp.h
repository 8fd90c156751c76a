#ifndef BMP_H
#define BMP_H

// Reads a Windows BMP file by hand, byte by byte, so that what the program
// writes is checked against the file format rather than against the library
// that wrote it.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>

struct Bmp
{
    QString error;        // empty when the file is a well-formed BMP
    std::uint32_t fileSize = 0, pixelOffset = 0, infoSize = 0, compression = 0;
    std::int32_t width = 0, height = 0;
    std::uint16_t planes = 0, bitsPerPixel = 0;
    QImage pixels;        // what the file holds, top row first
};

inline Bmp parseBmp(const QByteArray &data)
{
    Bmp bmp;
    auto u8 = [&](int at) { return std::uint32_t(std::uint8_t(data[at])); };
    auto u16 = [&](int at) { return std::uint16_t(u8(at) | u8(at + 1) << 8); };
    auto u32 = [&](int at) { return u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 | u8(at + 3) << 24; };

    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') {
        bmp.error = QStringLiteral("no BMP file header");
        return bmp;
    }
    bmp.fileSize = u32(2);
    bmp.pixelOffset = u32(10);
    bmp.infoSize = u32(14);
    bmp.width = std::int32_t(u32(18));
    bmp.height = std::int32_t(u32(22));
    bmp.planes = u16(26);
    bmp.bitsPerPixel = u16(28);
    bmp.compression = u32(30);

    if (bmp.fileSize != std::uint32_t(data.size()))
        bmp.error = QStringLiteral("file size field %1, file has %2 bytes").arg(bmp.fileSize).arg(data.size());
    else if (bmp.infoSize != 40)
        bmp.error = QStringLiteral("information header of %1 bytes").arg(bmp.infoSize);
    else if (bmp.planes != 1 || (bmp.bitsPerPixel != 24 && bmp.bitsPerPixel != 32))
        bmp.error = QStringLiteral("%1 planes, %2 bits").arg(bmp.planes).arg(bmp.bitsPerPixel);
    else if (bmp.compression != 0)
        bmp.error = QStringLiteral("compression %1").arg(bmp.compression);
    else if (bmp.width <= 0 || bmp.height <= 0)
        bmp.error = QStringLiteral("not a bottom-up bitmap");
    if (!bmp.error.isEmpty())
        return bmp;

    const int bytes = bmp.bitsPerPixel / 8;
    const int stride = (bmp.width * bmp.bitsPerPixel + 31) / 32 * 4;
    if (qint64(bmp.pixelOffset) + qint64(stride) * bmp.height > data.size()) {
        bmp.error = QStringLiteral("pixel rows run past the end of the file");
        return bmp;
    }
    bmp.pixels = QImage(bmp.width, bmp.height, QImage::Format_RGB32);
    for (int row = 0; row < bmp.height; ++row) {
        const int at = int(bmp.pixelOffset) + row * stride;  // bottom row first
        for (int x = 0; x < bmp.width; ++x) {
            const int p = at + x * bytes;
            bmp.pixels.setPixel(x, bmp.height - 1 - row, qRgb(u8(p + 2), u8(p + 1), u8(p)));
        }
    }
    return bmp;
}

#endif
