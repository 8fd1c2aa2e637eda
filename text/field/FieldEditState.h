#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vx {

// What a text field keeps for editing and the pointer: the selection (its end is the
// caret), the drag selection in progress, the last press (for double clicks and links),
// the restrict text, the first byte of a double-byte character being typed, and what the
// last drawing showed.
struct FieldEditState {
    int32_t selectionStart = 0;  // the anchor
    int32_t selectionEnd = 0;    // the caret
    bool mouseSelecting = false;
    bool selectingByPress = false;
    int32_t lastClickTime = 0;
    int32_t lastPressX = 0, lastPressY = 0;
    int32_t linkPressX = 0, linkPressY = 0;
    int32_t lastAutoScrollTime = 0;
    int32_t pendingLeadByte = -1;
    // The first half of a character beyond the 16-bit range being typed, 0 when none.
    char16_t pendingHighSurrogate = 0;
    std::optional<std::string> restrict;
    // Set while text being composed by an input method stands before the caret (its
    // length in characters), not yet part of what the field reports as typed.
    bool composingAtCaret = false;
    int32_t compositionLength = 0;
    // Where the composition ends, and the field's length when it was put in: a caret put
    // elsewhere since leaves it standing there.
    int32_t compositionEnd = 0;
    int32_t compositionFieldLength = 0;
    // Set by the drawing that showed a caret.
    bool caretShown = false;
    // The scroll values the last change check saw, and whether an onScroller event waits
    // for the field's next drawing (one event between two drawings).
    int32_t lastScroll = 0, lastMaxScroll = 0, lastHScroll = 0, lastMaxHScroll = 0;
    bool scrollEventPending = false;
};

}  // namespace vx
