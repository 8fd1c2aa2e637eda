#pragma once

// The H.263-based video codec (codec id 2), decoding side: a picture header of its own,
// intra, inter and disposable inter pictures, the H.263 macroblock layer with four motion
// vectors per macroblock always allowed, half-pel motion compensation against an
// edge-extended reference, the accurate integer inverse DCT and an optional deblocking
// post-filter.
//
// A decoder is made for one picture size. Pictures live in two frame sets of 16-bit
// samples with a 32-sample border; the whole padded picture (all macroblocks) is decoded.
// Decoding is bounded by the frame's bytes: a truncated or damaged frame answers an error
// and leaves the last good picture (and the reference) as they were.

#include "media/video/VideoCodecHandle.h"
#include "media/video/h263/BitReader.h"

#include <cstdint>
#include <memory>

namespace vx::video {

struct RgbImage;
class DeblockWorker;

// Results of the H.263 codec.
inline constexpr int32_t kH263Ok = 0;
inline constexpr int32_t kH263OutOfMemory = 1;
inline constexpr int32_t kH263DataExhausted = kBitsExhausted;   // 4
inline constexpr int32_t kH263InvalidData = kBitsInvalidCode;   // 12: start code, version, size code, code
inline constexpr int32_t kH263BadRecord = 16;
inline constexpr int32_t kH263SizeChanged = 30;
inline constexpr int32_t kH263InvalidMacroblockType = 44;

// Largest picture side the codec accepts (the header allows 65535).
inline constexpr int32_t kH263MaxSide = 4096;

enum class H263PictureType : int32_t { Intra = 0, Inter = 1, Disposable = 2, Undefined = 3 };

// Deblocking: as each picture header says, never, or always.
enum class H263Deblocking : int32_t { AsHeader = 0, Never = 1, Always = 2 };

struct H263PictureHeader {
    int32_t version = 0;
    int32_t temporalReference = 0;
    int32_t width = 0;
    int32_t height = 0;
    H263PictureType type = H263PictureType::Intra;
    bool deblocking = false;
    int32_t quantizer = 0;
};

// Reads a picture header from the reader; 0 or kH263InvalidData / kH263DataExhausted.
int32_t readH263PictureHeader(BitReader& reader, H263PictureHeader& header);

class H263Decoder {
public:
    // A decoder for one picture size, or null when the size is 0 or beyond kH263MaxSide,
    // or memory runs out.
    static std::unique_ptr<H263Decoder> create(int32_t width, int32_t height);
    ~H263Decoder();
    H263Decoder(const H263Decoder&) = delete;
    H263Decoder& operator=(const H263Decoder&) = delete;

    // The {type 8, mode} setting record; another type answers kH263BadRecord.
    int32_t setDeblocking(int32_t recordType, H263Deblocking mode);
    void setDeblocking(H263Deblocking mode) { m_deblocking = mode; }
    H263Deblocking deblocking() const { return m_deblocking; }

    // Reads the frame's picture header: its type and picture size.
    int32_t readHeader(const uint8_t* data, size_t length, H263PictureType& type, int32_t& width, int32_t& height);

    // Decodes one frame; on success the picture (handle()) shows it and, with an image, it
    // is converted into it. kH263SizeChanged when the frame's size is not this decoder's.
    int32_t decode(const uint8_t* data, size_t length, const RgbImage* image);

    const VideoCodecHandle& handle() const { return m_handle; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }

private:
    H263Decoder() = default;
    struct FrameSet {
        uint16_t* y = nullptr;  // first picture sample of each plane
        uint16_t* u = nullptr;
        uint16_t* v = nullptr;
        void* blocks[3] = {};
    };
    struct Vector {
        int32_t x = 0;
        int32_t y = 0;
    };
    bool allocFrames();
    void freeFrames();
    int32_t decodeFrame(const uint8_t* data, size_t length, FrameSet*& output);
    void decodeIntraPicture(FrameSet& current);
    void decodeInterPicture(FrameSet& current, const FrameSet& reference);
    bool decodeIntraMacroblock(FrameSet& current, int32_t mb, int32_t mbx, int32_t mby, int32_t cbpc, int32_t cbpy);
    void decodeIntraBlock(uint16_t* block, ptrdiff_t stride, bool coded);
    void decodeInterBlock(uint16_t* block, ptrdiff_t stride, bool coded);
    void readBlock(uint16_t* block, ptrdiff_t stride, int32_t firstPosition);
    bool readCoefficient(int32_t& last, int32_t& run, int32_t& level);
    void decodeVectors(int32_t mbx, int32_t mby, int32_t count);
    Vector& vectorAt(int32_t mbx, int32_t mby, int32_t block) { return m_vectors[(mby * m_mbColumns + mbx) * 4 + block]; }
    const Vector& vectorAt(int32_t mbx, int32_t mby, int32_t block) const
    {
        return m_vectors[(mby * m_mbColumns + mbx) * 4 + block];
    }
    void reconstructInterMacroblock(FrameSet& current, const FrameSet& reference, int32_t mb, int32_t mbx, int32_t mby,
                                    int32_t type);
    void copyMacroblock(FrameSet& current, const FrameSet& reference, int32_t mbx, int32_t mby);
    void finishIntraMacroblock(FrameSet& current, int32_t mbx, int32_t mby);
    void extendBorders(FrameSet& set);

    VideoCodecHandle m_handle;
    BitReader m_reader;
    H263PictureHeader m_header;
    int32_t m_width = 0, m_height = 0;
    int32_t m_paddedWidth = 0, m_paddedHeight = 0;
    int32_t m_mbColumns = 0, m_mbRows = 0;
    ptrdiff_t m_yStride = 0, m_uvStride = 0;
    int32_t m_quantizer = 0;  // running quantiser of the picture
    std::unique_ptr<uint16_t[]> m_types;
    std::unique_ptr<int32_t[]> m_quantizers;
    std::unique_ptr<Vector[]> m_vectors;
    int32_t m_current = 0;
    // The two sets that take turns as picture and reference, and a spare that stands in for
    // the one to decode into while that one is shown (see decodeFrame).
    FrameSet m_sets[3];
    static constexpr int32_t kSpare = 2;
    H263Deblocking m_deblocking = H263Deblocking::AsHeader;
    std::unique_ptr<DeblockWorker> m_worker;  // joined before the frames are freed
    alignas(16) int32_t m_coefficients[64] = {};
};

}  // namespace vx::video
