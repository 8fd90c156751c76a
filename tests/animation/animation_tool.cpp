// A front end to the animation encoder for the Python tests, which make the
// frames and check the files on their own:
//
//   animation_tool OUT FPS WxH FRAMES [420|444]
//
// writes the animation OUT (its format from the extension) at FPS frames per
// second, asking for the size WxH, from FRAMES: raw 8-bit RGB frames of the
// size the encoder uses for that request, one after the other, with the
// chroma given (4:2:0 when left out). Prints the failure message and exits 1
// when the animation cannot be written.

#include "animation/Encoder.h"

#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: animation_tool OUT FPS WxH FRAMES [420|444]\n");
        return 2;
    }
    const QByteArray out = argv[1];
    const auto format = animation::formatForName(out);
    const QList<QByteArray> size = QByteArray(argv[3]).split('x');
    const QByteArray chroma = argc == 6 ? QByteArray(argv[5]) : QByteArray("420");
    if (!format || size.size() != 2 || (chroma != "420" && chroma != "444")) {
        std::fprintf(stderr, "animation_tool: bad arguments\n");
        return 2;
    }
    animation::Settings settings;
    settings.format = *format;
    settings.size = QSize(size[0].toInt(), size[1].toInt());
    settings.fps = QByteArray(argv[2]).toInt();
    settings.chroma = chroma == "444" ? animation::Chroma::Yuv444 : animation::Chroma::Yuv420;

    QFile input(QFile::decodeName(argv[4]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "animation_tool: cannot read %s\n", argv[4]);
        return 2;
    }
    const QByteArray data = input.readAll();
    const QSize frame = animation::frameSize(settings);
    const qsizetype frameBytes = qsizetype(frame.width()) * frame.height() * 3;
    if (frameBytes == 0 || data.size() % frameBytes != 0) {
        std::fprintf(stderr, "animation_tool: %s does not hold %dx%d frames\n", argv[4],
                     frame.width(), frame.height());
        return 2;
    }
    const int count = int(data.size() / frameBytes);

    const auto result = animation::write(out, settings, count, [&](int index) {
        const auto *rgb = reinterpret_cast<const uchar *>(data.constData()) + index * frameBytes;
        return QImage(rgb, frame.width(), frame.height(), frame.width() * 3, QImage::Format_RGB888)
            .convertToFormat(QImage::Format_RGB32);
    });
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.message.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
