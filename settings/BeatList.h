#pragma once

// The user's ordered list of beat signatures, as the profile keeps it: one
// "BeatList" key per entry ("00", "01", ...) and "Settings"/"BeatListNum".

#include "BeatSignature.h"

#include <vector>

namespace platform {
class Profile;
}

using BeatList = std::vector<BeatSignature>;

// At most this many entries are read: every distinct signature once.
constexpr int kMaxBeatListEntries = 57;

// 4/4, 3/4, 6/8, 2/4.
void SetDefaultBeatList(BeatList& list);
// Writes every entry, then the count. Keys beyond the count stay in the store.
void SaveBeatList(const BeatList& list, platform::Profile& profile);
// Reads the list and the selected index, an index into the list as read
// (entries that are no valid signature left out). A count outside 1..57 or a
// list without a valid entry gives the default list, written back at once
// with index 0; otherwise an index outside the list gives 0.
void LoadBeatList(BeatList& list, int& selected, platform::Profile& profile);
