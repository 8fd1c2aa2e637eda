// Edit command sequences applied to a text field: a flags word, a restrict text and a
// maxChars from the input, then key commands (undo among them), typed characters, pastes,
// selections, compositions and pointer events read three bytes at a time. After every
// step the selection lies within the text and the lines hold exactly its characters.

#include "movie/records/KeyEvent.h"
#include "platform/Clipboard.h"
#include "text/field/EditText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int32_t kTextBound = 1 << 16;

// Advances that vary by character, so that wrapping meets every case.
class Renderer : public vx::FieldTextRenderer {
public:
    Metrics metrics(const vx::FieldRun&) override { return {12, 3, 7}; }
    int32_t measure(const vx::FieldRun&, const char16_t* text, size_t count, int32_t) override
    {
        int32_t w = 0;
        for (size_t i = 0; i < count; ++i)
            w += 1 + (text[i] % 13);
        return w;
    }
    void drawText(const vx::FieldRun&, int32_t, int32_t, const char16_t*, size_t, int32_t, uint32_t) override {}
    void fillRect(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
    void clipTo(int32_t, int32_t, int32_t, int32_t) override {}
    bool hasGlyph(const vx::FieldRun&, char16_t c) override { return c % 5 != 0; }
};

void check(const vx::EditText& field)
{
    int32_t count = 0;
    for (int32_t i = 0; i < field.lineCount(); ++i)
        count += field.line(i).count();
    if (count != field.length() || field.selectionStart() < 0 || field.selectionEnd() < 0 ||
        field.selectionStart() > field.length() || field.selectionEnd() > field.length())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const uint16_t flags = uint16_t(data[0] | data[1] << 8) & 0xFF7F;  // no initial-text bit
    const int32_t version = 5 + data[2] % 4;
    const int32_t width = 40 + int32_t(data[3]) * 8;
    const size_t restrictSize = std::min<size_t>(data[4] % 16, size - 6);
    const int32_t maxChars = data[5] % 4 == 0 ? data[5] / 4 : 0;
    const std::string restrict(reinterpret_cast<const char*>(data + 6), restrictSize);
    size_t at = 6 + restrictSize;

    // A clipboard of each input's own: what one input copied would make the next one's
    // pastes (and any finding) depend on the inputs before it.
    vx::platform::MemoryClipboard board;
    // Holding text (even none) keeps pastes from falling back on the text the process last
    // read from a clipboard, which an earlier input may have grown without bound.
    board.writeText(std::string());
    vx::platform::installClipboardHost(&board);
    struct Uninstall {
        ~Uninstall() { vx::platform::installClipboardHost(nullptr); }
    } uninstall;
    const uint8_t body[3] = {uint8_t(flags), uint8_t(flags >> 8), 0};
    vx::Rect bounds;
    bounds.set(0, 0, width, 200);
    vx::EditText field(body, sizeof body, bounds, version);
    field.setRenderer(std::make_unique<Renderer>());
    field.setLayoutMatrix(vx::Matrix::identity(false));
    if (data[4] & 0x80)
        field.setRestrict(restrict);
    field.setMaxChars(maxChars);

    for (; at + 3 <= size; at += 3) {
        // Copying the whole text and pasting it again and again doubles it: past some tens of
        // thousands of characters every further step only grows a text no person edits.
        if (field.length() > kTextBound)
            break;
        const uint8_t op = data[at], a = data[at + 1], b = data[at + 2];
        switch (op % 7) {
        case 0:  // a key command with its modifiers
            field.doEditCommand(vx::KeyEvent(a % 34, 1, b & 1, (b >> 1) & 1, 0, 1, 0));
            break;
        case 1:  // a typed character
            field.doEditCommand(vx::KeyEvent(a | b << 8, 0, 0, 0, 0, 1, 0));
            break;
        case 2:  // a selection, ends possibly past the text
            field.setSelection(int32_t(a) - 8, int32_t(b) - 8);
            break;
        case 3:  // the pointer
            field.onMouseEvent(int32_t(a) - 20, int32_t(b) - 20, op / 6 % 5, op & 0x40, int32_t(at) * 50, 500);
            break;
        case 4: {  // the clipboard takes a few of the following bytes
            const size_t n = std::min<size_t>(a % 8, size - at - 3);
            board.writeText(std::string(reinterpret_cast<const char*>(data + at + 3), n));
            break;
        }
        case 5: {  // an input method's composition (empty: dropped), then maybe undo
            const std::u16string text(a % 4, char16_t(0x3040 + b % 64));
            field.setComposition(text);
            if (a & 0x80)
                field.doEditCommand(vx::KeyEvent(vx::KeyEvent::kUndo, 1, 0, 0, 0, 1, 0));
            break;
        }
        default:
            field.autoScrollTick(int32_t(a) * 200);
            field.scrollToCaret();
            field.setHScroll(int32_t(b) * 4 - 100);
            break;
        }
        check(field);
    }
    field.contextMenuFlags();
    vx::platform::installClipboardHost(nullptr);
    return 0;
}
