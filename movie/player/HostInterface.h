#pragma once
// The operations through which the core player reaches its host (window, timers,
// dialogs, browser, cursors). The host is an object of its own, which the player holds;
// the core never calls the system for these services. A host overrides the operations it
// can serve; every default is the core's own (most do nothing and answer 0 or false), so
// a plain HostInterface is a host without a window. The numbers are the operations' slots
// (the core's own slots, key input, repaint and streams, belong to the player).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/Geometry.h"

namespace vx {

struct PrintRequest;
struct SecurityContext;
class String8;

// What the host's open-file dialog is asked for (slot 24).
struct OpenFileRequest {
    int32_t kind = 1;        // 1: a local file choice of trusted code; 2: a file to upload
    bool multiple = false;   // several files may be chosen
    const SecurityContext* requester = nullptr;  // whose domain the caption names (kind 2)
    // Pairs of a description and extensions ("Images", "*.jpg;*.png"); null: all files.
    const std::vector<std::pair<std::string, std::string>>* types = nullptr;
    const char* initialPath = nullptr;  // a folder, or a folder and a file name; null: none
};

// What the player tells its host about trouble with the root movie or its scripts, so a
// user learns why a movie stopped or shows less than it should.
enum class MovieTrouble : int32_t {
    Truncated,         // the data ended before the length its header gives; what arrived plays
    CompressedDamaged, // the compressed data cannot be inflated past a point; what came before plays
    NoFrame,           // all the data arrived and not one frame of it is complete
    Damaged,           // a damaged tag stopped the movie; everything was unloaded
    // A limit of the script engine stopped the movie's scripts for good.
    ScriptRecursion,   // calls nested deeper than the recursion limit
    ScriptNesting,     // script runs nested deeper than the engine allows
    ScriptTime,        // a run of the scripts took longer than the time limit
    ScriptPrototypes,  // a prototype chain is too long or loops
    ScriptLimit,       // another limit of the engine
    // The root movie asked for by a URL did not come.
    RootNotLoaded,     // its load failed: the server cannot be reached or refused it
    RootNotAMovie,     // what came is neither a movie nor an image
};

// One sentence (no final stop) saying what happened, for a message box or a log line.
const char* describeMovieTrouble(MovieTrouble trouble);

// A caption of a context-menu entry (UTF-8 text).
struct MenuCaption {
    const char* text = nullptr;
};

// What the host tells scripts and servers about the machine it runs on.
struct PlatformCapabilities {
    std::string manufacturer;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t screenDpi = 72;
    std::string screenColor = "color";
    std::string os;
    std::string language;  // empty: none known
    bool hasIme = false;
};

class HostInterface {
public:
    virtual ~HostInterface() = default;

    virtual bool hasFocus() { return false; }                                   // 1
    // Whether the key of a key code is held down now while the view has the keyboard (the
    // keyboard's state, not what key events told: a release the player does not pass on
    // still lets the key go).
    virtual bool isKeyDown(int32_t keyCode) { (void)keyCode; return false; }
    // The toggle state of a lock key (Caps, Num or Scroll Lock by its key code) where the
    // host knows it.
    virtual bool isKeyToggled(int32_t keyCode) { (void)keyCode; return false; }
    virtual bool imeGetEnabled() { return false; }                              // 2
    virtual bool imeSetEnabled(bool) { return false; }                          // 3
    virtual const char* imeGetConversionMode() { return nullptr; }              // 4
    virtual bool imeSetConversionMode(const char*) { return false; }            // 5
    virtual bool imeSetCompositionString(const char*) { return false; }         // 6
    virtual bool imeDoConversion() { return false; }                            // 7
    // name=value text the host gives the root movie, or null.
    virtual const char* hostParameters() { return nullptr; }                    // 8
    virtual void releaseHostParameters() {}                                     // 9
    virtual bool hostParametersDecodeFlag() { return false; }                   // 10
    virtual bool forceBlankLinkTarget() { return false; }                       // 13
    virtual bool isHostMenuCaption(const MenuCaption&) { return false; }        // 14
    // The window that owns the view; null: painting, cursors and invalidation are skipped.
    virtual void* hostView() { return nullptr; }                                // 15
    virtual bool startTimer(int32_t tickPeriodMs, int32_t caretPeriodMs) { return false; } // 16
    virtual void stopTimer() {}                                                 // 17
    virtual void initBaseUrl() {}                                               // 18
    // A page for a browser window (the window's name as target) with the request's method
    // (1 GET, its variables already in the URL; 2 POST; 0 none) and the body a POST sends.
    virtual int32_t navigateUrl(const char* url, const char* target, int32_t method, std::string_view body) // 19
    {
        (void)url; (void)target; (void)method; (void)body;
        return 0;
    }
    virtual void getClientRect(Rect& out) { out.setEmpty(); }                   // 20
    virtual void getVisibleRect(Rect& out) { out.setEmpty(); }                  // 21
    // A script ran past the time limit: true stops it (a host that cannot ask stops it).
    virtual bool askAbortScript() { return true; }                              // 22
    // The security warning: 1 OK (also when no dialog could be shown), 2 the settings.
    virtual int32_t showSecurityDialog(const char*, const char*, int32_t) { return 0; } // 23
    // The chosen paths (full paths, UTF-8) go to `paths`; false when none was chosen.
    virtual bool browseForOpenFile(const OpenFileRequest&, std::vector<std::string>& paths) { (void)paths; return false; } // 24
    // The chosen folder; false when none was chosen.
    virtual bool browseForFolder(std::string& path) { (void)path; return false; }   // 25
    // Red, green, blue.
    virtual void fillBackground(const uint8_t* rgb) {}                          // 26
    virtual void captureMouse() {}                                              // 27
    virtual void releaseMouse() {}                                              // 28
    // 0 hidden, 1 arrow, 2 hand, 3 grab hand, 4 text beam.
    virtual bool setCursor(int32_t kind) { return false; }                      // 29
    // The print dialog: true when the user accepted, with the chosen printer's document
    // in the request (and the pages chosen); a host without one prints nothing.
    virtual bool showPrintDialog(PrintRequest& request) { (void)request; return false; } // 30
    virtual void printJobDone(PrintRequest& request) { (void)request; }        // 31
    // A print document could not be written or sent (a sentence saying why).
    virtual void printFailed(const std::string& why) { (void)why; }
    virtual void showNoticeBox() {}                                             // 38
    virtual void setMovieSize(int32_t width, int32_t height) {}                 // 39
    // URL resolution (40-42) belongs to the loader; the core answers the text as given.
    virtual void resolveUrl(String8& out, const char* text);                    // 40
    virtual void resolveUrlOrAbsolute(String8& out, const char* text);         // 41
    virtual String8& resolveRequestUrl(String8& out, const char* text);         // 42
    virtual bool canCreateDisplay() { return true; }                            // 43
    virtual bool displayReady() { return true; }                                // 44
    virtual bool queryStringDecodeFlag() { return false; }                      // 45
    // Status 0 with a new text (freed by the core with std::free) names the page.
    virtual void getPageUrl(int32_t& status, char*& text) { status = 1; text = nullptr; }        // 46
    virtual void getPageUrlVariant(int32_t& status, char*& text) { status = 1; text = nullptr; } // 47
    virtual bool spareHostCheck(uintptr_t) { return true; }                     // 48
    virtual void loadString(String8& out, int32_t resourceId) {}                // 49

    // ---- The desktop's save dialog for downloads (the platform player's slots 50-52):
    // prepared with the requester (its domain is named in the caption) and a suggested
    // name, run, and the chosen path taken. A host without one chooses nothing.
    virtual bool beginSaveDialog(const SecurityContext* requester, const char* suggestedName)
    {
        (void)requester; (void)suggestedName;
        return false;
    }
    virtual bool runSaveDialog() { return false; }
    virtual void takeSelectedPath(String8& out);

    // ---- Beyond the table: the player's own
    // Trouble with the root movie or its scripts (told once for each time it happens).
    virtual void movieTrouble(MovieTrouble trouble) {}
    // The machine's part of the capabilities for a movie of the version: the default
    // describes this system with the view's (or the movie's) size as the screen.
    virtual void platformCapabilities(PlatformCapabilities& out, int32_t movieVersion);
    // Whether the system smooths text with the three colour stripes of each pixel (red,
    // green, blue from the left): advanced text then gives each stripe its own coverage.
    virtual bool systemUsesClearType() { return false; }
};

} // namespace vx
