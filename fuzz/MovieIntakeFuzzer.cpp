// Arbitrary bytes, in arbitrary block sizes, through the movie intake and a walk over
// every tag with the reader's record operations; then through the verdict a movie file
// gets before it opens, and the movie dump.
//
// Input layout: byte 0 picks the load (movie, text for an object, sound, download,
// policy file) and with bit 3 a small limit on buffered content, byte 1 seeds the block
// sizes, the rest is the stream.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "movie/records/MovieFile.h"
#include "movie/records/MovieIntake.h"
#include "movie/records/StreamReader.h"
#include "runtime/CString.h"
#include "tools/qvmdump/MovieDump.h"

namespace {

struct FuzzHooks : vx::IntakeHooks {
    vx::LoadTarget target = vx::LoadTarget::None;
    int32_t inherited = 8;
    vx::LoadTarget loadTarget() const override { return target; }
    int32_t inheritedVersion() const override { return inherited; }
    int32_t mp3FrameLength(const uint8_t* p, size_t avail) const override
    {
        // A stand-in frame parser: any FF Fx header gives a length from the third byte.
        if (avail < 4 || p[0] != 0xFF || (p[1] & 0xF0) != 0xF0)
            return -1;
        return 4 + p[2];
    }
};

// Reads a tag body the ways the handlers will: records, strings and bit fields, all
// bounded by the tag's end.
void exerciseBody(const vx::StreamReader& tag, int32_t code)
{
    vx::StreamReader r = tag;
    r.setLimit(tag.tagEnd());
    vx::Rect rect;
    vx::Matrix matrix;
    vx::ColorTransform cx;
    vx::SoundInfo info;
    switch (code % 6) {
    case 0:
        r.readRect(rect);
        r.readMatrix(matrix);
        break;
    case 1:
        r.readColorTransform(cx, true);
        r.readColorTransform(cx, false);
        break;
    case 2:
        r.readSoundInfo(&info);
        break;
    case 3: {
        char* s = r.copyCString();
        vx::textFree(s);
        r.skipCString();
        uint8_t buf[64];
        r.readBytes(buf, sizeof buf);
        break;
    }
    case 4:
        r.resetBits();
        for (int i = 0; i < 40 && !r.overran(); ++i)
            r.readSignedBits((i * 7) % 33);
        r.unreadBufferedBytes();
        break;
    default: {
        uint32_t c;
        vx::WidePixel w;
        r.readRgb(c, true);
        r.readWideColor(w, false);
        r.readU32();
        r.readU16();
        break;
    }
    }
}

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint8_t mode = data[0];
    uint32_t seed = data[1];
    const uint8_t* stream = data + 2;
    size_t n = size - 2;

    FuzzHooks hooks;
    hooks.inherited = 5 + (mode >> 5);
    vx::MovieIntake intake(hooks);
    // Keep every run small: a header may announce up to 2 GB.
    constexpr int32_t kLimit = 1 << 20;
    intake.setLengthLimit(kLimit);
    // Now and then a content limit small enough to be passed, so that failure runs too.
    if (mode & 8)
        intake.setContentLimit(64 + seed * 16);
    switch (mode & 7) {
    case 1:
        hooks.target = vx::LoadTarget::ScriptObject;
        break;
    case 2:
        intake.setLoadFlags(vx::MovieIntake::kLoadEventSound);
        break;
    case 3:
        intake.setLoadFlags(vx::MovieIntake::kLoadStreamingSound);
        intake.setTotalBytes(static_cast<int32_t>(n));
        break;
    case 4:
        intake.setDownload(true);
        break;
    case 5:
        intake.setPolicyFile(true);
        break;
    case 6:
        hooks.target = vx::LoadTarget::Path;
        break;
    default:
        break;
    }

    for (size_t at = 0; at < n;) {
        seed = seed * 1103515245u + 12345u;
        size_t block = 1 + (seed >> 16) % 97;
        if (block > n - at)
            block = n - at;
        intake.streamData(stream + at, block);
        at += block;
    }
    intake.endBufferedContent();

    if (intake.data() && intake.headerParsed()) {
        vx::StreamReader r;
        r.attach(intake.data(), intake.firstTagPosition(), intake.version(), intake.length());
        for (int tags = 0; tags < 4096; ++tags) {
            int32_t code = r.readTagHeader(intake.present());
            if (code < 0)
                break;
            exerciseBody(r, code);
            r.position = r.tagEnd();
            if (code == 0)
                break;
        }
    }
    intake.finishLoad((mode & 8) != 0);

    if (n >= 8 && (uint32_t(stream[4]) | uint32_t(stream[5]) << 8 | uint32_t(stream[6]) << 16 |
                   uint32_t(stream[7]) << 24) > uint32_t(kLimit))
        return 0;
    vx::whyNotPlayable(stream, n);
    NullBuffer nothing;
    std::ostream sink(&nothing);
    vx::dumpMovie(std::vector<uint8_t>(stream, stream + n), sink, sink);
    return 0;
}
