/*
 * Lets the user reorder, remove, add and reset beat signatures in a list box that mirrors
 * m_beatList row by row. A button handler changes the vector and m_nSelected first and then calls
 * RefreshBeatList, which rebuilds the rows and brings the index back into range. A row picked in
 * the list box flows the other way, into m_nSelected. Both ways of closing go through SaveList, OK
 * with the chosen row and Cancel with the row of m_currentBeat.
 */
#include "SetBeatDlg.h"

#include "ProfileLayout.h"
#include "resources/Profile.h"
#include "ResourceIds.h"

#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace {
constexpr int IDD_SET_BEAT = 155;
constexpr int IDC_BEAT_LIST = 1008;
constexpr int IDC_ADD_NEW = 1009;
constexpr int IDC_RESET = 1013;
constexpr int IDC_REMOVE = 1019;
constexpr int IDC_MOVE_UP = 1021;
constexpr int IDC_MOVE_DOWN = 1023;
} // namespace

CSetBeatDlg::CSetBeatDlg(const MetronomeSettings& settings)
    : Dialog(IDD_SET_BEAT)
    , m_beatList(settings.beatList)
    , m_nSelected(settings.selectedBeat)
{
}

QString CSetBeatDlg::LineText(const BeatSignature& beat)
{
    // The field width pads the beats to two places, so 12/8 and 4/4 line up at the slash.
    return QStringLiteral("    %1 / %2").arg(beat.nBeats, 2).arg(beat.nUnit);
}

void CSetBeatDlg::OnInitDialog()
{
    auto* list = Item<QListWidget>(IDC_BEAT_LIST);
    // The font's digits are as wide as its blanks only in a fixed pitch;
    // the lines are laid out in columns.
    QFont fixed(QStringLiteral("Liberation Mono"));
    // The hint makes Qt look for another fixed-pitch font when the named one is not installed.
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPointSize(font().pointSize());
    list->setFont(fixed);

    // This replaces the index taken by the constructor, so m_currentBeat must be set before the
    // dialog opens; without it the first row is selected.
    m_nSelected = FindCurrentBeat();
    RefreshBeatList();

    connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
        // Qt reports row -1 when no row is current; ignoring it keeps m_nSelected a valid index.
        if (row >= 0)
            m_nSelected = row;
    });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
    connect(Item<QPushButton>(IDC_MOVE_UP), &QPushButton::clicked, this, [this] { OnMoveUp(); });
    connect(Item<QPushButton>(IDC_MOVE_DOWN), &QPushButton::clicked, this, [this] { OnMoveDown(); });
    connect(Item<QPushButton>(IDC_REMOVE), &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(Item<QPushButton>(IDC_RESET), &QPushButton::clicked, this, [this] { OnReset(); });
    connect(Item<QPushButton>(IDC_ADD_NEW), &QPushButton::clicked, this, [this] { OnAddNew(); });
}

void CSetBeatDlg::OnOK()
{
    SaveList(m_nSelected);
    EndDialog(platform::IDOK);
}

void CSetBeatDlg::OnCancel()
{
    // The signature in use stays; the stored index follows it into the list
    // as it is now.
    SaveList(FindCurrentBeat());
    EndDialog(platform::IDCANCEL);
}

void CSetBeatDlg::SaveList(int selected)
{
    // The index means a place in this list: they are written together.
    SaveBeatList(m_beatList, platform::profile());
    ProfileLayout::WriteSelectedBeat(platform::profile(), selected);
}

// Returns 0 both when no signature is set and when the user has removed it from the list. Of equal
// entries the first one is found.
int CSetBeatDlg::FindCurrentBeat() const
{
    if (!m_currentBeat)
        return 0;
    const auto found = std::find(m_beatList.begin(), m_beatList.end(), *m_currentBeat);
    return found == m_beatList.end() ? 0 : static_cast<int>(found - m_beatList.begin());
}

void CSetBeatDlg::RefreshBeatList()
{
    // The cast turns -1 into a huge number, so a single comparison catches an index below zero as
    // well as one past the end.
    if (static_cast<unsigned>(m_nSelected) >= m_beatList.size())
        m_nSelected = 0;
    auto* list = Item<QListWidget>(IDC_BEAT_LIST);
    const int selected = m_nSelected; // clearing the list reports a selection change
    // The blocker lasts to the end of the method, so setCurrentRow reports nothing either and
    // m_nSelected has to be right beforehand.
    const QSignalBlocker quiet(list);
    list->clear();
    for (const BeatSignature& beat : m_beatList)
        list->addItem(LineText(beat));
    m_nSelected = selected;
    list->setCurrentRow(m_nSelected);
}

void CSetBeatDlg::OnMoveUp()
{
    if (m_nSelected > 0) {
        std::swap(m_beatList[m_nSelected], m_beatList[m_nSelected - 1]);
        // The index moves with the entry, so repeated clicks carry the same signature upwards.
        --m_nSelected;
    }
    RefreshBeatList();
}

void CSetBeatDlg::OnMoveDown()
{
    // Adding one on the left avoids subtracting from an unsigned size. With four entries, index 3
    // gives 4 < 4 and the last entry stays put.
    if (static_cast<std::size_t>(m_nSelected) + 1 < m_beatList.size()) {
        std::swap(m_beatList[m_nSelected], m_beatList[m_nSelected + 1]);
        ++m_nSelected;
    }
    RefreshBeatList();
}

void CSetBeatDlg::OnRemove()
{
    // The last remaining entry cannot be removed, which keeps the list from becoming empty.
    if (m_beatList.size() == 1)
        return;
    m_beatList.erase(m_beatList.begin() + m_nSelected);
    --m_nSelected; // the refresh selects the first entry after removing the first
    RefreshBeatList();
}

void CSetBeatDlg::OnReset()
{
    SetDefaultBeatList(m_beatList);
    m_nSelected = 0;
    RefreshBeatList();
}

void CSetBeatDlg::OnAddNew()
{
    if (m_addBeatDlg.DoModal(this) != platform::IDOK)
        return;
    const int unitIndex = m_addBeatDlg.m_nUnitIndex;
    // Turns list positions into values: indices 4 and 2 give 4 + 2 = 6 beats and unit 8, so 6/8.
    const BeatSignature beat{m_addBeatDlg.m_nBeatsIndex + 2, unitIndex == 0 ? 2 : unitIndex == 1 ? 4 : 8};
    // Duplicates are refused when adding, although a list loaded from the profile may already
    // contain some.
    if (std::find(m_beatList.begin(), m_beatList.end(), beat) != m_beatList.end()) {
        MessageBox(platform::loadString(IDS_BEAT_EXISTS), QStringLiteral("ERROR"), platform::MessageIcon::Error);
        return;
    }
    m_beatList.push_back(beat);
    m_nSelected = static_cast<int>(m_beatList.size()) - 1;
    RefreshBeatList();
}
