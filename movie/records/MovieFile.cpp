/*
 * Turns a movie location into a file path, reads that file within a size limit, and explains in
 * words why its bytes cannot be played. moviePathOf undoes file URLs and absoluteMovieLocation
 * builds on it to make relative paths absolute. readMovieFile fills a byte vector that
 * whyNotPlayable can judge by running it through a real MovieIntake. Failures come back as text:
 * through `why` from the reader, and as a non-empty result from whyNotPlayable, where an empty
 * string means playable.
 */
#include "movie/records/MovieFile.h"

#include "movie/records/MovieIntake.h"
#include "platform/Files.h"
#include "runtime/Numeric.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vx {

namespace {

// The intake as the root level runs it, noting a malformed tag met by the frame scan.
class CheckHooks final : public IntakeHooks {
public:
    // Nothing is stopped here; whyNotPlayable reads the flag after streaming to choose its
    // message.
    void requestQuit() override { damaged = true; }
    bool damaged = false;
};

// Compares at most three bytes and no more than n, so a lone "M" matches "MVQ", and n = 0 matches
// anything. startsLikeMovie therefore tests n > 0 itself.
bool startsLike(const uint8_t* bytes, size_t n, const char* signature)
{
    for (size_t i = 0; i < n && i < 3; ++i)
        if (bytes[i] != static_cast<uint8_t>(signature[i]))
            return false;
    return true;
}

// Setting bit 0x20 folds capitals to small letters, so "FILE:" matches too. No slashes are
// required after the colon.
bool isFileUrl(const std::string& text)
{
    return text.size() >= 5 && (text[0] | 0x20) == 'f' && (text[1] | 0x20) == 'i' && (text[2] | 0x20) == 'l' &&
           (text[3] | 0x20) == 'e' && text[4] == ':';
}

// A scheme before ':' (letters, digits, '+', '-', '.'; two characters at least, so a
// drive letter is no scheme).
bool hasUrlScheme(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        // The first character must be a letter. A slash before the colon also fails, so "a/b:c"
        // remains a path.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' ||
                                                                            c == '-' || c == '.'))))
            return false;
    }
    return true;
}

}  // namespace

std::string moviePathOf(const std::string& location)
{
    if (!isFileUrl(location))
        return location;
    // The query gives the movie its variables; it is no part of the file's name (a '?' in
    // the name is escaped).
    const size_t query = location.find('?');
    std::string rest = location.substr(5, query == std::string::npos ? std::string::npos : query - 5);
    if (rest.compare(0, 2, "//") == 0) {
        rest = rest.substr(2);
        const size_t slash = rest.find('/');
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        // Decoding follows the query cut, so an escaped "%3F" can become a '?' in the name. An
        // incomplete or non-hex escape is copied as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

std::string absoluteMovieLocation(const std::string& location)
{
    // Locations with another scheme are not file paths and pass through unchanged.
    if (location.empty() || (hasUrlScheme(location) && !isFileUrl(location)))
        return location;
    const std::string path = moviePathOf(location);
    // Kept with its query, which gives the movie its variables again when it is reopened.
    if (isFileUrl(location) && location.find('?') != std::string::npos && !path.empty() && path[0] == '/')
        return location;
    if (path.empty() || path[0] == '/')
        return path;
    std::error_code failed;
    // With an error code the failure is reported in `failed`, and the relative path is returned
    // instead. Normalising works on the text alone, folding "." and ".." without consulting the
    // disk.
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return failed ? path : absolute.lexically_normal().string();
}

// On false, `bytes` is empty and `why` holds the reason; on true, `why` is left untouched.
bool readMovieFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why)
{
    bytes.clear();
    platform::FileStatus status;
    if (!platform::pathStatus(path.c_str(), status)) {
        why = std::strerror(errno);
        return false;
    }
    if (status.isDirectory) {
        why = "it is a folder, not a movie file";
        return false;
    }
    // A pipe would hold the player until something writes to it, a device may never end.
    if (!status.isRegular) {
        why = "it is not a file but a pipe, device or socket";
        return false;
    }
    // Refuses an oversized file before opening it; a size equal to the limit is already too large.
    if (status.size >= kMaxMovieFileBytes) {
        why = "it is too large to be a movie (" + std::to_string(status.size) + " bytes)";
        return false;
    }
    const int fd = platform::openFile(path.c_str(), platform::OpenMode::Read);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // Read to the end, whatever the size said: the file may change while it is read.
    bool ok = true;
    uint8_t block[65536];
    for (;;) {
        const int64_t got = platform::readFile(fd, block, sizeof block);
        if (got < 0) {
            // The reason is taken before closeFile runs, since closing may change errno.
            why = std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // The limit is tested again before each block is added, because the file may have grown
        // since its size was taken.
        if (bytes.size() + size_t(got) >= kMaxMovieFileBytes) {
            why = "it is too large to be a movie";
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    platform::closeFile(fd);
    // Blocks read before a failure are dropped, so a caller does not see part of a file.
    if (!ok)
        bytes.clear();
    return ok;
}

bool startsLikeMovie(const uint8_t* bytes, size_t n)
{
    return n > 0 && (startsLike(bytes, n, "MVQ") || startsLike(bytes, n, "CVQ"));
}

std::string whyNotPlayable(const uint8_t* bytes, size_t n)
{
    if (n == 0)
        return "the file is empty";
    if (!startsLikeMovie(bytes, n))
        return "it is not a movie (it does not begin with a movie signature)";
    if (n < 8)
        return "it is truncated: the file ends inside the movie's header";

    CheckHooks hooks;
    MovieIntake intake(hooks);
    // The total is a signed 32-bit count, so larger sizes are capped at its maximum.
    intake.setTotalBytes(n > 0x7fffffff ? 0x7fffffff : int32_t(n));
    intake.streamData(bytes, n);
    switch (intake.status()) {
    case kIntakeOk:
    // An inflate error is not final here: the data before it may already hold the first frame,
    // which is enough to play.
    case kIntakeInflateError:
        break;
    case kIntakeBadHeader:
        return "bad header: it gives a length below the header's own 8 bytes";
    case kIntakeOutOfMemory:
        return "it is too large: its header gives a length of " +
               std::to_string(uint32_t(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24)) +
               " bytes";
    default:
        return "it cannot be read as a movie";
    }
    if (!intake.headerParsed()) {
        if (intake.status() == kIntakeInflateError)
            return "it is damaged: its compressed data cannot be read";
        // The header is read with the first tag after it.
        return intake.present() < 21 ? "it is truncated: the file ends inside the movie's header"
                                     : "it is truncated: its data ends before the end of its first frame";
    }
    // One loaded frame is enough, so a file cut short after its first frame still counts as
    // playable.
    if (intake.isComplete() || intake.framesLoaded() >= 0)
        return std::string();
    // Tested before the inflate error, so a bad tag is the reason given when both occurred.
    if (hooks.damaged)
        return "it is damaged: a tag before its first frame cannot be read";
    if (intake.status() == kIntakeInflateError)
        return "it is damaged: its compressed data cannot be read as far as the end of its first frame";
    return "it is truncated: its data ends before the end of its first frame";
}

}  // namespace vx
