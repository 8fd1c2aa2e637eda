/*
 * Converts between a script's text format, in points and pixels with a flag per attribute, and the
 * run and paragraph formats a field keeps in twips. Writing changes only attributes whose flag is
 * set, so a partial format leaves the rest of a run or paragraph as it was. Reading one run or
 * paragraph overwrites that whole group and sets its flags; reading a range merges such full reads
 * into one answer. For ranges, the field walks its own text and hands each pair of formats to a
 * callback given here.
 */
#include "text/field/TextFormat.h"

#include "runtime/CString.h"
#include "runtime/Numeric.h"
#include "text/field/EditText.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

constexpr size_t kFontNameLimit = 128;
constexpr size_t kUrlLimitBeforeVersion8 = 128;
constexpr size_t kTargetLimit = 31;

// Indexed by ParagraphAlign, so the order must stay that of the enum: right is 1 and center is 2.
const char* const kAlignNames[4] = {"left", "right", "center", "justify"};

// Twips to whole pixels, truncated toward zero.
int32_t pixels(int32_t twips) { return twips / 20; }

}  // namespace

void TextFormat::setAlignByName(const char* name)
{
    if (!name)
        return;
    for (int32_t i = 0; i < 4; ++i) {
        if (equalsNoCase(name, kAlignNames[i])) {
            align = i;
            flags |= kAlign;
            return;
        }
    }
}

// A value outside 0..3 takes the nearest name, so 7 gives "justify" and -1 gives "left".
const char* TextFormat::alignName(int32_t value) { return kAlignNames[std::clamp(value, 0, 3)]; }

void TextFormat::applyToRun(RunFormat& run, int32_t version) const
{
    if (has(kFont))
        run.fontName = font.substr(0, std::min(font.size(), kFontNameLimit));
    // The product is taken in 64 bits so that a huge size cannot overflow before the clamp: 12
    // becomes -240, 0 becomes -20 and 500 becomes -2540.
    if (has(kSize))
        run.size = -std::clamp(int64_t(size) * 20, int64_t(kMinRunSize), int64_t(kMaxRunSize));
    if (has(kBold))
        run.bold = bold;
    if (has(kItalic))
        run.italic = italic;
    if (has(kUnderline))
        run.underline = underline;
    if (has(kKerning))
        run.kerning = kerning;
    if (has(kLetterSpacing))
        run.letterSpacing = roundToInt32(letterSpacing * 20);
    // The run is made opaque whatever the top byte of the script's colour holds.
    if (has(kColor))
        run.color = 0xFF000000u | (color & 0xFFFFFFu);
    // An empty url whose flag is set removes the link from version 7 on; in older versions it
    // leaves the run's link alone.
    if (has(kUrl)) {
        if (!url.empty())
            run.url = version < 8 ? url.substr(0, std::min(url.size(), kUrlLimitBeforeVersion8)) : url;
        else if (version >= 7)
            run.url.clear();
    }
    // Empty targets follow the same version rule as urls, but the length limit, in bytes, holds in
    // every version.
    if (has(kTarget)) {
        if (!target.empty())
            run.target = target.substr(0, std::min(target.size(), kTargetLimit));
        else if (version >= 7)
            run.target.clear();
    }
}

void TextFormat::applyToParagraph(ParagraphFormat& paragraph) const
{
    // Saturates instead of wrapping: 200000000 pixels would be 4000000000 twips and is held to
    // INT32_MAX.
    auto twips = [](int32_t px) { return int32_t(std::clamp(int64_t(px) * 20, int64_t(INT32_MIN), int64_t(INT32_MAX))); };
    if (has(kAlign))
        paragraph.align = uint8_t(std::clamp(align, 0, 3));
    if (has(kLeftMargin))
        paragraph.leftMargin = twips(leftMargin);
    if (has(kRightMargin))
        paragraph.rightMargin = twips(rightMargin);
    if (has(kIndent))
        paragraph.indent = twips(indent);
    if (has(kLeading))
        paragraph.leading = twips(leading);
    if (has(kBlockIndent))
        paragraph.blockIndent = twips(blockIndent);
    // The list is replaced as a whole, so a set but empty list removes the paragraph's stops.
    if (has(kTabStops)) {
        paragraph.tabStops.clear();
        for (int32_t t : tabStops)
            paragraph.tabStops.push_back(twips(t));
    }
    if (has(kBullet))
        paragraph.bullet = bullet;
}

void TextFormat::readRun(const RunFormat& run, int32_t)
{
    font = run.fontName;
    // Negated twips are divided by 20, so -240 reads as 12 and the unset -1 reads as 0; a positive
    // size is divided by 10 instead.
    size = run.size <= 0 ? -run.size / 20 : run.size / 10;
    color = run.color & 0xFFFFFFu;
    bold = run.bold;
    italic = run.italic;
    underline = run.underline;
    kerning = run.kerning;
    // Keeps the fraction, unlike the whole-pixel paragraph lengths: 30 twips read as 1.5 here but
    // as 1 for a margin.
    letterSpacing = run.letterSpacing * 0.05;
    url = run.url;
    target = run.target;
    flags |= kRunFlags;
}

void TextFormat::readParagraph(const ParagraphFormat& paragraph)
{
    align = paragraph.align;
    leftMargin = pixels(paragraph.leftMargin);
    rightMargin = pixels(paragraph.rightMargin);
    indent = pixels(paragraph.indent);
    leading = pixels(paragraph.leading);
    blockIndent = pixels(paragraph.blockIndent);
    tabStops.clear();
    for (int32_t t : paragraph.tabStops)
        tabStops.push_back(pixels(t));
    bullet = paragraph.bullet;
    flags |= kParagraphFlags;
}

void TextFormat::applyToRange(EditText& field, int32_t from, int32_t to) const
{
    const int32_t version = field.version();
    field.restyleRange(from, to, [&](RunFormat& run, ParagraphFormat& paragraph) {
        applyToRun(run, version);
        applyToParagraph(paragraph);
    });
}

void TextFormat::applyToNewText(EditText& field) const
{
    // Starting from the field's current format keeps whatever this format leaves unset; the
    // changed copy takes effect when it is handed back.
    RunFormat run = field.currentFormat().format;
    applyToRun(run, field.version());
    field.setCurrentFormat(run);
    ParagraphFormat paragraph = field.defaultParagraph();
    applyToParagraph(paragraph);
    field.setDefaultParagraph(paragraph);
}

void TextFormat::readNewText(const EditText& field)
{
    readRun(field.currentFormat().format, field.version());
    readParagraph(field.defaultParagraph());
}

// The flags should be clear on entry: an attribute already set is compared with the range as if an
// earlier format had supplied it.
void TextFormat::readRange(EditText& field, int32_t from, int32_t to)
{
    // An attribute taken from the first format stays set while every later one agrees;
    // once two differ it is unset for the rest of the range.
    uint32_t mixed = 0;
    const RunFormat* lastRun = nullptr;
    const ParagraphFormat* lastParagraph = nullptr;
    const int32_t version = field.version();
    // For bold, plain, bold text the first run sets the flag, the second clears it and marks it
    // mixed, and the third stops at the mixed test. Without that mark the third would set bold
    // again.
    auto merge = [&](uint32_t flag, auto& mine, const auto& theirs) {
        if (mixed & flag)
            return;
        if (!(flags & flag)) {
            mine = theirs;
            flags |= flag;
        } else if (!(mine == theirs)) {
            flags &= ~flag;
            mixed |= flag;
        }
    };
    field.visitRange(from, to, [&](const RunFormat& run, const ParagraphFormat& paragraph) {
        // Skips a format object just merged, compared by address. This only saves work, since
        // merging equal values again changes nothing.
        if (&run != lastRun) {
            lastRun = &run;
            // Values are compared after conversion to script units, so runs of -240 and -250 both
            // read as 12 points and count as agreeing.
            TextFormat r;
            r.readRun(run, version);
            merge(kFont, font, r.font);
            merge(kSize, size, r.size);
            merge(kColor, color, r.color);
            merge(kBold, bold, r.bold);
            merge(kItalic, italic, r.italic);
            merge(kUnderline, underline, r.underline);
            merge(kKerning, kerning, r.kerning);
            merge(kLetterSpacing, letterSpacing, r.letterSpacing);
            merge(kUrl, url, r.url);
            merge(kTarget, target, r.target);
        }
        if (&paragraph != lastParagraph) {
            lastParagraph = &paragraph;
            TextFormat p;
            p.readParagraph(paragraph);
            merge(kAlign, align, p.align);
            merge(kLeftMargin, leftMargin, p.leftMargin);
            merge(kRightMargin, rightMargin, p.rightMargin);
            merge(kIndent, indent, p.indent);
            merge(kLeading, leading, p.leading);
            merge(kBlockIndent, blockIndent, p.blockIndent);
            merge(kTabStops, tabStops, p.tabStops);
            merge(kBullet, bullet, p.bullet);
        }
    });
}

}  // namespace vx
