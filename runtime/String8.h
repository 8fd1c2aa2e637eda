#pragma once

// String8: the growable 8-bit string in which URLs, query strings, paths, configuration
// lines, HTML and diagnostic text are built. The bytes are UTF-8 or system-code-page text
// as the caller decides. The buffer comes from textAlloc (the size-class heap) and is freed
// when the string is destroyed; detachBuffer hands it to a new owner instead.
//
// A string may be without a buffer (empty, text() is null) or hold an empty text in a buffer
// of its own; equals tells the two apart. When a buffer cannot be grown, appends leave the
// string as it was and assignments leave it without a buffer.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vx {

class String8;

// One argument of String8::format: a 32-bit integer or a text. Integer types wider than 32
// bits are refused at compile time, so a 64-bit value is never read as half of itself.
struct FormatArg {
    enum class Kind : uint8_t { Integer, Text };

    template <typename T>
        requires std::is_integral_v<T> || std::is_enum_v<T>
    FormatArg(T value) : kind(Kind::Integer), integer(int32_t(value))
    {
        static_assert(sizeof(T) <= 4, "format arguments are 32-bit integers: narrow the value explicitly");
    }
    FormatArg(const char* value) : kind(Kind::Text), text(value) {}
    FormatArg(char* value) : kind(Kind::Text), text(value) {}
    FormatArg(std::nullptr_t) : kind(Kind::Text), text(nullptr) {}
    FormatArg(const String8& value);

    Kind kind;
    int32_t integer = 0;
    const char* text = nullptr;
};

class String8 {
public:
    // Without a buffer.
    String8() = default;
    // A copy of the text; null gives an empty text in a 1-byte buffer.
    explicit String8(const char* text);
    // A copy of the other's text, or without a buffer when the other has none.
    String8(const String8& other);
    String8(String8&& other) noexcept;
    String8& operator=(const String8& other)
    {
        assignString(other);
        return *this;
    }
    String8& operator=(String8&& other) noexcept;
    ~String8();

    // --- Contents -------------------------------------------------------------------------
    const char* text() const { return m_buffer; }  // null when there is no buffer
    int32_t length() const { return m_length; }
    int32_t capacity() const { return m_capacity; }
    bool hasBuffer() const { return m_buffer != nullptr; }

    // Makes raw storage an empty string without a buffer (frees nothing).
    void initEmpty();
    // A new copy of the text, or of the empty text when there is no buffer.
    char* copyText() const;
    // Hands the buffer (possibly null) to the caller, who frees it with textFree; the string
    // is left without a buffer.
    char* detachBuffer();

    // --- Assignment -----------------------------------------------------------------------
    void assign(const char* text);
    void assignN(const char* text, int32_t n);
    String8& assignFrom(const char* text);
    void assignString(const String8& other);
    // Bytes start..end inclusive (end -1: the last byte), or an empty string without a buffer
    // when the range does not lie in the text.
    String8 substring(int32_t start, int32_t end) const;
    void truncate(int32_t n);

    // --- Appending ------------------------------------------------------------------------
    void append(const char* text);
    void appendString(const String8& other);
    void appendChar(char c);
    // The first three bytes of the text (fewer when the text is shorter).
    void appendThreeChars(const char* text);
    // Radix 2 to 36, lower-case digits, '-' before a negative value's magnitude.
    void appendInt(int32_t value, int32_t radix);
    // Two upper-case hexadecimal digits, high nibble first.
    void appendHexByte(uint8_t byte);

    // Directives after '%': d (decimal), 2 (decimal, "0" before values below 10), s (text),
    // c (low byte), b ("t" or "f"), 3 (first three bytes of a text). Each consumes one
    // argument; any other character after '%' appends nothing and consumes nothing. An
    // argument of the wrong kind, or a missing one, appends nothing.
    template <typename... Args>
    void format(const char* fmt, const Args&... args)
    {
        clear();
        appendFormat(fmt, args...);
    }
    template <typename... Args>
    void appendFormat(const char* fmt, const Args&... args)
    {
        if constexpr (sizeof...(Args) == 0) {
            formatArgs(fmt, nullptr, 0);
        } else {
            const FormatArg list[] = {FormatArg(args)...};
            formatArgs(fmt, list, sizeof...(Args));
        }
    }
    void formatArgs(const char* fmt, const FormatArg* args, size_t count);

    // --- Queries --------------------------------------------------------------------------
    bool equals(const String8& other) const;
    // NaN outside the text, else the byte read as a signed 8-bit value.
    double charAt(int32_t position) const;
    void toLowerInPlace();

    // --- URLs -----------------------------------------------------------------------------
    // Letters and digits unchanged, a space as '+' when spaceAsPlus, every other byte as %XX.
    // From movie version 6 with useCodepage the UTF-8 text is first converted to the system
    // code page.
    void appendUrlEncoded(const char* text, int32_t version, bool spaceAsPlus, bool useCodepage);
    // A new text with the string percent-encoded by UTF-8 sequences, null when empty.
    char* percentEncode(bool escapeAll) const;

    // Building a query string from name/value pairs, as for an object's members: whether the
    // text already holds '=', '&' or '?' once read as text of the movie version (then the
    // first pair starts with '&' instead of '?'), and the appending of one pair.
    bool queryHasSeparator(int32_t version) const;
    void appendQueryPair(const char* name, const char* value, int32_t version, bool useCodepage,
                         bool noQuestionMark, bool& first);

private:
    void clear();
    void appendBytes(const char* bytes, int32_t n);
    bool growTo(int64_t newCapacity);

    char* m_buffer = nullptr;
    int32_t m_length = 0;
    int32_t m_capacity = 0;
};

inline FormatArg::FormatArg(const String8& value) : kind(Kind::Text), text(value.text()) {}

}  // namespace vx
