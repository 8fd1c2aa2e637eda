// Buttons driven through the core's mouse and key entry points: the states they show,
// the actions and sounds their transitions start, track-as-menu, key presses, the tab
// order, the cursor and the mouse capture, and a dragged clip.

#include "movie/records/ButtonCharacter.h"
#include "movie/records/Character.h"
#include "movie/display/Display.h"
#include "movie/records/KeyEvent.h"
#include "movie/timeline/Timeline.h"
#include "movie/player/KeyInput.h"
#include "movie/player/MovieSound.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/writer/ButtonRecords.h"
#include "tools/writer/SoundRecords.h"
#include "tools/writer/TextRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Button 10 lies at (1000, 1000) twips: pixels 50..70 of a 200 x 150 stage.
constexpr int32_t kInside = 60, kOutside = 10;

std::vector<uint8_t> traceScript(const std::string& text)
{
    ActionWriter w;
    w.push({PushItem::string(text)});
    w.op(ActionCode::TraceValue);
    return w.finish();
}

void square(TimelineWriter& t, uint16_t id, int32_t size, RgbaColor color)
{
    ShapeSpec s;
    s.id = id;
    s.bounds = {0, size, 0, size};
    s.fills.push_back(FillStyleSpec{0x00, color, {}});
    ShapeRecordSpec start;
    start.moveTo = std::make_pair(0, 0);
    start.fill1 = 1;
    s.records = {start, ShapeRecordSpec::straight(size, 0), ShapeRecordSpec::straight(0, size),
                 ShapeRecordSpec::straight(-size, 0), ShapeRecordSpec::straight(0, -size)};
    t.shape(s);
}

ButtonRecordSpec record(const char* states, uint16_t id, uint16_t depth = 1)
{
    ButtonRecordSpec r;
    r.states = 0;
    for (const char* c = states; *c; ++c)
        r.states |= *c == 'u' ? 1 : *c == 'o' ? 2 : *c == 'd' ? 4 : 8;
    r.id = id;
    r.depth = depth;
    return r;
}

// Shapes 1 (up), 2 (over), 3 (down) of 400 twips; a button whose every condition traces
// its name.
ButtonSpec tracingButton(uint16_t id, const std::string& name)
{
    ButtonSpec b;
    b.id = id;
    b.records = {record("uh", 1), record("o", 2), record("d", 3)};
    const char* names[] = {"rollOver", "rollOut", "press", "release", "dragOut",
                           "dragOver", "releaseOutside", "menuDragOver", "menuDragOut"};
    for (int i = 0; i < 9; ++i)
        b.conditions.push_back({static_cast<uint16_t>(1u << i), traceScript(name + "." + names[i])});
    return b;
}

MovieWriter stage(uint8_t version = 8)
{
    MovieHeaderSpec h;
    h.version = version;
    h.frame = {0, 4000, 0, 3000, 0};
    MovieWriter m(h);
    square(m, 1, 400, {200, 0, 0, 255});
    square(m, 2, 400, {0, 200, 0, 255});
    square(m, 3, 400, {0, 0, 200, 255});
    return m;
}

PlaceSpec at(uint16_t id, uint16_t depth, int32_t x, int32_t y, const char* name = nullptr)
{
    PlaceSpec p;
    p.id = id;
    p.depth = depth;
    MatrixRecord m;
    m.tx = x;
    m.ty = y;
    p.matrix = m;
    if (name)
        p.name = name;
    return p;
}

// Records the sounds the movie starts and hands every call on to the player's sound.
class RecordingSound : public SoundServices {
public:
    explicit RecordingSound(SoundServices& player) : m_player(player) {}
    void startSound(Timeline& t, Character* sound, const SoundInfo& info) override
    {
        started.push_back(sound->id);
        m_player.startSound(t, sound, info);
    }
    bool hasMixer() override { return m_player.hasMixer(); }
    Timeline* synchronisingTimeline(Display& d) override { return m_player.synchronisingTimeline(d); }
    int32_t soundFramePosition(Timeline* t) override { return m_player.soundFramePosition(t); }
    int32_t samplesPerFrame44k(Timeline* t) override { return m_player.samplesPerFrame44k(t); }
    void stopAllSounds() override { m_player.stopAllSounds(); }
    void dispatchSoundComplete() override { m_player.dispatchSoundComplete(); }
    void streamSoundHead(Timeline& t, const uint8_t* b, int32_t n) override { m_player.streamSoundHead(t, b, n); }
    void streamSoundBlock(Timeline& t, const uint8_t* b, int32_t n) override { m_player.streamSoundBlock(t, b, n); }
    void forgetTimeline(Timeline& t) override { m_player.forgetTimeline(t); }
    void stopStreamSound(Timeline& t) override { m_player.stopStreamSound(t); }
    bool holdsFrame(Timeline& t) override { return m_player.holdsFrame(t); }
    void startScriptSound(Timeline& t, Character* c, double offset, int32_t loops) override
    {
        m_player.startScriptSound(t, c, offset, loops);
    }
    std::vector<uint16_t> started;

private:
    SoundServices& m_player;
};

class InputWindow : public HeadlessWindow {
public:
    bool setCursor(int32_t kind) override
    {
        cursor = kind;
        return true;
    }
    void captureMouse() override { captured = true; }
    void releaseMouse() override { captured = false; }
    int32_t cursor = -1;
    bool captured = false;
};
using InputHost = NullHostWith<InputWindow>;

class ButtonTest : public testing::Test {
protected:
    void open(MovieWriter& m)
    {
        bytes = m.finish();
        host.setSoundServices(&sound);
        host.setTraceSink([this](const char* text) { traced += std::string(traced.empty() ? "" : " ") + text; });
        // The first frame shows at once; each tick then plays the next one.
        ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///buttons.qvm"));
    }
    void frame() { player.tick(); }
    std::string take()
    {
        std::string t = traced;
        traced.clear();
        return t;
    }
    DisplayObject* child(DisplayObject* parent, int32_t depth) { return Display::findChild(parent, depth); }
    DisplayObject* root() { return host.display().root()->firstChild; }
    // The character a button shows from its records at depth 1.
    int shown(DisplayObject* button)
    {
        DisplayObject* c = child(button, button->depth + 1);
        return c ? c->characterId() : 0;
    }

    ~ButtonTest() override { host.setSoundServices(player.assembly().sound()); }

    std::vector<uint8_t> bytes;
    HeadlessPlayer<InputHost> player;
    InputHost& host = player.host;
    RecordingSound sound{*player.assembly().sound()};
    std::string traced;
};

TEST_F(ButtonTest, PointerAndPressMoveTheButtonThroughItsStates)
{
    MovieWriter m = stage();
    writeButton(m, tracingButton(10, "b"));
    m.placeChar2(at(10, 1, 1000, 1000, "b"));
    m.frameBreak();
    open(m);
    DisplayObject* b = child(root(), 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(shown(b), 1);

    host.handleMouseMove(kOutside, kOutside);
    EXPECT_EQ(take(), "");
    host.handleMouseMove(kInside, kInside);
    EXPECT_EQ(take(), "b.rollOver");
    EXPECT_EQ(shown(b), 2);
    EXPECT_EQ(host.window().cursor, 2);

    host.handleMouseDown(kInside, kInside);
    EXPECT_EQ(take(), "b.press");
    EXPECT_EQ(shown(b), 3);
    EXPECT_TRUE(host.window().captured);

    host.handleMouseUp(kInside, kInside);
    EXPECT_EQ(take(), "b.release");
    EXPECT_EQ(shown(b), 2);
    EXPECT_FALSE(host.window().captured);

    // The same point again without force is no event.
    host.handleMouseMove(kInside, kInside);
    EXPECT_EQ(take(), "");
    host.handleMouseMove(kOutside, kOutside);
    EXPECT_EQ(take(), "b.rollOut");
    EXPECT_EQ(shown(b), 1);
    EXPECT_EQ(host.window().cursor, 1);
}

TEST_F(ButtonTest, DraggingOutAndBackAndReleasingOutside)
{
    MovieWriter m = stage();
    writeButton(m, tracingButton(10, "b"));
    m.placeChar2(at(10, 1, 1000, 1000));
    m.frameBreak();
    open(m);
    DisplayObject* b = child(root(), 1);

    host.handleMouseMove(kInside, kInside);
    host.handleMouseDown(kInside, kInside);
    host.handleMouseMove(kOutside, kOutside);
    EXPECT_EQ(take(), "b.rollOver b.press b.dragOut");
    EXPECT_EQ(shown(b), 2) << "out-down shows the over records";
    EXPECT_TRUE(host.window().captured);
    host.handleMouseMove(kInside, kInside);
    EXPECT_EQ(take(), "b.dragOver");
    EXPECT_EQ(shown(b), 3);
    host.handleMouseMove(kOutside, kOutside);
    host.handleMouseUp(kOutside, kOutside);
    EXPECT_EQ(take(), "b.dragOut b.releaseOutside");
    EXPECT_EQ(shown(b), 1);
    EXPECT_FALSE(host.window().captured);
}

TEST_F(ButtonTest, MovingFromOneButtonOntoAnotherLeavesAndEntersInOneEvent)
{
    MovieWriter m = stage();
    writeButton(m, tracingButton(10, "a"));
    writeButton(m, tracingButton(11, "b"));
    m.placeChar2(at(10, 1, 1000, 1000));
    m.placeChar2(at(11, 5, 1400, 1000));  // adjacent: pixels 70..90
    m.frameBreak();
    open(m);
    host.handleMouseMove(kInside, kInside);
    host.handleMouseMove(80, kInside);
    EXPECT_EQ(take(), "a.rollOver a.rollOut b.rollOver");
    // Overlapping buttons: the one above wins.
    host.handleMouseMove(69, kInside);
    EXPECT_EQ(take(), "b.rollOut a.rollOver");
}

TEST_F(ButtonTest, TrackAsMenuButtonsTakeAPressThatStartedElsewhere)
{
    MovieWriter m = stage();
    ButtonSpec plain = tracingButton(10, "plain");
    ButtonSpec menu = tracingButton(11, "menu");
    menu.trackAsMenu = true;
    writeButton(m, plain);
    writeButton(m, menu);
    writeSoundDef(m, 20, 0x02, 4, {0, 0, 0, 0});
    writeButtonSounds(m, 11, {ButtonSoundEntry{}, std::make_pair(uint16_t(20), SoundInfoRecord{}), std::nullopt,
                              std::nullopt});
    m.placeChar2(at(10, 1, 1000, 1000));
    m.placeChar2(at(11, 2, 2000, 1000));  // pixels 100..120
    m.frameBreak();
    open(m);

    host.handleMouseDown(kOutside, kOutside);
    host.handleMouseMove(kInside, kInside);
    EXPECT_EQ(take(), "") << "a plain button ignores a press that started elsewhere";
    host.handleMouseMove(110, kInside);
    EXPECT_EQ(take(), "menu.menuDragOver");
    EXPECT_EQ(sound.started, std::vector<uint16_t>{20}) << "the roll-over sound";
    EXPECT_EQ(shown(child(root(), 2)), 3);
    host.handleMouseMove(kOutside, kOutside);
    EXPECT_EQ(take(), "menu.menuDragOut");
    EXPECT_EQ(shown(child(root(), 2)), 1);
}

TEST_F(ButtonTest, TransitionSoundsComeFromTheirEntries)
{
    MovieWriter m = stage();
    writeButton(m, tracingButton(10, "b"));
    for (uint16_t id = 20; id < 24; ++id)
        writeSoundDef(m, id, 0x02, 4, {0, 0, 0, 0});
    SoundInfoRecord info;
    info.loopCount = 2;
    writeButtonSounds(m, 10, {std::make_pair(uint16_t(20), info), std::make_pair(uint16_t(21), info),
                              std::make_pair(uint16_t(22), info), std::make_pair(uint16_t(23), info)});
    // A second sounds record for the same button is ignored.
    writeButtonSounds(m, 10, {std::make_pair(uint16_t(1), info), std::nullopt, std::nullopt, std::nullopt});
    m.placeChar2(at(10, 1, 1000, 1000));
    m.frameBreak();
    open(m);
    host.handleMouseMove(kInside, kInside);
    host.handleMouseDown(kInside, kInside);
    host.handleMouseUp(kInside, kInside);
    host.handleMouseMove(kOutside, kOutside);
    // Press and drag out and back: dragging has no sounds; releasing outside plays entry 0.
    host.handleMouseMove(kInside, kInside);
    host.handleMouseDown(kInside, kInside);
    host.handleMouseMove(kOutside, kOutside);
    host.handleMouseMove(kInside, kInside);
    host.handleMouseMove(kOutside, kOutside);
    host.handleMouseUp(kOutside, kOutside);
    EXPECT_EQ(sound.started, (std::vector<uint16_t>{21, 22, 23, 20, 21, 22, 20}));
}

TEST_F(ButtonTest, FirstFormButtonsRunTheirBlockOnReleaseWithTheirColours)
{
    MovieWriter m = stage();
    ButtonSpec b;
    b.id = 10;
    b.secondForm = false;
    b.records = {record("uodh", 1)};
    b.actions = traceScript("released");
    writeButton(m, b);
    CxformRecord red;
    red.hasAdd = true;
    red.redAdd = 55;
    writeButtonColors(m, 10, {red});
    m.placeChar2(at(10, 1, 1000, 1000));
    m.frameBreak();
    open(m);
    host.handleMouseMove(kInside, kInside);
    host.handleMouseDown(kInside, kInside);
    EXPECT_EQ(take(), "");
    host.handleMouseUp(kInside, kInside);
    EXPECT_EQ(take(), "released");
    DisplayObject* shape = child(child(root(), 1), 2);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->extras().colorTransform.redAdd, 55);
}

TEST_F(ButtonTest, OnlyTheHitAreaCatchesThePointer)
{
    MovieWriter m = stage();
    ButtonSpec b = tracingButton(10, "b");
    b.records = {record("uod", 1), record("h", 1, 2)};
    b.records[1].matrix.tx = 800;  // the hit area lies 40 pixels right of what is shown
    writeButton(m, b);
    m.placeChar2(at(10, 1, 1000, 1000));
    m.frameBreak();
    open(m);
    host.handleMouseMove(kInside, kInside);
    EXPECT_EQ(take(), "");
    host.handleMouseMove(kInside + 40, kInside);
    EXPECT_EQ(take(), "b.rollOver");
}

TEST_F(ButtonTest, ATextFieldInTheHitAreaCatchesThePointerOverItsBox)
{
    // A text-only button: its one record is a text field shown in every state and
    // serving as the hit area, 40 by 20 pixels.
    MovieWriter m = stage();
    EditTextSpec label;
    label.id = 5;
    label.bounds = {0, 800, 0, 400};
    label.flags = EditTextFlag::ReadOnly | EditTextFlag::NoSelect;
    label.text = "Go";
    writeEditText(m, label);
    ButtonSpec b = tracingButton(10, "b");
    b.records = {record("uodh", 5)};
    writeButton(m, b);
    m.placeChar2(at(10, 1, 1000, 1000));
    m.frameBreak();
    open(m);
    host.handleMouseMove(85, 65);
    EXPECT_EQ(take(), "b.rollOver");
    host.handleMouseMove(95, 65);
    EXPECT_EQ(take(), "b.rollOut");
}

TEST_F(ButtonTest, ATurnedTextFieldInTheHitAreaCatchesThePointerOnlyOverItself)
{
    // The same 40 x 20 pixel text button turned 45 degrees about (50, 50): (70, 55) lies
    // inside the box around the turned field but off the field, (57, 71) on it.
    MovieWriter m = stage();
    EditTextSpec label;
    label.id = 5;
    label.bounds = {0, 800, 0, 400};
    label.flags = EditTextFlag::ReadOnly | EditTextFlag::NoSelect;
    label.text = "Go";
    writeEditText(m, label);
    ButtonSpec b = tracingButton(10, "b");
    b.records = {record("uodh", 5)};
    writeButton(m, b);
    PlaceSpec turned = at(10, 1, 1000, 1000);
    turned.matrix->hasScale = turned.matrix->hasRotate = true;
    turned.matrix->scaleX = turned.matrix->scaleY = turned.matrix->rotate0 = 46341;  // cos 45 = sin 45
    turned.matrix->rotate1 = -46341;
    m.placeChar2(turned);
    m.frameBreak();
    open(m);
    host.handleMouseMove(70, 55);
    EXPECT_EQ(take(), "");
    host.handleMouseMove(57, 71);
    EXPECT_EQ(take(), "b.rollOver");
    host.handleMouseMove(70, 55);
    EXPECT_EQ(take(), "b.rollOut");
}

TEST_F(ButtonTest, ASpriteInTheHitAreaCatchesThePointerOverWhatItsFirstFrameShows)
{
    // The hit area is sprite 20, whose first frame places shape 1 40 pixels right of the
    // faces, a nested sprite 40 pixels lower again, itself (which must not loop) and
    // shape 3 masked by shape 2; its second frame covers the faces, and its frame script
    // must not run. The sprite is defined after the button, as a hit frame often is.
    MovieWriter m = stage();
    ButtonSpec b = tracingButton(10, "b");
    b.records = {record("uod", 1), record("h", 20, 2)};
    writeButton(m, b);
    TimelineWriter nested;
    nested.placeChar2(at(2, 1, 0, 0));
    nested.frameBreak();
    m.sprite(21, nested);
    TimelineWriter hit;
    hit.placeChar2(at(1, 1, 800, 0));
    hit.placeChar2(at(21, 2, 800, 800));
    hit.placeChar2(at(20, 3, 0, 0));
    PlaceSpec mask = at(2, 4, 1600, 0);
    mask.clipDepth = 5;
    hit.placeChar2(mask);
    hit.placeChar2(at(3, 5, 1800, 0));
    hit.frameScript(traceScript("hit.frame1"));
    hit.frameBreak();
    hit.placeChar2(at(1, 6, 0, 0));
    hit.frameBreak();
    m.sprite(20, hit);
    m.placeChar2(at(10, 1, 1000, 1000));
    m.frameBreak();
    open(m);
    ASSERT_EQ(take(), "");

    const struct {
        int32_t x, y;
        bool hit;
    } points[] = {
        {kInside, kInside, false},           // the faces, outside the hit area
        {kInside + 40, kInside, true},       // shape 1 of the first frame
        {kInside + 40, kInside + 40, true},  // the nested sprite's shape
        {kInside + 75, kInside, false},      // the mask alone
        {kInside + 85, kInside, true},       // the masked shape where the mask covers it
        {kInside + 95, kInside, false},      // the masked shape beyond the mask
    };
    for (const auto& pt : points) {
        host.handleMouseMove(pt.x, pt.y);
        EXPECT_EQ(take(), pt.hit ? "b.rollOver" : "") << pt.x << "," << pt.y;
        host.handleMouseMove(kOutside, kOutside);
        EXPECT_EQ(take(), pt.hit ? "b.rollOut" : "") << pt.x << "," << pt.y;
    }
    host.handleMouseMove(kInside + 40, kInside + 40);
    host.handleMouseDown(kInside + 40, kInside + 40);
    EXPECT_EQ(take(), "b.rollOver b.press");

    // The focus rectangle covers the hit area (stage twips): both shapes and the masked one.
    const Rect bounds = KeyInput::stageBounds(child(root(), 1));
    EXPECT_EQ(bounds.xmin, 1800);
    EXPECT_EQ(bounds.ymin, 1000);
    EXPECT_EQ(bounds.xmax, 3200);
    EXPECT_EQ(bounds.ymax, 2200);
}

TEST_F(ButtonTest, ADamagedSpriteInTheHitAreaKeepsWhatItsFirstFrameReadBeforeTheDamage)
{
    // Sprite 20 places shape 1, then a placement cut short (no depth), then a tag whose
    // header claims more than the sprite holds; sprite 21 is nothing but such a header.
    MovieWriter m = stage();
    ButtonSpec b = tracingButton(10, "b");
    b.records = {record("u", 2), record("h", 20, 2), record("h", 21, 3)};
    writeButton(m, b);
    TimelineWriter cut;
    cut.placeChar2(at(1, 1, 800, 0));
    cut.tag(TagCode::PlaceChar2, {0x06, 0x01});
    cut.placeChar2(at(3, 2, 0, 0));
    m.sprite(20, cut);
    TimelineWriter claims;
    claims.rawBytes({0xBF, 0x06, 0xFF, 0xFF, 0x00, 0x00, 0x01});
    m.sprite(21, claims);
    m.placeChar2(at(10, 1, 1000, 1000));
    m.frameBreak();
    open(m);
    host.handleMouseMove(kInside, kInside);
    EXPECT_EQ(take(), "");
    host.handleMouseMove(kInside + 40, kInside);
    EXPECT_EQ(take(), "b.rollOver");
    const Rect bounds = KeyInput::stageBounds(child(root(), 1));
    EXPECT_EQ(bounds.xmin, 1800);
    EXPECT_EQ(bounds.xmax, 2200);
}

TEST_F(ButtonTest, KeyConditionsAndTheTabOrderReachButtons)
{
    MovieWriter m = stage();
    ButtonSpec keyed = tracingButton(10, "first");
    keyed.conditions.push_back({static_cast<uint16_t>(65 << 9), traceScript("keyA")});
    writeButton(m, keyed);
    writeButton(m, tracingButton(11, "second"));
    m.placeChar2(at(11, 1, 0, 2000));    // key 4000
    m.placeChar2(at(10, 2, 1000, 1000)); // key 333 + 2000
    m.frameBreak();
    open(m);

    // 'A' reaches the key condition without any focus.
    EXPECT_TRUE(host.handleKeyEvent(KeyEvent('A', 0, 0, 0, 0, 0, 0)));
    EXPECT_EQ(take(), "keyA");
    EXPECT_FALSE(host.handleKeyEvent(KeyEvent('b', 0, 0, 0, 0, 0, 0)));

    const KeyEvent tab(KeyEvent::kTab, 1, 0, 0, 0, 0, 0);
    int32_t direction = 0;
    EXPECT_TRUE(host.handleKeyEvent(tab, &direction));
    EXPECT_EQ(host.keyInput().keyboardFocus().object, child(root(), 2));
    EXPECT_EQ(take(), "first.rollOver");
    EXPECT_FALSE(host.keyInput().focusRect().isEmpty());
    host.handleKeyEvent(tab, &direction);
    EXPECT_EQ(host.keyInput().keyboardFocus().object, child(root(), 1));
    EXPECT_EQ(take(), "first.rollOut second.rollOver");
    // Tab off the end tells the host instead of wrapping.
    host.handleKeyEvent(tab, &direction);
    EXPECT_EQ(direction, 1);
    EXPECT_EQ(take(), "second.rollOut");

    // Shift+Tab goes back to the upper button, Down to the lower one; Enter presses it.
    host.handleKeyEvent(KeyEvent(KeyEvent::kTab, 1, 1, 0, 0, 0, 0), &direction);
    EXPECT_EQ(host.keyInput().keyboardFocus().object, child(root(), 2));
    host.handleKeyEvent(KeyEvent(KeyEvent::kDown, 1, 0, 0, 0, 0, 0));
    EXPECT_EQ(host.keyInput().keyboardFocus().object, child(root(), 1));
    take();
    host.handleKeyEvent(KeyEvent(KeyEvent::kEnter, 1, 0, 0, 0, 0, 0));
    EXPECT_EQ(take(), "second.press second.release");
}

TEST_F(ButtonTest, ASwitchedOffButtonDoesNotHearItsKey)
{
    // Two buttons take 'A'; the upper one ("off") is switched off by the frame script, so
    // the key reaches the other. Once that is switched off too, nothing takes the key.
    MovieWriter m = stage();
    ButtonSpec keyed = tracingButton(10, "off");
    keyed.conditions.push_back({static_cast<uint16_t>(65 << 9), traceScript("off.keyA")});
    writeButton(m, keyed);
    ButtonSpec other = tracingButton(11, "on");
    other.conditions.push_back({static_cast<uint16_t>(65 << 9), traceScript("on.keyA")});
    writeButton(m, other);
    m.placeChar2(at(10, 1, 0, 0, "off"));
    m.placeChar2(at(11, 2, 2000, 0, "on"));
    ActionWriter w;
    w.push({PushItem::string("off")});
    w.op(ActionCode::VarRead);
    w.push({PushItem::string("enabled"), PushItem::boolean(false)});
    w.op(ActionCode::MemberWrite);
    m.frameScript(w.finish());
    m.frameBreak();
    ActionWriter both;
    both.push({PushItem::string("on")});
    both.op(ActionCode::VarRead);
    both.push({PushItem::string("enabled"), PushItem::boolean(false)});
    both.op(ActionCode::MemberWrite);
    both.op(ActionCode::ClipStop);
    m.frameScript(both.finish());
    m.frameBreak();
    open(m);
    EXPECT_TRUE(host.handleKeyEvent(KeyEvent('A', 0, 0, 0, 0, 0, 0)));
    EXPECT_EQ(take(), "on.keyA");
    host.handleMouseMove(10, 10);
    EXPECT_EQ(take(), "") << "the switched-off button hears no pointer either";

    frame();
    EXPECT_FALSE(host.handleKeyEvent(KeyEvent('A', 0, 0, 0, 0, 0, 0)));
    EXPECT_EQ(take(), "");
}

TEST_F(ButtonTest, ExplicitTabIndicesAndScriptKeyCodes)
{
    // Key codes of the Key class for commands, keypad and punctuation.
    struct Case {
        KeyEvent event;
        int32_t code;
    } cases[] = {
        {KeyEvent(KeyEvent::kLeft, 1, 0, 0, 0, 0, 0), 37}, {KeyEvent(45, 1, 0, 0, 0, 0, 0), 116},
        {KeyEvent(99, 1, 0, 0, 0, 0, 0), -1},              {KeyEvent('7', 0, 0, 0, 1, 0, 3), 103},
        {KeyEvent('*', 0, 0, 0, 1, 0, 3), 106},            {KeyEvent('a', 0, 0, 0, 0, 0, 0), 65},
        {KeyEvent('?', 0, 0, 0, 0, 0, 0), 191},            {KeyEvent(0xE9, 0, 0, 0, 0, 0, 0), 0xE9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.event.scriptKeyCode(), c.code) << c.event.code;

    MovieWriter m = stage();
    writeButton(m, tracingButton(10, "b"));
    m.placeChar2(at(10, 1, 0, 0));
    m.placeChar2(at(10, 2, 2000, 0));
    m.placeChar2(at(10, 3, 0, 2000));
    m.frameBreak();
    open(m);
    EXPECT_EQ(host.keyInput().buildTabOrder().size(), 3u);
    child(root(), 3)->setTabIndex(5);
    child(root(), 2)->setTabIndex(1);
    const auto order = host.keyInput().buildTabOrder();
    ASSERT_EQ(order.size(), 2u) << "objects without an index leave the order";
    EXPECT_EQ(order[0].object, child(root(), 2));
    EXPECT_EQ(order[1].object, child(root(), 3));
}

TEST_F(ButtonTest, ATrackedButtonRemovedByItsTimelineIsForgotten)
{
    MovieWriter m = stage();
    writeButton(m, tracingButton(10, "b"));
    m.placeChar2(at(10, 1, 1000, 1000));
    m.frameBreak();
    m.removeChar2(1);
    m.frameBreak();
    open(m);
    host.handleMouseMove(kInside, kInside);
    host.handleMouseDown(kInside, kInside);
    EXPECT_NE(host.display().buttons().trackedButton(), nullptr);
    frame();
    EXPECT_EQ(host.display().buttons().trackedButton(), nullptr);
    EXPECT_EQ(host.mouseInput().mouseTarget(), nullptr);
    host.handleMouseUp(kInside, kInside);
    host.handleMouseMove(kOutside, kOutside);
    EXPECT_EQ(take(), "b.rollOver b.press");
    EXPECT_FALSE(host.window().captured);
}

TEST_F(ButtonTest, AButtonMovingUnderAStillPointerRollsOverAtTheTick)
{
    MovieWriter m = stage();
    writeButton(m, tracingButton(10, "b"));
    m.placeChar2(at(10, 1, 0, 0));
    m.frameBreak();
    PlaceSpec move;
    move.depth = 1;
    move.move = true;
    move.matrix = MatrixRecord{};
    move.matrix->tx = 1000;
    move.matrix->ty = 1000;
    m.placeChar2(move);
    m.frameBreak();
    open(m);
    host.handleMouseMove(kInside, kInside);
    EXPECT_EQ(take(), "");
    frame();
    EXPECT_EQ(take(), "b.rollOver");
}

TEST_F(ButtonTest, DraggedClipFollowsThePointerInsideItsConstraint)
{
    MovieWriter m = stage();
    TimelineWriter inner;
    inner.placeChar2(at(1, 1, 0, 0));
    inner.frameBreak();
    m.sprite(30, inner);
    m.placeChar2(at(30, 1, 0, 0, "dragged"));
    m.placeChar2(at(30, 2, 3000, 2000, "target"));
    m.frameBreak();
    open(m);
    DisplayObject* clip = child(root(), 1);
    host.handleMouseMove(5, 5);
    host.mouseInput().startDrag(clip, true, false, 0, 0, 0, 0);
    frame();
    EXPECT_EQ(clip->matrix.tx, 100);
    EXPECT_EQ(clip->matrix.ty, 100);
    host.handleMouseMove(155, 105);
    EXPECT_EQ(clip->matrix.tx, 3100);
    EXPECT_STREQ(clip->extras().dropTargetPath, "/target");
    host.mouseInput().stopDrag();

    // Constrained to (0, 0, 100, 100) pixels: at most 2000 twips on both axes.
    host.mouseInput().startDrag(clip, false, true, 0, 0, 100, 100);
    host.handleMouseMove(190, 140);
    EXPECT_EQ(clip->matrix.tx, 2000);
    EXPECT_EQ(clip->matrix.ty, 2000);
    host.handleMouseMove(5, 5);
    EXPECT_STREQ(clip->extras().dropTargetPath, nullptr) << "over empty stage";
    host.mouseInput().stopDrag();
    EXPECT_EQ(host.mouseInput().dragObject(), nullptr);
}

TEST_F(ButtonTest, AButtonSwappedForAnotherShowsTheNewFaces)
{
    // A keyframe swaps the button at depth 1 for another (the same instance, a new
    // symbol): the faces shown are the new button's, in the state the pointer leaves it.
    MovieWriter m = stage();
    writeButton(m, tracingButton(10, "old"));
    ButtonSpec swapped;
    swapped.id = 11;
    swapped.records = {record("uh", 2, 3), record("o", 3, 3)};
    swapped.conditions.push_back({0x8, traceScript("new.release")});
    writeButton(m, swapped);
    m.placeChar2(at(10, 1, 1000, 1000, "b"));
    m.frameBreak();
    PlaceSpec swap;
    swap.depth = 1;
    swap.move = true;
    swap.id = 11;
    m.placeChar2(swap);
    m.frameBreak();
    open(m);
    DisplayObject* b = child(root(), 1);
    host.handleMouseMove(kInside, kInside);
    EXPECT_EQ(take(), "old.rollOver");
    EXPECT_EQ(shown(b), 2);
    frame();
    ASSERT_EQ(child(root(), 1), b);
    EXPECT_EQ(b->characterId(), 11);
    // The new button's over face, at its own record depth; nothing of the old one stays.
    ASSERT_NE(b->firstChild, nullptr);
    EXPECT_EQ(b->firstChild->nextSibling, nullptr);
    EXPECT_EQ(b->firstChild->depth, b->depth + 3);
    EXPECT_EQ(b->firstChild->characterId(), 3);
    host.handleMouseDown(kInside, kInside);
    host.handleMouseUp(kInside, kInside);
    EXPECT_EQ(take(), "new.release");
    host.handleMouseMove(kOutside, kOutside);
    ASSERT_NE(b->firstChild, nullptr);
    EXPECT_EQ(b->firstChild->nextSibling, nullptr);
    EXPECT_EQ(b->firstChild->characterId(), 2);
}

TEST_F(ButtonTest, PanningAZoomedViewPressesNoMenuButton)
{
    // A menu button right of where a press on empty stage starts dragging the zoomed view.
    MovieWriter m = stage();
    ButtonSpec menu = tracingButton(11, "menu");
    menu.trackAsMenu = true;
    writeButton(m, menu);
    m.placeChar2(at(11, 1, 1600, 1000));
    m.frameBreak();
    m.frameBreak();
    open(m);
    // Half the movie about its centre: twips 1000..3000 by 750..2250, ten a pixel; the
    // button shows at pixels 60..100 by 25..65.
    host.stageLayout().zoomBy(StageLayout::kZoomInFactor, nullptr);
    ASSERT_TRUE(host.stageLayout().zoomed());
    host.handleMouseMove(45, 45);
    host.handleMouseDown(45, 45);
    ASSERT_TRUE(host.stageLayout().panning());
    // The view stops at the movie's left edge after 100 pixels; the pointer runs on, onto
    // the button, which the view's drag does not press.
    host.handleMouseMove(165, 45);
    frame();
    frame();
    EXPECT_EQ(take(), "");
    EXPECT_EQ(shown(child(root(), 1)), 1);
    host.handleMouseUp(165, 45);
    host.handleMouseMove(166, 45);
    EXPECT_EQ(take(), "menu.rollOver") << "the release ended the pan, not a press of the button";
}

// A view twice as wide as the stage: the stage shows centred, pixels 100..300.
class WideViewWindow : public InputWindow {
public:
    void getClientRect(Rect& out) override { out.set(0, 0, 400, 150); }
};
using WideViewHost = NullHostWith<WideViewWindow>;

TEST(MouseInputTest, OldMoviesKnowThePointerOnlyOverTheStage)
{
    for (uint8_t version : {5, 6}) {
        MovieWriter m = stage(version);
        m.frameBreak();
        const std::vector<uint8_t> bytes = m.finish();
        HeadlessPlayer<WideViewHost> player;
        WideViewHost& host = player.host;
        ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///wide.qvm"));
        host.handleMouseMove(20, 20);
        EXPECT_EQ(host.mouseInput().mouseState(), version < 6 ? -1 : 0) << int(version);
        host.handleMouseMove(150, 20);
        EXPECT_EQ(host.mouseInput().mouseState(), 0) << int(version);

        // A hidden cursor stays hidden over anything; showing it again answers it was hidden.
        EXPECT_TRUE(host.showCursor(false));
        EXPECT_EQ(host.window().cursor, 0);
        EXPECT_FALSE(host.showCursor(true));
        EXPECT_EQ(host.window().cursor, 1);
    }
}

TEST(ButtonRecords, DamagedDefinitionsEndTheWalk)
{
    // A second-form button: condition offset, one record cut short, then nothing.
    const uint8_t cut[] = {0x00, 0x00, 0x0F, 0x01};
    Character c;
    c.type = CharacterType::Button;
    c.tagCode = 34;
    c.data = cut;
    c.dataLength = sizeof(cut);
    ButtonRecordReader records(c);
    ButtonRecord r;
    EXPECT_FALSE(records.next(r));

    // Condition records whose sizes loop back or run past the data stop there.
    const uint8_t conditions[] = {0x03, 0x00, 0x00, 0x02, 0x00, 0x08, 0x00, 0x07, 0x00};
    c.data = conditions;
    c.dataLength = sizeof(conditions);
    ButtonConditionReader reader(c);
    ButtonCondition cond;
    int n = 0;
    while (reader.next(cond) && n < 10)
        ++n;
    EXPECT_EQ(n, 1);
    EXPECT_LE(cond.offset + cond.length, c.dataLength);

    // Sounds of a button without a sounds record, or with a short one.
    uint16_t id = 0;
    SoundInfo info;
    EXPECT_FALSE(buttonSoundEntry(c, 1, id, info));
    const uint8_t shortSounds[] = {0x00, 0x00, 0x05};
    c.buttonSounds = shortSounds;
    c.buttonSoundsLength = sizeof(shortSounds);
    EXPECT_FALSE(buttonSoundEntry(c, 1, id, info));
    c.data = nullptr;
}

} // namespace
} // namespace vx
