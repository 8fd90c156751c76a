#include "Application.h"
#include "Unit1.h"

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    return RunMainWindow([] { return std::make_unique<TMainForm>(); });
}
