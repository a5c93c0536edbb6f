#pragma once

#include <QString>

// The settings of one tick voice.
struct EngineVoice;

struct TickSound {
    enum Kind { kMidi = 0, kBeep = 1, kWave = 2 };

    static constexpr int kPercussionChannel = 9; // General MIDI channel 10
    static constexpr int kFirstNoteKey = 21;       // note index 0
    static constexpr int kFirstPercussionKey = 35; // percussion index 0

    int nKind = kMidi;
    QString strWaveFile;
    int nChannel = kPercussionChannel; // 0..15
    int nInstrument = 0;               // General MIDI program 0..127
    int nNote = 0;                     // 0..87, key = nNote + 21
    int nPercussion = 0;               // 0..46, key = nPercussion + 35
    unsigned nVelocity = 127;          // 0..127

    friend bool operator==(const TickSound&, const TickSound&) = default;

    // The MIDI key this voice sounds: the channel decides which index counts.
    int MidiKey() const
    {
        return nChannel == kPercussionChannel ? nPercussion + kFirstPercussionKey : nNote + kFirstNoteKey;
    }

    // The voice as the engine plays it.
    EngineVoice Played() const;

    // This voice with the key index its channel does not use, and so does
    // not play, taken from `held`.
    TickSound WithUnusedKeyOf(const TickSound& held) const
    {
        TickSound merged = *this;
        if (nChannel == kPercussionChannel)
            merged.nNote = held.nNote;
        else
            merged.nPercussion = held.nPercussion;
        return merged;
    }

    // Side stick (key 37) on the measure beat, low wood block (key 77) on the
    // others.
    static TickSound DefaultMeasure() { return {kMidi, QStringLiteral("m_beat.wav"), kPercussionChannel, 0, 51, 2, 127}; }
    static TickSound DefaultOther() { return {kMidi, QStringLiteral("o_beat.wav"), kPercussionChannel, 0, 39, 42, 127}; }
};

// A voice as the engine plays it: the MIDI key in place of the two indexes.
struct EngineVoice {
    int nKind = TickSound::kMidi;
    QString strWaveFile;
    int nChannel = TickSound::kPercussionChannel;
    int nProgram = 0;
    int nKey = 0;
    unsigned nVelocity = 127;
};

inline EngineVoice TickSound::Played() const
{
    return {nKind, strWaveFile, nChannel, nInstrument, MidiKey(), nVelocity};
}
