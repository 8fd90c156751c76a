#ifndef PAINTAREA_H
#define PAINTAREA_H

#include <QWidget>

QT_BEGIN_NAMESPACE
class QPainter;
QT_END_NAMESPACE

// A bare drawing surface: it paints nothing of its own (not even its
// background) and hands every paint request and every left click to whoever
// owns the picture it shows.
class PaintArea : public QWidget
{
    Q_OBJECT

public:
    explicit PaintArea(QWidget *parent = nullptr);

signals:
    // Emitted from paintEvent() for each rectangle of the area to bring up
    // to date.
    void paint(QPainter *painter, const QRect &rect);
    // A left button press and release, both inside the box.
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool leftDown = false;
};

#endif
