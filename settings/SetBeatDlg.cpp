#include "SetBeatDlg.h"

#include "Profile.h"

CSetBeatDlg::CSetBeatDlg()
{
    LoadBeatList(m_beatList, m_nSelected, platform::profile());
}
