#include "MetronomeApp.h"
#include "SessionEnd.h"

#include <QApplication>

int main(int, char** argv)
{
    // The command line is ignored: however the program is started, it starts
    // the same way. The toolkit sees the program's name only, so that its own
    // options (-platform, -reverse, -style…) do not act either; its
    // environment variables still do.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    QApplication application(toolkitArgc, toolkitArgv);
    SessionEnd::closeOnSignals();
    theApp.InitInstance();
    SessionEnd::saveOnAbruptExit([] { theApp.SaveAndStop(); });
    const int status = QApplication::exec();
    SessionEnd::endedNormally();
    theApp.ExitInstance();
    return status;
}
