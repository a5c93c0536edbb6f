#include "SetTickDlg.h"

#include "Profile.h"
#include "ProfileLayout.h"

CSetTickDlg::CSetTickDlg()
{
    m_measure = ProfileLayout::ReadTickSound(platform::profile(), ProfileLayout::Voice::Measure);
    m_other = ProfileLayout::ReadTickSound(platform::profile(), ProfileLayout::Voice::Other);
}
