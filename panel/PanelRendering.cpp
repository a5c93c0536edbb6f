// Drawing the panel: each operation copies its sprites into the back buffer
// and invalidates exactly its rectangle; the paint copies the back buffer to
// the window.

#include "MetronomeView.h"

#include "PanelLayout.h"
#include "resources/ResourceModule.h"
#include "ResourceIds.h"

#include <QBackingStore>
#include <QPainter>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <utility>

using namespace panel_layout;

void CMetronomeView::Blit(QPoint at, const QImage& source, QSize size)
{
    if (source.isNull())
        return; // a missing image draws nothing
    const int scale = m_nSkinScale;
    at *= scale;
    size = size.isValid() ? size * scale : source.size();
    const QRect target = QRect(at, size).intersected(m_dcPanel.rect()).intersected(QRect(at, source.size()));
    const int bytes = target.width() * 4;
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const uchar* from = source.constScanLine(y - at.y()) + (target.left() - at.x()) * 4;
        std::memcpy(m_dcPanel.scanLine(y) + target.left() * 4, from, static_cast<std::size_t>(bytes));
    }
}

void CMetronomeView::BlitWithin(QPoint at, const QRect& from)
{
    const int scale = m_nSkinScale;
    const QRect source = QRect(from.topLeft() * scale, from.size() * scale).intersected(m_dcPanel.rect());
    const QRect target = QRect(at * scale, source.size()).intersected(m_dcPanel.rect());
    const auto bytes = static_cast<std::size_t>(target.width()) * 4;
    for (int y = 0; y < target.height(); ++y) {
        std::memmove(m_dcPanel.scanLine(target.top() + y) + target.left() * 4,
                     m_dcPanel.constScanLine(source.top() + y) + source.left() * 4, bytes);
    }
}

void CMetronomeView::Invalidate(const QRect& rect)
{
    const bool windowThread = Waker().onWindowThread();
    if (windowThread && !platform::TimerService::inCallback()) {
        update(rect);
        return;
    }
    // In a timer event the rectangle is remembered, and painted with the
    // others remembered by then once the event is over: on the window's
    // thread right after it (WindowThreadTimers), or, after one on the
    // timer thread, when the window's thread has been woken once.
    if (m_invalidCount < static_cast<int>(m_invalid.size()))
        m_invalid[static_cast<std::size_t>(m_invalidCount++)] = rect;
    else
        m_invalid.back() = m_invalid.back().united(rect);
    // The thread of the window's own timers paints once they have run.
    if (!windowThread && !platform::WindowThreadTimers::onOwnThread() && !m_bFlushPosted) {
        m_bFlushPosted = true;
        Waker().wake();
    }
}

void CMetronomeView::OnWindowThreadWake()
{
    std::array<QRect, 16> rects;
    int count = 0;
    {
        platform::MutexLock lock(m_panelLock);
        rects = m_invalid;
        count = m_invalidCount;
        m_invalidCount = 0;
        m_bFlushPosted = false;
    }
    // Painted now rather than through a posted update request, whose
    // wake-up of the event loop would cost every animation step three more
    // system calls.
    QRegion dirty;
    for (int i = 0; i < count; ++i)
        dirty += rects[static_cast<std::size_t>(i)];
    if (!dirty.isEmpty() && !PaintIntoBackingStore(dirty))
        repaint(dirty);
}

bool CMetronomeView::PaintIntoBackingStore(const QRegion& dirty)
{
    QWindow* const shown = window()->windowHandle();
    QBackingStore* const store = backingStore();
    if (shown == nullptr || !shown->isExposed() || store == nullptr || !isVisible())
        return false;
    const QRegion inside = dirty.intersected(rect());
    const QPoint offset = mapTo(window(), QPoint());
    const QRegion area = inside.translated(offset);
    store->beginPaint(area);
    QPaintDevice* const device = store->paintDevice();
    auto* const image = device != nullptr && device->devType() == QInternal::Image ? static_cast<QImage*>(device)
                                                                                   : nullptr;
    // The back buffer's pixels are the store's: 0xffRRGGBB words, at the
    // same scale.
    const bool sameFormat = image != nullptr
        && (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32
            || image->format() == QImage::Format_ARGB32_Premultiplied);
    bool copied = false;
    {
        platform::MutexLock lock(m_panelLock);
        const int scale = m_nSkinScale;
        if (sameFormat && image->devicePixelRatio() == scale
            && image->rect().contains(QRect(offset * scale, QSize(kWidth, kHeight) * scale))) {
            for (const QRect& part : inside) {
                const QRect from(part.topLeft() * scale, part.size() * scale);
                const QPoint to = (part.topLeft() + offset) * scale;
                const auto bytes = static_cast<std::size_t>(from.width()) * 4;
                for (int y = 0; y < from.height(); ++y) {
                    std::memcpy(image->scanLine(to.y() + y) + to.x() * 4,
                                m_dcPanel.constScanLine(from.top() + y) + from.left() * 4, bytes);
                }
            }
            copied = true;
        }
    }
    store->endPaint();
    if (copied)
        store->flush(area, shown);
    return copied;
}

namespace {

// The window's pixels a rectangle of the panel touches, with one more all
// round: where the window shows the panel scaled, a pixel's colour blends
// the panel's pixels about it.
QRect TouchedPixels(const QRectF& inWindow)
{
    return QRect(QPoint(static_cast<int>(std::floor(inWindow.left())) - 1,
                        static_cast<int>(std::floor(inWindow.top())) - 1),
                 QPoint(static_cast<int>(std::ceil(inWindow.right())), static_cast<int>(std::ceil(inWindow.bottom()))));
}

// The window's pixels wholly inside the panel: those at its edges are
// shared with what lies beside it, and left to the toolkit's repaint.
QRect InnerPixels(const QRectF& inWindow)
{
    return QRect(QPoint(static_cast<int>(std::ceil(inWindow.left())), static_cast<int>(std::ceil(inWindow.top()))),
                 QPoint(static_cast<int>(std::floor(inWindow.right())) - 1,
                        static_cast<int>(std::floor(inWindow.bottom())) - 1));
}

} // namespace

void CMetronomeView::PaintStraight()
{
    std::array<QRect, 16> targets;
    std::array<std::size_t, 16> starts{};
    int count = 0;
    bool scaled = false;
    {
        platform::MutexLock lock(m_panelLock);
        const int scale = m_nSkinScale;
        const qreal ratio = m_surfaceRatio;
        if (ratio <= 0) {
            // Not shown yet: the toolkit's first paint says how.
            if (m_invalidCount > 0 && !m_bFlushPosted) {
                m_bFlushPosted = true;
                Waker().wake();
            }
            return;
        }
        count = std::exchange(m_invalidCount, 0);
        scaled = ratio != scale;
        // The window shows the panel as the toolkit's repaint does (see
        // paintEvent): the back buffer scaled onto the panel's place, of
        // which only the pixels of each rectangle are worked out.
        const QTransform toWindow =
            QTransform::fromTranslate(m_surfaceOffset.x(), m_surfaceOffset.y()) * QTransform::fromScale(ratio, ratio);
        const QRect panel = InnerPixels(toWindow.mapRect(QRectF(0, 0, kWidth, kHeight)));
        // Copied out under the lock, and sent without it: a display that
        // takes its time holds up no one who draws.
        std::size_t total = 0;
        for (int i = 0; i < count; ++i) {
            const QRect part = m_invalid[static_cast<std::size_t>(i)].intersected(QRect(0, 0, kWidth, kHeight));
            const QRect target = scaled ? TouchedPixels(toWindow.mapRect(QRectF(part))).intersected(panel)
                                        : QRect((part.topLeft() + m_surfaceOffset) * scale, part.size() * scale);
            if (target.isEmpty())
                continue;
            starts[static_cast<std::size_t>(i)] = total;
            targets[static_cast<std::size_t>(i)] = target;
            total += static_cast<std::size_t>(target.width()) * static_cast<std::size_t>(target.height());
            if (m_straightPixels.size() < total)
                m_straightPixels.resize(total);
            std::uint32_t* to = m_straightPixels.data() + starts[static_cast<std::size_t>(i)];
            const QImage* source = &m_dcPanel;
            QRect from(part.topLeft() * scale, part.size() * scale);
            if (scaled) {
                // Kept from step to step, and with it the engine that paints it.
                if (m_straightScaled.size() != panel.size())
                    m_straightScaled = QImage(panel.size(), QImage::Format_RGB32);
                from = target.translated(-panel.topLeft());
                QPainter painter(&m_straightScaled);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.setClipRect(from);
                painter.setTransform(toWindow * QTransform::fromTranslate(-panel.left(), -panel.top()));
                painter.drawImage(QRect(0, 0, kWidth, kHeight), m_dcPanel);
                source = &m_straightScaled;
            }
            for (int y = from.top(); y <= from.bottom(); ++y, to += from.width()) {
                std::memcpy(to, source->constScanLine(y) + from.left() * 4, static_cast<std::size_t>(from.width()) * 4);
            }
        }
    }
    if (count == 0)
        return;
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (!targets[k].isEmpty())
            m_surface->put(m_straightPixels.data() + starts[k], targets[k]);
    }
    m_surface->flush();
}

void CMetronomeView::TakeWindowPlace()
{
    const QWindow* const shown = window()->windowHandle();
    const qreal ratio = shown != nullptr ? shown->devicePixelRatio() : 0;
    const QPoint offset = mapTo(window(), QPoint());
    {
        platform::MutexLock lock(m_panelLock);
        m_surfaceOffset = offset;
        m_surfaceRatio = ratio;
    }
    update();
}

void CMetronomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWindow* const shown = window()->windowHandle();
    if (m_bWatchingWindow || shown == nullptr)
        return;
    m_bWatchingWindow = true;
    shown->installEventFilter(this);
    // The panel moves in the window when anything above it in the window
    // does (a menu bar of another height).
    for (QWidget* widget = this; widget != nullptr && !widget->isWindow(); widget = widget->parentWidget())
        widget->installEventFilter(this);
}

bool CMetronomeView::eventFilter(QObject* watched, QEvent* event)
{
    QWindow* const shown = window()->windowHandle();
    if (watched == shown && event->type() == QEvent::Expose && shown->isExposed()) {
        if (m_surface == nullptr) {
            m_surface = platform::X11WindowSurface::create(*shown);
            if (m_surface != nullptr) {
                TakeWindowPlace();
                WindowTimers().runOnOwnThread([this] { PaintStraight(); });
            }
        } else {
            TakeWindowPlace();
        }
    } else if (m_surface != nullptr && event->type() == QEvent::Move && watched != shown) {
        TakeWindowPlace();
    }
    return QWidget::eventFilter(watched, event);
}

void CMetronomeView::DrawModeSwitch(bool metronome)
{
    platform::MutexLock lock(m_panelLock);
    // Only the top 90 of the lever's 95 rows reach the panel.
    Blit(kModeSwitchRect.topLeft(), metronome ? m_imgLeverUp : m_imgLeverDown, kModeSwitchRect.size());
    Invalidate(kModeSwitchRect);
}

void CMetronomeView::DrawMuteLamp(bool muted)
{
    platform::MutexLock lock(m_panelLock);
    Blit(kMuteRect.topLeft(), muted ? m_imgMuteOn : m_imgMuteOff);
    Invalidate(kMuteRect);
}

void CMetronomeView::DrawBeatLamp(bool on)
{
    platform::MutexLock lock(m_panelLock);
    if (on == m_bBeatLampOn)
        return;
    m_bBeatLampOn = on;
    Blit(kBeatLampRect.topLeft(), on ? m_imgBeatLampOn : m_imgBeatLampOff);
    Invalidate(kBeatLampRect);
}

void CMetronomeView::DrawMeasureLamp(bool on)
{
    platform::MutexLock lock(m_panelLock);
    if (on == m_bMeasureLampOn)
        return;
    m_bMeasureLampOn = on;
    Blit(kMeasureLampRect.topLeft(), on ? m_imgMeasureLampOn : m_imgMeasureLampOff);
    Invalidate(kMeasureLampRect);
}

const QImage& CMetronomeView::SignatureGlyph(unsigned index) const
{
    static const QImage none;
    return index < m_glyphSignature.size() ? m_glyphSignature[index] : none;
}

void CMetronomeView::DrawBeatSignature(unsigned beats, unsigned unit)
{
    platform::MutexLock lock(m_panelLock);
    const int cell = kSignatureCell.width();
    QPoint at = kSignatureCell.topLeft();
    if (beats >= 10) {
        Blit(at, SignatureGlyph(beats / 10 % 10));
        at.rx() += cell;
    } else {
        // Erase the fourth cell a two-digit signature may have left, with the
        // plain display colour right of it.
        BlitWithin(at + QPoint(3 * cell, 0), kSignatureCell.translated(4 * cell, 0));
    }
    Blit(at, SignatureGlyph(beats % 10));
    Blit(at + QPoint(cell, 0), SignatureGlyph(10));
    Blit(at + QPoint(2 * cell, 0), SignatureGlyph(unit));
    Invalidate(kSignatureRect);
}

void CMetronomeView::DrawTempo(unsigned tempo)
{
    platform::MutexLock lock(m_panelLock);
    const QPoint hundreds = kTempoDigit.topLeft();
    const QPoint step(kTempoDigit.width(), 0);
    Blit(hundreds + 2 * step, m_glyphTempo[tempo % 10]);
    Blit(hundreds + step, m_glyphTempo[tempo % 100 / 10]);
    if (tempo >= 100)
        Blit(hundreds, m_glyphTempo[tempo / 100 % 10]);
    else
        BlitWithin(hundreds, kBlankBeforeTempo);
    Invalidate(kTempoRect);
}

void CMetronomeView::DrawProgress(double phase, unsigned beats, unsigned lit)
{
    platform::MutexLock lock(m_panelLock);
    // The 20 ms step mostly moves the bar alone, and at slow tempos often
    // not even that: only what changed is drawn and repainted.
    const int frame = std::clamp(static_cast<int>(phase * (kLastProgressFrame + 1)), 0, kLastProgressFrame);
    if (beats != m_drawnProgress.beats || lit != m_drawnProgress.lit) {
        // Clear the ruler by stretching the plain column left of it.
        const int scale = m_nSkinScale;
        const QRect ruler(kRulerRect.topLeft() * scale, kRulerRect.size() * scale);
        for (int y = ruler.top(); y <= ruler.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(m_dcPanel.scanLine(y));
            std::fill(row + ruler.left(), row + ruler.left() + ruler.width(), row[ruler.left() - 1]);
        }
        const double spacing = static_cast<double>(kRulerSpan) / beats;
        const int left = kRulerRect.left();
        Blit(kRulerRect.topLeft(), m_imgRulerStart);
        for (unsigned j = 1; j <= beats; ++j) {
            const int x = left + static_cast<int>(j * spacing);
            Blit({x, kRulerRect.top()}, j <= lit ? m_imgRulerDotLit : m_imgRulerDot);
        }
        Invalidate(kRulerRect);
    }
    if (frame != m_drawnProgress.frame) {
        Blit(kBarRect.topLeft(), m_imgProgress[static_cast<std::size_t>(frame)]);
        Invalidate(kBarRect);
    }
    m_drawnProgress = {beats, lit, frame};
}

void CMetronomeView::DrawButton(Button which, bool pressed)
{
    const PanelButton& button = kButtons[which];
    platform::MutexLock lock(m_panelLock);
    Blit(button.drawnArea.topLeft(), pressed ? this->*button.pressedSprite : this->*button.sprite);
    Invalidate(button.drawnArea);
}

void CMetronomeView::DrawNextButton(bool pressed)
{
    DrawButton(NextButton, pressed);
}

void CMetronomeView::DrawTempoDownButton(bool pressed)
{
    DrawButton(DownButton, pressed);
}

void CMetronomeView::DrawTempoUpButton(bool pressed)
{
    DrawButton(UpButton, pressed);
}

void CMetronomeView::DrawStartButton(bool pressed)
{
    DrawButton(StartButton, pressed);
}

void CMetronomeView::DrawAll()
{
    {
        // The buttons and lamps as they stand, in one go: the timer thread
        // may light or darken a lamp at any moment.
        platform::MutexLock lock(m_panelLock);
        for (const PanelButton& button : kButtons) {
            Blit(button.drawnArea.topLeft(), this->*button.pressed ? this->*button.pressedSprite : this->*button.sprite);
            Invalidate(button.drawnArea);
        }
        Blit(kBeatLampRect.topLeft(), m_bBeatLampOn ? m_imgBeatLampOn : m_imgBeatLampOff);
        Invalidate(kBeatLampRect);
        Blit(kMeasureLampRect.topLeft(), m_bMeasureLampOn ? m_imgMeasureLampOn : m_imgMeasureLampOff);
        Invalidate(kMeasureLampRect);
    }
    DrawState();
}

QImage CMetronomeView::PanelImage() const
{
    platform::MutexLock lock(m_panelLock);
    return m_dcPanel.copy();
}

void CMetronomeView::paintEvent(QPaintEvent*)
{
    bool otherScale = false;
    {
        QPainter painter(this);
        // On a screen of a fractional scale the next finer drawing shows,
        // scaled down.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        platform::MutexLock lock(m_panelLock);
        painter.drawImage(QRect(0, 0, kWidth, kHeight), m_dcPanel);
        otherScale = platform::pictureScale(devicePixelRatioF()) != m_nSkinScale;
        m_surfaceRatio = devicePixelRatioF();
    }
    // Moved to a screen of another scale: drawn again for it.
    if (otherScale)
        QMetaObject::invokeMethod(this, [this] { ReloadImages(); }, Qt::QueuedConnection);
}
