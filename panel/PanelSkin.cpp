// The panel's skin: every bitmap, loaded once from the current resource
// module, and the hit rectangles of the clickable regions.

#include "MetronomeView.h"

#include "PanelLayout.h"
#include "resources/ResourceModule.h"

namespace {

QImage LoadBitmap(unsigned id, int scale)
{
    QImage image = platform::resourceModule().bitmap(id, platform::threadLocale(), scale);
    if (image.isNull())
        return image; // a missing image draws nothing
    // A module without drawings at this scale: its 1x ones, enlarged, keep
    // every sprite in its place.
    if (image.devicePixelRatio() != scale) {
        image = image.scaled(image.size() * scale);
        image.setDevicePixelRatio(scale);
    }
    // One pixel format for every image, so that drawing is plain row copies.
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

using namespace panel_layout;

void CMetronomeView::LoadSkin()
{
    platform::MutexLock lock(m_panelLock);
    LoadImages(platform::pictureScale(devicePixelRatioF()));
    m_bMeasureLampOn = false;
    m_bBeatLampOn = false;
    m_rcMuteBox = kMuteBox;
    for (const PanelButton& button : kButtons) {
        this->*button.hit = button.hitArea;
        this->*button.pressed = false;
    }
    m_rcLever = kLever;
    m_rcMetronomeLabel = kMetronomeLabel;
    m_rcTapLabel = kTapLabel;
    m_rcMuteLabel = kMuteLabel;
    m_bHandCursor = false;
}

void CMetronomeView::LoadImages(int scale)
{
    m_nSkinScale = scale;
    m_drawnProgress = {};
    // The background is the back buffer itself.
    m_dcPanel = LoadBitmap(kBackground, scale);
    if (m_dcPanel.size() != QSize(kWidth, kHeight) * scale) {
        // Without a usable background the sprites still have somewhere to go.
        m_dcPanel = QImage(QSize(kWidth, kHeight) * scale, QImage::Format_RGB32);
        m_dcPanel.setDevicePixelRatio(scale);
        m_dcPanel.fill(Qt::black);
    }
    for (const PanelButton& button : kButtons) {
        this->*button.sprite = LoadBitmap(button.spriteId, scale);
        this->*button.pressedSprite = LoadBitmap(button.pressedSpriteId, scale);
    }
    m_imgMeasureLampOn = LoadBitmap(kMeasureLampOn, scale);
    m_imgMeasureLampOff = LoadBitmap(kMeasureLampOff, scale);
    m_imgBeatLampOn = LoadBitmap(kBeatLampOn, scale);
    m_imgBeatLampOff = LoadBitmap(kBeatLampOff, scale);

    m_glyphSignature[0] = LoadBitmap(kSignatureZero, scale);
    for (unsigned digit = 1; digit <= 9; ++digit)
        m_glyphSignature[digit] = LoadBitmap(kSignatureOne - 1 + digit, scale);
    m_glyphSignature[10] = LoadBitmap(kSignatureSlash, scale); // the slash
    for (unsigned digit = 0; digit <= 9; ++digit)
        m_glyphTempo[digit] = LoadBitmap(kTempoZero + digit, scale);

    m_imgRulerStart = LoadBitmap(kRulerStart, scale);
    m_imgRulerDot = LoadBitmap(kRulerDotUnlit, scale);
    m_imgRulerDotLit = LoadBitmap(kRulerDotLit, scale);
    for (unsigned frame = 0; frame < m_imgProgress.size(); ++frame)
        m_imgProgress[frame] = LoadBitmap(kProgressFirst + frame, scale);

    m_imgMuteOff = LoadBitmap(kMuteOff, scale);
    m_imgMuteOn = LoadBitmap(kMuteOn, scale);
    m_imgLeverUp = LoadBitmap(kLeverUp, scale);
    m_imgLeverDown = LoadBitmap(kLeverDown, scale);
}

void CMetronomeView::ReloadImages()
{
    {
        // No draw operation of the timer thread meets a half-exchanged image.
        platform::MutexLock panel(m_panelLock);
        LoadImages(platform::pictureScale(devicePixelRatioF()));
    }
    LoadCursors();
    update();
    DrawAll();
}
