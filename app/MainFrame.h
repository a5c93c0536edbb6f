#pragma once

// The main window: a fixed-size frame with the menu bar over the panel. It
// owns the menu and the accelerator table and offers every command to the
// panel first.

#include "MetronomeView.h"
#include "resources/ResourceModule.h"

#include <QFrame>
#include <QMainWindow>

class QAction;
class QKeyEvent;
class QMenu;

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    explicit CMainFrame(CMetronomeView::Services services);
    ~CMainFrame() override;

    // Loads title, menu, accelerators and icon 128 from the current resource
    // module and creates the window with its panel.
    void LoadFrame();

    // Runs a command: the panel first, then the frame, then the application.
    // False when nobody handles it.
    bool OnCmdMsg(unsigned id);
    // Replaces the menu bar with menu 128 of the current resource module.
    void LoadMenu();

    // Help, the web pages and the tips.
    void OnHelpFile();
    void OnOnlinePage(unsigned stringId);
    void OnTipOfTheDay();
    // At the start of the run, once the window is shown: the tip of the
    // day, when the user wants it, opened as soon as the window is up.
    void ShowTipAtStartup();
    // Toggles the display language between English and Korean, in a Korean
    // session only; stored for the next start and, where the platform can,
    // switched at once.
    void OnKoreanDisplay();

    // The view sits in the window's client edge: a 2-pixel sunken border.
    QFrame m_clientEdge;
    CMetronomeView m_wndView;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void UpdateMenuState(QMenu* popup);
    // Removes "Korean Display" and its separator where the language cannot
    // be switched.
    void RemoveLanguageItem();
    // Runs the accelerator of a key press; false when it has none or the
    // table is not in force.
    bool TranslateAccelerator(QKeyEvent& keyEvent);

    platform::AcceleratorTable m_accelerators;
    bool m_bAltGrHeld = false;
};
