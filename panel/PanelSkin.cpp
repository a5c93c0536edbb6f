// The panel's skin: every bitmap, loaded once from the current resource
// module, and the hit rectangles of the clickable regions.

#include "MetronomeView.h"

#include "ResourceModule.h"

namespace {

QImage LoadBitmap(unsigned id)
{
    const QImage image = platform::resourceModule().bitmap(id, platform::threadLocale());
    // One pixel format for every image, so that drawing is plain row copies.
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

// (left, top, right, bottom), right and bottom excluded.
QRect Ltrb(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

void CMetronomeView::LoadSkin()
{
    LoadReplaceableImages();
    m_imgMeasureLampOn = LoadBitmap(154);
    m_imgMeasureLampOff = LoadBitmap(155);
    m_bMeasureLampOn = false;
    m_imgBeatLampOn = LoadBitmap(157);
    m_imgBeatLampOff = LoadBitmap(156);
    m_bBeatLampOn = false;

    m_glyphSignature[0] = LoadBitmap(158);
    for (unsigned digit = 1; digit <= 9; ++digit)
        m_glyphSignature[digit] = LoadBitmap(168 + digit);
    m_glyphSignature[10] = LoadBitmap(178); // the slash
    for (unsigned digit = 0; digit <= 9; ++digit)
        m_glyphTempo[digit] = LoadBitmap(199 + digit);

    m_imgRulerStart = LoadBitmap(303);
    m_imgRulerDot = LoadBitmap(304);
    m_imgRulerDotLit = LoadBitmap(305);
    for (unsigned frame = 0; frame < m_imgProgress.size(); ++frame)
        m_imgProgress[frame] = LoadBitmap(270 + frame);

    m_imgMuteOff = LoadBitmap(306);
    m_imgMuteOn = LoadBitmap(307);
    m_rcMuteBox = Ltrb(27, 172, 39, 184);
    m_rcNextButton = Ltrb(135, 166, 151, 181);
    m_bNextPressed = false;
    m_imgDown = LoadBitmap(310);
    m_imgDownPressed = LoadBitmap(311);
    m_rcDownButton = Ltrb(181, 166, 197, 181);
    m_bDownPressed = false;
    m_imgUp = LoadBitmap(312);
    m_imgUpPressed = LoadBitmap(313);
    m_rcUpButton = Ltrb(207, 166, 223, 181);
    m_bUpPressed = false;
    m_rcStartButton = Ltrb(256, 162, 291, 194);
    m_bStartPressed = false;
    m_imgLeverUp = LoadBitmap(316);
    m_imgLeverDown = LoadBitmap(317);
    m_rcLever = Ltrb(24, 82, 42, 138);
    m_bDragging = false;
    m_rcMetronomeLabel = Ltrb(54, 85, 117, 98);
    m_rcTapLabel = Ltrb(54, 107, 76, 119);
    m_rcMuteLabel = Ltrb(44, 174, 67, 183);
    m_bHandCursor = false;
}

void CMetronomeView::LoadReplaceableImages()
{
    // The images with printed words: the background (which is the back
    // buffer itself) and the next-beat and START/STOP-TAP buttons.
    m_dcPanel = LoadBitmap(148);
    if (m_dcPanel.size() != QSize(kWidth, kHeight)) {
        // Without a usable background the sprites still have somewhere to go.
        m_dcPanel = QImage(kWidth, kHeight, QImage::Format_RGB32);
        m_dcPanel.fill(Qt::black);
    }
    m_imgNext = LoadBitmap(308);
    m_imgNextPressed = LoadBitmap(309);
    m_imgStart = LoadBitmap(314);
    m_imgStartPressed = LoadBitmap(315);
}

void CMetronomeView::ReloadLanguageImages()
{
    std::lock_guard engine(m_engineLock);
    {
        // No draw operation of the timer thread meets a half-exchanged image.
        std::lock_guard panel(m_panelLock);
        LoadReplaceableImages();
    }
    update();
    DrawAll();
}
