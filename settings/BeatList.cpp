#include "BeatList.h"

#include "resources/Profile.h"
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
    selected = 0;
    const int count = profile.getProfileInt(ProfileLayout::kSettings, ProfileLayout::kBeatListNum, 0);
    if (count >= 1 && count <= kMaxBeatListEntries) {
        for (int i = 0; i < count; ++i) {
            const int packed = profile.getProfileInt(ProfileLayout::kBeatListSection, EntryKey(i), 0);
            if (const auto signature = BeatSignature::FromPacked(packed))
                list.push_back(*signature); // duplicates stay
        }
    }
    // "SelectedBeat" is an index into the list as read here, without the
    // entries left out.
    const int stored = profile.getProfileInt(ProfileLayout::kSettings, ProfileLayout::kSelectedBeat, 0);
    if (list.empty()) {
        SetDefaultBeatList(list);
        SaveBeatList(list, profile);
        // The list starts over at its first entry, and so does the stored
        // index, which named an entry of the list now gone.
        if (stored != 0)
            ProfileLayout::WriteSelectedBeat(profile, 0);
        return;
    }
    if (stored >= 0 && stored < static_cast<int>(list.size()))
        selected = stored;
}
