#include "MetronomeApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The command line is ignored: however the program is started, it starts
    // the same way.
    QApplication application(argc, argv);
    if (!theApp.InitInstance())
        return 0;
    const int status = QApplication::exec();
    theApp.ExitInstance();
    return status;
}
