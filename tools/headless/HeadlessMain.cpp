// vexil-headless: plays a movie as level 0 without a window for a number of frames, each
// tick advancing the virtual clock by one frame interval.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "media/sound/MediaRegistry.h"
#include "media/sound/NullWaveDevice.h"
#include "movie/records/MovieFile.h"
#include "net/PlayerGlobals.h"
#include "stream/StorageServices.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/InputScript.h"
#include "tools/headless/StageSnapshot.h"

namespace {

// Goes to standard output ahead of the long text for --help, and to standard error after an
// unknown option, a missing movie or a second one.
constexpr const char* kUsage =
    "usage: vexil-headless [--frames N] [--trace] [--display-list] [--input FILE] [--png FILE] [--wav FILE]\n"
    "                      [--answer yes|no] [--choose PATH]... [--window WxH] [--route KIND:PORT=PORT]...\n"
    "                      [--print-pdf FILE] [--microphone silence|tone] [--subpixel-text]\n"
    "                      MOVIE\n";

// The limits and defaults told here are held elsewhere: 1 MB in readInputFile, 1 to 8000 in
// parseSize, the single default frame in main and the 10 s wait in HeadlessRunner::kLoadWaitMs. A
// change to one of them needs a change to this text.
constexpr const char* kHelp =
    "Plays MOVIE (a path, a file: URL, or an http, https or ftp URL the loader fetches;\n"
    "the URL's query gives the movie its variables) without a window on a virtual clock, one\n"
    "frame interval a frame, its sound mixed but not heard, and the loads it starts waited\n"
    "for (up to 10 s) before each frame.\n"
    "\n"
    "  --frames N       frames to play (default 1; 0 only opens the movie)\n"
    "  --trace          print what the movie's scripts trace, a line each\n"
    "  --display-list   print the display list after each frame\n"
    "  --input FILE     play the input of FILE (at most 1 MB), lines of FRAME ACTION ARGS\n"
    "                   applied before that frame. The mouse (at points of the view: the\n"
    "                   stage's pixels unless --window or resize size the view) and keys:\n"
    "                   move X Y, down, up, click X Y, wheel N, key CODE, keydown CODE,\n"
    "                   keyup CODE (script key codes, as Key.getCode gives them), type TEXT;\n"
    "                   the desktop: resize W H (the view), menu X Y (the pointer moves to a\n"
    "                   view point and clicks right; the menu is told), choose N (the movie's\n"
    "                   menu item N), choose settings (the player's settings entry),\n"
    "                   choose cut|copy|paste|delete|selectall (a text field's edit menu)\n"
    "                   or choose openlink|copylink (the menu of a link)\n"
    "  --png FILE       write the stage after the last frame as a PNG picture\n"
    "  --wav FILE       write the sound of the run as a WAV file\n"
    "  --answer yes|no  how the player's questions (storage, camera and microphone,\n"
    "                   cross-domain, a slow script, the security warning) are answered,\n"
    "                   since no one can click (default no)\n"
    "  --choose PATH    what the file dialogs choose (repeat it for several files; the\n"
    "                   folder and save dialogs take the first); without it they are\n"
    "                   cancelled\n"
    "  --print-pdf FILE what the print dialog chooses: the movie's printing goes to a PDF\n"
    "                   file (A4, 300 dots per inch, every page offered); without it the\n"
    "                   dialog is cancelled\n"
    "  --microphone silence|tone\n"
    "                   what the recording device hears as the clock passes: silence\n"
    "                   (the default) or a loud 440 Hz tone\n"
    "  --window WxH     a view of W by H pixels (default: the movie's own size)\n"
    "  --subpixel-text  as on a desktop that smooths text in red, green and blue stripes:\n"
    "                   text with advanced anti-aliasing gets a coverage for each stripe\n"
    "                   (default: greyscale, as on a desktop without that setting)\n"
    "  --route KIND:A=B streaming connections of KIND (direct or tunnel) to port A go to\n"
    "                   port B of the same host instead: a loopback test server stands in\n"
    "                   for the standard ports (repeatable)\n"
    "  --help           print this text\n"
    "\n"
    "Trouble with the movie (damaged, truncated, scripts stopped by a limit) and what the\n"
    "player would show (a browser, a question, a dialog, a host command) are told on standard\n"
    "error; a movie's quit command (QXCommand:quit) ends the run after the frame that sent\n"
    "it, as it ends the player. The exit status is 0 when the movie played, 1 when it could\n"
    "not be played or a damaged tag stopped it, and 2 for a wrong command line.\n"
    "\n"
    "The cameras are two synthetic ones on the run's clock, never a real device: camera 0\n"
    "\"Test pattern\" (colour bars with a square moving across them) and camera 1 \"Still\n"
    "test pattern\" (the bars alone); movies are allowed them when --answer is yes.\n";

// "WxH" with both from 1 to 8000.
bool parseSize(const char* text, int32_t& width, int32_t& height)
{
    int w = 0, h = 0;
    char end = 0;
    // The last %c is there to catch text after the height, so exactly 2 conversions means a
    // complete size: "640x480" gives 2, "640x480p" gives 3 and "640" gives 1.
    if (!text || std::sscanf(text, "%dx%d%c", &w, &h, &end) != 2 || w < 1 || h < 1 || w > 8000 || h > 8000)
        return false;
    // Written after both numbers have passed, so a refused text leaves the caller's values as they
    // were.
    width = w;
    height = h;
    return true;
}

// The whole input file, at most 1 MB.
bool readInputFile(const char* path, std::string& out)
{
    // Opened as binary, so the bytes come unchanged on every platform; InputScript::parse takes
    // off the carriage returns itself.
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    char buffer[4096];
    size_t n = 0;
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.append(buffer, n);
        // Tested after the append, so the text can pass the limit by at most one buffer before
        // reading stops. A file of exactly 1048576 bytes is taken, one byte more is refused.
        if (out.size() > (1u << 20)) {
            ok = false;
            break;
        }
    }
    // fread returns 0 both at the end of the file and on an error, and ferror tells them apart. It
    // has to be asked before fclose ends the stream.
    ok = ok && !std::ferror(f);
    std::fclose(f);
    return ok;
}

// "direct:A=B" or "tunnel:A=B" with both ports from 1 to 65535.
bool parseRoute(const char* text, bool& tunnel, int32_t& from, int32_t& to)
{
    char kind[8] = {};
    int a = 0, b = 0;
    char end = 0;
    // The width 7 leaves room for the terminator in kind. "tunnel:80=8080" gives 3 conversions;
    // text after the second port gives 4, and a longer word stops at its seventh letter, where the
    // colon does not match, and gives 1.
    if (!text || std::sscanf(text, "%7[a-z]:%d=%d%c", kind, &a, &b, &end) != 3 || a < 1 || a > 65535 || b < 1 ||
        b > 65535)
        return false;
    // The scan accepts any short lower-case word, so the kind is checked here, before an output is
    // written.
    if (std::strcmp(kind, "direct") != 0 && std::strcmp(kind, "tunnel") != 0)
        return false;
    tunnel = std::strcmp(kind, "tunnel") == 0;
    from = a;
    to = b;
    return true;
}

// A whole number from 0 to 2^31 - 1; false for anything else (signs, blanks, text after
// the digits, or a number too large).
bool parseCount(const char* text, long& out)
{
    // strtoll would skip blanks and take a sign, so the first character must already be a digit.
    // An empty text fails here too, as its terminator is below '0'.
    if (!text || *text < '0' || *text > '9')
        return false;
    // strtoll sets errno when the number does not fit but does not clear it on success, so an old
    // ERANGE would otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // The limit is tested on the long long, before the cast, because long has 32 bits on some
    // platforms: 2147483647 passes and 2147483648 is refused.
    if (errno == ERANGE || !end || *end || value > 0x7fffffffLL)
        return false;
    out = static_cast<long>(value);
    return true;
}

}  // namespace

// The whole command line is read first, so a wrong word ends the run with 2 before the movie is
// touched. Then the movie is read, the player set up, the movie opened, the frames played and the
// files written; a failure in these later stages gives 1.
int main(int argc, char** argv)
{
    long frames = 1;
    bool trace = false;
    bool displayList = false;
    // These four point into argv, which lasts as long as main; null means the option or the movie
    // was not given.
    const char* png = nullptr;
    const char* wav = nullptr;
    const char* printPdf = nullptr;
    const char* movie = nullptr;
    bool answerYes = false;
    bool microphoneTone = false;
    bool subpixelText = false;
    std::vector<std::string> chosenPaths;
    // Zero stands for no --window. parseSize accepts nothing below 1, so testing the width alone
    // is enough later.
    int32_t viewWidth = 0, viewHeight = 0;
    // Keyed by the port the movie asks for: a second --route of the same kind and port replaces
    // the first.
    std::map<int32_t, int32_t> directRoutes, tunnelRoutes;
    vx::InputScript inputScript;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // An option that needs a value but is the last word fails its own test and drops through
        // to the branch for words starting with a dash, which says that it wants one.
        const bool hasValue = i + 1 < argc;
        // Acts as soon as it is reached: a wrong word before it has already ended the run with 2,
        // and words after it are not looked at.
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        } else if (std::strcmp(a, "--frames") == 0 && hasValue) {
            // The increment steps over the value, so argv[i] in the message below is the value and
            // not the option. The word is taken whatever it looks like: "--png --trace" names a
            // picture file "--trace".
            if (!parseCount(argv[++i], frames)) {
                std::fprintf(stderr, "vexil-headless: --frames wants a whole number from 0 to 2147483647, not %s\n",
                             argv[i]);
                return 2;
            }
        } else if (std::strcmp(a, "--trace") == 0) {
            trace = true;
        } else if (std::strcmp(a, "--subpixel-text") == 0) {
            subpixelText = true;
        } else if (std::strcmp(a, "--display-list") == 0) {
            displayList = true;
        } else if (std::strcmp(a, "--png") == 0 && hasValue) {
            png = argv[++i];
        } else if (std::strcmp(a, "--wav") == 0 && hasValue) {
            wav = argv[++i];
        } else if (std::strcmp(a, "--print-pdf") == 0 && hasValue) {
            printPdf = argv[++i];
        } else if (std::strcmp(a, "--answer") == 0 && i + 1 < argc) {
            const char* answer = argv[++i];
            if (std::strcmp(answer, "yes") != 0 && std::strcmp(answer, "no") != 0) {
                std::fprintf(stderr, "vexil-headless: --answer takes yes or no, not %s\n", answer);
                return 2;
            }
            answerYes = std::strcmp(answer, "yes") == 0;
        } else if (std::strcmp(a, "--microphone") == 0 && hasValue) {
            const char* heard = argv[++i];
            if (std::strcmp(heard, "silence") != 0 && std::strcmp(heard, "tone") != 0) {
                std::fprintf(stderr, "vexil-headless: --microphone takes silence or tone, not %s\n", heard);
                return 2;
            }
            microphoneTone = std::strcmp(heard, "tone") == 0;
        } else if (std::strcmp(a, "--choose") == 0 && hasValue) {
            // Kept in the order given, which matters because the folder and save dialogs take the
            // first.
            chosenPaths.emplace_back(argv[++i]);
        } else if (std::strcmp(a, "--window") == 0 && hasValue) {
            if (!parseSize(argv[++i], viewWidth, viewHeight)) {
                std::fprintf(stderr, "vexil-headless: --window wants WIDTHxHEIGHT (1 to 8000 each), not %s\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(a, "--route") == 0 && hasValue) {
            bool tunnel = false;
            int32_t from = 0, to = 0;
            if (!parseRoute(argv[++i], tunnel, from, to)) {
                std::fprintf(stderr, "vexil-headless: --route wants direct:PORT=PORT or tunnel:PORT=PORT, not %s\n",
                             argv[i]);
                return 2;
            }
            (tunnel ? tunnelRoutes : directRoutes)[from] = to;
        } else if (std::strcmp(a, "--input") == 0 && hasValue) {
            const char* path = argv[++i];
            std::string text;
            if (!readInputFile(path, text)) {
                std::fprintf(stderr, "vexil-headless: cannot read %s (or it is over 1 MB)\n", path);
                return 2;
            }
            std::string error;
            // Parsed while the command line is read, so a bad script gives status 2 and no player
            // is made. parse adds to the steps it already has: a second --input joins the first,
            // its lines coming after the first file's within the same frame.
            if (!inputScript.parse(text, error)) {
                std::fprintf(stderr, "vexil-headless: %s: %s (see --help)\n", path, error.c_str());
                return 2;
            }
        } else if (a[0] == '-' && a[1] != 0) {
            std::fprintf(stderr, "vexil-headless: %s %s\n", a,
                         hasValue || std::strncmp(a, "--", 2) != 0 ? "is not an option" : "wants a value");
            std::fputs(kUsage, stderr);
            return 2;
        } else if (!movie) {
            // The first word that is not an option is the movie, a lone "-" included, since the
            // branch above wants a character after the dash.
            movie = a;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (!movie) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string why;
    // A file is read and checked before there is a player; a network movie needs the player's
    // loader, so its bytes stay empty and it is opened by URL further down.
    const bool fromNetwork = vx::PlayerAssembly::isNetworkLocation(movie);
    if (fromNetwork) {
        // Fetched by the loader once the player exists.
    } else if (!vx::readMovieFile(vx::moviePathOf(movie), bytes, why)) {
        std::fprintf(stderr, "vexil-headless: cannot open %s: %s\n", movie, why.c_str());
        return 1;
    }
    // From here an empty reason means that the movie may be tried. For a network movie nothing has
    // filled it in, so the test below lets it pass.
    if (!fromNetwork)
        why = vx::whyNotPlayable(bytes.data(), bytes.size());
    if (!why.empty()) {
        std::fprintf(stderr, "vexil-headless: cannot play %s: %s\n", movie, why.c_str());
        return 1;
    }

    // The first frame is in place as soon as the movie is opened, so the answers, routes, view
    // size and trace sink are set between here and the opening, not after it.
    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    // Set from the trouble callback, which can run inside a tick. It stops the frame loop and
    // decides the exit status.
    bool damaged = false;
    host.window().onTrouble = [&](vx::MovieTrouble trouble) {
        // A root movie that does not come is told below, when it is opened.
        if (trouble == vx::MovieTrouble::RootNotLoaded || trouble == vx::MovieTrouble::RootNotAMovie)
            return;
        // Stays true once set, even when a different trouble follows. The other troubles are
        // printed but do not end the run or change its status.
        damaged = damaged || trouble == vx::MovieTrouble::Damaged;
        std::fprintf(stderr, "vexil-headless: %s: %s\n", movie, vx::describeMovieTrouble(trouble));
    };
    // Asked for before the first tick, and just when there is a file to write at the end.
    if (wav)
        player.capture.keepSamples();
    // The questions of shared objects and settings are answered as --answer says.
    if (vx::StorageServices* storage = player.assembly().storage()) {
        storage->settings().setAutomaticAnswer(answerYes);
        for (const auto& [from, to] : directRoutes)
            storage->connections().settings().directPortRoutes[from] = to;
        for (const auto& [from, to] : tunnelRoutes)
            storage->connections().settings().tunnelPortRoutes[from] = to;
    }
    // The signal belongs to the null sound system, so another kind of input system, or a player
    // without a media registry, is left alone. Zero is silence.
    if (vx::MediaRegistry* media = player.assembly().globals().media())
        if (auto* input = dynamic_cast<vx::NullWaveSystem*>(&media->inputSystem()))
            input->setInputSignal(microphoneTone ? 16000 : 0);
    // The window has its own copy of the answer, apart from the one given to the storage settings
    // above.
    host.window().answerYes = answerYes;
    host.window().subpixelText = subpixelText;
    host.window().chosenPaths = chosenPaths;
    if (printPdf)
        host.window().printPdfPath = printPdf;
    // Told on standard error, so that standard output holds just the trace and the display lists.
    host.window().onHostOperation = [&](const std::string& line) {
        std::fprintf(stderr, "vexil-headless: %s\n", line.c_str());
    };
    if (viewWidth > 0)
        host.window().setViewSize(viewWidth, viewHeight);
    if (trace) {
        // Flushed line by line: what was traced is kept if the run is killed, and a program
        // reading through a pipe sees it at once.
        host.setTraceSink([](const char* text) {
            std::fputs(text, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
    }
    if (fromNetwork) {
        // Waits for the transfer, up to kLoadWaitMs, and fails unless a movie header was parsed.
        // The callback above keeps quiet about a root that does not come, so this is the one
        // message about it.
        if (!player.openUrl(movie)) {
            std::fprintf(stderr, "vexil-headless: cannot play %s: no movie arrived from it\n", movie);
            return 1;
        }
    } else if (!player.open(bytes.data(), bytes.size(), movie)) {
        std::fprintf(stderr, "vexil-headless: cannot play %s: it cannot be read as a movie\n", movie);
        return 1;
    }

    auto report = [&]() {
        if (!displayList)
            return;
        // The number is level 0's own frame plus one, not the count of frames played: a movie that
        // stays on a frame prints the same number again.
        std::printf("frame %d\n", host.level0()->frame() + 1);
        std::fputs(vx::describeDisplayList(host.display()).c_str(), stdout);
        std::fflush(stdout);
    };
    // The first frame shows once the movie is in; every further frame is one tick.
    if (frames > 0 && host.quitPending())
        host.obeyQuit();
    // The first frame has no tick: its input is applied to the movie as it was opened. A quit sent
    // by then does not skip this step, so the frame that sent it is still reported.
    if (frames > 0 && !damaged) {
        inputScript.applyThrough(host, 1);
        report();
    }
    // A movie's quit ends the run as it ends the window's program: no later frame plays,
    // and no later sound is heard.
    long played = frames > 0 ? 1 : 0;
    // Opening the movie counted as the first frame, so --frames 3 ticks twice, with f at 1 and 2,
    // and played ends at 3. A quit during the first tick still counts that frame and ends with
    // played at 2.
    for (long f = 1; f < frames && !damaged && !host.quitAsked; ++f, ++played) {
        // Tick f plays frame f + 1, so the input written for frame 2 goes in just before the first
        // tick.
        inputScript.applyThrough(host, f + 1);
        player.tick();
        if (!damaged)
            report();
    }
    // Leaves before the output files, so a damaged movie writes neither sound nor picture.
    if (damaged)
        return 1;
    // The length is in milliseconds and counts the first frame, which had no tick: 3 frames of 40
    // ms ask for 120 ms although the clock moved 80. The product is made in 64 bits because a long
    // run would overflow 32.
    if (wav && !player.capture.writeWav(wav, uint64_t(played) * uint32_t(host.frameInterval()))) {
        std::fprintf(stderr, "vexil-headless: cannot write %s\n", wav);
        return 1;
    }
    // The sound was written first, so a picture that fails leaves the WAV file in place although
    // the status is 1.
    if (png) {
        // A stage that is empty or too large for a picture is told as such, not as a file
        // that cannot be written.
        int32_t width = 0, height = 0;
        vx::stagePictureSize(host, width, height);
        if (!vx::stagePictureFits(width, height)) {
            std::fprintf(stderr,
                         "vexil-headless: cannot write %s: the stage is %d x %d pixels, and a picture has 1 to %d "
                         "pixels a side (--window gives the view another size)\n",
                         png, width, height, vx::kMaxStagePictureSide);
            return 1;
        }
    }
    if (png && !vx::renderStageToPng(host, png)) {
        std::fprintf(stderr, "vexil-headless: cannot write %s\n", png);
        return 1;
    }
    // A movie that quit early also ends here: a quit is not a failure.
    return 0;
}
