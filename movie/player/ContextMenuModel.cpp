/*
 * Decides what the right-click and view menus hold, and carries out the entry the host sends back.
 * A right click runs prepareClick first, so that a text field can take the focus, then build,
 * which fills a fresh entry table, lets the script engine's builder add to it, and records what it
 * offered: the custom items, the link, the edit bits and whether the settings entry was usable.
 * The later calls selectCustomItem, runTextCommand and showSettings check that record, not the
 * movie's present state, and use it up, so one menu yields one choice. Caption checking stands
 * apart and keeps movie items from posing as built-in ones.
 */
#include "movie/player/ContextMenuModel.h"

#include "movie/display/DisplayObject.h"
#include "movie/display/EditTextHooks.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/KeyInput.h"
#include "movie/player/MouseInput.h"
#include "movie/records/Character.h"
#include "movie/records/KeyEvent.h"
#include "movie/timeline/TimelineHandle.h"
#include "runtime/ClipboardText.h"
#include "runtime/TextEncoding.h"

#include <cstring>
#include <memory>

namespace vx {

namespace {

// Null until setCustomBuilder is called; build tests it before each use by way of customMenus.
ContextMenuModel::CustomBuilder g_builder = nullptr;

// Indexed by MenuEntryId, so the order here must match that enum: Play is 10 there and "Play" is
// element 10 here. Add or move an entry in both places and adjust kMenuEntryCount.
constexpr const char* kCaptions[kMenuEntryCount] = {
    "--edit on--", "Zoom In", "Zoom Out", "100%", "Show All", "--sep0--", "High", "Med", "Low", "--sep1--",
    "Play", "Loop", "--sep2--", "Rewind", "Forward", "Back", "Movie Not Loaded...", "--sep3--", "Settings...",
    "--sep3a--", "Print", "--sep5--", "About Kestravoni Vexil Player 8...",
};

// Captions a movie's item may not take, nor any beginning of one.
constexpr const char* kReserved[] = {
    "Save", "Zoom In", "Zoom Out", "100%", "Show All", "Quality", "Play", "Loop", "Rewind", "Forward", "Back",
    "Movie not loaded", "Settings", "About", "Print", "Show Redraw Regions", "Debugger", "Undo", "Cut", "Copy",
    "Paste", "Delete", "Select All", "Open", "Open in new window", "Copy link",
};

// Words that name the player itself.
constexpr const char* kPlayerWords[] = {"Kestravoni", "Vexil Player", "Settings"};

// Changes A to Z and nothing else, whatever the locale, so the bytes of multi-byte UTF-8
// characters pass through unaltered.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Both pointers must have at least n readable bytes; the callers compare lengths first.
bool equalsAsciiNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

// Converts in two passes: the first, without a buffer, measures, the second fills. Text that
// measures as zero or less, or fails to convert, comes back empty, which validateMenuCaption then
// treats as a blank caption.
std::u16string toWide(const std::string& text)
{
    const int32_t n = utf8ToUtf16(text.data(), static_cast<int32_t>(text.size()), nullptr, 0);
    if (n <= 0)
        return std::u16string();
    std::u16string out(static_cast<size_t>(n) + 1, u'\0');
    const int32_t written = utf8ToUtf16(text.data(), static_cast<int32_t>(text.size()), out.data(), n + 1);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    // The buffer has one unit more than was measured; any zero units at the end are dropped, so
    // size() counts text alone for the length comparisons.
    while (!out.empty() && out.back() == u'\0')
        out.pop_back();
    return out;
}

// The same measure-then-fill scheme as toWide. A failure gives an empty string, which
// isReservedMenuCaption refuses.
std::string toNarrow(const std::u16string& text)
{
    const int32_t n = utf16ToUtf8(text.data(), static_cast<int32_t>(text.size()), nullptr, 0);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    const int32_t written = utf16ToUtf8(text.data(), static_cast<int32_t>(text.size()), out.data(), n);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

// Whether the wide text holds the word (without regard to case) at any position.
bool containsNoCase(const std::u16string& text, const std::u16string& word)
{
    if (word.size() > text.size())
        return false;
    for (size_t at = 0; at + word.size() <= text.size(); ++at)
        if (wideCompareNoCaseN(text.data() + at, word.data(), static_cast<int32_t>(word.size())) == 0)
            return true;
    return false;
}

}  // namespace

void ContextMenuModel::setCustomBuilder(CustomBuilder builder)
{
    g_builder = builder;
}

// A true result also means that level 0 exists; the callers rely on this when they dereference the
// root behind a loaded() test.
bool ContextMenuModel::loaded() const
{
    MoviePlayer* root = m_core.level0();
    return root && root->intake().headerParsed();
}

// The order of the tests matters: level0() is dereferenced at the end without a check because
// loaded() has already passed. One frame gives kOneFrame, two or more give kFullMenu. build
// compares the results by size, so the Context values must stay in ascending order.
int32_t ContextMenuModel::menuContext() const
{
    if (!loaded())
        return kNoMovie;
    if (!m_core.stageLayout().showMenu())
        return kMenuOff;
    return m_core.level0()->frameCount() > 1 ? kFullMenu : kOneFrame;
}

// Must run before build, which reads the focused object and its edit flags. Nothing happens
// without the text services, without a stage-to-device mapping, or when the topmost find under the
// point is no edit text.
void ContextMenuModel::prepareClick(int32_t x, int32_t y)
{
    const TextFieldServices* text = textFieldServices();
    Matrix stageMatrix;
    int32_t factor = 1;
    if (!text || !text->focusAt || !m_core.mouseInput().stageToDevice(stageMatrix, factor))
        return;
    DisplayObject* under = m_core.mouseInput().findObjectUnderMouse(Point{x, y});
    if (!under || under->characterType() != static_cast<int32_t>(CharacterType::EditText))
        return;
    if (text->focusAt(m_core, *under, stageMatrix, factor, Point{x, y}))
        m_core.repaint();
}

// Starts with every entry shown and enabled, then takes away what the situation rules out, and
// calls the builder last so that it sees the player's own decisions. The context is either a text
// menu (edit field or link) or the ordinary menu, never both.
MenuEntryTable ContextMenuModel::build(bool edit, int32_t x, int32_t y)
{
    MenuEntryTable table;
    for (size_t i = 0; i < kMenuEntryCount; ++i)
        table[i] = MenuEntry{kCaptions[i], true, true, false};
    auto entry = [&table](MenuEntryId id) -> MenuEntry& { return table[static_cast<size_t>(id)]; };
    entry(MenuEntryId::EditMenu).shown = false;
    CustomMenuItems items;
    MoviePlayer* root = m_core.level0();
    // Needs a movie version of 7 or higher. loaded() comes first because root may be null.
    const bool customMenus = loaded() && root->movieVersion() > 6 && g_builder;
    BuildRequest request;
    request.edit = edit;
    request.x = x;
    request.y = y;
    request.table = &table;
    request.items = &items;
    request.model = this;
    const int32_t pointerMode = m_core.mouseInput().textPointerMode();
    const DisplayObject* focus = m_core.keyInput().focusObject();
    const bool focusedField = focus && focus->characterType() == static_cast<int32_t>(CharacterType::EditText);
    // With edit the focused object decides; otherwise the pointer mode left by the mouse does,
    // whatever has the focus.
    const bool textContext = edit ? focusedField : pointerMode != 0;
    m_textMenu = textContext;
    // A snapshot: textCommandEnabled later answers from these bits, so a choice is judged by what
    // the menu offered even if the field has changed since.
    m_builtEditFlags = textContext ? editFlags() : 0;
    if (textContext) {
        // A text field's menu: the host shows its editing menu, or over a link the link
        // menu; a movie may extend the editing menu.
        entry(MenuEntryId::EditMenu).shown = true;
        // Forget the link of an earlier menu. A URL left here would make textCommandEnabled refuse
        // the edit commands, since a set URL marks a link menu.
        m_linkUrl.clear();
        m_linkTarget.clear();
        m_linkContext = nullptr;
        m_linkMovie.reset();
        m_linkTimeline = nullptr;
        std::string url, target;
        DisplayObject* field = nullptr;
        if (pointerMode == 1 && m_core.mouseInput().textLinkAt(Point{x, y}, url, target, &field)) {
            MoviePlayer* movie = field->character ? MoviePlayer::of(field->character->movie) : nullptr;
            m_linkUrl = url;
            m_linkTarget = target;
            m_linkContext = movie ? movie->securityContext() : nullptr;
            if (movie)
                m_linkMovie = std::make_shared<TimelineHold>(movie);
            // The function can be copied along with the request; its copies share the one hold and
            // ask it for the timeline at the time of the call.
            if (field->parent && field->parent->timeline) {
                auto hold = std::make_shared<TimelineHold>(field->parent->timeline);
                m_linkTimeline = [hold]() { return hold->timeline(); };
            }
        } else if (pointerMode != 1 && customMenus) {
            request.context = kFullMenu;
            request.noBuiltIns = true;
            g_builder(m_core, request);
        }
    } else {
        const int32_t m = menuContext();
        // A frame labelled "!#p" in the root movie greys the Print entry; a negative result means
        // there is no such label.
        entry(MenuEntryId::Print).enabled = loaded() && root->findFrameLabel("!#p", 0) < 0;
        if (m == kNoMovie) {
            entry(MenuEntryId::NotLoaded).enabled = false;
            entry(MenuEntryId::Settings).shown = false;
            entry(MenuEntryId::Separator3a).shown = false;
        } else {
            entry(MenuEntryId::NotLoaded).shown = false;
        }
        // Hides the run from Separator1 to Back, ids 9 to 15, for a movie with nothing to play
        // through. The loop depends on these entries being neighbours in MenuEntryId.
        if (m <= kOneFrame)
            for (int32_t i = static_cast<int32_t>(MenuEntryId::Separator1); i <= static_cast<int32_t>(MenuEntryId::Back); ++i)
                table[static_cast<size_t>(i)].shown = false;
        // No movie, or the menu switched off: the zoom and quality entries, ids 1 to 8, go as
        // well. With no movie, this leaves the greyed NotLoaded entry, Separator5 and About.
        if (m < kOneFrame) {
            for (int32_t i = static_cast<int32_t>(MenuEntryId::ZoomIn); i <= static_cast<int32_t>(MenuEntryId::QualityLow); ++i)
                table[static_cast<size_t>(i)].shown = false;
            entry(MenuEntryId::Separator3).shown = false;
            entry(MenuEntryId::Print).shown = false;
        }
        // Print is hidden here, so Separator3a alone divides Settings from About; keeping
        // Separator5 would put two separators side by side.
        if (m == kMenuOff)
            entry(MenuEntryId::Separator5).shown = false;
        entry(MenuEntryId::Settings).enabled = m_core.streamingServices().canShowSettings();
        if (customMenus && m >= kOneFrame) {
            request.context = m;
            g_builder(m_core, request);
        }
    }
    // Replaces the previous menu's items even when none were collected, so a link menu ends up
    // with an empty list.
    setCustomItems(std::move(items));
    // Computed after the builder has run, because it holds a pointer to the table and may have
    // switched the entry.
    m_settingsOffered =
        !textContext && entry(MenuEntryId::Settings).shown && entry(MenuEntryId::Settings).enabled;
    return table;
}

// The offer is good for one call; a second one returns false until another build renews it.
bool ContextMenuModel::showSettings()
{
    if (!m_settingsOffered)
        return false;
    // The menu closes with the choice.
    m_settingsOffered = false;
    m_core.streamingServices().showSettings();
    return true;
}

// Fills pair n into words 2n and 2n + 1, so the last pair, 18, takes words 36 and 37 of the 38.
// Pairs not set stay zero. Each use of root sits behind isLoaded, because it may be null.
ViewMenuState ContextMenuModel::viewMenuState() const
{
    ViewMenuState s{};
    const bool isLoaded = loaded();
    MoviePlayer* root = m_core.level0();
    const StageLayout& stage = m_core.stageLayout();
    const bool pastFirst = isLoaded && root->frame() > 0;
    const bool frames = isLoaded && root->frameCount() > 1;
    const uint32_t flags = isLoaded ? root->flags() : 0;
    const int32_t q = m_core.quality();
    auto set = [&s](size_t pair, bool enabled, bool checked) {
        s[pair * 2] = enabled ? 1 : 0;
        s[pair * 2 + 1] = checked ? 1 : 0;
    };
    set(0, isLoaded, isLoaded && !stage.zoomed() && stage.scaleMode() != StageLayout::kNoScale);
    set(1, isLoaded, false);
    set(2, isLoaded && stage.zoomed(), false);
    set(3, isLoaded, stage.scaleMode() == StageLayout::kNoScale);
    set(4, true, q == 2);
    set(5, true, q == 0);
    set(6, true, q == 1);
    set(7, frames, (flags & Timeline::kPlaying) != 0);
    set(8, pastFirst, false);
    set(9, isLoaded && (flags & Timeline::kEndReached) == 0, false);
    set(10, pastFirst, false);
    set(11, frames, isLoaded && (flags & Timeline::kLoop) != 0);
    // Pair 12 is unused; the editing pairs 13 to 17 follow the focused field.
    const uint32_t editBits = editFlags();
    // The edit bits run in the same order as the pairs: 0x02 (cut) goes to pair 13, and each shift
    // moves one pair on, up to 0x20 (select all) at pair 17.
    for (size_t pair = 13, bit = 0x02; pair <= 17; ++pair, bit <<= 1)
        set(pair, (editBits & bit) != 0, false);
    set(18, isLoaded && root->findFrameLabel("!#p", 0) < 0, false);
    return s;
}

void ContextMenuModel::setCustomItems(CustomMenuItems items)
{
    m_items = std::move(items);
}

// Returns one element per item, hidden ones included, so an index here is also an index into
// m_items. For A, B with a separator, and C, the numbers are 0, 1 and 3: B keeps 1 and its
// separator uses up 2. Hidden items use no number.
std::vector<uint32_t> ContextMenuModel::customItemPositions() const
{
    std::vector<uint32_t> positions;
    uint32_t position = 0;
    for (const CustomMenuItem& item : m_items) {
        if (!item.visible) {
            positions.push_back(kHidden);
            continue;
        }
        // The item keeps the number of its position; a separator before it takes the
        // next one after it.
        positions.push_back(position);
        position += item.separatorBefore && position > 0 ? 2 : 1;
    }
    return positions;
}

// Takes its numbers from customItemPositions so that the lines drawn and the numbers
// selectCustomItem looks up agree. A position above 0 means that a visible item came before, which
// is when a separator is wanted.
std::vector<ContextMenuModel::CustomMenuLine> ContextMenuModel::customMenuLines() const
{
    const std::vector<uint32_t> positions = customItemPositions();
    std::vector<CustomMenuLine> lines;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] == kHidden)
            continue;
        if (m_items[i].separatorBefore && positions[i] > 0)
            lines.push_back(CustomMenuLine{true, 0, 0});
        lines.push_back(CustomMenuLine{false, positions[i], i});
    }
    if (!lines.empty())
        lines.push_back(CustomMenuLine{true, 0, 0});
    return lines;
}

// Recomputes the positions from the current list, so the items must not be replaced between
// showing the menu and the choice.
bool ContextMenuModel::selectCustomItem(uint32_t position)
{
    const std::vector<uint32_t> positions = customItemPositions();
    for (size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] != position)
            continue;
        // A greyed item cannot be chosen: the menu stays as it is.
        if (!m_items[i].enabled)
            return false;
        // The list is moved out before the handler runs: a handler that builds another menu
        // replaces m_items, and would otherwise destroy the function being executed. An item
        // without a handler still counts as chosen.
        CustomMenuItems held = std::move(m_items);
        m_items.clear();
        if (held[i].select)
            held[i].select();
        return true;
    }
    return false;
}

// Works on bytes, which suits UTF-8: no multi-byte character contains the byte of '&'.
std::string ContextMenuModel::stripAmpersands(const std::string& caption)
{
    std::string out;
    out.reserve(caption.size());
    for (char c : caption)
        if (c != '&')
            out += c;
    return out;
}

bool ContextMenuModel::sameCaption(const std::string& a, const std::string& b)
{
    const std::u16string wa = toWide(a), wb = toWide(b);
    if (wa.size() != wb.size())
        return false;
    return wideCompareNoCaseN(wa.data(), wb.data(), static_cast<int32_t>(wa.size())) == 0;
}

// Matches a caption against the start of each reserved one: "Pri" is refused as a beginning of
// "Print", while "Printer" is longer and passes. The second loop adds forms with a dot after the
// word, such as "Print...". An empty caption counts as reserved.
bool ContextMenuModel::isReservedMenuCaption(const std::string& caption)
{
    const size_t n = caption.size();
    if (n == 0)
        return true;
    for (const char* name : kReserved)
        if (n <= std::strlen(name) && equalsAsciiNoCase(caption.c_str(), name, n))
            return true;
    for (const char* prefix : {"Print", "Settings"}) {
        const size_t p = std::strlen(prefix);
        if (n > p && caption[p] == '.' && equalsAsciiNoCase(caption.c_str(), prefix, p))
            return true;
    }
    return false;
}

// Trims blanks and control characters, cuts to kMaxCaption UTF-16 units, then runs the checks on
// the text without '&', so "&Play" is refused just like "Play". A caption of nothing but '&'
// strips to empty and is refused as reserved. The strip argument affects the returned text alone,
// not the checks.
std::optional<std::string> ContextMenuModel::validateMenuCaption(const std::string& caption,
                                                                 const CustomMenuItems& soFar, bool strip) const
{
    std::u16string wide = toWide(caption);
    auto blank = [](char16_t c) { return c <= 32 || c == 127; };
    size_t first = 0;
    while (first < wide.size() && blank(wide[first]))
        ++first;
    size_t last = wide.size();
    while (last > first && blank(wide[last - 1]))
        --last;
    if (first == last)
        return std::nullopt;
    wide = wide.substr(first, std::min(last - first, kMaxCaption));
    // A cut between the halves of a surrogate pair drops the lone half.
    if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF)
        wide.pop_back();
    const std::string trimmed = toNarrow(wide);
    const std::string stripped = stripAmpersands(trimmed);
    MenuCaption hostCaption;
    hostCaption.text = stripped.c_str();
    if (m_core.host().isHostMenuCaption(hostCaption) || isReservedMenuCaption(stripped))
        return std::nullopt;
    for (const CustomMenuItem& item : soFar)
        if (sameCaption(stripped, stripAmpersands(item.caption)))
            return std::nullopt;
    const std::u16string wideStripped = toWide(stripped);
    for (const char* word : kPlayerWords)
        if (containsNoCase(wideStripped, toWide(word)))
            return std::nullopt;
    return strip ? stripped : trimmed;
}

// Leaves no hold on a movie, so openLink skips its liveness test for such a link; the caller must
// keep context valid until the link is opened or replaced.
void ContextMenuModel::setLink(const std::string& url, const std::string& target, SecurityContext* context)
{
    m_linkUrl = url;
    m_linkTarget = target;
    m_linkContext = context;
    m_linkMovie.reset();
}

// The context and the timeline function are used up by the request. runTextCommand passes
// m_linkUrl and m_linkTarget by reference, so these members must not be cleared before the request
// has copied them.
void ContextMenuModel::openLink(const std::string& url, const std::string& target, bool newWindow)
{
    if (url.empty())
        return;
    if (m_linkMovie && !m_linkMovie->alive()) {
        // The link's movie went while its menu was open: nothing may load for it now.
        m_linkMovie.reset();
        m_linkContext = nullptr;
        m_linkTimeline = nullptr;
        return;
    }
    m_linkMovie.reset();
    auto request = std::make_unique<RequestParams>();
    request->url = url;
    request->target = newWindow ? "_blank" : target.empty() ? "_self" : target;
    request->functionTarget = std::move(m_linkTimeline);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    m_linkTimeline = nullptr;
    request->securityContext = m_linkContext;
    m_linkContext = nullptr;
    m_core.urlQueue().queueRequest(std::move(request));
}

uint32_t ContextMenuModel::editFlags() const
{
    const TextFieldServices* text = textFieldServices();
    const DisplayObject* focus = m_core.keyInput().focusObject();
    if (!text || !text->menuFlags || !focus)
        return 0;
    return text->menuFlags(*focus);
}

// The link commands have no bit and give 0, which no flag test can pass.
uint32_t ContextMenuModel::editFlagOf(TextCommand command)
{
    switch (command) {
    case TextCommand::Cut: return 0x02;
    case TextCommand::Copy: return 0x04;
    case TextCommand::Paste: return 0x08;
    case TextCommand::Clear: return 0x10;
    case TextCommand::SelectAll: return 0x20;
    default: return 0;
    }
}

// m_textMenu is tested first because an ordinary menu leaves the link and its URL from an earlier
// text menu in place. Edit commands also need an empty URL, so a menu built over a link offers
// just the two link commands.
bool ContextMenuModel::textCommandEnabled(TextCommand command) const
{
    if (command == TextCommand::OpenLink || command == TextCommand::CopyLink)
        return m_textMenu && !m_linkUrl.empty();
    return m_textMenu && m_linkUrl.empty() && (m_builtEditFlags & editFlagOf(command)) != 0;
}

// Clearing m_textMenu before acting means that a second command from the same menu is refused. For
// CopyLink the result is that of the clipboard call, so false can also mean that the copy failed.
bool ContextMenuModel::runTextCommand(TextCommand command)
{
    if (!textCommandEnabled(command))
        return false;
    // The menu closes with the choice.
    m_textMenu = false;
    switch (command) {
    case TextCommand::OpenLink:
        openLink(m_linkUrl, m_linkTarget, true);
        return true;
    case TextCommand::CopyLink:
        return setClipboardText(m_linkUrl, m_core.scriptVersion());
    default:
        sendEditKey(command);
        return true;
    }
}

// Does not look at the edit flags. The link commands must leave early, as the chain of conditions
// below would otherwise turn them into key 12, select all.
void ContextMenuModel::sendEditKey(TextCommand command)
{
    if (command == TextCommand::OpenLink || command == TextCommand::CopyLink)
        return;
    // The field's own edit keys: clear 7, cut 9, copy 10, paste 11, select all 12.
    const int32_t key = command == TextCommand::Clear ? 7 : command == TextCommand::Cut ? 9
                      : command == TextCommand::Copy ? 10 : command == TextCommand::Paste ? 11 : 12;
    m_core.handleKeyEvent(KeyEvent(key, 1, 0, 0, 0, 0, 0));
}

}  // namespace vx
