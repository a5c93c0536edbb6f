#include "MetronomeApp.h"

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
    if (!theApp.InitInstance())
        return 0;
    const int status = QApplication::exec();
    theApp.ExitInstance();
    return status;
}
