#pragma once

// Windows code pages on Linux: conversions through iconv, our own lead-byte tables for the
// double-byte code pages, and the one setting that names the "system code page".
//
// The system code page defaults to 1252; at first use it is taken from the locale
// (LC_ALL, LC_CTYPE, LANG) for Japanese (932), Korean (949) and Chinese (936, or 950 for
// Taiwan and Hong Kong). setSystemCodePage overrides it (settings and tests).

#include <cstdint>

namespace vx::platform {

uint32_t systemCodePage();
void setSystemCodePage(uint32_t codePage);
// Forgets an override so that the next systemCodePage reads the locale again.
void resetSystemCodePage();

// Whether characters of the code page can take two bytes (932, 936, 949, 950).
bool isDoubleByteCodePage(uint32_t codePage);
// Whether the byte leads a double-byte character of the code page (always false for a
// single-byte code page).
bool isCodePageLeadByte(uint32_t codePage, uint8_t byte);
// Whether the code page can be converted at all.
bool isKnownCodePage(uint32_t codePage);

// Code-page bytes to UTF-16, like the Windows conversion with no flags: bytes that do not
// form a character of the code page become U+FFFD (a single-byte code page's unassigned
// bytes become the unit of the same value). Returns the units written, or -1 when the code
// page is unknown or the output does not hold the result.
int32_t codePageToUtf16(uint32_t codePage, const char* bytes, int32_t byteCount, char16_t* out,
                        int32_t capacity);
// UTF-16 to code-page bytes: characters the code page cannot hold (and lone surrogates)
// become '?'. Returns the bytes written, or -1 when the code page is unknown or the output
// does not hold the result.
int32_t utf16ToCodePage(uint32_t codePage, const char16_t* units, int32_t count, char* out,
                        int32_t capacity);

}  // namespace vx::platform
