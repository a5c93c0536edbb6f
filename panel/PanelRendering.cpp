// Drawing the panel: each operation copies its sprites into the back buffer
// and invalidates exactly its rectangle; the paint copies the back buffer to
// the window.

#include "MetronomeView.h"

#include "Profile.h"
#include "ProfileLayout.h"
#include "ResourceIds.h"

#include <QPainter>

#include <cstring>

namespace {

QRect Ltrb(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

const QRect kModeSwitchRect = Ltrb(21, 63, 46, 153);
const QRect kMuteRect = Ltrb(21, 158, 46, 198);
const QRect kBeatLampRect = Ltrb(228, 37, 262, 63);
const QRect kMeasureLampRect = Ltrb(262, 37, 298, 63);
const QRect kSignatureRect = Ltrb(148, 102, 196, 121);
const QRect kTempoRect = Ltrb(239, 99, 281, 125);
const QRect kProgressRect = Ltrb(148, 127, 276, 140);
const QRect kNextRect = Ltrb(133, 158, 155, 198);
const QRect kDownRect = Ltrb(179, 158, 202, 198);
const QRect kUpRect = Ltrb(202, 158, 228, 198);
const QRect kStartRect = Ltrb(228, 158, 298, 198);

constexpr int kSignatureY = 102;
constexpr int kTempoY = 99;
constexpr int kRulerY = 127;
constexpr int kRulerX = 148;
constexpr int kRulerHeight = 7;
constexpr int kRulerWidth = 128;
constexpr int kBarY = 134;
constexpr int kLastFrame = 32;

} // namespace

void CMetronomeView::Blit(QPoint at, const QImage& source, QSize size)
{
    if (source.isNull())
        return; // a missing image draws nothing
    if (!size.isValid())
        size = source.size();
    const QRect target = QRect(at, size).intersected(m_dcPanel.rect()).intersected(QRect(at, source.size()));
    const int bytes = target.width() * 4;
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const uchar* from = source.constScanLine(y - at.y()) + (target.left() - at.x()) * 4;
        std::memcpy(m_dcPanel.scanLine(y) + target.left() * 4, from, static_cast<std::size_t>(bytes));
    }
}

void CMetronomeView::BlitWithin(QPoint at, const QRect& from)
{
    const QRect source = from.intersected(m_dcPanel.rect());
    const QRect target = QRect(at, source.size()).intersected(m_dcPanel.rect());
    const auto bytes = static_cast<std::size_t>(target.width()) * 4;
    for (int y = 0; y < target.height(); ++y) {
        std::memmove(m_dcPanel.scanLine(target.top() + y) + target.left() * 4,
                     m_dcPanel.constScanLine(source.top() + y) + source.left() * 4, bytes);
    }
}

void CMetronomeView::Invalidate(const QRect& rect)
{
    if (m_waker.onWindowThread()) {
        update(rect);
        return;
    }
    // From the timer thread: remember the rectangle and wake the window's
    // thread once; it repaints everything remembered by then.
    if (m_invalidCount < static_cast<int>(m_invalid.size()))
        m_invalid[static_cast<std::size_t>(m_invalidCount++)] = rect;
    else
        m_invalid.back() = m_invalid.back().united(rect);
    if (!m_bFlushPosted) {
        m_bFlushPosted = true;
        m_waker.wake();
    }
}

void CMetronomeView::OnWindowThreadWake()
{
    WritePendingSettings();
    std::array<QRect, 16> rects;
    int count = 0;
    {
        std::lock_guard lock(m_panelLock);
        rects = m_invalid;
        count = m_invalidCount;
        m_invalidCount = 0;
        m_bFlushPosted = false;
    }
    for (int i = 0; i < count; ++i)
        update(rects[static_cast<std::size_t>(i)]);
    if (m_bTransportChanged.exchange(false))
        Q_EMIT transportChanged();
}

void CMetronomeView::DrawModeSwitch(bool metronome)
{
    std::lock_guard lock(m_panelLock);
    // Only the top 90 of the lever's 95 rows reach the panel.
    Blit(kModeSwitchRect.topLeft(), metronome ? m_imgLeverUp : m_imgLeverDown, kModeSwitchRect.size());
    Invalidate(kModeSwitchRect);
}

void CMetronomeView::DrawMuteLamp(bool muted)
{
    std::lock_guard lock(m_panelLock);
    Blit(kMuteRect.topLeft(), muted ? m_imgMuteOn : m_imgMuteOff);
    Invalidate(kMuteRect);
}

void CMetronomeView::DrawBeatLamp(bool on)
{
    std::lock_guard lock(m_panelLock);
    if (on == m_bBeatLampOn)
        return;
    m_bBeatLampOn = on;
    Blit(kBeatLampRect.topLeft(), on ? m_imgBeatLampOn : m_imgBeatLampOff);
    Invalidate(kBeatLampRect);
}

void CMetronomeView::DrawMeasureLamp(bool on)
{
    std::lock_guard lock(m_panelLock);
    if (on == m_bMeasureLampOn)
        return;
    m_bMeasureLampOn = on;
    Blit(kMeasureLampRect.topLeft(), on ? m_imgMeasureLampOn : m_imgMeasureLampOff);
    Invalidate(kMeasureLampRect);
}

void CMetronomeView::DrawBeatSignature(unsigned beats, unsigned unit)
{
    std::lock_guard lock(m_panelLock);
    const auto glyph = [this](unsigned index) -> const QImage& {
        static const QImage none;
        return index < m_glyphSignature.size() ? m_glyphSignature[index] : none;
    };
    int x = 148;
    if (beats >= 10) {
        Blit({148, kSignatureY}, glyph(beats / 10 % 10));
        x = 160;
    } else {
        // Erase the fourth cell a two-digit signature may have left, with the
        // plain display colour right of it.
        BlitWithin({184, kSignatureY}, QRect(196, kSignatureY, 12, 19));
    }
    Blit({x, kSignatureY}, glyph(beats % 10));
    Blit({x + 12, kSignatureY}, glyph(10));
    Blit({x + 24, kSignatureY}, glyph(unit));
    Invalidate(kSignatureRect);
}

void CMetronomeView::DrawTempo()
{
    std::lock_guard lock(m_panelLock);
    const unsigned tempo = m_nTempo;
    Blit({267, kTempoY}, m_glyphTempo[tempo % 10]);
    Blit({253, kTempoY}, m_glyphTempo[tempo % 100 / 10]);
    if (tempo >= 100)
        Blit({239, kTempoY}, m_glyphTempo[tempo / 100 % 10]);
    else
        BlitWithin({239, kTempoY}, QRect(225, kTempoY, 14, 26)); // blank hundreds
    Invalidate(kTempoRect);
}

void CMetronomeView::DrawProgress(double phase)
{
    std::lock_guard lock(m_panelLock);
    const unsigned beats = m_nBeats;
    const double spacing = 122.0 / beats;

    // Clear the ruler by stretching the plain column left of it.
    for (int y = kRulerY; y < kRulerY + kRulerHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_dcPanel.scanLine(y));
        std::fill(row + kRulerX, row + kRulerX + kRulerWidth, row[kRulerX - 1]);
    }
    Blit({kRulerX, kRulerY}, m_imgRulerStart);
    for (unsigned j = 1; j <= beats; ++j) {
        const int x = kRulerX + static_cast<int>(j * spacing);
        const bool lit = m_bRunning && j - 1 <= m_nBeatIndex;
        Blit({x, kRulerY}, lit ? m_imgRulerDotLit : m_imgRulerDot);
    }

    int frame = static_cast<int>(phase * 33.0);
    frame = std::clamp(frame, 0, kLastFrame);
    Blit({kRulerX, kBarY}, m_imgProgress[static_cast<std::size_t>(frame)]);
    Invalidate(kProgressRect);
}

void CMetronomeView::DrawNextButton(bool pressed)
{
    std::lock_guard lock(m_panelLock);
    Blit(kNextRect.topLeft(), pressed ? m_imgNextPressed : m_imgNext);
    Invalidate(kNextRect);
}

void CMetronomeView::DrawTempoDownButton(bool pressed)
{
    std::lock_guard lock(m_panelLock);
    Blit(kDownRect.topLeft(), pressed ? m_imgDownPressed : m_imgDown);
    Invalidate(kDownRect);
}

void CMetronomeView::DrawTempoUpButton(bool pressed)
{
    std::lock_guard lock(m_panelLock);
    Blit(kUpRect.topLeft(), pressed ? m_imgUpPressed : m_imgUp);
    Invalidate(kUpRect);
}

void CMetronomeView::DrawStartButton(bool pressed)
{
    std::lock_guard lock(m_panelLock);
    Blit(kStartRect.topLeft(), pressed ? m_imgStartPressed : m_imgStart);
    Invalidate(kStartRect);
}

void CMetronomeView::DrawAll()
{
    DrawModeSwitch(m_bMetronomeMode);
    DrawMuteLamp(m_bMute);
    DrawNextButton(m_bNextPressed);
    DrawTempoDownButton(m_bDownPressed);
    DrawTempoUpButton(m_bUpPressed);
    DrawStartButton(m_bStartPressed);
    DrawBeatLamp(m_bBeatLampOn);
    DrawMeasureLamp(m_bMeasureLampOn);
    DrawBeatSignature(m_nBeats, m_nUnit);
    DrawTempo();
    DrawProgress(0.0);
}

QImage CMetronomeView::PanelImage() const
{
    std::lock_guard lock(m_panelLock);
    return m_dcPanel.copy();
}

void CMetronomeView::paintEvent(QPaintEvent*)
{
    {
        QPainter painter(this);
        std::lock_guard lock(m_panelLock);
        painter.drawImage(0, 0, m_dcPanel);
    }
    // The first paint of the run brings the tip of the day, when the user
    // wants it: opened once this paint is over, not from inside it.
    if (m_bFirstPaintDone)
        return;
    m_bFirstPaintDone = true;
    if (ProfileLayout::ReadShowTips(platform::profile()) != 0)
        QMetaObject::invokeMethod(this, [this] { Q_EMIT commandRequested(ID_TIP_OF_THE_DAY); }, Qt::QueuedConnection);
}
