#include "widgets/PaintArea.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

PaintArea::PaintArea(QWidget *parent)
    : QWidget(parent)
{
    // What lies under the box shows through wherever the owner paints nothing.
    setAutoFillBackground(false);
}

void PaintArea::drawImage(QPainter *painter, const QRect &rect, const QImage &image)
{
    const QRect area = rect & image.rect();
    if (area.isEmpty())
        return;
    const QTransform toDevice = painter->deviceTransform();
    if (toDevice.type() <= QTransform::TxTranslate) {
        painter->drawImage(area.topLeft(), image, area);
        return;
    }

    // On a scaled screen each image pixel is painted as a block of device
    // pixels by hand rather than left to QPainter's scaling. The blocks'
    // edges are where Qt puts the edges of any area it clears and sends to
    // the screen: the logical edge (counted from the window's corner) times
    // the scale, rounded. So painting any part of the image paints exactly
    // the device pixels that Qt cleared for it, and every part maps an image
    // pixel to the same device pixels as the whole image does.
    // (QPainter's scaled drawImage() rounds the position and the size of a
    // part each on its own: at 125 % a row 1.25 device pixels high came out
    // 1 high where Qt had cleared 2, leaving grey stripes.)
    const qreal scale = toDevice.m11();
    const int originX = qRound(toDevice.dx() / scale);
    const int originY = qRound(toDevice.dy() / scale);
    const auto edge = [scale](int logical) { return qRound(qreal(logical) * scale); };

    const int left = edge(originX + area.left());
    const int width = edge(originX + area.right() + 1) - left;
    const int top = edge(originY + area.top());
    const int height = edge(originY + area.bottom() + 1) - top;
    if (width <= 0 || height <= 0)
        return;
    if (devicePixels.width() < width || devicePixels.height() < height)
        devicePixels = QImage(qMax(width, devicePixels.width()), qMax(height, devicePixels.height()),
                              QImage::Format_RGB32);
    const QImage from = image.format() == QImage::Format_RGB32
                            ? image
                            : image.convertToFormat(QImage::Format_RGB32);

    for (int y = area.top(); y <= area.bottom(); ++y) {
        const int first = edge(originY + y) - top;
        const int last = edge(originY + y + 1) - top;
        if (first == last)
            continue;
        const auto *source = reinterpret_cast<const QRgb *>(from.constScanLine(y));
        auto *line = reinterpret_cast<QRgb *>(devicePixels.scanLine(first));
        int u = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            for (const int end = edge(originX + x + 1) - left; u < end; ++u)
                line[u] = source[x];
        for (int row = first + 1; row < last; ++row) {
            auto *copy = reinterpret_cast<QRgb *>(devicePixels.scanLine(row));
            for (int i = 0; i < width; ++i)
                copy[i] = line[i];
        }
    }

    // Drawn in device pixels, unscaled.
    const QTransform world = painter->worldTransform();
    painter->setWorldTransform(toDevice.inverted(), true);
    painter->drawImage(QPoint(left, top), devicePixels, QRect(0, 0, width, height));
    painter->setWorldTransform(world);
}

void PaintArea::repaintNow(const QRect &area)
{
    // Qt's X11 backing store keeps a list of the areas it has handed to the
    // X server since it last waited for the server, and every repaint costs
    // time in proportion to that list; thousands of single-pixel repaints
    // would make it long. So now and then a repaint takes in the area of the
    // one before it again: the store then waits for the server once and
    // starts its list afresh. Elsewhere this only repaints a few pixels twice.
    if (++repaintsSinceRecopy >= RecopyInterval) {
        repaintsSinceRecopy = 0;
        repaint(QRegion(area) + lastRepaint);
    } else {
        repaint(area);
    }
    lastRepaint = area;
}

void PaintArea::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Rectangle by rectangle: a region of a few scattered areas is not
    // widened to the rectangle around them.
    for (const QRect &rect : event->region())
        emit paint(&painter, rect);
}

void PaintArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        leftDown = true;
    QWidget::mousePressEvent(event);
}

void PaintArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && leftDown) {
        leftDown = false;
        if (rect().contains(event->position().toPoint()))
            emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}
