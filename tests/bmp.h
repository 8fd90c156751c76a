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
    std::uint32_t colours = 0;  // entries in the colour table (1, 4 and 8 bits a pixel)
    std::int32_t width = 0, height = 0;
    std::uint16_t planes = 0, bitsPerPixel = 0;
    QImage pixels;        // what the file holds, top row first, Format_RGB32
};
using BmpFile = Bmp;      // the name the explorer's tests know it by

// Any uncompressed bottom-up BMP file: 1, 4 and 8 bits a pixel with a colour
// table, or 24 and 32 bits.
inline Bmp readBmp(const QByteArray &data)
{
    Bmp bmp;
    auto u8 = [&](qint64 at) { return std::uint32_t(std::uint8_t(data[at])); };
    auto u16 = [&](qint64 at) { return std::uint16_t(u8(at) | u8(at + 1) << 8); };
    auto u32 = [&](qint64 at) { return u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 | u8(at + 3) << 24; };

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
    const int bits = bmp.bitsPerPixel;
    if (bits <= 8)
        bmp.colours = u32(46) ? u32(46) : 1u << bits;
    const qint64 table = 14 + qint64(bmp.infoSize);

    if (bmp.fileSize != std::uint32_t(data.size()))
        bmp.error = QStringLiteral("file size field %1, file has %2 bytes").arg(bmp.fileSize).arg(data.size());
    else if (bmp.infoSize < 40)
        bmp.error = QStringLiteral("information header of %1 bytes").arg(bmp.infoSize);
    else if (bmp.planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        bmp.error = QStringLiteral("%1 planes, %2 bits").arg(bmp.planes).arg(bits);
    else if (bmp.compression != 0)
        bmp.error = QStringLiteral("compression %1").arg(bmp.compression);
    else if (bmp.width <= 0 || bmp.height <= 0)
        bmp.error = QStringLiteral("not a bottom-up bitmap");
    else if (bits <= 8 && table + 4 * qint64(bmp.colours) > data.size())
        bmp.error = QStringLiteral("colour table of %1 entries runs past the end of the file").arg(bmp.colours);
    if (!bmp.error.isEmpty())
        return bmp;

    const qint64 stride = (qint64(bmp.width) * bits + 31) / 32 * 4;
    if (qint64(bmp.pixelOffset) + stride * bmp.height > data.size()) {
        bmp.error = QStringLiteral("pixel rows run past the end of the file");
        return bmp;
    }
    bmp.pixels = QImage(bmp.width, bmp.height, QImage::Format_RGB32);
    for (int y = 0; y < bmp.height; ++y) {
        const qint64 line = bmp.pixelOffset + (bmp.height - 1 - y) * stride;  // bottom row first
        for (int x = 0; x < bmp.width; ++x) {
            qint64 at = line + qint64(x) * bits / 8;
            if (bits <= 8) {
                const int bit = x * bits % 8;
                const std::uint32_t index = (u8(at) >> (8 - bits - bit)) & ((1u << bits) - 1);
                if (index >= bmp.colours) {
                    bmp.error = QStringLiteral("colour index %1 of %2").arg(index).arg(bmp.colours);
                    bmp.pixels = QImage();
                    return bmp;
                }
                at = table + 4 * qint64(index);
            }
            bmp.pixels.setPixel(x, y, qRgb(int(u8(at + 2)), int(u8(at + 1)), int(u8(at))));
        }
    }
    return bmp;
}

// A BMP file as the program writes true-colour pixels: besides what
// readBmp() asks for, an information header of 40 bytes and 24 or 32 bits a
// pixel.
inline Bmp parseBmp(const QByteArray &data)
{
    Bmp bmp = readBmp(data);
    if (!bmp.error.isEmpty())
        return bmp;
    if (bmp.infoSize != 40)
        bmp.error = QStringLiteral("information header of %1 bytes").arg(bmp.infoSize);
    else if (bmp.bitsPerPixel != 24 && bmp.bitsPerPixel != 32)
        bmp.error = QStringLiteral("%1 bits a pixel").arg(bmp.bitsPerPixel);
    return bmp;
}

#endif
