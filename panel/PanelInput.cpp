// Playing the panel with the mouse and the keys: presses hit-tested in a
// fixed order, pressed looks, the auto-repeat of the next-beat and tempo
// buttons, the mode lever, the hand cursor.

#include "MetronomeView.h"

#include "ResourceIds.h"
#include "ui/ResourceCursor.h"

#include <QMouseEvent>

#include <algorithm>
#include <utility>

namespace {

constexpr unsigned kFirstRepeatMs = 500;
constexpr unsigned kRepeatMs = 100;
constexpr int kLeverThreshold = 10;

} // namespace

void CMetronomeView::LoadCursors()
{
    m_hArrowCursor = QCursor(Qt::ArrowCursor);
    m_hHandCursor = platform::resourceCursor(IDC_HAND, *this, Qt::PointingHandCursor);
    if (m_bHandCursor)
        setCursor(m_hHandCursor); // drawn again for another screen
}

void CMetronomeView::SetHandCursor(bool hand)
{
    if (hand == m_bHandCursor)
        return;
    m_bHandCursor = hand;
    setCursor(hand ? m_hHandCursor : m_hArrowCursor);
}

bool CMetronomeView::InAnyRegion(QPoint p) const
{
    for (const QRect* rect : {&m_rcMetronomeLabel, &m_rcTapLabel, &m_rcMuteLabel, &m_rcMuteBox, &m_rcLever}) {
        if (rect->contains(p))
            return true;
    }
    return std::any_of(kButtons.begin(), kButtons.end(),
                       [this, p](const PanelButton& button) { return (this->*button.hit).contains(p); });
}

void CMetronomeView::Press(QPoint p)
{
    // The engine may show an error box, with an event loop of its own: the
    // action runs with no lock of the panel's held.
    const platform::EventStamp now = Now();
    if (m_rcMetronomeLabel.contains(p)) {
        SetMetronomeMode();
    } else if (m_rcTapLabel.contains(p)) {
        SetTapMode(now);
    } else if (m_rcMuteLabel.contains(p) || m_rcMuteBox.contains(p)) {
        ToggleMute(now);
    } else if (const auto button = std::find_if(kButtons.begin(), kButtons.end(),
                                                [this, p](const PanelButton& b) { return (this->*b.hit).contains(p); });
               button != kButtons.end()) {
        (this->*button->action)(now);
        PressButton(static_cast<Button>(button - kButtons.begin()));
    } else if (m_rcLever.contains(p)) {
        // The mode changes only when the lever is dragged.
        platform::MutexLock lock(m_inputLock);
        m_ptDragStart = p;
        m_bDragging = true;
    }
    // Every press, whatever it hit, arms the repeat; its steps act only for
    // a pressed button.
    platform::MutexLock lock(m_inputLock);
    m_services.timers.killEvent(m_uRepeatTimer);
    m_uRepeatTimer =
        m_services.timers.setEvent(kFirstRepeatMs, platform::TimerKind::OneShot, &RepeatTimerProc, this);
}

void CMetronomeView::PressButton(Button button)
{
    {
        platform::MutexLock lock(m_panelLock);
        this->*kButtons[button].pressed = true;
    }
    DrawButton(button, true);
}

void CMetronomeView::RepeatTimerProc(platform::TimerId id, void* user, platform::EventStamp at)
{
    auto* view = static_cast<CMetronomeView*>(user);
    ButtonAction action = nullptr;
    {
        platform::MutexLock lock(view->m_inputLock);
        // A cancel has replaced the id under this lock: a step that was on
        // its way when the repeat was cancelled does nothing and arms
        // nothing; a cancel during this step's action kills what it armed.
        if (id != view->m_uRepeatTimer)
            return;
        action = view->RepeatedAction();
        view->m_uRepeatTimer =
            view->m_services.timers.setEvent(kRepeatMs, platform::TimerKind::OneShot, &RepeatTimerProc, view);
    }
    if (action != nullptr)
        (view->*action)(at);
}

CMetronomeView::ButtonAction CMetronomeView::RepeatedAction() const
{
    platform::MutexLock lock(m_panelLock);
    for (const PanelButton& button : kButtons) {
        if (button.repeats && this->*button.pressed)
            return button.action;
    }
    return nullptr;
}

void CMetronomeView::CancelRepeat()
{
    m_services.timers.killEvent(m_uRepeatTimer);
    m_uRepeatTimer = 0;
}

void CMetronomeView::ReleaseButtons()
{
    for (std::size_t which = 0; which < kButtons.size(); ++which) {
        bool wasPressed = false;
        {
            platform::MutexLock lock(m_panelLock);
            wasPressed = std::exchange(this->*kButtons[which].pressed, false);
        }
        if (wasPressed)
            DrawButton(static_cast<Button>(which), false);
    }
}

void CMetronomeView::LetGo()
{
    platform::MutexLock lock(m_inputLock);
    CancelRepeat();
    ReleaseButtons();
    m_bDragging = false;
}

void CMetronomeView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Press(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void CMetronomeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a quick double click is a press like any other.
    // (The base class would turn it into a second mousePressEvent.)
    if (event->button() == Qt::LeftButton)
        Press(event->position().toPoint());
}

void CMetronomeView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        LetGo();
    QWidget::mouseReleaseEvent(event);
}

void CMetronomeView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Qt keeps sending moves to the window a button was pressed in, even
    // outside it; leaving the window lets go of what was pressed.
    if (!rect().contains(p)) {
        LetGo();
        SetHandCursor(false);
        return;
    }
    // A move with no mouse button, Shift or Ctrl held: the button was let go
    // elsewhere. Alt and Meta do not count.
    if (event->buttons() == Qt::NoButton
        && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        LetGo();
    const bool leftHeld = event->buttons().testFlag(Qt::LeftButton);
    bool dragging = false;
    int dragStartY = 0;
    {
        platform::MutexLock lock(m_inputLock);
        dragging = m_bDragging;
        dragStartY = m_ptDragStart.y();
    }
    SetHandCursor(InAnyRegion(p) || (dragging && leftHeld));
    if (!dragging)
        return;
    // The start point stays: dragging back up past it selects metronome mode.
    if (p.y() > dragStartY + kLeverThreshold)
        SetTapMode(Now());
    else if (p.y() < dragStartY - kLeverThreshold)
        SetMetronomeMode();
}

void CMetronomeView::leaveEvent(QEvent* event)
{
    LetGo();
    QWidget::leaveEvent(event);
}

void CMetronomeView::keyReleaseEvent(QKeyEvent* event)
{
    // A held key repeats as release and press pairs: those releases are no
    // release of the key.
    if (!event->isAutoRepeat())
        ReleaseButtons();
    QWidget::keyReleaseEvent(event);
}
