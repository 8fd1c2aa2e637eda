#pragma once

// The upload of one chosen file: a multipart/form-data POST shaped like an HTML form with a
// file field and a submit button, sent by a worker thread that streams the file in chunks.
// The worker touches only the transfer state below; the UI thread reads and clears its
// flags once per tick and turns them into the movie's events.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vx {

namespace Multipart {

// Ten '-' followed by thirty characters made from the noise of a clock value.
std::string makeBoundary(uint32_t clockMs);
// The header line that announces the body's boundary (ended by CR LF).
std::string headerLine(const std::string& boundary);
// What comes before the file's bytes: the "Filename" part and the head of the "Filedata"
// part, both naming the file (a double quote, CR and LF of the name escaped as %22, %0D
// and %0A).
std::string prologue(const std::string& boundary, const std::string& fileName);
// What follows the file's bytes: the "Upload" part; the body ends with "--" and the
// boundary, without a line end.
std::string epilogue(const std::string& boundary);

}  // namespace Multipart

// Where an upload goes.
struct UploadTarget {
    std::string host;
    int32_t port = 80;
    bool secure = false;
    std::string path;  // from "/", the query included
};

class FileUpload {
public:
    // A file above this size is first announced by a request without it, so that a server
    // or proxy may ask for credentials before the file is sent.
    static constexpr uint32_t kLargeFile = 10240;
    static constexpr uint32_t kChunkSize = 32768;
    static constexpr int32_t kAttempts = 4;
    // Shared by the UI thread and the worker (which keeps it alive until it ends).
    struct State {
        std::string path;
        std::string fileName;
        UploadTarget target;
        std::atomic<bool> stopAsked{false};
        std::atomic<bool> opened{false};
        std::atomic<bool> progressed{false};
        std::atomic<bool> done{false};
        std::atomic<bool> failed{false};
        std::atomic<bool> finished{false};  // the worker has ended
        std::atomic<uint32_t> bytesTotal{0};
        std::atomic<uint32_t> bytesDone{0};
        std::atomic<int32_t> httpStatus{0};
    };

    // Starts the worker; the upload runs until it ends or stop() is called.
    static std::unique_ptr<FileUpload> start(std::string path, std::string fileName, UploadTarget target);
    // Stops the worker (waiting for it at most waitMs) and marks the upload failed.
    ~FileUpload();
    FileUpload(const FileUpload&) = delete;
    FileUpload& operator=(const FileUpload&) = delete;

    // What the worker reported since the last take (each flag cleared as it is read).
    bool takeOpened() { return m_state->opened.exchange(false); }
    bool takeProgressed() { return m_state->progressed.exchange(false); }
    bool takeDone() { return m_state->done.exchange(false); }
    bool failed() const { return m_state->failed.load(); }
    uint32_t bytesDone() const { return m_state->bytesDone.load(); }
    uint32_t bytesTotal() const { return m_state->bytesTotal.load(); }
    // The HTTP status of the answer to the last request (0: none came).
    int32_t httpStatus() const { return m_state->httpStatus.load(); }

    // Asks the worker to stop and waits for it at most waitMs; the upload then counts as
    // done and failed.
    void stop(uint32_t waitMs);

private:
    explicit FileUpload(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;

};

// The worker's body, on the calling thread (tests run it directly).
void runFileUpload(FileUpload::State& state);

}  // namespace vx
