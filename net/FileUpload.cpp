#include "net/FileUpload.h"

#include "net/RequestHeaders.h"
#include "platform/HttpTransfer.h"
#include "platform/ThreadStart.h"
#include "runtime/Clock.h"
#include "runtime/File.h"
#include "runtime/Numeric.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace vx {

namespace Multipart {

std::string makeBoundary(uint32_t clockMs)
{
    int32_t h = noiseHash(int32_t(clockMs & 0x7FFFFFFFu));
    std::string boundary(10, '-');
    for (int i = 0; i < 10; ++i) {
        const int32_t a = h & 7;
        boundary.push_back(char((h & 1) ? 'D' + a : 'a' + a));
        boundary.push_back(char((h & 2) ? 'F' + a : 'e' + a));
        boundary.push_back(char('0' + a));
        h >>= 3;  // arithmetic: a negative noise value keeps its sign bits
    }
    return boundary;
}

std::string headerLine(const std::string& boundary)
{
    return "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
}

std::string prologue(const std::string& boundary, const std::string& name)
{
    // A name may hold what would end its quoted attribute or its line (file names here
    // may): those bytes are sent escaped, as forms in web pages send them.
    std::string fileName;
    for (char c : name) {
        if (c == '"')
            fileName += "%22";
        else if (c == '\r')
            fileName += "%0D";
        else if (c == '\n')
            fileName += "%0A";
        else
            fileName.push_back(c);
    }
    return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"Filename\"\r\n\r\n" + fileName + "\r\n" +
           "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"Filedata\"; filename=\"" + fileName +
           "\"\r\n" + "Content-Type: application/octet-stream\r\n\r\n";
}

std::string epilogue(const std::string& boundary)
{
    return "\r\n--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"Upload\"\r\n" + "Submit Query\r\n" +
           "--" + boundary;
}

}  // namespace Multipart

namespace {

// The body of one request as the connection pulls it: the prologue, the file's bytes
// through one chunk buffer, the epilogue.
class BodyReader {
public:
    BodyReader(FileUpload::State& state, FileSystem::Handle file, std::vector<uint8_t>& chunk,
               const std::string& prologue, const std::string& epilogue, uint32_t fileBytes)
        : m_state(state), m_file(file), m_chunk(chunk), m_prologue(prologue), m_epilogue(epilogue),
          m_toSend(fileBytes), m_total(fileBytes)
    {
        m_state.bytesDone = 0;
    }

    size_t read(uint8_t* to, size_t room)
    {
        size_t n = 0;
        while (n < room) {
            if (m_state.stopAsked)
                return 0;
            if (m_prologueAt < m_prologue.size()) {
                n += copyText(m_prologue, m_prologueAt, to + n, room - n);
                continue;
            }
            if (m_toSend > 0 || m_chunkAt < m_chunkEnd) {
                if (m_chunkAt == m_chunkEnd && !nextChunk())
                    return 0;
                const size_t k = std::min(room - n, m_chunkEnd - m_chunkAt);
                std::memcpy(to + n, m_chunk.data() + m_chunkAt, k);
                m_chunkAt += k;
                n += k;
                continue;
            }
            if (m_epilogueAt < m_epilogue.size()) {
                n += copyText(m_epilogue, m_epilogueAt, to + n, room - n);
                continue;
            }
            break;
        }
        return n;
    }

private:
    static size_t copyText(const std::string& text, size_t& at, uint8_t* to, size_t room)
    {
        const size_t k = std::min(room, text.size() - at);
        std::memcpy(to, text.data() + at, k);
        at += k;
        return k;
    }

    // The next chunk of the file into the buffer.
    bool nextChunk()
    {
        m_state.progressed = true;
        const uint32_t want = std::min<uint32_t>(uint32_t(m_chunk.size()), m_toSend);
        if (FileSystem::read(m_file, m_chunk.data(), want) != want)
            return false;
        m_chunkAt = 0;
        m_chunkEnd = want;
        m_toSend -= want;
        m_state.bytesDone = m_total - m_toSend;
        m_state.progressed = true;
        return true;
    }

    FileUpload::State& m_state;
    FileSystem::Handle m_file;
    std::vector<uint8_t>& m_chunk;
    const std::string& m_prologue;
    const std::string& m_epilogue;
    size_t m_prologueAt = 0;
    size_t m_epilogueAt = 0;
    size_t m_chunkAt = 0;
    size_t m_chunkEnd = 0;
    uint32_t m_toSend;
    uint32_t m_total;
};

// Whether the path part can go into a request line as it is.
bool plainPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    for (unsigned char c : path)
        if (c <= 0x20 || c >= 0x7F)
            return false;
    return true;
}

}  // namespace

void runFileUpload(FileUpload::State& state)
{
    enum Verdict { kSuccess = 0, kFailure = 1, kRepeat = 2 };
    int32_t attemptsLeft = FileUpload::kAttempts;
    int32_t verdict = kRepeat;
    bool ok = false;
    bool large = false;
    uint32_t total = 0;
    FileSystem::Handle file = nullptr;
    std::vector<uint8_t> chunk;

    if (!state.path.empty()) {
        ok = FileSystem::sizeOfPath(state.path.c_str(), total);
        state.bytesTotal = total;
        ok = ok && FileSystem::open(file, state.path.c_str(), FileSystem::kOpenRead);
        large = total > FileUpload::kLargeFile;
        // An empty file fails here: there is nothing to send.
        ok = ok && total > 0;
        if (ok)
            chunk.resize(std::min(total, FileUpload::kChunkSize));
    }
    std::string boundary, header, prologue, epilogue;
    HttpPostSession session;
    if (ok) {
        boundary = Multipart::makeBoundary(millisecondClock());
        // The header line goes without its line end: the connection ends each line itself.
        header = Multipart::headerLine(boundary);
        header.resize(header.size() - 2);
        prologue = Multipart::prologue(boundary, state.fileName);
        epilogue = Multipart::epilogue(boundary);
        ok = !state.target.host.empty() && plainPath(state.target.path) && state.target.port > 0 &&
             state.target.port <= 65535;
    }
    if (ok) {
        state.opened = true;
        do {
            --attemptsLeft;
            if (state.stopAsked || verdict != kRepeat)
                break;
            const uint32_t filePart = ok && !large ? total : 0;
            state.bytesDone = 0;
            // The status is that of this request's answer: one that ends without an answer
            // (the file could not be read, the line broke) has none, and is no HTTP error.
            state.httpStatus = 0;
            ok = FileSystem::seek(file, 0, 1) == 0;
            // A request without the file carries no body at all: it declares none, so that
            // the server does not wait for bytes that never come.
            static const std::string kNothing;
            BodyReader reader(state, file, chunk, large ? kNothing : prologue, large ? kNothing : epilogue, filePart);
            HttpPostSession::Request request;
            request.host = state.target.host;
            request.port = state.target.port;
            request.secure = state.target.secure;
            request.path = state.target.path;
            request.http10 = true;
            request.accept = "text/*";
            request.userAgent = kUserAgent;
            request.headerLines.push_back(header);
            request.length = large ? 0 : prologue.size() + filePart + epilogue.size();
            request.readBody = [&reader](uint8_t* to, size_t room) { return reader.read(to, room); };
            request.timeoutMs = 0;  // a large file over a slow line takes what it takes
            request.cancelled = [&state] { return state.stopAsked.load(); };
            int32_t status = 0;
            std::vector<uint8_t> answer;
            ok = ok && session.post(request, status, answer);
            if (!large)
                state.progressed = true;
            if (state.stopAsked)
                break;
            if (ok) {
                state.httpStatus = status;
                // A request that carried the file ends the upload whatever the server says
                // next: sending it again after a redirect would upload it twice.
                verdict = status >= 400 ? kFailure : kSuccess;
            }
            if (large && ok) {
                large = false;
                verdict = kRepeat;
            }
            if (!ok)
                verdict = kFailure;
        } while (attemptsLeft > 0);
    }
    if (file)
        FileSystem::close(file);
    // A stopped upload was reported failed by whoever stopped it.
    if (!state.stopAsked) {
        state.failed = !ok || verdict == kFailure;
        state.done = true;
    }
}

std::unique_ptr<FileUpload> FileUpload::start(std::string path, std::string fileName, UploadTarget target)
{
    auto state = std::make_shared<State>();
    state->path = std::move(path);
    state->fileName = std::move(fileName);
    state->target = std::move(target);
    const bool started = platform::startDetachedThread([state] {
        runFileUpload(*state);
        state->finished = true;
    });
    if (!started) {
        // No worker to send the file: the upload fails as one the server refused would.
        state->failed = true;
        state->done = true;
        state->finished = true;
    }
    return std::unique_ptr<FileUpload>(new FileUpload(state));
}

FileUpload::~FileUpload()
{
    if (!m_state->finished)
        stop(5000);
}

void FileUpload::stop(uint32_t waitMs)
{
    m_state->stopAsked = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!m_state->finished && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_state->failed = true;
    m_state->done = true;
}

}  // namespace vx
