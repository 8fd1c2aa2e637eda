#pragma once

// The H.263-based video codec (codec id 2), encoding side: one RGB frame at a time is
// converted to YUV 4:2:0, given a picture type, a quantiser by the rate control, and coded
// macroblock by macroblock into exactly the bit stream H263Decoder reads (version 1
// escapes). The encoder keeps its own reconstruction, equal to the decoder's, as the
// reference of the next picture.

#include "media/video/ColorConversion.h"
#include "media/video/h263/BitReader.h"
#include "media/video/h263/H263Decoder.h"
#include "media/video/h263/H263RateControl.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx::video {

inline constexpr int32_t kH263EncodeOutputFull = kBitsNoRoom;  // 2
inline constexpr int32_t kH263EncodeBadImageKind = 6;
inline constexpr int32_t kH263EncodeNoContext = 49;
inline constexpr int32_t kH263EncodeBadQuantChange = 47;
inline constexpr int32_t kH263EncodeBadVector = 48;
inline constexpr int32_t kH263SettingsRecordType = 28;

struct H263EncoderSettings {
    int32_t recordType = kH263SettingsRecordType;
    int32_t maxDisposableRun = 0;    // disposable pictures between inter pictures
    int32_t qualityLimit = 0;        // switch: limit the quantiser and allow skipped pictures
    int32_t qualityLimitValue = 0;   // 0..100
    int32_t zeroMotion = 1;          // no motion search: every inter macroblock uses the zero vector
    int32_t deblocking = 0;          // flag written into every picture header
    int32_t intraQuantizer = 1;      // intra pictures start from the rate control's intra quantiser
};

struct H263EncodeResult {
    size_t size = 0;  // bytes written
    int32_t motion = 0;
    H263PictureType type = H263PictureType::Intra;
};

class H263Encoder {
public:
    static std::unique_ptr<H263Encoder> create(int32_t width, int32_t height);
    ~H263Encoder();
    H263Encoder(const H263Encoder&) = delete;
    H263Encoder& operator=(const H263Encoder&) = delete;

    int32_t getSettings(H263EncoderSettings& settings) const;
    int32_t setSettings(const H263EncoderSettings& settings);

    // Encodes one picture into output (capacity bytes). bytesPerPicture 0 selects fixed
    // quality. Answers 0, kH263EncodeBadImageKind, kH263EncodeOutputFull (nothing kept)
    // or another coding error; result.size 0 means the picture was skipped. A key frame
    // that was not coded makes the next picture coded one.
    int32_t encodeRgbFrame(const RgbImage& image, bool keyFrame, int32_t bytesPerPicture, int32_t quality,
                           float frameRate, uint8_t* output, size_t capacity, H263EncodeResult& result);

    // The input planes of the last frame (padded size; U and V at half width and height).
    const YuvPlanes& inputPlanes() const { return m_input; }
    int32_t paddedWidth() const { return m_paddedWidth; }
    int32_t paddedHeight() const { return m_paddedHeight; }
    // The local reconstruction of the last coded picture (what the decoder shows without
    // deblocking): plane pointers at the first picture sample and their strides.
    const uint8_t* reconstructedY() const { return m_sets[m_lastCoded].y; }
    const uint8_t* reconstructedU() const { return m_sets[m_lastCoded].u; }
    const uint8_t* reconstructedV() const { return m_sets[m_lastCoded].v; }
    ptrdiff_t reconstructedYStride() const { return m_yStride; }
    ptrdiff_t reconstructedUvStride() const { return m_uvStride; }

private:
    H263Encoder() = default;
    struct ReconSet {
        uint8_t* y = nullptr;
        uint8_t* u = nullptr;
        uint8_t* v = nullptr;
        void* blocks[3] = {};
    };
    struct Vector {
        int32_t x = 0;
        int32_t y = 0;
    };
    struct MacroblockPlan {
        int32_t type = 0;
        Vector vectors[4];  // block vectors (all four equal for one vector)
    };
    bool init();
    int32_t encodeFrame(bool keyFrame, float frameRate, H263EncodeResult& result);
    void writePictureHeader(H263PictureType type);
    void encodeIntraPicture(ReconSet& current);
    void encodeInterPicture(ReconSet& current, const ReconSet& reference, H263PictureType type, float frameRate,
                            int32_t& motion);
    int32_t chooseModes(const ReconSet& reference);
    void randomizeRefresh();
    int32_t motionValue(int32_t largestDifference, bool inter, float frameRate) const;
    void encodeIntraMacroblock(ReconSet& current, int32_t mbx, int32_t mby, int32_t type, bool interPicture);
    void encodeInterMacroblock(ReconSet& current, const ReconSet& reference, int32_t mbx, int32_t mby, int32_t type);
    void writeMacroblockHeader(bool interPicture, int32_t type, int32_t pattern, int32_t quantChange);
    void writeVectors(int32_t mbx, int32_t mby, int32_t count);
    void writeBlock(const int32_t* levels, int32_t firstPosition);
    void predictMacroblock(const ReconSet& reference, int32_t mbx, int32_t mby, const MacroblockPlan& plan,
                           uint8_t* luma, uint8_t* u, uint8_t* v) const;
    int32_t searchVector(const ReconSet& reference, int32_t x, int32_t y, int32_t size, int32_t centerX,
                         int32_t centerY, int32_t radius, Vector& best) const;
    void extendBorders(ReconSet& set);
    void freeSets();

    int32_t m_width = 0, m_height = 0;
    int32_t m_paddedWidth = 0, m_paddedHeight = 0;
    int32_t m_mbColumns = 0, m_mbRows = 0;
    ptrdiff_t m_yStride = 0, m_uvStride = 0;
    YuvPlanes m_input;
    std::vector<uint8_t> m_inputStorage;
    ReconSet m_sets[2];
    int32_t m_current = 0;
    int32_t m_lastCoded = 0;
    BitReader m_writer;
    H263RateControl m_rate;
    H263EncoderSettings m_settings;
    int32_t m_pictures = 0;
    int32_t m_temporalReference = 0;
    int32_t m_disposableCount = 0;
    bool m_keyFrameOwed = false;  // a key frame was asked for and not coded
    std::vector<int32_t> m_refresh;
    std::vector<MacroblockPlan> m_plans;
    std::vector<Vector> m_codedVectors;  // per macroblock, four block vectors as the decoder sees them
    int32_t m_intraCount = 0;
};

}  // namespace vx::video
