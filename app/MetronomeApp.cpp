#include "MetronomeApp.h"

#include "MainFrame.h"
#include "sound/FallbackAudioBackend.h"
#include "sound/MixerSoundSystem.h"
#include "MprisService.h"
#include "resources/Profile.h"
#include "ProfileLayout.h"
#include "resources/ProgramFiles.h"
#include "ResourceIds.h"
#include "resources/ResourceModule.h"
#include "ui/DeferredIconStyle.h"
#include "ui/Shell.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>

CMetronomeApp theApp;

CMetronomeApp::CMetronomeApp()
    : m_szStartupDir(QDir::currentPath())
{
}

CMetronomeApp::~CMetronomeApp() = default;

QString CMetronomeApp::AppName()
{
    return platform::ResourceModule::program().string(IDS_APP_NAME, platform::kLcidEnglish);
}

QString CMetronomeApp::LangModulePath()
{
    return platform::programFolder() + QStringLiteral("/VTMETKOR.DLL");
}

void CMetronomeApp::InitApplication()
{
    // The launcher entry the desktop groups the window under, with its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.veltrano.metronome"));
    QApplication::setStyle(new platform::DeferredIconStyle);
    platform::setApplicationTitle(AppName());
    SetRegistryKey(ProfileLayout::kCompany);
}

void CMetronomeApp::InitInstance()
{
    InitApplication();
    ChooseDisplayLanguage();

    m_timers = std::make_unique<platform::TimerService>();
    m_sound = std::make_unique<platform::MixerSoundSystem>(platform::makeDesktopAudioBackend(), *m_timers);
    m_pMainWnd = new CMainFrame({*m_timers, *m_sound});
    m_pMainWnd->LoadFrame();
    m_pMainWnd->show();
    m_pMainWnd->ShowTipAtStartup();
    m_mpris = std::make_unique<MprisService>(*m_pMainWnd);
}

void CMetronomeApp::ExitInstance()
{
    m_mpris.reset();
    delete m_pMainWnd;
    m_pMainWnd = nullptr;
    m_sound.reset();
    m_timers.reset();
}

void CMetronomeApp::SaveAndStop()
{
    if (m_pMainWnd != nullptr)
        m_pMainWnd->m_wndView.Destroy();
}

void CMetronomeApp::ChooseDisplayLanguage()
{
    m_lcidEnglish = platform::kLcidEnglish;
    m_lcidKorean = platform::kLcidKorean;
    m_lcidStartup = platform::processLocale();
    m_lcidDisplay = ProfileLayout::ReadDisplayLanguage(platform::profile());

    if (m_lcidStartup != m_lcidKorean) {
        // Not a Korean session: English, and the stored choice stays as it is.
        m_lcidDisplay = m_lcidEnglish;
        return;
    }
    // This platform switches the resource language of a running process, so
    // the module is loaded whatever the stored choice says.
    if (!LoadLangModule())
        m_lcidDisplay = m_lcidEnglish;
    platform::setThreadLocale(m_lcidDisplay);
}

bool CMetronomeApp::LoadLangModule()
{
    m_hLangModule = platform::ResourceModule::loadFile(LangModulePath());
    if (!m_hLangModule) {
        m_bLangModuleOk = false;
        return false;
    }
    platform::setResourceModule(m_hLangModule.get());
    return true;
}

void CMetronomeApp::SetRegistryKey(const QString& company)
{
    platform::profile().setRegistryKey(company, AppName());
    // A setting that cannot be saved is kept for the run, and the user is
    // told once, from whichever thread wrote it.
    platform::profile().setFailureHandler([](const QString& path, const QString& reason) {
        platform::postMessageBox({nullptr, platform::loadString(IDS_SETTINGS_NOT_SAVED).arg(path, reason), {},
                                  platform::MessageIcon::Warning});
    });
}
