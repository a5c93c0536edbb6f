#pragma once

#include <optional>

// One time signature: beats per measure over the note unit of one beat.
struct BeatSignature {
    int nBeats = 4; // 2..20
    int nUnit = 4;  // 2, 4 or 8

    friend bool operator==(const BeatSignature&, const BeatSignature&) = default;

    // The stored form: 4/4 is 404, 12/8 is 1208.
    int Packed() const { return nBeats * 100 + nUnit; }
    // The signature of a stored value, when it names one the program can
    // play (beats 2..20, unit 2, 4 or 8).
    static std::optional<BeatSignature> FromPacked(int value);
};
