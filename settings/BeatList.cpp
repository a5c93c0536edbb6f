#include "BeatList.h"

#include "Profile.h"
#include "ProfileLayout.h"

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
    const int count = profile.getProfileInt(ProfileLayout::kSettings, ProfileLayout::kBeatListNum, 0);
    if (count >= 1 && count <= kMaxBeatListEntries) {
        for (int i = 0; i < count; ++i) {
            const int packed = profile.getProfileInt(ProfileLayout::kBeatListSection, EntryKey(i), 0);
            if (const auto signature = BeatSignature::FromPacked(packed))
                list.push_back(*signature); // duplicates stay
        }
    }
    if (list.empty()) {
        SetDefaultBeatList(list);
        SaveBeatList(list, profile);
        selected = 0;
        return;
    }
    selected = profile.getProfileInt(ProfileLayout::kSettings, ProfileLayout::kSelectedBeat, 0);
    if (selected < 0 || selected >= static_cast<int>(list.size()))
        selected = 0;
}
