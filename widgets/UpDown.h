#ifndef UPDOWN_H
#define UPDOWN_H

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

// A pair of arrow buttons that step an integer position between a minimum and
// a maximum, optionally wrapping around at either end. An associated line edit
// always shows the position as plain digits, and the Up and Down keys step the
// position while that edit has the keyboard focus.
class UpDown : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(bool wrap READ wrap WRITE setWrap)

public:
    explicit UpDown(QWidget *parent = nullptr);

    int minimum() const { return min; }
    int maximum() const { return max; }
    int position() const { return pos; }
    bool wrap() const { return wraps; }
    QLineEdit *associate() const { return buddy; }

    void setMinimum(int value);
    void setMaximum(int value);
    void setPosition(int value);
    void setWrap(bool on) { wraps = on; }
    void setAssociate(QLineEdit *edit);

    QSize sizeHint() const override { return QSize(16, 21); }

public slots:
    void stepUp() { stepBy(1); }
    void stepDown() { stepBy(-1); }
    void stepBy(int steps);

signals:
    void positionChanged(int position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum Half { None, Upper, Lower };
    void showPosition();
    void repeatStep();

    int min = 0;
    int max = 100;
    int pos = 0;
    bool wraps = false;
    Half pressed = None;
    QTimer repeat;
    QPointer<QLineEdit> buddy;
};

#endif
