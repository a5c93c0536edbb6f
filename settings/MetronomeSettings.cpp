/*
 * Gathers one settings object from the profile, leaving the range checks to the readers it calls.
 */
#include "MetronomeSettings.h"

#include <QDir>

MetronomeSettings MetronomeSettings::Read(platform::Profile& profile)
{
    MetronomeSettings settings;
    LoadBeatList(settings.beatList, settings.selectedBeat, profile);
    settings.tempo = ProfileLayout::ReadSelectedTempo(profile);
    settings.measure = ProfileLayout::ReadTickSound(profile, ProfileLayout::Voice::Measure);
    settings.other = ProfileLayout::ReadTickSound(profile, ProfileLayout::Voice::Other);
    settings.trainer = ProfileLayout::ReadTempoTrainer(profile);
    // Taken at the moment of the call, so a later change of the process's current folder does not
    // alter it.
    settings.startupDir = QDir::currentPath();
    return settings;
}
