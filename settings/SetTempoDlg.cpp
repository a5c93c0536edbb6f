/*
 * Keeps one tempo in step between a text edit and a slider, with m_nSelectedTempo between them.
 * Scrolling the slider writes the tempo into the edit at once; typed text is read when the focus
 * leaves the edit, or by Enter and OK. An event filter on the five controls in m_tabOrder hands
 * key presses to OnTempoKey before the controls see them. A typed number outside the range can sit
 * in m_nSelectedTempo for a while, so the code that moves the slider or accepts the tempo checks
 * the range first.
 */
#include "SetTempoDlg.h"

#include "ProfileLayout.h"
#include "ResourceIds.h"
#include "ui/TrackBar.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {
constexpr int IDD_SET_TEMPO = 156;
constexpr int IDC_SLIDER = 1004;
constexpr int IDC_EDIT = 1006;
constexpr int IDC_RESET = 3;
constexpr unsigned IDB_NOTE = 149;
constexpr QPoint kNotePosition{38, 45}; // pixels, whatever the dialog units
constexpr int kPageSize = 30;
} // namespace

CSetTempoDlg::CSetTempoDlg(const MetronomeSettings& settings)
    : Dialog(IDD_SET_TEMPO)
    , m_nSelectedTempo(settings.tempo)
{
}

void CSetTempoDlg::OnInitDialog()
{
    auto* slider = Item<platform::TrackBar>(IDC_SLIDER);
    slider->setRange(kMinTempo, kMaxTempo);
    slider->setPageStep(kPageSize);
    slider->setSingleStep(1);
    // The ticks are 30 apart, like the page step, except for the last one, which marks the end of
    // the range at 250.
    for (int tic : {kMinTempo, 60, 90, 120, 150, 180, 210, kMaxTempo})
        slider->SetTic(tic);
    slider->setValue(m_nSelectedTempo);
    ShowTempo();

    connect(slider, &platform::TrackBar::scrolled, this, [this](int value) {
        m_nSelectedTempo = value;
        ShowTempo();
    });
    connect(Item<QPushButton>(IDC_RESET), &QPushButton::clicked, this, [this] { OnReset(); });

    // MoveFocus walks this list by position, and the arrow keys in OnTempoKey rely on the order:
    // edit and slider first, then the three buttons.
    m_tabOrder = {Item(IDC_EDIT), slider, Item(platform::IDOK), Item(platform::IDCANCEL), Item(IDC_RESET)};
    // The const view keeps the loop from detaching the shared Qt list.
    for (QWidget* control : std::as_const(m_tabOrder))
        control->installEventFilter(this);
    Item(IDC_EDIT)->setFocus(Qt::OtherFocusReason);
}

void CSetTempoDlg::ShowTempo()
{
    Item<QLineEdit>(IDC_EDIT)->setText(QString::number(m_nSelectedTempo));
}

// No range is passed, so 300 is read successfully and stored; callers that need a playable tempo
// must compare it with the limits.
bool CSetTempoDlg::ReadTempo()
{
    return ReadInteger(IDC_EDIT, m_nSelectedTempo);
}

void CSetTempoDlg::OnReset()
{
    m_nSelectedTempo = kResetTempo;
    ShowTempo();
    // ShowTempo fills the edit alone, so the slider is moved separately.
    Item<QSlider>(IDC_SLIDER)->setValue(kResetTempo);
}

void CSetTempoDlg::OnKillFocusEdit(bool complain)
{
    // A value outside the range stays in the edit without a word; the slider
    // keeps its place.
    bool read = false;
    if (complain) {
        read = ReadTempo();
    } else {
        // toInt returns 0 for text that is no number, so the result is stored only when the flag
        // says the conversion worked.
        const int value = Item<QLineEdit>(IDC_EDIT)->text().toInt(&read);
        if (read)
            m_nSelectedTempo = value;
    }
    if (read && m_nSelectedTempo >= kMinTempo && m_nSelectedTempo <= kMaxTempo)
        Item<QSlider>(IDC_SLIDER)->setValue(m_nSelectedTempo);
}

void CSetTempoDlg::OnOK()
{
    // Clicking OK takes the focus from the edit, which has already stored a typed number: 300 is
    // caught here, while text that is no number is left to ReadTempo below.
    if (m_nSelectedTempo < kMinTempo || m_nSelectedTempo > kMaxTempo) {
        ShowInvalidTempo();
        return;
    }
    if (ReadTempo())
        EndDialog(platform::IDOK);
}

void CSetTempoDlg::ShowInvalidTempo()
{
    MessageBox(platform::loadString(IDS_INVALID_TEMPO), QStringLiteral("WARNING"), platform::MessageIcon::Warning);
    auto* edit = Item<QLineEdit>(IDC_EDIT);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

void CSetTempoDlg::MoveFocus(int step)
{
    const int count = static_cast<int>(m_tabOrder.size());
    const int at = static_cast<int>(m_tabOrder.indexOf(focusWidget()));
    // Adding the count keeps the remainder from going negative: one step back from position 0 of 5
    // gives (0 - 1 + 5) % 5 = 4. A focus outside the list counts as position 0.
    QWidget* next = m_tabOrder.at(((at < 0 ? 0 : at) + step + count) % count);
    next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// Called from the event filter with the raw key. A false result lets the focused control handle
// the key itself, as with digits in the edit.
bool CSetTempoDlg::OnTempoKey(int key)
{
    QWidget* focus = focusWidget();
    QWidget* edit = Item(IDC_EDIT);
    QWidget* slider = Item(IDC_SLIDER);
    switch (key) {
    case Qt::Key_Escape:
        OnCancel();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter in the edit does not close the dialog: a tempo in range moves the focus to OK,
        // where a second Enter confirms it.
        if (focus == edit) {
            if (!ReadTempo())
                return true;
            if (m_nSelectedTempo >= kMinTempo && m_nSelectedTempo <= kMaxTempo)
                Item(platform::IDOK)->setFocus(Qt::TabFocusReason);
            else
                ShowInvalidTempo();
        } else if (focus == Item(platform::IDCANCEL)) {
            OnCancel();
        } else if (focus == Item(IDC_RESET)) {
            OnReset();
        } else {
            // Reached with the focus on OK or the slider, so Enter on the slider confirms at once.
            OnOK();
        }
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: // Shift+Tab moves forward as well
        MoveFocus(1);
        return true;
    case Qt::Key_Left:
        if (focus == slider || focus == edit)
            return false;
        MoveFocus(-1);
        // Left stops at the OK button: a step that lands on the slider is taken back.
        if (focusWidget() == slider)
            MoveFocus(1);
        return true;
    case Qt::Key_Right:
        if (focus == slider || focus == edit)
            return false;
        MoveFocus(1);
        // Right from the reset button wraps round to the edit and is taken back too, so the arrows
        // stay among the three buttons.
        if (focusWidget() == edit)
            MoveFocus(-1);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The slider and the edit take them; on a button they do nothing.
        return focus != slider && focus != edit;
    default:
        return false;
    }
}

bool CSetTempoDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Key presses return here whatever the answer, so the base class filter does not see them.
    if (event->type() == QEvent::KeyPress)
        return OnTempoKey(static_cast<QKeyEvent*>(event)->key());
    if (watched == Item(IDC_EDIT)) {
        // Cancel drops the edit, OK reads it itself: one message at most.
        QWidget* next = FocusTakenBy(event);
        if (next != nullptr && next != Item(platform::IDCANCEL))
            OnKillFocusEdit(next != Item(platform::IDOK));
    }
    return Dialog::eventFilter(watched, event);
}

void CSetTempoDlg::paintEvent(QPaintEvent* event)
{
    Dialog::paintEvent(event);
    // The note's black strokes over the dialog's face; its white takes the
    // face colour.
    const int scale = platform::pictureScale(devicePixelRatioF());
    // The bitmap is loaded again only when the scale differs from the one it was loaded for, for
    // example after a move to a screen with another pixel ratio.
    if (scale != m_nNoteScale) {
        m_bmpNote = platform::resourceModule().bitmap(IDB_NOTE, platform::threadLocale(), scale);
        m_nNoteScale = scale;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(kNotePosition, m_bmpNote);
}
