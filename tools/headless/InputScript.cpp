/*
 * Turns the text of an input script into steps sorted by frame and plays them into a headless
 * player as the frames come up. parse checks each line and stores it as a step; applyThrough walks
 * the sorted steps with an index and hands those that are due to apply, which makes the mouse,
 * key, menu and view calls. Parsing has to be finished before playing starts, because sorting
 * again would move steps under that index. Held keys are kept in the player's window, so one
 * step's Shift, Control or Alt changes what later steps do.
 */
#include "tools/headless/InputScript.h"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "movie/player/CorePlayer.h"
#include "movie/records/KeyEvent.h"
#include "movie/player/KeyInput.h"
#include "movie/player/KeyTranslation.h"
#include "tools/headless/NullHost.h"

namespace vx {

namespace {

bool parseInt(const std::string& word, int64_t low, int64_t high, int64_t& out)
{
    // strtoll reads an empty word as 0 with nothing left over, which would pass wherever the range
    // includes 0.
    if (word.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    // The whole word must be the number, so "12px" is refused. Signs are allowed, as wheel and
    // move take negative values.
    if (errno == ERANGE || !end || *end || v < low || v > high)
        return false;
    out = v;
    return true;
}

// The headless window's keyboard as the key translation reads it. A keypad digit's line
// means the digit: a keyboard sends those keys only while Num Lock is on.
class HeadlessKeyboard final : public KeyboardState {
public:
    explicit HeadlessKeyboard(HeadlessWindow& window) : m_window(window) {}
    bool isKeyDown(uint32_t virtualKey) const override { return m_window.isKeyDown(int32_t(virtualKey)); }
    bool isKeyToggled(uint32_t virtualKey) const override
    {
        return virtualKey == 0x90 || m_window.isKeyToggled(int32_t(virtualKey));
    }

private:
    HeadlessWindow& m_window;
};

}  // namespace

KeyEvent InputScript::keyEventFor(HeadlessWindow& window, int32_t code, bool down)
{
    KeyEvent e = KeyTranslation::translate(static_cast<uint32_t>(code), true, HeadlessKeyboard(window));
    // Press and release go through the same translation and differ in this flag alone, so a
    // release carries the code its press would have at that moment.
    e.keyDown = down ? 1 : 0;
    return e;
}

// Stops at the first bad line with a message naming it. The steps of the lines before it are then
// already stored, and not sorted, so a script that failed should not be played.
bool InputScript::parse(const std::string& text, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        // getline cuts at the line feed, so a file with Windows line ends would otherwise have its
        // carriage return typed as part of a text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank lines and lines starting with # are skipped after they were counted, so the number
        // in a message matches the line in the file.
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        auto fail = [&](const char* why) {
            error = "line " + std::to_string(lineNumber) + ": " + why + ": " + line;
            return false;
        };
        std::istringstream words(line);
        std::string frameWord, action;
        words >> frameWord >> action;
        Step step;
        int64_t v = 0;
        if (!parseInt(frameWord, 1, 0x7fffffff, v))
            return fail("the frame must be a whole number from 1");
        step.frame = v;
        std::vector<std::string> args;
        // Handled before the line is split, because blanks belong to the text. One space after the
        // word is the separator and further ones are typed: "3 type", two spaces and "a b" types "
        // a b".
        if (action == "type") {
            std::string rest;
            std::getline(words, rest);
            if (!rest.empty() && rest[0] == ' ')
                rest.erase(0, 1);
            if (rest.empty())
                return fail("type wants the text to type");
            step.kind = Step::Type;
            step.text = rest;
            m_steps.push_back(step);
            continue;
        }
        for (std::string w; words >> w;)
            args.push_back(w);
        // The count must match exactly, so surplus words are refused. It is tested before args is
        // indexed, since args may be empty.
        auto want = [&](size_t n) { return args.size() == n; };
        int64_t a = 0, b = 0;
        if (action == "move" || action == "click") {
            if (!want(2) || !parseInt(args[0], -100000, 100000, a) || !parseInt(args[1], -100000, 100000, b))
                return fail("move and click want two whole numbers X Y");
            step.kind = action == "move" ? Step::Move : Step::Click;
            step.x = static_cast<int32_t>(a);
            step.y = static_cast<int32_t>(b);
        } else if (action == "down" || action == "up") {
            if (!want(0))
                return fail("down and up take nothing more");
            step.kind = action == "down" ? Step::Down : Step::Up;
        } else if (action == "wheel") {
            if (!want(1) || !parseInt(args[0], -1000, 1000, a))
                return fail("wheel wants a whole number of lines");
            step.kind = Step::Wheel;
            step.n = static_cast<int32_t>(a);
        } else if (action == "key" || action == "keydown" || action == "keyup") {
            if (!want(1) || !parseInt(args[0], 0, 255, a))
                return fail("key, keydown and keyup want a key code from 0 to 255");
            step.kind = action == "key" ? Step::Key : action == "keydown" ? Step::KeyDown : Step::KeyUp;
            step.n = static_cast<int32_t>(a);
        } else if (action == "resize" || action == "menu") {
            // A view needs at least one pixel a side, while a menu may open at the corner 0 0.
            const int64_t low = action == "resize" ? 1 : 0;
            if (!want(2) || !parseInt(args[0], low, 8000, a) || !parseInt(args[1], low, 8000, b))
                return fail(action == "resize" ? "resize wants a width and a height from 1 to 8000"
                                               : "menu wants a view point X Y from 0 to 8000");
            step.kind = action == "resize" ? Step::Resize : Step::Menu;
            step.x = static_cast<int32_t>(a);
            step.y = static_cast<int32_t>(b);
        } else if (action == "choose") {
            // The index in this list becomes the step's number, and apply casts it to
            // ContextMenuModel::TextCommand, so the order here must stay that of the enumerators:
            // "paste" gives 2.
            static constexpr const char* kTextCommands[] = {"cut", "copy", "paste", "delete", "selectall",
                                                            "openlink", "copylink"};
            const auto named = want(1) ? std::find(std::begin(kTextCommands), std::end(kTextCommands), args[0])
                                       : std::end(kTextCommands);
            if (want(1) && args[0] == "settings") {
                step.kind = Step::ChooseSettings;
            } else if (named != std::end(kTextCommands)) {
                step.kind = Step::ChooseText;
                step.n = static_cast<int32_t>(named - std::begin(kTextCommands));
                step.text = args[0];
            } else if (!want(1) || !parseInt(args[0], 0, 29, a)) {
                return fail("choose wants a menu item number from 0 to 29, or settings, cut, copy, paste, delete, "
                            "selectall, openlink or copylink");
            } else {
                step.kind = Step::Choose;
                step.n = static_cast<int32_t>(a);
            }
        } else {
            return fail("unknown action (move, down, up, click, wheel, key, keydown, keyup, type, resize, menu, "
                        "choose)");
        }
        m_steps.push_back(step);
    }
    // Applied in frame order; lines of one frame in the order written.
    std::stable_sort(m_steps.begin(), m_steps.end(), [](const Step& x, const Step& y) { return x.frame < y.frame; });
    return true;
}

void InputScript::applyThrough(NullHost& player, int64_t frame)
{
    // Takes earlier frames too, so a step is not lost if a frame was skipped, and the index moves
    // on so that none is applied twice. With steps at 2, 2 and 5, frame 2 applies two and leaves
    // the third waiting.
    while (m_next < m_steps.size() && m_steps[m_next].frame <= frame)
        apply(player, m_steps[m_next++]);
}

void InputScript::apply(NullHost& player, const Step& step)
{
    // Read before the step acts, so down, up and wheel happen where earlier steps left the
    // pointer. Click and menu bring their own point.
    const Point at = player.mouseInput().mousePoint();
    // Before the first move the pointer is nowhere: presses land on the stage's corner.
    const bool known = at.x != 0x7fffffff;
    const int32_t px = known ? at.x : 0, py = known ? at.y : 0;
    // A key goes down and up as the window's keyboard sends it: translated with Shift,
    // Control and Caps Lock as they stand, the keys that move the focus going on as key
    // events and a key that types going on as its character. With Control a letter types
    // its control character and other keys type nothing.
    // Alt and F10, and any key while Alt is held, are the system's keys: the window holds
    // them (Key.isDown sees them) but the view does not pass them to the movie.
    auto systemKey = [&](int32_t key, bool down) {
        HeadlessWindow& window = player.window();
        // 18 is Alt and 121 is F10. False means an ordinary key, which the caller goes on with;
        // true means the key ends here and the movie gets no event.
        if (key != 18 && key != 121 && !window.isKeyDown(18))
            return false;
        if (key >= 0 && key < 256)
            window.keysDown.set(size_t(key), down);
        return true;
    };
    auto keyDown = [&](int32_t key) {
        if (systemKey(key, true))
            return;
        const KeyEvent e = keyEventFor(player.window(), key, true);
        m_keyRelease.keyWentDown(key);
        player.handleKeyDown(e);
        if (KeyInput::movesFocus(e)) {
            player.handleKeyEvent(e);
            return;
        }
        HeadlessWindow& window = player.window();
        // Special keys have no character, except the space bar.
        uint32_t c = e.special ? (e.code == KeyEvent::kSpace ? ' ' : 0) : uint32_t(e.code);
        // 17 is Control. Letters of either case become 1 to 26: for C, 0x43 | 0x20 is 0x63, less
        // 0x61 plus 1 gives 3.
        if (window.isKeyDown(17))
            c = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? (c | 0x20) - 'a' + 1 : 0;
        else if (c < 32)
            c = 0;
        if (c != 0 && c != 8 && c != 9 && c != 13)
            player.handleKeyEvent(KeyTranslation::typedCharacter(c, HeadlessKeyboard(window), player.trapAllKeys()));
    };
    // The window lets go of the key either way; the movie hears it by the release rule.
    auto keyUp = [&](int32_t key) {
        if (systemKey(key, false))
            return;
        // A release that the movie does not hear must still clear the key in the window, or a
        // later step would find it held.
        if (m_keyRelease.heard(key, player.scriptVersion()))
            player.handleKeyUp(keyEventFor(player.window(), key, false));
        else if (key >= 0 && key < 256)
            player.window().keysDown.reset(size_t(key));
    };
    switch (step.kind) {
    case Step::Move: player.handleMouseMove(step.x, step.y); break;
    case Step::Down: player.handleMouseDown(px, py); break;
    case Step::Up: player.handleMouseUp(px, py); break;
    case Step::Click:
        // The move comes first so that the pointer is over the target before the button goes down,
        // and it stays there for later steps.
        player.handleMouseMove(step.x, step.y);
        player.handleMouseDown(step.x, step.y);
        player.handleMouseUp(step.x, step.y);
        break;
    case Step::Wheel: player.handleMouseWheel(px, py, step.n); break;
    // Down and up happen within one step, with no tick between them; keydown and keyup on separate
    // frames hold a key longer.
    case Step::Key:
        keyDown(step.n);
        keyUp(step.n);
        break;
    case Step::KeyDown: keyDown(step.n); break;
    case Step::KeyUp: keyUp(step.n); break;
    case Step::Type:
        // The text is UTF-8: one character event a character (a damaged sequence types
        // its bytes one by one).
        for (size_t i = 0; i < step.text.size();) {
            const unsigned char c = static_cast<unsigned char>(step.text[i]);
            // The lead byte tells the length, and the mask on the next line keeps its data bits.
            // For the bytes C3 A9, n is 2, C3 & 1F is 3, and 3 << 6 | 29 gives E9, the letter é.
            const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            int32_t code = n == 1 ? c : c & (0x3F >> (n - 1));
            // A sequence cut off by the end of the text is not whole, and this test keeps the loop
            // from reading past it.
            bool whole = n > 1 && i + n <= step.text.size();
            for (size_t k = 1; whole && k < n; ++k) {
                const unsigned char t = static_cast<unsigned char>(step.text[i + k]);
                whole = (t & 0xC0) == 0x80;
                code = code << 6 | (t & 0x3F);
            }
            if (n > 1 && !whole) {
                // Only the first byte is used up, so the next one is looked at afresh: C3 followed
                // by "a" types 195 and then "a".
                code = c;
                i += 1;
            } else {
                i += n;
            }
            // Just the character is sent: this step marks no key as held and ignores a held
            // Control or Alt.
            player.handleKeyEvent(KeyEvent(code, 0, 0, 0, 0, 1, 0));
        }
        break;
    case Step::Resize: player.window().setViewSize(step.x, step.y); break;
    case Step::Menu:
        // The pointer is where the right button goes down.
        player.handleMouseMove(step.x, step.y);
        player.openContextMenu(step.x, step.y);
        break;
    case Step::ChooseText:
        // Both the number and the word of the command are passed on; parse set them together.
        player.chooseTextMenuCommand(static_cast<ContextMenuModel::TextCommand>(step.n), step.text);
        break;
    // parse let through 0 to 29, so the cast cannot meet a negative number.
    case Step::Choose: player.chooseCustomMenuItem(static_cast<uint32_t>(step.n)); break;
    case Step::ChooseSettings: player.chooseSettings(); break;
    }
}

}  // namespace vx
