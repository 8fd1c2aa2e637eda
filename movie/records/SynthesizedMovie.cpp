#include "movie/records/SynthesizedMovie.h"

#include "media/sound/Mp3FrameHeader.h"
#include "media/sound/RateConverter.h"
#include "media/sound/SoundFormat.h"
#include "render/image/GifDecoder.h"
#include "render/image/JpegDecoder.h"
#include "render/image/PngDecoder.h"

#include <algorithm>
#include <cstdlib>

namespace vx {

namespace {

int bitLength(uint32_t v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kMaxJpegSide = 2880;

} // namespace

void MovieByteWriter::u16(uint32_t v)
{
    u8(v & 0xff);
    u8((v >> 8) & 0xff);
}

void MovieByteWriter::u32(uint32_t v)
{
    u16(v & 0xffff);
    u16(v >> 16);
}

void MovieByteWriter::bytes(const uint8_t* data, size_t n)
{
    flushBits();
    m_bytes.insert(m_bytes.end(), data, data + n);
}

void MovieByteWriter::bits(uint32_t value, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        m_pending = m_pending << 1 | ((value >> i) & 1);
        if (++m_bitCount == 8) {
            m_bytes.push_back(uint8_t(m_pending));
            m_pending = 0;
            m_bitCount = 0;
        }
    }
}

void MovieByteWriter::flushBits()
{
    if (m_bitCount > 0) {
        m_bytes.push_back(uint8_t(m_pending << (8 - m_bitCount)));
        m_pending = 0;
        m_bitCount = 0;
    }
}

void MovieByteWriter::beginTag(uint16_t code, bool longForm)
{
    flushBits();
    m_tagCode = code;
    m_tagStart = m_bytes.size();
    m_longForm = longForm;
    m_bytes.resize(m_bytes.size() + (longForm ? 6 : 2), 0);
}

void MovieByteWriter::endTag()
{
    flushBits();
    uint8_t* h = m_bytes.data() + m_tagStart;
    if (m_longForm) {
        const uint32_t length = uint32_t(m_bytes.size() - m_tagStart - 6);
        const uint16_t word = uint16_t(m_tagCode << 6 | 63);
        h[0] = uint8_t(word);
        h[1] = uint8_t(word >> 8);
        for (int i = 0; i < 4; ++i)
            h[2 + i] = uint8_t(length >> (8 * i));
    } else {
        const uint32_t length = uint32_t(m_bytes.size() - m_tagStart - 2);
        const uint16_t word = uint16_t(m_tagCode << 6 | std::min<uint32_t>(length, 62));
        h[0] = uint8_t(word);
        h[1] = uint8_t(word >> 8);
    }
    m_tagCode = 0;
}

void MovieByteWriter::rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    flushBits();
    uint32_t largest = 0;
    for (int32_t v : {xmin, xmax, ymin, ymax})
        largest = std::max(largest, uint32_t(std::abs(v)));
    const int n = std::max(15, bitLength(largest) + 1);
    bits(uint32_t(n), 5);
    for (int32_t v : {xmin, xmax, ymin, ymax})
        bits(uint32_t(v), n);
    flushBits();
}

void MovieByteWriter::straightEdge(int32_t delta, bool vertical)
{
    // An edge record holds at most 17 bits (a 4-bit count of 2 to 17): a longer edge (a
    // side of a picture above 3276 pixels, which GIF screens may have) is written as a
    // run of edges along the same line.
    constexpr int32_t kLongestEdge = 65535;
    while (std::abs(delta) > kLongestEdge) {
        const int32_t piece = delta > 0 ? kLongestEdge : -kLongestEdge;
        straightEdge(piece, vertical);
        delta -= piece;
    }
    const int n = bitLength(uint32_t(std::abs(delta))) + 1;
    bits(1, 1); // edge
    bits(1, 1); // straight
    bits(uint32_t(n - 2), 4);
    bits(0, 1); // along one axis
    bits(vertical ? 1 : 0, 1);
    bits(uint32_t(delta), n);
}

void MovieByteWriter::pixelScaleMatrix()
{
    static const uint8_t kMatrix[7] = {0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x00};
    bytes(kMatrix, sizeof kMatrix);
}

void MovieByteWriter::patchU32(size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

int32_t synthesizedVersion(int32_t targetVersion)
{
    return targetVersion >= 8 ? 8 : targetVersion == 7 ? 7 : 6;
}

std::vector<uint8_t> synthesizeImageMovie(const uint8_t* bytes, size_t n, WrapFormat format, int32_t targetVersion)
{
    // The picture's size from its header.
    int32_t width = 0, height = 0;
    if (format == WrapFormat::Jpeg) {
        JpegDecoder d;
        if (!d.create(bytes, n))
            return {};
        width = std::min(d.imageWidth(), kMaxJpegSide);
        height = std::min(d.imageHeight(), kMaxJpegSide);
    } else if (format == WrapFormat::Png) {
        PngDecoder d(bytes, n, nullptr);
        if (!d.readHeader())
            return {};
        width = int32_t(d.width());
        height = int32_t(d.height());
    } else if (format == WrapFormat::Gif) {
        GifDecoder d(bytes, n, nullptr);
        if (!d.readHeader())
            return {};
        width = d.screenWidth();
        height = d.screenHeight();
    } else {
        return {};
    }
    const int32_t version = synthesizedVersion(targetVersion);
    const int32_t w = width * kTwipsPerPixel, h = height * kTwipsPerPixel;
    MovieByteWriter out;
    const uint8_t signature[4] = {'M', 'V', 'Q', uint8_t(version)};
    out.bytes(signature, 4);
    out.u32(0); // the length, patched at the end
    out.rect(0, w, 0, h);
    out.u8(0x00);
    out.u8(0x0C); // 12 frames a second
    out.u16(1);

    // The picture as bitmap 1 (JPEG after an end and a start marker, as writers of these
    // tags did; PNG and GIF are recognised by their signatures).
    out.beginTag(21, true);
    out.u16(1);
    if (format == WrapFormat::Jpeg) {
        static const uint8_t kMarkers[4] = {0xFF, 0xD9, 0xFF, 0xD8};
        out.bytes(kMarkers, 4);
    }
    out.bytes(bytes, n);
    out.endTag();

    // Shape 2: a rectangle of the picture's size filled with bitmap 1, clipped.
    const uint8_t fillType = version < 8 ? 0x41 : 0x43;
    out.beginTag(2, true);
    out.u16(2);
    out.rect(0, w, 0, h);
    out.u8(2);
    out.u8(fillType);
    out.u16(0xFFFF);
    out.pixelScaleMatrix();
    out.u8(fillType);
    out.u16(1);
    out.pixelScaleMatrix();
    out.u8(0);    // no line styles
    out.u8(0x20); // 2 fill-index bits, 0 line-index bits
    const int m = bitLength(uint32_t(std::max(w, h))) + 1;
    out.bits(0, 1);       // a style change
    out.bits(0x05, 5);    // fill style 1 and a move
    out.bits(uint32_t(m), 5);
    out.bits(uint32_t(w), m);
    out.bits(uint32_t(h), m);
    out.bits(2, 2); // fill style 1: the picture
    out.straightEdge(-w, false);
    out.straightEdge(-h, true);
    out.straightEdge(w, false);
    out.straightEdge(h, true);
    out.bits(0, 6); // end of shape
    out.endTag();

    out.beginTag(26, false);
    out.u8(0x02);
    out.u16(1);
    out.u16(2);
    out.endTag();
    out.beginTag(1, false);
    out.endTag();
    out.patchU32(4, uint32_t(out.data().size()));
    return std::move(out.data());
}

int32_t streamedSoundVersion(int32_t targetVersion)
{
    return targetVersion == 8 ? 8 : targetVersion == 7 ? 7 : 6;
}

namespace {

// The rate code of the sound tags for the sample rate of MPEG audio.
uint32_t mp3RateCode(const Mp3FrameInfo& f)
{
    if (f.version == 0)
        return 3;
    if (f.version == 1)
        return f.sampleRate == 22050 ? 2 : 3;
    return f.sampleRate == 11025 ? 1 : f.sampleRate == 12000 ? 2 : 3;
}

void writeSignature(MovieByteWriter& out, int32_t version)
{
    const uint8_t signature[4] = {'M', 'V', 'Q', uint8_t(version)};
    out.bytes(signature, 4);
    out.u32(0);
}

} // namespace

std::vector<uint8_t> synthesizeEventSoundMovie(const uint8_t* bytes, size_t n, int32_t targetVersion)
{
    const int64_t start = findMp3Start(bytes, n);
    if (start < 0)
        return {};
    const uint8_t* first = bytes + start;
    const size_t count = n - size_t(start);
    Mp3FrameInfo info;
    parseMp3FrameHeader(first, info);
    // The sample count of the frames that follow one another from the first on, at the
    // rate of the sound's format (the decoder converts frames at other rates to it).
    RateConverter converted(soundIndexRate(mp3RateCode(info)));
    uint64_t samples = 0;
    for (size_t at = 0; count - at >= 4;) {
        Mp3FrameInfo f;
        if (!parseMp3FrameHeader(first + at, f))
            break;
        samples += converted.skip(f.samplesPerFrame, f.sampleRate);
        at += f.frameBits / 8;
        if (at > count)
            break;
    }
    MovieByteWriter out;
    writeSignature(out, synthesizedVersion(targetVersion));
    out.rect(0, 20, 0, 20);
    out.u8(0x00);
    out.u8(0x0C);
    out.u16(1);
    out.beginTag(14, true);
    out.u16(1);
    out.bits(2, 4); // MP3
    out.bits(mp3RateCode(info), 2);
    out.bits(1, 1); // 16-bit samples
    out.bits(info.channels != 1 ? 1 : 0, 1);
    out.flushBits();
    out.u32(uint32_t(std::min<uint64_t>(samples, 0xFFFFFFFFu)));
    out.u16(0);
    out.bytes(first, count);
    out.endTag();
    out.patchU32(4, uint32_t(out.data().size()));
    return std::move(out.data());
}

int32_t Mp3StreamWrapper::frameInterval() const
{
    if (m_frames <= 0)
        return 1;
    return std::max(1, int32_t(m_soundDurationMs / m_frames));
}

std::vector<uint8_t> Mp3StreamWrapper::wrap(const uint8_t* bytes, size_t n, int32_t targetVersion, const TagSink& tags)
{
    if (tags && n > 0)
        tags(bytes, n, 2);
    MovieByteWriter out;
    const bool headerHere = !m_started;
    double blockMs = 0;
    int32_t blockFrames = 0;
    for (size_t at = 0; at < n;) {
        const size_t piece = std::min(kPieceSize, n - at);
        // The ring always keeps one byte free; a piece without room is dropped.
        if (m_ring.size() + piece <= kRingSize - 1) {
            m_ring.insert(m_ring.end(), bytes + at, bytes + at + piece);
            if (tags && m_ring.size() >= 128)
                tags(m_ring.data() + m_ring.size() - 128, 128, 4);
        }
        at += piece;
        takeFrames(out, at < n, targetVersion, blockMs, blockFrames);
    }
    m_soundDurationMs += blockMs;
    if (headerHere && m_started && blockMs > 0 && out.data().size() > 18) {
        // The movie's rate: whole frames a second.
        const uint32_t f = uint32_t(double(blockFrames) * 1000.0 / blockMs);
        out.data()[17] = 0;
        out.data()[18] = uint8_t(f & 0xFF);
    }
    return std::move(out.data());
}

void Mp3StreamWrapper::takeFrames(MovieByteWriter& out, bool morePending, int32_t targetVersion, double& blockMs,
                                  int32_t& blockFrames)
{
    size_t from = 0;
    while (m_ring.size() - from >= 4) {
        const uint8_t* p = m_ring.data() + from;
        const size_t buffered = m_ring.size() - from;
        const int32_t length = p[0] == 0xFF ? mp3FrameLength(p, buffered) : -1;
        if (length <= 0) {
            ++from;
            continue;
        }
        const size_t l = size_t(length);
        if (buffered < l)
            break; // the rest of the frame is still to come
        if (buffered < l + 4) {
            if (morePending || buffered != l)
                break;
        } else if (mp3FrameLength(p + l, buffered - l) <= 0) {
            ++from;
            continue;
        }
        if (length > kLongestFrame) {
            from += size_t(kLongestFrame);
            continue;
        }
        Mp3FrameInfo info;
        parseMp3FrameHeader(p, info);
        writeFrame(out, p, l, targetVersion);
        blockMs += double(info.samplesPerFrame) * 1000.0 / double(info.sampleRate);
        m_frameDurationMs = double(info.samplesPerFrame) * 1000.0 / double(info.sampleRate);
        ++blockFrames;
        from += l;
    }
    m_ring.erase(m_ring.begin(), m_ring.begin() + long(from));
}

void Mp3StreamWrapper::writeFrame(MovieByteWriter& out, const uint8_t* frame, size_t length, int32_t targetVersion)
{
    Mp3FrameInfo info;
    parseMp3FrameHeader(frame, info);
    const bool first = !m_started;
    if (first) {
        m_started = true;
        // Blocks count frames at the format's rate: a frame at another rate, converted,
        // has as many as the converter's phase gives (the head announces the first's).
        m_converted = RateConverter(soundIndexRate(mp3RateCode(info)));
        m_samplesPerFrame = RateConverter(m_converted.toRate()).skip(info.samplesPerFrame, info.sampleRate);
        writeSignature(out, streamedSoundVersion(targetVersion));
        out.rect(0, 200, 0, 200);
        out.u8(0x00);
        out.u8(0x0C); // rewritten at the end of the block
        out.u16(1000);
        const uint32_t rate = mp3RateCode(info);
        const uint32_t stereo = info.channels != 1 ? 1 : 0;
        out.beginTag(18, true);
        out.bits(0, 4);
        out.bits(rate, 2);
        out.bits(1, 1);
        out.bits(stereo, 1);
        out.bits(2, 4); // MP3
        out.bits(rate, 2);
        out.bits(1, 1);
        out.bits(stereo, 1);
        out.flushBits();
        out.u16(m_samplesPerFrame);
        out.u16(0);
        out.endTag();
    }
    out.beginTag(1, false);
    out.endTag();
    if (first) {
        // A silent block leads the sound in.
        out.beginTag(19, true);
        out.u16(m_samplesPerFrame);
        out.u16(m_samplesPerFrame);
        out.data().resize(out.data().size() + length, 0);
        out.endTag();
    }
    const uint32_t samples = m_converted.skip(info.samplesPerFrame, info.sampleRate);
    out.beginTag(19, true);
    out.u16(samples);
    out.u16(samples);
    out.bytes(frame, length);
    out.endTag();
    ++m_frames;
}

} // namespace vx
