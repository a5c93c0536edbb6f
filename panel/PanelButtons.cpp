// The panel's four push buttons, as the skin, the drawing, the input and the
// release of the buttons all use them.

#include "MetronomeView.h"

using namespace panel_layout;

const std::array<CMetronomeView::PanelButton, 4> CMetronomeView::kButtons = {{
    {&CMetronomeView::m_rcNextButton, kNextButton, kNextRect, &CMetronomeView::m_bNextPressed,
     &CMetronomeView::m_imgNext, &CMetronomeView::m_imgNextPressed, kNextUp, kNextPressed, &CMetronomeView::NextBeat,
     true},
    {&CMetronomeView::m_rcDownButton, kDownButton, kDownRect, &CMetronomeView::m_bDownPressed,
     &CMetronomeView::m_imgDown, &CMetronomeView::m_imgDownPressed, kDownUp, kDownPressed, &CMetronomeView::TempoDown,
     true},
    {&CMetronomeView::m_rcUpButton, kUpButton, kUpRect, &CMetronomeView::m_bUpPressed, &CMetronomeView::m_imgUp,
     &CMetronomeView::m_imgUpPressed, kUpUp, kUpPressed, &CMetronomeView::TempoUp, true},
    {&CMetronomeView::m_rcStartButton, kStartButton, kStartRect, &CMetronomeView::m_bStartPressed,
     &CMetronomeView::m_imgStart, &CMetronomeView::m_imgStartPressed, kStartUp, kStartPressed,
     &CMetronomeView::StartStopOrTap, false},
}};
