// The Korean Display command: English and Korean in turn, switched while the
// metronome goes on.

#include "MainFrame.h"
#include "MetronomeApp.h"
#include "MprisService.h"
#include "resources/Profile.h"
#include "ProfileLayout.h"
#include "ResourceIds.h"
#include "SessionEnd.h"
#include "ui/Shell.h"

#include <cstdlib>

// A change of language is stored first, then applied live or by ending the process, since
// EndProcess does not return.
void CMainFrame::OnKoreanDisplay()
{
    if (theApp.m_lcidStartup != theApp.m_lcidKorean)
        return;
    const platform::LCID language =
        theApp.m_lcidDisplay == theApp.m_lcidKorean ? theApp.m_lcidEnglish : theApp.m_lcidKorean;
    ProfileLayout::WriteDisplayLanguage(platform::profile(), language);
    theApp.m_lcidDisplay = language;

    if (!platform::canSwitchLanguageLive()) {
        platform::showMessageBox({&m_wndView, platform::loadString(IDS_RESTART_FOR_LANGUAGE), CMetronomeApp::AppName(),
                                  platform::MessageIcon::None});
        theApp.EndProcess();
    }
    // Set before the reloads below, because LoadMenu picks its menu by the thread's locale.
    platform::setThreadLocale(language);
    if (!theApp.m_hLangModule)
        return;

    setWindowTitle(platform::loadString(IDR_MAINFRAME));
    LoadMenu();
    m_wndView.ReloadImages();
}

void CMetronomeApp::EndProcess()
{
    // std::exit runs the handler saveOnAbruptExit registers; with this flag set it returns without
    // saving or cutting the exit short.
    SessionEnd::endedNormally();
    // Goes before the sound and the timers, as in ExitInstance.
    m_mpris.reset();
    m_sound.reset(); // it runs on the timer service's clock
    m_timers.reset();
    std::exit(0);
}
