#pragma once

// An engine (or the panel that derives from it) on a virtual clock and an
// offline sound card, with a profile of its own and message boxes recorded
// instead of shown: the panel's through the shell, the bare engine's through
// its own box hook. The tests use it as PanelRig (PanelRig.h) or, for the
// engine without a widget, as EngineRig (test_engine.cpp).

#include "MetronomeEngine.h"
#include "FailingSoundSystem.h"
#include "sound/Mixer.h"
#include "sound/MixerSoundSystem.h"
#include "sound/OfflineAudioBackend.h"
#include "resources/Profile.h"
#include "ui/Shell.h"
#include "VirtualClockRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

template <typename Engine>
struct OfflineRig {
    QTemporaryDir config;
    platform::TimerService clock{platform::TimerService::VirtualClock{}};
    platform::MixerSoundSystem sound;
    platform::OfflineAudioBackend& card;
    platform::FailingSoundSystem failing{sound};
    std::vector<QString> messages;
    std::unique_ptr<Engine> subject; // the engine or panel under test

    // `profileText`: the profile's contents before the panel reads them.
    explicit OfflineRig(const QByteArray& profileText = {})
        : sound(std::make_unique<platform::OfflineAudioBackend>(clock), clock,
                platform::MixerSoundSystem::EventLog::Kept)
        , card(static_cast<platform::OfflineAudioBackend&>(sound.backend()))
    {
        const QString path = config.filePath(QStringLiteral("profile.ini"));
        if (!profileText.isEmpty()) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(profileText);
        }
        platform::profile().openFile(path);
        if constexpr (!kOwnBoxes) {
            platform::setMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
                messages.push_back(request.text);
            });
        }
        subject = std::make_unique<Engine>(typename Engine::Services{clock, failing});
        if constexpr (kOwnBoxes)
            subject->m_boxShown = [this](const QString& text) { messages.push_back(text); };
        subject->Create();
        run(500); // the stream settles before anything plays
        events();
    }

    ~OfflineRig()
    {
        subject.reset();
        if constexpr (!kOwnBoxes)
            platform::setMessageBoxHandler({});
    }

    static constexpr bool kOwnBoxes = requires(Engine& engine) { engine.m_boxShown; };

    // Runs `ms` milliseconds: the card takes its blocks, the timers fire,
    // posted messages are shown.
    void run(int ms) { RunVirtualClock(clock, card, ms); }

    // Engine operations on the window's thread.
    template <typename Operation>
    void act(Operation operation)
    {
        operation(*subject);
    }

    std::vector<platform::MixerEvent> events()
    {
        std::vector<platform::MixerEvent> list;
        platform::MixerEvent event;
        while (sound.mixer() != nullptr && sound.mixer()->nextEvent(event))
            list.push_back(event);
        return list;
    }

    // The onsets only: beeps, wave starts and note-ons.
    std::vector<platform::MixerEvent> onsets()
    {
        std::vector<platform::MixerEvent> list;
        for (const platform::MixerEvent& event : events()) {
            if (event.type == platform::MixerEvent::BeepStart || event.type == platform::MixerEvent::WaveStart
                || event.type == platform::MixerEvent::NoteOn)
                list.push_back(event);
        }
        return list;
    }
};
