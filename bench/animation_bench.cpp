// The animation encoder on its own: 300 frames of 1920x1080 to MP4, from a
// zoom out of the triangle mod 2 made here (not the explorer's frames): at
// first 4 pixels per cell, at last 1/64, each pixel the cell under its
// centre, the apex at the top centre. Black on white, as the explorer starts.

#include "bench/benches.h"

#include "animation/Encoder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Frames = 300;

// Frame `index`: cell (n, k) is odd, black, where k & (n - k) == 0.
QImage zoomFrame(int index)
{
    const double pixelsPerCell = 4.0 * std::pow(1.0 / 256, double(index) / (Frames - 1));
    const double cellsPerPixel = 1 / pixelsPerCell;
    QImage image(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y) {
        const auto n = int64_t((y + 0.5) * cellsPerPixel);
        const double left = n / 2.0 + (0.5 - Width / 2.0) * cellsPerPixel;
        auto *line = reinterpret_cast<uint32_t *>(image.scanLine(y));
        for (int x = 0; x < Width; ++x) {
            const double column = left + x * cellsPerPixel;
            const bool odd = column >= 0 && column < n + 1
                             && (int64_t(column) & (n - int64_t(column))) == 0;
            line[x] = odd ? 0xFF000000u : 0xFFFFFFFFu;
        }
    }
    return image;
}

} // namespace

void benchAnimationEncode()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("zoom.mp4")));
    const animation::Settings settings { animation::Format::Mp4, QSize(Width, Height), 30 };

    qint64 makingNs = 0;
    const std::clock_t processorStart = std::clock(); // all threads of the process
    QElapsedTimer total;
    total.start();
    const animation::Result result = animation::write(path, settings, Frames, [&](int index) {
        QElapsedTimer making;
        making.start();
        QImage frame = zoomFrame(index);
        makingNs += making.nsecsElapsed();
        return frame;
    });
    const double seconds = total.nsecsElapsed() / 1e9;
    const double processor = double(std::clock() - processorStart) / CLOCKS_PER_SEC;
    if (!result.ok()) {
        std::printf("animation encode: failed: %s\n", qPrintable(result.message));
        return;
    }
    const double encoding = seconds - makingNs / 1e9;
    std::printf("animation encode %dx%d, %d frames, zoom out of the triangle mod 2, MP4: "
                "%.2f s (%.1f frames per second); without making the frames %.2f s "
                "(%.1f frames per second); processor time %.1f s; %.1f MB\n",
                Width, Height, Frames, seconds, Frames / seconds, encoding, Frames / encoding,
                processor, QFileInfo(QFile::decodeName(path)).size() / 1e6);
    std::fflush(stdout);
}
