#include "sound/MidiSynth.h"
#include "sound/SoundFontSubset.h"
#include "sound/Mixer.h"
#include "sound/MixerSoundSystem.h"
#include "sound/OfflineAudioBackend.h"
#include "sound/ServerQuantum.h"
#include "sound/Timeline.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>
#include <tuple>

using namespace platform;

namespace {

constexpr double kRate = 48000;
constexpr int kMarginMs = MixerSoundSystem::kDefaultMarginMs;

// The sound services on an offline card, driven by a virtual clock.
struct Rig {
    TimerService clock{TimerService::VirtualClock{}};
    MixerSoundSystem sound;
    OfflineAudioBackend& card;

    explicit Rig(double skew = 1.0, bool cardWorks = true, double rate = kRate)
        : sound(MakeBackend(clock, skew, cardWorks, rate), clock, MixerSoundSystem::EventLog::Kept)
        , card(static_cast<OfflineAudioBackend&>(sound.backend()))
    {
    }

    static std::unique_ptr<AudioBackend> MakeBackend(TimerService& clock, double skew, bool cardWorks, double rate)
    {
        auto backend = std::make_unique<OfflineAudioBackend>(clock, rate, 256, skew);
        backend->setOpenFails(!cardWorks);
        return backend;
    }

    // Moves monotonic time forward in steps of `stepNs`. In each step the
    // card takes its blocks first and the timer thread runs after it, late by
    // up to a step, as a thread that woke late would.
    void run(Nanos until, Nanos stepNs)
    {
        while (clock.monotonic() < until) {
            const Nanos next = std::min(until, clock.monotonic() + stepNs);
            clock.stallTo(next);
            card.pump();
            clock.jumpTo(next);
        }
        card.pump();
    }

    std::vector<MixerEvent> events()
    {
        std::vector<MixerEvent> list;
        MixerEvent event;
        while (sound.mixer() && sound.mixer()->nextEvent(event))
            list.push_back(event);
        return list;
    }

    // A wave output with the click prepared, and the MIDI output with its
    // synthesiser loaded.
    bool openClickAndMidi(WaveOutHandle& wave, MidiOutHandle& midi);
};

// A periodic timer, ahead of its ticks, that sounds one kind of voice on every
// call.
struct Ticker {
    enum Kind { Beep, Wave, Midi };
    SoundSystem* sound = nullptr;
    Kind kind = Beep;
    WaveOutHandle wave = 0;
    MidiOutHandle midi = 0;
    static void proc(TimerId, void* user, EventStamp at)
    {
        auto* self = static_cast<Ticker*>(user);
        switch (self->kind) {
        case Beep:
            self->sound->beep(880, 10, at);
            break;
        case Wave:
            self->sound->waveOutReset(self->wave, at);
            self->sound->waveOutWrite(self->wave, at);
            break;
        case Midi:
            self->sound->midiOutShortMsg(self->midi, 0x80 | 9 | 37 << 8, at);
            self->sound->midiOutShortMsg(self->midi, 0x90 | 9 | 37 << 8 | 127 << 16, at);
            break;
        }
    }
};

// A periodic timer at its ticks' time that notes the monotonic moment each
// was due (where a lamp lights).
struct Lamp {
    const TimerService* clock = nullptr;
    std::vector<Nanos> lit{};
    static void proc(TimerId, void* user, EventStamp at)
    {
        auto* self = static_cast<Lamp*>(user);
        self->lit.push_back(self->clock->timeBase().toMonotonic(at.due));
    }
};

// A note played for a second and released for another by FluidSynth alone
// from the SoundFont file `path`: both channels, one after the other.
std::vector<float> PlayFromFile(const std::string& path, int channel, int program, int key)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 48000);
    fluid_synth_t* synth = new_fluid_synth(settings);
    std::vector<float> out;
    if (fluid_synth_sfload(synth, path.c_str(), 1) != FLUID_FAILED) {
        if (channel != 9)
            fluid_synth_program_change(synth, channel, program);
        fluid_synth_noteon(synth, channel, key, 100);
        std::vector<float> left(2 * 48000), right(2 * 48000);
        fluid_synth_write_float(synth, 48000, left.data(), 0, 1, right.data(), 0, 1);
        fluid_synth_noteoff(synth, channel, key);
        fluid_synth_write_float(synth, 48000, left.data(), 48000, 1, right.data(), 48000, 1);
        out = left;
        out.insert(out.end(), right.begin(), right.end());
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return out;
}

void WriteFile(const QString& path, const std::vector<char>& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data.data(), static_cast<qint64>(data.size()));
}

// A SoundFont of one preset (bank 0, program 0) whose global zone tunes it up
// a fifth, over one instrument whose global zone turns it down by 10 dB and
// whose two zones play one sine for keys 0-59 (rooted on key 48) and 60-127:
// what a paring must keep for any key, the global zones, is heard.
std::vector<char> TwoZoneSoundFont()
{
    std::vector<char> out;
    const auto u16 = [](std::vector<char>& to, unsigned value) {
        to.push_back(static_cast<char>(value & 0xFF));
        to.push_back(static_cast<char>(value >> 8 & 0xFF));
    };
    const auto u32 = [&u16](std::vector<char>& to, unsigned value) {
        u16(to, value & 0xFFFF);
        u16(to, value >> 16);
    };
    const auto name = [](std::vector<char>& to, const char* text) {
        char field[20] = {};
        std::strncpy(field, text, sizeof field - 1);
        to.insert(to.end(), field, field + sizeof field);
    };
    const auto chunk = [&u32](std::vector<char>& to, const char* id, const std::vector<char>& data) {
        to.insert(to.end(), id, id + 4);
        u32(to, static_cast<unsigned>(data.size()));
        to.insert(to.end(), data.begin(), data.end());
    };
    const auto list = [&chunk](std::vector<char>& to, const char* type, const std::vector<std::pair<const char*, std::vector<char>>>& chunks) {
        std::vector<char> body(type, type + 4);
        for (const auto& [id, data] : chunks)
            chunk(body, id, data);
        chunk(to, "LIST", body);
    };
    const auto gens = [&u16](const std::vector<std::pair<unsigned, unsigned>>& records) {
        std::vector<char> table;
        for (const auto& [oper, amount] : records) {
            u16(table, oper);
            u16(table, amount);
        }
        return table;
    };
    const auto bags = [&u16](const std::vector<unsigned>& firstGens) {
        std::vector<char> table;
        for (const unsigned gen : firstGens) {
            u16(table, gen);
            u16(table, 0);
        }
        return table;
    };
    constexpr unsigned kPoints = 4800;
    std::vector<char> smpl;
    for (unsigned i = 0; i < kPoints + 46; ++i)
        u16(smpl, i < kPoints ? static_cast<unsigned>(static_cast<int>(12000 * std::sin(i * 2 * M_PI * 440 / 48000)) & 0xFFFF) : 0);
    std::vector<char> phdr, inst, shdr;
    for (const auto& [title, bag] : {std::pair{"Tuned", 0u}, {"EOP", 2u}}) {
        name(phdr, title);
        u16(phdr, 0);
        u16(phdr, 0);
        u16(phdr, bag);
        u32(phdr, 0);
        u32(phdr, 0);
        u32(phdr, 0);
    }
    for (const auto& [title, bag] : {std::pair{"Sine", 0u}, {"EOI", 3u}}) {
        name(inst, title);
        u16(inst, bag);
    }
    for (const char* title : {"Sine", "EOS"}) {
        const bool last = std::strcmp(title, "EOS") == 0;
        name(shdr, title);
        for (const unsigned value : {0u, last ? 0u : kPoints, last ? 0u : 8u, last ? 0u : kPoints - 8, last ? 0u : 48000u})
            u32(shdr, value);
        shdr.push_back(static_cast<char>(last ? 0 : 69)); // a sine of 440 Hz
        shdr.push_back(0);
        u16(shdr, 0);
        u16(shdr, last ? 0 : 1);
    }
    const std::vector<char> noModulators(10, 0);
    std::vector<char> body{'s', 'f', 'b', 'k'};
    std::vector<char> version;
    u16(version, 2);
    u16(version, 1);
    list(body, "INFO", {{"ifil", version}, {"isng", {'E', 'M', 'U', '8', '0', '0', '0', 0}}, {"INAM", {'T', 'e', 's', 't', 0, 0}}});
    list(body, "sdta", {{"smpl", smpl}});
    // Generators: 41 instrument, 43 key range, 48 attenuation (cB), 51 coarse
    // tune, 53 sample, 58 root key.
    list(body, "pdta",
         {{"phdr", phdr},
          {"pbag", bags({0, 1, 2})},
          {"pmod", noModulators},
          {"pgen", gens({{51, 7}, {41, 0}, {0, 0}})},
          {"inst", inst},
          {"ibag", bags({0, 1, 4, 6})},
          {"imod", noModulators},
          {"igen", gens({{48, 100}, {43, 0 | 59 << 8}, {58, 48}, {53, 0}, {43, 60 | 127 << 8}, {53, 0}, {0, 0}})},
          {"shdr", shdr}});
    chunk(out, "RIFF", body);
    return out;
}

// Beeps every 250 ms, and a lamp on a timer of its own, from `startAt` until
// `until` (monotonic), with `midway` done `changeAfter` into the run: how
// long after the card played each tick its lamp lit.
template <typename Midway>
std::vector<double> LampsAfterCard(Rig& rig, Nanos startAt, Nanos until, Nanos changeAfter, Midway midway)
{
    rig.card.setRecording(false);
    Ticker ticker{&rig.sound, Ticker::Beep};
    Lamp lamp{&rig.clock};
    rig.run(startAt, 1'000'000);
    rig.events();
    const Nanos start = rig.clock.now();
    const TimerId timer = rig.clock.setEvent(250, TimerKind::Periodic, &Ticker::proc, &ticker, start,
                                             TimerTiming::AheadForSound);
    const TimerId lampTimer = rig.clock.setEvent(250, TimerKind::Periodic, &Lamp::proc, &lamp, start);
    rig.run(rig.clock.monotonic() + changeAfter, 1'000'000);
    midway();
    std::vector<Nanos> heard;
    while (rig.clock.monotonic() < until) {
        rig.run(rig.clock.monotonic() + 100 * kNanosPerMs, 1'000'000);
        for (const MixerEvent& event : rig.events())
            heard.push_back(rig.card.heardAt(event.frame));
    }
    rig.clock.killEvent(timer);
    rig.clock.killEvent(lampTimer);
    std::vector<double> offsets;
    for (std::size_t k = 0; k < std::min(heard.size(), lamp.lit.size()); ++k)
        offsets.push_back(static_cast<double>(lamp.lit[k] - heard[k]));
    return offsets;
}

// Ticks sounded up to the kill of a timer ahead of them: those due by then,
// and those the lead had already sounded.
bool TicksUpToKill(std::size_t count, int runMs, int periodMs, Nanos lead)
{
    const auto due = static_cast<std::size_t>(runMs / periodMs);
    return count >= due && count <= due + static_cast<std::size_t>(lead / (Nanos{periodMs} * kNanosPerMs)) + 1;
}

const PcmFormat kMono16At48k{PcmFormat::kTagPcm, 1, 48000, 96000, 2, 16};

// A click of 10 ms that starts at half scale on its first sample.
std::vector<std::uint8_t> Click()
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 480; ++i) {
        const auto value = static_cast<std::int16_t>(16384 * (1.0 - i / 480.0));
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    return bytes;
}

std::int64_t FirstSound(const std::vector<float>& output, std::int64_t from = 0)
{
    for (std::size_t i = static_cast<std::size_t>(from) * 2; i < output.size(); ++i) {
        if (std::abs(output[i]) > 1e-6f)
            return static_cast<std::int64_t>(i / 2);
    }
    return -1;
}

bool HaveSoundFont()
{
    return !findGeneralMidiSoundFont().empty();
}

bool Rig::openClickAndMidi(WaveOutHandle& wave, MidiOutHandle& midi)
{
    const bool open = sound.waveOutOpen(&wave, kMono16At48k) == SoundResult::Ok
                      && sound.waveOutPrepare(wave, Click()) == SoundResult::Ok
                      && sound.midiOutOpen(&midi) == SoundResult::Ok;
    sound.waitUntilMidiReady();
    return open;
}

} // namespace

class TestSound : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ticksLandExactlyOnePeriodApart_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("periodMs");
        QTest::addColumn<int>("stepUs"); // how late the timer thread may wake
        QTest::addColumn<double>("rate");
        QTest::newRow("beep, 500 ms, on time") << int(Ticker::Beep) << 500 << 1000 << kRate;
        QTest::newRow("beep, 120 ms, 8 ms late") << int(Ticker::Beep) << 120 << 8000 << kRate;
        QTest::newRow("wave, 500 ms, 8 ms late") << int(Ticker::Wave) << 500 << 8000 << kRate;
        QTest::newRow("wave, 120 ms, 3.3 ms late") << int(Ticker::Wave) << 120 << 3300 << kRate;
        QTest::newRow("MIDI, 120 ms, 8 ms late") << int(Ticker::Midi) << 120 << 8000 << kRate;
        // 495 ms is 21829.5 frames: every tick is rounded from k x 21829.5.
        QTest::newRow("beep, 495 ms at 44.1 kHz, 7 ms late") << int(Ticker::Beep) << 495 << 7000 << 44100.0;
        QTest::newRow("beep, 1224 ms at 44.1 kHz, 3 ms late") << int(Ticker::Beep) << 1224 << 3000 << 44100.0;
    }
    void ticksLandExactlyOnePeriodApart()
    {
        QFETCH(int, kind);
        QFETCH(int, periodMs);
        QFETCH(int, stepUs);
        QFETCH(double, rate);
        if (kind == Ticker::Midi && !HaveSoundFont())
            QSKIP("no General MIDI SoundFont installed");
        Rig rig(1.0, true, rate);
        Ticker ticker{&rig.sound, Ticker::Kind(kind)};
        if (kind == Ticker::Wave) {
            QCOMPARE(rig.sound.waveOutOpen(&ticker.wave, kMono16At48k), SoundResult::Ok);
            QCOMPARE(rig.sound.waveOutPrepare(ticker.wave, Click()), SoundResult::Ok);
        } else if (kind == Ticker::Midi) {
            QCOMPARE(rig.sound.midiOutOpen(&ticker.midi), SoundResult::Ok);
            rig.sound.waitUntilMidiReady();
        }
        rig.run(1'000 * kNanosPerMs, 1'000'000);
        rig.events();
        const TimerId timer = rig.clock.setEvent(periodMs, TimerKind::Periodic, &Ticker::proc, &ticker, kStartNow, TimerTiming::AheadForSound);
        rig.run(rig.clock.monotonic() + Nanos{60'000} * kNanosPerMs, Nanos{stepUs} * 1000);
        const Nanos lead = rig.clock.timeBase().writeLead();
        rig.clock.killEvent(timer);
        rig.run(rig.clock.monotonic() + 500 * kNanosPerMs, 1'000'000); // the last ticks are played

        std::vector<std::int64_t> onsets;
        for (const MixerEvent& event : rig.events()) {
            QVERIFY(!event.late);
            if (event.type == MixerEvent::BeepStart || event.type == MixerEvent::WaveStart
                || event.type == MixerEvent::NoteOn)
                onsets.push_back(event.frame);
        }
        // Tick k (the first timer call is k = 1) lands k periods after the
        // run's start, rounded from the exact product.
        QVERIFY(TicksUpToKill(onsets.size(), 60'000, periodMs, lead));
        const auto periods = [&](std::size_t k) { return std::llround(static_cast<double>(k) * periodMs * rate / 1000); };
        for (std::size_t k = 1; k < onsets.size(); ++k)
            QCOMPARE(onsets[k] - onsets[0], periods(k + 1) - periods(1));

        // What the card played starts on those frames (a beep's sine starts
        // at 0, so its first sound is one frame in; MIDI notes ring on past
        // the next tick, so only the first is heard alone).
        const std::vector<float>& output = rig.card.output();
        const std::int64_t tolerance = kind == Ticker::Beep ? 1 : kind == Ticker::Midi ? 64 : 0;
        for (std::size_t k = 0; k < onsets.size(); k += kind == Ticker::Midi ? onsets.size() : 97) {
            const std::int64_t heard = FirstSound(output, onsets[k] - 24);
            QVERIFY(heard >= onsets[k]);
            QVERIFY2(heard <= onsets[k] + tolerance, qPrintable(QString::number(heard - onsets[k])));
        }
    }

    // Only a timer thread later than all the output writes ahead puts a tick
    // where it can no longer be written.
    void timerThreadLateBeyondTheLatencyIsCounted()
    {
        Rig rig;
        Ticker ticker{&rig.sound, Ticker::Beep};
        rig.run(500 * kNanosPerMs, 1'000'000);
        rig.clock.setEvent(107, TimerKind::Periodic, &Ticker::proc, &ticker, kStartNow, TimerTiming::AheadForSound);
        rig.run(rig.clock.monotonic() + 2'000 * kNanosPerMs,
                rig.clock.timeBase().writeLead() + Nanos{kMarginMs} * kNanosPerMs);
        const std::vector<MixerEvent> events = rig.events();
        const auto late = std::count_if(events.begin(), events.end(), [](const MixerEvent& e) { return e.late; });
        QVERIFY(late > 0);
        QCOMPARE(std::uint64_t(late), rig.sound.mixer()->lateEvents());
    }

    // A Start whose thread is held up after it took its stamp (the card goes
    // on meanwhile): its first beat sounds as soon as it still can, and the
    // run's later ticks move with it, so the grid holds and nothing is late.
    // A timer tick of another run, due before that, is still late.
    void heldUpStartKeepsItsGrid()
    {
        Rig rig;
        rig.run(500 * kNanosPerMs, 1'000'000);
        const EventStamp start = rig.clock.stampNow();
        const EventStamp earlierRun{start.start - 1'000 * kNanosPerMs, start.due};
        rig.run(rig.clock.monotonic() + 40 * kNanosPerMs, 1'000'000); // the window thread held up
        rig.sound.beep(880, 10, start);
        rig.sound.beep(660, 10, earlierRun);
        for (int k = 1; k <= 3; ++k)
            rig.sound.beep(440, 10, {start.start, start.due + k * 100 * kNanosPerMs});
        rig.run(rig.clock.monotonic() + 1'000 * kNanosPerMs, 1'000'000);

        std::vector<MixerEvent> ticks;
        for (const MixerEvent& event : rig.events()) {
            if (event.frequency == 660)
                QVERIFY(event.late);
            else
                ticks.push_back(event);
        }
        QCOMPARE(ticks.size(), std::size_t(4));
        for (std::size_t k = 0; k < ticks.size(); ++k) {
            QVERIFY(!ticks[k].late);
            QCOMPARE(ticks[k].frame - ticks[0].frame, std::int64_t(k) * 4800);
        }
        QCOMPARE(rig.sound.mixer()->lateEvents(), std::uint64_t(1));
    }

    // The card's clock is the master: over an hour with a card 300 ppm off
    // and a timer thread waking late at random, every tick stays exactly on
    // the run's grid of frames, none comes too late, and the timer's
    // deadlines (the lamps) follow the card by slewing only.
    void cardClockIsTheMaster_data()
    {
        QTest::addColumn<double>("skew");
        // Ticks before the lamps must stay within 10 ms of each other and,
        // when not 0, within 3 ms of the card.
        QTest::addColumn<int>("settlingTicks");
        QTest::newRow("card 300 ppm fast") << 1.0003 << 0;
        QTest::newRow("card 300 ppm slow") << 0.9997 << 0;
        QTest::newRow("card on the system clock") << 1.0 << 0;
        // As a sink that fills or drains for a while: once the drift is
        // seen, the lamps follow it at its own rate, not seconds behind it.
        QTest::newRow("card 2000 ppm slow") << 0.998 << 120;
        QTest::newRow("card 2000 ppm fast") << 1.002 << 120;
    }
    void cardClockIsTheMaster()
    {
        QFETCH(double, skew);
        QFETCH(int, settlingTicks);
        Rig rig(skew);
        rig.card.setRecording(false);
        Ticker ticker{&rig.sound, Ticker::Beep};
        Lamp lamp{&rig.clock};
        rig.run(1'000 * kNanosPerMs, 1'000'000);
        rig.events();
        const Nanos period = 250 * kNanosPerMs;
        const Nanos start = rig.clock.now();
        const TimerId timer = rig.clock.setEvent(250, TimerKind::Periodic, &Ticker::proc, &ticker, start,
                                                 TimerTiming::AheadForSound);
        rig.clock.setEvent(250, TimerKind::Periodic, &Lamp::proc, &lamp, start);
        std::mt19937 random(7);
        std::uniform_int_distribution<Nanos> step(100'000, 8'000'000);
        const Nanos end = rig.clock.monotonic() + Nanos{3600} * 1000 * kNanosPerMs;
        std::vector<std::int64_t> frames;
        while (rig.clock.monotonic() < end) {
            rig.run(rig.clock.monotonic() + step(random), 10 * kNanosPerMs);
            for (const MixerEvent& event : rig.events()) {
                QVERIFY(!event.late);
                frames.push_back(event.frame);
            }
        }
        rig.clock.killEvent(timer);

        QVERIFY(static_cast<double>(frames.size()) >= 14'390 * std::min(skew, 1.0));
        QCOMPARE(rig.sound.mixer()->sessions(), 1);
        double nearest = 1e18, farthest = -1e18;
        for (std::size_t k = 0; k < std::min(frames.size(), lamp.lit.size()); ++k) {
            QCOMPARE(frames[k] - frames[0], std::int64_t(k) * 250 * 48);
            // Where the card plays the tick against where its lamp lights.
            const double offset = static_cast<double>(frames[k]) * 1e9 / (kRate * skew)
                                  - static_cast<double>(lamp.lit[k]);
            if (k >= static_cast<std::size_t>(settlingTicks)) {
                nearest = std::min(nearest, offset);
                farthest = std::max(farthest, offset);
                if (settlingTicks > 0)
                    QVERIFY2(std::abs(offset) <= 3 * kNanosPerMs,
                             qPrintable(QStringLiteral("tick %1: the lamp %2 ms before the card").arg(k).arg(offset / 1e6)));
            }
            if (k > 0) {
                const double spacing = static_cast<double>(lamp.lit[k] - lamp.lit[k - 1]);
                QVERIFY2(std::abs(spacing - static_cast<double>(period)) <= Timeline::kMaxSlew * period * 1.01,
                         qPrintable(QString::number(spacing)));
            }
        }
        QVERIFY2(farthest - nearest <= 10 * kNanosPerMs, qPrintable(QString::number((farthest - nearest) / 1e6)));
    }

    // A server that keeps the stream less far ahead once it runs (PipeWire's
    // pulse server, after a stretch was written again) moves the write
    // position back against the clock, not the card: the lamps stay with
    // what is heard.
    void aServerKeepingLessAheadMovesNoLamp()
    {
        Rig rig;
        const std::vector<double> offsets = LampsAfterCard(rig, 1'000 * kNanosPerMs, 60'000 * kNanosPerMs,
                                                           2'000 * kNanosPerMs, [&rig] {
                                                               rig.card.setBufferFrames(9600 - 1440); // 30 ms less
                                                           });
        QVERIFY(offsets.size() >= 200);
        const auto [nearest, farthest] = std::minmax_element(offsets.begin(), offsets.end());
        QVERIFY2(*farthest - *nearest <= 2 * kNanosPerMs, qPrintable(QString::number((*farthest - *nearest) / 1e6)));
    }

    // A server whose reports at its own requests all err one way (PipeWire
    // at a large quantum) but answers right when asked at other moments: the
    // lamps light when the card plays the tick, not a quantum later. Also
    // when a busy server's answer is now and then far off.
    void lampsGoByTheAnswersAskedForAtMomentsOfTheOutputsOwn_data()
    {
        QTest::addColumn<int>("strayEvery");
        QTest::newRow("answers all right") << 0;
        QTest::newRow("one answer in 7 is 60 ms off") << 7;
    }
    void lampsGoByTheAnswersAskedForAtMomentsOfTheOutputsOwn()
    {
        QFETCH(int, strayEvery);
        Rig rig;
        rig.card.setReportsAtRequestsLate(20 * kNanosPerMs);
        rig.card.setStrayAnswers(strayEvery, 60 * kNanosPerMs);
        const std::vector<double> offsets =
            LampsAfterCard(rig, 1'500 * kNanosPerMs, 20'000 * kNanosPerMs, 0, [] {});
        QVERIFY(offsets.size() >= 70);
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            QVERIFY2(std::abs(offsets[k]) <= 2 * kNanosPerMs,
                     qPrintable(QStringLiteral("tick %1: the lamp %2 ms after the card").arg(k).arg(offsets[k] / 1e6)));
        }
    }

    // A run placed while only the reports at the server's requests were in,
    // and those a quarter of a second off (as an output's guess after a
    // pause, when it cannot tell what the sink still holds). Once the answers
    // say where the card plays: when its sounds are heard sooner than placed,
    // sound time jumps to them at once, and only the first lamp lights late;
    // when later, sound time is not run back but slewed, and the lamps catch
    // up within seconds, not the minutes the long-run slew would take. No
    // tick comes late either way.
    void lampsCatchUpWithAFirstPlacementFarOff_data()
    {
        QTest::addColumn<int>("reportsLateMs");
        QTest::addColumn<int>("caughtUpAtTick");
        QTest::newRow("heard sooner than placed") << 250 << 1;
        QTest::newRow("heard later than placed") << -150 << 40;
        QTest::newRow("heard a little sooner than placed") << 30 << 20;
        QTest::newRow("heard a little later than placed") << -30 << 20;
    }
    void lampsCatchUpWithAFirstPlacementFarOff()
    {
        QFETCH(int, reportsLateMs);
        QFETCH(int, caughtUpAtTick);
        Rig rig;
        const Nanos late = reportsLateMs * kNanosPerMs;
        rig.card.setReportsAtRequestsLate(late);
        const std::vector<double> offsets = LampsAfterCard(rig, 100 * kNanosPerMs, 20'000 * kNanosPerMs, 0, [] {});
        QVERIFY(offsets.size() >= 70);
        QVERIFY2(std::abs(offsets.front() - static_cast<double>(late)) < 50 * kNanosPerMs,
                 qPrintable(QString::number(offsets.front() / 1e6)));
        if (late < 0) // slewed: the second lamp is still far off
            QVERIFY2(offsets[1] < static_cast<double>(late) / 2, qPrintable(QString::number(offsets[1] / 1e6)));
        for (auto k = static_cast<std::size_t>(caughtUpAtTick); k < offsets.size(); ++k) {
            QVERIFY2(std::abs(offsets[k]) <= 2 * kNanosPerMs,
                     qPrintable(QStringLiteral("tick %1: the lamp %2 ms after the card").arg(k).arg(offsets[k] / 1e6)));
        }
        QCOMPARE(rig.sound.mixer()->lateEvents(), std::uint64_t{0});
    }

    // A settled session whose card then steps, as a busy PipeWire's graph
    // that missed cycles (every frame heard later) or skipped ahead: the
    // lamps follow within a few seconds, not the quarter of a minute the
    // long-run slew would take. No tick comes late, and nothing is written
    // again over what the card has played.
    void lampsFollowACardThatSteps_data()
    {
        QTest::addColumn<int>("stepMs");
        QTest::newRow("heard 40 ms later") << 40;
        QTest::newRow("heard 20 ms later") << 20;
        QTest::newRow("heard 40 ms sooner") << -40;
    }
    void lampsFollowACardThatSteps()
    {
        QFETCH(int, stepMs);
        Rig rig;
        rig.card.setReportsAtRequestsLate(20 * kNanosPerMs);
        const Nanos stepAfter = 10'000 * kNanosPerMs;
        const std::vector<double> offsets = LampsAfterCard(rig, 1'500 * kNanosPerMs, 30'000 * kNanosPerMs, stepAfter,
                                                           [&rig, stepMs] { rig.card.stepCard(stepMs * kNanosPerMs); });
        QVERIFY(offsets.size() >= 110);
        // Lamps from a tick before the step, to 3 s after it, may be off.
        const auto from = static_cast<std::size_t>(stepAfter / (250 * kNanosPerMs));
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            if (k + 2 < from || k >= from + 12)
                QVERIFY2(std::abs(offsets[k]) <= 2 * kNanosPerMs,
                         qPrintable(QStringLiteral("tick %1: the lamp %2 ms after the card").arg(k).arg(offsets[k] / 1e6)));
        }
        QCOMPARE(rig.sound.mixer()->lateEvents(), std::uint64_t{0});
        QCOMPARE(rig.card.rewrittenAfterPlaying(), std::int64_t{0});
    }

    // A server that holds its requests back and then asks for several blocks
    // at once moves nothing: the ticks stay on their grid, none is late.
    void burstsOfTheServerMoveNothing()
    {
        Rig rig;
        rig.card.setBursts(200 * kNanosPerMs, 60 * kNanosPerMs);
        Ticker ticker{&rig.sound, Ticker::Beep};
        rig.run(1'000 * kNanosPerMs, 1'000'000);
        rig.events();
        const TimerId timer = rig.clock.setEvent(120, TimerKind::Periodic, &Ticker::proc, &ticker, kStartNow, TimerTiming::AheadForSound);
        rig.run(rig.clock.monotonic() + Nanos{120'000} * kNanosPerMs, 3'000'000);
        const Nanos lead = rig.clock.timeBase().writeLead();
        rig.clock.killEvent(timer);
        rig.run(rig.clock.monotonic() + 500 * kNanosPerMs, 1'000'000);
        const std::vector<MixerEvent> events = rig.events();
        QVERIFY(TicksUpToKill(events.size(), 120'000, 120, lead));
        for (std::size_t k = 0; k < events.size(); ++k) {
            QVERIFY(!events[k].late);
            QCOMPARE(events[k].frame - events[0].frame, std::int64_t(k) * 120 * 48);
        }
        QCOMPARE(rig.sound.mixer()->sessions(), 1);
    }

    // A change must keep a quantum away from where a quantum server reads:
    // the quantum is told from the last moves of its read position, also
    // when it grows again after a client that asked for a small one left.
    void theServersQuantumComesFromItsLastReads()
    {
        ServerQuantum quantum;
        std::uint64_t read = 4096;
        const auto reads = [&](int count, std::uint64_t step) {
            for (int k = 0; k < count; ++k)
                quantum.observe(read += step * (1 + k % 3)); // one to three quanta between reports
        };
        QCOMPARE(quantum.frames(), std::uint64_t{0});
        reads(10, 1024);
        QCOMPARE(quantum.frames(), std::uint64_t{1024});
        quantum.observe(read); // the same report again
        QCOMPARE(quantum.frames(), std::uint64_t{1024});
        reads(40, 256);
        QCOMPARE(quantum.frames(), std::uint64_t{256});
        reads(5, 1024);
        QCOMPARE(quantum.frames(), std::uint64_t{256}); // still among the last moves
        reads(40, 1024);
        QCOMPARE(quantum.frames(), std::uint64_t{1024});

        // PulseAudio reads any amount.
        ServerQuantum any;
        std::minstd_rand random(7);
        read = 0;
        for (int k = 0; k < 40; ++k)
            any.observe(read += 100 + random() % 2000);
        QCOMPARE(any.frames(), std::uint64_t{0});

        // A stream's first moves, on any server, share a large divisor by
        // chance: PulseAudio's read position, stepping 4800 frames and then
        // 2400 after the stream starts, has no quantum of 2400.
        ServerQuantum first;
        read = 1000;
        for (const std::uint64_t move : {4800, 2400, 4800}) {
            first.observe(read += move);
            QCOMPARE(first.frames(), std::uint64_t{0});
        }
    }

    void waveStartsOnItsFrameAndStopsCleanly()
    {
        Rig rig;
        WaveOutHandle wave = 0;
        QCOMPARE(rig.sound.waveOutOpen(&wave, kMono16At48k), SoundResult::Ok);
        QCOMPARE(rig.sound.waveOutPrepare(wave, Click()), SoundResult::Ok);
        rig.run(200 * kNanosPerMs, 1'000'000);
        QCOMPARE(rig.sound.waveOutWrite(wave, rig.clock.stampNow()), SoundResult::Ok); // now: 200 ms
        rig.run(204 * kNanosPerMs, 1'000'000);
        QCOMPARE(rig.sound.waveOutReset(wave, rig.clock.stampNow()), SoundResult::Ok); // 4 ms into the click
        rig.run(300 * kNanosPerMs, 1'000'000);

        const std::vector<MixerEvent> events = rig.events();
        QCOMPARE(events.size(), 2u);
        const std::int64_t start = events[0].frame;
        const std::int64_t stop = events[1].frame;
        QCOMPARE(stop - start, std::int64_t{4 * 48});
        const std::vector<float>& out = rig.card.output();
        QCOMPARE(out[2 * (start - 1)], 0.0f);
        QCOMPARE(out[2 * start], 0.5f);
        QCOMPARE(out[2 * start + 1], 0.5f); // mono on both sides
        // A fade of 2 ms, then silence where the click would have gone on.
        QVERIFY(std::abs(out[2 * (stop + 48)]) < std::abs(out[2 * (stop - 1)]));
        QCOMPARE(FirstSound(out, stop + 96), std::int64_t{-1});
    }

    // What was written renders again the same, frame for frame: before and
    // after a change is written again over part of it.
    void aWrittenStretchRendersAgainTheSame()
    {
        if (!HaveSoundFont())
            QSKIP("no General MIDI SoundFont installed");
        Rig rig;
        WaveOutHandle wave = 0;
        MidiOutHandle midi = 0;
        QVERIFY(rig.openClickAndMidi(wave, midi));
        rig.run(500 * kNanosPerMs, 1'000'000);
        const Nanos now = rig.clock.now();
        const auto at = [now](int ms) { return EventStamp{now, now + Nanos{ms} * kNanosPerMs}; };
        QCOMPARE(rig.sound.waveOutWrite(wave, at(100)), SoundResult::Ok);
        rig.sound.beep(880, 10, at(103));
        QCOMPARE(rig.sound.midiOutShortMsg(midi, 0x90 | 9 | 77 << 8 | 127 << 16, at(105)), SoundResult::Ok);
        QCOMPARE(rig.sound.midiOutShortMsg(midi, 0x80 | 9 | 77 << 8, at(130)), SoundResult::Ok);
        rig.run(rig.clock.monotonic() + 10 * kNanosPerMs, 1'000'000);

        const auto same = [&rig] {
            // The last 100 ms written: well past what the card has played.
            const std::int64_t written = rig.sound.mixer()->framesWritten();
            std::vector<float> again(2 * 4800);
            rig.sound.mixer()->renderAgain(again.data(), written - 4800, 4800);
            const std::vector<float> had(rig.card.output().end() - 2 * 4800, rig.card.output().end());
            return again == had && std::any_of(had.begin(), had.end(), [](float x) { return x != 0.0f; });
        };
        QVERIFY(same());
        QCOMPARE(rig.sound.waveOutReset(wave, at(102)), SoundResult::Ok); // written again from 102 ms
        rig.run(rig.clock.monotonic() + 1 * kNanosPerMs, 1'000'000);
        QVERIFY(rig.sound.mixer()->framesRewritten() > 0);
        QVERIFY(same());
        QCOMPARE(rig.card.rewrittenAfterPlaying(), std::int64_t{0});
    }

    void beepIsCleanAtBothEnds()
    {
        Rig rig;
        rig.run(100 * kNanosPerMs, 1'000'000);
        rig.sound.beep(880, 10, rig.clock.stampNow());
        rig.run(200 * kNanosPerMs, 1'000'000);
        const std::int64_t start = rig.events().at(0).frame;
        const std::vector<float>& out = rig.card.output();
        int crossings = 0;
        float peak = 0;
        for (std::int64_t i = start; i < start + 480; ++i) {
            peak = std::max(peak, std::abs(out[2 * i]));
            if (i > start && (out[2 * i] >= 0) != (out[2 * (i - 1)] >= 0))
                ++crossings;
        }
        QVERIFY(peak > 0.3f);
        QVERIFY(crossings >= 16 && crossings <= 19); // 8.8 periods of 880 Hz
        QVERIFY(std::abs(out[2 * (start + 1)]) < 0.01f);
        QVERIFY(std::abs(out[2 * (start + 478)]) < 0.01f);
        QCOMPARE(FirstSound(out, start + 481), std::int64_t{-1});
    }

    void midiNotesStartOnTheirExactFrame()
    {
        if (!HaveSoundFont())
            QSKIP("no General MIDI SoundFont installed");
        // The same note 39 frames later (not a multiple of FluidSynth's 64)
        // must sound the same, 39 frames later.
        std::vector<float> heard[2];
        std::int64_t onset[2] = {};
        for (int run = 0; run < 2; ++run) {
            Rig rig;
            MidiOutHandle midi = 0;
            QCOMPARE(rig.sound.midiOutOpen(&midi), SoundResult::Ok);
            rig.sound.waitUntilMidiReady();
            rig.run(300 * kNanosPerMs + run * 812'500, 1'000'000); // 812.5 us is 39 frames
            QCOMPARE(rig.sound.midiOutShortMsg(midi, 0x90 | 9 | 77 << 8 | 127 << 16, rig.clock.stampNow()), SoundResult::Ok);
            rig.run(600 * kNanosPerMs, 1'000'000);
            onset[run] = rig.events().at(0).frame;
            heard[run] = rig.card.output();
        }
        QCOMPARE(onset[1] - onset[0], std::int64_t{39});
        const std::int64_t first = FirstSound(heard[0]);
        QVERIFY(first >= onset[0] && first < onset[0] + 64);
        QCOMPARE(FirstSound(heard[1]) - first, std::int64_t{39});
        for (std::int64_t i = 0; i < 4800; ++i)
            QCOMPARE(heard[1][2 * (onset[1] + i)], heard[0][2 * (onset[0] + i)]);
    }

    // A note sounds the same, sample for sample, whatever was rendered
    // before it (a note cut short at an odd frame, another program, a drum),
    // and so does the first note after the SoundFont is loaded.
    void aNoteSoundsTheSameAfterOthers()
    {
        if (!HaveSoundFont())
            QSKIP("no General MIDI SoundFont installed");
        const std::unique_ptr<MidiSynth> synth = MidiSynth::create(findGeneralMidiSoundFont(), kRate);
        QVERIFY(synth);
        const auto woodblock = [&synth] { return synth->renderNote(0, 115, 76, 100, platform::MidiSynth::longestHold(synth->rate())); };
        const std::vector<float> first = woodblock();
        QVERIFY(first.size() > 2 * 480);
        for (const auto& [channel, program, key, held] : {std::tuple{0, 0, 60, 1001}, std::tuple{9, 0, 37, 4321}}) {
            QVERIFY(!synth->renderNote(channel, program, key, 127, static_cast<std::uint32_t>(held)).empty());
            QVERIFY(woodblock() == first);
        }
    }

    // Without a note for some seconds the synthesiser is let go; a note
    // that needs a rendering it has not made brings it back, and sounds as
    // it would have.
    // A SoundFont pared down to a few notes plays them exactly as the whole
    // file does: the same generators, the same sample data; of a drum kit it
    // keeps the drums played, not the kit.
    void aParedSoundFontSoundsAsTheWholeOne_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("program");
        QTest::addColumn<int>("key");
        QTest::newRow("side stick") << 9 << 0 << 37;
        QTest::newRow("low wood block") << 9 << 0 << 77;
        QTest::newRow("piano") << 0 << 0 << 60;
        QTest::newRow("flute") << 0 << 73 << 72;
        QTest::newRow("strings, held") << 0 << 48 << 55;
    }
    void aParedSoundFontSoundsAsTheWholeOne()
    {
        QFETCH(int, channel);
        QFETCH(int, program);
        QFETCH(int, key);
        if (!HaveSoundFont())
            QSKIP("no General MIDI SoundFont installed");
        const std::string path = findGeneralMidiSoundFont();
        const std::optional<SoundFontSubset> font = SoundFontSubset::open(path);
        QVERIFY(font);
        const SoundFontSubset::Preset preset = channel == 9 ? SoundFontSubset::Preset{128, 0} : SoundFontSubset::Preset{0, program};
        QVERIFY(font->has(preset));
        // With another preset and key beside it, as a synthesiser playing two voices holds them.
        const std::vector<char> pared = font->subset({preset, {0, 19}}, {key, 76});
        QVERIFY(!pared.empty());
        if (channel == 9) {
            std::vector<int> everyKey(128);
            std::iota(everyKey.begin(), everyKey.end(), 0);
            QVERIFY(pared.size() < font->subset({preset, {0, 19}}, everyKey).size() / 4);
        }
        QTemporaryDir folder;
        const QString paredPath = folder.filePath("pared.sf2");
        WriteFile(paredPath, pared);
        QVERIFY(static_cast<qint64>(pared.size()) < QFileInfo(QString::fromStdString(path)).size() / 4);

        const std::vector<float> whole = PlayFromFile(path, channel, program, key);
        const std::vector<float> fromPared = PlayFromFile(paredPath.toStdString(), channel, program, key);
        QVERIFY(!whole.empty());
        QVERIFY(std::any_of(whole.begin(), whole.end(), [](float x) { return std::abs(x) > 0.01f; }));
        QVERIFY(fromPared == whole);
    }

    // Pared to a key, a preset and an instrument keep their global zones,
    // which every key plays, and the zone of that key alone; a key nothing
    // plays still gives a SoundFont that loads, silent for it.
    void aParedSoundFontKeepsWhatEveryKeyPlays()
    {
        QTemporaryDir folder;
        const QString wholePath = folder.filePath("whole.sf2");
        WriteFile(wholePath, TwoZoneSoundFont());
        const std::optional<SoundFontSubset> font = SoundFontSubset::open(wholePath.toStdString());
        QVERIFY(font);
        for (const int key : {40, 72}) {
            const std::vector<char> pared = font->subset({{0, 0}}, {key});
            QVERIFY(pared.size() < TwoZoneSoundFont().size());
            const QString paredPath = folder.filePath(QStringLiteral("pared-%1.sf2").arg(key));
            WriteFile(paredPath, pared);
            const std::vector<float> whole = PlayFromFile(wholePath.toStdString(), 0, 0, key);
            QVERIFY(std::any_of(whole.begin(), whole.end(), [](float x) { return std::abs(x) > 0.01f; }));
            QVERIFY(PlayFromFile(paredPath.toStdString(), 0, 0, key) == whole);
        }
        const QString noKeyPath = folder.filePath("none.sf2");
        WriteFile(noKeyPath, font->subset({{0, 0}}, {}));
        const std::vector<float> none = PlayFromFile(noKeyPath.toStdString(), 0, 0, 72);
        QVERIFY(!none.empty());
        QVERIFY(std::all_of(none.begin(), none.end(), [](float x) { return std::abs(x) < 1e-6f; }));
    }

    // A damaged SoundFont (cut short, or with its tables garbled) is
    // refused or pared without reading outside what it holds.
    void aDamagedSoundFontIsSafe()
    {
        if (!HaveSoundFont())
            QSKIP("no General MIDI SoundFont installed");
        QFile original(QString::fromStdString(findGeneralMidiSoundFont()));
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray whole = original.readAll();
        const auto pdta = static_cast<int>(whole.lastIndexOf("pdta"));
        QVERIFY(pdta > 0);
        QTemporaryDir folder;
        const auto tryFile = [&folder](const QByteArray& bytes) {
            QFile file(folder.filePath("damaged.sf2"));
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(bytes);
            file.close();
            if (const std::optional<SoundFontSubset> font = SoundFontSubset::open(file.fileName().toStdString()))
                return !font->subset({{128, 0}, {0, 0}, {0, 19}}, {37, 60, 76}).empty();
            return false;
        };
        for (const int length : {0, 11, 12, 100, pdta - 10, pdta + 300, int(whole.size()) - 47})
            QVERIFY(!tryFile(whole.left(length)));
        std::mt19937 random(11);
        std::uniform_int_distribution<int> place(pdta, int(whole.size()) - 1);
        for (int round = 0; round < 200; ++round) {
            QByteArray garbled = whole;
            for (int flip = 0; flip < 8; ++flip)
                garbled[place(random)] = char(random());
            tryFile(garbled); // either way, no read outside the file's tables
        }
    }

    void theSynthesiserIsLetGoWhenIdle()
    {
        if (!HaveSoundFont())
            QSKIP("no General MIDI SoundFont installed");
        const auto pianoHeld = [](Rig& rig, MidiOutHandle midi, Nanos at, int heldMs) {
            rig.run(at, 1'000'000);
            rig.sound.midiOutShortMsg(midi, 0x90 | 60 << 8 | 100 << 16, rig.clock.stampNow());
            rig.run(at + heldMs * kNanosPerMs, 1'000'000);
            rig.sound.midiOutShortMsg(midi, 0x80 | 60 << 8, rig.clock.stampNow());
            rig.run(at + 1500 * kNanosPerMs, 1'000'000);
            const std::int64_t onset = rig.events().at(0).frame;
            const std::vector<float>& output = rig.card.output();
            return std::vector<float>(output.begin() + 2 * onset, output.end());
        };
        Rig fresh;
        MidiOutHandle midi = 0;
        QCOMPARE(fresh.sound.midiOutOpen(&midi), SoundResult::Ok);
        fresh.sound.waitUntilMidiReady();
        const std::vector<float> expected = pianoHeld(fresh, midi, 300 * kNanosPerMs, 150);

        Rig rig;
        QCOMPARE(rig.sound.midiOutOpen(&midi), SoundResult::Ok);
        QTest::qSleep(500); // loaded meanwhile, and taken in by nothing
        rig.run(10500 * kNanosPerMs, 100 * kNanosPerMs);
        QVERIFY(!rig.sound.holdsSynth()); // opened, and asked for nothing
        // Playing on what is rendered already lets it go all the same.
        for (int note = 0; note < 12; ++note) {
            if (note == 6)
                QVERIFY(rig.sound.holdsSynth()); // 9 s after the first notes were rendered
            pianoHeld(rig, midi, (10800 + 1500 * note) * kNanosPerMs, 100);
        }
        QVERIFY(!rig.sound.holdsSynth());
        // Held for another length: a rendering not made yet.
        const std::vector<float> heard = pianoHeld(rig, midi, 30000 * kNanosPerMs, 150);
        QVERIFY(rig.sound.holdsSynth());
        QVERIFY(expected.size() > 2 * 48000 && heard.size() > 2 * 48000);
        for (std::size_t i = 0; i < 2 * 48000; ++i) // a second from the onset
            QCOMPARE(heard[i], expected[i]);
    }

    void lostStreamFailsUntilOpenedAgain()
    {
        if (!HaveSoundFont())
            QSKIP("no General MIDI SoundFont installed");
        Rig rig;
        WaveOutHandle wave = 0;
        MidiOutHandle midi = 0;
        QVERIFY(rig.openClickAndMidi(wave, midi));
        MidiOutHandle second = 0;
        QCOMPARE(rig.sound.midiOutOpen(&second), SoundResult::Allocated);
        rig.run(100 * kNanosPerMs, 1'000'000);

        rig.card.loseStream();
        QCOMPARE(rig.sound.waveOutReset(wave, rig.clock.stampNow()), SoundResult::NoDriver);
        QCOMPARE(rig.sound.waveOutWrite(wave, rig.clock.stampNow()), SoundResult::NoDriver);
        QCOMPARE(rig.sound.midiOutShortMsg(midi, 0x90 | 9 | 37 << 8 | 127 << 16, rig.clock.stampNow()), SoundResult::NoDriver);

        // Setting the voices again opens a new stream and sound comes back.
        QCOMPARE(rig.sound.waveOutClose(wave), SoundResult::Ok);
        QCOMPARE(rig.sound.midiOutClose(midi), SoundResult::Ok);
        QCOMPARE(rig.sound.waveOutOpen(&wave, kMono16At48k), SoundResult::Ok);
        QCOMPARE(rig.card.opens(), 2);
        QCOMPARE(rig.sound.waveOutPrepare(wave, Click()), SoundResult::Ok);
        QCOMPARE(rig.sound.midiOutOpen(&midi), SoundResult::Ok);
        QCOMPARE(rig.sound.waveOutWrite(wave, rig.clock.stampNow()), SoundResult::Ok);
        QCOMPARE(rig.sound.midiOutShortMsg(midi, 0x90 | 9 | 37 << 8 | 127 << 16, rig.clock.stampNow()), SoundResult::Ok);
        rig.run(300 * kNanosPerMs, 1'000'000);
        QCOMPARE(rig.events().size(), 2u);

        // A beep has no output to open again: it brings the stream back itself.
        rig.card.loseStream();
        rig.sound.beep(440, 10, rig.clock.stampNow());
        QCOMPARE(rig.card.opens(), 3);
        rig.run(400 * kNanosPerMs, 1'000'000);
        QCOMPARE(rig.events().size(), 1u);
    }

    void noOutputAtAll()
    {
        Rig rig(1.0, false);
        WaveOutHandle wave = 0;
        MidiOutHandle midi = 0;
        QCOMPARE(rig.sound.waveOutOpen(&wave, kMono16At48k), SoundResult::NoDriver);
        QCOMPARE(wave, 0);
        QCOMPARE(rig.sound.midiOutOpen(&midi), SoundResult::NoDriver);
        QCOMPARE(rig.sound.waveOutWrite(wave, rig.clock.stampNow()), SoundResult::Ok); // no device: nothing to do
        rig.sound.beep(880, 10, rig.clock.stampNow());
        rig.card.setOpenFails(false); // the server comes up
        QCOMPARE(rig.sound.waveOutOpen(&wave, kMono16At48k), SoundResult::Ok);
    }

    void badFormatsAndFullSlotsAreRefused()
    {
        Rig rig;
        WaveOutHandle wave = 0;
        QCOMPARE(rig.sound.waveOutOpen(&wave, PcmFormat{2, 1, 22050, 11025, 256, 4}), SoundResult::BadFormat);
        std::vector<WaveOutHandle> open;
        for (int i = 0; i < Mixer::kWaveVoices; ++i) {
            QCOMPARE(rig.sound.waveOutOpen(&wave, kMono16At48k), SoundResult::Ok);
            open.push_back(wave);
        }
        QCOMPARE(rig.sound.waveOutOpen(&wave, kMono16At48k), SoundResult::Allocated);
        QCOMPARE(rig.sound.waveOutClose(open.back()), SoundResult::Ok);
        QCOMPARE(rig.sound.waveOutOpen(&wave, kMono16At48k), SoundResult::Ok);
    }

    // Sample memory is freed only after the mixer let go of it: closing a
    // voice while it plays, again and again, must never let the callback
    // read freed memory (the address sanitizer build watches this).
    void closingWhilePlayingIsSafe()
    {
        Rig rig;
        std::vector<std::uint8_t> longClick(48000 * 2, 0x40);
        for (int round = 0; round < 20; ++round) {
            WaveOutHandle wave = 0;
            QCOMPARE(rig.sound.waveOutOpen(&wave, kMono16At48k), SoundResult::Ok);
            QCOMPARE(rig.sound.waveOutPrepare(wave, longClick), SoundResult::Ok);
            QCOMPARE(rig.sound.waveOutWrite(wave, rig.clock.stampNow()), SoundResult::Ok);
            rig.run(rig.clock.monotonic() + 30 * kNanosPerMs, 1'000'000);
            QCOMPARE(rig.sound.waveOutClose(wave), SoundResult::Ok);
            rig.run(rig.clock.monotonic() + 3 * kNanosPerMs, 1'000'000);
        }
    }
};

QTEST_GUILESS_MAIN(TestSound)
#include "test_sound.moc"
