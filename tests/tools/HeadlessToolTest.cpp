// vexil-headless, qvmasm and qvmdump as a user runs them: movies they cannot play are
// refused with the reason, a damaged or truncated movie is never silent, a limit that
// stops a movie's scripts is told, folders and numbers out of range get clear messages,
// and every program answers --help. FORMAT.md lists every action the assembler takes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "script/ActionCodes.h"
#include "tests/support/TempDir.h"
#include "tools/headless/InputScript.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/writer/MovieWriter.h"
#include "tools/writer/SoundRecords.h"

namespace vx {
namespace {

// What one run left behind. The status is the program's exit code; -1 stands until a run sets it,
// and also for a command that did not end by exiting.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file, so a test that
// needs the file to exist checks that the result is not empty.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program of the build with its arguments (already quoted as needed), after the
// environment assignments given.
ToolRun runTool(test::TempDir& dir, const std::string& program, const std::string& arguments,
                const std::string& environment = "")
{
    // Every run in the same folder writes these two files anew, so both are read back before the
    // function returns. A test must not give its own files these names.
    const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
    // The environment text is pasted directly before the quoted program path, so it has to end
    // with a space when it is given. The paths stand in single quotes, which lets them hold spaces
    // but not a single quote.
    const std::string command = environment + "'" + std::string(VX_TOOLS_DIR) + "/" + program + "' " + arguments +
                                " >'" + out + "' 2>'" + err + "'";
    ToolRun r;
    const int status = std::system(command.c_str());
    // The status from system() is that of the shell. A program killed by a signal may therefore
    // show up as an exit code above 128 rather than as -1; either way it differs from the 0, 1 and
    // 2 that the tests expect.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

std::string writeFile(test::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before its path is handed to a program.
    std::ofstream(dir.file(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return dir.file(name);
}

// Three frames, each tracing its number; compressed or not.
std::vector<uint8_t> threeFrames(bool compressed)
{
    std::string source = std::string("movie version=8") + (compressed ? " compressed" : "") + "\n";
    // Each frame's script comes before its frame break and traces a different text, so the output
    // shows which frames ran and in what order.
    for (int f = 1; f <= 3; ++f)
        source += "script\n  push \"frame " + std::to_string(f) + "\"\n  TraceValue\nend\nframe\n";
    return assembleMovie(source);
}

TEST(HeadlessTool, MoviesThatCannotPlayAreRefusedWithTheReason)
{
    test::TempDir dir;
    const std::vector<uint8_t> movie = threeFrames(false);
    std::vector<uint8_t> badLength = movie;
    // Makes the header give a length of 7, less than the eight bytes that the signature, version
    // and length field take themselves.
    badLength[4] = 7;
    badLength[5] = badLength[6] = badLength[7] = 0;
    // Cut inside the first frame's script: not one frame is complete.
    std::vector<uint8_t> cut(movie.begin(), movie.begin() + 30);
    std::vector<uint8_t> damaged = threeFrames(true);
    // The eight bytes of the movie header and the two that open the zlib stream stay whole, so the
    // file is still taken for a compressed movie and the damage is met only while inflating.
    for (size_t i = 10; i < damaged.size(); ++i)
        damaged[i] ^= 0x5A;
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    } cases[] = {
        {"folder", dir.path(), "it is a folder, not a movie file"},
        {"missing", dir.file("missing.qvm"), "No such file or directory"},
        {"empty", writeFile(dir, "empty.qvm", {}), "the file is empty"},
        {"text", writeFile(dir, "text.qvm", {'h', 'e', 'l', 'l', 'o', '\n'}), "it is not a movie"},
        {"short header", writeFile(dir, "short.qvm", {'M', 'V', 'Q', 8}), "the file ends inside the movie's header"},
        {"bad header", writeFile(dir, "badlength.qvm", badLength), "bad header"},
        {"no frame", writeFile(dir, "cut.qvm", cut), "before the end of its first frame"},
        {"damaged zlib", writeFile(dir, "damaged.qvm", damaged), "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = runTool(dir, "vexil-headless", "--trace '" + c.path + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // Holds in both directions: the bad length must be called a bad header, and no other case
        // may fall back on that wording in place of its own reason.
        EXPECT_EQ(r.err.find("bad header") != std::string::npos, std::string(c.reason) == "bad header") << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one message: " << r.err;
    }
}

TEST(HeadlessTool, ATruncatedMoviePlaysItsFramesAndSaysItIsTruncated)
{
    test::TempDir dir;
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed);
        const std::vector<uint8_t> movie = threeFrames(compressed);
        // The third frame's script and break are cut off.
        const std::vector<uint8_t> cut(movie.begin(), movie.end() - (compressed ? 10 : 12));
        const std::string path = writeFile(dir, "cut.qvm", cut);
        // Four frames are asked for, more than the movie ever had, so the third is missing because
        // its data is cut off and not because the run ended early.
        const ToolRun r = runTool(dir, "vexil-headless", "--trace --frames 4 '" + path + "'");
        EXPECT_EQ(r.status, 0);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test. What follows the two lines is left open, except that frame 3 may not
        // appear.
        EXPECT_EQ(r.out.rfind("frame 1\nframe 2\n", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("frame 3"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(HeadlessTool, AFileUrlsQueryGivesTheMovieItsVariables)
{
    // The query is no part of the file's name: the file is read, and the query becomes
    // variables of the root movie as it does for a movie fetched from a web server.
    test::TempDir dir;
    const std::string path = writeFile(dir, "with query.qvm", assembleMovie(R"(movie version=8
script
  push "level"
  VarRead
  push "name"
  VarRead
  TextConcat
  TraceValue
end
frame
)"));
    std::string url = "file://";
    // Only spaces are escaped and the rest of the path is copied as it is. The tool has to turn
    // "with%20query.qvm" back into "with query.qvm" to find the file.
    for (char c : path)
        url += c == ' ' ? std::string("%20") : std::string(1, c);
    const ToolRun r = runTool(dir, "vexil-headless", "--trace '" + url + "?level=3&name=x%20y'");
    EXPECT_EQ(r.status, 0) << r.err;
    // The script joins level and name in that order: "3" and the decoded "x y" give "3x y".
    EXPECT_EQ(r.out, "3x y\n");
}

TEST(HeadlessTool, AStageNoPictureCanHoldIsToldAsSuch)
{
    // The movie plays; only its picture cannot be made, and the message says why.
    test::TempDir dir;
    // The rect is in twips, 20 to a pixel: 200000 by 2000 is 10000 x 100 pixels, too wide for a
    // picture, and the second stage has no area at all.
    struct Case {
        const char* rect;
        const char* told;
    } cases[] = {
        {"0,200000,0,2000", "the stage is 10000 x 100 pixels"},
        {"0,0,0,0", "the stage is 0 x 0 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect);
        const std::string path = writeFile(
            dir, "stage.qvm",
            assembleMovie(std::string("movie version=8 rect=") + c.rect + "\nscript\n  push \"on\"\n  TraceValue\nend\nframe\n"));
        const ToolRun r = runTool(dir, "vexil-headless", "--trace --png '" + dir.file("out.png") + "' '" + path + "'");
        EXPECT_EQ(r.status, 1);
        // The script's trace is there although the exit status is 1, so the failure belongs to the
        // picture and not to the playing.
        EXPECT_EQ(r.out, "on\n");
        EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A view of its own makes the picture.
    const ToolRun r = runTool(dir, "vexil-headless", "--window 40x30 --png '" + dir.file("out.png") + "' '" +
                                                          dir.file("stage.qvm") + "'");
    // The file was last written by the 0 x 0 case, so the 40 by 30 window supplies a size that the
    // stage itself does not have.
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(HeadlessTool, ADamagedTagStopsTheMovieAsDamageNotAsItsQuit)
{
    test::TempDir dir;
    const std::string path = writeFile(dir, "damaged.qvm", assembleMovie(R"(movie version=8
script
  push "first"
  TraceValue
end
frame
bytes 3F00 FFFFFFFF
frame
)"));
    const ToolRun r = runTool(dir, "vexil-headless", "--trace --frames 3 '" + path + "'");
    // The raw bytes come after the first frame break, so frame 1 has played and traced before they
    // are met. The status of 1 tells this stop from a movie's own quit, which exits with 0.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "first\n");
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(HeadlessTool, AMoviesQuitEndsTheRunAsItEndsTheProgram)
{
    // The window closes once the frame that asked has played: no later frame runs, and
    // the picture is the stage as it was left.
    test::TempDir dir;
    // A rate of 10 makes a frame last 100 ms, and the size expected of the wave file rests on it:
    // 200 ms are 8820 samples of 4 bytes, 35280 bytes, and 35324 with the header. A third frame
    // played would make the file longer.
    const std::string path = writeFile(dir, "quit.qvm", assembleMovie(R"(movie version=8 rect=0,400,0,400 rate=10
background #FF0000
script
  push "frame 1"
  TraceValue
end
frame
script
  push "frame 2"
  TraceValue
  UrlRequest "qxcommand:Quit" ""
  push "frame 2 goes on"
  TraceValue
end
frame
script
  push "frame 3"
  TraceValue
end
frame
)"));
    const std::string png = dir.file("quit.png"), wav = dir.file("quit.wav");
    // Five frames are allowed, so it is the quit in frame 2 that ends the run and not the frame
    // count.
    const ToolRun r = runTool(dir, "vexil-headless",
                              "--trace --frames 5 --png '" + png + "' --wav '" + wav + "' '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // The quit does not cut its own script short: the trace that follows the request in frame 2
    // still comes out.
    EXPECT_EQ(r.out, "frame 1\nframe 2\nframe 2 goes on\n");
    EXPECT_EQ(r.err, "vexil-headless: host command qxcommand:Quit \n");
    EXPECT_FALSE(slurp(png).empty());
    // The sound of the two frames played (100 ms each, 44.1 kHz stereo, 16 bits), after
    // the 44 bytes of the header.
    EXPECT_EQ(slurp(wav).size(), 44u + 200u * 44100u / 1000u * 2u * 2u);
}

TEST(HeadlessTool, TextLinkedToAnotherFontUnderTheDesktopsFontRules)
{
    // Desktops carry font rules that test the request (here: a slanted face made from an
    // upright one); the Arabic letters are drawn in a font linked to the field's own.
    test::TempDir dir;
    // The configuration names just these two font folders. Its rule fires when the face found is
    // upright while the request asked for another slant, and it then marks the face as oblique.
    std::ofstream(dir.file("fonts.conf"))
        << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
           "  <dir>/usr/share/fonts/truetype/liberation2</dir>\n  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
           "  <match target=\"font\">\n    <test name=\"slant\"><const>roman</const></test>\n"
           "    <test target=\"pattern\" name=\"slant\" compare=\"not_eq\"><const>roman</const></test>\n"
           "    <edit name=\"slant\" mode=\"assign\"><const>oblique</const></edit>\n  </match>\n</fontconfig>\n";
    // Call arguments are pushed last to first: height 40, width 390, y 100, x 5, depth 10 and the
    // name, then their count of 6 and the object. The trace tells whether the text measures more
    // than 20 pixels wide.
    const std::string path = writeFile(dir, "linked.qvm", assembleMovie(R"(movie version=8
script
  push 40 390 100 5 10 "t" 6 "_root"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  push "t"
  VarRead
  push "text" "ab بت"
  MemberWrite
  push "t"
  VarRead
  push "textWidth"
  MemberRead
  push 20
  ValueGreater
  TraceValue
end
frame
)"));
    const ToolRun r =
        runTool(dir, "vexil-headless", "--trace '" + path + "'", "FONTCONFIG_FILE='" + dir.file("fonts.conf") + "' ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "true\n");
}

TEST(HeadlessTool, ALimitThatStopsTheScriptsIsTold)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        const char* script;
        const char* message;
    } cases[] = {
        {"recursion", "FuncDefine \"f\"\n push 0 \"f\"\n FuncCall\n Discard\nend\npush 0 \"f\"\nFuncCall\nDiscard\n",
         "recursion limit"},
        {"time", "top:\nBranch top\n", "time limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limits line allows a call depth of 256 and one second of run time. Each script would
        // trace "after" once its recursion or loop was over, so the empty output below shows that
        // the limit stops the whole script and not just the innermost call.
        const std::string path = writeFile(dir, std::string(c.name) + ".qvm",
                                           assembleMovie(std::string("movie version=8\nlimits 256 1\nscript\n") +
                                                         c.script + "push \"after\"\nTraceValue\nend\nframe\n"));
        const ToolRun r = runTool(dir, "vexil-headless", "--trace --frames 3 '" + path + "'");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Past the time limit the player first asks (answered no, the default) whether the
        // script may go on.
        const bool asked = std::string(c.name) == "time";
        EXPECT_EQ(r.err.find("let it keep running? no\n") != std::string::npos, asked) << r.err;
        // The time case has two lines, the question with its answer and then the message about the
        // limit; recursion has the message alone. Three frames are played, so a message repeated
        // for each frame would be noticed.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), asked ? 2 : 1) << "told once: " << r.err;
    }
}

TEST(HeadlessTool, CommandLinesAreCheckedAndEveryProgramAnswersHelp)
{
    test::TempDir dir;
    const std::string movie = writeFile(dir, "m.qvm", threeFrames(false));
    for (const char* program : {"vexil-headless", "qvmasm", "qvmdump"}) {
        const ToolRun r = runTool(dir, program, "--help");
        EXPECT_EQ(r.status, 0) << program;
        EXPECT_EQ(r.out.rfind(std::string("usage: ") + program, 0), 0u) << program << ": " << r.out;
    }
    // Out of range for 64 bits, one past the largest 32-bit integer, negative, followed by a stray
    // letter, and empty: each must be refused whole, with no leading part such as the 3 of "3x"
    // taken as the count.
    for (const char* frames : {"99999999999999999999", "2147483648", "-1", "3x", ""}) {
        const ToolRun r = runTool(dir, "vexil-headless", std::string("--frames '") + frames + "' '" + movie + "'");
        // Status 2 is for a command line that is refused, as against 1 for a file that cannot be
        // read or played.
        EXPECT_EQ(r.status, 2) << frames;
        EXPECT_NE(r.err.find("--frames wants a whole number"), std::string::npos) << r.err;
    }
    // The largest 32-bit count stands in a command line that gives --png no file name and names no
    // movie, so it ends with status 2 and no frame is played.
    EXPECT_EQ(runTool(dir, "vexil-headless", "--frames 2147483647 --png").status, 2);
    // In turn: no second port, port 0, an unknown kind of route, a port above 65535, a stray
    // character after the port, and nothing at all.
    for (const char* route : {"direct:1935", "tunnel:80=0", "udp:80=81", "direct:65536=80", "direct:80=81x", ""}) {
        const ToolRun bad = runTool(dir, "vexil-headless", std::string("--route '") + route + "' '" + movie + "'");
        EXPECT_EQ(bad.status, 2) << route;
        EXPECT_NE(bad.err.find("--route wants direct:PORT=PORT"), std::string::npos) << bad.err;
    }
    // The option may be repeated, and both kinds of route are taken in one command line.
    EXPECT_EQ(runTool(dir, "vexil-headless", "--route direct:1935=2000 --route tunnel:80=8080 '" + movie + "'").status, 0);

    // Folders are no files for the assembler and the dump.
    ToolRun r = runTool(dir, "qvmasm", "'" + dir.path() + "' '" + dir.file("out.qvm") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("it is a folder"), std::string::npos) << r.err;
    std::ofstream(dir.file("m.qasm")) << "movie\nframe\n";
    // The source is valid this time, so the refusal can only concern the folder given as the
    // output.
    r = runTool(dir, "qvmasm", "'" + dir.file("m.qasm") + "' '" + dir.path() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("it is a folder"), std::string::npos) << r.err;
    r = runTool(dir, "qvmdump", "'" + dir.path() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("it is a folder, not a movie file"), std::string::npos) << r.err;
}

TEST(HeadlessTool, StreamSoundPacesTheFramesWithOrWithoutAWaveFile)
{
    // 30 frames a second, but each frame's block of stream sound lasts 100 ms: the frames
    // keep to the sound whether or not the sound is written out.
    test::TempDir dir;
    MovieHeaderSpec header;
    // The rate is 8.8 fixed point: the high byte 0x1E is 30 whole frames a second.
    header.frameRate = 0x1E00;
    MovieWriter m(header);
    writeStreamSoundHead(m, 0x0E, 0x3E, 4410);
    // Forty frames are more than the 30 a run could reach even without the sound's pacing, so the
    // movie does not come to its end and start over.
    for (int f = 0; f < 40; ++f) {
        // 4410 samples at 44100 a second last 100 ms, three times the 33 ms that the frame rate
        // alone would give a frame.
        writeStreamSoundBlock(m, sineTone16(44100, 440.0, 4410, 8000));
        m.frameBreak();
    }
    const std::string movie = writeFile(dir, "stream.qvm", m.finish());
    const ToolRun plain = runTool(dir, "vexil-headless", "--display-list --frames 30 '" + movie + "'");
    const ToolRun written =
        runTool(dir, "vexil-headless", "--display-list --frames 30 --wav '" + dir.file("s.wav") + "' '" + movie + "'");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(plain.out, written.out);
    // A second of play: about ten frames, not thirty.
    const size_t last = plain.out.rfind("frame ");
    ASSERT_NE(last, std::string::npos);
    // The number is read right after the last "frame ", which is six characters long.
    EXPECT_NEAR(std::atoi(plain.out.c_str() + last + 6), 10, 2) << plain.out;
}

TEST(HeadlessTool, InputLinesParseOrTheFirstBadOneIsNamed)
{
    using Kind = InputScript::Step::Kind;
    // Rows that must fail carry Kind::Move and zeros as filler, which the loop does not compare.
    // The good and bad rows meet at the limits: 1 and 8000 are sizes while 0 and 8001 are not, and
    // 29 can be chosen while 30 cannot.
    struct Case {
        const char* line;
        bool ok;
        Kind kind;
        int32_t x, y, n;
    } cases[] = {
        {"2 resize 640 480", true, Kind::Resize, 640, 480, 0}, {"  3 resize\t1 8000 \r", true, Kind::Resize, 1, 8000, 0},
        {"1 menu 0 0", true, Kind::Menu, 0, 0, 0},            {"4 choose 29", true, Kind::Choose, 0, 0, 29},
        {"5 choose settings", true, Kind::ChooseSettings, 0, 0, 0},
        {"1 resize 0 5", false, Kind::Move, 0, 0, 0},         {"1 resize 8001 5", false, Kind::Move, 0, 0, 0},
        {"1 resize 5", false, Kind::Move, 0, 0, 0},           {"1 resize 5 5 5", false, Kind::Move, 0, 0, 0},
        {"1 resize5 5", false, Kind::Move, 0, 0, 0},          {"1 resize -5 5", false, Kind::Move, 0, 0, 0},
        {"1 choose 30", false, Kind::Move, 0, 0, 0},          {"1 Resize 5 5", false, Kind::Move, 0, 0, 0},
        {"1 resize 99999999999 5", false, Kind::Move, 0, 0, 0}, {"resize 5 5", false, Kind::Move, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A new script for each row, so that the single step counted below comes from this row.
        InputScript script;
        std::string error;
        EXPECT_EQ(script.parse(c.line, error), c.ok) << c.line << ": " << error;
        if (!c.ok) {
            EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
            continue;
        }
        ASSERT_EQ(script.steps().size(), 1u) << c.line;
        const InputScript::Step& step = script.steps()[0];
        EXPECT_EQ(step.kind, c.kind) << c.line;
        EXPECT_EQ(step.x, c.x) << c.line;
        EXPECT_EQ(step.y, c.y) << c.line;
        EXPECT_EQ(step.n, c.n) << c.line;
    }
    const std::string text = "1 resize 10 10\r\n\n2 menu 1 2\n3 fly\n4 resize 3 3\n";
    InputScript script;
    std::string error;
    EXPECT_FALSE(script.parse(text, error));
    EXPECT_EQ(error.rfind("line 4: ", 0), 0u) << error;
    EXPECT_EQ(script.steps().size(), 2u);

    // The tool names the file and the line.
    test::TempDir dir;
    const std::string movie = writeFile(dir, "m.qvm", threeFrames(false));
    std::ofstream(dir.file("input.txt")) << text;
    const ToolRun r = runTool(dir, "vexil-headless", "--input '" + dir.file("input.txt") + "' '" + movie + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("input.txt: line 4: "), std::string::npos) << r.err;
}

TEST(HeadlessTool, WhatTheWindowWouldShowIsToldAndQuestionsAreAnsweredAsAsked)
{
    test::TempDir dir;
    // A movie that may reach the network opens a help page in a new browser window, posts
    // its variables to another, and then spins for longer than its one-second limit.
    const std::string movie = writeFile(dir, "m.qvm", assembleMovie(R"(
        movie version=8
        attributes 1
        limits 256 1
        script
          UrlRequest "https://example.invalid/" "_blank"
          push "n" 7
          VarWrite
          push "https://example.invalid/post" "_self"
          UrlRequestValue 2
          push "start"
          ElapsedMs
          VarWrite
          busy:
          ElapsedMs
          push "start"
          VarRead
          NumSubtract
          push 1500
          NumLess
          BranchIf busy
          push "done"
          TraceValue
        end
        frame
        frame
    )"));
    // The loop spins for 1500 ms against a limit of one second, so the question comes up while it
    // runs. With "yes" it runs to its end and traces "done"; with "no" the script stops inside it
    // and traces nothing.
    for (const char* answer : {"yes", "no"}) {
        const ToolRun r = runTool(dir, "vexil-headless", std::string("--trace --frames 2 --answer ") + answer + " '" + movie + "'");
        EXPECT_EQ(r.status, 0) << answer;
        EXPECT_EQ(r.out, std::string(answer) == "yes" ? "done\n" : "") << answer;
        EXPECT_NE(r.err.find(std::string("let it keep running? ") + answer), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("vexil-headless: browser https://example.invalid/ _blank\n"), std::string::npos) << r.err;
        // The three bytes are "n=7", the one variable set when the request is made; "start" is
        // written only after it.
        EXPECT_NE(r.err.find("vexil-headless: browser https://example.invalid/post _self POST 3 bytes\n"), std::string::npos)
            << r.err;
    }
}

TEST(QvmAssemblerFormat, ListsEveryActionName)
{
    const std::string format = slurp(VX_FORMAT_MD);
    // Stops here when the document cannot be read, instead of failing once for every action.
    ASSERT_FALSE(format.empty());
// The code is compared as it is spelled in the action list, not by value, so FORMAT.md has to
// write it with the same digits and letter case, in a row with the name in backquotes before it.
#define VX_EXPECT_LISTED(code, name, payload) \
    EXPECT_NE(format.find("| `" #name "` | " #code " |"), std::string::npos) << #name;
    // Expands to one check for each action in the list, so an action added there without its row
    // in FORMAT.md fails under its own name.
    VX_ACTION_CODES(VX_EXPECT_LISTED)
#undef VX_EXPECT_LISTED
}

}  // namespace
}  // namespace vx
