// Makes the README's pictures of the program: run on a virtual X server by
// scripts/screenshots, which passes the folder to write them to.
//
//   main-window.png   the main window after start-up
//   factor-7.png      the main window after a run for factor 7 in two colours
//   explorer.png      the explorer, residues modulo 5 just above row 5^17 - 1,
//                     whose every entry is prime to 5

#include "app/Application.h"
#include "explorer/Explorer.h"
#include "explorer/ExplorerView.h"
#include "widgets/Shape.h"
#include "widgets/UpDown.h"
#include "app/Unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <cstdio>

namespace {

// Lets the window system catch up: the window shown and painted.
void settle(QWidget *window)
{
    QElapsedTimer timer;
    timer.start();
    while ((!window->windowHandle() || !window->windowHandle()->isExposed())
           && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// What the screen shows of a window, as it is on the X server.
bool shoot(QWidget *window, const QString &path)
{
    settle(window);
    const QRect area = window->frameGeometry();
    const QImage shot = window->screen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB888);
    if (!shot.save(path, "PNG", 9)) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s: %d x %d\n", qPrintable(path), shot.width(), shot.height());
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    SetUpApplication();
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs"));

    TMainForm form;
    form.move(40, 40);
    form.show();
    if (!shoot(&form, out.filePath(QStringLiteral("main-window.png"))))
        return 1;

    form.findChild<UpDown *>(QStringLiteral("Factor"))->setPosition(7);
    form.findChild<Shape *>(QStringLiteral("FG"))->setBrushColor(QColor(0x1b, 0x4f, 0x9c));
    form.findChild<Shape *>(QStringLiteral("BG"))->setBrushColor(QColor(0xfb, 0xf3, 0xe4));
    form.findChild<QPushButton *>(QStringLiteral("OK"))->click();
    if (!shoot(&form, out.filePath(QStringLiteral("factor-7.png"))))
        return 1;

    explorer::ExplorerWindow explorer(5, qRgb(0, 0, 0), qRgb(255, 255, 255));
    explorer.setGeometry(340, 40, 760, 560);
    explorer.show();
    settle(&explorer);
    auto *mode = explorer.findChild<QComboBox *>(QStringLiteral("Mode"));
    mode->setCurrentIndex(mode->findData(int(picture::Mode::Residues)));
    explorer::ExplorerView *view = explorer.view();
    const std::uint64_t allFours = 762939453124ULL; // 5^17 - 1: every base-5 digit is 4
    view->zoomIn();
    view->goToRow(allFours - 70);
    QElapsedTimer timer;
    timer.start();
    while (!view->isComplete() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return shoot(&explorer, out.filePath(QStringLiteral("explorer.png"))) ? 0 : 1;
}
