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
    // On X11 the panel sends a small rectangle 50 times a second while it
    // ticks; through shared memory every such flush costs the program and
    // the X server several times what sending the pixels does (measured on
    // Xvfb at 120 bpm: 6-8 % of a core for the program and 4-6 % for the
    // server, against 2-3 % and under 1 %). The user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(toolkitArgc, toolkitArgv);
    SessionEnd::closeOnSignals();
    theApp.InitInstance();
    SessionEnd::saveOnAbruptExit([] { theApp.SaveAndStop(); });
    const int status = QApplication::exec();
    SessionEnd::endedNormally();
    theApp.ExitInstance();
    return status;
}
