/*
 * Builds a modal dialog's widgets from a resource template, runs it and deletes the widgets again,
 * all within one DoModal call. CreateControls measures the font first, since MapDialogRect turns
 * the template's rectangles into pixels by that measure, and then has NewControl make the widgets.
 * Two members track them: m_items finds a widget by its template id, while m_created holds what
 * DestroyControls must delete, radio groups included. OnInitDialog runs once the controls exist,
 * so Item and ReadInteger work from there until the dialog closes.
 */
#include "ui/Dialog.h"

#include "ui/ListBox.h"
#include "resources/Locale.h"
#include "ui/TrackBar.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>

#include <limits>

namespace platform {

namespace {

// Error texts of the dialogs' number fields.
constexpr unsigned IDS_ENTER_INTEGER = 61712;
constexpr unsigned IDS_ENTER_INTEGER_RANGE = 61713;

// Center wins when a control carries both styles. With neither, the caller's fallback decides, and
// it differs by kind: labels sit at the top, edits in the middle.
Qt::Alignment AlignmentOf(const DialogControl& control, Qt::Alignment fallback)
{
    if (control.styles.contains(QLatin1String("center")))
        return Qt::AlignHCenter | Qt::AlignVCenter;
    if (control.styles.contains(QLatin1String("right")))
        return Qt::AlignRight | Qt::AlignVCenter;
    return fallback;
}

} // namespace

Dialog::Dialog(unsigned templateId)
    : m_templateId(templateId)
{
}

// Four horizontal units make one m_baseX and eight vertical units one m_baseY; the added 2 and 4
// round to the nearest pixel. With the bases at 6 and 13, a width of 7 units gives (42 + 2) / 4 =
// 11 and a height of 7 gives (91 + 4) / 8 = 11.
QRect Dialog::MapDialogRect(const QRect& units) const
{
    const auto x = [this](int u) { return (u * m_baseX + 2) / 4; };
    const auto y = [this](int u) { return (u * m_baseY + 4) / 8; };
    return QRect(x(units.left()), y(units.top()), x(units.width()), y(units.height()));
}

int Dialog::DoModal(QWidget* parent)
{
    // Looked up on each run, so a change of the thread locale shows the next time the dialog
    // opens.
    const std::optional<DialogResource> resource = resourceModule().dialog(m_templateId, threadLocale());
    if (!resource)
        return IDCANCEL;
    setParent(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    CreateControls(*resource);
    OnInitDialog();
    const int result = exec() == IDOK ? IDOK : IDCANCEL;
    DestroyControls();
    setParent(nullptr); // the object may outlive the window it was shown over
    return result;
}

QWidget* Dialog::NewControl(const DialogControl& control, QButtonGroup*& radioGroup)
{
    QWidget* widget = nullptr;
    const QString& kind = control.kind;
    if (kind == QLatin1String("group")) {
        widget = new QGroupBox(control.text, this);
    } else if (kind == QLatin1String("label")) {
        auto* label = new QLabel(control.text, this);
        label->setAlignment(AlignmentOf(control, Qt::AlignLeft | Qt::AlignTop));
        label->setWordWrap(true);
        widget = label;
    } else if (kind == QLatin1String("picture")) {
        auto* picture = new QLabel(this);
        picture->setPixmap(QPixmap::fromImage(
            resourceModule().bitmap(control.text.toUInt(), threadLocale(), pictureScale(devicePixelRatioF()))));
        widget = picture;
    } else if (kind == QLatin1String("frame")) {
        auto* frame = new QFrame(this);
        frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        widget = frame;
    } else if (kind == QLatin1String("edit")) {
        auto* edit = new QLineEdit(control.text, this);
        edit->setAlignment(AlignmentOf(control, Qt::AlignLeft | Qt::AlignVCenter));
        edit->setReadOnly(control.styles.contains(QLatin1String("readonly")));
        // The pattern keeps out signs but lets an empty text through, so ReadInteger still has to
        // refuse an empty field.
        if (control.styles.contains(QLatin1String("number")))
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        widget = edit;
    } else if (kind == QLatin1String("button")) {
        auto* button = new QPushButton(control.text, this);
        button->setDefault(control.styles.contains(QLatin1String("default")));
        // Both lambdas go through the virtual handlers, so an override decides whether the dialog
        // closes. Buttons with other ids are left unconnected here.
        if (control.id == IDOK)
            connect(button, &QPushButton::clicked, this, [this] { OnOK(); });
        else if (control.id == IDCANCEL)
            connect(button, &QPushButton::clicked, this, [this] { OnCancel(); });
        widget = button;
    } else if (kind == QLatin1String("radio")) {
        auto* radio = new QRadioButton(control.text, this);
        // The caller's radioGroup carries over from control to control: other kinds in between do
        // not end a group, only a radio button with the group style does.
        if (radioGroup == nullptr || control.styles.contains(QLatin1String("group"))) {
            radioGroup = new QButtonGroup(this);
            // The dialog outlives its controls, so a group left out of this list would stay behind
            // after the run.
            m_created.append(radioGroup);
        }
        radioGroup->addButton(radio);
        widget = radio;
    } else if (kind == QLatin1String("check")) {
        widget = new QCheckBox(control.text, this);
    } else if (kind == QLatin1String("list")) {
        auto* list = new ListBox(this);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        widget = list;
    } else if (kind == QLatin1String("combo")) {
        auto* combo = new QComboBox(this);
        combo->addItems(control.items);
        combo->setMaxVisibleItems(12);
        widget = combo;
    } else if (kind == QLatin1String("slider")) {
        widget = new TrackBar(this);
    } else if (kind == QLatin1String("tab")) {
        auto* tabs = new QTabWidget(this);
        tabs->setFocusPolicy(Qt::TabFocus);
        widget = tabs;
    }
    return widget;
}

void Dialog::CreateControls(const DialogResource& resource)
{
    // Arial where the desktop has it, its metric twin otherwise; Hangul comes
    // from the desktop's fallback fonts.
    QFont font;
    font.setFamilies({resource.fontFace, QStringLiteral("Liberation Sans")});
    font.setPointSize(resource.fontPoints);
    setFont(font);
    const QFontMetrics metrics(font);
    // The average letter width, rounded: 52 letters taking 338 pixels give 338 / 26 = 13 and (13 +
    // 1) / 2 = 7, for a true mean of 6.5.
    m_baseX = (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    m_baseY = metrics.height();

    setWindowTitle(resource.caption);
    setFixedSize(MapDialogRect(QRect(QPoint(0, 0), resource.size)).size());

    QButtonGroup* radioGroup = nullptr;
    QWidget* previous = nullptr;
    QList<QWidget*> controls;
    for (const DialogControl& control : resource.controls) {
        QWidget* widget = NewControl(control, radioGroup);
        if (widget == nullptr)
            continue;
        const QString& kind = control.kind;
        widget->setGeometry(MapDialogRect(control.rect));
        if (kind == QLatin1String("picture") && !static_cast<QLabel*>(widget)->pixmap().isNull())
            widget->resize(static_cast<QLabel*>(widget)->pixmap().size()); // a picture takes its own size
        widget->setVisible(!control.styles.contains(QLatin1String("hidden")));
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previous != nullptr)
                setTabOrder(previous, widget);
            previous = widget;
        }
        m_created.append(widget);
        if (control.id >= 0)
            m_items.insert(control.id, widget);
        if (kind != QLatin1String("group") && kind != QLatin1String("tab") && kind != QLatin1String("frame"))
            controls.append(widget);
    }
    // Frames (group boxes, the tab control, sunken areas) stay behind the
    // controls they hold, wherever the template lists them.
    for (QWidget* control : std::as_const(controls))
        control->raise();
    // The first control that takes the focus has it when the dialog opens.
    for (QObject* object : std::as_const(m_created)) {
        // The list also holds button groups, which the cast turns into null. The test below uses
        // isVisibleTo because the dialog itself is not shown yet, and isVisible would be false for
        // its children.
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget != nullptr && widget->focusPolicy() != Qt::NoFocus && widget->isVisibleTo(this)) {
            widget->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

void Dialog::DestroyControls()
{
    // Emptied first, so that Item gives null rather than a dying widget to code that runs during
    // the deletions.
    m_items.clear();
    qDeleteAll(m_created);
    m_created.clear();
}

QWidget* Dialog::FocusTakenBy(const QEvent* event) const
{
    if (event->type() != QEvent::FocusOut)
        return nullptr;
    const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
    // A popup, such as a field's context menu, borrows the focus only for a while, and a change of
    // active window is no move within the dialog.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return nullptr;
    QWidget* next = QApplication::focusWidget(); // already the new one
    return next != nullptr && next->window() == this ? next : nullptr;
}

void Dialog::MessageBox(const QString& text, const QString& caption, MessageIcon icon)
{
    showMessageBox({this, text, caption, icon});
}

bool Dialog::ReadInteger(int id, int& value, int min, int max)
{
    auto* edit = Item<QLineEdit>(id);
    // Without such an edit the answer is false and no message appears, unlike for a refused text.
    if (edit == nullptr)
        return false;
    bool ok = false;
    const long long number = edit->text().trimmed().toLongLong(&ok);
    // Compared as long long before the cast: 3000000000 parses, but fails the limit of an int
    // instead of wrapping.
    if (ok && number >= min && number <= max) {
        value = static_cast<int>(number);
        return true;
    }
    const bool anyInteger = min == std::numeric_limits<int>::min() && max == std::numeric_limits<int>::max();
    const QString message =
        anyInteger ? loadString(IDS_ENTER_INTEGER) : loadString(IDS_ENTER_INTEGER_RANGE).arg(min).arg(max);
    MessageBox(message, {}, MessageIcon::Warning);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    return false;
}

} // namespace platform
