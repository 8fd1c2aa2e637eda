#include "platform/SystemInfo.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>

namespace vx {

std::string operatingSystemName()
{
    // The family only, as the other systems' names give it; a kernel release would tell
    // servers more than they need and change with every update.
    struct utsname name {};
    if (uname(&name) == 0 && std::strcmp(name.sysname, "Linux") != 0 && name.sysname[0])
        return name.sysname;
    return "Linux";
}

std::string languageCodeForLocale(const std::string& locale)
{
    // The portable locale, with or without a codeset ("C.UTF-8"), speaks English.
    const std::string base = locale.substr(0, locale.find_first_of(".@"));
    if (base == "C" || base == "POSIX")
        return "en";
    // "ll_CC.codeset@modifier": the language and the country.
    std::string language, country;
    size_t i = 0;
    while (i < locale.size() && locale[i] >= 'a' && locale[i] <= 'z')
        language += locale[i++];
    if (i < locale.size() && locale[i] == '_') {
        ++i;
        while (i < locale.size() && locale[i] >= 'A' && locale[i] <= 'Z')
            country += locale[i++];
    }
    if (language == "zh")
        return country == "TW" || country == "HK" || country == "MO" ? "zh-TW" : "zh-CN";
    if (language == "nb" || language == "nn")
        return "no";
    static constexpr const char* kKnown[] = {"cs", "da", "de", "en", "es", "fi", "fr", "hu", "it",
                                             "ja", "ko", "nl", "no", "pl", "pt", "ru", "sv", "tr"};
    for (const char* code : kKnown)
        if (language == code)
            return code;
    return "xu";
}

std::string userLanguageCode(int32_t movieVersion)
{
    const char* names[] = {"LC_ALL", movieVersion >= 7 ? "LC_MESSAGES" : "LC_CTYPE", "LANG"};
    for (const char* n : names) {
        const char* value = std::getenv(n);
        if (value && *value)
            return languageCodeForLocale(value);
    }
    return std::string();
}

std::string userInterfaceLanguage()
{
    static constexpr const char* kPages[] = {"en", "es", "de", "fr", "it", "ja", "ko", "zh-TW", "zh-CN"};
    const std::string code = userLanguageCode(7);
    for (const char* page : kPages)
        if (code == page)
            return code;
    return "en";
}

}  // namespace vx
