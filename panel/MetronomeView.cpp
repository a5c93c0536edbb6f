// The panel object's life: construction, window creation and destruction,
// command routing.

#include "MetronomeView.h"

#include "ResourceIds.h"

CMetronomeView::CMetronomeView(Services services)
    : CMetronomeEngine(services)
{
    LoadSkin();
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true); // the hand cursor follows the mouse without a button held
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CMetronomeView::~CMetronomeView()
{
    Destroy();
    // A callback that found the panel before its timers were killed may
    // still be on its way; the panel stays until it is done.
    m_services.timers.quiesce();
}

void CMetronomeView::Create()
{
    CMetronomeEngine::Create();
    DrawAll();
    LoadCursors();
}

void CMetronomeView::Destroy()
{
    {
        platform::MutexLock lock(m_inputLock);
        CancelRepeat();
    }
    CMetronomeEngine::Destroy();
    // Its clock is stopped: nothing more is drawn there.
    WindowTimers().stopOwnThread();
}

bool CMetronomeView::OnCmdMsg(unsigned id)
{
    switch (id) {
    case ID_SET_BEAT:
        OnSetBeat();
        return true;
    case ID_SET_TEMPO:
        OnSetTempo();
        return true;
    case ID_SET_TICK_SOUND:
        OnSetTickSound();
        return true;
    case ID_TEMPO_TRAINER:
        OnTempoTrainer();
        return true;
    default:
        break;
    }
    const platform::EventStamp now = Now();
    switch (id) {
    case ID_START:
        Start(now);
        return true;
    case ID_STOP:
        Stop(now);
        return true;
    case ID_MUTE:
        ToggleMute(now);
        return true;
    case ID_METRONOME_MODE:
        SetMetronomeMode();
        return true;
    case ID_TAP_MODE:
        SetTapMode(now);
        return true;
    case ID_NEXT_BEAT:
        OnNextBeat(now);
        return true;
    case ID_TEMPO_UP:
        OnTempoUp(now);
        return true;
    case ID_TEMPO_DOWN:
        OnTempoDown(now);
        return true;
    case ID_SPACE:
        OnSpace(now);
        return true;
    default:
        return false;
    }
}

CommandState CMetronomeView::OnUpdateCmdUI(unsigned id)
{
    const Snapshot state = TakeSnapshot();
    switch (id) {
    case ID_START:
    case ID_STOP:
        return {state.metronomeMode, false};
    case ID_MUTE:
        return {true, state.mute};
    case ID_METRONOME_MODE:
        return {true, state.metronomeMode};
    case ID_TAP_MODE:
        return {true, !state.metronomeMode};
    default:
        return {};
    }
}

void CMetronomeView::OnNextBeat(platform::EventStamp at)
{
    NextBeat(at);
    PressByKey(NextButton);
}

void CMetronomeView::OnTempoUp(platform::EventStamp at)
{
    TempoUp(at);
    PressByKey(UpButton);
}

void CMetronomeView::OnTempoDown(platform::EventStamp at)
{
    TempoDown(at);
    PressByKey(DownButton);
}

void CMetronomeView::OnSpace(platform::EventStamp at)
{
    StartStopOrTap(at);
    PressByKey(StartButton);
}

void CMetronomeView::PressByKey(Button button)
{
    // A held key repeats the action; the button is drawn pressed once and
    // stays so until a key is released.
    {
        platform::MutexLock lock(m_panelLock);
        if (this->*kButtons[button].pressed)
            return;
        this->*kButtons[button].pressed = true;
    }
    DrawButton(button, true);
}
