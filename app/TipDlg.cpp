/*
 * Shows one tip at a time and remembers where the user got to. OnInitDialog reads the stored tip
 * number and shows that tip; each click on the button shows the next. The number is always moved
 * on after display, so what OnCancel stores is the tip for the next opening.
 */
#include "TipDlg.h"

#include "resources/Profile.h"
#include "ProfileLayout.h"
#include "ResourceIds.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr int IDD_TIP = 332;
constexpr int IDC_NEXT_TIP = 3;
constexpr int IDC_SHOW_TIPS = 1042;
constexpr int IDC_TIP_FRAME = 1043;
constexpr int IDC_TIP_TEXT = 1045;
} // namespace

CTipDlg::CTipDlg()
    : Dialog(IDD_TIP)
{
}

void CTipDlg::OnInitDialog()
{
    m_bShowTips = ProfileLayout::ReadShowTips(platform::profile()) != 0;
    m_nTipNumber = ProfileLayout::ReadTipNumber(platform::profile());
    Item<QCheckBox>(IDC_SHOW_TIPS)->setChecked(m_bShowTips);

    // The heading and the tip sit on white.
    for (int id : {IDC_TIP_FRAME, IDC_TIP_TEXT}) {
        QWidget* control = Item(id);
        QPalette palette = control->palette();
        palette.setColor(QPalette::Window, Qt::white);
        control->setPalette(palette);
        control->setAutoFillBackground(true);
    }
    Item<QLabel>(IDC_TIP_TEXT)->setTextFormat(Qt::PlainText);
    connect(Item<QPushButton>(IDC_NEXT_TIP), &QPushButton::clicked, this, [this] { ShowNextTip(); });
    ShowNextTip();
}

void CTipDlg::ShowNextTip()
{
    QString text;
    // Tip numbers count from 1: number 1 loads IDS_FIRST_TIP itself, number 3 the string two ids
    // later.
    if (m_nTipNumber >= 1 && m_nTipNumber <= kTipCount)
        text = platform::loadString(IDS_FIRST_TIP + static_cast<unsigned>(m_nTipNumber) - 1);
    else
        m_nTipNumber = 0;
    Item<QLabel>(IDC_TIP_TEXT)->setText(text);
    // After the last tip the count starts again at 1.
    if (++m_nTipNumber > kTipCount)
        m_nTipNumber = 1;
}

void CTipDlg::OnCancel()
{
    // Read before the base class closes the dialog.
    m_bShowTips = Item<QCheckBox>(IDC_SHOW_TIPS)->isChecked();
    ProfileLayout::WriteTips(platform::profile(), m_bShowTips ? 1 : 0, m_nTipNumber);
    Dialog::OnCancel();
}
