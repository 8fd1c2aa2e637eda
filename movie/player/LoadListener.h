#pragma once

// What a load reports to the script object that asked for it (a LoadVars or XML object, a
// MovieClipLoader's listeners): the refusal of the request, the progress of the bytes, the
// status the server answered, and the end. Every call comes on the UI thread; after
// loadEnded or loadRefused nothing more is called.

#include <cstdint>
#include <vector>

namespace vx {

class LoadListener {
public:
    virtual ~LoadListener() = default;
    // Whether the load fills a clip or a level with a movie (a MovieClipLoader's) rather
    // than bringing bytes to the object.
    virtual bool receivesMovie() const { return false; }
    // The request was refused before any transfer (sandbox, policy files, bad headers).
    virtual void loadRefused() {}
    // The transfer opened.
    virtual void loadStarted() {}
    // Bytes arrived; total is -1 while the server announced no length.
    virtual void loadProgress(uint64_t loaded, int64_t total) { (void)loaded; (void)total; }
    // The status line of an HTTP answer (0 for other schemes), before the end.
    virtual void loadHttpStatus(int32_t status) { (void)status; }
    // The end: ok with every byte of the answer (none for a movie load), or a failure (an error status, a lost
    // connection, a transfer cut short of its announced length, too much data).
    virtual void loadEnded(bool ok, const std::vector<uint8_t>& bytes) { (void)ok; (void)bytes; }
    // A listener that takes the bytes as they arrive (a stream playing a file while it
    // downloads) gets each block of an answer it may read; loadEnded then brings none.
    virtual bool takesBlocks() const { return false; }
    virtual void loadBlock(const uint8_t* bytes, size_t count, int64_t total)
    {
        (void)bytes;
        (void)count;
        (void)total;
    }
};

}  // namespace vx
