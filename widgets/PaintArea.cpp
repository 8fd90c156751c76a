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
    emit paint(&painter, event->rect());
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
