#pragma once

// An embedded video on the stage: the state a placed video object keeps beside its display
// object. It owns the decoder of the stream's codec and the bitmap that shows the decoded
// picture, which the render build fills the object's rectangle with.
//
// The picture follows the object's ratio, which the timeline sets to the frame to show.
// Decoders only go forward, so the picture is brought to a frame by decoding on from the
// frame shown last when no key frame lies between, and otherwise from the nearest key
// frame at or before it (what seeking with gotoAndPlay and gotoAndStop comes to). A frame
// that cannot be decoded leaves the last good picture and a trace line.
//
// The bitmap shows the picture in one of the decoder's two ways: pixels converted whole
// after every frame (rotated, skewed, smoothed or transparent video), or none of its own,
// the renderer asking the decoder for the pixels it samples.

#include "media/video/VideoBitmap.h"
#include "render/bitmap/Bitmap.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

class StageServices;
struct Character;
class DisplayObject;
struct VideoStreamPayload;

namespace video {
class VideoDecoder;
}

class StageVideo;

// Where a script-attached video's pictures come from (a stream or a camera). The object's
// source slot holds at most one; attaching tells the source the object, its slot and
// whether the running version is 8 or later, detaching tells it the object.
class VideoSource {
public:
    virtual ~VideoSource() = default;
    virtual void attach(StageVideo& video, VideoSource** slot, bool version8) = 0;
    virtual void detach(StageVideo& video) = 0;
    // Where the pictures come from, for the sandbox: the URL a stream plays (its own, or
    // its connection's for a stream of a server); empty for a source of no URL (a camera).
    virtual std::string contentUrl() const { return std::string(); }
};

class StageVideo final : public video::VideoObject, public video::VideoBitmap {
public:
    // Gives a placed video object its state and decoder (none for codecs that embedded
    // video does not play). The object owns the state from then on.
    static StageVideo* attach(DisplayObject& object);
    // The state of a video object (null for other objects).
    static StageVideo* of(const DisplayObject& object);

    explicit StageVideo(DisplayObject& object);
    ~StageVideo() override;
    StageVideo(const StageVideo&) = delete;
    StageVideo& operator=(const StageVideo&) = delete;

    // Brings the picture to the object's frame and answers the bitmap to draw, or null
    // while there is nothing to show (no frame decoded yet, or cleared by a script).
    // Trace lines about damaged frames go to the player's services (may be null).
    Bitmap* picture(StageServices* services);
    // What a script's clear() does: the picture is not drawn until the next frame.
    void clearPicture();
    // The stream's smoothing bit (shared by every object that shows the stream). Turning
    // it on converts an on-demand picture into pixels of its own, which smoothing samples.
    void setSmoothing(bool on);
    void setDeblocking(int32_t level);
    // The script-attached source: a different one replaces the old (detached first); the
    // same one again changes nothing. detachSource tells the current one to let go.
    void attachSource(VideoSource* source, bool version8);
    void detachSource();
    VideoSource* attachedSource() const { return m_source; }
    // The attached source decoded a picture into this object's bitmap with its decoder:
    // from now on the object shows the source's pictures instead of its own frames.
    void sourcePictureShown(video::VideoDecoder* decoder);
    // The attached source wrote a picture into this object's bitmap itself (a camera's
    // frame, as captured).
    void sourceFrameShown();
    // The source let go: the object shows its own frames again.
    void endSourcePictures();
    int32_t lastDecodedFrame() const { return m_lastDecoded; }
    const Bitmap& frameBitmap() const { return m_bitmap; }
    // The picture's bitmap, for a draw whose sources read it after the object has gone.
    std::shared_ptr<Bitmap> sharedPicture() const { return m_picture; }
    video::VideoDecoder* decoder() const { return m_decoder; }
    VideoStreamPayload* stream() const;

    // ---- video::VideoObject
    video::VideoBitmap* bitmap() override { return this; }
    int32_t codecId() const override;
    uint8_t videoFlags() const override;
    int32_t widthTwips() const override;
    int32_t heightTwips() const override;
    bool rotatedOrSkewed() const override;
    void freeEdges() override;
    void setVideoStream(video::VideoDecoder* decoder) override;

    // ---- video::VideoBitmap
    int32_t width() const override { return m_bitmap.width; }
    int32_t height() const override { return m_bitmap.height; }
    int32_t format() const override { return m_bitmap.format; }
    bool hasPixelStorage() const override { return m_bitmap.format == kBitmapSource || m_bitmap.hasPixels(); }
    bool pixelsBorrowed() const override { return m_bitmap.borrowed != 0; }
    video::VideoDecoder* source() const override;
    void setSource(video::VideoDecoder* decoder) override;
    bool reset(int32_t format, int32_t width, int32_t height) override;
    void setHasAlpha(bool alpha) override { m_bitmap.hasAlpha = alpha ? 1 : 0; }
    uint8_t* lock(ptrdiff_t& rowBytes) override;
    void unlock() override;

private:
    DisplayObject& m_object;
    video::VideoDecoder* m_decoder = nullptr; // one reference
    std::shared_ptr<Bitmap> m_picture;
    Bitmap& m_bitmap; // *m_picture
    int32_t m_lastDecoded = -1;
    VideoSource* m_source = nullptr;
    bool m_sourcePictures = false;
    bool m_sourceFrames = false;  // the source's pictures come without a decoder
    // The character whose stream the decoder plays. A move that puts another stream at
    // the object's depth keeps the object: its frames then need a decoder of their own.
    const Character* m_playing = nullptr;

    void followCharacter();
};

} // namespace vx
