// The least the 20 ms animation step can cost through Qt's widgets on this
// machine and display (the program's path where it cannot put the panel
// straight onto its window): a window of the panel's size under a menu bar,
// and a thread that wakes every 20 ms and has the window's thread repaint
// the progress bar's rectangle, a new frame each time. No sound, no engine,
// no locks. bench/program-cpu.sh measures it beside the program.
// Usage: repaint_floor (runs until killed)

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QSocketNotifier>
#include <QWidget>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

const QRect kBar(148, 134, 128, 6);

class Panel : public QWidget {
public:
    Panel()
        : image_(309, 208, QImage::Format_RGB32)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(image_.size());
        image_.fill(0xff808080);
    }
    // The bar's next frame: its first k of 32 segments dark.
    void step()
    {
        frame_ = (frame_ + 1) % 33;
        for (int y = kBar.top(); y <= kBar.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
            for (int x = 0; x < kBar.width(); ++x)
                row[kBar.left() + x] = x * 32 / kBar.width() < frame_ ? 0xff202020 : 0xffd0d0d0;
        }
        repaint(kBar);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(rect(), image_);
    }

private:
    QImage image_;
    int frame_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // As the program draws on X11.
    qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"));
    auto* panel = new Panel;
    window.setCentralWidget(panel);
    window.show();

    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    QSocketNotifier notifier(wake, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        std::uint64_t count = 0;
        if (::read(wake, &count, sizeof count) == sizeof count)
            panel->step();
    });
    std::thread timer([wake] {
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
            const std::uint64_t one = 1;
            if (::write(wake, &one, sizeof one) != sizeof one)
                return;
        }
    });
    timer.detach();
    return application.exec();
}
