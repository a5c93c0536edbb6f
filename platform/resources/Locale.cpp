/*
 * Turns POSIX locale names into numeric ids through a fixed table and keeps the id in use for the
 * process. The environment supplies the starting value when that id is first read or set; later
 * calls work on one atomic variable.
 */
#include "resources/Locale.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

struct LocaleEntry {
    std::string_view name; // language, or language_TERRITORY
    LCID lcid;
};

// Full names first; a bare language gives its primary locale.
constexpr LocaleEntry kLocales[] = {
    {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en_NZ", 5129}, {"en_IE", 6153},
    {"de_AT", 3079}, {"de_CH", 2055}, {"fr_BE", 2060}, {"fr_CA", 3084}, {"fr_CH", 4108},
    {"es_MX", 2058}, {"pt_PT", 2070}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_SG", 4100},
    {"nl_BE", 2067}, {"sv_FI", 2077},
    {"ar", 1025}, {"bg", 1026}, {"ca", 1027}, {"zh", 2052}, {"cs", 1029}, {"da", 1030},
    {"de", 1031}, {"el", 1032}, {"en", 1033}, {"es", 3082}, {"fi", 1035}, {"fr", 1036},
    {"he", 1037}, {"hu", 1038}, {"is", 1039}, {"it", 1040}, {"ja", 1041}, {"ko", 1042},
    {"nl", 1043}, {"nb", 1044}, {"no", 1044}, {"nn", 2068}, {"pl", 1045}, {"pt", 1046},
    {"ro", 1048}, {"ru", 1049}, {"hr", 1050}, {"sk", 1051}, {"sq", 1052}, {"sv", 1053},
    {"th", 1054}, {"tr", 1055}, {"id", 1057}, {"uk", 1058}, {"be", 1059}, {"sl", 1060},
    {"et", 1061}, {"lv", 1062}, {"lt", 1063}, {"fa", 1065}, {"vi", 1066}, {"hi", 1081},
    {"ms", 1086}, {"sr", 3098},
};

LCID lookup(std::string_view name)
{
    for (const LocaleEntry& entry : kLocales) {
        if (entry.name == name)
            return entry.lcid;
    }
    // No table entry has the id 0, so callers can take it as "not found".
    return 0;
}

std::atomic<LCID>& threadLocaleStorage()
{
    // Initialised once, even when several threads arrive together. Later changes to the
    // environment affect processLocale but not this value.
    static std::atomic<LCID> lcid{processLocale()};
    return lcid;
}

} // namespace

LCID lcidFromLocaleName(std::string_view name)
{
    // language[_territory][.codeset][@modifier]
    const std::size_t end = name.find_first_of(".@");
    // Without a '.' or '@' the end is npos, and substr then takes the whole name.
    const std::string_view base = name.substr(0, end);
    const std::string_view language = base.substr(0, base.find('_'));
    // "de_AT@euro" is found as de_AT and gives 3079; "de_LU.UTF-8" has no full entry and falls
    // back to de, 1031.
    if (const LCID full = lookup(base))
        return full;
    if (const LCID primary = lookup(language))
        return primary;
    return kLcidEnglish;
}

LCID processLocale()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first variable that is set decides, even if its name is unknown: LC_ALL=C gives 1033
        // whatever LANG says.
        if (value != nullptr && *value != '\0')
            return lcidFromLocaleName(value);
    }
    return kLcidEnglish;
}

LCID threadLocale()
{
    return threadLocaleStorage().load();
}

void setThreadLocale(LCID lcid)
{
    threadLocaleStorage().store(lcid);
}

} // namespace platform
