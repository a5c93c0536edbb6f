/*
 * Moves the trainer's values from copies of the settings into the controls and, on OK, back
 * through range checks. The check box decides both whether the number fields are enabled and
 * whether OK reads them at all. OnOK gathers everything in locals through ReadField, and only a
 * full set of accepted values reaches the members and the profile. The start tempo is not written
 * here; it is left in m_nStartTempo.
 */
#include "TempoTrainerDlg.h"

#include "ProfileLayout.h"
#include "ResourceIds.h"
#include "resources/Profile.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {
constexpr int IDD_TEMPO_TRAINER = 157;
constexpr int IDC_TRAINER_ON = 1050;
constexpr int IDC_START_TEMPO = 1051;
constexpr int IDC_TARGET_TEMPO = 1052;
constexpr int IDC_STEP = 1053;
constexpr int IDC_MEASURES = 1054;
// The check box is left out, since it must stay usable while the fields are disabled.
constexpr int kFields[] = {IDC_START_TEMPO, IDC_TARGET_TEMPO, IDC_STEP, IDC_MEASURES};
} // namespace

CTempoTrainerDlg::CTempoTrainerDlg(const MetronomeSettings& settings)
    : Dialog(IDD_TEMPO_TRAINER)
    , m_trainer(settings.trainer)
    , m_nStartTempo(settings.tempo)
{
}

void CTempoTrainerDlg::OnInitDialog()
{
    auto* on = Item<QCheckBox>(IDC_TRAINER_ON);
    on->setChecked(m_trainer.on);
    for (const auto& [id, value] : {std::pair{IDC_START_TEMPO, m_nStartTempo}, std::pair{IDC_TARGET_TEMPO, m_trainer.target},
                                    std::pair{IDC_STEP, m_trainer.step}, std::pair{IDC_MEASURES, m_trainer.measures}})
        Item<QLineEdit>(id)->setText(QString::number(value));
    connect(on, &QCheckBox::toggled, this, [this] { EnableFields(); });
    // toggled fires only on a change, and the box was set before the connection, so the initial
    // state needs this direct call.
    EnableFields();
    on->setFocus(Qt::OtherFocusReason);
}

void CTempoTrainerDlg::EnableFields()
{
    const bool on = Item<QCheckBox>(IDC_TRAINER_ON)->isChecked();
    for (int id : kFields)
        Item(id)->setEnabled(on);
}

// On failure `value` keeps what it held. With the step's range 1..50, " 5 " is trimmed and gives
// 5, while "51", "abc" and an empty field are refused.
bool CTempoTrainerDlg::ReadField(int id, int& value, int min, int max, unsigned message)
{
    auto* edit = Item<QLineEdit>(id);
    bool ok = false;
    const int number = edit->text().trimmed().toInt(&ok);
    if (ok && number >= min && number <= max) {
        value = number;
        return true;
    }
    MessageBox(platform::loadString(message), QStringLiteral("WARNING"), platform::MessageIcon::Warning);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    return false;
}

void CTempoTrainerDlg::OnOK()
{
    // Works on copies: if the target passes and the step is then refused, m_trainer still holds
    // the old target.
    TempoTrainer trainer = m_trainer;
    int start = m_nStartTempo;
    // Off, the fields keep what the profile held: only the switch changes.
    trainer.on = Item<QCheckBox>(IDC_TRAINER_ON)->isChecked();
    // The && chain stops at the first refused field, so one warning appears and the dialog stays
    // open.
    if (trainer.on
        && !(ReadField(IDC_START_TEMPO, start, ProfileLayout::kMinTempo, ProfileLayout::kMaxTempo, IDS_INVALID_START_TEMPO)
             && ReadField(IDC_TARGET_TEMPO, trainer.target, ProfileLayout::kMinTempo, ProfileLayout::kMaxTempo,
                          IDS_INVALID_TARGET_TEMPO)
             && ReadField(IDC_STEP, trainer.step, TempoTrainer::kMinStep, TempoTrainer::kMaxStep, IDS_INVALID_TRAINER_STEP)
             && ReadField(IDC_MEASURES, trainer.measures, TempoTrainer::kMinMeasures, TempoTrainer::kMaxMeasures,
                          IDS_INVALID_TRAINER_MEASURES)))
        return;
    m_trainer = trainer;
    m_nStartTempo = start;
    ProfileLayout::WriteTempoTrainer(platform::profile(), m_trainer);
    EndDialog(platform::IDOK);
}
