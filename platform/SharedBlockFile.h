#pragma once

// A block of memory that every player process of the user shares: a file of fixed size
// in the user's runtime folder, mapped shared, with a second file beside it whose
// exclusive lock guards every access to the block.
//
// While a process has the block open it holds a shared lock on the block file itself, so
// that the first opener after every user of the block has ended (or crashed) finds no
// other holder and starts from a zero-filled block, as a block that lives only as long as
// its users would.
//
// The runtime folder is $XDG_RUNTIME_DIR when it names a folder of the user that no one
// else may enter; otherwise "vexil-UID" under the temporary folder ($TMPDIR or /tmp), made
// with mode 0700 and refused when it is not the user's own private folder. The files are
// made with mode 0600; a file that is not a regular file of the user, or has another size,
// is not used.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx::platform {

class SharedBlockFile {
public:
    // Opens (or makes) blockName and lockName in the runtime folder and maps size bytes.
    // A block that no other process has open is zero-filled and handed to initialise
    // while the lock is held. Null when the folder, a file, the lock or the mapping cannot
    // be had.
    static std::unique_ptr<SharedBlockFile> open(const std::string& blockName, const std::string& lockName,
                                                 uint32_t size, const std::function<void(uint8_t*)>& initialise);
    ~SharedBlockFile();
    SharedBlockFile(const SharedBlockFile&) = delete;
    SharedBlockFile& operator=(const SharedBlockFile&) = delete;

    uint8_t* bytes() const { return m_bytes; }
    uint32_t size() const { return m_size; }

    // Takes the exclusive lock, waiting at most waitMs milliseconds (0: one attempt).
    // The lock is not recursive: the caller counts its own depth.
    bool lock(int32_t waitMs);
    void unlock();

    // The folder the files live in; empty when no private folder can be had.
    static std::string runtimeFolder();

    // Whether another holder has the named lock file of the runtime folder locked (a
    // program that runs holds its lock file's lock while it runs). Looking makes no file
    // and leaves no lock behind.
    static bool isLockHeld(const std::string& lockName);

private:
    SharedBlockFile() = default;

    int m_blockFd = -1;
    int m_lockFd = -1;
    uint8_t* m_bytes = nullptr;
    uint32_t m_size = 0;
};

}  // namespace vx::platform
