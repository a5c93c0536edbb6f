#pragma once

// What the user has chosen and the profile keeps: the beat list and the entry
// in use, the tempo, the two tick voices, the tempo trainer; and the folder the program started
// in, where the default sounds and the help are found. The engine owns one;
// a settings dialog edits a copy and hands it back when confirmed.

#include "BeatList.h"
#include "ProfileLayout.h"
#include "TempoTrainer.h"
#include "TickSound.h"

#include <QString>

struct MetronomeSettings {
    BeatList beatList;    // never empty once read
    int selectedBeat = 0; // an index into beatList
    int tempo = ProfileLayout::kDefaultTempo;
    TickSound measure = TickSound::DefaultMeasure();
    TickSound other = TickSound::DefaultOther();
    TempoTrainer trainer;
    QString startupDir;

    // Reads the beat list (a damaged one is written back as the default),
    // the tempo, both voices and the trainer, each held in its range; the start-up folder
    // is the current one.
    static MetronomeSettings Read(platform::Profile& profile);
};
