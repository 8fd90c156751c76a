#ifndef PREVIEWPANE_H
#define PREVIEWPANE_H

#include <QFrame>
#include <QImage>

#include "pool/Pool.h"

#include <atomic>
#include <mutex>
#include <functional>

QT_BEGIN_NAMESPACE
class QLabel;
QT_END_NAMESPACE

class PreviewPicture;

// Shows a picture file scaled to fit, with its size in pixels below it, or
// "(None)" for anything that is not a picture Qt can read. Files are read on
// a thread of their own: the header first, and the pixels only when the
// picture has at most MaxPixels of them. A file asked for later supersedes
// one still being read, whose picture is then never shown.
class PreviewPane : public QFrame
{
    Q_OBJECT

public:
    explicit PreviewPane(QWidget *parent = nullptr);
    ~PreviewPane() override;

    // Larger pictures are not decoded: "(None)" with the size the file claims.
    static constexpr qint64 MaxPixels = 16'000'000;
    // Decoded pictures are reduced to at most this many pixels a side.
    static constexpr int MaxSide = 2048;

    QString fileName() const { return requested; }
    bool isLoading() const { return loading; }

    // picture scaled to fit area (device pixels): enlarged by the largest whole
    // factor that fits, each pixel a square block, or reduced smoothly when it
    // is larger than area. Either way its aspect ratio is kept.
    static QImage fitted(const QImage &picture, const QSize &area);

public slots:
    // Shows path, or "(None)" for an empty path or anything but a picture.
    void showFile(const QString &path);

signals:
    // Emitted from the decoding thread just before it decodes path's pixels.
    void decoding(const QString &path);
    // The pane has started to read a file, or shows what it read.
    void changed();

private:
    struct Result
    {
        QImage picture;   // null: "(None)"
        QSize size;       // in the file's pixels; invalid: no size shown
    };
    static Result read(const QString &path, const std::function<bool()> &beforeDecoding);
    void present(const Result &result);

    PreviewPicture *view;
    QLabel *sizeLabel;
    QString requested;
    bool loading = false;
    // The number of the latest request: a result carrying another is dropped.
    std::atomic<quint64> latest { 0 };
    // Pictures are read on the program's pool, one at a time, so that at
    // most one large picture is in memory; a request replaces any that has
    // not started.
    std::mutex oneAtATime;
    pool::Queue decoder { pool::Priority::High };
};

#endif
