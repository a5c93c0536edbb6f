// The two tick voices: taking them over from the settings, opening and
// closing their outputs, sounding and silencing them, and the device error
// messages.

#include "MetronomeEngine.h"

#include "ResourceIds.h"
#include "resources/ByteText.h"
#include "resources/ProgramFiles.h"
#include "resources/ResourceModule.h"
#include "sound/SampleConversion.h"
#include "sound/WaveFile.h"

using platform::SoundResult;

namespace {

constexpr unsigned kNoteOff = 0x80;
constexpr unsigned kNoteOn = 0x90;
constexpr unsigned kProgramChange = 0xC0;
constexpr unsigned kBeepMs = 10;

bool IsDeviceLoss(SoundResult result)
{
    return result == SoundResult::NoDriver || result == SoundResult::NoMemory;
}

} // namespace

void CMetronomeEngine::TakeOverTickSounds(const TickSound& measure, const TickSound& other)
{
    m_settings.measure = measure;
    m_settings.other = other;
    m_voices[kMeasureVoice].sound = measure.Played();
    m_voices[kOtherVoice].sound = other.Played();
}

bool CMetronomeEngine::AnyVoiceIs(int kind) const
{
    return m_voices[kMeasureVoice].sound.nKind == kind || m_voices[kOtherVoice].sound.nKind == kind;
}

SoundResult CMetronomeEngine::SendMidiMessage(unsigned status, int channel, int data1, int data2,
                                            platform::EventStamp at)
{
    if (m_hMidiOut == 0)
        return SoundResult::Ok;
    const auto message = static_cast<std::uint32_t>(status + channel + data1 * 256 + data2 * 65536);
    return m_services.sound.midiOutShortMsg(m_hMidiOut, message, at);
}

void CMetronomeEngine::ShowDeviceError(unsigned id)
{
    const QString text = platform::loadString(id);
    if (!m_waker.onWindowThread()) {
        WaitForBox(text);
        return;
    }
    // What the caller does next waits for the user; the timer thread does
    // not, as behind any dialog, so it must be able to take the lock.
    m_engineLock.unlock();
    ShowErrorBox(text);
    m_engineLock.lock();
}

void CMetronomeEngine::WaitForBox(const QString& text)
{
    // Nothing ticks, lights or sounds behind the box: every timer event
    // waits on this thread. The window's thread shows the box and needs the
    // engine lock meanwhile.
    auto wait = std::make_shared<BoxWait>();
    m_boxWait = wait;
    PostErrorBox(text, [wait] { wait->end(); });
    m_engineLock.unlock();
    {
        std::unique_lock lock(wait->mutex);
        wait->changed.wait(lock, [&wait] { return wait->over; });
    }
    m_engineLock.lock();
    m_boxWait.reset();
    // The beats that fell due while the user read the box are not played in
    // a burst: the clock starts again, from the measure beat.
    if (m_bRunning && !m_bDestroyed) {
        const platform::EventStamp now = Now();
        StopMetronome(now);
        StartMetronome(now);
    }
}

void CMetronomeEngine::ShowOnce(bool& shown, unsigned id)
{
    if (shown)
        return;
    shown = true;
    ShowDeviceError(id);
}

bool CMetronomeEngine::ResetWave(TickVoice& voice, platform::EventStamp at)
{
    if (voice.waveOut == 0)
        return true;
    if (!IsDeviceLoss(m_services.sound.waveOutReset(voice.waveOut, at)))
        return true;
    LoseWave(voice);
    return false;
}

void CMetronomeEngine::LoseWave(TickVoice& voice)
{
    m_services.sound.waveOutUnprepare(voice.waveOut);
    m_services.sound.waveOutClose(voice.waveOut);
    voice.waveOut = 0;
    m_bOutputLost = true;
    ShowOnce(m_bErrDeviceShown, IDS_DEVICE_UNUSABLE);
}

void CMetronomeEngine::ReopenLostOutputs()
{
    // At most once a second: a held tempo button restarts the clock ten
    // times a second, and reopening reads the WAVE files again.
    const std::uint32_t now = m_services.timers.timeGetTime();
    if (!m_bOutputLost || (m_dwLastReopen != 0 && now - m_dwLastReopen < 1000))
        return;
    m_dwLastReopen = now;
    bool reopened = true;
    if (AnyVoiceIs(TickSound::kMidi) && m_hMidiOut == 0) {
        platform::MidiOutHandle handle = 0;
        reopened = m_services.sound.midiOutOpen(&handle) == SoundResult::Ok;
        m_hMidiOut = handle;
    }
    // Their messages are once-only, and were shown when the server went.
    for (TickVoice& voice : m_voices) {
        if (voice.sound.nKind == TickSound::kWave && voice.waveOut == 0)
            reopened = LoadWave(voice) && reopened;
    }
    m_bOutputLost = !reopened;
}

bool CMetronomeEngine::PlayMeasureVoice(bool bSound, platform::EventStamp at)
{
    return PlayVoice(m_voices[kMeasureVoice], bSound, at);
}

bool CMetronomeEngine::PlayOtherVoice(bool bSound, platform::EventStamp at)
{
    return PlayVoice(m_voices[kOtherVoice], bSound, at);
}

bool CMetronomeEngine::PlayVoice(TickVoice& voice, bool bSound, platform::EventStamp at)
{
    // Whatever either voice still sounds stops first, and what was sounded
    // ahead of its time goes.
    m_services.sound.cancelAfter(at);
    if (!ResetWave(m_voices[kMeasureVoice], at) || !ResetWave(m_voices[kOtherVoice], at))
        return false;
    for (TickVoice& each : m_voices) {
        if (each.sounding > 0) {
            SendMidiMessage(kNoteOff, each.sound.nChannel, each.sounding, 0, at);
            each.sounding = 0;
        }
    }
    if (!bSound)
        return true;

    const EngineVoice& sound = voice.sound;
    switch (sound.nKind) {
    case TickSound::kMidi:
        if (sound.nChannel != TickSound::kPercussionChannel)
            SendMidiMessage(kProgramChange, sound.nChannel, sound.nProgram, 0, at);
        if (const SoundResult played =
                SendMidiMessage(kNoteOn, sound.nChannel, sound.nKey, static_cast<int>(sound.nVelocity), at);
            played == SoundResult::NotReady || IsDeviceLoss(played)) {
            // Forgotten until Set Tick Sound's OK or the next run; only an
            // output that went with the sound server comes back at Start.
            m_services.sound.midiOutClose(m_hMidiOut);
            m_hMidiOut = 0;
            if (IsDeviceLoss(played))
                m_bOutputLost = true;
            ShowDeviceError(IDS_DEVICE_UNUSABLE);
            return false;
        }
        voice.sounding = sound.nKey;
        break;
    case TickSound::kBeep:
        m_services.sound.beep(voice.beepFrequency, kBeepMs, at);
        break;
    case TickSound::kWave:
        if (voice.waveOut == 0)
            break;
        if (IsDeviceLoss(m_services.sound.waveOutWrite(voice.waveOut, at))) {
            LoseWave(voice);
            return false;
        }
        break;
    default:
        break;
    }
    return true;
}

bool CMetronomeEngine::LoadMeasureWave()
{
    return LoadWave(m_voices[kMeasureVoice]);
}

bool CMetronomeEngine::LoadOtherWave()
{
    return LoadWave(m_voices[kOtherVoice]);
}

bool CMetronomeEngine::LoadWave(TickVoice& voice)
{
    // The default sounds come with the program: where the start-up directory
    // has none of its own, the program's copy plays. Any other relative name
    // means the start-up directory.
    const QString& name = voice.sound.strWaveFile;
    const bool defaultName =
        name == TickSound::DefaultMeasure().strWaveFile || name == TickSound::DefaultOther().strWaveFile;
    const QString path = defaultName ? platform::findProgramFile(m_settings.startupDir, name) : name;
    platform::WaveData data;
    switch (platform::readWaveFile(platform::nativeFileName(path), data)) {
    case platform::WaveReadStatus::Ok:
        break;
    case platform::WaveReadStatus::CannotOpen:
        ShowOnce(m_bErrFileShown, IDS_WAVE_NOT_FOUND);
        return false;
    case platform::WaveReadStatus::BadFormat:
        ShowOnce(m_bErrFormatShown, IDS_WAVE_BAD_FORMAT);
        return false;
    case platform::WaveReadStatus::NoMemory:
        ShowOnce(m_bErrMemoryShown, IDS_WAVE_NO_MEMORY);
        return false;
    case platform::WaveReadStatus::Empty:
        return false; // nothing to play, and nothing to say about it
    }
    // Converted for the output it would pass what a tick sound may take.
    if (platform::convertedBytes(data.format, data.samples.size(), platform::kBudgetRate) > platform::kMaxConvertedBytes) {
        ShowOnce(m_bErrMemoryShown, IDS_WAVE_NO_MEMORY);
        return false;
    }

    platform::WaveOutHandle handle = 0;
    switch (m_services.sound.waveOutOpen(&handle, data.format)) {
    case SoundResult::Ok:
        break;
    case SoundResult::Allocated:
        ShowOnce(m_bErrAllocatedShown, IDS_DEVICE_ALLOCATED);
        return false;
    case SoundResult::NoDriver:
    case SoundResult::NoMemory:
        m_bOutputLost = true;
        ShowOnce(m_bErrDeviceShown, IDS_DEVICE_UNUSABLE);
        return false;
    case SoundResult::BadFormat:
        ShowOnce(m_bErrFormatShown, IDS_WAVE_BAD_FORMAT);
        return false;
    default:
        return false;
    }
    // The samples are converted once, here; a tick only writes them.
    if (IsDeviceLoss(m_services.sound.waveOutPrepare(handle, data.samples))) {
        m_bOutputLost = true;
        ShowOnce(m_bErrDeviceShown, IDS_DEVICE_UNUSABLE);
        m_services.sound.waveOutClose(handle);
        return false;
    }
    voice.waveOut = handle;
    return true;
}

void CMetronomeEngine::CloseMeasureWave()
{
    CloseWave(m_voices[kMeasureVoice]);
}

void CMetronomeEngine::CloseOtherWave()
{
    CloseWave(m_voices[kOtherVoice]);
}

void CMetronomeEngine::CloseWave(TickVoice& voice)
{
    if (voice.waveOut == 0)
        return;
    const bool ok = m_services.sound.waveOutReset(voice.waveOut, Now()) == SoundResult::Ok
                    && m_services.sound.waveOutUnprepare(voice.waveOut) == SoundResult::Ok
                    && m_services.sound.waveOutClose(voice.waveOut) == SoundResult::Ok;
    if (!ok) {
        // The output is given up all the same.
        m_services.sound.waveOutClose(voice.waveOut);
        ShowOnce(m_bErrDeviceShown, IDS_DEVICE_UNUSABLE);
    }
    voice.waveOut = 0;
}

void CMetronomeEngine::OpenMidiOut()
{
    platform::MidiOutHandle handle = 0;
    switch (m_services.sound.midiOutOpen(&handle)) {
    case SoundResult::Ok:
        m_hMidiOut = handle;
        return;
    case SoundResult::Allocated:
        ShowDeviceError(IDS_DEVICE_ALLOCATED);
        break;
    case SoundResult::NoMemory:
    case SoundResult::NoDriver:
        m_bOutputLost = true;
        ShowDeviceError(IDS_DEVICE_UNUSABLE);
        break;
    case SoundResult::NoDevice:
        ShowDeviceError(IDS_NO_MIDI_MAPPER);
        break;
    default:
        break;
    }
    m_hMidiOut = 0;
}

void CMetronomeEngine::CloseMidiOut()
{
    if (m_services.sound.midiOutClose(m_hMidiOut) == SoundResult::NoMemory)
        ShowDeviceError(IDS_DEVICE_UNUSABLE);
    m_hMidiOut = 0;
}
