// Tap tempo: the tempo follows the mean interval of the taps of a session.

#include "MetronomeEngine.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kSessionGapMs = 2500;
constexpr double kLateTapFactor = 1.5;
constexpr unsigned kTapLampMs = 50;

} // namespace

void CMetronomeEngine::TapTimerProc(platform::TimerId, void* user, platform::EventStamp at)
{
    auto* engine = static_cast<CMetronomeEngine*>(user);
    platform::MutexLock lock(engine->m_engineLock);
    // The end of a tap's flash belongs to tap mode; once the metronome mode
    // is back, a late one-shot has nothing to switch off.
    if (!engine->m_bMetronomeMode)
        engine->OnTapOff(at);
}

void CMetronomeEngine::Tap(platform::EventStamp at)
{
    if (!m_bTapSession) {
        m_bTapSession = true;
        BeginTapSession(at);
        return;
    }
    const std::uint32_t now = m_services.timers.timeGetTime();
    const std::uint32_t gap = now - m_dwTapLast;
    ++m_nTapCount;
    if (gap > kSessionGapMs) {
        BeginTapSession(at);
        return;
    }
    if (m_nTapInterval > 0 && gap > kLateTapFactor * m_nTapInterval) {
        BeginTapSession(at);
        return;
    }
    m_nTapInterval = static_cast<unsigned>(static_cast<double>(now - m_dwTapFirst) / m_nTapCount);
    m_dwTapLast = now;
    // Taps within one millisecond of each other are as fast as taps get.
    const unsigned tempo = m_nTapInterval == 0 ? kMaxTempo : 60000 / m_nTapInterval;
    m_nTempo = std::clamp(tempo, kMinTempo, kMaxTempo);
    m_settings.tempo = static_cast<int>(m_nTempo);
    DrawTempo(m_nTempo);
    TapFeedback(at);
}

void CMetronomeEngine::BeginTapSession(platform::EventStamp at)
{
    m_nTapCount = 0;
    m_dwTapFirst = m_dwTapLast = m_services.timers.timeGetTime();
    m_nTapInterval = 0;
    TapFeedback(at);
}

void CMetronomeEngine::TapFeedback(platform::EventStamp at)
{
    DrawBeatLamp(true);
    if (!m_bMute) {
        PlayOtherVoice(false, at);
        PlayOtherVoice(true, at);
    }
    m_uTapTimer = m_services.timers.setEvent(kTapLampMs, platform::TimerKind::OneShot, &TapTimerProc, this);
}

void CMetronomeEngine::OnTapOff(platform::EventStamp at)
{
    DrawBeatLamp(false);
    if (!m_bMute)
        PlayOtherVoice(false, at);
}
