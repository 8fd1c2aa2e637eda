/*
 * Looks up character codes in two kinds of table and shortens UTF-8 labels to a pixel width.
 * Shortening guesses from the average character width how many characters to drop, measures the
 * result and drops one more at a time until it fits, then moves the cut to a separator if there is
 * one to use. Positions are byte offsets, moved by whole characters or set from separator
 * searches.
 */
#include "text/field/TextHelpers.h"

#include "runtime/TextEncoding.h"

#include <algorithm>

namespace vx {

bool wideTableContains(const char16_t* table, char16_t code, int32_t n)
{
    // With n of 0, hi starts at -1 and the answer is false without reading the table.
    int32_t lo = 0, hi = n - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (table[mid] == code)
            return true;
        if (table[mid] < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return false;
}

bool multibyteTableContains(const uint8_t* table, char16_t code)
{
    // A single-byte code has lead 0. With the table 1 0x81 2 0x41 0x43 0, code 0x8142 is found:
    // its lead matches 0x81 and 0x42 lies in the range.
    uint8_t lead = uint8_t(code >> 8), trail = uint8_t(code & 0xff);
    int32_t currentLead = 0;  // entries before any lead byte are single-byte codes
    for (const uint8_t* p = table; *p != 0;) {
        if (*p == 1) {
            // A marker cut short by a zero ends the search, so p cannot step past the terminator.
            if (p[1] == 0)
                break;
            currentLead = p[1];
            p += 2;
        } else if (*p == 2) {
            if (p[1] == 0 || p[2] == 0)
                break;
            if (currentLead == lead && trail >= p[1] && trail <= p[2])
                return true;
            p += 3;
        } else {
            if (currentLead == lead && trail == *p)
                return true;
            ++p;
        }
    }
    return false;
}

namespace {

// Character steps over UTF-8 that stay inside [0, size].
size_t stepBack(std::string_view text, size_t position)
{
    if (position == 0)
        return 0;
    --position;
    // Continuation bytes have the form 10xxxxxx; passing over them lands on the byte that starts
    // the character.
    while (position > 0 && (uint8_t(text[position]) & 0xC0) == 0x80)
        --position;
    return position;
}

size_t stepForward(std::string_view text, size_t position)
{
    if (position >= text.size())
        return text.size();
    // At least one byte is taken so that callers' loops advance, and a sequence cut off by the end
    // of the text stops there.
    return std::min(text.size(), position + size_t(std::max(1, utf8SequenceLength(uint8_t(text[position])))));
}

// Steps back n characters; false when the start comes first.
bool stepBackCount(std::string_view text, size_t& position, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (position == 0)
            return false;
        position = stepBack(text, position);
    }
    return true;
}

}  // namespace

std::string fitTextWithEllipsis(TextMeasurer& measurer, std::string_view text, char separator, int32_t maxWidth,
                                EllipsisMode mode)
{
    const int32_t limit = maxWidth - 5;
    int32_t width = measurer.textWidth(text);
    if (width <= limit)
        return std::string(text);
    int32_t average = std::max(1, measurer.averageCharWidth());
    // For a width of 300, a limit of 200 and an average of 8, 100 / 8 gives 12, 1.2 times that
    // truncates to 14, and n is 17.
    int32_t n = 3 + int32_t(1.2 * double((width - limit) / average));
    const std::string dots = "...";

    if (mode == EllipsisMode::CutMiddle) {
        size_t tail = text.rfind(separator);
        bool withTail = false;
        size_t headEnd = 0;
        if (tail != std::string_view::npos && tail != 0) {
            size_t probe = tail;
            // The tail is kept only if n characters can be dropped before it and two more still
            // remain ahead of them; otherwise the cut falls at the end of the text.
            if (stepBackCount(text, probe, n)) {
                size_t beyond = probe;
                if (stepBackCount(text, beyond, 2)) {
                    withTail = true;
                    headEnd = probe;
                }
            }
        }
        if (!withTail) {
            headEnd = text.size();
            if (!stepBackCount(text, headEnd, n))
                headEnd = 0;
        }
        std::string_view tailText = withTail ? text.substr(tail) : std::string_view();
        auto compose = [&] { return std::string(text.substr(0, headEnd)) + dots + std::string(tailText); };
        std::string result = compose();
        while (headEnd > 0 && measurer.textWidth(result) > limit) {
            headEnd = stepBack(text, headEnd);
            result = compose();
        }
        // Cuts the head back to just after its last separator, so "a/bc" becomes "a/"; a head
        // without one stays as it is.
        if (withTail && headEnd > 0 && text[headEnd - 1] != separator) {
            size_t last = text.substr(0, headEnd).rfind(separator);
            if (last != std::string_view::npos) {
                headEnd = last + 1;
                result = compose();
            }
        }
        return result;
    }

    // Cut at the start.
    size_t start = 0;
    for (int32_t i = 0; i < n && start < text.size(); ++i)
        start = stepForward(text, start);
    std::string result = dots + std::string(text.substr(start));
    while (start < text.size() && measurer.textWidth(result) > limit) {
        start = stepForward(text, start);
        result = dots + std::string(text.substr(start));
    }
    // A cut inside a piece drops the rest of it with its separator: with '.', "ample.host.net"
    // becomes "...host.net". If no separator follows, the partial piece stays.
    if (start > 0 && start < text.size() && text[start - 1] != separator) {
        size_t next = text.find(separator, start);
        if (next != std::string_view::npos)
            result = dots + std::string(text.substr(next + 1));
    }
    return result;
}

}  // namespace vx
