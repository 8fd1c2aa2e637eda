#pragma once

#include "text/field/TextFormats.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vx {

// One character of a text field and the formats it points to.
struct TextChar {
    char16_t code = 0;
    uint16_t run = 0;
    uint16_t paragraph = 0;
};

// The characters of a text field with their run and paragraph formats. The format tables
// hold each distinct format once; cells address them by 16-bit index.
//
// A long-lived field that keeps receiving new formats (a log with coloured lines, a ticker
// with links) would run out of indexes: the tables are rebuilt from the formats still in
// use when the text is replaced or when a table fills up, so an index always names the
// format it was given for.
class StyledText {
public:
    static constexpr size_t kFormatLimit = 0xFFFF;

    StyledText();

    const std::vector<TextChar>& chars() const { return m_chars; }
    size_t size() const { return m_chars.size(); }
    std::u16string text() const;

    const RunFormat& runFormat(uint16_t index) const { return m_runs[index]; }
    const ParagraphFormat& paragraphFormat(uint16_t index) const { return m_paragraphs[index]; }
    size_t runFormatCount() const { return m_runs.size(); }
    size_t paragraphFormatCount() const { return m_paragraphs.size(); }

    // The index of an equal format, or of a new copy.
    uint16_t addRunFormat(const RunFormat& format);
    uint16_t addParagraphFormat(const ParagraphFormat& format);

    // Inserts characters at a position (clamped to the text) in the given formats.
    void insert(size_t position, const std::u16string& text, const RunFormat& run, const ParagraphFormat& paragraph);
    // Removes every character and every format no longer needed.
    void clear();

private:
    void compactRuns();
    void compactParagraphs();

    std::vector<TextChar> m_chars;
    std::vector<RunFormat> m_runs;
    std::vector<ParagraphFormat> m_paragraphs;
    // Lookup from a format's key text to its index, so that adding is not a linear search.
    std::map<std::string, uint16_t> m_runIndex;
    std::map<std::string, uint16_t> m_paragraphIndex;
};

}  // namespace vx
