/*
 * Stores text as cells that carry small indexes into two tables, one of run formats and one of
 * paragraph formats. Adding a format turns it into a key string and looks that up in a map, so an
 * equal format gets its existing index and a new one is appended. Compaction walks the cells,
 * renumbers them and rebuilds table and map together, which makes indexes held outside the cells
 * stale.
 */
#include "text/field/StyledText.h"

#include <algorithm>
#include <cstddef>

namespace vx {

namespace {

// The length prefix keeps neighbouring texts apart: "ab", "c" gives "2:ab1:c", while "a", "bc"
// gives "1:a2:bc".
void appendField(std::string& key, const std::string& text)
{
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

std::string keyOf(const RunFormat& f)
{
    std::string key;
    appendField(key, f.fontName);
    appendField(key, f.url);
    appendField(key, f.target);
    appendField(key, f.imageTag);
    key += std::to_string(f.size) + ',' + std::to_string(f.color) + ',' + std::to_string(f.letterSpacing) + ',' +
           char('0' + f.bold) + char('0' + f.italic) + char('0' + f.underline) + char('0' + f.kerning);
    return key;
}

// Equal keys mean equal formats here, so a field left out of the key would merge formats that
// differ in it. The tab stops come last because their number varies.
std::string keyOf(const ParagraphFormat& f)
{
    std::string key = std::to_string(f.align) + ',' + char('0' + f.bullet) + ',' + std::to_string(f.leftMargin) +
                      ',' + std::to_string(f.rightMargin) + ',' + std::to_string(f.indent) + ',' +
                      std::to_string(f.blockIndent) + ',' + std::to_string(f.leading) + ':';
    for (int32_t stop : f.tabStops)
        key += std::to_string(stop) + ',';
    return key;
}

// Keeps the formats cells use, renumbered; the lookup is rebuilt to match.
template <typename Format, typename Member>
void compact(std::vector<TextChar>& chars, std::vector<Format>& formats, std::map<std::string, uint16_t>& index,
             Member member)
{
    // New index by old index, -1 until a cell uses the format. Cells with 5, 2, 5 become 0, 1, 0.
    std::vector<int32_t> renumber(formats.size(), -1);
    std::vector<Format> kept;
    for (TextChar& cell : chars) {
        uint16_t& slot = cell.*member;
        if (renumber[slot] < 0) {
            renumber[slot] = int32_t(kept.size());
            kept.push_back(formats[slot]);
        }
        slot = uint16_t(renumber[slot]);
    }
    // A table is never left empty, so index 0 can be read even without text.
    if (kept.empty())
        kept.push_back(Format{});
    formats = std::move(kept);
    index.clear();
    for (size_t i = 0; i < formats.size(); ++i)
        index.emplace(keyOf(formats[i]), uint16_t(i));
}

}  // namespace

StyledText::StyledText() { clear(); }

std::u16string StyledText::text() const
{
    std::u16string result;
    result.reserve(m_chars.size());
    for (const TextChar& cell : m_chars)
        result.push_back(cell.code);
    return result;
}

uint16_t StyledText::addRunFormat(const RunFormat& format)
{
    std::string key = keyOf(format);
    auto found = m_runIndex.find(key);
    if (found != m_runIndex.end())
        return found->second;
    // Compaction comes before the append, as it may renumber the whole table.
    if (m_runs.size() >= kFormatLimit)
        compactRuns();
    if (m_runs.size() >= kFormatLimit)
        return uint16_t(m_runs.size() - 1);  // every index is in use: share the last format
    m_runs.push_back(format);
    m_runIndex.emplace(std::move(key), uint16_t(m_runs.size() - 1));
    return uint16_t(m_runs.size() - 1);
}

uint16_t StyledText::addParagraphFormat(const ParagraphFormat& format)
{
    std::string key = keyOf(format);
    auto found = m_paragraphIndex.find(key);
    if (found != m_paragraphIndex.end())
        return found->second;
    if (m_paragraphs.size() >= kFormatLimit)
        compactParagraphs();
    if (m_paragraphs.size() >= kFormatLimit)
        return uint16_t(m_paragraphs.size() - 1);
    m_paragraphs.push_back(format);
    m_paragraphIndex.emplace(std::move(key), uint16_t(m_paragraphs.size() - 1));
    return uint16_t(m_paragraphs.size() - 1);
}

void StyledText::insert(size_t position, const std::u16string& text, const RunFormat& run,
                        const ParagraphFormat& paragraph)
{
    // Each table compacts on its own, so adding the paragraph format cannot shift the run index
    // just taken.
    uint16_t runIndex = addRunFormat(run);
    uint16_t paragraphIndex = addParagraphFormat(paragraph);
    position = std::min(position, m_chars.size());
    std::vector<TextChar> cells;
    cells.reserve(text.size());
    for (char16_t code : text)
        cells.push_back(TextChar{code, runIndex, paragraphIndex});
    m_chars.insert(m_chars.begin() + std::ptrdiff_t(position), cells.begin(), cells.end());
}

// The cells go first: with none left, compaction drops every old format and leaves one default in
// each table.
void StyledText::clear()
{
    m_chars.clear();
    compactRuns();
    compactParagraphs();
}

void StyledText::compactRuns() { compact(m_chars, m_runs, m_runIndex, &TextChar::run); }
void StyledText::compactParagraphs() { compact(m_chars, m_paragraphs, m_paragraphIndex, &TextChar::paragraph); }

}  // namespace vx
