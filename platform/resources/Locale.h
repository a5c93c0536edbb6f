#pragma once

// Locale ids, the numbers the profile stores for a display language
// (1033 English (United States), 1042 Korean, ...).

#include <cstdint>
#include <string_view>

namespace platform {

using LCID = std::uint32_t;

constexpr LCID kLcidEnglish = 1033;
constexpr LCID kLcidKorean = 1042;

// The locale id of a POSIX locale name such as "ko_KR.UTF-8" or "de_AT@euro".
// "C", "POSIX", an empty or an unknown name give 1033.
LCID lcidFromLocaleName(std::string_view name);

// The display language of the process at start: the locale that governs
// messages (LC_ALL, else LC_MESSAGES, else LANG; an empty variable counts as
// unset), as a locale id.
LCID processLocale();

// The language that resource lookups pick from a module with several
// languages. Process-wide; starts as processLocale().
LCID threadLocale();
void setThreadLocale(LCID lcid);

} // namespace platform
