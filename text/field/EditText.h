#pragma once

#include "runtime/Geometry.h"
#include "text/field/EditTextRecord.h"
#include "text/field/FieldEditState.h"
#include "text/field/FieldUndo.h"
#include "text/field/HtmlText.h"
#include "text/field/StyledText.h"
#include "text/field/TextFormats.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class DisplayObject;
class MoviePlayer;
struct Character;
struct HtmlStyleLookup;
struct KeyEvent;

// A run format as a field keeps it: the format, its double-byte flag (older line
// breaking) and its metrics in layout units, cached until the field's scale changes.
struct FieldRun {
    RunFormat format;
    bool doubleByte = false;
    bool metricsValid = false;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t average = 0;

    bool sameFormat(const FieldRun& o) const { return format == o.format && doubleByte == o.doubleByte; }
};

// What a field measures and draws with, in layout units. The device-font renderer works in
// device pixels; the embedded-font renderer in the field's twips.
class FieldTextRenderer {
public:
    struct Metrics {
        int32_t ascent = 0;
        int32_t descent = 0;
        int32_t average = 0;
    };
    virtual ~FieldTextRenderer() = default;
    virtual Metrics metrics(const FieldRun& run) = 0;
    // Width of the text in the run's font, letter spacing included. `next` is the code of
    // the cell that follows the text on its line (-1: none), which the last character
    // kerns with, so that a line measures the same in one piece or run by run.
    virtual int32_t measure(const FieldRun& run, const char16_t* text, size_t count, int32_t next) = 0;
    // Drawing (only between beginDraw and endDraw of a drawing pass).
    virtual void drawText(const FieldRun& run, int32_t x, int32_t baseline, const char16_t* text, size_t count,
                          int32_t next, uint32_t argb) = 0;
    virtual void fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t argb) = 0;
    // The field's box: the background first, then a border one device pixel wide. By
    // default both are filled rectangles in layout units, the border covering the box's
    // right and bottom edges too.
    virtual void drawBox(const Rect& box, bool border, uint32_t borderColour, bool background,
                         uint32_t backgroundColour);
    // A caret: an upright line from top to bottom at x, one device pixel wide. By default
    // a filled rectangle one layout unit wide.
    virtual void drawCaret(int32_t x, int32_t top, int32_t bottom, uint32_t argb)
    {
        fillRect(x, top, x + 1, bottom, argb);
    }
    // Keeps further text drawing inside a rectangle (right and bottom excluded).
    virtual void clipTo(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    // Scale changes invalidate cached fonts.
    virtual void reset() {}
    // Whether the run's font draws the character (device fonts fall back: always).
    virtual bool hasGlyph(const FieldRun& run, char16_t code) { (void)run; (void)code; return true; }
};

// One laid-out line: its cells (a line ending a paragraph keeps its CR or LF as its last
// cell), its metrics and its {count, width} pieces between tabs, both cached.
struct TextLine {
    struct Segment {
        int32_t count = 0;
        int32_t width = 0;
        bool tab = false;
    };
    std::vector<TextChar> chars;
    bool metricsValid = false;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t leading = 0;
    int32_t height = 0;
    bool segmentsValid = false;
    std::vector<Segment> segments;
    // The room inline images floating beside the line take on each side (layout units).
    int32_t imageLeft = 0;
    int32_t imageRight = 0;

    int32_t count() const { return int32_t(chars.size()); }
    bool endsParagraph() const { return !chars.empty() && (chars.back().code == 10 || chars.back().code == 13); }
    void invalidate()
    {
        metricsValid = false;
        segmentsValid = false;
        segments.clear();
    }
};

// Where a line's text starts and what frames it, in layout units.
struct LineLayout {
    const ParagraphFormat* paragraph = nullptr;
    int32_t indentTotal = 0;
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    int32_t startX = 0;
};

// An inline image of a field's HTML: its record, where it floats (layout units below the
// text's top) and the clip that shows it under the field's object.
struct FieldImage {
    InlineImage image;
    bool reserving = false;
    int32_t top = 0;
    int32_t clipDepth = -1;  // -1: no clip placed
    bool loaded = false;     // a file image's picture has arrived
};

// Once a tick: the fields of the player whose file images have arrived take their size,
// and the masks of fields whose box changed are drawn again to the new box (never while
// the stage draws: a field may size itself then).
void checkLoadingImages(CorePlayer& core);

// The engine of one text field: its text as lines of cells with run and paragraph
// formats, the flags of its edit-text definition, its rectangles and layout matrix,
// scrolling, autoSize and the variable it shows.
class EditText {
public:
    // Flag bits beyond the definition's flags word.
    static constexpr uint32_t kHscrollSetByScript = 0x80000;

    // A field placed from an edit-text definition (display object and character given)
    // or made without one (bounds only). The definition body is read within its bounds.
    EditText(DisplayObject* object, CorePlayer* player);
    // A field without display object, for tests and measuring: a definition body, the
    // field's bounds in twips and its movie version.
    EditText(const uint8_t* body, size_t size, const Rect& bounds, int32_t version);
    ~EditText();
    EditText(const EditText&) = delete;
    EditText& operator=(const EditText&) = delete;

    // ---- Record
    uint32_t flags() const { return m_flags; }
    // New flags; the renderer is chosen again (embedFonts may have changed).
    void setFlags(uint32_t flags);
    bool hasFlag(uint32_t bit) const { return (m_flags & bit) != 0; }
    int32_t version() const { return m_version; }
    DisplayObject* displayObject() const { return m_object; }
    // The movie that defined the field's character (null for fields without one).
    const MoviePlayer* characterMovie() const;
    CorePlayer* player() const { return m_player; }
    const Rect& bounds() const { return m_bounds; }
    const Rect& textRect() const { return m_textRect; }
    int32_t autoSize() const { return m_autoSize; }
    void setAutoSize(int32_t mode);
    int32_t maxChars() const { return m_maxChars; }
    uint32_t borderColor() const { return m_borderColor; }
    uint32_t backgroundColor() const { return m_backgroundColor; }
    const FieldRun& currentFormat() const { return m_currentFormat; }
    const ParagraphFormat& defaultParagraph() const { return m_defaultParagraph; }
    const std::string& variableName() const { return m_variableName; }
    const std::string& variablePath() const { return m_variablePath; }
    const std::optional<std::string>& initialText() const { return m_initialText; }
    int32_t scroll() const { return m_scroll; }
    int32_t hscroll() const { return m_hscroll; }
    void setScroll(int32_t line);
    bool condenseWhite() const { return m_condenseWhite; }
    void setCondenseWhite(bool on) { m_condenseWhite = on; }

    // Font of the definition: the font id's name (empty when it names no font), style
    // and double-byte flag. Installed by whoever knows the movie's fonts.
    struct FontInfo {
        std::string name;
        bool bold = false;
        bool italic = false;
        bool doubleByte = false;
        int32_t language = 1;
    };
    using FontLookup = bool (*)(const Character* field, uint16_t fontId, FontInfo& out);
    static void setFontLookup(FontLookup lookup);

    // ---- Text
    // Replaces the text. fromHtml: the text comes from htmlText or a variable and is read
    // as HTML when the field is an HTML field; an unchanged text is not read again (false).
    bool setHtmlText(const std::string& text, bool fromHtml);
    // The text: the written HTML for an HTML field, else the plain text with lines
    // joined by CR (UTF-8 from version 6, else one byte a character).
    std::string getText() const;
    std::string getTextRange(int32_t from, int32_t to, const char* lineEnd) const;
    std::u16string plainText() const;
    // Every character cell in text order.
    std::vector<TextChar> allCells() const;
    int32_t length() const { return m_length; }
    int32_t lineCount() const { return int32_t(m_lines.size()); }
    const TextLine& line(int32_t i) const { return m_lines[size_t(i)]; }
    const FieldRun& runFormat(uint16_t index) const { return m_runs[index]; }
    const ParagraphFormat& paragraphFormat(uint16_t index) const { return m_paragraphs[index]; }
    size_t runFormatCount() const { return m_runs.size(); }
    // (line, offset) of a text position; a position past a final line break maps to the
    // empty line after it.
    void positionToLine(int32_t position, int32_t& lineIndex, int32_t& offset) const;
    int32_t lineOffsetToPosition(int32_t lineIndex, int32_t offset) const;
    // Inserts program text (no user input) at a position (clamped), splitting lines at
    // CR and LF, then lays the touched paragraphs out again.
    void insertChars(int32_t position, const std::u16string& text);
    void clearText();
    int32_t addRunFormat(const FieldRun& run);
    int32_t addParagraphFormat(const ParagraphFormat& paragraph);

    // ---- Layout (layout units)
    void setRenderer(std::unique_ptr<FieldTextRenderer> renderer);
    // A renderer of other layout units: the field is laid out again under the matrix.
    void switchRenderer(std::unique_ptr<FieldTextRenderer> renderer, const Matrix& layoutMatrix);
    // Whoever knows the movie's fonts chooses a placed field's renderer: when it is made,
    // when its flags change and when new text brings new formats.
    using RendererChooser = void (*)(EditText& field);
    static void setRendererChooser(RendererChooser chooser);
    void refreshRenderer();
    FieldTextRenderer* renderer() const { return m_renderer.get(); }
    const Matrix& layoutMatrix() const { return m_layoutMatrix; }
    bool hasLayoutMatrix() const { return m_layoutMatrixSet; }
    // Field twips to layout units; for a device-font field the whole transform down to
    // device pixels. A change of scale invalidates metrics and lays out again.
    void setLayoutMatrix(const Matrix& matrix);
    // The field's transform from the display tree and a stage matrix (twips to device
    // pixels; null: 1/20, one pixel a twenty twips).
    void updateTransform(const Matrix* stageToDevice = nullptr);
    // That transform without taking it.
    Matrix treeMatrix(const Matrix* stageToDevice = nullptr) const;
    int32_t scaleLength(int32_t twips, bool vertical) const;
    int32_t fontLanguage() const { return m_fontLanguage; }
    bool canBreakAt(int32_t position) const;
    bool canBreakBetweenCells(const TextChar& before, const TextChar& after) const;

    bool lineMetrics(int32_t i, TextLine** out = nullptr);
    // withSegments: also the line's cached {count, width} pieces.
    bool lineLayout(int32_t i, LineLayout& out, bool withSegments = true);
    double xAtOffset(int32_t i, int32_t offset, int32_t* endX, bool raw);
    int32_t offsetAtX(int32_t i, int32_t x, bool raw);
    // x after `to` characters of the line, tabs included, from the line's start (raw).
    int32_t measureLine(int32_t i, int32_t to, int32_t* endX = nullptr);
    int32_t textWidth();
    int32_t textHeight();
    // Lines that count for the height and scrolling: all but an empty last one of a
    // field the user does not type in.
    int32_t shownLineCount() const;
    int32_t maxScroll();
    int32_t visibleLineCount();
    void invalidateMetrics();
    // Lays out the paragraphs from a line on. Lines from `unchangedFrom` on (when given)
    // kept their characters since the last layout: once a new line starts where one of
    // them started, the rest of the text keeps its lines.
    void relayoutFrom(int32_t start, int32_t unchangedFrom = -1);
    // A new text rectangle (layout units); true when the text was laid out again.
    bool setTextRect(const Rect& rect);
    // Applies autoSize once per change and returns the bounds (twips).
    Rect updateAutoSize();

    // ---- Variable binding
    // The variable is resolved against the field's clip and registered with the player.
    void setVariableName(const std::string& name);
    void resolveVariablePath();
    // The field shows its variable's value (or gives the variable its initial text);
    // true when its text changed.
    bool updateFromVariable();
    // The focus saved around a seek, when it was this field's (its variable and depth);
    // true when the field took it (its focus handlers ran).
    bool takeBackSavedFocus();

    // ---- Script surface (TextField properties and methods)
    void setBorderColor(uint32_t argb) { m_borderColor = argb; }
    void setBackgroundColor(uint32_t argb) { m_backgroundColor = argb; }
    // The colour of the new-text format and of every run (all text recoloured).
    void setTextColor(uint32_t argb);
    void setCurrentFormat(const RunFormat& format);
    void setDefaultParagraph(const ParagraphFormat& paragraph) { m_defaultParagraph = paragraph; }
    // The cells from..to (clamped) take new formats: edit receives a copy of each distinct
    // format pair they use. The touched lines are laid out again.
    void restyleRange(int32_t from, int32_t to, const std::function<void(RunFormat&, ParagraphFormat&)>& edit);
    // Calls visit with the formats of each cell from..to (clamped), in order.
    void visitRange(int32_t from, int32_t to,
                    const std::function<void(const RunFormat&, const ParagraphFormat&)>& visit) const;
    // Replaces the characters from..to (clamped) by program text in the new-text format.
    void replaceRange(int32_t from, int32_t to, const std::u16string& text);
    // A script set the horizontal scroll: it holds even where the field would keep it at 0.
    void setHScrollByScript(int32_t x)
    {
        m_flags |= kHscrollSetByScript;
        setHScroll(x);
    }
    bool mouseWheelEnabled() const { return m_mouseWheelEnabled; }
    void setMouseWheelEnabled(bool on) { m_mouseWheelEnabled = on; }
    // The style sheet the field's HTML is read with (null: none). Setting one reads the
    // kept HTML again.
    const std::shared_ptr<HtmlStyleLookup>& styleSheet() const { return m_styleSheet; }
    void setStyleSheet(std::shared_ptr<HtmlStyleLookup> sheet);
    // A field with a style sheet reads its kept HTML again (after the sheet changed).
    void reparseHtml();
    void setRelayoutPending() { m_relayoutPending = true; }
    // New bounds (twips): the text rectangle follows at once.
    void setBounds(const Rect& bounds);
    // How the field's glyphs are rendered: from its character's text rendering settings,
    // changed by scripts.
    struct RenderSettings {
        int32_t gridFitType = 7;    // 0 none, 1 pixel, 2 subpixel, 7 the engine's choice (pixel)
        int32_t antiAliasType = 0;  // 0 normal, 1 advanced, 3 advanced from version 8
        double thickness = 0;
        double sharpness = 0;
    };
    // Read from the character's settings tag on first use (the tag follows the field's
    // definition, and may follow its placement in the same frame).
    RenderSettings& renderSettings();

    // ---- Editing, selection and the pointer (TextEditing.cpp, TextSelection.cpp)
    // Positions are character indexes 0..length; the selection's end is the caret.
    int32_t selectionStart() const { return m_edit.selectionStart; }
    int32_t selectionEnd() const { return m_edit.selectionEnd; }
    void getOrderedSelection(int32_t& from, int32_t& to) const;
    // Clamps both ends to the text; unless noScroll the caret is scrolled into view.
    void setSelection(int32_t start, int32_t end, bool noScroll = false);
    void scrollToCaret();
    void selectAll();
    void moveToLineStart(bool toTextStart, bool extend);
    void moveToLineEnd(bool toTextEnd, bool extend);
    void moveLeft(bool control, bool shift);
    void moveRight(bool control, bool shift);
    void moveLineUp(bool control, bool shift);
    void moveLineDown(bool control, bool shift);
    void pageUp(bool control, bool shift);
    void pageDown(bool control, bool shift);
    // A key command or a typed character of the focused field; true when the text may
    // have changed. Edits go into the field's undo history, and the undo command takes the
    // newest back.
    bool doEditCommand(const KeyEvent& event);
    // Puts back the text and selection from before the newest edit of the user; false
    // when there is none or the field is not editable.
    bool undo();
    void deleteRange(int32_t from, int32_t to);
    void deleteSelection();
    void deleteForward();
    void deleteBackward();
    void removeLines(int32_t first, int32_t last);
    // Text at the selection (which it replaces). userInput: typed or pasted, so restrict,
    // maxChars and the overwrite mode apply.
    void insertAtCaret(const std::u16string& units, bool userInput);
    void insertText(const std::string& text, bool userInput);
    void typeChar(int32_t code);
    void paste();
    void cut();
    void copySelection();
    // Null clears the restrict.
    void setRestrict(const std::optional<std::string>& text);
    const std::optional<std::string>& restrict() const { return m_edit.restrict; }
    void setMaxChars(int32_t n) { m_maxChars = std::max(0, n); }
    bool isReadOnly() const { return hasFlag(EditTextRecord::kReadOnly); }
    // A field showing HTML through a style sheet is not edited by the user.
    bool isEditable() const { return !isReadOnly() && !m_styleSheet; }
    bool isSelectable() const { return !hasFlag(EditTextRecord::kNoSelect); }
    // Whether a word ends at the position of `cells` (allCells(), taken once for a walk
    // over many positions): a line break, space or hyphen there, or a break after it.
    bool isWordBoundary(const std::vector<TextChar>& cells, int32_t position) const;
    int32_t getMaxHScroll();
    void setHScroll(int32_t value);
    // The line and offset under a point in layout units.
    void lineAndOffsetAtPoint(int32_t x, int32_t y, int32_t& lineIndex, int32_t& offset, bool nearest);
    // A pointer event at a point in layout units: 0 press, 1 drag, 2 release, 3 move.
    // `timeMs` is the system time, `doubleClickMs` the desktop's double-click time.
    void onMouseEvent(int32_t x, int32_t y, int32_t kind, bool shift, int32_t timeMs, int32_t doubleClickMs);
    // The link under a point in layout units (empty: none) and its target.
    std::string linkAtPoint(int32_t x, int32_t y, std::string* target);
    // The link styles of a field with a style sheet follow the pointer (layout units):
    // over a link its characters take "A:hover", or "A:active" while the button is down;
    // elsewhere they get their own formats back. True when the look changed.
    bool updateLinkHover(int32_t x, int32_t y, bool down);
    int32_t hoverState() const { return m_hoverState; }
    // Follows a link of the field's text as a request of its movie ("_self" without a
    // target).
    void openLink(const std::string& url, const std::string& target);
    // Whether scroll, maxscroll, hscroll or maxhscroll changed since the last check (fields
    // of version 6 and later); a change queues the field's onScroller event unless one waits.
    bool checkScrollChanged();
    // Queues an event of the field's object (19 onChanged, 20 onScroller) on the stage's
    // main queue, where the field's listeners hear it; false when nothing was queued.
    bool queueFieldEvent(int32_t event);
    // One step of scrolling while a drag selection is outside the text.
    void autoScrollTick(int32_t timeMs);
    // Bits of the edit menu entries the field offers: 0x02 cut, 0x04 copy, 0x08 paste,
    // 0x10 clear, 0x20 select all.
    uint32_t contextMenuFlags();
    // Typing or pasting changed the text: the bound variable takes it and the script
    // side's change hook (onChanged) hears of it. False when the variable's handlers
    // removed the field (this engine is gone: touch nothing of it).
    using ChangeHook = void (*)(EditText& field);
    static void setChangeHook(ChangeHook hook);
    bool notifyChanged();
    // Where the caret stands, in layout units: false when its line is scrolled out of
    // view.
    bool caretBox(int32_t& x, int32_t& top, int32_t& bottom);
    // The input method's composition: shown before the caret until it changes, is
    // committed (as typed characters) or emptied.
    void setComposition(const std::u16string& text);
    // Whether a composition being typed stands in the text where it was put, and the plain
    // text without it: what the user has entered so far.
    bool compositionInText() const;
    std::u16string committedText() const;
    // Typed and pasted text overwrites while the process-wide insert mode is off.
    static bool insertMode();
    static void setInsertMode(bool on);
    FieldEditState& editState() { return m_edit; }
    const FieldEditState& editState() const { return m_edit; }

    // ---- Inline images (InlineImages.cpp)
    const std::vector<FieldImage>& inlineImages() const { return m_images; }
    // The image under a point in layout units (null: none).
    const FieldImage* inlineImageAtPoint(int32_t x, int32_t y);
    // Text from..to was deleted (count < 0) or count characters were inserted at `at`:
    // the images of deleted characters go with their clips, later ones move.
    void shiftImages(int32_t at, int32_t count);
    // The clips follow the scroll.
    void positionImageClips();
    // File images whose pictures have arrived are sized (the tag's size scales them, or
    // they give theirs and the text is laid out again); true when none is waiting.
    bool finishLoadedImages();
    void forgetLoadingImages();
    // The image masks drawn again when the box they were drawn for is no longer the
    // field's; false when the field has none left.
    bool refreshImageMasks();

    // ---- Drawing state
    bool relayoutPending() const { return m_relayoutPending; }

private:
    friend class TextFieldPainter;

    void commonSetUp(const uint8_t* body, size_t size);
    void initialFormat(FieldRun& run, ParagraphFormat* paragraph);
    void appendLineCells(int32_t lineIndex, const TextChar* cells, size_t n);
    // Where an earlier layout's lines started, for a relayout to stop at.
    struct LineStarts;
    // Lays out cells a..b (one paragraph, with its line break) as lines appended to out;
    // returns b, or the start of a line of `kept` it reached (then kept.reached is set).
    size_t wrapCells(const std::vector<TextChar>& cells, size_t a, size_t b, std::vector<TextLine>& out,
                     LineStarts* kept = nullptr);
    LineLayout layoutFor(const ParagraphFormat& p, bool paragraphStart) const;
    void ensureRunMetrics(FieldRun& run);
    void buildSegments(int32_t i, const LineLayout& layout);
    // Width of n cells of one run; `next` is the cell after them on their line (null: none).
    int32_t measureCells(const TextChar* cells, size_t n, const TextChar* next);
    int32_t tabStop(int32_t x, uint16_t run, const ParagraphFormat& p, int32_t leftMargin);
    int32_t lineStartX(int32_t i, const LineLayout& layout) const;
    bool continuationLine(int32_t i) const;
    void readHtml(const std::string& html);
    // Calls visit with each cell from..to (clamped) and its position; returns the index
    // of the first line touched (-1: none).
    int32_t forEachCell(int32_t from, int32_t to, const std::function<void(int32_t, TextChar&)>& visit);
    void resetLinkHover();
    // Inline images: their clips placed (a library symbol, or an empty clip a file loads
    // into), their floats started, advanced line by line while wrapping, and their clips
    // removed.
    struct ImageFloats {
        struct Active {
            bool right = false;
            int64_t bottom = 0;
            int32_t indent = 0;
        };
        int64_t y = 0;  // the top of the next line
        std::vector<Active> active;
    };
    void placeImageClips();
    void removeImageClip(FieldImage& image);
    // The mask that shows an image's clip only inside the field's box: a clip of its own
    // linked to the image clip as its mask partner.
    void createImageMask(const FieldImage& image);
    void drawImageMask(DisplayObject& mask) const;
    void startImageFloats(ImageFloats& floats);
    void reserveImage(ImageFloats& floats, FieldImage& image);
    void advanceImageFloats(ImageFloats& floats, size_t from, size_t to, TextLine& line);
    void lineImageIndents(const ImageFloats& floats, int32_t& left, int32_t& right) const;
    void computeLineMetrics(TextLine& line);
    // The cells and selection as the undo history keeps them (a composition being typed is
    // not yet part of the text: the field as it was before it began).
    FieldUndo::State undoState() const;
    // The cells, selection and images as they stand.
    FieldUndo::State fieldState() const;
    // Cells with their formats put in at a position (clamped), as program text is.
    void insertCells(int32_t position, const std::vector<TextChar>& cells);
    ImageFloats* m_floats = nullptr;  // while a relayout with inline images wraps

    DisplayObject* m_object = nullptr;
    CorePlayer* m_player = nullptr;
    const Character* m_character = nullptr;
    uint32_t m_flags = 0;
    int32_t m_version = 8;
    int32_t m_fontLanguage = 1;
    EditTextRecord m_record;
    std::string m_variableName;
    std::string m_variablePath;
    std::optional<std::string> m_initialText;
    // The variable's text the field last took, and the field's own text right after: the
    // same text again finds the field as it left it and is not read again.
    std::optional<std::string> m_variableTaken;
    std::string m_textAfterVariable;
    int32_t m_maxChars = 0;
    bool m_condenseWhite = false;
    uint32_t m_borderColor = 0xFF000000u;
    uint32_t m_backgroundColor = 0xFFFFFFFFu;
    FieldRun m_currentFormat;
    ParagraphFormat m_defaultParagraph;
    std::vector<FieldRun> m_runs;
    std::vector<ParagraphFormat> m_paragraphs;
    std::vector<TextLine> m_lines;
    int32_t m_length = 0;
    Rect m_bounds;
    Rect m_textRect;
    Matrix m_layoutMatrix;
    bool m_layoutMatrixSet = false;
    int32_t m_scroll = 0;
    int32_t m_hscroll = 0;
    int32_t m_autoSize = 0;
    bool m_autoSizeDone = false;
    bool m_relayoutPending = false;
    bool m_laidOutWordWrap = false;
    int32_t m_maxLineWidth = -1;
    bool m_registered = false;
    std::unique_ptr<FieldTextRenderer> m_renderer;
    // Script surface.
    bool m_mouseWheelEnabled = true;
    std::shared_ptr<HtmlStyleLookup> m_styleSheet;
    std::optional<std::string> m_htmlSource;  // what a field with a style sheet was given
    RenderSettings m_renderSettings;
    bool m_renderSettingsRead = false;
    FieldEditState m_edit;
    FieldUndo m_undo;
    std::optional<FieldUndo::State> m_compositionBase;  // the field when a composition began
    // Link styles: 0 none, 1 hover, 2 active; the link's characters and their cells as
    // they were before a style was applied.
    int32_t m_hoverState = 0;
    int32_t m_hoverStart = -1, m_hoverEnd = -1;
    std::vector<TextChar> m_hoverSaved;
    std::vector<FieldImage> m_images;
    Rect m_imageMaskBox;  // the box the image masks show, as they were last drawn
};

}  // namespace vx
