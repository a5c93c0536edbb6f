/*
 * Translates between typed settings and the profile's integers and strings. Tempo, tick sounds and
 * trainer are brought into their ranges on reading, while the writers store what they are given;
 * tips and language pass through unchanged in both directions. A missing key yields the default
 * handed to the profile call, so a fresh profile reads as a complete set of settings. The two tick
 * voices share one section and are kept apart by the key prefix from VoiceKey.
 */
#include "ProfileLayout.h"

#include "resources/Profile.h"

#include <algorithm>

namespace ProfileLayout {

namespace {

// The measure voice's kind is stored as "Msound" and the other voice's as "Bsound". Reader and
// writer both build their keys here, so they cannot drift apart.
QString VoiceKey(Voice voice, const char* name)
{
    return QLatin1Char(voice == Voice::Measure ? 'M' : 'B') + QLatin1String(name);
}

} // namespace

int ReadSelectedTempo(const platform::Profile& profile)
{
    // A stored 300 reads as 250 and a stored 0 as 30; the default applies when the key is missing.
    return std::clamp(profile.getProfileInt(kSettings, kSelectedTempo, kDefaultTempo), kMinTempo, kMaxTempo);
}

void WriteSelectedTempo(platform::Profile& profile, int tempo)
{
    profile.writeProfileInt(kSettings, kSelectedTempo, tempo);
}

// The index is stored unchecked. LoadBeatList compares it with the list length on reading, so it
// has to belong to the list stored beside it.
void WriteSelectedBeat(platform::Profile& profile, int index)
{
    profile.writeProfileInt(kSettings, kSelectedBeat, index);
}

TickSound ReadTickSound(const platform::Profile& profile, Voice voice)
{
    const TickSound defaults = voice == Voice::Measure ? TickSound::DefaultMeasure() : TickSound::DefaultOther();
    auto read = [&](const char* name, int defaultValue) {
        return profile.getProfileInt(kSettings, VoiceKey(voice, name), defaultValue);
    };

    TickSound sound;
    sound.nKind = read("sound", defaults.nKind);
    // An unknown kind falls back to MIDI instead of being clamped, because the kinds are choices
    // and the nearest number would mean nothing.
    if (sound.nKind < TickSound::kMidi || sound.nKind > TickSound::kWave)
        sound.nKind = TickSound::kMidi;
    sound.strWaveFile = profile.getProfileString(kSettings, VoiceKey(voice, "wavefile"), defaults.strWaveFile);
    sound.nChannel = std::clamp(read("channel", defaults.nChannel), 0, 15);
    sound.nInstrument = std::clamp(read("instrument", defaults.nInstrument), 0, 127);
    // Note and percussion are list positions, not MIDI keys: 0..87 and 0..46 match the 88 and 47
    // items that MidiNames builds.
    sound.nNote = std::clamp(read("note", defaults.nNote), 0, 87);
    sound.nPercussion = std::clamp(read("percussion", defaults.nPercussion), 0, 46);
    // Taken as unsigned, so a negative velocity is a huge one and gives 127.
    sound.nVelocity = std::min(static_cast<unsigned>(read("velocity", static_cast<int>(defaults.nVelocity))), 127U);
    return sound;
}

void WriteTickSounds(platform::Profile& profile, const TickSound& measure, const TickSound& other)
{
    // The pairs hold addresses, so the loop writes the caller's two sounds without copying them.
    for (const auto& [voice, sound] : {std::pair{Voice::Measure, &measure}, std::pair{Voice::Other, &other}}) {
        auto write = [&profile, voice = voice](const char* name, int value) {
            profile.writeProfileInt(kSettings, VoiceKey(voice, name), value);
        };
        write("sound", sound->nKind);
        profile.writeProfileString(kSettings, VoiceKey(voice, "wavefile"), sound->strWaveFile);
        write("channel", sound->nChannel);
        write("instrument", sound->nInstrument);
        write("percussion", sound->nPercussion);
        write("note", sound->nNote);
        write("velocity", static_cast<int>(sound->nVelocity));
    }
}

TempoTrainer ReadTempoTrainer(const platform::Profile& profile)
{
    const TempoTrainer defaults;
    // The default goes through the clamp as well, so the result is in range whether or not the key
    // exists.
    auto read = [&profile](const QString& key, int defaultValue, int min, int max) {
        return std::clamp(profile.getProfileInt(kTempoTrainerSection, key, defaultValue), min, max);
    };
    TempoTrainer trainer;
    // Any non-zero number counts as on, though the writer stores just 0 or 1.
    trainer.on = profile.getProfileInt(kTempoTrainerSection, kTrainerOn, 0) != 0;
    trainer.target = read(kTrainerTarget, defaults.target, kMinTempo, kMaxTempo);
    trainer.step = read(kTrainerStep, defaults.step, TempoTrainer::kMinStep, TempoTrainer::kMaxStep);
    trainer.measures = read(kTrainerMeasures, defaults.measures, TempoTrainer::kMinMeasures, TempoTrainer::kMaxMeasures);
    return trainer;
}

void WriteTempoTrainer(platform::Profile& profile, const TempoTrainer& trainer)
{
    profile.writeProfileInt(kTempoTrainerSection, kTrainerOn, trainer.on ? 1 : 0);
    profile.writeProfileInt(kTempoTrainerSection, kTrainerTarget, trainer.target);
    profile.writeProfileInt(kTempoTrainerSection, kTrainerStep, trainer.step);
    profile.writeProfileInt(kTempoTrainerSection, kTrainerMeasures, trainer.measures);
}

int ReadShowTips(const platform::Profile& profile)
{
    return profile.getProfileInt(kTips, kShowTips, 1);
}

int ReadTipNumber(const platform::Profile& profile)
{
    return profile.getProfileInt(kTips, kNumber, 1);
}

void WriteTips(platform::Profile& profile, int showTips, int number)
{
    profile.writeProfileInt(kTips, kShowTips, showTips);
    profile.writeProfileInt(kTips, kNumber, number);
}

platform::LCID ReadDisplayLanguage(const platform::Profile& profile)
{
    // The profile stores plain integers, so the language id is cast here and cast back in
    // WriteDisplayLanguage.
    return static_cast<platform::LCID>(profile.getProfileInt(kLocale, kLcid, static_cast<int>(kDefaultLcid)));
}

void WriteDisplayLanguage(platform::Profile& profile, platform::LCID lcid)
{
    profile.writeProfileInt(kLocale, kLcid, static_cast<int>(lcid));
}

} // namespace ProfileLayout
