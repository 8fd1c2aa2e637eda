#include "platform/Mp3Library.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace vx {

namespace {

// The instance keeps a bounded input buffer of its own and hands it to the library only
// when the library asks for more, so "free input space" has a meaning and memory stays
// bounded however much the caller offers.
constexpr uint32_t kInputCapacity = 16384;

void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

mpg123_handle* newHandle()
{
    initialiseOnce();
    int error = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (!h)
        return nullptr;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // The sound record carries the encoder delay itself; the library must not trim.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    // Sounds and stream blocks hold whole frames: each frame decodes once it is in,
    // without waiting for the next frame's header to confirm the stream. Otherwise a
    // stream fed block by block would play every frame one block late and never play its
    // last one.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_NO_READAHEAD, 0.0);
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(h) != MPG123_OK) {
        mpg123_delete(h);
        return nullptr;
    }
    return h;
}

}  // namespace

struct Mp3Library::State {
    mpg123_handle* handle = nullptr;
    std::vector<uint8_t> input;
    bool ended = false;
    // The rest of a decoded frame that did not fit the caller's space.
    const uint8_t* pending = nullptr;
    size_t pendingBytes = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
};

std::unique_ptr<Mp3Library> Mp3Library::open()
{
    auto state = std::make_unique<State>();
    state->handle = newHandle();
    if (!state->handle)
        return nullptr;
    state->input.reserve(kInputCapacity);
    return std::unique_ptr<Mp3Library>(new Mp3Library(std::move(state)));
}

Mp3Library::Mp3Library(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Mp3Library::~Mp3Library()
{
    if (m_state && m_state->handle) {
        mpg123_close(m_state->handle);
        mpg123_delete(m_state->handle);
    }
}

void Mp3Library::reset()
{
    State& s = *m_state;
    s.input.clear();
    s.ended = false;
    s.pending = nullptr;
    s.pendingBytes = 0;
    // Reopening the feed drops the library's buffered input and its synchronisation.
    mpg123_close(s.handle);
    mpg123_open_feed(s.handle);
}

uint32_t Mp3Library::freeSpace() const
{
    return kInputCapacity - static_cast<uint32_t>(m_state->input.size());
}

uint32_t Mp3Library::feed(const uint8_t* bytes, uint32_t length)
{
    uint32_t n = length < freeSpace() ? length : freeSpace();
    if (n)
        m_state->input.insert(m_state->input.end(), bytes, bytes + n);
    return n;
}

void Mp3Library::endOfInput() { m_state->ended = true; }

bool Mp3Library::inputEnded() const { return m_state->ended; }

Mp3Library::Status Mp3Library::decodeFrame(uint8_t* output, uint32_t space, uint32_t& produced,
                                           uint32_t& sampleRate, uint32_t& channels)
{
    State& s = *m_state;
    produced = 0;
    if (s.pendingBytes == 0) {
        for (;;) {
            off_t frameNumber = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            int result = mpg123_decode_frame(s.handle, &frameNumber, &audio, &bytes);
            if (result == MPG123_NEW_FORMAT) {
                long rate = 0;
                int ch = 0, encoding = 0;
                mpg123_getformat(s.handle, &rate, &ch, &encoding);
                s.rate = static_cast<uint32_t>(rate);
                s.channels = static_cast<uint32_t>(ch);
                continue;
            }
            if (result == MPG123_OK) {
                s.pending = audio;
                s.pendingBytes = bytes;
                break;
            }
            if (result == MPG123_NEED_MORE) {
                if (!s.input.empty()) {
                    if (mpg123_feed(s.handle, s.input.data(), s.input.size()) != MPG123_OK)
                        return Status::Error;
                    s.input.clear();
                    continue;
                }
                return s.ended ? Status::End : Status::NeedMore;
            }
            if (result == MPG123_DONE)
                return Status::End;
            if (result == MPG123_ERR && mpg123_errcode(s.handle) == MPG123_RESYNC_FAIL)
                return Status::SyncLost;
            return Status::Error;
        }
    }
    size_t n = s.pendingBytes < space ? s.pendingBytes : space;
    if (n)
        std::memcpy(output, s.pending, n);
    s.pending += n;
    s.pendingBytes -= n;
    produced = static_cast<uint32_t>(n);
    sampleRate = s.rate;
    channels = s.channels;
    return Status::Decoded;
}

bool mp3DecodeWhole(const uint8_t* bytes, size_t length, std::vector<int16_t>& out, uint32_t& sampleRate,
                    uint32_t& channels)
{
    mpg123_handle* h = newHandle();
    if (!h)
        return false;
    mpg123_feed(h, bytes, length);
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t n = 0;
        int result = mpg123_decode_frame(h, &frameNumber, &audio, &n);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int ch = 0, encoding = 0;
            mpg123_getformat(h, &rate, &ch, &encoding);
            sampleRate = static_cast<uint32_t>(rate);
            channels = static_cast<uint32_t>(ch);
            continue;
        }
        if (result != MPG123_OK)
            break;
        const int16_t* p = reinterpret_cast<const int16_t*>(audio);
        out.insert(out.end(), p, p + n / 2);
    }
    mpg123_close(h);
    mpg123_delete(h);
    return true;
}

}  // namespace vx
