// The running panel on a real X server (Xvfb), on a real clock: what the
// server shows of the window is what the panel drew, in its place under the
// menu bar, while the animation leaves the window's thread asleep; and a
// window that was covered shows the whole panel again at once. CTest runs
// it again at a scale of 1.5 (QT_SCALE_FACTOR), where what the server shows
// is what the toolkit's own repaint shows.

#include "MainFrame.h"
#include "PanelLayout.h"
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

#include <cmath>
#include <cstdlib>

using namespace panel_layout;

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

    qreal ratio() const { return frame->windowHandle()->devicePixelRatio(); }

    // What the X server shows of `part` of the panel, at a scale of 1.
    QImage shown(const QRect& part)
    {
        return shownPixels(QRect(view().mapTo(frame.get(), part.topLeft()), part.size()));
    }

    // The window's pixels wholly inside `part` of the panel, at any scale.
    QRect pixelsOf(const QRect& part)
    {
        const QRectF inWindow(QPointF(view().mapTo(frame.get(), part.topLeft())) * ratio(),
                              QSizeF(part.size()) * ratio());
        return QRect(QPoint(static_cast<int>(std::ceil(inWindow.left())), static_cast<int>(std::ceil(inWindow.top()))),
                     QPoint(static_cast<int>(std::floor(inWindow.right())) - 1,
                            static_cast<int>(std::floor(inWindow.bottom())) - 1));
    }

    // What the X server shows of the window's `pixels`.
    QImage shownPixels(const QRect& area)
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* xcb = x11->connection();
        const QRect part(QPoint(), area.size());
        const QPoint at = area.topLeft();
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

// Whether two pictures of the panel scaled agree but for the rounding of a
// blend of its pixels, a step in the last bit of a colour: the toolkit's
// own repaints of a part of the window and of the whole of it differ so.
bool SameButForRounding(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qRed(rowA[x]) - qRed(rowB[x])) > 1 || std::abs(qGreen(rowA[x]) - qGreen(rowB[x])) > 1
                || std::abs(qBlue(rowA[x]) - qBlue(rowB[x])) > 1)
                return false;
        }
    }
    return true;
}

// The tests that hold the screen to the back buffer pixel for pixel.
#define UNSCALED_ONLY(rig)                                                                                      \
    if ((rig).ratio() != 1)                                                                                      \
        QSKIP("the window shows the panel scaled");

} // namespace

class TestStraightPaint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runningPanelReachesTheScreenAsDrawn()
    {
        RunningFrame rig(120);
        UNSCALED_ONLY(rig);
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
        if (rig.ratio() == 1)
            QVERIFY(rig.showsAsDrawn(kBar));
        rig.view().Stop(rig.view().Now());
    }

    // The toolkit shows an uncovered window from its backing store, which
    // the straight path does not keep: the beat ruler, which changes only
    // once a beat, is shown as drawn at once all the same.
    void uncoveredPanelShowsAsDrawnAtOnce()
    {
        RunningFrame rig(60);
        UNSCALED_ONLY(rig);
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

    // Where the window shows the panel scaled, the lamps, put on the
    // screen at a beat, show between beats as the toolkit's own repaint
    // shows them.
    void scaledPanelShowsAsTheToolkitPaints()
    {
        RunningFrame rig(60);
        if (rig.ratio() == std::floor(rig.ratio()))
            QSKIP("the window shows the panel at a whole scale");
        const QRect lamps = kBeatLampRect.united(kMeasureLampRect);
        const QRect pixels = rig.pixelsOf(lamps);
        const auto drawnLamps = [&rig, &lamps] {
            const int scale = rig.view().PanelImage().width() / kWidth;
            return rig.view().PanelImage().copy(QRect(lamps.topLeft() * scale, lamps.size() * scale));
        };
        rig.view().Start(rig.view().Now());
        int compared = 0;
        for (int beat = 0; beat < 3; ++beat) {
            Wait(beat == 0 ? 1500 : 1000); // half way between two beats, a second apart
            const QImage drawn = drawnLamps();
            const QImage straight = rig.shownPixels(pixels);
            rig.view().repaint();
            const QImage repainted = rig.shownPixels(pixels);
            if (drawnLamps() != drawn)
                continue; // a beat came between
            ++compared;
            QVERIFY2(SameButForRounding(straight, repainted), qPrintable(QStringLiteral("beat %1").arg(beat)));
        }
        QVERIFY(compared > 0);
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
