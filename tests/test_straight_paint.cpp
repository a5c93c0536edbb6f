// The running panel on a real X server (Xvfb), on a real clock: what the
// server shows of the window is what the panel drew, in its place under the
// menu bar, while the animation leaves the window's thread asleep; and a
// window that was covered shows the whole panel again at once.

#include "MainFrame.h"
#include "MetronomeApp.h"
#include "PrivateXServer.h"
#include "resources/Profile.h"
#include "sound/MixerSoundSystem.h"
#include "sound/OfflineAudioBackend.h"
#include "ui/Shell.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The beat ruler's row and the progress bar's, in panel units.
const QRect kRuler(148, 127, 128, 7);
const QRect kBar(148, 134, 128, 6);

// The main window on the real timer service, its sound on an offline card.
struct RunningFrame {
    QTemporaryDir config;
    platform::TimerService timers;
    platform::MixerSoundSystem sound{std::make_unique<platform::OfflineAudioBackend>(timers), timers};
    std::unique_ptr<CMainFrame> frame;

    explicit RunningFrame(int tempo)
    {
        QFile profile(config.filePath("profile.ini"));
        profile.open(QIODevice::WriteOnly);
        profile.write("[Settings]\nSelectedTempo=" + QByteArray::number(tempo) + "\n[Tips]\nShowTips=0\n");
        profile.close();
        platform::profile().openFile(profile.fileName());
        platform::setMessageBoxHandler([](const platform::MessageBoxRequest&) {});
        theApp.m_lcidStartup = platform::kLcidEnglish;
        frame = std::make_unique<CMainFrame>(CMetronomeView::Services{timers, sound});
        frame->LoadFrame();
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    }
    ~RunningFrame()
    {
        frame.reset();
        platform::setMessageBoxHandler({});
    }

    CMetronomeView& view() { return frame->m_wndView; }

    // What the X server shows of `part` of the panel.
    QImage shown(const QRect& part)
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* xcb = x11->connection();
        const QPoint at = view().mapTo(frame.get(), part.topLeft());
        const auto window = static_cast<xcb_window_t>(frame->windowHandle()->winId());
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            xcb,
            xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(at.x()),
                          static_cast<std::int16_t>(at.y()), static_cast<std::uint16_t>(part.width()),
                          static_cast<std::uint16_t>(part.height()), ~0U),
            nullptr);
        if (reply == nullptr)
            return {};
        QImage image(part.size(), QImage::Format_RGB32);
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        for (int y = 0; y < part.height(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            for (int x = 0; x < part.width(); ++x)
                row[x] = pixels[y * part.width() + x] | 0xff000000;
        }
        std::free(reply);
        return image;
    }

    // Whether the server shows `part` as the panel has it drawn, looked at
    // between two looks at the panel that agree (no step came between).
    // A step may have drawn but not yet put what it drew: a few tries over
    // some 40 ms, far less than a beat.
    bool showsAsDrawn(const QRect& part)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QImage before = view().PanelImage().copy(part);
            const QImage onScreen = shown(part);
            const QImage after = view().PanelImage().copy(part);
            if (before == after && onScreen == before)
                return true;
            QTest::qSleep(2);
        }
        return false;
    }
};

// How often the window's thread was woken while its event loop ran `ms`.
long WindowThreadWakes(int ms)
{
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    return after.ru_nvcsw - before.ru_nvcsw;
}

void Wait(int ms)
{
    QTest::qWait(ms);
}

} // namespace

class TestStraightPaint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runningPanelReachesTheScreenAsDrawn()
    {
        RunningFrame rig(120);
        rig.view().Start(rig.view().Now());
        Wait(300);
        QImage last;
        int changes = 0;
        for (int look = 0; look < 12; ++look) {
            QVERIFY2(rig.showsAsDrawn(kBar), qPrintable(QStringLiteral("look %1").arg(look)));
            const QImage bar = rig.shown(kBar);
            changes += bar != last ? 1 : 0;
            last = bar;
            Wait(37);
        }
        // The bar moves on the screen as it fills.
        QVERIFY(changes >= 6);
        QVERIFY(rig.showsAsDrawn(QRect(0, 0, 309, 208)));
        rig.view().Stop(rig.view().Now());
    }

    void animationLeavesTheWindowsThreadAsleep()
    {
        RunningFrame rig(120);
        rig.view().Start(rig.view().Now());
        Wait(300);
        // A second of 50 animation steps and two beats.
        const long wakes = WindowThreadWakes(1000);
        QVERIFY2(wakes < 10, qPrintable(QStringLiteral("woken %1 times").arg(wakes)));
        QVERIFY(rig.showsAsDrawn(kBar));
        rig.view().Stop(rig.view().Now());
    }

    // The toolkit shows an uncovered window from its backing store, which
    // the straight path does not keep: the beat ruler, which changes only
    // once a beat, is shown as drawn at once all the same.
    void uncoveredPanelShowsAsDrawnAtOnce()
    {
        RunningFrame rig(60);
        rig.view().Start(rig.view().Now());
        Wait(1300); // the ruler shows the second beat
        QWidget cover;
        cover.setWindowFlag(Qt::FramelessWindowHint);
        cover.setGeometry(rig.frame->geometry());
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        cover.hide();
        Wait(100);
        QVERIFY(rig.showsAsDrawn(kRuler));
        QVERIFY(rig.showsAsDrawn(QRect(0, 0, 309, 208)));
        rig.view().Stop(rig.view().Now());
    }
};

// Starts a private X server and points the toolkit at it; stops it when
// the tests are done.
int main(int argc, char** argv)
{
    PrivateXServer server;
    if (!server.useForToolkit())
        return 1;
    QApplication app(argc, argv);
    TestStraightPaint test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_straight_paint.moc"
