// Start-up: from the moment the process started to the first paint of the
// panel, and the resident memory then. Prints one line; run it through
// bench/startup.sh, which takes the median of ten runs.

#include "MainFrame.h"
#include "MetronomeApp.h"
#include "ProcessStats.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// Milliseconds since the process started, on the clock /proc counts in.
double MsSinceProcessStart()
{
    QFile stat("/proc/self/stat");
    stat.open(QIODevice::ReadOnly);
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.at(19).toDouble(); // field 22 of the line
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
}

struct FirstPaint : QObject {
    double atMs = -1;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && atMs < 0) {
            atMs = MsSinceProcessStart();
            QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const long qtKb = ResidentKb();
    theApp.InitInstance();
    FirstPaint watcher;
    theApp.m_pMainWnd->m_wndView.installEventFilter(&watcher);
    QApplication::exec();
    std::printf("%.1f %ld %ld\n", watcher.atMs, qtKb, ResidentKb());
    theApp.ExitInstance();
    return 0;
}
