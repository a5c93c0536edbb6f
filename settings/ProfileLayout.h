#pragma once

// Where each setting lives in the profile, and how it is read back: every
// reader applies the setting's accepted range right after the read, so a
// hand-edited or damaged value never reaches the rest of the program.

#include "resources/Locale.h"
#include "TempoTrainer.h"
#include "TickSound.h"

#include <QString>

namespace platform {
class Profile;
}

namespace ProfileLayout {

inline const QString kCompany = QStringLiteral("Veltrano");

inline const QString kSettings = QStringLiteral("Settings");
inline const QString kBeatListSection = QStringLiteral("BeatList");
inline const QString kTips = QStringLiteral("Tips");
inline const QString kLocale = QStringLiteral("Locale");
inline const QString kTempoTrainerSection = QStringLiteral("TempoTrainer");

inline const QString kSelectedBeat = QStringLiteral("SelectedBeat");
inline const QString kSelectedTempo = QStringLiteral("SelectedTempo");
inline const QString kBeatListNum = QStringLiteral("BeatListNum");
inline const QString kShowTips = QStringLiteral("ShowTips");
inline const QString kNumber = QStringLiteral("Number");
inline const QString kLcid = QStringLiteral("LCID");
inline const QString kTrainerOn = QStringLiteral("On");
inline const QString kTrainerTarget = QStringLiteral("TargetTempo");
inline const QString kTrainerStep = QStringLiteral("Step");
inline const QString kTrainerMeasures = QStringLiteral("Measures");

constexpr int kMinTempo = 30;
constexpr int kMaxTempo = 250;
constexpr int kDefaultTempo = 120;
constexpr platform::LCID kDefaultLcid = platform::kLcidKorean;

// The voice whose keys begin with M (measure beat) or B (other beats).
enum class Voice { Measure, Other };

// "Settings"/"SelectedTempo", held within 30..250.
int ReadSelectedTempo(const platform::Profile& profile);
void WriteSelectedTempo(platform::Profile& profile, int tempo);
void WriteSelectedBeat(platform::Profile& profile, int index);

// The seven keys of one voice, in the order "sound", "wavefile", "channel",
// "instrument", "note", "percussion", "velocity", each held in its range.
TickSound ReadTickSound(const platform::Profile& profile, Voice voice);
// The fourteen keys of both voices, measure voice first.
void WriteTickSounds(platform::Profile& profile, const TickSound& measure, const TickSound& other);

// The "TempoTrainer" section: "On" (0 or 1), "TargetTempo" (30..250),
// "Step" (1..50 bpm), "Measures" (1..64), each held in its range; a missing
// section reads as the trainer off.
TempoTrainer ReadTempoTrainer(const platform::Profile& profile);
void WriteTempoTrainer(platform::Profile& profile, const TempoTrainer& trainer);

// "Tips"/"ShowTips" and "Tips"/"Number", as stored.
int ReadShowTips(const platform::Profile& profile);
int ReadTipNumber(const platform::Profile& profile);
void WriteTips(platform::Profile& profile, int showTips, int number);

// "Locale"/"LCID", as stored.
platform::LCID ReadDisplayLanguage(const platform::Profile& profile);
void WriteDisplayLanguage(platform::Profile& profile, platform::LCID lcid);

} // namespace ProfileLayout
