#include "Shape.h"

#include <QMouseEvent>
#include <QPainter>

Shape::Shape(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Shape::setBrushColor(const QColor &color)
{
    if (color == brush)
        return;
    brush = color;
    update();
}

void Shape::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), brush);
}

void Shape::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit mouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
}
