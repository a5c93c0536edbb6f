#pragma once

// The application object: start-up, the display language and the resource
// module in use.

#include "resources/Locale.h"
#include "resources/ResourceModule.h"
#include "sound/SoundSystem.h"
#include "timer/TimerService.h"

#include <QString>

#include <memory>

class CMainFrame;
class MprisService;

class CMetronomeApp {
public:
    // Records the working directory: relative names (help file, default
    // sounds) are looked for there for the whole run.
    CMetronomeApp();
    ~CMetronomeApp();

    // Start-up after the Qt application object exists: the main window shows.
    void InitInstance();
    // The program's identity, first thing at start-up: its profile, the name
    // its message boxes carry and its launcher entry.
    void InitApplication();
    // Closes and deletes the main window.
    void ExitInstance();
    // The end of a run the toolkit cuts short: the clock stops, the outputs
    // close and the settings still waiting are written; nothing else is
    // released.
    void SaveAndStop();

    // The about box over the main window.
    void OnAppAbout();
    // Ends the process at once with status 0, windows left as they are. The
    // timer thread and the audio output stop first, so that no callback
    // runs into what the exit releases.
    [[noreturn]] void EndProcess();

    // Chooses the profile: the company's key and the application's name.
    void SetRegistryKey(const QString& company);

    // The application name, string 57344 of the program's own resources.
    static QString AppName();
    // The language module's file: beside the executable, never elsewhere.
    static QString LangModulePath();

    CMainFrame* m_pMainWnd = nullptr;

    // The timer service and the sound output of the run.
    std::unique_ptr<platform::TimerService> m_timers;
    std::unique_ptr<platform::SoundSystem> m_sound;
    // The media keys and the desktop's media controls.
    std::unique_ptr<MprisService> m_mpris;

    std::unique_ptr<platform::ResourceModule> m_hLangModule;
    platform::LCID m_lcidStartup = 0;
    platform::LCID m_lcidDisplay = 0;
    platform::LCID m_lcidEnglish = 0;
    platform::LCID m_lcidKorean = 0;
    bool m_bLangModuleOk = true;
    QString m_szStartupDir;

private:
    // Chooses the display language and loads the language module when the
    // session's language is Korean.
    void ChooseDisplayLanguage();
    bool LoadLangModule();
};

extern CMetronomeApp theApp;
