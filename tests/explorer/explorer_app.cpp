// The explorer window alone, for tests that look at it from outside the
// process (test_explorer_atspi.py reads it through the accessibility bus).
//
//   explorer_app MODULUS
//
// Prints "ready" once the view is complete, with the pointer away from it.

#include "explorer/Explorer.h"
#include "explorer/ExplorerView.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::uint32_t modulus = argc > 1 ? QByteArray(argv[1]).toUInt() : 7;
    explorer::ExplorerWindow window(modulus, 0xFF000000, 0xFFFFFFFF);
    window.show();
    // The inspector then describes the cell in the middle of the view.
    QCursor::setPos(window.screen()->geometry().bottomRight());
    bool told = false;
    const auto tell = [&] {
        if (told || !window.view()->isComplete())
            return;
        told = true;
        std::printf("ready\n");
        std::fflush(stdout);
    };
    QObject::connect(window.view(), &explorer::ExplorerView::completed, &window, tell);
    tell();
    return app.exec();
}
