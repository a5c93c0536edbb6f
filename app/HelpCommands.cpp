// The Help menu: the manual, the web site's pages, the tips and the about
// box. None of it touches the metronome.

#include "AboutDlg.h"
#include "MainFrame.h"
#include "MetronomeApp.h"
#include "ProfileLayout.h"
#include "resources/Profile.h"
#include "resources/ProgramFiles.h"
#include "ResourceIds.h"
#include "ui/Shell.h"
#include "TipDlg.h"

#include <QDir>

void CMainFrame::OnHelpFile()
{
    // The manual is looked for where the program was started, wherever a
    // file dialog has moved the current directory since, then among the
    // program's own files.
    QDir::setCurrent(m_wndView.StartupDirectory());
    const QString name = platform::loadString(IDS_HELP_FILE);
    platform::openWithDesktop(QUrl::fromLocalFile(platform::findProgramFile(m_wndView.StartupDirectory(), name)));
}

void CMainFrame::OnOnlinePage(unsigned stringId)
{
    platform::openWithDesktop(QUrl(platform::loadString(stringId), QUrl::StrictMode));
}

void CMainFrame::OnTipOfTheDay()
{
    CTipDlg dialog;
    dialog.DoModal(this);
}

void CMainFrame::ShowTipAtStartup()
{
    if (ProfileLayout::ReadShowTips(platform::profile()) != 0)
        QMetaObject::invokeMethod(this, [this] { OnTipOfTheDay(); }, Qt::QueuedConnection);
}

void CMetronomeApp::OnAppAbout()
{
    CAboutDlg dialog;
    dialog.DoModal(m_pMainWnd);
}
