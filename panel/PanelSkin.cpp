// The panel's skin: every bitmap, loaded once from the current resource
// module, and the hit rectangles of the clickable regions.

#include "MetronomeView.h"

#include "PanelLayout.h"
#include "resources/ResourceModule.h"

namespace {

QImage LoadBitmap(unsigned id)
{
    const QImage image = platform::resourceModule().bitmap(id, platform::threadLocale());
    // One pixel format for every image, so that drawing is plain row copies.
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

using namespace panel_layout;

void CMetronomeView::LoadSkin()
{
    platform::MutexLock lock(m_panelLock);
    LoadReplaceableImages();
    m_imgMeasureLampOn = LoadBitmap(kMeasureLampOn);
    m_imgMeasureLampOff = LoadBitmap(kMeasureLampOff);
    m_bMeasureLampOn = false;
    m_imgBeatLampOn = LoadBitmap(kBeatLampOn);
    m_imgBeatLampOff = LoadBitmap(kBeatLampOff);
    m_bBeatLampOn = false;

    m_glyphSignature[0] = LoadBitmap(kSignatureZero);
    for (unsigned digit = 1; digit <= 9; ++digit)
        m_glyphSignature[digit] = LoadBitmap(kSignatureOne - 1 + digit);
    m_glyphSignature[10] = LoadBitmap(kSignatureSlash); // the slash
    for (unsigned digit = 0; digit <= 9; ++digit)
        m_glyphTempo[digit] = LoadBitmap(kTempoZero + digit);

    m_imgRulerStart = LoadBitmap(kRulerStart);
    m_imgRulerDot = LoadBitmap(kRulerDotUnlit);
    m_imgRulerDotLit = LoadBitmap(kRulerDotLit);
    for (unsigned frame = 0; frame < m_imgProgress.size(); ++frame)
        m_imgProgress[frame] = LoadBitmap(kProgressFirst + frame);

    m_imgMuteOff = LoadBitmap(kMuteOff);
    m_imgMuteOn = LoadBitmap(kMuteOn);
    m_rcMuteBox = kMuteBox;
    m_rcNextButton = kNextButton;
    m_bNextPressed = false;
    m_imgDown = LoadBitmap(kDownUp);
    m_imgDownPressed = LoadBitmap(kDownPressed);
    m_rcDownButton = kDownButton;
    m_bDownPressed = false;
    m_imgUp = LoadBitmap(kUpUp);
    m_imgUpPressed = LoadBitmap(kUpPressed);
    m_rcUpButton = kUpButton;
    m_bUpPressed = false;
    m_rcStartButton = kStartButton;
    m_bStartPressed = false;
    m_imgLeverUp = LoadBitmap(kLeverUp);
    m_imgLeverDown = LoadBitmap(kLeverDown);
    m_rcLever = kLever;
    m_rcMetronomeLabel = kMetronomeLabel;
    m_rcTapLabel = kTapLabel;
    m_rcMuteLabel = kMuteLabel;
    m_bHandCursor = false;
}

void CMetronomeView::LoadReplaceableImages()
{
    // The images with printed words: the background (which is the back
    // buffer itself) and the next-beat and START/STOP-TAP buttons.
    m_dcPanel = LoadBitmap(kBackground);
    if (m_dcPanel.size() != QSize(kWidth, kHeight)) {
        // Without a usable background the sprites still have somewhere to go.
        m_dcPanel = QImage(kWidth, kHeight, QImage::Format_RGB32);
        m_dcPanel.fill(Qt::black);
    }
    m_imgNext = LoadBitmap(kNextUp);
    m_imgNextPressed = LoadBitmap(kNextPressed);
    m_imgStart = LoadBitmap(kStartUp);
    m_imgStartPressed = LoadBitmap(kStartPressed);
}

void CMetronomeView::ReloadLanguageImages()
{
    platform::MutexLock engine(m_engineLock);
    {
        // No draw operation of the timer thread meets a half-exchanged image.
        platform::MutexLock panel(m_panelLock);
        LoadReplaceableImages();
    }
    update();
    DrawAll();
}
