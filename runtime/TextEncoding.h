#pragma once

// Conversions between UTF-8, UTF-16 and the Windows code pages, the UTF-16 comparison
// helpers and the Unicode case tables.
//
// The UTF-8 codec never fails: what it cannot decode becomes U+FFFD. It handles the Basic
// Multilingual Plane only: sequences of four bytes or more decode to U+FFFD, and UTF-16
// surrogates are encoded one by one as three-byte sequences. Overlong forms are accepted.
// Every text returned here is a new textAlloc block (the size-class heap) owned by the
// caller.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

// Text type codes of convertText and textTypeFromByteOrderMark.
enum TextType : int32_t {
    kTextUtf8 = 0,          // copied unchanged
    kTextUtf16BE = 1,
    kTextUtf16LE = 2,
    kTextCodePage1252 = 3,
    kTextCodePage932 = 4,
    kTextKeyboardCodePage = 5,  // the code page of the current keyboard layout
    kTextSystemCodePage = 6,    // the system ANSI code page
};

// --- UTF-8 -------------------------------------------------------------------------------

// Sequence length announced by a first byte: below 0xC0 1, then 2, 3, 4, 5, 6. A
// continuation byte met where a sequence should start is therefore a one-byte sequence.
int32_t utf8SequenceLength(uint8_t firstByte);

// Decodes the sequence at the position: returns its table length, always. Bytes below 0xC0
// are their own unit; a two- or three-byte sequence whose following bytes are not all
// 0x80-0xBF, and every longer sequence, give U+FFFD. Reading stops at a zero byte, so a
// sequence cut short by the terminator is never read past it (its length is still the
// table's: callers that walk a zero-terminated text bound the walk by its length).
int32_t utf8Decode(const char* position, char16_t* unit);
// The length when the whole sequence lies before limit; otherwise 0 and the unit U+FFFD
// (0 when the byte at the position is 0).
int32_t utf8DecodeChecked(const char* position, const char* limit, char16_t* unit);
// The start of the n-th character before position, not going below begin; position itself
// for n = 0; null when begin would be passed.
const char* utf8StepBack(const char* position, int32_t n, const char* begin);
// Bytes written (1 to 3), 0 when they do not fit before outEnd.
int32_t utf8Encode(uint32_t unit, char* out, char* outEnd);
int32_t utf8EncodeChar(uint32_t unit, char* out, char* outEnd);

// Without out, the bytes needed (0 when they would pass INT32_MAX); otherwise the bytes
// written, or 0 (and an empty output) when outSize runs out. Writes no terminator.
int32_t utf16ToUtf8(const char16_t* units, int32_t count, char* out, int32_t outSize);
// Well-formed UTF-8 for the desktop and its files, beyond the player's own texts: a
// surrogate pair is one four-byte character and a lone surrogate becomes U+FFFD.
std::string wellFormedUtf8(const char16_t* units, size_t count);
// Without out, the number of sequences when the last one ends exactly at the end of the
// text, else 0. With out: the units written; a last sequence that would reach past the end
// writes a 0 unit that is counted; when capacity runs out, out[0] = 0 and the result is 0.
int32_t utf8ToUtf16(const char* text, int32_t byteLength, char16_t* out, int32_t capacity);

// A new zero-terminated UTF-16 text of a zero-terminated UTF-8 text.
char16_t* newUtf16FromText(const char* text);
// A new zero-terminated UTF-8 text; null or empty input gives an empty text; bigEndian
// byte-swaps the units first; null when the conversion produces nothing.
char* newTextFromUtf16(const char16_t* units, bool bigEndian);

bool isSevenBitText(const char* text);
char* strDupText(const char* text);

// --- Code pages --------------------------------------------------------------------------

// A new UTF-8 text of the given type; unknown types and empty input give an empty text.
// A UTF-16 text (types 1 and 2) must end with a zero unit.
char* convertText(const char* text, int32_t type);
// The same over at most byteLength bytes (outside data whose end is known but whose zero
// unit may be missing, such as a loaded file with a single zero byte after it).
char* convertTextN(const char* text, int32_t byteLength, int32_t type);
// Code-page bytes of type 3 to 6 to UTF-8; any failure gives an empty text.
char* codePageToUtf8(const char* text, int32_t type);
// UTF-8 to the system code page; 7-bit text is copied; failure gives an empty text.
char* utf8ToAnsi(const char* text);
// utf8ToAnsi below movie version 6, else a copy; null gives null.
char* textForVersion(const char* text, int32_t version);
// URL-variable text: copied, except that from version 6 with useCodepage a text with bytes
// above 0x7F is read as system-code-page bytes and converted to UTF-8.
char* convertUrlVariableText(const char* text, int32_t version, bool useCodepage);
// FE FF: 1, FF FE: 2, EF BB BF: 0, anything else: 6. The caller skips the mark.
int32_t textTypeFromByteOrderMark(const uint8_t* bytes, int32_t length);

// Whether the system code page is a double-byte one.
bool hasCodePageInfo();
// Whether the byte leads a double-byte character of the keyboard layout's code page (false
// unless the system code page is a double-byte one).
bool isDbcsLeadByte(uint8_t byte);

// Where the keyboard layout's code page comes from. Until the input-method service installs
// its own query, it is the system code page.
using CodePageQuery = uint32_t (*)();
void setKeyboardCodePageQuery(CodePageQuery query);
uint32_t keyboardCodePageForText();

// n bytes from offset as units: a lead byte of the system code page joins the byte after it
// into one unit (lead in the high 8 bits); a lead byte that is the last byte is dropped.
char16_t* multiByteToWide(const char* text, int32_t offset, int32_t n);
// count units from start as bytes: a unit of 256 or more as its high then its low byte.
char* wideToMultiByte(const char16_t* units, int32_t start, int32_t count);

// --- UTF-16 ------------------------------------------------------------------------------

int32_t wideLength(const char16_t* text);
int32_t wideCompare(const char16_t* a, const char16_t* b);
int32_t wideCompareN(const char16_t* a, const char16_t* b, int32_t n);
int32_t wideCompareNoCaseN(const char16_t* a, const char16_t* b, int32_t n);
void wideCopy(char16_t* destination, const char16_t* source);

char16_t toUpperCaseChar(char16_t unit);
char16_t toLowerCaseChar(char16_t unit);
void toUpperCaseWide(char16_t* units);
void toLowerCaseWide(char16_t* units);

// The case mapping of a unit of a legacy string, which holds the system code page's
// characters: a byte from 0x80 is mapped as the code page's character and written back
// as its byte, and stays when the mapped character has no single byte there (the micro
// sign, whose capital is Greek, in code page 1252); double-byte characters stay.
char16_t legacyCaseUnit(char16_t unit, bool upper);

}  // namespace vx
