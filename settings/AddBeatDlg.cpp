/*
 * Keeps two combo boxes and two index members in step: the opening writes fixed indices into the
 * boxes, any later selection change reads both boxes back, and OK reads them once more before
 * closing.
 */
#include "AddBeatDlg.h"

#include <QComboBox>

namespace {
constexpr int IDD_ADD_BEAT = 325;
constexpr int IDC_BEATS = 1001;
constexpr int IDC_UNIT = 1003;
} // namespace

CAddBeatDlg::CAddBeatDlg()
    : Dialog(IDD_ADD_BEAT)
{
}

void CAddBeatDlg::OnInitDialog()
{
    m_nBeatsIndex = 2; // "4"
    m_nUnitIndex = 1;  // "4"
    auto* beats = Item<QComboBox>(IDC_BEATS);
    auto* unit = Item<QComboBox>(IDC_UNIT);
    // Both boxes are set before the connections exist; otherwise the first call would run
    // TakeSelection and overwrite m_nUnitIndex with the unit box's old index.
    beats->setCurrentIndex(m_nBeatsIndex);
    unit->setCurrentIndex(m_nUnitIndex);
    connect(beats, &QComboBox::currentIndexChanged, this, [this] { TakeSelection(); });
    connect(unit, &QComboBox::currentIndexChanged, this, [this] { TakeSelection(); });
}

void CAddBeatDlg::OnOK()
{
    TakeSelection();
    EndDialog(platform::IDOK);
}

void CAddBeatDlg::TakeSelection()
{
    m_nUnitIndex = Item<QComboBox>(IDC_UNIT)->currentIndex();
    m_nBeatsIndex = Item<QComboBox>(IDC_BEATS)->currentIndex();
}
