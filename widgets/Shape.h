#ifndef SHAPE_H
#define SHAPE_H

#include <QColor>
#include <QWidget>

// A plain rectangle filled with one colour and no outline, which reports
// every mouse press on it together with the button that was pressed.
class Shape : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor)

public:
    explicit Shape(QWidget *parent = nullptr);

    QColor brushColor() const { return brush; }
    void setBrushColor(const QColor &color);

signals:
    void mouseDown(Shape *sender, Qt::MouseButton button,
                   Qt::KeyboardModifiers modifiers, const QPoint &pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QColor brush = Qt::white;
};

#endif
