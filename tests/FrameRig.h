#pragma once

// The main window on a virtual clock and an offline sound card, in a session
// of the given language, with a profile of its own and message boxes
// dropped.

#include "MainFrame.h"
#include "MetronomeApp.h"
#include "sound/MixerSoundSystem.h"
#include "sound/OfflineAudioBackend.h"
#include "resources/Profile.h"
#include "ui/Shell.h"
#include "VirtualClockRun.h"

#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

struct FrameRig {
    QTemporaryDir config;
    platform::TimerService clock{platform::TimerService::VirtualClock{}};
    platform::MixerSoundSystem sound{std::make_unique<platform::OfflineAudioBackend>(clock), clock};
    std::unique_ptr<CMainFrame> frame;

    // `profileText`: the profile's contents before the window reads them; by
    // default the tip of the day does not open.
    explicit FrameRig(platform::LCID startup = platform::kLcidEnglish, bool moduleOk = true,
                      const QByteArray& profileText = "[Tips]\nShowTips=0\n")
    {
        QFile profile(config.filePath("profile.ini"));
        profile.open(QIODevice::WriteOnly);
        profile.write(profileText);
        profile.close();
        platform::profile().openFile(profile.fileName());
        platform::setMessageBoxHandler([](const platform::MessageBoxRequest&) {});
        theApp.m_lcidStartup = startup;
        theApp.m_lcidKorean = platform::kLcidKorean;
        theApp.m_bLangModuleOk = moduleOk;
        frame = std::make_unique<CMainFrame>(CMetronomeView::Services{clock, sound});
        frame->LoadFrame();
        frame->show();
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        // As the program starts: the tip of the day over the window that
        // is up.
        frame->ShowTipAtStartup();
    }
    ~FrameRig()
    {
        frame.reset();
        platform::setMessageBoxHandler({});
    }

    void run(int ms) { RunVirtualClock(clock, static_cast<platform::OfflineAudioBackend&>(sound.backend()), ms); }

    QStringList OptionsItems() const
    {
        QStringList texts;
        for (QAction* action : frame->menuBar()->actions().at(2)->menu()->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
};

