// Editing a field on its own: typed and pasted text through restrict and maxChars, the key
// commands and caret moves, the pointer, and lines laid out again after an edit exactly as
// a layout of the whole text would lay them out.

#include "movie/records/KeyEvent.h"
#include "platform/Clipboard.h"
#include "platform/CodePages.h"
#include "runtime/ClipboardText.h"
#include "tests/text/FixedFieldRenderer.h"

#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <vector>

namespace vx {
namespace {

using namespace test;

// A field of the fixed renderer whose font, when `capitalsOnly`, draws only A to Z.
struct EditField : Field {
    explicit EditField(uint16_t flags, int32_t width = 400, int32_t version = 8) : Field(flags, width, version) {}
    std::u16string text() const { return field->plainText(); }
    void set(const std::u16string& t)
    {
        field->clearText();
        field->insertChars(0, t);
        field->setSelection(0, 0, true);
    }
    // Keys as the focused field gets them.
    bool command(int32_t code, bool shift = false, bool control = false)
    {
        return field->doEditCommand(KeyEvent(code, 1, shift, control, 0, 1, 0));
    }
    void type(const std::u16string& t)
    {
        for (char16_t c : t)
            field->doEditCommand(KeyEvent(c, 0, 0, 0, 0, 1, 0));
    }
    std::pair<int32_t, int32_t> selection() const { return {field->selectionStart(), field->selectionEnd()}; }
};

class CapitalsRenderer : public FixedRenderer {
public:
    bool hasGlyph(const FieldRun&, char16_t c) override { return c >= u'A' && c <= u'Z'; }
};

TEST(TextEditingTest, RestrictLetsInWhatItNames)
{
    struct Case {
        const char* restrict;
        std::u16string typed;
        std::u16string stored;
    } cases[] = {
        {"a-z", u"A", u"a"},             // the other case of a refused letter
        {"^0-9", u"a1b2", u"ab"},        // "^" first: everything but the range
        {"\\-", u"a-b", u"-"},           // an escaped hyphen is only itself
        {"", u"abc", u""},               // an empty restrict lets nothing in
        {"-c", u"abcd", u"abcD"},        // a leading range starts at 0 (and holds capitals)
        {"a-c^b", u"abcd", u"ac"},       // "^" switches to keeping out
        {"0-9\\^", u"1^x", u"1^"},
    };
    for (const Case& c : cases) {
        EditField f(R::kMultiline);
        f->setRestrict(std::string(c.restrict));
        f.type(c.typed);
        EXPECT_EQ(f.text(), c.stored) << c.restrict;
    }
    // Text set by a program is not restricted; clearing the restrict lets everything in.
    EditField f(0);
    f->setRestrict(std::string("a"));
    f.set(u"xyz");
    EXPECT_EQ(f.text(), u"xyz");
    f->setRestrict(std::nullopt);
    f->setSelection(3, 3);
    f.type(u"Q");
    EXPECT_EQ(f.text(), u"xyzQ");
}

TEST(TextEditingTest, MaxCharsLimitsTypingAndPastingButNotPrograms)
{
    EditField f(0);
    f->setMaxChars(5);
    f.set(u"abcd");
    f->setSelection(4, 4);
    f.type(u"ef");
    EXPECT_EQ(f.text(), u"abcde");

    platform::MemoryClipboard board;
    platform::installClipboardHost(&board);
    board.writeText("xyz");
    f.set(u"abcd");
    f->setSelection(4, 4);
    f.command(11);  // paste
    EXPECT_EQ(f.text(), u"abcdx");
    EXPECT_EQ(f.selection(), std::make_pair(5, 5));
    platform::installClipboardHost(nullptr);

    f.set(u"abcdefgh");
    EXPECT_EQ(f.text(), u"abcdefgh");
}

// A character beyond the 16-bit range is two units in the text; the keys treat it as the
// one character the user typed.
TEST(TextEditingTest, KeysTakeACharacterOfTwoUnitsWhole)
{
    const std::u16string face = u"\U0001F600";
    auto typeFace = [](EditField& f) { f->doEditCommand(KeyEvent(0x1F600, 0, 0, 0, 0, 1, 0)); };
    EditField f(0);
    f.type(u"a");
    typeFace(f);
    f.type(u"b");
    ASSERT_EQ(f.text(), u"a" + face + u"b");
    f.command(KeyEvent::kLeft);
    f.command(KeyEvent::kLeft);
    EXPECT_EQ(f.selection(), std::make_pair(1, 1));
    f.command(KeyEvent::kRight, true);
    EXPECT_EQ(f.selection(), std::make_pair(1, 3));
    f.command(KeyEvent::kRight);
    f.command(KeyEvent::kBackspace);
    EXPECT_EQ(f.text(), u"ab");
    EXPECT_EQ(f.selection(), std::make_pair(1, 1));
    f.set(u"a" + face + u"b");
    f->setSelection(1, 1);
    f.command(KeyEvent::kDelete);
    EXPECT_EQ(f.text(), u"ab");

    // With room for one more unit, the character does not go in by half.
    EditField m(0);
    m->setMaxChars(2);
    m.type(u"a");
    typeFace(m);
    EXPECT_EQ(m.text(), u"a");
    m.type(u"b");
    EXPECT_EQ(m.text(), u"ab");
}

TEST(TextEditingTest, KeyCommandsEditAndMoveTheCaret)
{
    EditField f(R::kMultiline);
    f.set(u"abc");
    // Backspace at 0 and Delete at the end change nothing.
    EXPECT_TRUE(f.command(KeyEvent::kBackspace));
    f->setSelection(3, 3);
    f.command(KeyEvent::kDelete);
    EXPECT_EQ(f.text(), u"abc");
    // Left and Right collapse a selection to its ends without moving further.
    f->setSelection(1, 3);
    f.command(KeyEvent::kLeft);
    EXPECT_EQ(f.selection(), std::make_pair(1, 1));
    f->setSelection(3, 1);
    f.command(KeyEvent::kRight);
    EXPECT_EQ(f.selection(), std::make_pair(3, 3));
    // Shift extends from the anchor.
    f->setSelection(1, 1);
    f.command(KeyEvent::kRight, true);
    f.command(KeyEvent::kRight, true);
    EXPECT_EQ(f.selection(), std::make_pair(1, 3));
    f.command(KeyEvent::kBackspace);
    EXPECT_EQ(f.text(), u"a");
    // Enter breaks the line of a multiline field; Home and End keep to the caret's line.
    f.type(u"bc");
    f->setSelection(1, 1);
    EXPECT_TRUE(f.command(KeyEvent::kEnter));
    EXPECT_EQ(f.text(), u"a\nbc");
    EXPECT_EQ(f->lineCount(), 2);
    f.command(KeyEvent::kEnd);
    EXPECT_EQ(f.selection(), std::make_pair(4, 4));
    f.command(KeyEvent::kHome, true);
    EXPECT_EQ(f.selection(), std::make_pair(4, 2));
    f.command(KeyEvent::kUp);
    EXPECT_EQ(f.selection(), std::make_pair(0, 0));
    f.command(KeyEvent::kEnd, false, true);
    EXPECT_EQ(f.selection(), std::make_pair(4, 4));
    f.command(12);  // select all
    EXPECT_EQ(f.selection(), std::make_pair(0, 4));

    // A single-line field takes no Enter; a read-only one no Space.
    EditField single(0);
    single.set(u"ab");
    EXPECT_FALSE(single.command(KeyEvent::kEnter));
    EXPECT_EQ(single.text(), u"ab");
    EditField readOnly(R::kReadOnly);
    readOnly.set(u"ab");
    EXPECT_FALSE(readOnly.command(KeyEvent::kSpace));
    readOnly.type(u"x");
    readOnly.command(KeyEvent::kBackspace);
    EXPECT_EQ(readOnly.text(), u"ab");
}

TEST(TextEditingTest, WordMovesStopAtSeparators)
{
    EditField f(0);
    f.set(u"one two-three  four");
    struct Step {
        int32_t code;
        int32_t caret;
    } steps[] = {
        {KeyEvent::kRight, 3},   // to the space after "one"
        {KeyEvent::kRight, 7},   // to the hyphen after "two"
        {KeyEvent::kRight, 13},  // to the spaces after "three"
        {KeyEvent::kRight, 19},  // to the end
        {KeyEvent::kLeft, 15},   // to the start of "four"
        {KeyEvent::kLeft, 8},
        {KeyEvent::kLeft, 4},
        {KeyEvent::kLeft, 0},
    };
    for (const Step& s : steps) {
        f.command(s.code, false, true);
        EXPECT_EQ(f.selection(), std::make_pair(s.caret, s.caret)) << s.code;
    }
}

TEST(TextEditingTest, OverwriteLeadBytesAndFontCoverage)
{
    // With the insert mode off a typed character replaces the one after the caret.
    EditField f(0);
    f.set(u"abc");
    f->setSelection(1, 1);
    f.command(KeyEvent::kInsert);
    f.type(u"X");
    f.command(KeyEvent::kInsert);
    EXPECT_EQ(f.text(), u"aXc");
    EXPECT_TRUE(EditText::insertMode());
    // Enter starts a line there without taking the character after the caret with it.
    EditField lines(R::kMultiline);
    lines.set(u"abc");
    lines->setSelection(1, 1);
    lines.command(KeyEvent::kInsert);
    lines.command(KeyEvent::kEnter);
    EXPECT_EQ(lines.text(), u"a\nbc");
    lines->setSelection(2, 2);
    lines.type(u"X");
    lines.command(KeyEvent::kInsert);
    EXPECT_EQ(lines.text(), u"a\nXc");
    EXPECT_TRUE(EditText::insertMode());

    // A lead byte of the system's double-byte code page waits for its trail byte.
    platform::setSystemCodePage(932);
    EditField dbcs(0);
    dbcs.type(std::u16string{char16_t(0x82), char16_t(0xA0)});
    EXPECT_EQ(dbcs.text(), u"\u3042");
    platform::resetSystemCodePage();

    // An embedded font with capitals only: typed small letters become capitals.
    EditField embedded(R::kEmbedFonts);
    auto capitals = std::make_unique<CapitalsRenderer>();
    embedded->setRenderer(std::move(capitals));
    embedded.type(u"aB1c");
    EXPECT_EQ(embedded.text(), u"ABC");
}

// The window types characters, not bytes: under a double-byte system code page the
// accented letters whose codes are lead bytes there (and the character after them) are
// typed as they are.
TEST(TextEditingTest, LettersThatAreLeadBytesTypeThemselves)
{
    for (uint32_t codePage : {932u, 936u, 949u, 950u}) {
        platform::setSystemCodePage(codePage);
        EditField f(0);
        f.type(u"caf\u00E9 au lait, \u00E0 la carte \u00A9\u00FC");
        EXPECT_EQ(f.text(), u"caf\u00E9 au lait, \u00E0 la carte \u00A9\u00FC") << codePage;
    }
    platform::resetSystemCodePage();
}

// The window types a character beyond the 16-bit range (a rare kanji of a name, an
// emoji) as its two halves, one after the other: the field takes it as one character, whole
// or not at all, and never holds half of one.
TEST(TextEditingTest, ACharacterTypedInTwoHalvesIsOneCharacter)
{
    const std::u16string kanji = u"\U00020BB7";
    EditField f(0);
    f.type(u"a");
    f.type(kanji.substr(0, 1));
    EXPECT_EQ(f.text(), u"a");  // the first half waits for the second
    f.type(kanji.substr(1));
    f.type(u"b");
    EXPECT_EQ(f.text(), u"a\U00020BB7b");
    // A half without its partner is no character.
    f.type(std::u16string{kanji[0], u'c', kanji[1], u'd'});
    EXPECT_EQ(f.text(), u"a\U00020BB7bcd");
    // With room for one unit only, the character is not typed.
    EditField limited(0);
    limited->setMaxChars(2);
    limited.type(u"x" + kanji);
    EXPECT_EQ(limited.text(), u"x");
}

TEST(TextEditingTest, ClipboardCarriesLinesWithoutCarriageReturns)
{
    platform::MemoryClipboard board;
    platform::installClipboardHost(&board);
    EditField f(R::kMultiline);
    f.set(u"a\nb");
    f->setSelection(0, 3);
    f.command(10);  // copy
    std::string held;
    ASSERT_TRUE(board.readText(held));
    EXPECT_EQ(held, "a\r\nb");
    EditField other(R::kMultiline);
    other.command(11);
    EXPECT_EQ(other.text(), u"a\nb");
    // A single-line field pastes the text without its line breaks; cut leaves the rest.
    EditField single(0);
    single.command(11);
    EXPECT_EQ(single.text(), u"ab");
    f->setSelection(1, 3);
    f.command(9);
    EXPECT_EQ(f.text(), u"a");
    // A password field never gives its text away.
    EditField secret(R::kPassword);
    secret.set(u"pin");
    secret->setSelection(0, 3);
    secret.command(10);
    secret.command(9);
    EXPECT_EQ(secret.text(), u"pin");
    ASSERT_TRUE(board.readText(held));
    EXPECT_EQ(held, "\r\nb");
    EXPECT_FALSE(setClipboardText("", 8));
    platform::installClipboardHost(nullptr);
}

TEST(TextEditingTest, PastingFromAClipboardThatHoldsNoTextInsertsNothing)
{
    platform::MemoryClipboard board;
    ASSERT_TRUE(board.writeText("copied"));
    platform::installClipboardHost(&board);
    EditField f(0);
    f.command(11);
    EXPECT_EQ(f.text(), u"copied");
    // Another program took the clipboard with a picture: the text read before is gone.
    platform::MemoryClipboard picture;
    platform::installClipboardHost(&picture);
    f.set(u"kept");
    f->setSelection(4, 4);
    f.command(11);
    EXPECT_EQ(f.text(), u"kept");
    EXPECT_EQ(clipboardText(8), "");
    platform::installClipboardHost(nullptr);
}

TEST(TextEditingTest, PointerPlacesTheCaretAndSelectsWords)
{
    EditField f(0);
    f.set(u"alpha beta-gamma");
    // Characters are 10 units wide from x 40; the nearest gap takes the caret.
    f->onMouseEvent(40 + 63, 45, 0, false, 1000, 500);
    f->onMouseEvent(40 + 63, 45, 2, false, 1010, 500);
    EXPECT_EQ(f.selection(), std::make_pair(6, 6));
    // A second press at the same point soon after selects the word, without its hyphen.
    f->onMouseEvent(40 + 63, 45, 0, false, 1100, 500);
    EXPECT_EQ(f.selection(), std::make_pair(6, 10));
    f->onMouseEvent(40 + 63, 45, 2, false, 1110, 500);
    EXPECT_EQ(f.selection(), std::make_pair(6, 10));
    // A drag selects from the press; Shift extends from the anchor.
    f->onMouseEvent(40 + 10, 45, 0, false, 5000, 500);
    f->onMouseEvent(40 + 40, 45, 1, false, 5010, 500);
    f->onMouseEvent(40 + 40, 45, 2, false, 5020, 500);
    EXPECT_EQ(f.selection(), std::make_pair(1, 4));
    f->onMouseEvent(40 + 120, 45, 0, true, 9000, 500);
    f->onMouseEvent(40 + 120, 45, 2, true, 9010, 500);
    EXPECT_EQ(f.selection(), std::make_pair(1, 12));
    // A field that is not selectable keeps its selection.
    EditField fixed(R::kNoSelect);
    fixed.set(u"abc");
    fixed->onMouseEvent(60, 45, 0, false, 0, 500);
    EXPECT_EQ(fixed.selection(), std::make_pair(0, 0));
}

// Lines after an edit equal those of the same text laid out whole.
TEST(TextEditingTest, EditsLayOutAsTheWholeTextWould)
{
    std::u16string words;
    for (int i = 0; i < 300; ++i)
        words += (i % 7 == 0 ? u"paragraph\n" : i % 3 ? u"wide word " : u"a ");
    auto linesOf = [](const EditField& f) { return f.lines(); };
    EditField f(R::kMultiline | R::kWordWrap, 200);
    f.set(words);
    std::u16string expected = words;
    struct Edit {
        int32_t at;
        std::u16string typed;  // empty: one Backspace
    } edits[] = {{5, u"x"}, {400, u"long inserted words "}, {401, u""}, {900, u"\n"}, {901, u""}, {30, u"zz"}};
    for (const Edit& e : edits) {
        f->setSelection(e.at, e.at);
        if (e.typed.empty()) {
            f.command(KeyEvent::kBackspace);
            expected.erase(size_t(e.at - 1), 1);
        } else if (e.typed == u"\n") {
            f.command(KeyEvent::kEnter);
            expected.insert(size_t(e.at), e.typed);
        } else {
            f.type(e.typed);
            expected.insert(size_t(e.at), e.typed);
        }
        EditField whole(R::kMultiline | R::kWordWrap, 200);
        whole.set(expected);
        EXPECT_EQ(f.text(), expected);
        EXPECT_EQ(linesOf(f), linesOf(whole)) << e.at;
    }
    // A selection across lines goes in one piece.
    f->setSelection(10, 700);
    f.command(KeyEvent::kDelete);
    expected.erase(10, 690);
    EditField whole(R::kMultiline | R::kWordWrap, 200);
    whole.set(expected);
    EXPECT_EQ(linesOf(f), linesOf(whole));
}

TEST(TextEditingTest, CaretStaysInViewAsLinesGrow)
{
    // Room for three lines of ten units.
    std::vector<uint8_t> bytes = body(R::kMultiline);
    Rect bounds;
    bounds.set(0, 0, 480, 110);
    EditText field(bytes.data(), bytes.size(), bounds, 8);
    field.setRenderer(std::make_unique<FixedRenderer>());
    field.setLayoutMatrix(Matrix::identity(false));
    for (int i = 0; i < 6; ++i)
        field.doEditCommand(KeyEvent(KeyEvent::kEnter, 1, 0, 0, 0, 1, 0));
    EXPECT_EQ(field.lineCount(), 7);
    EXPECT_EQ(field.maxScroll(), 4);
    EXPECT_EQ(field.scroll(), 4);
    field.doEditCommand(KeyEvent(KeyEvent::kPageUp, 1, 0, 0, 0, 1, 0));
    EXPECT_EQ(field.scroll(), 1);
    EXPECT_EQ(field.selectionEnd(), 3);
    field.doEditCommand(KeyEvent(KeyEvent::kHome, 1, 0, 1, 0, 1, 0));
    EXPECT_EQ(field.scroll(), 0);
    // Deleting lines brings the maximum down with them.
    field.setSelection(0, 6);
    field.doEditCommand(KeyEvent(KeyEvent::kDelete, 1, 0, 0, 0, 1, 0));
    EXPECT_EQ(field.lineCount(), 1);
    EXPECT_EQ(field.maxScroll(), 0);
}

TEST(TextEditingTest, DeletingAtTheEndScrollsBackToAFullView)
{
    // Room for three lines of ten units; seven lines, the last three in view.
    std::vector<uint8_t> bytes = body(R::kMultiline);
    Rect bounds;
    bounds.set(0, 0, 480, 110);
    EditText field(bytes.data(), bytes.size(), bounds, 8);
    field.setRenderer(std::make_unique<FixedRenderer>());
    field.setLayoutMatrix(Matrix::identity(false));
    for (int i = 0; i < 6; ++i)
        field.doEditCommand(KeyEvent(KeyEvent::kEnter, 1, 0, 0, 0, 1, 0));
    ASSERT_EQ(field.scroll(), 4);
    // Backspace at the end takes the last line away: the view comes up a line rather than
    // leave the field showing two lines with room for three.
    field.doEditCommand(KeyEvent(KeyEvent::kBackspace, 1, 0, 0, 0, 1, 0));
    EXPECT_EQ(field.lineCount(), 6);
    EXPECT_EQ(field.maxScroll(), 3);
    EXPECT_EQ(field.scroll(), 3);
    // So does a selection of the bottom lines deleted with the caret on the line that stays.
    field.setSelection(5, 3);
    field.doEditCommand(KeyEvent(KeyEvent::kDelete, 1, 0, 0, 0, 1, 0));
    EXPECT_EQ(field.lineCount(), 4);
    EXPECT_EQ(field.maxScroll(), 1);
    EXPECT_EQ(field.scroll(), 1);

    // Across: a line that no longer runs past the right edge as far pulls hscroll back.
    EditField one(0, 200);
    one.type(std::u16string(40, u'x'));
    ASSERT_GT(one->hscroll(), 0);
    one->setSelection(40, 30);
    one.command(KeyEvent::kDelete);
    EXPECT_EQ(one.text(), std::u16string(30, u'x'));
    EXPECT_LE(one->hscroll(), one->getMaxHScroll());
    EXPECT_GT(one->hscroll(), 0);
}

// Word moves and double clicks look at every position of a word once: in one word wrapped
// over thousands of lines they answer at once rather than walking the lines again for
// every character.
TEST(TextEditingTest, WordWalksOverAVeryLongWordTakeOnePass)
{
    EditField f(R::kMultiline | R::kWordWrap, 400);
    f.set(std::u16string(400000, u'x') + u" end");
    ASSERT_GT(f->lineCount(), 9000);
    const auto start = std::chrono::steady_clock::now();
    f->setSelection(200000, 200000);
    f.command(KeyEvent::kRight, false, true);
    EXPECT_EQ(f.selection(), std::make_pair(400000, 400000));
    f->setSelection(200000, 200000);
    f.command(KeyEvent::kLeft, true, true);
    EXPECT_EQ(f.selection(), std::make_pair(200000, 0));
    // Two presses at one point select the whole word.
    f->onMouseEvent(45, 45, 0, false, 1000, 500);
    f->onMouseEvent(45, 45, 2, false, 1010, 500);
    f->onMouseEvent(45, 45, 0, false, 1100, 500);
    EXPECT_EQ(f.selection(), std::make_pair(0, 400000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// The input method as a stand-in context drives it: the composition stands before the
// caret while it changes, and the committed characters take its place.
TEST(TextEditingTest, CompositionStandsBeforeTheCaretUntilCommitted)
{
    EditField f(0);
    f->setMaxChars(4);
    f.set(u"ab");
    f->setSelection(1, 1);
    f->setComposition(u"\u3131");
    f->setComposition(u"\uAC00");
    EXPECT_EQ(f.text(), u"a\uAC00b");
    EXPECT_TRUE(f->editState().composingAtCaret);
    EXPECT_EQ(f.selection(), std::make_pair(2, 2));
    f.type(u"\uAC01");
    EXPECT_EQ(f.text(), u"a\uAC01b");
    EXPECT_FALSE(f->editState().composingAtCaret);
    f->setComposition(u"xy");
    f->setComposition(u"");
    EXPECT_EQ(f.text(), u"a\uAC01b");
    EXPECT_EQ(f.selection(), std::make_pair(2, 2));
    // Over a selection the composition takes the selection's place and the commit its own.
    f->setSelection(0, 2);
    f->setComposition(u"\u3131");
    f->setComposition(u"\u65E5");
    EXPECT_EQ(f.text(), u"\u65E5b");
    f.type(u"\u672C");
    EXPECT_EQ(f.text(), u"\u672Cb");
    EXPECT_FALSE(f->editState().composingAtCaret);
}

// The input method may go on composing after the caret was put elsewhere (a click in the
// field): the composition moves to the caret and the text it left keeps every character.
// Text set by a program in the meantime ends the composition where it stands.
TEST(TextEditingTest, CompositionFollowsTheCaretAndSparesTheText)
{
    EditField f(0);
    f.set(u"hello world");
    f->setSelection(5, 5);
    f->setComposition(u"\u306B");
    f->setComposition(u"\u306B\u307B");
    ASSERT_EQ(f.text(), u"hello\u306B\u307B world");
    f->setSelection(0, 0);  // a click at the start
    EXPECT_FALSE(f->editState().composingAtCaret);  // nothing composed before the caret now
    f->setComposition(u"\u306B\u307B\u3093");
    EXPECT_EQ(f.text(), u"\u306B\u307B\u3093hello world");
    EXPECT_EQ(f.selection(), std::make_pair(3, 3));
    EXPECT_TRUE(f->editState().composingAtCaret);
    f->setSelection(14, 14);  // and one at the end
    f.type(u"\u65E5");
    EXPECT_EQ(f.text(), u"hello world\u65E5");
    EXPECT_FALSE(f->editState().composingAtCaret);

    f.set(u"abc");
    f->setSelection(3, 3);
    f->setComposition(u"\u306B\u307B");
    f.set(u"xyz12");
    f->setSelection(5, 5);
    f->setComposition(u"\u3093");
    EXPECT_EQ(f.text(), u"xyz12\u3093");
}

TEST(TextEditingTest, UndoTakesBackEditsOneAtATimeAHundredDeep)
{
    // Each character typed after a caret move is an edit of its own; a hundred come back,
    // the oldest is kept.
    EditField f(0);
    for (int i = 0; i < 101; ++i) {
        f.type(u"x");
        f.command(KeyEvent::kEnd);
    }
    int undone = 0;
    while (f.command(KeyEvent::kUndo))
        ++undone;
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(f.text(), u"x");
    // A character the field turns away, or the first half of a double-byte one, is no edit:
    // Ctrl+Z takes back the typing before it.
    f->setRestrict(std::string("a-z"));
    f.type(u"ab");
    f.type(u"1");
    f->setMaxChars(3);
    f.type(u"c");
    EXPECT_EQ(f.text(), u"xab");
    EXPECT_TRUE(f.command(KeyEvent::kUndo));
    EXPECT_EQ(f.text(), u"x");
    // Nor is a field made read-only taken back.
    f.type(u"q");
    f->setFlags(f->flags() | EditTextRecord::kReadOnly);
    EXPECT_FALSE(f.command(KeyEvent::kUndo));
    EXPECT_EQ(f.text(), u"xq");
}

TEST(TextEditingTest, UndoTakesBackACommittedCompositionWhole)
{
    // The composition replaced a selection; its commit and the characters typed with it are
    // one edit, and the selection it replaced comes back. A composition dropped unfinished
    // leaves nothing to take back.
    EditField f(0);
    f.set(u"abcd");
    f->setSelection(1, 3);
    f->setComposition(u"\u3131");
    f->setComposition(u"\u65E5");
    f.type(u"\u65E5\u672C");
    EXPECT_EQ(f.text(), u"a\u65E5\u672Cd");
    f->setComposition(u"zz");
    f->setComposition(u"");
    EXPECT_TRUE(f.command(KeyEvent::kUndo));
    EXPECT_EQ(f.text(), u"abcd");
    EXPECT_EQ(f.selection(), std::make_pair(1, 3));
    EXPECT_FALSE(f.command(KeyEvent::kUndo));
    // Ctrl+Z while composing drops the composition and takes back the edit before it.
    f.type(u"Q");
    f->setComposition(u"zz");
    EXPECT_TRUE(f.command(KeyEvent::kUndo));
    EXPECT_EQ(f.text(), u"abcd");
    EXPECT_FALSE(f->editState().composingAtCaret);
    // An input method may empty its composition before it commits: the commit is still an
    // edit apart from the typing before it.
    f->setSelection(4, 4);
    f.type(u"xy");
    f->setComposition(u"\u3042");
    f->setComposition(u"");
    f.type(u"\u3042");
    EXPECT_TRUE(f.command(KeyEvent::kUndo));
    EXPECT_EQ(f.text(), u"abcdxy");
}

TEST(TextEditingTest, UndoKeepsAnImageWithTheCellItStandsOnAmongEqualCells)
{
    // "x  y" with an image on the first of its two spaces: Backspace after the spaces
    // takes the second, with no image; after the first space it takes the image's cell.
    // Either way the edit keeps the image with the cell that bore it, though the two
    // spaces look alike.
    auto cells = [](const std::u16string& text) {
        std::vector<TextChar> out;
        for (char16_t c : text)
            out.push_back(TextChar{c, 0, 0});
        return out;
    };
    InlineImage image;
    image.position = 1;
    image.src = "square";
    struct Case {
        int32_t caret;
        size_t imagesAfter;
        size_t imagesTaken;
    } cases[] = {{3, 1, 0}, {2, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caret);
        FieldUndo undo;
        FieldUndo::State before{cells(u"x  y"), c.caret, c.caret, {image}};
        FieldUndo::State after{cells(u"x y"), c.caret - 1, c.caret - 1, {}};
        if (c.imagesAfter)
            after.images.push_back(image);
        undo.record(FieldUndo::Kind::Backspace, before, after);
        FieldUndo::Step step;
        ASSERT_TRUE(undo.take(step));
        EXPECT_EQ(step.at, c.caret - 1);
        ASSERT_EQ(step.removedImages.size(), c.imagesTaken);
        std::u16string reverted;
        for (const TextChar& cell : FieldUndo::revert(step, after.cells))
            reverted.push_back(cell.code);
        EXPECT_EQ(reverted, u"x  y");
        const std::vector<InlineImage> back = FieldUndo::revertImages(step, after.images);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].position, 1u);
    }
}

}  // namespace
}  // namespace vx
