#include "MetronomeView.h"

CMetronomeView::CMetronomeView()
{
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
}

bool CMetronomeView::Create()
{
    return true;
}

bool CMetronomeView::OnCmdMsg(unsigned)
{
    return false;
}

CommandState CMetronomeView::OnUpdateCmdUI(unsigned) const
{
    return {};
}
