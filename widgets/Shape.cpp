#include "widgets/Shape.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// To a screen reader a swatch is a button, which its Press action presses
// as a left mouse button would.
class AccessibleShape : public QAccessibleWidget
{
public:
    explicit AccessibleShape(Shape *shape) : QAccessibleWidget(shape, QAccessible::Button) {}

    QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name == pressAction())
            static_cast<Shape *>(widget())->press();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface *accessibleShape(const QString &className, QObject *object)
{
    if (className == QLatin1String("Shape"))
        if (auto *shape = qobject_cast<Shape *>(object))
            return new AccessibleShape(shape);
    return nullptr;
}

} // namespace

Shape::Shape(QWidget *parent)
    : QWidget(parent)
{
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleShape);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tab reaches the swatch; a mouse press leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    describeColour();
}

void Shape::setBrushColor(const QColor &color)
{
    if (color == brush)
        return;
    brush = color;
    describeColour();
    update();
    emit brushColorChanged(brush);
}

void Shape::describeColour()
{
    setAccessibleDescription(brush.name(QColor::HexRgb).toUpper());
}

void Shape::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), brush);
    if (hasFocus()) {
        // Black dots on white, two pixels inside the edge: visible on any colour.
        const QRect frame = rect().adjusted(2, 2, -3, -3);
        painter.setPen(Qt::white);
        painter.drawRect(frame);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(frame);
    }
}

void Shape::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit mouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
}

void Shape::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        event->accept();
        emit mouseDown(this, Qt::LeftButton, event->modifiers(), rect().center());
        return;
    }
    QWidget::keyPressEvent(event);
}

void Shape::press()
{
    emit mouseDown(this, Qt::LeftButton, Qt::NoModifier, rect().center());
}
