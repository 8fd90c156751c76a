#ifndef PROBE_H
#define PROBE_H

// Test access to the main window's private state and operations.

#include "app/Unit1.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <functional>

struct TMainFormProbe
{
    using Mode = TMainForm::TUpdateMode;

    static const QImage &pic(const TMainForm &f) { return f.Pic; }
    static const QImage &gradPic(const TMainForm &f) { return f.GradPic; }
    static TColor pen(const TMainForm &f) { return f.PicPen; }
    static TColor brush(const TMainForm &f) { return f.PicBrush; }
    static int curRow(const TMainForm &f) { return f.CurRow; }
    static void plotCell(TMainForm &f, int col, int row) { f.PlotCell(col, row); }
    static void clearPic(TMainForm &f, TColor fg, TColor bg) { f.ClearPic(fg, bg); }
    static QColorDialog *colorDlg(const TMainForm &f) { return f.ColorDlg; }
    static SaveDialog *saveDlg(const TMainForm &f) { return f.SaveDlg; }
    template <typename T>
    static T *child(const TMainForm &f, const char *name)
    {
        return f.findChild<T *>(QLatin1String(name));
    }
};

// Counts the events of one type that an object receives (paint events
// unless told otherwise), calling a hook on each.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QObject *watched, std::function<void()> hook = {},
                          QEvent::Type type = QEvent::Paint)
        : target(watched), onPaint(std::move(hook)), counted(type)
    {
        target->installEventFilter(this);
    }
    ~PaintCounter() override { target->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == target && event->type() == counted) {
            ++count;
            if (onPaint)
                onPaint();
        }
        return false;
    }

private:
    QObject *target;
    std::function<void()> onPaint;
    QEvent::Type counted;
};

// Runs action on the modal widget of type T that the next blocking call
// opens (a dialog or a message box), as soon as it is up. The watch ends with
// context, so an action that never ran cannot fire in a later test.
template <typename T>
void whenModal(QObject *context, std::function<void(T *)> action)
{
    auto *timer = new QTimer(context);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto *modal = qobject_cast<T *>(QApplication::activeModalWidget())) {
            if (modal->isVisible()) {
                timer->stop();
                timer->deleteLater();
                action(modal);
            }
        }
    });
    timer->start();
}

#endif
