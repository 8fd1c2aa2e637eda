// The assembler and the dump: text -> movie -> dump round trips (in-process and through
// the programs), the assembler's error messages and the dump's refusals.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "movie/MovieIntake.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/qvmdump/MovieDump.h"
#include "tools/writer/ActionWriter.h"
#include "tools/writer/MovieWriter.h"

namespace vx {
namespace {

// Drives the assembler and the dump from text to bytes and back to text, and checks ActionWriter's
// encoding byte by byte. This source feeds both the in-process round trip and the one through the
// built programs, so an edit here can change the lines the first of them expects. Other tests
// assemble small broken sources and damaged movies to pin the error line, message and return code.
// The last test runs the programs through a shell and checks their exit codes and output.
const char* kFullSource = R"(movie compressed version=8 rect=0,11000,0,8000 rate=24
background #336699          # a colour, then a comment
shape 1 form=4 bounds=-20,220,-20,220 edges=0,200,0,200 flags=1
  fill solid #FF000080
  fill raw 0x10 00 01 00FF0000FF ; a gradient's body as raw bytes
  linestyle 20 #000000FF flags=0x20 miter=0x200
  linestyle 40 fill solid #00FF00FF
  style move=0,0 fill0=1 line=1
  edge 200 0
  edge 0 200
  curve -100 50 -100 -250
  style fill1=2
end
sprite 2
  place2 1 id=1 name="inner clip"
  frame
  label "second"
  frame
end
initscript 2
  ClipStop
end
export 2 "Library Clip"
limits 300 20
place 1 3 translate=10,10 mul=256,0,0
place2 1 id=2 scale=1.5,-0.5 rotate=0x8000,0 translate=100,-20 mul=256,128,64,255 add=1,2,3,4 ratio=7 name="a" clipdepth=9
place3 2 id=1 blend=3 cache=1 filters=00 events
  on 0x1
    push "x" 1
    VarWrite
  end
  on 0x20000 key=13
    ClipPlay
  end
end
script
  PoolDefine "a" "b"
  push pool:0 "hi\tthere" 1.5 int:7 reg:1 true null undefined type:10 float:0.25 pool16:1
  FuncDefineExt "f" registers=3 flags=this|arguments param=1:x param=2:y
    push reg:1
    FuncReturn
  end
  FuncDefine "" "a" "b"
  end
top:
  TryBlock "e"
    push 1
    ThrowValue
  catch
    Branch top
  finally
    push reg:0
    Discard
  end
  WithBlock
    ClipStop
  end
  BranchIf top
  FrameGotoValue 1 bias=3
  FrameWait 10 2
  UrlRequest "http://example.invalid/" "_level1"
  FrameCall
  action 0x70
  action 0xA0 0102
end
remove 1
remove 3 id=1
label "start"
frame
)";

// The dump is searched for fragments, not compared as a whole, so this test fixes their wording
// and numbers but not their order.
TEST(QvmToolsTest, AssembledMovieDumpsTagByTag)
{
    std::vector<uint8_t> movie = assembleMovie(kFullSource);
    std::ostringstream out, err;
    // A failed dump stops the test here and shows its error text, since the searches below would
    // only repeat the failure.
    ASSERT_EQ(dumpMovie(movie, out, err), 0) << err.str();
    std::string d = out.str();
    // Several numbers are derived. Rate 24 is stored as 24 * 256 = 0x1800, and scale 1.5 as 1.5 *
    // 65536 = 98304. Only the top-level frame counts towards "frames 1"; the sprite has its own
    // two. Flags 0x22 are an id and a name, and 0x7E has one bit for each of id, matrix, cxform,
    // ratio, name and clipdepth. The try body takes 9 bytes: 8 for pushing an integer and 1 for
    // ThrowValue. FrameGotoValue 1 comes back as 3 because having a bias adds 2 to its flags.
    const char* expected[] = {
        "signature CVQ version 8",
        "rect 0,11000,0,8000 rate 24.00 (0x1800) frames 1",
        "BackgroundColor (9) length 3",
        "ShapeDef4 (83)",
        "SpriteDef (39)",
        "sprite 2, frames 2",
        "FrameName (43)",
        "\"second\"",
        "SpriteInitScript (59)",
        "AssetExport (56)",
        "ScriptLimitsDef (65) length 4",
        "PlaceChar (4)",
        "PlaceChar2 (26)",
        "PlaceChar3 (70)",
        "flags 0x7E depth 1 id 2 matrix 98304,32768,0,-32768,100,-20 cxform mul 256,128,64,255 add 1,2,3,4 ratio 7 "
        "name \"a\" clipdepth 9",
        "flags 0x782 depth 2 id 1 filters",
        "flags 0x22 depth 1 id 1 name \"inner clip\"",
        "FrameScript (12)",
        "PushItems pool8:0 \"hi\\tthere\" double:1.5 int:7 reg:1 true null undefined type:10 float:0.25 pool16:1",
        "FuncDefineExt \"f\" registers=3 flags=0x5 param=1:\"x\" param=2:\"y\"  ; body 6 bytes",
        "FuncDefine \"\" \"a\" \"b\"  ; body 0 bytes",
        "TryBlock \"e\"  ; try 9, catch 5, finally 6 bytes",
        "WithBlock  ; body 1 bytes",
        "FrameGotoValue 3 bias=3",
        "FrameWait 10 2",
        "UrlRequest \"http://example.invalid/\" \"_level1\"",
        "action 0x70",
        "action 0xA0 (2 payload bytes)",
        "RemoveChar2 (28) length 2",
        "RemoveChar (5) length 4",
        "frame 1:",
        "TimelineEnd (0) length 0",
    };
    // EXPECT rather than ASSERT lets one run report every missing fragment, each with the full
    // dump beside it.
    for (const char* line : expected)
        EXPECT_NE(d.find(line), std::string::npos) << "missing: " << line << "\n" << d;
}

// Branch offsets count from the end of the branch action, and a try header holds the sizes of its
// three bodies. Both can point forward, so their values depend on code that is written later.
TEST(QvmToolsTest, BranchesAndNestedSizesAreExact)
{
    ActionWriter w;
    w.label("top");
    w.push({PushItem::boolean(true)});   // 0: 96 02 00 05 01  (5 bytes)
    // The label "out" is not defined yet, so the two offset bytes at 8 and 9 can only get their
    // value once it is.
    w.branchIf("out");                   // 5: 9D 02 00 xx xx  (ends at 10)
    w.beginTry({}, "e");                 // 10: 8F 09 00 flags t c f 'e' 0 (12 bytes, ends at 22)
    w.op(ActionCode::ThrowValue);        // 22
    w.beginFinally();
    w.op(ActionCode::Discard);           // 23
    w.end();
    w.branch("top");                     // 24: 99 02 00 xx xx (ends at 29)
    w.label("out");
    std::vector<uint8_t> b = w.finish();
    // The actions take 29 bytes and finish adds a closing BlockEnd. The fixed indexes below rely
    // on this layout.
    ASSERT_EQ(b.size(), 30u);
    // The cast restores the sign after the two bytes are joined as an int. It matters for the
    // backward branch, where 0xFFE3 would otherwise read as 65507 instead of -29.
    EXPECT_EQ(int16_t(b[8] | b[9] << 8), 19) << "BranchIf jumps from 10 to 29";
    EXPECT_EQ(b[13], kTryHasFinally);
    EXPECT_EQ(b[14] | b[15] << 8, 1) << "try size";
    // No catch was begun, so its size stays zero and the flags hold the finally bit alone.
    EXPECT_EQ(b[16] | b[17] << 8, 0) << "catch size";
    EXPECT_EQ(b[18] | b[19] << 8, 1) << "finally size";
    EXPECT_EQ(int16_t(b[27] | b[28] << 8), -29) << "Branch jumps back from 29 to 0";
    EXPECT_EQ(b[29], 0) << "BlockEnd";
}

// One push action carries three values. Its length of 17 is 9 for the double, 5 for the integer
// and 3 for the pool index, each counted with its type byte.
TEST(QvmToolsTest, PushItemEncodings)
{
    ActionWriter w;
    w.push({PushItem::doubleValue(1.0), PushItem::integerValue(-2), PushItem::pool(300)});
    // Passing false leaves out the closing BlockEnd, so the expected bytes end with the pool
    // index.
    std::vector<uint8_t> b = w.finish(false);
    // 1.0 is 0x3FF0000000000000, so the half 0x3FF00000 comes first, itself in little-endian
    // order. Pool index 300 does not fit in one byte and takes type 9 with two: 0x012C is written
    // as 2C 01.
    const std::vector<uint8_t> expected = {0x96, 17, 0, 6, 0x00, 0x00, 0xF0, 0x3F, 0, 0, 0, 0,
                                           7, 0xFE, 0xFF, 0xFF, 0xFF, 9, 0x2C, 0x01};
    EXPECT_EQ(b, expected) << "doubles are written high half first";
}

TEST(QvmToolsTest, AssemblerErrorsNameTheLine)
{
    struct Case {
        const char* source;
        int line;
        const char* message;
    } cases[] = {
        {"movie\nframe\nfrobnicate 3\n", 3, "unknown directive 'frobnicate'"},
        {"place2 1 id=x\n", 1, "bad character id 'x'"},
        {"place2 1 id=70000\n", 1, "out of range"},
        {"place2 1 blend=3\n", 1, "need place3"},
        {"script\n  Branch nowhere\nend\n", 3, "unknown label 'nowhere' (branch on line 2)"},
        {"script\n  NotAnAction\nend\n", 2, "unknown action 'NotAnAction'"},
        {"script\n  ClipStop 3\nend\n", 2, "ClipStop takes 0 arguments"},
        {"script\n  push \"open\nend\n", 2, "string not closed"},
        {"sprite 3\n  frame\n", 1, "not closed with 'end'"},
        {"end\n", 1, "without an open block"},
        {"frame\nmovie\n", 2, "'movie' must be the first line"},
        {"background #12345\n", 1, "bad colour"},
        {"shape 1 bounds=0,1,0\nend\n", 1, "bounds needs 4 values"},
        {"shape 1 bounds=0,10,0,10\n  style\nend\n", 3, "a style change needs"},
        {"shape 1 bounds=0,10,0,10\n  style fill0=2\nend\n", 3, "beyond the styles defined"},
        {"script\n  catch\nend\n", 2, "catch outside a try body"},
        {"tag 2000 00\n", 1, "tag code 2000"},
        {"tag 2 0\n", 1, "two digits"},
    };
    // Only AssemblyError is caught, because the line number is part of the contract. Any other
    // exception escapes the loop and fails the test.
    for (const Case& c : cases) {
        try {
            assembleMovie(c.source);
            ADD_FAILURE() << "accepted: " << c.source;
        } catch (const AssemblyError& e) {
            EXPECT_EQ(e.line(), c.line) << c.source << " -> " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.source << " -> " << e.what();
        }
    }
}

// Each case damages a movie in one way and expects return value 1 with a matching message in the
// error stream. The label makes the movies longer than their bare header.
TEST(QvmToolsTest, DumpRefusesDamagedMovies)
{
    std::vector<uint8_t> good = assembleMovie("movie\nlabel \"padding for the header\"\nframe\nframe\n");
    std::vector<uint8_t> packed = assembleMovie("movie compressed\nlabel \"padding for the header\"\nframe\nframe\n");
    std::vector<uint8_t> badSignature = good;
    badSignature[0] = 'X';
    // The header still states the full length, so dropping three bytes leaves the file shorter
    // than it claims.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
    std::vector<uint8_t> damaged = packed;
    // The compressed data starts after the 8 header bytes, so index 9 is the second byte of the
    // zlib header. Inverting it breaks that header's check value.
    damaged[9] ^= 0xFF;
    // The bytes directive writes a tag header by hand with no body behind it, so the length it
    // claims reaches beyond the file.
    std::vector<uint8_t> pastEnd = assembleMovie("movie\nlabel \"padding for the header\"\nframe\nbytes 3F00 00010000\n");
    // In the third case, bytes 4 to 7 give a total length of 7, one less than the 8 bytes of the
    // header itself.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"short", {'M', 'V', 'Q'}, "truncated"},
        {"signature", badSignature, "not a movie"},
        {"length below the header", {'M', 'V', 'Q', 8, 7, 0, 0, 0}, "bad movie header"},
        {"truncated", truncated, "truncated"},
        {"damaged zlib", damaged, "compressed data is damaged"},
        {"tag past the end", pastEnd, "runs past the end"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(dumpMovie(c.bytes, out, err), 1) << c.name;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << c.name << ": " << err.str();
    }
}

// ---- The programs themselves ------------------------------------------------------------

int run(const std::string& command, std::string& output)
{
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    output.clear();
    // The pipe is read to its end before pclose, so a program with much to print cannot block on a
    // full pipe while the test waits for it.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, n);
    int status = pclose(p);
    // pclose gives a wait status, not an exit code, so the code has to be extracted first.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(QvmToolsTest, ProgramsRoundTripAndFailCleanly)
{
    test::TempDir dir;
    std::string src = dir.file("movie.qasm");
    std::string qvm = dir.file("movie.qvm");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the assembler opens it.
    std::ofstream(src) << kFullSource;
    std::string output;
    // VX_TOOLS_DIR must be a string literal, because it is joined to the program name at compile
    // time. The dump below needs this output file, hence ASSERT.
    ASSERT_EQ(run(std::string(VX_TOOLS_DIR "/qvmasm ") + src + " " + qvm, output), 0) << output;
    ASSERT_EQ(run(std::string(VX_TOOLS_DIR "/qvmdump ") + qvm, output), 0) << output;
    EXPECT_NE(output.find("PlaceChar3 (70)"), std::string::npos) << output;

    std::ofstream(dir.file("bad.qasm")) << "movie\nframe\nplace2 1 id=x\n";
    EXPECT_EQ(run(std::string(VX_TOOLS_DIR "/qvmasm ") + dir.file("bad.qasm") + " " + dir.file("bad.qvm"), output), 1);
    EXPECT_NE(output.find("bad.qasm:3: error: bad character id 'x'"), std::string::npos) << output;
    // A stream that cannot open the path shows that the failed run left no file behind.
    EXPECT_FALSE(std::ifstream(dir.file("bad.qvm")).good()) << "no output for bad input";

    EXPECT_EQ(run(std::string(VX_TOOLS_DIR "/qvmdump ") + dir.file("missing.qvm"), output), 1);
    EXPECT_NE(output.find("cannot open"), std::string::npos) << output;
    EXPECT_EQ(run(std::string(VX_TOOLS_DIR "/qvmdump ") + src, output), 1) << "a text file is not a movie";
    EXPECT_NE(output.find("error:"), std::string::npos) << output;
    // Without arguments the exit code is 2, which keeps wrong usage apart from the 1 returned for
    // bad input.
    EXPECT_EQ(run(std::string(VX_TOOLS_DIR "/qvmasm"), output), 2);
}

} // namespace
} // namespace vx
