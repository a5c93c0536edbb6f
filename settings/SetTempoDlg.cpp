#include "SetTempoDlg.h"

#include "Profile.h"
#include "ProfileLayout.h"

CSetTempoDlg::CSetTempoDlg()
{
    m_nSelectedTempo = ProfileLayout::ReadSelectedTempo(platform::profile());
}
