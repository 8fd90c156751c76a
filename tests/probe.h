#ifndef PROBE_H
#define PROBE_H

// Test access to the main window's private state and operations.

#include "Unit1.h"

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
    static void showPic(TMainForm &f) { f.ShowPic(); }
    static QColorDialog *colorDlg(const TMainForm &f) { return f.ColorDlg; }
    static SaveDialog *saveDlg(const TMainForm &f) { return f.SaveDlg; }
    template <typename T>
    static T *child(const TMainForm &f, const char *name)
    {
        return f.findChild<T *>(QLatin1String(name));
    }
};

// Counts the paint events a widget receives, calling a hook on each.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *watched, std::function<void()> hook = {})
        : target(watched), onPaint(std::move(hook))
    {
        target->installEventFilter(this);
    }
    ~PaintCounter() override { target->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == target && event->type() == QEvent::Paint) {
            ++count;
            if (onPaint)
                onPaint();
        }
        return false;
    }

private:
    QWidget *target;
    std::function<void()> onPaint;
};

// Runs action on the modal widget of type T that the next blocking call
// opens (a dialog or a message box), as soon as it is up.
template <typename T>
void whenModal(std::function<void(T *)> action)
{
    auto *timer = new QTimer;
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
