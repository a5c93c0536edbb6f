// Tap tempo: the tempo follows the mean interval of the taps of a session.

#include "MetronomeEngine.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kSessionGapMs = 2500;
constexpr double kLateTapFactor = 1.5;
constexpr unsigned kTapLampMs = 50;

} // namespace

void CMetronomeEngine::TapFlashProc(platform::TimerId, void* user, platform::EventStamp)
{
    auto* engine = static_cast<CMetronomeEngine*>(user);
    platform::MutexLock lock(engine->m_engineLock);
    if (!engine->m_bMetronomeMode)
        engine->DrawBeatLamp(true);
}

void CMetronomeEngine::TapTimerProc(platform::TimerId, void* user, platform::EventStamp)
{
    auto* engine = static_cast<CMetronomeEngine*>(user);
    platform::MutexLock lock(engine->m_engineLock);
    // The end of a tap's flash belongs to tap mode; once the metronome mode
    // is back, a late one-shot has nothing to switch off.
    if (!engine->m_bMetronomeMode)
        engine->OnTapOff();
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
    // The lamp flashes while the tap's tick is heard, as it does for the
    // beats: on a wireless headset a quarter of a second after the press.
    // The tick's end is sounded with it: by the time the flash ends, the
    // output has long written past it.
    const platform::Nanos end = TapSoundEnd(at.due);
    m_uTapFlashTimer = m_services.timers.setEvent(0, platform::TimerKind::OneShot, &TapFlashProc, this, at.due);
    if (!m_bMute) {
        PlayOtherVoice(false, at);
        PlayOtherVoice(true, at);
        PlayOtherVoice(false, {at.start, end});
    }
    m_uTapTimer = m_services.timers.setEvent(kTapLampMs, platform::TimerKind::OneShot, &TapTimerProc, this, at.due);
}

platform::Nanos CMetronomeEngine::TapSoundEnd(platform::Nanos heard)
{
    // The end of every flash silences the other voice: a tap within 50 ms of
    // earlier ones is cut where the first of their flashes still to come
    // ends.
    const platform::Nanos flashEnd = heard + platform::Nanos{kTapLampMs} * platform::kNanosPerMs;
    platform::Nanos end = flashEnd;
    for (const platform::Nanos pending : m_tapFlashEnds) {
        if (pending > heard)
            end = std::min(end, pending);
    }
    m_tapFlashEnds[m_nTapFlashes++ % m_tapFlashEnds.size()] = flashEnd;
    return end;
}

void CMetronomeEngine::OnTapOff()
{
    DrawBeatLamp(false);
}
