// The panel object's life: construction, window creation and destruction,
// command routing.

#include "MetronomeView.h"

#include "TickSound.h"

std::atomic<CMetronomeView*> g_pView{nullptr};

CMetronomeView::CMetronomeView(Services services)
    : m_services(services)
{
    g_pView = this;
    const BeatSignature& signature = m_setBeatDlg.m_beatList[static_cast<std::size_t>(m_setBeatDlg.m_nSelected)];
    m_nBeats = static_cast<unsigned>(signature.nBeats);
    m_nUnit = static_cast<unsigned>(signature.nUnit);
    m_nTempo = static_cast<unsigned>(m_setTempoDlg.m_nSelectedTempo);
    TakeOverTickSounds(m_setTickDlg.m_measure, m_setTickDlg.m_other);

    LoadSkin();
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true); // the hand cursor follows the mouse without a button held
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CMetronomeView::~CMetronomeView()
{
    Destroy();
    CMetronomeView* self = this;
    g_pView.compare_exchange_strong(self, nullptr);
    // A callback that found this view before its timers were killed may
    // still be on its way; the view stays until it is done.
    m_services.timers.quiesce();
}

bool CMetronomeView::Create()
{
    {
        std::lock_guard lock(m_engineLock);
        if (m_nMeasureKind == TickSound::kWave)
            LoadMeasureWave();
        if (m_nOtherKind == TickSound::kWave)
            LoadOtherWave();
        if ((m_nMeasureKind == TickSound::kMidi || m_nOtherKind == TickSound::kMidi) && m_hMidiOut == 0)
            OpenMidiOut();
        m_bCreated = true;
        DrawAll();
    }
    LoadCursors();
    return true;
}

void CMetronomeView::Destroy()
{
    if (!m_bCreated || m_bDestroyed)
        return;
    std::lock_guard lock(m_engineLock);
    m_bDestroyed = true;
    CancelRepeat();
    m_services.timers.killEvent(m_uTapTimer);
    StopMetronome(Now());
    CloseMeasureWave();
    CloseOtherWave();
    if (m_hMidiOut != 0) {
        m_services.sound.midiOutClose(m_hMidiOut);
        m_hMidiOut = 0;
    }
}

void CMetronomeView::SetStartupDirectory(const QString& directory)
{
    m_setTickDlg.m_startupDir = directory;
}
