/*
 * Builds the main window from the resource module and routes its commands. Menu items, accelerator
 * keys and requests from the panel all end in OnCmdMsg, which tries the panel before the frame's
 * own cases. LoadFrame does the set-up and comes before the window is shown; LoadMenu can run
 * again later to change the language. An event filter on the whole application, installed at the
 * end of LoadFrame, follows AltGr and turns key presses into commands.
 */
#include "MainFrame.h"

#include "ResourceIds.h"
#include "MetronomeApp.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QPixmap>
#include <QVBoxLayout>
#include <QtGui/private/qkeymapper_p.h>

CMainFrame::CMainFrame(CMetronomeView::Services services)
    : m_wndView(services)
{
    m_wndView.SetStartupDirectory(theApp.m_szStartupDir);
    // Queued, so the panel's own handler has returned before the command runs; a command may close
    // the window or open a dialog.
    connect(&m_wndView, &CMetronomeView::commandRequested, this, &CMainFrame::OnCmdMsg, Qt::QueuedConnection);
}

CMainFrame::~CMainFrame()
{
    // The members are destroyed after this body, and an event sent meanwhile would still reach
    // eventFilter, which reads the accelerator table.
    qApp->removeEventFilter(this);
}

void CMainFrame::LoadFrame()
{
    const platform::ResourceModule& module = platform::resourceModule();
    const platform::LCID lang = platform::threadLocale();

    setWindowTitle(module.string(IDR_MAINFRAME, lang));
    QIcon icon;
    for (const QImage& image : module.icon(IDR_MAINFRAME, lang))
        icon.addPixmap(QPixmap::fromImage(image));
    setWindowIcon(icon);
    // Without a table in the resources the list is empty and no key matches.
    m_accelerators = module.accelerators(IDR_MAINFRAME, lang).value_or(platform::AcceleratorTable{});
    LoadMenu();

    // A caption with system menu and minimise box: no sizing border, no
    // maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_clientEdge.setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    auto* edgeLayout = new QVBoxLayout(&m_clientEdge);
    edgeLayout->setContentsMargins(0, 0, 0, 0);
    edgeLayout->addWidget(&m_wndView);
    // Border and view are members that Qt also parents to this window. Members go before the
    // QMainWindow base, the view before the border, so each has left its parent before that parent
    // deletes its children.
    setCentralWidget(&m_clientEdge);
    m_wndView.Create();
    // The window keeps to its layout's size hint and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Needs the menu LoadMenu has just built. The reload in OnKoreanDisplay does not repeat this:
    // it is reached only in a Korean session with the module loaded.
    if (theApp.m_lcidStartup != theApp.m_lcidKorean || !theApp.m_bLangModuleOk)
        RemoveLanguageItem();

    qApp->installEventFilter(this);
}

void CMainFrame::LoadMenu()
{
    // The old menu may be the one whose item runs this (Korean Display): it
    // goes when control is back in the event loop.
    for (QAction* old : menuBar()->actions()) {
        menuBar()->removeAction(old);
        if (old->menu() != nullptr)
            old->menu()->deleteLater();
    }
    // The old menus are already gone here, so a missing resource leaves the bar empty.
    const auto menu = platform::resourceModule().menu(IDR_MAINFRAME, platform::threadLocale());
    if (!menu)
        return;
    for (const platform::MenuPopup& popupResource : *menu) {
        QMenu* popup = menuBar()->addMenu(popupResource.text);
        for (const platform::MenuItem& item : popupResource.items) {
            if (item.separator) {
                popup->addSeparator();
                continue;
            }
            QAction* action = popup->addAction(item.text);
            const unsigned id = item.id;
            // UpdateMenuState and RemoveLanguageItem find the command of an item through this
            // value.
            action->setData(id);
            connect(action, &QAction::triggered, this, [this, id] { OnCmdMsg(id); });
        }
        // States are worked out afresh each time the popup is about to open, so nothing has to
        // update the menu when the panel changes.
        connect(popup, &QMenu::aboutToShow, this, [this, popup] { UpdateMenuState(popup); });
    }
}

void CMainFrame::RemoveLanguageItem()
{
    for (QAction* popup : menuBar()->actions()) {
        QMenu* menu = popup->menu();
        if (menu == nullptr)
            continue;
        // A copy of the list: the index stays good while the separator before the item is removed.
        const QList<QAction*> items = menu->actions();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i)->isSeparator() || items.at(i)->data().toUInt() != ID_KOREAN_DISPLAY)
                continue;
            // The item and the separator that sets it apart.
            if (i > 0 && items.at(i - 1)->isSeparator()) {
                menu->removeAction(items.at(i - 1));
                delete items.at(i - 1);
            }
            menu->removeAction(items.at(i));
            delete items.at(i);
            return;
        }
    }
}

void CMainFrame::UpdateMenuState(QMenu* popup)
{
    for (QAction* action : popup->actions()) {
        if (action->isSeparator())
            continue;
        const CommandState state = m_wndView.OnUpdateCmdUI(action->data().toUInt());
        action->setEnabled(state.enabled);
        // An item is checkable only while it is checked, so the others show no empty box. This
        // comes before setChecked, which has no effect on an item that is not checkable.
        action->setCheckable(state.checked);
        action->setChecked(state.checked);
    }
}

// The result tells whether a handler was found, not whether the command succeeded.
bool CMainFrame::OnCmdMsg(unsigned id)
{
    if (m_wndView.OnCmdMsg(id))
        return true;
    switch (id) {
    case ID_APP_EXIT:
        close();
        return true;
    case ID_HELP_FILE:
        OnHelpFile();
        return true;
    case ID_TIP_OF_THE_DAY:
        OnTipOfTheDay();
        return true;
    case ID_ONLINE_INFORMATION:
        OnOnlinePage(IDS_ONLINE_INFORMATION);
        return true;
    case ID_ONLINE_FAQ:
        OnOnlinePage(IDS_ONLINE_FAQ);
        return true;
    case ID_ONLINE_FORUM:
        OnOnlinePage(IDS_ONLINE_FORUM);
        return true;
    case ID_ONLINE_CHECK_UPDATE:
        OnOnlinePage(IDS_ONLINE_CHECK_UPDATE);
        return true;
    case ID_KOREAN_DISPLAY:
        OnKoreanDisplay();
        return true;
    case ID_APP_ABOUT:
        theApp.OnAppAbout();
        return true;
    default:
        return false;
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        // The flag is brought up to date before TranslateAccelerator reads it below.
        if (keyEvent->key() == Qt::Key_AltGr)
            m_bAltGrHeld = event->type() == QEvent::KeyPress;
    } else if (event->type() == QEvent::ApplicationDeactivate) {
        m_bAltGrHeld = false; // its release goes to another program
    }
    // Returning true ends the delivery, so the focused widget does not see a key that was an
    // accelerator.
    if (event->type() == QEvent::KeyPress && TranslateAccelerator(*static_cast<QKeyEvent*>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

bool CMainFrame::TranslateAccelerator(QKeyEvent& keyEvent)
{
    // Accelerators work while the frame is the active window and no dialog,
    // menu or menu bar has the keyboard.
    if (QApplication::activeWindow() != this || QApplication::activePopupWidget() != nullptr
        || QApplication::focusWidget() == menuBar())
        return false;
    // AltGr types other characters; a letter typed with it is no letter key.
    if (m_bAltGrHeld || keyEvent.modifiers().testFlag(Qt::GroupSwitchModifier))
        return false;
    // The keys the desktop's own shortcuts would see: the key as typed and,
    // under a non-Latin layout, the Latin key in the same place.
    // Modifiers must match exactly.
    constexpr Qt::KeyboardModifiers kAcceleratorModifiers =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    for (const int candidate : QKeyMapper::possibleKeys(&keyEvent)) {
        const QKeyCombination pressed = QKeyCombination::fromCombined(candidate);
        // Masking drops the keypad flag: 5 on the keypad matches an accelerator for plain 5, while
        // Ctrl+5 does not.
        const QKeyCombination key(pressed.keyboardModifiers() & kAcceleratorModifiers, pressed.key());
        for (const platform::Accelerator& accelerator : std::as_const(m_accelerators)) {
            if (accelerator.key[0] == key) {
                // The first match wins, and the key counts as used whatever OnCmdMsg returns.
                OnCmdMsg(accelerator.command);
                return true;
            }
        }
    }
    return false;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // The panel stops the clock and closes its devices with the window.
    m_wndView.Destroy();
    QMainWindow::closeEvent(event);
}

void CMainFrame::focusInEvent(QFocusEvent* event)
{
    QMainWindow::focusInEvent(event);
    // The frame keeps no focus of its own; keys are meant for the panel.
    m_wndView.setFocus();
}
