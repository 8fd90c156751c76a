#include "app/Application.h"
#include "app/Display.h"
#include "cli/CommandLine.h"
#include "savefile/SaveFile.h"
#include "app/Unit1.h"

int main(int argc, char *argv[])
{
    // Arguments ask for the command line, which needs no window and no
    // display, and runs before any application object exists; Qt's own
    // options alone (-platform offscreen, -style fusion ...) are the window's.
    const std::optional<app::QtOptions> qtOptions = app::qtOptions(argc, argv);
    if (!qtOptions)
        if (const std::optional<int> status = cli::runCommandLine(argc, argv))
            return *status;

    // Qt aborts where it can open no display: say what is missing instead.
    if (const QString problem = app::displayProblem(qtOptions.value_or(app::QtOptions{}));
        !problem.isEmpty()) {
        app::reportNoDisplay(problem);
        return EXIT_FAILURE;
    }

    // A save from a window cut short by a signal leaves no temporary file.
    savefile::removeTemporaryOnInterrupt();

    Application app(argc, argv);
    return RunMainWindow([] { return std::make_unique<TMainForm>(); });
}
