#include "movie/display/StageVideo.h"

#include "media/video/VideoDecoder.h"
#include "movie/records/Character.h"
#include "movie/display/StageServices.h"
#include "movie/display/DisplayObject.h"
#include "movie/records/VideoStreamCharacter.h"

#include <cstring>
#include <new>
#include <string>

namespace vx {

namespace {

// The pixels of an on-demand bitmap, asked of the decoder that holds the picture. The
// bitmap's reference on this source is the decoder's reference. Runs along a row are
// converted straight into the renderer's output; a scaled run reads the columns it covers
// from the decoder's row buffer, converted once and kept while the renderer asks for the
// same start column and row again (the key: start column << 16 | row).
class DecoderPixels final : public BitmapPixelSource {
public:
    DecoderPixels(video::VideoDecoder* decoder, const Bitmap& bitmap) : m_decoder(decoder), m_bitmap(bitmap)
    {
        m_decoder->addRef();
    }
    ~DecoderPixels() override { m_decoder->release(); }
    uint32_t pixelAt(int32_t x, int32_t y) const override
    {
        uint32_t word = 0xFF000000u;
        if (inside(x, y, 1))
            m_decoder->fetchPixelRun(int32_t(uint32_t(x) << 16), int32_t(uint32_t(y) << 16), 1, &word);
        else
            m_decoder->fetchPixel(x, y, &word);
        return word;
    }
    void pixelRun(int32_t x, int32_t y, int32_t count, uint32_t* out) const override
    {
        if (inside(x, y, count))
            m_decoder->fetchPixelRun(int32_t(uint32_t(x) << 16), int32_t(uint32_t(y) << 16), count, out);
        else
            BitmapPixelSource::pixelRun(x, y, count, out);
    }
    const uint32_t* cachedRun(int32_t x, int32_t y, int32_t count) const override
    {
        if (!inside(x, y, count))
            return nullptr;
        uint32_t* row = m_decoder->rowBuffer(size_t(count) * 4);
        if (!row)
            return nullptr;
        if (m_decoder->rowCacheMiss(int32_t(uint32_t(x) << 16 | (uint32_t(y) & 0xFFFF)), count))
            m_decoder->fetchPixelRun(int32_t(uint32_t(x) << 16), int32_t(uint32_t(y) << 16), count, row);
        return row;
    }
    video::VideoDecoder* decoder() const { return m_decoder; }

private:
    bool inside(int32_t x, int32_t y, int32_t count) const
    {
        return count > 0 && x >= 0 && y >= 0 && y < m_bitmap.height && int64_t(x) + count <= m_bitmap.width;
    }

    video::VideoDecoder* m_decoder;
    const Bitmap& m_bitmap;
};

} // namespace

StageVideo* StageVideo::attach(DisplayObject& object)
{
    if (StageVideo* existing = of(object)) {
        existing->followCharacter();
        return existing;
    }
    auto* video = new (std::nothrow) StageVideo(object);
    if (!video)
        return nullptr;
    object.setVideo(video);
    video->followCharacter();
    return video;
}

StageVideo* StageVideo::of(const DisplayObject& object)
{
    return static_cast<StageVideo*>(object.extras().videoStream);
}

StageVideo::StageVideo(DisplayObject& object)
    : m_object(object), m_picture(std::make_shared<Bitmap>()), m_bitmap(*m_picture)
{
}

StageVideo::~StageVideo()
{
    detachSource();
    // The bitmap's source may hold the last reference on the decoder besides ours.
    m_bitmap.release();
    if (m_decoder)
        m_decoder->release();
}

VideoStreamPayload* StageVideo::stream() const
{
    return videoStreamOf(m_object.character);
}

void StageVideo::followCharacter()
{
    if (m_playing == m_object.character)
        return;
    m_playing = m_object.character;
    // Nothing of the other stream's pictures carries over.
    const uint8_t cleared = m_bitmap.cleared;
    m_bitmap.release();
    m_bitmap.initEmpty();
    m_bitmap.cleared = cleared;
    setVideoStream(nullptr);
    m_lastDecoded = -1;
    // Codecs that embedded video does not play leave the object without a decoder: it
    // shows nothing.
    if (stream())
        video::VideoDecoder::createForVideoObject(*this);
}

Bitmap* StageVideo::picture(StageServices* services)
{
    if (m_sourcePictures) {
        if (m_bitmap.cleared || (!m_decoder && !m_sourceFrames) || m_bitmap.width <= 0 || m_bitmap.height <= 0)
            return nullptr;
        return m_bitmap.hasPixels() ? &m_bitmap : nullptr;
    }
    followCharacter();
    VideoStreamPayload* s = stream();
    if (!s || !m_decoder || s->frames.empty())
        return nullptr;
    const int32_t count = int32_t(s->frames.size());
    // The nearest frame at or before the wanted one that has arrived.
    int32_t frame = m_object.extras().ratio % count;
    while (frame >= 0 && !s->frames[size_t(frame)].data)
        --frame;
    if (frame >= 0 && frame != m_lastDecoded) {
        // Walking back: go on after the frame shown last when no key frame lies between,
        // else start at the nearest key frame.
        int32_t start = -1;
        for (int32_t i = frame; i >= 0; --i) {
            if (i == m_lastDecoded) {
                start = i + 1;
                break;
            }
            const VideoFrameSlot& slot = s->frames[size_t(i)];
            if (slot.data && m_decoder->isKeyFrame(this, slot.data, size_t(slot.length))) {
                start = i;
                break;
            }
        }
        if (start >= 0) {
            for (int32_t i = start; i <= frame; ++i) {
                const VideoFrameSlot& slot = s->frames[size_t(i)];
                if (!slot.data)
                    continue;
                if (!m_decoder->decodeFrameTag(this, slot.data, size_t(slot.length)) && services) {
                    const std::string line = "Video frame " + std::to_string(i) + " of character " +
                                             std::to_string(m_object.character->id) +
                                             " could not be decoded: the last picture stays";
                    services->trace(line.c_str());
                }
            }
            m_lastDecoded = frame;
            m_bitmap.cleared = 0;
            // Rows converted from the picture before are stale now.
            m_decoder->rowCacheMiss(-1, 0);
        }
    }
    if (m_bitmap.cleared || m_decoder->framesDecoded() == 0 || m_bitmap.width <= 0 || m_bitmap.height <= 0)
        return nullptr;
    const bool ready = m_bitmap.format == kBitmapSource ? m_bitmap.source != nullptr : m_bitmap.hasPixels();
    return ready ? &m_bitmap : nullptr;
}

void StageVideo::clearPicture()
{
    m_bitmap.cleared = 1;
    m_object.markDirty();
}

void StageVideo::setSmoothing(bool on)
{
    VideoStreamPayload* s = stream();
    if (!s)
        return;
    if (on && m_bitmap.format == kBitmapSource && m_decoder) {
        const int32_t width = m_bitmap.width, height = m_bitmap.height;
        if (reset(kBitmap32, width, height)) {
            ptrdiff_t rowBytes = 0;
            if (uint8_t* pixels = lock(rowBytes)) {
                std::memset(pixels, 0, 4);
                unlock();
            }
            m_decoder->renderToBitmap(*this);
        }
    }
    s->setSmoothing(on);
    m_object.markDirty();
}

void StageVideo::setDeblocking(int32_t level)
{
    if (VideoStreamPayload* s = stream())
        s->setDeblocking(level);
}

void StageVideo::attachSource(VideoSource* source, bool version8)
{
    if (!source || source == m_source)
        return;
    if (m_source)
        m_source->detach(*this);
    m_source = source;
    source->attach(*this, &m_source, version8);
}

void StageVideo::sourcePictureShown(video::VideoDecoder* decoder)
{
    if (decoder != m_decoder) {
        decoder->addRef();
        setVideoStream(decoder);
    }
    m_sourcePictures = true;
    m_sourceFrames = false;
    m_bitmap.cleared = 0;
    m_object.markDirty();
}

void StageVideo::sourceFrameShown()
{
    setVideoStream(nullptr);
    m_sourcePictures = true;
    m_sourceFrames = true;
    m_bitmap.cleared = 0;
    m_object.markDirty();
}

void StageVideo::endSourcePictures()
{
    if (!m_sourcePictures)
        return;
    m_sourcePictures = false;
    m_sourceFrames = false;
    // The object's own stream starts again from nothing.
    m_playing = nullptr;
    const uint8_t cleared = m_bitmap.cleared;
    m_bitmap.release();
    m_bitmap.initEmpty();
    m_bitmap.cleared = cleared;
    setVideoStream(nullptr);
    m_lastDecoded = -1;
    m_object.markDirty();
}

void StageVideo::detachSource()
{
    if (m_source)
        m_source->detach(*this);
}

// ---- video::VideoObject -----------------------------------------------------------------

int32_t StageVideo::codecId() const
{
    const VideoStreamPayload* s = stream();
    return s ? s->codecId : 0;
}

uint8_t StageVideo::videoFlags() const
{
    const VideoStreamPayload* s = stream();
    return s ? s->flags : 0;
}

int32_t StageVideo::widthTwips() const
{
    return m_object.character ? m_object.character->bounds.xmax : 0;
}

int32_t StageVideo::heightTwips() const
{
    return m_object.character ? m_object.character->bounds.ymax : 0;
}

bool StageVideo::rotatedOrSkewed() const
{
    const Matrix& m = m_object.matrix;
    return m.isFloat() ? (m.fb != 0 || m.fc != 0) : (m.b != 0 || m.c != 0);
}

void StageVideo::freeEdges()
{
    // Render objects are built again at every draw, and the area a video covers is its
    // character's whatever the picture's size: nothing is kept to drop. The object is not
    // marked changed here: a frame is mostly decoded while the stage is being drawn, and a
    // mark made then would outlast the draw and hide the next frame's changes from it.
    // Pictures that come from elsewhere mark the object when they are shown.
}

void StageVideo::setVideoStream(video::VideoDecoder* decoder)
{
    if (m_decoder)
        m_decoder->release();
    m_decoder = decoder;
}

// ---- video::VideoBitmap -----------------------------------------------------------------

video::VideoDecoder* StageVideo::source() const
{
    return m_bitmap.source ? static_cast<DecoderPixels*>(m_bitmap.source)->decoder() : nullptr;
}

void StageVideo::setSource(video::VideoDecoder* decoder)
{
    if (!decoder) {
        m_bitmap.setSource(nullptr);
        return;
    }
    auto* pixels = new (std::nothrow) DecoderPixels(decoder, m_bitmap);
    m_bitmap.setSource(pixels); // null when memory is out: the picture is not drawn
}

bool StageVideo::reset(int32_t format, int32_t width, int32_t height)
{
    const uint8_t cleared = m_bitmap.cleared;
    m_bitmap.release();
    m_bitmap.initEmpty();
    m_bitmap.cleared = cleared;
    return m_bitmap.init(format, width, height, nullptr, format == kBitmap32);
}

uint8_t* StageVideo::lock(ptrdiff_t& rowBytes)
{
    m_bitmap.lock();
    rowBytes = m_bitmap.rowBytes;
    return m_bitmap.bits;
}

void StageVideo::unlock()
{
    m_bitmap.unlock();
}

void deleteStageVideo(StageVideo* video)
{
    delete video;
}

} // namespace vx
