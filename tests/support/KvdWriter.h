#pragma once

// KVD files of our own for tests: the header, then tags of video frames, audio and data
// messages, each followed by its size. An audio tag is the sound format byte, then the
// samples (PCM, ADPCM, MP3 or speech made by our own tools). Data messages are a handler name and values in ZDE
// (strings, numbers and flat objects are enough for the tests).

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vx::test {

class KvdWriter {
public:
    explicit KvdWriter(uint32_t headerSize = 9)
    {
        m_bytes = {'K', 'V', 'D', 1, 5};
        put32(headerSize);
        m_bytes.resize(headerSize, 0);
        put32(0);  // no tag before the first
    }

    void tag(uint8_t type, uint32_t timestamp, const std::vector<uint8_t>& data)
    {
        const size_t start = m_bytes.size();
        m_bytes.push_back(type);
        put24(uint32_t(data.size()));
        put24(timestamp & 0xFFFFFF);
        m_bytes.push_back(uint8_t(timestamp >> 24));
        put24(0);
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        put32(uint32_t(m_bytes.size() - start));
    }
    void video(uint32_t timestamp, const std::vector<uint8_t>& frame) { tag(9, timestamp, frame); }
    void audio(uint32_t timestamp, uint8_t format, const std::vector<uint8_t>& samples)
    {
        std::vector<uint8_t> body{format};
        body.insert(body.end(), samples.begin(), samples.end());
        tag(8, timestamp, body);
    }

    // ZDE values for data messages.
    static void string(std::vector<uint8_t>& out, const std::string& s)
    {
        out.push_back(2);
        out.push_back(uint8_t(s.size() >> 8));
        out.push_back(uint8_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    static void number(std::vector<uint8_t>& out, double d)
    {
        out.push_back(0);
        uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        for (int i = 7; i >= 0; --i)
            out.push_back(uint8_t(bits >> (8 * i)));
    }
    // {name: number, ...}
    static void object(std::vector<uint8_t>& out, const std::vector<std::pair<std::string, double>>& members)
    {
        out.push_back(3);
        for (const auto& [name, value] : members) {
            out.push_back(uint8_t(name.size() >> 8));
            out.push_back(uint8_t(name.size()));
            out.insert(out.end(), name.begin(), name.end());
            number(out, value);
        }
        out.insert(out.end(), {0, 0, 9});
    }
    void data(uint32_t timestamp, const std::string& handler, const std::vector<std::pair<std::string, double>>& members)
    {
        std::vector<uint8_t> body;
        string(body, handler);
        object(body, members);
        tag(18, timestamp, body);
    }

    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    void put24(uint32_t v)
    {
        m_bytes.push_back(uint8_t(v >> 16));
        m_bytes.push_back(uint8_t(v >> 8));
        m_bytes.push_back(uint8_t(v));
    }
    void put32(uint32_t v)
    {
        m_bytes.push_back(uint8_t(v >> 24));
        put24(v);
    }

    std::vector<uint8_t> m_bytes;
};

}  // namespace vx::test
