#pragma once
// The edits a user made to a text field, newest last, for Ctrl+Z to take back one at a time.
//
// An edit is kept as the difference between the field's cells before and after it: where
// they first differ, the cells it removed (with their formats and the inline images that
// stood on them) and how many it put in their place, and the selection before it. A run of
// typed characters is one edit, and so is a run of Backspace or of Delete presses: an edit
// of the same kind that starts where the last one left the selection, with no caret move
// between, joins it. A paste, a cut, a cleared selection and a composition's commit each
// start an edit of their own (characters typed right after a commit go on with it). Text a
// program sets ends the history (the field calls clear()); there is no redo.

#include "text/field/HtmlText.h"
#include "text/field/StyledText.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vx {

class FieldUndo {
public:
    // How deep the history goes: older edits fall off the far end.
    static constexpr size_t kDepth = 100;

    enum class Kind { Typing, Composition, Backspace, DeleteForward, Other };

    // The field as an edit found or left it: its cells, the images standing on them and its
    // selection (anchor, caret).
    struct State {
        std::vector<TextChar> cells;
        int32_t selectionStart = 0;
        int32_t selectionEnd = 0;
        std::vector<InlineImage> images;
    };

    // One edit: cells at..at+inserted of the text after it were `removed` before it.
    struct Step {
        Kind kind = Kind::Other;
        int32_t at = 0;
        std::vector<TextChar> removed;
        std::vector<InlineImage> removedImages;  // where they stood before the edit
        int32_t inserted = 0;
        int32_t selectionStart = 0, selectionEnd = 0;  // before the edit
        int32_t afterStart = 0, afterEnd = 0;          // after it, for the next edit to join
    };

    // An edit of the kind took the field from `before` to `after` (nothing is kept when the
    // cells did not change).
    void record(Kind kind, const State& before, const State& after);
    // The newest edit, taken off the history (false when there is none).
    bool take(Step& out);
    void clear() { m_steps.clear(); }
    // The caret went elsewhere (a move, a click): the next edit starts an edit of its own.
    void close() { m_open = false; }
    bool empty() const { return m_steps.empty(); }
    size_t size() const { return m_steps.size(); }

    // The cells as they were before the step, from the cells it left.
    static std::vector<TextChar> revert(const Step& step, const std::vector<TextChar>& after);
    // The images likewise, from the images it left.
    static std::vector<InlineImage> revertImages(const Step& step, const std::vector<InlineImage>& after);

private:
    static bool joins(Kind last, Kind next);
    std::deque<Step> m_steps;
    bool m_open = false;  // the newest step may take in the next edit
};

}  // namespace vx
