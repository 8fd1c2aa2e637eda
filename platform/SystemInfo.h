#pragma once
// What the player tells movies about the machine: the operating system's name and the
// user's language as a short language code.

#include <cstdint>
#include <string>

namespace vx {

// The system's family name: "Linux" (another kernel's own name elsewhere).
std::string operatingSystemName();

// The language code of a locale name such as "de_DE.UTF-8", "zh_TW" or "pt_BR": "zh-TW"
// for traditional Chinese (Taiwan, Hong Kong, Macau), "zh-CN" for other Chinese, the
// two-letter code of the languages the player knows ("cs", "da", "de", "en", "es",
// "fi", "fr", "hu", "it", "ja", "ko", "nl", "no", "pl", "pt", "ru", "sv", "tr"), "en"
// for the portable locale ("C", "POSIX", "C.UTF-8"), and "xu" for any other.
std::string languageCodeForLocale(const std::string& locale);

// The user's language code: from the message locale (LC_ALL, LC_MESSAGES, LANG) for
// movies of version 7 and later, from the character locale (LC_ALL, LC_CTYPE, LANG) below; empty when
// no locale is set at all.
std::string userLanguageCode(int32_t movieVersion);

// The language of the player's own web pages for the user: the message locale's code when
// the pages are written in it ("en", "es", "de", "fr", "it", "ja", "ko", "zh-TW" or
// "zh-CN"), else "en".
std::string userInterfaceLanguage();

}  // namespace vx
