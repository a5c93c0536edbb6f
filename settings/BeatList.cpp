#include "BeatList.h"

#include "resources/Profile.h"
#include "ProfileLayout.h"

#include <algorithm>
#include <optional>

namespace {

QString EntryKey(int index)
{
    return QStringLiteral("%1").arg(index, 2, 10, QLatin1Char('0'));
}

} // namespace

void SetDefaultBeatList(BeatList& list)
{
    list = {{4, 4}, {3, 4}, {6, 8}, {2, 4}};
}

void SaveBeatList(const BeatList& list, platform::Profile& profile)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        profile.writeProfileInt(ProfileLayout::kBeatListSection, EntryKey(static_cast<int>(i)), list[i].Packed());
    profile.writeProfileInt(ProfileLayout::kSettings, ProfileLayout::kBeatListNum, static_cast<int>(list.size()));
}

void LoadBeatList(BeatList& list, int& selected, platform::Profile& profile)
{
    list.clear();
    // "SelectedBeat" counts the stored entries, bad ones included: it keeps
    // naming the same signature when a bad entry is left out here, or when a
    // bad count makes the list start over from the defaults.
    const int stored = profile.getProfileInt(ProfileLayout::kSettings, ProfileLayout::kSelectedBeat, 0);
    const auto entry = [&profile](int i) {
        return BeatSignature::FromPacked(profile.getProfileInt(ProfileLayout::kBeatListSection, EntryKey(i), 0));
    };
    const std::optional<BeatSignature> chosen =
        stored >= 0 && stored < kMaxBeatListEntries ? entry(stored) : std::nullopt;
    selected = 0;
    const int count = profile.getProfileInt(ProfileLayout::kSettings, ProfileLayout::kBeatListNum, 0);
    if (count >= 1 && count <= kMaxBeatListEntries) {
        for (int i = 0; i < count; ++i) {
            if (const auto signature = entry(i)) {
                if (i == stored)
                    selected = static_cast<int>(list.size());
                list.push_back(*signature); // duplicates stay
            }
        }
    }
    if (list.empty()) {
        SetDefaultBeatList(list);
        SaveBeatList(list, profile);
        const auto found = chosen ? std::find(list.begin(), list.end(), *chosen) : list.end();
        selected = found != list.end() ? static_cast<int>(found - list.begin()) : 0;
    }
}
