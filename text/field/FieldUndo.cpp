/*
 * Turns two snapshots of a text field into one compact edit step, and rebuilds the earlier
 * snapshot from such a step. record() trims the cells both snapshots share at either end and keeps
 * what lies between. When an edit continues the newest step, it first reverts that step and
 * compares from there, so that one step spans both edits. Steps have to be reverted newest first,
 * each against the cells and images its edit left.
 */
#include "text/field/FieldUndo.h"

#include <algorithm>

namespace vx {

namespace {

// Run and paragraph count as well as the character, so a change of format alone is still an edit.
bool sameCell(const TextChar& a, const TextChar& b)
{
    return a.code == b.code && a.run == b.run && a.paragraph == b.paragraph;
}

}  // namespace

bool FieldUndo::joins(Kind last, Kind next)
{
    // Characters typed after a commit go on with it; a new composition starts afresh.
    switch (next) {
    case Kind::Typing: return last == Kind::Typing || last == Kind::Composition;
    case Kind::Backspace:
    case Kind::DeleteForward: return last == next;
    default: return false;
    }
}

// Puts `removed` in place of the inserted cells: with at 2, inserted 2 and removed "cd", "abXYe"
// becomes "abcde". Positions are clamped to the text, so a step that does not fit it cannot read
// past its end.
std::vector<TextChar> FieldUndo::revert(const Step& step, const std::vector<TextChar>& after)
{
    const size_t at = std::min(size_t(std::max(step.at, 0)), after.size());
    const size_t end = std::min(at + size_t(std::max(step.inserted, 0)), after.size());
    std::vector<TextChar> out;
    out.reserve(after.size() - (end - at) + step.removed.size());
    out.insert(out.end(), after.begin(), after.begin() + std::ptrdiff_t(at));
    out.insert(out.end(), step.removed.begin(), step.removed.end());
    out.insert(out.end(), after.begin() + std::ptrdiff_t(end), after.end());
    return out;
}

std::vector<InlineImage> FieldUndo::revertImages(const Step& step, const std::vector<InlineImage>& after)
{
    const size_t at = size_t(std::max(step.at, 0));
    const size_t end = at + size_t(std::max(step.inserted, 0));
    std::vector<InlineImage> out;
    out.reserve(after.size() + step.removedImages.size());
    for (const InlineImage& image : after)
        if (image.position < at)
            out.push_back(image);
    out.insert(out.end(), step.removedImages.begin(), step.removedImages.end());
    for (const InlineImage& image : after)
        if (image.position >= end) {
            out.push_back(image);
            // Moves an image behind the edit by the difference in length: with at 2, inserted 1
            // and three removed cells, an image at 5 goes back to 5 - 3 + 2 + 3 = 7.
            out.back().position = image.position - end + at + step.removed.size();
        }
    return out;
}

void FieldUndo::record(Kind kind, const State& before, const State& after)
{
    Step step;
    step.kind = kind;
    step.selectionStart = before.selectionStart;
    step.selectionEnd = before.selectionEnd;
    const std::vector<TextChar>* from = &before.cells;
    const std::vector<InlineImage>* fromImages = &before.images;
    std::vector<TextChar> joined;
    std::vector<InlineImage> joinedImages;
    if (!m_steps.empty()) {
        const Step& last = m_steps.back();
        if (m_open && joins(last.kind, kind) && last.afterStart == before.selectionStart &&
            last.afterEnd == before.selectionEnd) {
            // One edit from where the last one started.
            joined = revert(last, before.cells);
            joinedImages = revertImages(last, before.images);
            from = &joined;
            fromImages = &joinedImages;
            // The joined step keeps the first edit's kind, so typing after a commit stays a
            // Composition, which more typing can join but a Backspace cannot.
            step.kind = last.kind;
            step.selectionStart = last.selectionStart;
            step.selectionEnd = last.selectionEnd;
        }
    }
    const std::vector<TextChar>& a = *from;
    const std::vector<TextChar>& b = after.cells;
    const size_t shorter = std::min(a.size(), b.size());
    size_t prefix = 0;
    while (prefix < shorter && sameCell(a[prefix], b[prefix]))
        ++prefix;
    size_t suffix = 0;
    // The limit keeps the two ends from overlapping: for "aa" becoming "aaa" the prefix takes 2
    // cells and the suffix none, which gives one cell inserted at 2.
    while (suffix < shorter - prefix && sameCell(a[a.size() - 1 - suffix], b[b.size() - 1 - suffix]))
        ++suffix;
    // An image goes only with the cell it stands on: the unchanged ends stop before the
    // first image an end does not keep where it was.
    const std::vector<InlineImage>& ia = *fromImages;
    const std::vector<InlineImage>& ib = after.images;
    size_t k = 0;
    while (k < ia.size() && k < ib.size() && ia[k].position == ib[k].position && ia[k].position < prefix)
        ++k;
    if (k < ia.size())
        prefix = std::min(prefix, ia[k].position);
    if (k < ib.size())
        prefix = std::min(prefix, ib[k].position);
    suffix = std::min(suffix, shorter - prefix);
    k = 0;
    // Distance from the end of the text, counting the image's own cell: an image at 7 of 10 cells
    // gives 3, so a suffix of 3 would include it and is cut to 2. A position past the end gives 0.
    auto fromEnd = [](const std::vector<InlineImage>& images, size_t k, size_t length) {
        return length - std::min(images[images.size() - 1 - k].position, length);
    };
    while (k < ia.size() && k < ib.size() && fromEnd(ia, k, a.size()) == fromEnd(ib, k, b.size()) &&
           fromEnd(ia, k, a.size()) <= suffix)
        ++k;
    for (size_t left : {k < ia.size() ? fromEnd(ia, k, a.size()) : 0, k < ib.size() ? fromEnd(ib, k, b.size()) : 0})
        if (left > 0 && left <= suffix)
            suffix = left - 1;
    const bool joining = from == &joined;
    if (prefix == a.size() && a.size() == b.size()) {
        // Nothing changed: an edit that put back what the one it joins made is no edit.
        if (joining)
            m_steps.pop_back();
        return;
    }
    step.at = int32_t(prefix);
    step.removed.assign(a.begin() + std::ptrdiff_t(prefix), a.end() - std::ptrdiff_t(suffix));
    step.inserted = int32_t(b.size() - suffix - prefix);
    for (const InlineImage& image : *fromImages)
        if (image.position >= prefix && image.position < a.size() - suffix)
            step.removedImages.push_back(image);
    step.afterStart = after.selectionStart;
    step.afterEnd = after.selectionEnd;
    if (joining)
        m_steps.pop_back();
    m_steps.push_back(std::move(step));
    m_open = true;
    while (m_steps.size() > kDepth)
        m_steps.pop_front();
}

bool FieldUndo::take(Step& out)
{
    if (m_steps.empty())
        return false;
    out = std::move(m_steps.back());
    m_steps.pop_back();
    // Without this the next edit could join the step that is now newest, although an undo lies
    // between them.
    m_open = false;
    return true;
}

}  // namespace vx
