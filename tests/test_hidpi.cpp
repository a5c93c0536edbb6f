// The panel on a screen the desktop scales. CTest runs this at 2 and at 1.5
// (QT_SCALE_FACTOR): the skin is drawn from the artwork made at that many
// pixels per unit (2 for 1.5, shown scaled down), while sizes, hit
// rectangles and the lever stay in units.

#include "PanelLayout.h"
#include "PanelRig.h"
#include "ResourceIds.h"
#include "resources/ResourceModule.h"

#include <QBackingStore>
#include <QMouseEvent>
#include <QTest>

#include <thread>

using namespace panel_layout;
using platform::ResourceModule;

namespace {

QImage Sprite(unsigned id, int scale, platform::LCID lang = platform::kLcidEnglish,
              const ResourceModule& module = ResourceModule::program())
{
    return module.bitmap(id, lang, scale).convertToFormat(QImage::Format_RGB32);
}

QRect Pixels(const QRect& units, int scale)
{
    return QRect(units.topLeft() * scale, units.size() * scale);
}

void Click(CMetronomeView& view, QPoint at)
{
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(at), view.mapToGlobal(QPointF(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }
}

} // namespace

class TestHiDpi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theSkinIsDrawnForTheScreen()
    {
        PanelRig rig;
        CMetronomeView& view = rig.panel;
        const int scale = platform::pictureScale(view.devicePixelRatioF());
        QCOMPARE(scale, 2); // 1.5 and 2 both show the 2x drawing
        QCOMPARE(view.size(), QSize(kWidth, kHeight));
        const QImage panel = view.PanelImage();
        QCOMPARE(panel.size(), QSize(kWidth, kHeight) * scale);

        // The digits of 120 are the artwork drawn at this scale, pixel for
        // pixel, not the 1x one enlarged.
        const QImage two = Sprite(kTempoZero + 2, scale);
        QCOMPARE(panel.copy(Pixels(kTempoDigit.translated(kTempoDigit.width(), 0), scale)), two);
        const QImage enlarged = Sprite(kTempoZero + 2, 1).scaled(two.size());
        QVERIFY(two != enlarged);
        QCOMPARE(panel.copy(Pixels(kBeatLampRect, scale)), Sprite(kBeatLampOff, scale));

        // What the window shows at a whole scale is the back buffer itself.
        if (view.devicePixelRatioF() == scale)
            QCOMPARE(view.grab().toImage().convertToFormat(QImage::Format_RGB32), panel);
    }

    // A step drawn on the timer thread reaches the window as a whole
    // repaint would show it: copied straight at a whole scale, drawn scaled
    // at 1.5.
    void timerThreadDrawsReachTheScreen()
    {
        PanelRig rig;
        CMetronomeView& view = rig.panel;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        std::thread([&view] {
            view.DrawBeatLamp(true);
            view.DrawProgress(0.5, 4, 2);
        }).join();
        QCoreApplication::processEvents(); // the wake-up it sent
        // What the window shows: its backing store.
        const QImage store =
            static_cast<const QImage*>(view.backingStore()->paintDevice())->convertToFormat(QImage::Format_RGB32);
        const QImage whole = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(store.size(), whole.size());
        // Scaled smoothly, a part may differ from the whole by a rounding.
        const int tolerance = view.devicePixelRatioF() == 2 ? 0 : 1;
        for (int y = 0; y < store.height(); ++y) {
            for (int x = 0; x < store.width(); ++x) {
                const QRgb a = store.pixel(x, y), b = whole.pixel(x, y);
                QVERIFY2(std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
                             && std::abs(qBlue(a) - qBlue(b)) <= tolerance,
                         qPrintable(QString("at (%1,%2)").arg(x).arg(y)));
            }
        }
    }

    void koreanWordsAreAsSharp()
    {
        const auto module = ResourceModule::loadFile(QCoreApplication::applicationDirPath() + "/VTMETKOR.DLL");
        QVERIFY(module);
        platform::setResourceModule(module.get());
        platform::setThreadLocale(platform::kLcidKorean);
        {
            PanelRig rig;
            const int scale = platform::pictureScale(rig.panel.devicePixelRatioF());
            QCOMPARE(rig.panel.PanelImage().copy(Pixels(kStartRect, scale)),
                     Sprite(kStartUp, scale, platform::kLcidKorean, *module));
        }
        platform::setThreadLocale(platform::kLcidEnglish);
        platform::setResourceModule(nullptr);
    }

    // Hit rectangles and the lever are where they always were, in units.
    void buttonsAndLeverWorkInUnits()
    {
        PanelRig rig;
        CMetronomeView& view = rig.panel;
        Click(view, kUpButton.center());
        QCOMPARE(view.TakeSnapshot().tempo, 121u);
        const QPoint lever(33, 100);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(lever), view.mapToGlobal(QPointF(lever)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
        const QPoint down = lever + QPoint(0, 11);
        QMouseEvent move(QEvent::MouseMove, QPointF(down), view.mapToGlobal(QPointF(down)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        QVERIFY(!view.TakeSnapshot().metronomeMode);
    }
};

QTEST_MAIN(TestHiDpi)
#include "test_hidpi.moc"
