/*
 * Turns PNG bytes into an RGB32 image in one pass, so that tests can compare an exported file's
 * pixels without Qt's own PNG reader. The chunk loop gathers the header fields, the palette and
 * the compressed data; nothing is inflated until the format has been accepted. Rows are then
 * unfiltered top to bottom, because each depends on the one before, and converted to colours.
 * Failures come back as text in the result.
 */
#ifndef EXPLORER_PNG_H
#define EXPLORER_PNG_H

// Reads an 8-bit RGB, RGBA or palette PNG file by hand: chunks, the zlib stream (only
// the inflation itself is left to qUncompress) and the row filters.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtEndian>
#include <cstdlib>
#include <vector>

struct Png
{
    // Empty on success. After a filter or palette error, `pixels` already has its full size but
    // holds only the rows decoded so far.
    QString error;
    int width = 0, height = 0, bitDepth = 0, colourType = 0;
    QImage pixels;
};

inline Png parsePng(const QByteArray &data)
{
    Png png;
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (!data.startsWith(QByteArray(signature, 8))) {
        png.error = QStringLiteral("no PNG signature");
        return png;
    }
    QByteArray stream, palette;
    bool ended = false;
    for (int at = 8; at + 12 <= data.size() && !ended;) {
        const quint32 length = qFromBigEndian<quint32>(data.constData() + at);
        const QByteArray type = data.mid(at + 4, 4);
        const QByteArray body = data.mid(at + 8, int(length));
        if (type == "IHDR") {
            png.width = int(qFromBigEndian<quint32>(body.constData()));
            png.height = int(qFromBigEndian<quint32>(body.constData() + 4));
            png.bitDepth = quint8(body[8]);
            png.colourType = quint8(body[9]);
            if (body[12] != 0) {
                png.error = QStringLiteral("interlaced");
                return png;
            }
        } else if (type == "PLTE") {
            palette = body;
        } else if (type == "IDAT") {
            // The compressed stream may be split across several IDAT chunks at any byte, so it is
            // joined in file order before inflation.
            stream += body;
        } else if (type == "IEND") {
            ended = true;
        }
        // Length, type and CRC take 4 bytes each around the body; the CRC is skipped unchecked.
        at += 12 + int(length);
    }
    if (!ended || png.bitDepth != 8
        || (png.colourType != 2 && png.colourType != 6 && png.colourType != 3)
        || (png.colourType == 3 && palette.isEmpty())) {
        png.error = QStringLiteral("not an 8-bit RGB(A) or palette PNG file ending in IEND (depth %1, type %2)")
                        .arg(png.bitDepth)
                        .arg(png.colourType);
        return png;
    }
    // At 8 bits a sample this is also the distance in bytes to the left neighbour.
    const int channels = png.colourType == 3 ? 1 : png.colourType == 2 ? 3 : 4;
    const int stride = png.width * channels;
    // qUncompress expects a big-endian size before the zlib data. Each row has a filter byte: 2 x
    // 2 RGB gives (6 + 1) * 2 = 14.
    QByteArray sized(4, 0);
    qToBigEndian<quint32>(quint32((stride + 1) * png.height), sized.data());
    const QByteArray raw = qUncompress(sized + stream);
    if (raw.size() != (stride + 1) * png.height) {
        png.error = QStringLiteral("pixel data of %1 bytes").arg(raw.size());
        return png;
    }
    std::vector<quint8> prior(std::size_t(stride), 0);
    std::vector<quint8> line(std::size_t(stride), 0);
    png.pixels = QImage(png.width, png.height, QImage::Format_RGB32);
    for (int y = 0; y < png.height; ++y) {
        const auto *in = reinterpret_cast<const quint8 *>(raw.constData()) + y * (stride + 1);
        const int filter = in[0];
        for (int i = 0; i < stride; ++i) {
            const int a = i >= channels ? line[std::size_t(i - channels)] : 0;
            const int b = prior[std::size_t(i)];
            const int c = i >= channels ? prior[std::size_t(i - channels)] : 0;
            int predicted = 0;
            switch (filter) {
            case 0: predicted = 0; break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                // Paeth: a = 10, b = 20, c = 15 give p = 15 and distances 5, 5, 0, so c. Ties
                // prefer a, then b.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                          pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
                break;
            }
            default:
                png.error = QStringLiteral("filter %1").arg(filter);
                return png;
            }
            // Wraps modulo 256: 200 + 100 gives 44.
            line[std::size_t(i)] = quint8(in[1 + i] + predicted);
        }
        auto *out = reinterpret_cast<QRgb *>(png.pixels.scanLine(y));
        for (int x = 0; x < png.width; ++x) {
            const quint8 *p = line.data() + x * channels;
            if (png.colourType == 3) {
                if (3 * p[0] + 2 >= palette.size()) {
                    png.error = QStringLiteral("palette index %1").arg(p[0]);
                    return png;
                }
                p = reinterpret_cast<const quint8 *>(palette.constData()) + 3 * p[0];
            }
            out[x] = qRgb(p[0], p[1], p[2]);
        }
        // Keeps samples, not colours: filters work on palette indices.
        prior = line;
    }
    return png;
}

#endif
