/*
 * Edits the tick sounds of two voices through one set of controls per voice, spread over three
 * tabs. m_measure and m_other are the working records: TakeValues copies the controls into them,
 * ShowValues copies them back, and most handlers take, change and then show. The key list is
 * handled apart, because its contents depend on the channel: UpdateKeyList fills it and
 * OnKeyChanged stores its index. Nothing reaches the profile until OK has taken valid values.
 */
#include "SetTickDlg.h"

#include "MidiNames.h"
#include "resources/Profile.h"
#include "ProfileLayout.h"
#include "ui/TrackBar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

constexpr int IDD_SET_TICK = 154;
constexpr int IDC_RESET = 3;
constexpr int IDC_TABS = 1024;

// The controls of one voice.
struct VoiceControls {
    // The three radio buttons have consecutive ids, so the button of a kind is kindFirst + kind;
    // for the measure voice kind 2 is control 1012.
    int kindFirst; // MIDI Sound, Basic Beep, then the wave file's radio
    int customWave;
    int waveEdit;
    int channel;
    int instrument;
    int key; // the note or percussion list
    int velocityEdit;
    int velocitySlider;
};
constexpr VoiceControls kMeasureControls{1010, 1018, 1017, 1032, 1031, 1033, 1000, 1002};
constexpr VoiceControls kOtherControls{1014, 1022, 1020, 1028, 1027, 1029, 1005, 1007};

// One row per tab, listing the controls visible on it. A control that is in no row, such as the
// reset button, is left alone by ShowTab and stays visible on every tab.
const QList<int> kPages[] = {
    {1041, 1010, 1012, 1011, 1017, 1018, 1042, 1014, 1016, 1015, 1020, 1022},
    {1035, 1025, 1026, 1030, 1034, 1032, 1031, 1033, 1000, 1002},
    {1036, 1037, 1038, 1039, 1040, 1028, 1027, 1029, 1005, 1007},
};

constexpr int kMaxVelocity = 127;

} // namespace

CSetTickDlg::CSetTickDlg(const MetronomeSettings& settings)
    : Dialog(IDD_SET_TICK)
    , m_measure(settings.measure)
    , m_other(settings.other)
    , m_startupDir(settings.startupDir)
{
}

void CSetTickDlg::OnInitDialog()
{
    auto* tabs = Item<QTabWidget>(IDC_TABS);
    const bool korean = platform::threadLocale() == platform::kLcidKorean;
    const QStringList labels = korean ? QStringList{QStringLiteral("박자음 선택"), QStringLiteral("MIDI-마디시작소리"),
                                                    QStringLiteral("MIDI-다른박자소리")}
                                      : QStringList{QStringLiteral("Tick Selection"), QStringLiteral("Measure Beat MIDI"),
                                                    QStringLiteral("Other Beat MIDI")};
    // The tab pages are empty widgets; the real controls belong to the dialog and are shown or
    // hidden by ShowTab.
    for (const QString& label : labels)
        tabs->addTab(new QWidget, label);
    tabs->setCurrentIndex(0);
    // Called directly, because the tab signal is connected only afterwards and would not report
    // the opening page.
    ShowTab(0);
    connect(tabs, &QTabWidget::currentChanged, this, [this](int page) { ShowTab(page); });

    // The lists are filled from the records, so this can come before ShowValues has set the
    // channel boxes.
    UpdateKeyList(Voice::Measure);
    UpdateKeyList(Voice::Other);

    for (Voice voice : {Voice::Measure, Voice::Other}) {
        const VoiceControls& ids = voice == Voice::Measure ? kMeasureControls : kOtherControls;
        auto* slider = Item<platform::TrackBar>(ids.velocitySlider);
        slider->setRange(0, kMaxVelocity);
        slider->setValue(static_cast<int>(Record(voice).nVelocity));
        // The voice is captured by value, since the loop variable is gone when the slider is
        // moved.
        connect(slider, &platform::TrackBar::scrolled, this, [this, voice](int value) {
            Record(voice).nVelocity = static_cast<unsigned>(value);
            ShowValues();
        });
        for (int i = 0; i < 3; ++i)
            connect(Item<QAbstractButton>(ids.kindFirst + i), &QAbstractButton::clicked, this,
                    [this, voice] { OnKindClicked(voice); });
        connect(Item<QPushButton>(ids.customWave), &QPushButton::clicked, this, [this, voice] { OnCustomWavefile(voice); });
        // The activated signal comes from the user's choice and not from setCurrentIndex, so
        // ShowValues can set these boxes without starting the handlers. TakeValues runs first
        // because UpdateKeyList reads the channel from the record.
        connect(Item<QComboBox>(ids.channel), &QComboBox::activated, this, [this, voice] {
            TakeValues();
            UpdateKeyList(voice);
        });
        connect(Item<QComboBox>(ids.instrument), &QComboBox::activated, this, [this] { TakeValues(); });
        connect(Item<QComboBox>(ids.key), &QComboBox::activated, this, [this, voice] { OnKeyChanged(voice); });
        Item(ids.velocityEdit)->installEventFilter(this);
    }
    connect(Item<QPushButton>(IDC_RESET), &QPushButton::clicked, this, [this] { OnReset(); });
    ShowValues();
}

// Returns false when a velocity is refused; channels and instruments are stored by then, but kinds
// and wave files keep their old values. The key list is deliberately not read: just after a
// channel change it still shows the old channel's items, and its index could land in the wrong
// field.
bool CSetTickDlg::TakeValues()
{
    m_measure.nChannel = Item<QComboBox>(kMeasureControls.channel)->currentIndex();
    m_measure.nInstrument = Item<QComboBox>(kMeasureControls.instrument)->currentIndex();
    m_other.nChannel = Item<QComboBox>(kOtherControls.channel)->currentIndex();
    m_other.nInstrument = Item<QComboBox>(kOtherControls.instrument)->currentIndex();
    int measureVelocity = static_cast<int>(m_measure.nVelocity);
    int otherVelocity = static_cast<int>(m_other.nVelocity);
    // The && stops at the first refused velocity, so two bad fields do not bring up two messages.
    const bool valid = ReadInteger(kMeasureControls.velocityEdit, measureVelocity, 0, kMaxVelocity)
                       && ReadInteger(kOtherControls.velocityEdit, otherVelocity, 0, kMaxVelocity);
    m_measure.nVelocity = static_cast<unsigned>(measureVelocity);
    m_other.nVelocity = static_cast<unsigned>(otherVelocity);
    if (!valid)
        return false;
    const auto kindOf = [this](int first) {
        for (int i = 0; i < 3; ++i) {
            if (Item<QAbstractButton>(first + i)->isChecked())
                return i;
        }
        // With no button checked the kind becomes -1, which ShowValues skips when it checks a
        // radio button.
        return -1;
    };
    m_measure.nKind = kindOf(kMeasureControls.kindFirst);
    m_other.nKind = kindOf(kOtherControls.kindFirst);
    m_measure.strWaveFile = Item<QLineEdit>(kMeasureControls.waveEdit)->text();
    m_other.strWaveFile = Item<QLineEdit>(kOtherControls.waveEdit)->text();
    return true;
}

// Velocity sliders and key lists are not touched here; a caller that changes what they show must
// update them itself.
void CSetTickDlg::ShowValues()
{
    for (Voice voice : {Voice::Measure, Voice::Other}) {
        const VoiceControls& ids = voice == Voice::Measure ? kMeasureControls : kOtherControls;
        const TickSound& record = Record(voice);
        Item<QComboBox>(ids.channel)->setCurrentIndex(record.nChannel);
        Item<QComboBox>(ids.instrument)->setCurrentIndex(record.nInstrument);
        Item<QLineEdit>(ids.velocityEdit)->setText(QString::number(record.nVelocity));
        if (record.nKind >= 0 && record.nKind <= 2)
            Item<QAbstractButton>(ids.kindFirst + record.nKind)->setChecked(true);
        Item<QLineEdit>(ids.waveEdit)->setText(record.strWaveFile);
    }
}

void CSetTickDlg::ShowTab(int page)
{
    // Qt reports page -1 when no tab is current; the controls then stay as they are.
    if (page < 0 || page > 2)
        return;
    for (int p = 0; p < 3; ++p) {
        for (int id : kPages[p])
            Item(id)->setVisible(p == page);
    }
}

void CSetTickDlg::FillNoteList(Voice voice)
{
    auto* combo = Item<QComboBox>((voice == Voice::Measure ? kMeasureControls : kOtherControls).key);
    combo->clear();
    combo->addItems(MidiNames::NoteItems());
    // Clearing the combo box loses its selection, so the index is restored from the record. The
    // note and percussion indices are kept separately, and switching the channel back and forth
    // brings the earlier choice back.
    combo->setCurrentIndex(Record(voice).nNote);
}

void CSetTickDlg::FillPercussionList(Voice voice)
{
    auto* combo = Item<QComboBox>((voice == Voice::Measure ? kMeasureControls : kOtherControls).key);
    combo->clear();
    combo->addItems(MidiNames::PercussionItems());
    combo->setCurrentIndex(Record(voice).nPercussion);
}

// On the percussion channel the key selects the drum sound, so the instrument box is disabled and
// the key list changes to percussion names. Call it whenever a record's channel may have changed.
void CSetTickDlg::UpdateKeyList(Voice voice)
{
    const bool percussion = Record(voice).nChannel == TickSound::kPercussionChannel;
    Item((voice == Voice::Measure ? kMeasureControls : kOtherControls).instrument)->setEnabled(!percussion);
    if (percussion)
        FillPercussionList(voice);
    else
        FillNoteList(voice);
}

void CSetTickDlg::OnKindClicked(Voice voice)
{
    // If a velocity is refused here, the record still has its old kind, and ShowValues below sets
    // the radio buttons back to it.
    TakeValues();
    // One kind of sound for both voices.
    const int kind = Record(voice).nKind;
    m_measure.nKind = kind;
    m_other.nKind = kind;
    ShowValues();
}

void CSetTickDlg::OnCustomWavefile(Voice voice)
{
    const QString path = platform::getOpenFileName(
        {this, {QStringLiteral("Wave Files (*.wav)"), QStringLiteral("All Files (*.*)")}, QStringLiteral("wav"),
         QStringLiteral("*.WAV")});
    // An empty path leaves both records alone. A chosen file belongs to this voice, but the wave
    // kind is set for both, in line with OnKindClicked.
    if (!path.isEmpty()) {
        Record(voice).strWaveFile = path;
        m_measure.nKind = TickSound::kWave;
        m_other.nKind = TickSound::kWave;
        ShowValues();
    }
    // Runs whether or not a file was chosen, so the current folder is the start-up folder again
    // afterwards.
    QDir::setCurrent(m_startupDir);
}

void CSetTickDlg::OnKeyChanged(Voice voice)
{
    // Brings the record's channel up to date, which decides where the index goes: index 4 means
    // note 25 on an ordinary channel and 39, the hand clap, on the percussion channel.
    TakeValues();
    TickSound& record = Record(voice);
    const int index = Item<QComboBox>((voice == Voice::Measure ? kMeasureControls : kOtherControls).key)->currentIndex();
    if (record.nChannel == TickSound::kPercussionChannel)
        record.nPercussion = index;
    else
        record.nNote = index;
}

void CSetTickDlg::OnReset()
{
    m_measure = TickSound::DefaultMeasure();
    m_other = TickSound::DefaultOther();
    // The sliders and key lists need their own calls, since ShowValues leaves them out. The key
    // lists come after the records are replaced, because the default channel decides their
    // contents.
    for (int slider : {kMeasureControls.velocitySlider, kOtherControls.velocitySlider})
        Item<QSlider>(slider)->setValue(kMaxVelocity);
    ShowValues();
    UpdateKeyList(Voice::Measure);
    UpdateKeyList(Voice::Other);
}

void CSetTickDlg::OnOK()
{
    // A refused velocity keeps the dialog open and the profile unchanged.
    if (!TakeValues())
        return;
    ProfileLayout::WriteTickSounds(platform::profile(), m_measure, m_other);
    EndDialog(platform::IDOK);
}

bool CSetTickDlg::eventFilter(QObject* watched, QEvent* event)
{
    // OK takes the values itself and Cancel drops them: one message at most.
    QWidget* next = FocusTakenBy(event);
    // A null pointer means the event moves no focus that matters here, so it goes straight on to
    // the base class.
    if (next != nullptr && next != Item(platform::IDOK) && next != Item(platform::IDCANCEL)) {
        TakeValues();
        // The filter is installed on the two velocity edits alone, so a watched object that is not
        // the measure edit is the other one.
        const Voice voice = watched == Item(kMeasureControls.velocityEdit) ? Voice::Measure : Voice::Other;
        // The slider follows the record rather than the typed text, so it shows the velocity that
        // TakeValues left there.
        Item<QSlider>((voice == Voice::Measure ? kMeasureControls : kOtherControls).velocitySlider)
            ->setValue(static_cast<int>(Record(voice).nVelocity));
    }
    return Dialog::eventFilter(watched, event);
}
