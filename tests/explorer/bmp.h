/*
 * Turns the bytes of a BMP file into an RGB32 image in one pass: header fields are checked first,
 * then each pixel is looked up or copied. A caller tests the error text before using the image,
 * since a failure comes back as a message in the result.
 */
#ifndef EXPLORER_BMP_H
#define EXPLORER_BMP_H

// Reads an uncompressed Windows BMP file by hand, byte by byte: 1, 4 and 8
// bits a pixel with a colour table, or 24 and 32 bits.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>

struct BmpFile
{
    // Empty on success. After a bad colour index, pixels is already allocated and only partly
    // filled.
    QString error;
    int width = 0, height = 0, bitsPerPixel = 0;
    QImage pixels;  // top row first
};

inline BmpFile readBmp(const QByteArray &data)
{
    BmpFile bmp;
    // The cast through uint8_t keeps bytes from 0x80 up from being sign-extended.
    auto u8 = [&](int at) { return std::uint32_t(std::uint8_t(data[at])); };
    auto u16 = [&](int at) { return u8(at) | u8(at + 1) << 8; };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') {
        bmp.error = QStringLiteral("no BMP file header");
        return bmp;
    }
    const std::uint32_t fileSize = u32(2), offset = u32(10), infoSize = u32(14);
    bmp.width = int(u32(18));
    bmp.height = int(u32(22));
    bmp.bitsPerPixel = int(u16(28));
    const std::uint32_t compression = u32(30);
    std::uint32_t colours = u32(46);
    // Height is read as signed, so top-down files, which store it negative, are refused here.
    if (fileSize != std::uint32_t(data.size()) || infoSize < 40 || u16(26) != 1 || compression != 0
        || bmp.width <= 0 || bmp.height <= 0) {
        bmp.error = QStringLiteral("header: size %1 of %2, info %3, compression %4, %5 x %6")
                        .arg(fileSize).arg(data.size()).arg(infoSize).arg(compression)
                        .arg(bmp.width).arg(bmp.height);
        return bmp;
    }
    const int bits = bmp.bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        bmp.error = QStringLiteral("%1 bits a pixel").arg(bits);
        return bmp;
    }
    // A count of 0 means the full table, e.g. 256 entries at 8 bits.
    if (bits <= 8 && colours == 0)
        colours = 1u << bits;
    const int table = 14 + int(infoSize);
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, so 151 / 32 * 4 = 16 bytes.
    const int stride = (bmp.width * bits + 31) / 32 * 4;
    if (qint64(offset) + qint64(stride) * bmp.height > data.size()) {
        bmp.error = QStringLiteral("pixel rows run past the end of the file");
        return bmp;
    }
    bmp.pixels = QImage(bmp.width, bmp.height, QImage::Format_RGB32);
    for (int y = 0; y < bmp.height; ++y) {
        // The file stores the bottom row first.
        const int line = int(offset) + (bmp.height - 1 - y) * stride;
        for (int x = 0; x < bmp.width; ++x) {
            QRgb colour;
            if (bits <= 8) {
                // Leftmost pixel is in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
                const int bit = x * bits;
                const std::uint32_t index =
                    (u8(line + bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= colours) {
                    bmp.error = QStringLiteral("colour index %1 of %2").arg(index).arg(colours);
                    return bmp;
                }
                // Table entries are four bytes: blue, green, red and one unused.
                const int entry = table + int(index) * 4;
                colour = qRgb(int(u8(entry + 2)), int(u8(entry + 1)), int(u8(entry)));
            } else {
                const int at = line + x * bits / 8;
                colour = qRgb(int(u8(at + 2)), int(u8(at + 1)), int(u8(at)));
            }
            bmp.pixels.setPixel(x, y, colour);
        }
    }
    return bmp;
}

#endif
