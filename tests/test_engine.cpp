#include "OfflineRig.h"
#include "RecordingEngine.h"
#include "RiffBytes.h"

#include "ProfileLayout.h"
#include "sound/MidiSynth.h"
#include "ResourceIds.h"
#include "resources/ResourceModule.h"

#include <QDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <random>
#include <sys/stat.h>
#include <thread>

using platform::MixerEvent;
using platform::SoundResult;
using Op = platform::FailingSoundSystem::Op;
struct EngineRig : OfflineRig<RecordingEngine> {
    using OfflineRig::OfflineRig;
    RecordingEngine& engine = *subject;
};

namespace {

const QByteArray kBeeps = "[Settings]\nMsound=1\nBsound=1\n";

// A 16-bit mono WAVE file of `ms` milliseconds at 48 kHz.
QString WriteWave(const QTemporaryDir& dir, const QString& name, int ms)
{
    QByteArray samples;
    for (int i = 0; i < 48 * ms; ++i)
        samples += Le16(i % 48 < 24 ? 8000 : -8000);
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(Riff(Chunk("fmt ", Fmt(1, 1, 48000, 16)) + Chunk("data", samples)));
    return path;
}

// The offline card taking its blocks on a thread of its own, as a sound
// server would, for the tests on real threads.
class CardThread {
public:
    explicit CardThread(platform::MixerSoundSystem& sound)
        : card_(static_cast<platform::OfflineAudioBackend&>(sound.backend()))
        , thread_([this] {
            while (!done_) {
                card_.pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {
    }
    ~CardThread()
    {
        done_ = true;
        thread_.join();
    }

private:
    platform::OfflineAudioBackend& card_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

QString Text(unsigned id)
{
    return platform::ResourceModule::program().string(id, platform::kLcidEnglish);
}

// The first frame of `output` from `from` on that is not silent, or -1.
std::int64_t FirstSound(const std::vector<float>& output, std::int64_t from)
{
    for (std::size_t i = static_cast<std::size_t>(from) * 2; i < output.size(); ++i) {
        if (output[i] != 0.0f)
            return static_cast<std::int64_t>(i / 2);
    }
    return -1;
}

bool HaveSoundFont()
{
    return !platform::findGeneralMidiSoundFont().empty();
}

// The trainer's section of a profile, with beeps at `start` bpm.
QByteArray TrainerProfile(int start, int target, int step, int measures, const QByteArray& signature = "404")
{
    return kBeeps + "SelectedTempo=" + QByteArray::number(start) + "\nBeatListNum=1\n[BeatList]\n00=" + signature
           + "\n[TempoTrainer]\nOn=1\nTargetTempo=" + QByteArray::number(target) + "\nStep="
           + QByteArray::number(step) + "\nMeasures=" + QByteArray::number(measures) + "\n";
}

// Where each beat of a trained run falls, in frames from the first, at 48 kHz
// and 4 beats a quarter-note measure: `measures` measures at each tempo of
// `tempos`, the last one held.
std::vector<std::int64_t> TrainedBeats(const QList<int>& tempos, int measures, std::size_t count)
{
    std::vector<std::int64_t> frames{0};
    for (int i = 0; frames.size() < count; ++i) {
        const int tempo = tempos[std::min<int>(i / (4 * measures), int(tempos.size()) - 1)];
        frames.push_back(frames.back() + std::int64_t{RecordingEngine::TickPeriod(unsigned(tempo), 4)} * 48);
    }
    frames.resize(count);
    return frames;
}

// Where the card plays what: a Start on time is heard at its stamp, and the
// rig's card plays 48 frames a millisecond from there.
struct CardMap {
    platform::Nanos due = 0;
    std::int64_t frame = 0;
    // Sound time at which the card plays `played`.
    platform::Nanos heardAt(std::int64_t played) const
    {
        return due + std::llround(static_cast<double>(played - frame) * 1e6 / 48);
    }
};
CardMap MapTheCard(EngineRig& rig)
{
    const platform::EventStamp onTime = rig.engine.Now();
    rig.act([onTime](RecordingEngine& v) { v.Start(onTime); });
    rig.run(100);
    rig.act([](RecordingEngine& v) { v.Stop(v.Now()); });
    rig.run(100);
    return {onTime.due, rig.onsets().at(0).frame};
}

// Sound time of the first millisecond at which `shows` holds, running the
// rig a millisecond at a time for at most `ms`; -1 when it never does.
template <typename Shows>
platform::Nanos FirstShown(EngineRig& rig, int ms, Shows shows)
{
    for (int i = 0; i < ms; ++i) {
        if (shows())
            return rig.clock.now();
        rig.run(1);
    }
    return -1;
}

} // namespace

class TestEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tickPeriods_data()
    {
        QTest::addColumn<unsigned>("tempo");
        QTest::addColumn<unsigned>("unit");
        QTest::addColumn<unsigned>("period");
        QTest::newRow("120 4") << 120u << 4u << 500u;
        QTest::newRow("120 8") << 120u << 8u << 250u;
        QTest::newRow("120 2") << 120u << 2u << 1000u;
        QTest::newRow("250 8") << 250u << 8u << 120u;
        QTest::newRow("30 2") << 30u << 2u << 4000u;
        QTest::newRow("31 2, rate 15.5 rounds up") << 31u << 2u << 3750u;
        QTest::newRow("97 2, rate 48.5 rounds up") << 97u << 2u << 1224u;
        QTest::newRow("121 4") << 121u << 4u << 495u;
    }
    void tickPeriods()
    {
        QFETCH(unsigned, tempo);
        QFETCH(unsigned, unit);
        QFETCH(unsigned, period);
        QCOMPARE(RecordingEngine::TickPeriod(tempo, unit), period);
    }

    void measureBeatComesFirstAndEveryMeasure_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QList<int>>("frequencies");
        QTest::newRow("2 beats") << QByteArray("204") << QList<int>{880, 440, 880, 440, 880};
        QTest::newRow("3 beats") << QByteArray("304") << QList<int>{880, 440, 440, 880, 440};
    }
    void measureBeatComesFirstAndEveryMeasure()
    {
        QFETCH(QByteArray, signature);
        QFETCH(QList<int>, frequencies);
        EngineRig rig(kBeeps + "BeatListNum=1\n[BeatList]\n00=" + signature + "\n");
        platform::Nanos started = 0;
        rig.act([&started](RecordingEngine& v) {
            started = v.Now().due;
            v.Start(v.Now());
        });
        rig.run(500 * 4 + 20);
        const std::vector<MixerEvent> onsets = rig.onsets();
        QCOMPARE(int(onsets.size()), frequencies.size());
        for (std::size_t k = 0; k < onsets.size(); ++k) {
            QCOMPARE(int(onsets[k].frequency), frequencies[int(k)]);
            // The start sounds the first beat itself; the timer's first tick
            // is beat 1, one period later.
            QCOMPARE(onsets[k].time, started + platform::Nanos(k) * 500 * platform::kNanosPerMs);
            QCOMPARE(onsets[k].frame - onsets[0].frame, std::int64_t(k) * 500 * 48);
        }
    }

    void startingWhileRunningChangesNothing()
    {
        EngineRig rig(kBeeps);
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(200);
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(400);
        QCOMPARE(rig.onsets().size(), 2u); // the start, and the tick at 500 ms
    }

    // Every beat, not only the first: where the period is a multiple of the
    // 20 ms step, a tick and a step fall due at the same instant, and the
    // step that shares the tick's instant belongs to the beat before.
    void lampsGoDarkAfter100msOr80ms_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("beats");
        QTest::addColumn<int>("litSteps"); // steps after the tick; the last one darkens
        QTest::newRow("120 bpm 4/4: 100 ms") << QByteArray("SelectedTempo=120\n") << 500 << 4 << 5;
        QTest::newRow("250 bpm 8/8: 80 ms")
            << QByteArray("SelectedTempo=250\nBeatListNum=1\n[BeatList]\n00=808\n") << 120 << 8 << 4;
        QTest::newRow("30 bpm 2/2: 100 ms")
            << QByteArray("SelectedTempo=30\nBeatListNum=1\n[BeatList]\n00=202\n") << 4000 << 2 << 5;
        QTest::newRow("121 bpm 4/4: 85 to 100 ms") << QByteArray("SelectedTempo=121\n") << 495 << 4 << 5;
    }
    void lampsGoDarkAfter100msOr80ms()
    {
        QFETCH(QByteArray, setup);
        QFETCH(int, period);
        QFETCH(int, beats);
        QFETCH(int, litSteps);
        EngineRig rig(kBeeps + setup);
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        // The lamps show a beat when it is heard: the first one too.
        QVERIFY(!rig.engine.m_bBeatLampOn);
        const platform::Nanos heard = rig.clock.timeBase().toMonotonic(rig.engine.Now().due);
        rig.clock.advanceTo(heard - 1);
        QVERIFY(!rig.engine.m_bBeatLampOn);
        rig.clock.advanceTo(heard);
        int at = 0;
        for (int beat = 0; beat < 2 * beats; ++beat) {
            const int tick = beat * period;
            const int dark = (tick / 20 + litSteps) * 20; // steps fall on the start's 20 ms grid
            const auto where = [beat](int ms) { return qPrintable(QString("beat %1 at %2 ms").arg(beat).arg(ms)); };
            rig.run(tick - at);
            QVERIFY2(rig.engine.m_bBeatLampOn, where(tick));
            QCOMPARE(rig.engine.m_bMeasureLampOn, beat % beats == 0);
            rig.run(dark - 1 - tick);
            QVERIFY2(rig.engine.m_bBeatLampOn, where(dark - 1));
            rig.run(1);
            QVERIFY2(!rig.engine.m_bBeatLampOn && !rig.engine.m_bMeasureLampOn, where(dark));
            at = dark;
        }
    }

    void muteKeepsLampsAndBarButSilencesTheVoices()
    {
        EngineRig rig(kBeeps);
        rig.act([](RecordingEngine& v) {
            v.ToggleMute(v.Now());
            v.Start(v.Now());
        });
        rig.run(510);
        QVERIFY(rig.engine.m_bBeatLampOn); // lit by the tick at 500 ms
        QCOMPARE(rig.engine.TakeSnapshot().beatIndex, 1u);
        QVERIFY(rig.onsets().empty());
        rig.act([](RecordingEngine& v) { v.ToggleMute(v.Now()); });
        rig.run(510);
        const std::vector<MixerEvent> onsets = rig.onsets();
        QCOMPARE(onsets.size(), 1u);
        QCOMPARE(int(onsets[0].frequency), 440);
    }

    // Beats are sounded ahead of their time; a change takes back what it
    // undoes, in what the card plays too: nothing due after a Stop or a mute
    // is heard, and after a tempo step only the new grid is.
    void aChangeTakesBackWhatWasSoundedAhead_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("stop") << 0;
        QTest::newRow("mute") << 1;
        QTest::newRow("tempo step") << 2;
    }
    void aChangeTakesBackWhatWasSoundedAhead()
    {
        QFETCH(int, change);
        QTemporaryDir sounds;
        const QByteArray m = WriteWave(sounds, "m.wav", 50).toUtf8();
        const QByteArray o = WriteWave(sounds, "o.wav", 50).toUtf8();
        EngineRig rig("[Settings]\nSelectedTempo=120\nMsound=2\nBsound=2\nMwavefile=" + m + "\nBwavefile=" + o + "\n");
        platform::EventStamp started{};
        rig.act([&started](RecordingEngine& v) {
            started = v.Now();
            v.Start(started);
        });
        // Ticks at 0, 500 and 1000 ms; the one at 1500 ms is already written.
        rig.run(1360);
        QVERIFY(rig.clock.timeBase().writeLead() > 200 * platform::kNanosPerMs);
        const std::int64_t first = rig.onsets().at(0).frame;
        platform::EventStamp changed{};
        rig.act([&](RecordingEngine& v) {
            changed = v.Now();
            if (change == 0)
                v.Stop(changed);
            else if (change == 1)
                v.ToggleMute(changed);
            else
                v.TempoDown(changed); // 119 bpm: 504 ms, from the measure beat
        });
        rig.run(1000);
        const std::int64_t at = first + std::llround((changed.due - started.due) * 48e-6);
        const std::vector<float>& heard = rig.card.output();
        QCOMPARE(rig.card.rewrittenAfterPlaying(), std::int64_t{0});
        if (change < 2) {
            QCOMPARE(FirstSound(heard, at), std::int64_t{-1});
        } else {
            QCOMPARE(FirstSound(heard, at), at);
            // The old tick at 1500 ms would fall in here.
            QCOMPARE(FirstSound(heard, at + 52 * 48) , at + 504 * 48);
        }
    }

    void stopBetweenAnimationStepsDarkensAndEmpties()
    {
        EngineRig rig(kBeeps);
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(515);
        QVERIFY(rig.engine.m_nDotsLit.load() > 0);
        rig.act([](RecordingEngine& v) { v.Stop(v.Now()); });
        const platform::Nanos stopped = rig.clock.now();
        QVERIFY(!rig.engine.TakeSnapshot().running && !rig.engine.m_bBeatLampOn && !rig.engine.m_bMeasureLampOn);
        QCOMPARE(rig.engine.TakeSnapshot().beatIndex, 0u);
        QCOMPARE(rig.engine.m_nDotsLit.load(), 0u);
        rig.run(2000);
        for (const MixerEvent& e : rig.events())
            QVERIFY(e.time < stopped);
        QVERIFY(!rig.engine.m_bBeatLampOn);
    }

    void defaultVoicesArePercussionWithoutProgramChange()
    {
        if (!HaveSoundFont())
            QSKIP("no General MIDI SoundFont installed");
        EngineRig rig;
        QVERIFY(rig.engine.TakeSnapshot().midiOutOpen);
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(1010);
        rig.act([](RecordingEngine& v) { v.Stop(v.Now()); });
        rig.run(50);
        std::vector<std::tuple<int, int, int, int>> seen; // type, channel, key, velocity
        for (const MixerEvent& e : rig.events())
            seen.emplace_back(int(e.type), int(e.voice), int(e.key), int(e.velocity));
        const std::vector<std::tuple<int, int, int, int>> expected{
            {MixerEvent::NoteOn, 9, 37, 127},
            {MixerEvent::NoteOff, 9, 37, 0}, {MixerEvent::NoteOn, 9, 77, 127},
            {MixerEvent::NoteOff, 9, 77, 0}, {MixerEvent::NoteOn, 9, 77, 127},
            {MixerEvent::NoteOff, 9, 77, 0}, // the stop ends the sounding note
        };
        QCOMPARE(seen, expected);
    }

    void melodicVoiceSendsItsProgramBeforeEveryNote()
    {
        if (!HaveSoundFont())
            QSKIP("no General MIDI SoundFont installed");
        EngineRig rig("[Settings]\nMchannel=0\nMinstrument=12\nMnote=39\nBchannel=0\nBinstrument=12\nBnote=39\n"
                      "Bvelocity=0\n");
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(520);
        std::vector<std::tuple<int, int, int>> seen; // type, key or program, velocity
        for (const MixerEvent& e : rig.events())
            seen.emplace_back(int(e.type), int(e.key), int(e.velocity));
        const std::vector<std::tuple<int, int, int>> expected{
            {MixerEvent::ProgramChange, 12, 0}, {MixerEvent::NoteOn, 60, 127},
            {MixerEvent::NoteOff, 60, 0},       {MixerEvent::ProgramChange, 12, 0},
            {MixerEvent::NoteOn, 60, 0}, // velocity 0: a silent tick
        };
        QCOMPARE(seen, expected);
    }

    void waveVoicesPlayAndAreCutByTheNextTick()
    {
        QTemporaryDir sounds;
        const QString measure = WriteWave(sounds, "m.wav", 50);
        const QString other = WriteWave(sounds, "o.wav", 900); // longer than a period
        EngineRig rig(QByteArray("[Settings]\nMsound=2\nBsound=2\nMwavefile=") + measure.toUtf8()
                      + "\nBwavefile=" + other.toUtf8() + "\n");
        QVERIFY(rig.engine.TakeSnapshot().waveOutOpen[RecordingEngine::kMeasureVoice] && rig.engine.TakeSnapshot().waveOutOpen[RecordingEngine::kOtherVoice]);
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(1020);
        std::vector<std::pair<int, std::int64_t>> seen;
        for (const MixerEvent& e : rig.events())
            seen.emplace_back(int(e.type), e.frame);
        QCOMPARE(seen.size(), 4u);
        const std::int64_t f0 = seen[0].second;
        const std::vector<std::pair<int, std::int64_t>> expected{
            {MixerEvent::WaveStart, f0},
            {MixerEvent::WaveStart, f0 + 24000},
            {MixerEvent::WaveStop, f0 + 48000}, // the long one is cut
            {MixerEvent::WaveStart, f0 + 48000},
        };
        QCOMPARE(seen, expected);
        QCOMPARE(int(rig.engine.TakeSnapshot().waveOutOpen[RecordingEngine::kOtherVoice]), 1);
        QVERIFY(rig.messages.empty());
    }

    // The default sounds come with the program; the start-up directory's own
    // copy comes first, and any other relative name means that directory
    // only.
    void defaultSoundsComeWithTheProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("inStartup"); // empty: no such file there
        QTest::addColumn<QString>("message");
        QTest::newRow("none in the start-up directory: the program's") << "m_beat.wav" << QByteArray() << QString();
        QTest::newRow("the start-up directory's own first")
            << "m_beat.wav" << QByteArray("not a WAVE") << Text(IDS_WAVE_BAD_FORMAT);
        // The language module is in the program's folder, but it is no
        // default sound: it is not looked for there.
        QTest::newRow("another name: the start-up directory only")
            << "VTMETKOR.DLL" << QByteArray() << Text(IDS_WAVE_NOT_FOUND);
    }
    void defaultSoundsComeWithTheProgram()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, inStartup);
        QFETCH(QString, message);
        QTemporaryDir startup;
        if (!inStartup.isEmpty()) {
            QFile file(startup.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(inStartup);
        }
        const QString before = QDir::currentPath();
        QDir::setCurrent(startup.path()); // where the program was started from
        EngineRig rig(QByteArray("[Settings]\nMsound=2\nBsound=2\nMwavefile=") + name.toUtf8() + "\n");
        QDir::setCurrent(before);
        QCOMPARE(rig.messages, message.isEmpty() ? std::vector<QString>{} : std::vector<QString>{message});
        QCOMPARE(rig.engine.TakeSnapshot().waveOutOpen[RecordingEngine::kMeasureVoice], message.isEmpty());
        QVERIFY(rig.engine.TakeSnapshot().waveOutOpen[RecordingEngine::kOtherVoice]); // o_beat.wav, the program's
    }

    void waveFileFailuresShowTheirMessageOnce_data()
    {
        QTest::addColumn<QByteArray>("contents"); // empty: no file at all
        QTest::addColumn<QString>("kind");        // "file", "empty path" or "fifo"
        QTest::addColumn<unsigned>("message");
        QTest::newRow("missing") << QByteArray() << "file" << IDS_WAVE_NOT_FOUND;
        QTest::newRow("empty path") << QByteArray() << "empty path" << IDS_WAVE_NOT_FOUND;
        QTest::newRow("a FIFO, never waited on") << QByteArray() << "fifo" << IDS_WAVE_NOT_FOUND;
        QTest::newRow("not a WAVE") << QByteArray("RIFF\x04\0\0\0AVI ", 12) << "file" << IDS_WAVE_BAD_FORMAT;
        const QByteArray adpcmFormat = Le16(2) + Le16(1) + Le32(22050) + Le32(11025) + Le16(256) + Le16(4);
        QTest::newRow("ADPCM") << Riff(Chunk("fmt ", adpcmFormat) + Chunk("data", QByteArray(256, '\x11'))) << "file"
                               << IDS_WAVE_BAD_FORMAT;
        QTest::newRow("data shorter than one block")
            << Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16)) + Chunk("data", QByteArray(2, '\x11'))) << "file"
            << IDS_WAVE_BAD_FORMAT;
        // The first 20 and the first 44 bytes of a valid file.
        const QByteArray valid = Riff(Chunk("fmt ", Fmt(1, 1, 48000, 16)) + Chunk("data", QByteArray(96, '\x11')));
        QTest::newRow("cut after the fmt header") << valid.left(20) << "file" << IDS_WAVE_BAD_FORMAT;
        QTest::newRow("cut after the data header") << valid.left(44) << "file" << IDS_WAVE_BAD_FORMAT;
        // 1.4 million 8-bit samples at 1 kHz are 67 million frames at 48 kHz:
        // more than a tick sound may take once converted (it once crashed
        // the converter at 12 MB).
        QTest::newRow("too long once converted")
            << Riff(Chunk("fmt ", Fmt(1, 1, 1000, 8)) + Chunk("data", QByteArray(1'400'000, '\x90'))) << "file"
            << IDS_WAVE_NO_MEMORY;
    }
    void waveFileFailuresShowTheirMessageOnce()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, kind);
        QFETCH(unsigned, message);
        QTemporaryDir sounds;
        const QString path = kind == "empty path" ? QString() : sounds.filePath("tick.wav");
        if (kind == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (!contents.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        // Both voices fail when the panel is created: one box between them.
        EngineRig rig(QByteArray("[Settings]\nMsound=2\nBsound=2\nMwavefile=") + path.toUtf8() + "\nBwavefile="
                      + path.toUtf8() + "\n");
        QCOMPARE(rig.messages, std::vector<QString>{Text(message)});
        QVERIFY(!rig.engine.TakeSnapshot().waveOutOpen[RecordingEngine::kMeasureVoice]);
        QVERIFY(!rig.engine.TakeSnapshot().waveOutOpen[RecordingEngine::kOtherVoice]);
        // The clock runs silently, and says nothing more.
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(1100);
        QCOMPARE(rig.messages.size(), 1u);
        QVERIFY(rig.onsets().empty());
        QVERIFY(rig.engine.TakeSnapshot().running);
    }

    // File names are bytes: one that is not UTF-8 opens, and goes back to
    // the profile as it came.
    void waveFileNameThatIsNotUtf8()
    {
        QTemporaryDir sounds;
        const QByteArray name = QFile::encodeName(sounds.path()) + "/tick_\xff\xfe.wav";
        const QByteArray wave = QFile::encodeName(WriteWave(sounds, "m.wav", 20));
        QCOMPARE(::rename(wave.constData(), name.constData()), 0);
        EngineRig rig("[Settings]\nMsound=2\nMwavefile=" + name + "\n");
        QCOMPARE(rig.messages, std::vector<QString>{});
        QVERIFY(rig.engine.TakeSnapshot().waveOutOpen[RecordingEngine::kMeasureVoice]);

        TickSound measure = ProfileLayout::ReadTickSound(platform::profile(), ProfileLayout::Voice::Measure);
        measure.strWaveFile = rig.engine.TakeSnapshot().voices[RecordingEngine::kMeasureVoice].strWaveFile;
        ProfileLayout::WriteTickSounds(platform::profile(), measure, TickSound::DefaultOther());
        QFile profile(platform::profile().fileName());
        QVERIFY(profile.open(QIODevice::ReadOnly));
        QVERIFY(profile.readAll().contains("\nMwavefile=" + name + "\n"));
    }

    void deviceFailuresWhilePlaying()
    {
        QTemporaryDir sounds;
        const QString wave = WriteWave(sounds, "m.wav", 20);
        EngineRig rig(QByteArray("[Settings]\nMsound=2\nBsound=1\nMwavefile=") + wave.toUtf8() + "\n");
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(100);
        rig.failing.fail(Op::WaveReset, SoundResult::NoDriver);
        rig.run(1000); // two ticks: the first finds the device gone
        QCOMPARE(rig.messages, std::vector<QString>{Text(IDS_DEVICE_UNUSABLE)});
        QVERIFY(!rig.engine.TakeSnapshot().waveOutOpen[RecordingEngine::kMeasureVoice]);
        rig.run(2000); // the measure beat is silent now; no more boxes
        QCOMPARE(rig.messages.size(), 1u);
        QVERIFY(rig.engine.TakeSnapshot().running);
    }

    void midiFailures()
    {
        if (!HaveSoundFont())
            QSKIP("no General MIDI SoundFont installed");
        EngineRig rig;
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.failing.fail(Op::MidiMessage, SoundResult::NotReady);
        rig.run(510);
        QCOMPARE(rig.messages, std::vector<QString>{Text(IDS_DEVICE_UNUSABLE)});
        QVERIFY(!rig.engine.TakeSnapshot().midiOutOpen);
        rig.run(2000); // the output is forgotten: silent ticks, no more boxes
        QCOMPARE(rig.messages.size(), 1u);
        // Not even at the next Start: only an output lost with the server is
        // opened again there.
        rig.act([](RecordingEngine& v) {
            v.Stop(v.Now());
            v.Start(v.Now());
        });
        rig.run(1100);
        QCOMPARE(rig.messages.size(), 1u);
        QVERIFY(!rig.engine.TakeSnapshot().midiOutOpen);

        rig.messages.clear();
        for (const auto& [result, id] : {std::pair{SoundResult::NoDevice, IDS_NO_MIDI_MAPPER},
                                         std::pair{SoundResult::Allocated, IDS_DEVICE_ALLOCATED},
                                         std::pair{SoundResult::NoMemory, IDS_DEVICE_UNUSABLE}}) {
            rig.failing.fail(Op::MidiOpen, result);
            // Every failed open says so, not just the first.
            rig.act([](RecordingEngine& v) {
                const MetronomeSettings settings = v.Settings();
                v.ApplyTickSounds(settings.measure, settings.other);
                v.ApplyTickSounds(settings.measure, settings.other);
            });
            QCoreApplication::processEvents();
            QCOMPARE(rig.messages, (std::vector<QString>{Text(id), Text(id)}));
            rig.messages.clear();
        }
    }

    // The sound server goes away while ticking and comes back: one box, no
    // more while it is away (Stop and Start included), and the next Start
    // after its return sounds again, whatever the voice (a beep even at the
    // next tick).
    void soundComesBackWithTheServer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("MIDI") << int(TickSound::kMidi);
        QTest::newRow("WAVE") << int(TickSound::kWave);
        QTest::newRow("beep") << int(TickSound::kBeep);
    }
    void soundComesBackWithTheServer()
    {
        QFETCH(int, kind);
        if (kind == TickSound::kMidi && !HaveSoundFont())
            QSKIP("no General MIDI SoundFont installed");
        QTemporaryDir sounds;
        const QString wave = WriteWave(sounds, "tick.wav", 20);
        EngineRig rig(QByteArray("[Settings]\nMsound=") + QByteArray::number(kind) + "\nBsound="
                      + QByteArray::number(kind) + "\nMwavefile=" + wave.toUtf8() + "\nBwavefile=" + wave.toUtf8()
                      + "\n");
        if (kind == TickSound::kMidi)
            rig.sound.waitUntilMidiReady();
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(600);
        QVERIFY(!rig.onsets().empty());

        rig.card.loseStream();
        rig.card.setOpenFails(true);
        rig.run(1100);
        const std::size_t boxes = kind == TickSound::kBeep ? 0 : 1; // a beep never reports
        QCOMPARE(rig.messages.size(), boxes);
        rig.act([](RecordingEngine& v) {
            v.Stop(v.Now());
            v.Start(v.Now());
        });
        rig.run(1100);
        QCOMPARE(rig.messages.size(), boxes);
        QVERIFY(rig.onsets().empty());

        rig.card.setOpenFails(false);
        if (kind != TickSound::kBeep) {
            rig.run(1100); // the next Start brings them back, not a tick
            QVERIFY(rig.onsets().empty());
            rig.act([](RecordingEngine& v) {
                v.Stop(v.Now());
                v.Start(v.Now());
            });
        }
        rig.run(1100);
        QVERIFY(rig.onsets().size() >= 2);
        QCOMPARE(rig.messages.size(), boxes);
    }

    void destroyingWhileRunningStopsFirst()
    {
        EngineRig rig(kBeeps);
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(700);
        rig.engine.Destroy();
        const platform::Nanos destroyed = rig.clock.now();
        QVERIFY(!rig.engine.TakeSnapshot().running);
        rig.run(2000);
        for (const MixerEvent& e : rig.events())
            QVERIFY(e.time < destroyed);
    }

    // The tempo trainer steps the tempo every so many full measures toward
    // its target and holds it there; every step begins on a measure beat,
    // the new period from that beat's frame on, with no gap and no beat
    // twice. The panel shows each tempo when its first beat is heard. A
    // Start held up on its way to the output sounds late, and the steps
    // keep to the grid it sounded on.
    void trainerStepsOnMeasureBeats_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QList<int>>("tempos");
        QTest::addColumn<int>("measures");
        QTest::addColumn<int>("heldUpMs");
        QTest::newRow("60 to 80 by 5 every 2 measures") << TrainerProfile(60, 80, 5, 2) << QList<int>{60, 65, 70, 75, 80} << 2 << 0;
        QTest::newRow("down: 100 to 90 by 4 every measure") << TrainerProfile(100, 90, 4, 1) << QList<int>{100, 96, 92, 90} << 1 << 0;
        QTest::newRow("one step past the target: 120 to 122 by 5") << TrainerProfile(120, 122, 5, 1) << QList<int>{120, 122} << 1 << 0;
        QTest::newRow("a Start held up 60 ms") << TrainerProfile(120, 130, 5, 1) << QList<int>{120, 125, 130} << 1 << 60;
    }
    void trainerStepsOnMeasureBeats()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QList<int>, tempos);
        QFETCH(int, measures);
        QFETCH(int, heldUpMs);
        EngineRig rig(profile);
        const CardMap card = MapTheCard(rig);
        const platform::EventStamp pressed = rig.engine.Now();
        if (heldUpMs > 0)
            rig.run(heldUpMs); // the card plays on before the press reaches the engine
        rig.act([pressed](RecordingEngine& v) { v.Start(pressed); });
        const int firstStepMs = 4 * measures * int(RecordingEngine::TickPeriod(unsigned(tempos[0]), 4));
        const platform::Nanos stepShown = FirstShown(rig, firstStepMs + heldUpMs + 100, [&rig, &tempos] {
            return rig.engine.TakeSnapshot().tempo != unsigned(tempos[0]);
        });
        QCOMPARE(rig.engine.TakeSnapshot().tempo, unsigned(tempos[1]));
        QCOMPARE(rig.engine.m_nTempoShown.load(), unsigned(tempos[1]));

        // Every step and two measures held at the target.
        const std::size_t beats = std::size_t(4 * measures * (tempos.size() - 1) + 8);
        const std::vector<std::int64_t> expected = TrainedBeats(tempos, measures, beats);
        rig.run(int(expected.back() / 48) + 100);
        std::vector<MixerEvent> onsets = rig.onsets();
        QVERIFY(onsets.size() >= beats);
        for (std::size_t k = 0; k < beats; ++k) {
            QCOMPARE(onsets[k].frame - onsets[0].frame, expected[k]);
            QCOMPARE(int(onsets[k].frequency), k % 4 == 0 ? 880 : 440);
        }
        QCOMPARE(rig.engine.TakeSnapshot().tempo, unsigned(tempos.back()));
        // The first step is shown when its measure beat is heard, not when it
        // is sounded ahead of it, nor where the held-up Start was due.
        const platform::Nanos stepHeard = card.heardAt(onsets[std::size_t(4 * measures)].frame);
        QVERIFY2(stepShown >= stepHeard && stepShown - stepHeard < platform::kNanosPerMs,
                 qPrintable(QString("shown %1 ms after it was heard").arg((stepShown - stepHeard) / 1e6)));
    }

    // A Start held up on its way to the output is heard as soon as it can
    // be, later than it was stamped: the lamps light when each beat is
    // heard. An output that places the Start while it is made says so in
    // time for the first beat; one that takes it in only at its next
    // request says so by the second, and the first lights up to a block
    // early.
    void aHeldUpStartShowsItsBeatsWhenHeard_data()
    {
        QTest::addColumn<bool>("takesInAtOnce");
        QTest::newRow("taken in at once (PulseAudio)") << true;
        QTest::newRow("taken in at the next request (SDL)") << false;
    }
    void aHeldUpStartShowsItsBeatsWhenHeard()
    {
        QFETCH(bool, takesInAtOnce);
        EngineRig rig(kBeeps);
        const CardMap card = MapTheCard(rig);
        rig.card.setTakesInAtOnce(takesInAtOnce);
        const platform::EventStamp pressed = rig.engine.Now();
        rig.run(60); // the card plays on before the press reaches the engine
        rig.act([pressed](RecordingEngine& v) { v.Start(pressed); });
        std::vector<platform::Nanos> lit;
        for (int beat = 0; beat < 4; ++beat) {
            lit.push_back(FirstShown(rig, 600, [&rig] { return rig.engine.m_bBeatLampOn.load(); }));
            QCOMPARE(rig.engine.m_bMeasureLampOn, beat == 0);
            FirstShown(rig, 600, [&rig] { return !rig.engine.m_bBeatLampOn.load(); });
        }
        rig.run(100);
        const std::vector<MixerEvent> onsets = rig.onsets();
        QVERIFY(onsets.size() >= lit.size());
        for (std::size_t k = takesInAtOnce ? 0 : 1; k < lit.size(); ++k) {
            const platform::Nanos heard = card.heardAt(onsets[k].frame);
            QVERIFY2(lit[k] >= heard && lit[k] - heard < platform::kNanosPerMs,
                     qPrintable(QString("beat %1 lit %2 ms after it was heard").arg(k).arg((lit[k] - heard) / 1e6)));
        }
        QVERIFY(card.heardAt(onsets[0].frame) - pressed.due >= 50 * platform::kNanosPerMs);
    }

    // A tap's flash lasts the 50 ms of its tick as heard, from the moment it
    // is heard, not from the press; the tick is cut when the flash ends. A
    // tap within 50 ms of the one before is cut when that one's flash ends,
    // as every flash's end silences the voice.
    void aTapFlashesWhileItsTickIsHeard_data()
    {
        QTest::addColumn<QList<int>>("taps"); // ms after the first
        QTest::addColumn<bool>("muted");
        QTest::addColumn<int>("lastTickMs");  // how long the last tap's tick is heard
        QTest::newRow("a tap") << QList<int>{0} << false << 50;
        QTest::newRow("a muted tap") << QList<int>{0} << true << 0;
        QTest::newRow("a second tap 20 ms later") << QList<int>{0, 20} << false << 30;
    }
    void aTapFlashesWhileItsTickIsHeard()
    {
        QFETCH(QList<int>, taps);
        QFETCH(bool, muted);
        QFETCH(int, lastTickMs);
        QTemporaryDir sounds;
        const QString wave = WriteWave(sounds, "o.wav", 400);
        EngineRig rig(QByteArray("[Settings]\nMsound=2\nBsound=2\nMwavefile=") + wave.toUtf8() + "\nBwavefile="
                      + wave.toUtf8() + "\n");
        const CardMap card = MapTheCard(rig);
        rig.act([muted](RecordingEngine& v) {
            v.SetTapMode(v.Now());
            if (muted)
                v.ToggleMute(v.Now());
        });
        std::vector<platform::Nanos> pressed, lampChanged;
        bool lit = false;
        for (int ms = 0; ms < 150; ++ms) {
            if (taps.contains(ms)) {
                const platform::EventStamp now = rig.engine.Now();
                pressed.push_back(now.due);
                rig.act([now](RecordingEngine& v) { v.StartStopOrTap(now); });
            }
            if (rig.engine.m_bBeatLampOn != lit) {
                lit = !lit;
                lampChanged.push_back(rig.clock.now());
            }
            rig.run(1);
        }
        const auto within = [](platform::Nanos shown, platform::Nanos heard) {
            return shown >= heard && shown - heard < platform::kNanosPerMs;
        };
        QCOMPARE(lampChanged.size(), 2u);
        QVERIFY2(within(lampChanged[0], pressed[0]),
                 qPrintable(QString("lit %1 ms after the tap is heard").arg((lampChanged[0] - pressed[0]) / 1e6)));
        QVERIFY(within(lampChanged[1], pressed[0] + 50 * platform::kNanosPerMs));

        std::vector<MixerEvent> starts, stops;
        for (const MixerEvent& e : rig.events())
            (e.type == MixerEvent::WaveStart ? starts : stops).push_back(e);
        if (muted) {
            QVERIFY(starts.empty());
            return;
        }
        QCOMPARE(starts.size(), std::size_t(taps.size()));
        for (std::size_t k = 0; k < starts.size(); ++k)
            QVERIFY(std::abs(card.heardAt(starts[k].frame) - pressed[k]) < platform::kNanosPerMs);
        QCOMPARE(stops.back().frame - starts.back().frame, std::int64_t{lastTickMs} * 48);
    }

    // Back to the metronome and to tap mode again before a tap is heard: its
    // flash is gone with the mode, and the lamp stays dark.
    void aTapNotHeardYetGoesWithTapMode()
    {
        EngineRig rig(kBeeps);
        rig.act([](RecordingEngine& v) {
            v.SetTapMode(v.Now());
            v.StartStopOrTap(v.Now());
            v.SetMetronomeMode();
            v.SetTapMode(v.Now());
        });
        for (int ms = 0; ms < 100; ++ms) {
            QVERIFY(!rig.engine.m_bBeatLampOn);
            rig.run(1);
        }
    }

    // Stop ends the trained run: the tempo set shows again, the next Start
    // begins from it, and no step ever reached the profile.
    void trainerStartsOverAfterStop()
    {
        EngineRig rig(TrainerProfile(60, 80, 5, 1));
        QFile file(platform::profile().fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        file.close();
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(4 * 1000 + 4 * 923 + 500); // two steps heard
        QCOMPARE(rig.engine.TakeSnapshot().tempo, 70u);
        rig.act([](RecordingEngine& v) { v.Stop(v.Now()); });
        QCOMPARE(rig.engine.TakeSnapshot().tempo, 60u);
        QCOMPARE(rig.engine.m_nTempoShown.load(), 60u);
        rig.run(500);
        rig.events();

        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(4 * 1000 + 4 * 923 + 100);
        const std::vector<MixerEvent> onsets = rig.onsets();
        QVERIFY(onsets.size() >= 9);
        const std::vector<std::int64_t> expected = TrainedBeats({60, 65, 70}, 1, 9);
        for (std::size_t k = 0; k < 9; ++k)
            QCOMPARE(onsets[k].frame - onsets[0].frame, expected[k]);
        rig.engine.WritePendingSettings();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), stored);
    }

    // What the user does to the tempo wins: a tempo step of their own goes
    // on from the tempo heard, untrained, and is stored; tap mode stops the
    // run and shows the tempo set.
    void theUsersTempoEndsTheTraining()
    {
        EngineRig rig(TrainerProfile(60, 80, 5, 1));
        rig.act([](RecordingEngine& v) { v.Start(v.Now()); });
        rig.run(4 * 1000 + 500); // the first step heard
        rig.act([](RecordingEngine& v) { v.TempoUp(v.Now()); });
        QCOMPARE(rig.engine.TakeSnapshot().tempo, 66u);
        rig.events();
        rig.run(3 * 4 * 909 + 100);
        const std::vector<MixerEvent> onsets = rig.onsets();
        QVERIFY(onsets.size() >= 12);
        for (std::size_t k = 1; k < 12; ++k)
            QCOMPARE(onsets[k].frame - onsets[k - 1].frame, std::int64_t{909 * 48});
        rig.engine.WritePendingSettings();
        QCOMPARE(platform::profile().getProfileInt("Settings", "SelectedTempo", 0), 66);

        EngineRig tapped(TrainerProfile(60, 80, 5, 1));
        tapped.act([](RecordingEngine& v) { v.Start(v.Now()); });
        tapped.run(4 * 1000 + 500);
        QCOMPARE(tapped.engine.TakeSnapshot().tempo, 65u);
        tapped.act([](RecordingEngine& v) { v.SetTapMode(v.Now()); });
        QVERIFY(!tapped.engine.TakeSnapshot().running);
        QCOMPARE(tapped.engine.TakeSnapshot().tempo, 60u);
    }

    // A tempo set on the timer thread reaches the profile through the
    // window's thread, which it wakes.
    void tempoSetOnTheTimerThreadReachesTheProfile()
    {
        QTemporaryDir config;
        platform::profile().openFile(config.filePath("profile.ini"));
        platform::TimerService timers;
        platform::MixerSoundSystem sound(std::make_unique<platform::OfflineAudioBackend>(timers), timers);
        RecordingEngine engine({timers, sound});
        engine.Create();
        const auto step = [](platform::TimerId, void* user, platform::EventStamp at) {
            static_cast<RecordingEngine*>(user)->TempoUp(at);
        };
        QVERIFY(timers.setEvent(10, platform::TimerKind::OneShot, step, &engine) != 0);
        QTRY_COMPARE_WITH_TIMEOUT(platform::profile().getProfileInt("Settings", "SelectedTempo", 0), 121, 5000);
    }

    // Real threads: a tick whose output fails waits on the timer thread for
    // the user to close the box, and nothing ticks, lights or sounds behind
    // it; once closed, the clock starts again from the measure beat.
    void aTickThatFailsWaitsForItsBox()
    {
        QTemporaryDir config;
        QTemporaryDir sounds;
        const QString wave = WriteWave(sounds, "m.wav", 20);
        QFile file(config.filePath("profile.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Settings]\nMsound=2\nBsound=1\nMwavefile=" + wave.toUtf8() + "\n");
        file.close();
        platform::profile().openFile(file.fileName());

        platform::TimerService timers;
        platform::MixerSoundSystem sound(std::make_unique<platform::OfflineAudioBackend>(timers), timers,
                                         platform::MixerSoundSystem::EventLog::Kept);
        platform::FailingSoundSystem failing{sound};
        CardThread card(sound);
        const auto beeps = [&sound] {
            int count = 0;
            platform::MixerEvent event;
            while (sound.mixer()->nextEvent(event))
                count += event.type == MixerEvent::BeepStart ? 1 : 0;
            return count;
        };
        int boxes = 0;
        int beepsBehindTheBox = -1;
        int lampsBehindTheBox = -1;
        {
            RecordingEngine view({timers, failing});
            // A modal box: the window's thread goes on handling events.
            view.m_boxShown = [&](const QString&) {
                ++boxes;
                // What was sounded ahead before the box is heard first.
                QTest::qWait(400);
                beeps();
                const int lit = view.m_nBeatLampsLit;
                QTest::qWait(1500); // the user reads it
                beepsBehindTheBox = beeps();
                lampsBehindTheBox = view.m_nBeatLampsLit - lit;
            };
            view.Create();
            view.Start(view.Now());
            QTest::qWait(700);
            QVERIFY(view.m_nBeatLampsLit > 0);
            failing.fail(Op::WaveReset, SoundResult::NoDriver);
            QTRY_COMPARE_WITH_TIMEOUT(boxes, 1, 5000);
            QCOMPARE(beepsBehindTheBox, 0);
            QCOMPARE(lampsBehindTheBox, 0);
            // Closed: ticking again, and the other voice with it.
            int heard = 0;
            QTRY_VERIFY_WITH_TIMEOUT((heard += beeps()) > 0, 5000);
            QVERIFY(view.TakeSnapshot().running);
        }
    }

    // Real threads: the window's thread starts and stops while the timer
    // thread ticks at 250 bpm 8/8. After a stop has returned, no tick, lamp
    // or sound may follow (the thread sanitizer run also watches the locks).
    void noTickAfterACompletedStop()
    {
        QTemporaryDir config;
        QFile file(config.filePath("profile.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kBeeps + "SelectedTempo=250\nBeatListNum=1\n[BeatList]\n00=808\n");
        file.close();
        platform::profile().openFile(file.fileName());

        platform::TimerService timers;
        platform::MixerSoundSystem sound(std::make_unique<platform::OfflineAudioBackend>(timers), timers,
                                         platform::MixerSoundSystem::EventLog::Kept);
        CardThread card(sound);
        {
            RecordingEngine view({timers, sound});
            view.Create();
            std::mt19937 random(7);
            for (int round = 0; round < 40; ++round) {
                view.Start(view.Now());
                QTest::qWait(static_cast<int>(random() % 150));
                const platform::Nanos stoppedAt = view.Now().due;
                view.Stop({stoppedAt, stoppedAt});
                QTest::qWait(40);
                QVERIFY(!view.m_bBeatLampOn && !view.m_bMeasureLampOn);
                platform::MixerEvent event;
                while (sound.mixer()->nextEvent(event)) {
                    if (event.type == MixerEvent::BeepStart)
                        QVERIFY(event.time <= stoppedAt);
                }
            }
        }
    }
};

QTEST_MAIN(TestEngine)
#include "test_engine.moc"
