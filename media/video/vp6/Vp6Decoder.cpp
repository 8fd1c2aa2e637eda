/*
 * Couples a decoding context with a picture handle: the context decodes and post-processes a
 * frame, the handle then receives the plane pointers, strides and display size, and RGB conversion
 * reads the handle. The pointers refer to buffers inside the context, so no samples are copied on
 * the way. Alpha is borrowed from a second decoder, which must have decoded its frame before it is
 * attached.
 */
#include "media/video/vp6/Vp6Decoder.h"

#include "media/video/ColorConversion.h"

#include <new>

namespace vx::video {

std::unique_ptr<Vp6Decoder> Vp6Decoder::create()
{
    std::unique_ptr<Vp6Decoder> d(new (std::nothrow) Vp6Decoder());
    if (!d)
        return nullptr;
    d->m_handle.tables = yuvTables();
    d->m_handle.sampleWidth = SampleWidth::Eight;
    d->m_handle.postProcessingMode = 0;
    return d;
}

int32_t Vp6Decoder::readFrameSize(const uint8_t* data, size_t length, int32_t& width, int32_t& height)
{
    if (!m_context.parseHeaderOnly(data, length))
        return kVp6HeaderRefused;
    width = m_context.codedWidth();
    height = m_context.codedHeight();
    return kVp6Ok;
}

int32_t Vp6Decoder::decodeFrame(const uint8_t* data, size_t length, const RgbImage* image, int32_t displayWidth,
                                int32_t displayHeight)
{
    if (m_context.decodePicture(data, length) != 0)
        return kVp6FrameRefused;
    const vp6::FrameBuffer& shown = m_context.postProcess();
    // These checks come after the decode, so a refusal here leaves the context advanced while the
    // handle still describes the previous picture.
    if (displayWidth <= 0 || displayHeight <= 0 || shown.y.width < displayWidth || shown.y.height < displayHeight)
        return kVp6FrameRefused;
    if (m_handle.planes.alpha && (m_alphaWidth < displayWidth || m_alphaHeight < displayHeight))
        return kVp6FrameRefused;  // the alpha picture does not cover this one
    m_handle.planes.y = shown.y.origin;
    m_handle.planes.u = m_context.lumaOnly() ? nullptr : shown.u.origin;
    m_handle.planes.v = m_context.lumaOnly() ? nullptr : shown.v.origin;
    m_handle.yStride = shown.y.stride;
    m_handle.uvStride = shown.u.stride;
    m_handle.width = displayWidth;
    m_handle.height = displayHeight;
    m_handle.sampleWidth = SampleWidth::Eight;
    m_context.releaseRetiredFrames();  // nothing shows the frames of an older size now
    if (image && convertYuvToRgb(m_handle, image) != 0)
        return kVp6ConversionFailed;
    return kVp6Ok;
}

int32_t Vp6Decoder::attachAlphaDecoder(Vp6Decoder& alpha)
{
    alpha.m_context.setLumaOnly();
    // Pointer, stride and size are a snapshot. Attach again after the alpha decoder shows a new
    // frame, and keep that decoder alive while attached.
    m_handle.planes.alpha = static_cast<const uint8_t*>(alpha.m_handle.planes.y);
    m_handle.alphaStride = alpha.m_handle.yStride;
    m_alphaWidth = alpha.m_handle.width;
    m_alphaHeight = alpha.m_handle.height;
    return kVp6Ok;
}

void Vp6Decoder::detachAlphaDecoder()
{
    m_handle.planes.alpha = nullptr;
    m_handle.alphaStride = 0;
    m_alphaWidth = m_alphaHeight = 0;
}

int32_t Vp6Decoder::setPostProcessing(int32_t mode)
{
    if (mode == m_handle.postProcessingMode)
        return kVp6Ok;
    m_handle.postProcessingMode = mode;
    // Mode 3 fixes level 2, for example. The automatic case also makes a first estimate of the
    // level from the current coded size.
    if (mode >= 1 && mode <= 5)
        m_context.setFixedLevel(mode - 1);
    else
        m_context.setAutomaticLevel(70);
    return kVp6Ok;
}

}  // namespace vx::video
