#pragma once

// The tempo trainer: while the metronome runs, the tempo rises (or falls) by
// a step every few full measures until it reaches the target, then holds.
// The run starts at the metronome's own tempo, which stays what the profile
// keeps; the steps are never stored.

struct TempoTrainer {
    static constexpr int kMinStep = 1;
    static constexpr int kMaxStep = 50;
    static constexpr int kMinMeasures = 1;
    static constexpr int kMaxMeasures = 64;

    bool on = false;
    int target = 150; // bpm, within the metronome's tempo range
    int step = 5;     // bpm
    int measures = 4; // full measures between two steps

    // The tempo after the one played: a step toward the target, never past
    // it; the target itself once reached.
    int NextTempo(int tempo) const
    {
        if (tempo < target)
            return tempo + step < target ? tempo + step : target;
        if (tempo > target)
            return tempo - step > target ? tempo - step : target;
        return tempo;
    }

    bool operator==(const TempoTrainer&) const = default;
};
