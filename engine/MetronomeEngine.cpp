// The tempo clock: start and stop, the tick, the 20 ms animation step.

#include "MetronomeView.h"

#include <cmath>

namespace {

constexpr unsigned kAnimStepMs = 20;
constexpr unsigned kLampOnMs = 80;

} // namespace

unsigned CMetronomeView::TickPeriod(unsigned tempo, unsigned unit)
{
    // The tempo counts quarter notes; with units 2, 4 and 8 the rate is a
    // whole number or a half, and a half rounds upward.
    const double rate = std::floor(tempo * unit / 4.0 + 0.5);
    return static_cast<unsigned>(60000.0 / rate);
}

void CMetronomeView::TickTimerProc(platform::TimerId id, void*, platform::EventStamp at)
{
    CMetronomeView* view = g_pView;
    if (view == nullptr)
        return;
    std::lock_guard lock(view->m_engineLock);
    // A tick dispatched just before a stop finds the clock stopped (or a new
    // timer in place) once it has the lock.
    if (view->m_bRunning && id == view->m_uTickTimer)
        view->OnTick(at);
}

void CMetronomeView::AnimTimerProc(platform::TimerId id, void*, platform::EventStamp)
{
    CMetronomeView* view = g_pView;
    if (view == nullptr)
        return;
    std::lock_guard lock(view->m_engineLock);
    if (view->m_bRunning && id == view->m_uAnimTimer)
        view->OnAnimStep();
}

void CMetronomeView::StartMetronome(platform::EventStamp at)
{
    if (m_bRunning)
        return;
    m_bRunning = true;
    NotifyTransport();
    m_nBeatIndex = 0;
    m_nAnimStep = 0;
    m_nPeriod = TickPeriod(m_nTempo, m_nUnit);
    // The clock's grid starts at the moment of the start (or at the due time
    // of the timer event that restarts it), and the first beat is on it.
    const platform::EventStamp start{at.due, at.due};
    m_uTickTimer =
        m_services.timers.setEvent(m_nPeriod, platform::TimerKind::Periodic, &TickTimerProc, nullptr, start.due);
    m_uAnimTimer =
        m_services.timers.setEvent(kAnimStepMs, platform::TimerKind::Periodic, &AnimTimerProc, nullptr, start.due);
    ReopenLostOutputs();
    // The first beat sounds at once, one period before the first timer tick.
    if (!m_bMute)
        PlayMeasureVoice(true, start);
    DrawMeasureLamp(true);
    DrawBeatLamp(true);
}

void CMetronomeView::StopMetronome(platform::EventStamp at)
{
    m_bRunning = false;
    NotifyTransport();
    if (m_uTickTimer != 0)
        m_services.timers.killEvent(m_uTickTimer);
    if (m_uAnimTimer != 0)
        m_services.timers.killEvent(m_uAnimTimer);
    m_uTickTimer = 0;
    m_uAnimTimer = 0;
    m_nBeatIndex = 0;
    m_nAnimStep = 0;
    if (!m_bMute) {
        PlayMeasureVoice(false, at);
        PlayOtherVoice(false, at);
    }
    DrawMeasureLamp(false);
    DrawBeatLamp(false);
    DrawProgress(0.0);
}

void CMetronomeView::OnTick(platform::EventStamp at)
{
    if (++m_nBeatIndex >= m_nBeats)
        m_nBeatIndex = 0;
    if (m_nBeatIndex == 0)
        DrawMeasureLamp(true);
    DrawBeatLamp(true);
    if (!m_bMute) {
        if (m_nBeatIndex == 0)
            PlayMeasureVoice(true, at);
        else
            PlayOtherVoice(true, at);
    }
    m_nAnimStep = 0;
}

void CMetronomeView::OnAnimStep()
{
    ++m_nAnimStep;
    const unsigned elapsed = m_nAnimStep * kAnimStepMs;
    const double phase = static_cast<double>(elapsed) / m_nPeriod;
    if (elapsed > kLampOnMs || phase > 0.5) {
        DrawMeasureLamp(false);
        DrawBeatLamp(false);
    }
    DrawProgress(phase);
}
