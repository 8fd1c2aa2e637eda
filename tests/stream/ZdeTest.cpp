// ZDE values in and out of the player's script engine: the bytes of every marker, round
// trips, the reference table, strict arrays, dates, registered classes, and damaged input.
// Values are made by movies run in a headless player; the stream works on its engine.

#include "stream/ZdeStream.h"

#include "script/DateObject.h"
#include "script/NameTable.h"
#include "script/PlayerScriptRunner.h"
#include "script/ScriptObject.h"
#include "script/XmlDocument.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes& bytes)
{
    std::string out;
    char b[4];
    for (uint8_t c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

Bytes unhex(const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// A player that ran one frame script; the stream works on its engine.
struct ZdePlayer : test::ScriptedPlayer<> {
    explicit ZdePlayer(const std::string& body, int version = 8)
    {
        const std::string source = "movie version=" + std::to_string(version) + "\nscript\n" + body + "\nend\nframe\n";
        EXPECT_TRUE(open(assembleMovie(source), "http://example.test/zde.qvm"));
    }
    StageScriptHost& engine() { return runner.sandbox(); }
    ScriptObject* root() { return engine().clipObjectFor(host.level0()); }
    ScriptValue var(const char* name) { return engine().interpreter().readVariable(root(), name); }
    void setVar(const char* name, ScriptValue v) { engine().interpreter().writeVariable(root(), name, v); }

    Bytes encode(ScriptValue v, bool strict = false)
    {
        ZdeStream out(&engine(), &engine(), strict);
        out.transferTopLevel(v, true);
        return Bytes(out.buffer().bytes(), out.buffer().bytes() + out.buffer().position());
    }
    // Decodes one value; error tells whether the reader met the end of the data.
    ScriptValue decode(const Bytes& bytes, bool* error = nullptr, uint8_t* marker = nullptr)
    {
        ZdeStream in(bytes.data(), static_cast<uint32_t>(bytes.size()), &engine(), &engine());
        ScriptValue v;
        const uint8_t m = in.transferTopLevel(v, false);
        if (error)
            *error = in.buffer().error();
        if (marker)
            *marker = m;
        // The caller's copy holds the value once the table lets go.
        setVar("decoded", v);
        in.resetReferences();
        return var("decoded");
    }
};

// Each value's bytes, and the same bytes again after a decode and a second encode.
TEST(ZdeTest, EveryMarkerHasItsBytesAndSurvivesARoundTrip)
{
    struct Case {
        const char* script;  // leaves the value in `v`
        const char* bytes;
        const char* again = nullptr;  // the bytes of the value read, when they differ
    };
    const Case cases[] = {
        {R"(push "v" 1.5)", "003FF8000000000000"},
        {R"(push "v" 7)", "00401C000000000000"},
        {R"(push "v" true)", "0101"},
        {R"(push "v" false)", "0100"},
        {R"(push "v" "h\xC3\xA9")", "02000368C3A9"},
        {R"(push "v" null)", "05"},
        {R"(push "v" undefined)", "06"},
        {R"(push "v" "_root"
            VarRead)", "06"},
        // {a: 1}: a member list closed by the empty name and marker 9.
        {R"(push "v" "a" 1 1
            ObjectBuild)",
         "0300016100" "3FF0000000000000" "000009"},
        // An Array with a member beyond its elements stays an ECMA array.
        {R"(push "v" "x" 1
            ArrayBuild
            Dup
            push "k" 2
            MemberWrite)",
         "0800000001" "000130020001" "78" "00016B00" "4000000000000000" "000009"},
        // A function is not serializable.
        {R"(push "v"
            FuncDefine ""
            end)",
         "0D", "06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ZdePlayer p(std::string(c.script) + "\nVarWrite");
        const Bytes bytes = p.encode(p.var("v"));
        EXPECT_EQ(hex(bytes), c.bytes);
        bool error = true;
        ScriptValue back = p.decode(bytes, &error);
        EXPECT_FALSE(error);
        EXPECT_EQ(hex(p.encode(back)), c.again ? c.again : c.bytes);
    }
}

TEST(ZdeTest, StringsChangeMarkerAt65536Bytes)
{
    ZdePlayer p("");
    const std::string text(65536, 'x');
    ScriptValue shortValue, longValue;
    shortValue.setStringVersioned(&p.engine(), text.substr(1).c_str(), 8);
    longValue.setStringVersioned(&p.engine(), text.c_str(), 8);
    const Bytes shortText = p.encode(shortValue);
    ASSERT_EQ(shortText.size(), 3u + 65535u);
    EXPECT_EQ(hex(Bytes(shortText.begin(), shortText.begin() + 3)), "02FFFF");
    const Bytes longText = p.encode(longValue);
    ASSERT_EQ(longText.size(), 5u + 65536u);
    EXPECT_EQ(hex(Bytes(longText.begin(), longText.begin() + 5)), "0C00010000");
    EXPECT_EQ(p.encode(p.decode(longText)), longText);
}

// Objects are numbered as they are met: a second occurrence, or an object inside itself,
// is a reference to that number.
TEST(ZdeTest, RepeatedObjectsAreReferences)
{
    ZdePlayer p(R"(
        push "o" 0
        ObjectBuild
        VarWrite
        push "o"
        VarRead
        push "self" "o"
        VarRead
        MemberWrite
        push "v" "o"
        VarRead
        push "o"
        VarRead
        push 2
        ArrayBuild
        VarWrite
    )");
    const Bytes bytes = p.encode(p.var("v"));
    // [o, o] where o = {self: o}: the array is 0, o is 1.
    EXPECT_EQ(hex(bytes), "0800000002" "0001300300047365" "6C66070001000009" "00013107000100" "0009");
    ScriptValue back = p.decode(bytes);
    ASSERT_TRUE(back.isObject());
    ScriptValue first, second;
    back.object()->getElement(0, first);
    back.object()->getElement(1, second);
    ASSERT_TRUE(first.isObject());
    EXPECT_EQ(first.object(), second.object());
    PropertySlot* self = first.object()->findSlotByName("self");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->value.object(), first.object());

    // Without a reset two values share the table.
    ZdeStream out(&p.engine(), &p.engine(), false);
    ScriptValue o = p.var("o");
    out.transferTopLevel(o, false);
    out.transferTopLevel(o, false);
    const Bytes two(out.buffer().bytes(), out.buffer().bytes() + out.buffer().position());
    EXPECT_EQ(hex(Bytes(two.end() - 3, two.end())), "070000");
    out.resetReferences();
    EXPECT_EQ(o.object()->native()->serialId, -1);
}

// A reference carries the object's number in two bytes: o, met after 299 other objects
// and the array, is number 300 (0x012C) when it comes again.
TEST(ZdeTest, ReferencesPastTheFirstByte)
{
    std::string script = "o = { k: 1 }; v = new Array();";
    for (int i = 0; i < 299; ++i)
        script += " v.push({});";
    script += " v.push(o); v.push(o);";
    ZdePlayer p(test::MiniScript::compile(script));
    const Bytes bytes = p.encode(p.var("v"));
    ASSERT_GT(bytes.size(), 11u);
    EXPECT_EQ(hex(Bytes(bytes.begin(), bytes.begin() + 5)), "080000012D");
    EXPECT_EQ(hex(Bytes(bytes.end() - 11, bytes.end())), "0003333030" "07012C" "000009");
    ScriptValue back = p.decode(bytes);
    ASSERT_TRUE(back.isObject());
    ScriptValue first, second;
    back.object()->getElement(299, first);
    back.object()->getElement(300, second);
    ASSERT_TRUE(first.isObject());
    EXPECT_EQ(first.object(), second.object());
    EXPECT_EQ(hex(p.encode(back)), hex(bytes));
}

// An XML document goes as its markup and takes a number in the table as objects do, on
// both sides: [doc, o, o] (the array 0, doc 1, o 2) comes back with its last element the
// object of the second.
TEST(ZdeTest, DocumentsGoAsTheirMarkupAndKeepTheNumbering)
{
    ZdePlayer p(test::MiniScript::compile(R"(
        o = { k: 1 };
        v = new Array();
        v.push(new XML("<a b='1'><c/></a>"));
        v.push(o);
        v.push(o);
    )"));
    const Bytes bytes = p.encode(p.var("v"));
    const std::string markup = "<a b=\"1\"><c /></a>";
    char length[9];
    std::snprintf(length, sizeof length, "%08zX", markup.size());
    std::string text;
    for (char c : markup) {
        char h[3];
        std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(c));
        text += h;
    }
    EXPECT_EQ(hex(bytes), "0800000003" "000130" "0F" + std::string(length) + text + "000131" "0300016B003FF0000000000000000009" "000132" "070002" "000009");
    ScriptValue back = p.decode(bytes);
    ASSERT_TRUE(back.isObject());
    ScriptValue doc, first, second;
    back.object()->getElement(0, doc);
    back.object()->getElement(1, first);
    back.object()->getElement(2, second);
    ASSERT_TRUE(first.isObject());
    EXPECT_EQ(first.object(), second.object());
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(doc.object()->kind(), kKindXmlDocument);
    EXPECT_EQ(hex(p.encode(back)), hex(bytes));
}

// A stream numbers only what its own table holds: an object another stream has numbered
// meanwhile is written in full (then referred to) in this one.
TEST(ZdeTest, StreamsWritingAtOnceKeepTheirOwnNumbers)
{
    ZdePlayer p(R"(
        push "o" 0
        ObjectBuild
        VarWrite
        push "v" "o"
        VarRead
        push "o"
        VarRead
        push 2
        ArrayBuild
        VarWrite
    )");
    ZdeStream first(&p.engine(), &p.engine(), false);
    ScriptValue o = p.var("o");
    first.transferTopLevel(o, false);
    EXPECT_EQ(hex(p.encode(p.var("v"))), "0800000002" "000130" "03000009" "000131" "070001" "000009");
    // What the first stream writes next is o again, in full or as its own number 0.
    first.transferTopLevel(o, false);
    const Bytes bytes(first.buffer().bytes() + 4, first.buffer().bytes() + first.buffer().position());
    EXPECT_TRUE(hex(bytes) == "070000" || hex(bytes) == "03000009") << hex(bytes);
}

// Texts go as their bytes up to a zero unit: 7-bit ones as they are, others as UTF-8,
// whatever their length and wherever the first unit of another kind stands.
TEST(ZdeTest, TextsGoAsTheirBytesWhateverTheirUnits)
{
    ZdePlayer p("push 1\nDiscard");
    for (int32_t length = 0; length <= 11; ++length) {
        for (int32_t at = -1; at < length; ++at) {
            for (char16_t special : {u'\0', u'\u00E9', u'\u0100', u'\u007F'}) {
                std::u16string units;
                for (int32_t i = 0; i < length; ++i)
                    units += static_cast<char16_t>(i == at ? special : u'a' + i);
                std::string expected;
                for (char16_t u : units) {
                    if (u == 0)
                        break;
                    if (u < 0x80) {
                        expected += static_cast<char>(u);
                    } else {
                        expected += static_cast<char>(0xC0 | (u >> 6));
                        expected += static_cast<char>(0x80 | (u & 0x3F));
                    }
                }
                SCOPED_TRACE(testing::Message() << "length " << length << " at " << at << " unit " << int(special));
                ScriptString* s = ScriptString::create(p.engine().stringCollector(), units.data(), length, false);
                ASSERT_NE(s, nullptr);
                p.setVar("t", ScriptValue::string(s));
                Bytes want = {kZdeString, 0, static_cast<uint8_t>(expected.size())};
                want.insert(want.end(), expected.begin(), expected.end());
                EXPECT_EQ(hex(p.encode(p.var("t"))), hex(want));
            }
        }
    }
}

// Read texts end at their first zero byte and take 8-bit bytes as UTF-8, wherever in the
// text the byte lies.
TEST(ZdeTest, TextsReadEndAtAZeroAndDecodeTheirBytes)
{
    ZdePlayer p("push 1\nDiscard");
    for (int32_t length = 1; length <= 20; ++length) {
        for (int32_t at = -1; at < length; ++at) {
            for (const char* special : {"\0", "\xC3\xA9", "\x7F"}) {
                std::string bytes;
                std::u16string expected;
                bool ended = false;
                for (int32_t i = 0; i < length; ++i) {
                    if (i == at) {
                        bytes += special[0] ? std::string(special) : std::string(1, '\0');
                        ended = ended || !special[0];
                        if (!ended)
                            expected += special[0] == '\x7F' ? u'\x7F' : u'\u00E9';
                    } else {
                        bytes += static_cast<char>('a' + i);
                        if (!ended)
                            expected += static_cast<char16_t>(u'a' + i);
                    }
                }
                SCOPED_TRACE(testing::Message() << "length " << length << " at " << at << " byte " << int(special[0]));
                Bytes message = {kZdeString, static_cast<uint8_t>(bytes.size() >> 8), static_cast<uint8_t>(bytes.size())};
                message.insert(message.end(), bytes.begin(), bytes.end());
                const ScriptValue v = p.decode(message);
                ScriptString* s = v.getString();
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(std::u16string(s->chars(), size_t(s->length())), expected);
            }
        }
    }
}

// A typed object's class is its `constructor`, else its `__constructor__`, in small objects
// and in ones with many members alike.
TEST(ZdeTest, TheConstructorMemberNamesTheClassFirst)
{
    ZdePlayer p(R"(
        push "Point"
        FuncDefine ""
        end
        VarWrite
        push "Plain"
        FuncDefine ""
        end
        VarWrite
        push "Point"
        VarRead
        push "Point" 2 "Object"
        VarRead
        push "registerClass"
        MethodCall
        Discard
    )");
    NameTable* names = p.engine().nameTable();
    const ScriptValue point = p.var("Point");
    const ScriptValue plainFunction = p.var("Plain");
    ASSERT_TRUE(point.isObject());
    ASSERT_TRUE(plainFunction.isObject());
    struct Case {
        ScriptValue constructor;     // undefined: no such member
        ScriptValue oldConstructor;
        uint8_t marker;
    };
    const Case cases[] = {
        {ScriptValue::undefined(), point, kZdeTypedObject},
        {point, ScriptValue::undefined(), kZdeTypedObject},
        {plainFunction, point, kZdeObject},
        {point, plainFunction, kZdeTypedObject},
    };
    for (int32_t members : {0, 20}) {
        for (const Case& c : cases) {
            for (bool oldFirst : {false, true}) {
                SCOPED_TRACE(testing::Message() << members << " members, old name first " << oldFirst);
                ScriptObject* o = p.engine().newObject(0);
                ASSERT_NE(o, nullptr);
                p.setVar("o", ScriptValue::fromPointer(o, kTypeObject));
                for (int32_t i = 0; i < members; ++i)
                    o->setSlot(names->internName(("m" + std::to_string(i)).c_str(), 8), ScriptValue::smallInteger(i), 0);
                const uint32_t hidden = kDontEnum | kDontDelete;
                const auto setOld = [&] {
                    if (!c.oldConstructor.isUndefined())
                        o->setSlot(names->internName("__constructor__", 8), c.oldConstructor, hidden);
                };
                if (oldFirst)
                    setOld();
                if (!c.constructor.isUndefined())
                    o->setSlot(names->internName("constructor", 8), c.constructor, hidden);
                if (!oldFirst)
                    setOld();
                EXPECT_EQ(p.encode(p.var("o"))[0], c.marker);
            }
        }
    }
}

TEST(ZdeTest, StrictArraysCarryOnlyDenseElements)
{
    ZdePlayer p(R"(
        push "v" 3
        FuncDefine ""
        end
        push 1 3
        ArrayBuild
        VarWrite
        push "w" 1 1
        ArrayBuild
        VarWrite
        push "w"
        VarRead
        push "a" 2
        MemberWrite
    )");
    // The function in the middle goes as undefined; no member list follows.
    EXPECT_EQ(hex(p.encode(p.var("v"), true)), "0A00000003" "003FF0000000000000" "06" "004008000000000000");
    // A named member keeps the ECMA form.
    EXPECT_EQ(p.encode(p.var("w"), true)[0], kZdeEcmaArray);
}

// A strict array writes a value for every index below its length whatever order its
// elements were set in; digit names that are no index ("03") are not elements. An array
// whose length would take the message past its limit fails the message instead.
TEST(ZdeTest, SparseStrictArraysWriteTheirHolesAndHugeOnesFail)
{
    ZdePlayer p(R"(
        push "s" 0
        ArrayBuild
        VarWrite
        push "s"
        VarRead
        push "5" 2
        MemberWrite
        push "s"
        VarRead
        push "1" 1
        MemberWrite
        push "s"
        VarRead
        push "03" 7
        MemberWrite
        push "big" 0
        ArrayBuild
        VarWrite
        push "big"
        VarRead
        push "3000000" 1
        MemberWrite
        push "huge" 0
        ArrayBuild
        VarWrite
        push "huge"
        VarRead
        push "2000000000" 1
        MemberWrite
    )");
    EXPECT_EQ(hex(p.encode(p.var("s"), true)),
              "0A00000006" "06" "003FF0000000000000" "060606" "004000000000000000");

    const Bytes big = p.encode(p.var("big"), true);
    ASSERT_EQ(big.size(), 5u + 3000000u + 9u);
    EXPECT_EQ(hex(Bytes(big.begin(), big.begin() + 6)), "0A002DC6C106");
    EXPECT_EQ(big[5 + 2999999], kZdeUndefined);
    EXPECT_EQ(big[5 + 3000000], kZdeNumber);

    ZdeStream out(&p.engine(), &p.engine(), true);
    ScriptValue huge = p.var("huge");
    out.transferTopLevel(huge, true);
    EXPECT_TRUE(out.buffer().error());
    EXPECT_LT(out.buffer().position(), 16u);
    // Without strict arrays the same array is its one member.
    EXPECT_EQ(p.encode(p.var("huge"), false).size(), 5u + 2 + 10 + 9 + 3);
}

// Registers the class "Point", whose constructor counts the objects it makes in "made".
constexpr const char* kCountingPoint = R"(
        push "Point"
        FuncDefine ""
          push "made" "made"
          VarRead
          Inc
          VarWrite
        end
        VarWrite
        push "Point"
        VarRead
        push "Point" 2 "Object"
        VarRead
        push "registerClass"
        MethodCall
        Discard
        push "made" 0
        VarWrite
)";
// A Point {x: 4} as a typed object.
constexpr const char* kPointBytes = "10" "0005506F696E74" "000178" "004010000000000000" "000009";

TEST(ZdeTest, RegisteredClassesTravelAsTypedObjects)
{
    ZdePlayer p(std::string(kCountingPoint) + R"(
        push "v" 0 "Point"
        FuncConstruct
        VarWrite
        push "v"
        VarRead
        push "x" 4
        MemberWrite
        push "made" 0
        VarWrite
    )");
    const Bytes bytes = p.encode(p.var("v"));
    EXPECT_EQ(hex(bytes), kPointBytes);
    ScriptValue back = p.decode(bytes);
    ASSERT_TRUE(back.isObject());
    // The class ran on the new object, which has its prototype.
    EXPECT_EQ(p.var("made").integerValue(), 1);
    EXPECT_EQ(hex(p.encode(back)), hex(bytes));

    // Unknown classes come back as plain objects (instances of Object from version 8).
    Bytes unknown = unhex("100003426164" "000178" "004010000000000000" "000009");
    ScriptValue plain = p.decode(unknown);
    ASSERT_TRUE(plain.isObject());
    EXPECT_EQ(p.encode(plain)[0], kZdeObject);
}

// Everything a read makes hangs from the value being read: the heap grows many times over
// without a cycle marking the growing graph again and again. Once a class constructor ran
// (script may leave garbage) the rest of the read allocates like any other code.
TEST(ZdeTest, AReadStartsNoCollectionCycleUntilScriptRuns)
{
    ZdePlayer p(kCountingPoint);
    constexpr uint32_t kObjects = 40000;
    auto message = [&](bool typedFirst) {
        Bytes b{kZdeStrictArray};
        const uint32_t count = kObjects + (typedFirst ? 1 : 0);
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<uint8_t>(count >> shift));
        if (typedFirst) {
            const Bytes point = unhex(kPointBytes);
            b.insert(b.end(), point.begin(), point.end());
        }
        for (uint32_t i = 0; i < kObjects; ++i) {
            // {a: 1.5, b: "item" + one letter}
            const Bytes object = unhex("03" "000161" "003FF8000000000000" "000162" "0200056974656D");
            b.insert(b.end(), object.begin(), object.end());
            b.push_back(static_cast<uint8_t>('a' + i % 26));
            b.insert(b.end(), {0, 0, kZdeObjectEnd});
        }
        return b;
    };
    GC* gc = p.engine().gc();
    gc->setStressMode(false);
    for (const bool typedFirst : {false, true}) {
        SCOPED_TRACE(typedFirst ? "a typed object first" : "plain objects");
        const Bytes bytes = message(typedFirst);
        p.setVar("decoded", ScriptValue::undefined());
        gc->collect();
        const uint32_t pages = gc->gcPageCount();
        const GCStats before = gc->stats();
        bool error = true;
        const ScriptValue back = p.decode(bytes, &error);
        EXPECT_FALSE(error);
        ASSERT_TRUE(back.isObject());
        EXPECT_EQ(back.object()->length(), int32_t(kObjects + (typedFirst ? 1 : 0)));
        EXPECT_FALSE(gc->isBuilding());
        if (typedFirst) {
            EXPECT_EQ(p.var("made").integerValue(), 1);
            EXPECT_GT(gc->stats().sweeps, before.sweeps);
        } else {
            EXPECT_GT(gc->gcPageCount(), 8 * pages);
            EXPECT_EQ(gc->stats().markingIncrements, before.markingIncrements);
            EXPECT_EQ(gc->stats().sweeps, before.sweeps);
        }
    }
}

// Members of the prototypes follow the object's own ones, each name once, under the case
// rules of old and new movies alike.
TEST(ZdeTest, InheritedMembersFollowOwnOnes)
{
    for (int version : {6, 8}) {
        SCOPED_TRACE(version);
        ZdePlayer p(R"(
            push "base" 0 "Object"
            FuncConstruct
            VarWrite
            push "base"
            VarRead
            push "shared" 1
            MemberWrite
            push "base"
            VarRead
            push "own" 9
            MemberWrite
            push "o" 0 "Object"
            FuncConstruct
            VarWrite
            push "o"
            VarRead
            push "own" 2
            MemberWrite
            push "o"
            VarRead
            push "__proto__" "base"
            VarRead
            MemberWrite
        )",
                    version);
        EXPECT_EQ(hex(p.encode(p.var("o"))),
                  "03" "0003" "6F776E" "004000000000000000" "0006" "736861726564" "003FF0000000000000" "000009");
    }
}

// A member read goes through a setter that a prototype of its object holds, also when the
// setter was added by a class constructor that ran earlier in the same message.
TEST(ZdeTest, MembersReadReachSettersOfPrototypes)
{
    // `setter` counts its calls in `sets`; Late's constructor gives Object.prototype a
    // "late" accessor; with withSetters, Object.prototype and Array.prototype have
    // "viaObject" and "viaArray" from the start.
    const std::string classes = R"(
        push "sets" 0
        VarWrite
        push "setter"
        FuncDefine "" "v"
          push "sets" "sets"
          VarRead
          Inc
          VarWrite
        end
        VarWrite
        push "getter"
        FuncDefine ""
          push 1
          FuncReturn
        end
        VarWrite
        push "Late"
        FuncDefine ""
          push "setter"
          VarRead
          push "getter"
          VarRead
          push "late" 3 "this"
          VarRead
          push "__proto__"
          MemberRead
          push "__proto__"
          MemberRead
          push "addProperty"
          MethodCall
          Discard
        end
        VarWrite
        push "Late"
        VarRead
        push "Late" 2 "Object"
        VarRead
        push "registerClass"
        MethodCall
        Discard
    )";
    const std::string withSetters = R"(
        push "setter"
        VarRead
        push "getter"
        VarRead
        push "viaObject" 3 "Object"
        VarRead
        push "prototype"
        MemberRead
        push "addProperty"
        MethodCall
        Discard
        push "setter"
        VarRead
        push "getter"
        VarRead
        push "viaArray" 3 "Array"
        VarRead
        push "prototype"
        MemberRead
        push "addProperty"
        MethodCall
        Discard
    )";
    const std::string one = "003FF0000000000000";
    const struct {
        const char* what;
        bool setters;
        std::string bytes;
        int sets;
    } cases[] = {
        {"an object's member", true, "03" "0009" "7669614F626A656374" + one + "0001" "61" + one + "000009", 1},
        {"an array's member", true, "08" "00000000" "0008" "7669614172726179" + one + "000009", 1},
        {"an array's member its prototype's prototype has a setter for", true,
         "08" "00000000" "0009" "7669614F626A656374" + one + "000009", 1},
        // [{late: 1}, Late, {late: 1}, [late: 1]]: only the members read after Late's
        // constructor ran meet the setter.
        {"a setter a class constructor added", false,
         "0A" "00000004" "03" "0004" "6C617465" + one + "000009" "10" "0004" "4C617465" "000009" "03" "0004"
         "6C617465" + one + "000009" "08" "00000000" "0004" "6C617465" + one + "000009",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZdePlayer p(classes + (c.setters ? withSetters : ""));
        bool error = true;
        ScriptValue v = p.decode(unhex(c.bytes), &error);
        EXPECT_FALSE(error);
        EXPECT_TRUE(v.isObject());
        EXPECT_EQ(p.var("sets").integerValue(), c.sets);
    }
}

TEST(ZdeTest, ObjectsReadAfterASetterRanFollowTheClassesItLeft)
{
    // A setter on Object.prototype for "swap" makes Other the global Object class: the
    // objects read after it ran are instances of Other, as when made by script.
    ZdePlayer p(R"(
        push "Other"
        FuncDefine ""
        end
        VarWrite
        push "g" "_global"
        VarRead
        VarWrite
        push "swap"
        FuncDefine "" "v"
          push "g"
          VarRead
          push "Object" "Other"
          VarRead
          MemberWrite
        end
        VarWrite
        push "getter"
        FuncDefine ""
          push 1
          FuncReturn
        end
        VarWrite
        push "swap"
        VarRead
        push "getter"
        VarRead
        push "swap" 3 "Object"
        VarRead
        push "prototype"
        MemberRead
        push "addProperty"
        MethodCall
        Discard
    )");
    ScriptObject* other = p.var("Other").object();
    ASSERT_NE(other, nullptr);
    const ScriptValue otherPrototype = other->findSlotByName("prototype")->value;
    // [{swap: 1}, {}]
    bool error = true;
    ScriptValue v = p.decode(unhex("0A00000002" "03" "0004" "73776170" "003FF0000000000000" "000009" "03" "000009"), &error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(v.isObject());
    PropertySlot* first = v.object()->findSlotByName("0");
    PropertySlot* second = v.object()->findSlotByName("1");
    ASSERT_TRUE(first && second && first->value.isObject() && second->value.isObject());
    EXPECT_NE(first->value.object()->findSlotByName("__proto__")->value.word, otherPrototype.word);
    EXPECT_EQ(second->value.object()->findSlotByName("__proto__")->value.word, otherPrototype.word);
    EXPECT_EQ(second->value.object()->findSlotByName("constructor")->value.word, p.var("Other").word);
}

TEST(ZdeTest, DatesKeepTheirMomentNotTheirZone)
{
    ZdePlayer p("");
    // 1e12 ms, written with two different zone fields.
    for (const char* zone : {"0000", "FF88"}) {
        ScriptValue back = p.decode(unhex(std::string("0B426D1A94A2000000") + zone));
        ASSERT_TRUE(back.isObject());
        double t = 0;
        ASSERT_TRUE(dateTime(back.object(), t));
        EXPECT_EQ(t, 1e12);
        EXPECT_EQ(hex(p.encode(back)).substr(0, 18), "0B426D1A94A2000000");
    }
}

TEST(ZdeTest, DamagedDataStopsWithTheErrorFlag)
{
    ZdePlayer p("");
    struct Case {
        const char* bytes;
        bool error;
        const char* reencoded;  // the value read, written again
    };
    const Case cases[] = {
        // Marker 4 reads a short string; 14 and markers past 16 carry nothing.
        {"04000161", false, "02000161"},
        {"0E", false, "06"},
        {"11", false, "06"},
        // A reference to an index never filled.
        {"070005", false, "06"},
        // A member list without its close keeps the members read.
        {"030001610101", true, "0300016101010000" "09"},
        // A strict array longer than its data keeps its declared length.
        {"0A0000000301010101", true, "0800000003" "0001300101" "0001310101" "000009"},
        // Lengths past the data.
        {"0CFFFFFFFF41", true, "06"},
        {"02FFFF41", true, "06"},
        {"00", true, "06"},
        {"", true, "06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        bool error = false;
        ScriptValue back = p.decode(unhex(c.bytes), &error);
        EXPECT_EQ(error, c.error);
        if (c.error && std::string(c.reencoded) == "06")
            continue;  // what a failed scalar read leaves does not matter
        EXPECT_EQ(hex(p.encode(back)), c.reencoded);
    }

    // Nesting past the limit ends the read instead of the stack.
    Bytes deep;
    for (int i = 0; i < 100000; ++i) {
        deep.push_back(kZdeObject);
        deep.push_back(0);
        deep.push_back(1);
        deep.push_back('a');
    }
    bool error = false;
    p.decode(deep, &error);
    EXPECT_TRUE(error);
}

// Change records mark a member sent only when the message holding it was written whole.
TEST(ZdeTest, ChangesStayUnsentWhenTheirMessageFails)
{
    ZdePlayer p(R"(
        push "d" "a" 1 1
        ObjectBuild
        VarWrite
        push "d"
        VarRead
        push "big" 0
        ArrayBuild
        MemberWrite
        push "d"
        VarRead
        push "big"
        MemberRead
        push "2000000000" 1
        MemberWrite
        push "d"
        VarRead
        push "z" 2
        MemberWrite
    )");
    ScriptObject* data = p.var("d").object();
    ASSERT_TRUE(data);
    const char* const names[] = {"a", "big", "z"};
    for (const char* name : names)
        ASSERT_TRUE(data->findSlotByName(name)->setStoreFlags(1));
    auto flags = [&] {
        std::string out;
        for (const char* name : names)
            out += char('0' + data->findSlotByName(name)->storeFlags());
        return out;
    };
    ZdeSharedData shared;
    shared.data = data;
    {
        // A strict array of two billion elements passes the message limit.
        ZdeStream out(&p.engine(), &p.engine(), true);
        EXPECT_FALSE(out.writeSharedChanges(shared, true));
        EXPECT_TRUE(out.buffer().error());
        EXPECT_EQ(flags(), "111");
    }
    {
        ZdeStream out(&p.engine(), &p.engine(), false);
        EXPECT_TRUE(out.writeSharedChanges(shared, true));
        EXPECT_FALSE(out.buffer().error());
        EXPECT_EQ(flags(), "222");
        // Nothing is left to send.
        ZdeStream again(&p.engine(), &p.engine(), false);
        EXPECT_FALSE(again.writeSharedChanges(shared, true));
        EXPECT_EQ(again.buffer().position(), 0u);
    }
}

TEST(ZdeTest, TagHeadersShortAndLong)
{
    ZdeBuffer out;
    out.beginTag(2, true);
    out.writeU32(0xAABBCCDD);
    out.endTag();
    out.beginTag(3, false);
    out.writeU8(1);
    out.endTag();
    const Bytes bytes(out.bytes(), out.bytes() + out.position());
    EXPECT_EQ(hex(bytes), "00BF00000004AABBCCDD" "00C101");

    ZdeBuffer in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint32_t length = 0;
    EXPECT_EQ(in.readTagHeader(length), 2);
    EXPECT_EQ(length, 4u);
    in.skip(length);
    EXPECT_EQ(in.readTagHeader(length), 3);
    EXPECT_EQ(length, 1u);
    in.skip(length);
    EXPECT_EQ(in.readTagHeader(length), -1);
}

// Members read have the effects of their names as when script stores them: `__proto__`
// becomes the object's prototype and a clip-event handler name marks the object's
// handlers, while other names (element indexes among them) have none.
TEST(ZdeTest, MembersReadKeepTheEffectsOfTheirNames)
{
    for (int version : {6, 8}) {
        SCOPED_TRACE(version);
        ZdePlayer p("", version);
        // {__proto__: {k: 7}, onLoad: 1, 0: 2} (the last name followed by a zero byte)
        const Bytes bytes = unhex("03" "0009" "5F5F70726F746F5F5F" "03" "0001" "6B" "00401C000000000000" "000009"
                                  "0006" "6F6E4C6F6164" "003FF0000000000000"
                                  "0002" "3000" "004000000000000000" "000009");
        bool error = true;
        ScriptValue v = p.decode(bytes, &error);
        EXPECT_FALSE(error);
        ASSERT_TRUE(v.isObject());
        ScriptObject* o = v.object();
        PropertySlot* protoSlot = o->findSlot(p.engine().nameTable()->protoAtom(), true);
        ASSERT_NE(protoSlot, nullptr);
        ASSERT_TRUE(protoSlot->value.isObject());
        EXPECT_EQ(o->proto(), protoSlot->value.object());
        EXPECT_NE(o->storedEventMask(), 0u);
        PropertySlot* element = o->findSlot(p.engine().nameTable()->indexAtom(0, version), true);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->value.word, ScriptValue::smallInteger(2).word);
        EXPECT_EQ(protoSlot->value.object()->storedEventMask(), 0u);
    }
}

// Names and texts that share their first bytes, their length or both, read once and then
// again from the stream's kept copies, element names kept beside member names, and short
// names and texts at the very end of the data.
TEST(ZdeTest, NamesAndTextsAlikeStayApart)
{
    const std::vector<std::string> names = {
        "a", "ab", "abcdefg", "abcdefgh", "abcdefgi", "abcdefghX", "abcdefghY", "bbcdefghX",
        "abcdefghijklmnop1", "abcdefghijklmnop2", "abcdefghijklmnopqrstuvwxyz12", "abcdefghijklmnopqrstuvwxyz13",
        "abcdefghijklmnopqrstuvwxyz123", "0", "1", "9", "15", "16", "17", "300", "01", "x0"};
    auto put = [](Bytes& b, const std::string& text) {
        b.push_back(static_cast<uint8_t>(text.size() >> 8));
        b.push_back(static_cast<uint8_t>(text.size()));
        b.insert(b.end(), text.begin(), text.end());
    };
    auto valueOf = [](size_t i, int pass) { return "v" + std::to_string(i % 5) + "ijklmnop" + std::to_string(pass); };
    // A strict array of three objects of every name; the third object's values are the
    // names themselves; a fourth object holds a name cut at its zero byte and a short text
    // ending the data.
    Bytes bytes = {kZdeStrictArray, 0, 0, 0, 4};
    for (int pass = 0; pass < 3; ++pass) {
        bytes.push_back(kZdeObject);
        for (size_t i = 0; i < names.size(); ++i) {
            put(bytes, names[i]);
            bytes.push_back(kZdeString);
            put(bytes, pass == 2 ? names[i] : valueOf(i, pass));
        }
        bytes.insert(bytes.end(), {0, 0, kZdeObjectEnd});
    }
    bytes.push_back(kZdeObject);
    put(bytes, std::string("1\0z", 3));
    bytes.push_back(kZdeNull);
    put(bytes, "ab");
    bytes.push_back(kZdeString);
    put(bytes, "xy");
    bytes.insert(bytes.end(), {0, 0, kZdeObjectEnd});

    for (int version : {6, 8}) {
        SCOPED_TRACE(version);
        ZdePlayer p("", version);
        bool error = true;
        ScriptValue v = p.decode(bytes, &error);
        EXPECT_FALSE(error);
        ASSERT_TRUE(v.isObject());
        NameTable* table = p.engine().nameTable();
        auto slotText = [&](ScriptObject* o, const std::string& name) -> std::string {
            PropertySlot* slot = o->findSlot(table->internName(name.c_str(), version), true);
            if (!slot || !slot->value.isString())
                return "(none)";
            ScriptString* s = slot->value.getString();
            return std::string(s->chars(), s->chars() + s->length());
        };
        for (int pass = 0; pass < 4; ++pass) {
            ScriptValue element;
            v.object()->getElement(pass, element);
            ASSERT_TRUE(element.isObject());
            ScriptObject* o = element.object();
            if (pass == 3) {
                PropertySlot* one = o->findSlot(table->indexAtom(1, version), true);
                ASSERT_NE(one, nullptr);
                EXPECT_TRUE(one->value.isNull());
                EXPECT_EQ(slotText(o, "ab"), "xy");
                continue;
            }
            for (size_t i = 0; i < names.size(); ++i)
                EXPECT_EQ(slotText(o, names[i]), pass == 2 ? names[i] : valueOf(i, pass)) << names[i];
            // Element names are the name table's index atoms.
            EXPECT_NE(o->findSlot(table->indexAtom(16, version), true), nullptr);
            EXPECT_NE(o->findSlot(table->indexAtom(9, version), true), nullptr);
        }
        // Data cut short right after a short name's value: the name is read from the last
        // bytes there are.
        const Bytes cut = {kZdeObject, 0, 2, 'a', 'b', kZdeNull};
        ScriptValue partial = p.decode(cut, &error);
        EXPECT_TRUE(error);
        ASSERT_TRUE(partial.isObject());
        PropertySlot* ab = partial.object()->findSlot(table->internName("ab", version), true);
        ASSERT_NE(ab, nullptr);
        EXPECT_TRUE(ab->value.isNull());
    }
}

// Objects of one shape repeat through a message, and the reader expects each name from the
// objects before: shapes that then change (a name of the same length, an object that ends
// early or goes on, an empty one, a nested object of another shape under the same name),
// names of eight bytes and longer, and hundreds of other names read between two objects of
// one shape all read back as written; so do the array's element names past the first few,
// with a gap, a leading zero and another name among them.
TEST(ZdeTest, ObjectsOfChangingShapesReadAsWritten)
{
    using Shape = std::vector<std::string>;
    const Shape a = {"ab", "cd", "ef"};
    Shape churn;
    for (int i = 0; i < 300; ++i)
        churn.push_back("n" + std::to_string(i));
    // "sub" holds an object of the next shape in the list when followed by "+".
    const std::vector<Shape> shapes = {
        a, a, a, {"ab", "ce", "ef"}, {"ab"}, {"ab", "cd", "ef", "gh"}, {}, a,
        {"ab", "sub", "+", "x", "y"}, {"ab", "sub", "+", "y", "x"}, {"ab", "sub", "+", "x"}, {"ab", "sub", "+"},
        {"abcdefgh", "ab"}, {"abcdefgi", "ab"}, {"abcdefgh", "ab"}, {"abcdefghij", "ab"}, {"abcdefghij", "ab"},
        churn, a, {"ab", "ce", "ef"}, a, {"sub", "+", "n5", "n6"}, {"sub", "+", "n5", "n6"}};
    auto put = [](Bytes& b, const std::string& text) {
        b.push_back(static_cast<uint8_t>(text.size() >> 8));
        b.push_back(static_cast<uint8_t>(text.size()));
        b.insert(b.end(), text.begin(), text.end());
    };
    double number = 1;
    auto putNumber = [&](Bytes& b) {
        b.push_back(kZdeNumber);
        uint64_t bits;
        std::memcpy(&bits, &number, 8);
        for (int i = 7; i >= 0; --i)
            b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        number += 1;
    };
    std::vector<std::string> elementNames;
    for (int i = 0; i <= 16; ++i)
        elementNames.push_back(std::to_string(i));
    for (const char* name : {"017", "18", "20", "x", "21", "22"})
        elementNames.push_back(name);
    ASSERT_EQ(elementNames.size(), shapes.size());
    Bytes bytes = {kZdeEcmaArray, 0, 0, 0, 23};
    for (size_t s = 0; s < shapes.size(); ++s) {
        put(bytes, elementNames[s]);
        bytes.push_back(kZdeObject);
        size_t open = 1;
        for (const std::string& name : shapes[s]) {
            if (name == "+") {
                ++open;
                bytes.push_back(kZdeObject);
                continue;
            }
            put(bytes, name);
            if (name != "sub")
                putNumber(bytes);
        }
        while (open--)
            bytes.insert(bytes.end(), {0, 0, kZdeObjectEnd});
    }
    bytes.insert(bytes.end(), {0, 0, kZdeObjectEnd});

    for (int version : {6, 8}) {
        SCOPED_TRACE(version);
        ZdePlayer p("", version);
        bool error = true;
        ScriptValue v = p.decode(bytes, &error);
        EXPECT_FALSE(error);
        EXPECT_EQ(hex(p.encode(v)), hex(bytes));
    }
}

// A long array's element names are read one after the other without looking them up in
// the array while each comes above the ones before; a name that comes again, or one that
// only becomes an element name once cut at a zero byte, is still found.
TEST(ZdeTest, ElementNamesThatComeAgainReplaceTheirElement)
{
    auto message = [](const std::vector<std::pair<std::string, double>>& members) {
        Bytes b = {kZdeEcmaArray, 0, 0, 0, 40};
        for (const auto& [name, value] : members) {
            b.push_back(static_cast<uint8_t>(name.size() >> 8));
            b.push_back(static_cast<uint8_t>(name.size()));
            b.insert(b.end(), name.begin(), name.end());
            b.push_back(kZdeNumber);
            uint64_t bits;
            std::memcpy(&bits, &value, 8);
            for (int i = 7; i >= 0; --i)
                b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
        b.insert(b.end(), {0, 0, kZdeObjectEnd});
        return b;
    };
    using Members = std::vector<std::pair<std::string, double>>;
    Members again;
    Members againRead;
    for (int i = 16; i <= 24; ++i) {
        again.push_back({std::to_string(i), i});
        againRead.push_back({std::to_string(i), i == 20 ? 99 : i});
    }
    again.push_back({"5", 5});
    again.push_back({"20", 99});
    again.push_back({"25", 25});
    againRead.push_back({"5", 5});
    againRead.push_back({"25", 25});
    const Members cut = {{"16", 1}, {"17", 2}, {"22", 3}, {std::string("23\0x", 4), 4}, {"23", 5}, {"24", 6}};
    const Members cutRead = {{"16", 1}, {"17", 2}, {"22", 3}, {"23", 5}, {"24", 6}};
    const std::pair<Members, Members> cases[] = {{again, againRead}, {cut, cutRead}};
    for (const auto& [members, read] : cases) {
        ZdePlayer p("");
        bool error = true;
        const ScriptValue v = p.decode(message(members), &error);
        EXPECT_FALSE(error);
        EXPECT_EQ(hex(p.encode(v)), hex(message(read)));
    }
}

// A reader's kept names and texts are its own from the start, whatever the memory it was
// made in held: a reader made where another player's reader was finds nothing of that
// reader's names or texts, and reads its values into its own heap and name table.
TEST(ZdeTest, AReaderKeepsNothingOfAReaderBeforeItInItsMemory)
{
    auto put = [](Bytes& b, const std::string& text) {
        b.push_back(static_cast<uint8_t>(text.size() >> 8));
        b.push_back(static_cast<uint8_t>(text.size()));
        b.insert(b.end(), text.begin(), text.end());
    };
    // Short and long names and texts (kept through their two ways of looking up).
    const std::vector<std::pair<std::string, std::string>> members = {
        {"name", "player7"}, {"longer member name", "a longer text of a value"}, {"k", "player7"}};
    Bytes bytes = {kZdeObject};
    for (const auto& [name, text] : members) {
        put(bytes, name);
        bytes.push_back(kZdeString);
        put(bytes, text);
    }
    bytes.insert(bytes.end(), {0, 0, kZdeObjectEnd});

    alignas(ZdeStream) unsigned char memory[sizeof(ZdeStream)];
    ZdePlayer first("");
    ZdePlayer second("");
    for (ZdePlayer* p : {&first, &second}) {
        auto* in = new (memory) ZdeStream(bytes.data(), static_cast<uint32_t>(bytes.size()), &p->engine(), &p->engine());
        ScriptValue v;
        in->transferTopLevel(v, false);
        EXPECT_FALSE(in->buffer().error());
        p->setVar("decoded", v);
        in->~ZdeStream();
        v = p->var("decoded");
        ASSERT_TRUE(v.isObject());
        NameTable* table = p->engine().nameTable();
        for (const auto& [name, text] : members) {
            SCOPED_TRACE(name);
            PropertySlot* slot = v.object()->findSlot(table->internName(name.c_str(), 8), true);
            ASSERT_NE(slot, nullptr);
            ASSERT_TRUE(slot->value.isString());
            ScriptString* s = slot->value.getString();
            EXPECT_EQ(std::string(s->chars(), s->chars() + s->length()), text);
            EXPECT_EQ(GC::ofObject(s), GC::ofObject(v.object()));
        }
    }
}

}  // namespace
}  // namespace vx
