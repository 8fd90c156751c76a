#include "PaintArea.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

PaintArea::PaintArea(QWidget *parent)
    : QWidget(parent)
{
    // What lies under the box shows through wherever the owner paints nothing.
    setAutoFillBackground(false);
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
