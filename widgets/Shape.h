#ifndef SHAPE_H
#define SHAPE_H

#include <QColor>
#include <QWidget>

// A plain rectangle filled with one colour and no outline, which reports
// every mouse press on it together with the button that was pressed.
//
// It takes the keyboard focus from the Tab key (never from a click), shows
// the focus with a dotted frame, and reports Space as a left press. To a
// screen reader it is a button whose description is its colour as #RRGGBB.
class Shape : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor NOTIFY brushColorChanged)

public:
    explicit Shape(QWidget *parent = nullptr);

    QColor brushColor() const { return brush; }
    void setBrushColor(const QColor &color);

    // Reports a left press in the middle, as the Space key does.
    void press();

signals:
    void mouseDown(Shape *sender, Qt::MouseButton button,
                   Qt::KeyboardModifiers modifiers, const QPoint &pos);
    void brushColorChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void describeColour();

    QColor brush = Qt::white;
};

#endif
