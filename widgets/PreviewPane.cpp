#include "widgets/PreviewPane.h"

#include "deliver/Deliver.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The picture area: "(None)" as a label's text, or a picture painted in whole
// device pixels, so that an enlarged picture stays crisp at any scale factor.
class PreviewPicture : public QLabel
{
public:
    explicit PreviewPicture(QWidget *parent)
        : QLabel(parent)
    {
        setAlignment(Qt::AlignCenter);
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        setMinimumSize(128, 128);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    QSize sizeHint() const override { return QSize(200, 200); }

    // A null picture shows text instead.
    void setPicture(const QImage &image, const QString &text)
    {
        picture = image;
        scaled = QImage();
        setText(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (picture.isNull()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        drawFrame(&painter);
        // Device pixels per logical pixel, as this painter draws them (also
        // when the widget is rendered into an image of another ratio).
        qreal ratio = painter.deviceTransform().m11();
        if (!(ratio > 0))
            ratio = 1;
        const QRect inside = contentsRect();
        const QPoint topLeft(int(std::ceil(inside.left() * ratio)),
                             int(std::ceil(inside.top() * ratio)));
        const QPoint end(int(std::floor((inside.left() + inside.width()) * ratio)),
                         int(std::floor((inside.top() + inside.height()) * ratio)));
        const QSize area(end.x() - topLeft.x(), end.y() - topLeft.y());
        if (area.isEmpty())
            return;
        if (scaled.isNull() || scaledFor != area) {
            scaled = PreviewPane::fitted(picture, area);
            scaledFor = area;
        }
        // Drawn one image pixel to one device pixel.
        painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        painter.drawImage(topLeft + QPoint((area.width() - scaled.width()) / 2,
                                           (area.height() - scaled.height()) / 2),
                          scaled);
    }

private:
    QImage picture;
    QImage scaled;     // picture as painted last, for an area of scaledFor
    QSize scaledFor;
};

PreviewPane::PreviewPane(QWidget *parent)
    : QFrame(parent)
    , view(new PreviewPicture(this))
    , sizeLabel(new QLabel(this))
{
    setAccessibleName(tr("Preview"));
    view->setObjectName(QStringLiteral("previewPicture"));
    view->setAccessibleName(tr("Preview picture"));
    sizeLabel->setObjectName(QStringLiteral("previewSize"));
    sizeLabel->setAccessibleName(tr("Picture size"));
    sizeLabel->setAlignment(Qt::AlignCenter);
    // Keeps its height when empty, so that the picture does not jump.
    sizeLabel->setMinimumHeight(sizeLabel->fontMetrics().height());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view, 1);
    layout->addWidget(sizeLabel);

    present(Result());
}

PreviewPane::~PreviewPane()
{
    ++latest;
    decoder.cancelAll();
}

QImage PreviewPane::fitted(const QImage &picture, const QSize &area)
{
    if (picture.isNull() || area.isEmpty())
        return QImage();
    const int factor = std::min(area.width() / picture.width(), area.height() / picture.height());
    if (factor == 1)
        return picture;
    if (factor > 1) {
        // Whole multiples only: every picture pixel becomes a square block,
        // copied exactly (QImage::scaled's sampling drifts at large factors).
        const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage large(source.size() * factor, source.format());
        for (int y = 0; y < source.height(); ++y) {
            const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
            auto *out = reinterpret_cast<QRgb *>(large.scanLine(y * factor));
            for (int x = 0; x < source.width(); ++x)
                std::fill_n(out + x * factor, factor, in[x]);
            for (int copy = 1; copy < factor; ++copy)
                std::copy_n(out, large.width(), reinterpret_cast<QRgb *>(large.scanLine(y * factor + copy)));
        }
        return large;
    }
    return picture.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void PreviewPane::showFile(const QString &path)
{
    const quint64 ticket = ++latest;
    requested = path;
    // Folders, devices and FIFOs are never opened.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        present(Result());
        return;
    }
    loading = true;
    view->setPicture(QImage(), QString());
    sizeLabel->clear();
    view->setAccessibleDescription(tr("Reading the picture"));
    sizeLabel->setAccessibleDescription(QString());
    emit changed();

    decoder.replace({ deliver::job(this, [this, path, ticket]() -> deliver::Delivery {
        const std::lock_guard<std::mutex> one(oneAtATime);
        if (ticket != latest)
            return {};   // superseded before it started
        const Result result = read(path, [this, &path, ticket] {
            if (ticket != latest)
                return false;
            emit decoding(path);
            return true;
        });
        return [this, ticket, result] {
            if (ticket == latest)
                present(result);
        };
    }) });
}

PreviewPane::Result PreviewPane::read(const QString &path, const std::function<bool()> &beforeDecoding)
{
    QFile file;
#ifdef Q_OS_UNIX
    // Opened without waiting, and read only when it is a regular file: a
    // FIFO put in the file's place must not hold this thread.
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return Result();
    struct stat status {};
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        return Result();
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result();
#endif

    // The name's suffix is tried first, then the content decides.
    QImageReader reader(&file, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return Result();
    QSize size = reader.size();
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPixels)
        return Result { QImage(), size };

    if (!beforeDecoding())
        return Result();
    QImage picture = reader.read();
    if (picture.isNull())
        return Result();
    Result result { QImage(), picture.size() };
    if (qint64(picture.width()) * picture.height() > MaxPixels)
        return result;   // the header did not tell
    if (picture.width() > MaxSide || picture.height() > MaxSide)
        picture = picture.scaled(MaxSide, MaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture.convertTo(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                : QImage::Format_RGB32);
    result.picture = picture;
    return result;
}

void PreviewPane::present(const Result &result)
{
    loading = false;
    view->setPicture(result.picture, result.picture.isNull() ? tr("(None)") : QString());
    view->setAccessibleDescription(result.picture.isNull() ? tr("No picture") : QString());
    if (result.size.isValid()) {
        sizeLabel->setText(tr("%1 × %2").arg(result.size.width()).arg(result.size.height()));
        sizeLabel->setAccessibleDescription(
            tr("%1 by %2 pixels").arg(result.size.width()).arg(result.size.height()));
    } else {
        sizeLabel->clear();
        sizeLabel->setAccessibleDescription(tr("None"));
    }
    emit changed();
}
