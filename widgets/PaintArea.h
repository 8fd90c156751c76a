#ifndef PAINTAREA_H
#define PAINTAREA_H

#include <QImage>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QPainter;
QT_END_NAMESPACE

// A bare drawing surface: it paints nothing of its own (not even its
// background) and hands every paint request and every left click to whoever
// owns the picture it shows. The owner paints with drawImage(), which is
// exact at any scale factor.
class PaintArea : public QWidget
{
    Q_OBJECT

public:
    explicit PaintArea(QWidget *parent = nullptr);

    // Paints the part of `rect` that `image` covers, the image's top left
    // pixel at the box's top left corner: each image pixel as a block of
    // device pixels, exactly those that Qt clears and sends to the screen for
    // it, at any scale factor. For use while handling paint().
    void drawImage(QPainter *painter, const QRect &rect, const QImage &image);

    // Repaints `area` at once, rather than at the next return to the event
    // loop; for pictures that change many times in a row.
    void repaintNow(const QRect &area);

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

    QImage devicePixels;   // on a scaled screen, the device pixels of a drawImage()

    QRect lastRepaint;     // the area of the last repaintNow()
    int repaintsSinceRecopy = 0;
    static constexpr int RecopyInterval = 32;
};

#endif
