#pragma once

// The state of a VP6 decoder and the layers of one frame: the header and its partitions,
// the probability models, macroblock modes and motion vectors, coefficients (boolean or
// Huffman coded) with DC prediction, reconstruction with motion-compensated prediction,
// and post-processing of the shown picture. Vp6Decoder.h is its public face.
//
// Every read is bounded by the frame's bytes; a frame whose partitions run out (more than
// a few bytes delivered past the end) is refused after decoding and changes no reference.
// Motion vectors are not limited by the format: a prediction that reaches beyond the
// frame's 48-sample border reads the nearest border sample instead.

#include "media/video/vp6/Vp6BitReaders.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::video::vp6 {

// One plane of a frame buffer: the visible area surrounded by a replicated border.
struct Plane {
    int32_t width = 0;
    int32_t height = 0;
    int32_t border = 0;
    ptrdiff_t stride = 0;
    std::vector<uint8_t> storage;
    uint8_t* origin = nullptr;  // first visible sample

    void allocate(int32_t width, int32_t height, int32_t border);
    void extendBorders();
    uint8_t* row(int32_t y) const { return origin + stride * y; }
};

struct FrameBuffer {
    Plane y, u, v;
    void allocate(int32_t width, int32_t height, int32_t border);
    void extendBorders(bool lumaOnly);
    void copyFrom(const FrameBuffer& other, bool lumaOnly);
};

struct MotionVector {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const MotionVector& o) const { return x == o.x && y == o.y; }
    bool isZero() const { return x == 0 && y == 0; }
};

// A Huffman tree of n symbols: 2(n - 1) entries; even values link to entry pairs, odd
// values 2s + 1 are symbol s.
struct HuffmanTree {
    int16_t entries[2 * (12 - 1)] = {};
    int32_t count = 0;
    // Builds the tree from the symbols' weights (0 weights become 1, also in the array).
    void build(uint32_t* weights, int32_t n);
    template <typename Reader>
    int32_t decode(Reader& reader) const
    {
        int32_t at = 0;
        for (int32_t depth = 0; depth < 32; ++depth) {
            int32_t v = entries[at + reader.readBit()];
            if (v & 1)
                return (v - 1) / 2;
            at = v;
        }
        return 0;
    }
};

enum class RejectReason { None, Header, Truncated, NoMemory };

class Vp6Context {
public:
    Vp6Context();

    // Decodes a frame into the frame buffers: 0, or -1 when the header is refused, the
    // frame is cut short or buffers cannot be had (nothing shown changes then).
    int32_t decodePicture(const uint8_t* data, size_t length);
    // Parses the header only (with its side effects: resize, dequantisation tables).
    bool parseHeaderOnly(const uint8_t* data, size_t length);

    // The picture to show after post-processing at the chosen level.
    const FrameBuffer& postProcess();
    // A resize keeps the frames of the size before until the owner no longer shows a
    // picture from them (a key frame of another size may yet fail) and lets them go here.
    void releaseRetiredFrames();

    int32_t codedWidth() const { return m_mbColumns * 16; }
    int32_t codedHeight() const { return m_mbRows * 16; }
    bool lumaOnly() const { return m_lumaOnly; }
    void setLumaOnly() { m_lumaOnly = true; }
    // Post-processing: a fixed level 0..4, or automatic with a percentage.
    void setFixedLevel(int32_t level);
    void setAutomaticLevel(int32_t percentage);
    int32_t level() const { return m_level; }
    int32_t automaticPercentage() const { return m_autoPercentage; }
    // For tests: the processor speed the automatic choice assumes.
    void setSpeedMHz(uint32_t mhz) { m_speedMHz = mhz; }
    const FrameBuffer& lastFrame() const { return m_frames[m_last]; }
    int32_t quantizer() const { return m_quantizer; }
    int32_t streamVersion() const { return m_version; }
    int32_t profile() const { return m_profile; }

    // Post-processing of a frame at a level with a strength (exposed for tests).
    void postProcessFrame(const FrameBuffer& source, FrameBuffer& destination, int32_t level, int32_t strength);

private:
    struct BlockContext {
        uint8_t nonZero = 0;
        uint8_t reference = 4;
        int16_t dc = 0;
    };
    struct ModeModel {
        uint8_t stats[3][10][2];
        uint8_t same[3][10];
        uint8_t tree[3][10][9];
    };
    struct VectorModel {
        uint8_t longForm;
        uint8_t sign;
        uint8_t shortTree[7];
        uint8_t longBits[8];
    };
    struct CoefficientModel {
        uint8_t dc[2][11];
        uint8_t dcContext[2][3][5];
        uint8_t ac[2][3][6][11];  // plane, class, group, node
        uint8_t run[2][14];
        uint8_t bands[64];
    };
    struct Candidates {
        MotionVector nearest, near;
        int32_t position = 12;
        int32_t context = 1;
    };

    // Header and frame layers.
    RejectReason parseHeader(const uint8_t* data, size_t length, size_t& partition);
    bool resize(int32_t columns, int32_t rows);
    void setKeyFrameDefaults();
    void decodeModeUpdates();
    void decodeVectorUpdates();
    void decodeCoefficientUpdates();
    void deriveModeProbabilities();
    void buildScanOrder();
    void buildDequantisation();
    void buildHuffmanTrees();
    void decodeMacroblocks();
    // Zero bytes the readers delivered past the end of the frame.
    size_t overrun() const;

    // Modes and vectors.
    Candidates findCandidates(int32_t gridIndex, int32_t reference) const;
    int32_t decodeMode(int32_t previous, int32_t context);
    MotionVector decodeVector(const Candidates& candidates);
    void decodeMacroblockHeader(int32_t gridIndex);

    // Coefficients.
    void decodeCoefficients();
    void decodeCoefficientsHuffman();
    int32_t readHuffmanRunCount();
    void predictDc();
    BlockContext& aboveContext(int32_t block);
    BlockContext& leftContext(int32_t block);

    // Reconstruction.
    void reconstructMacroblock();
    void predictBlock(int32_t block, uint8_t* prediction);

    // Post-processing.
    int32_t chooseLevel();

    // Header fields.
    bool m_inter = false;
    int32_t m_quantizer = 0;
    bool m_separated = false;
    int32_t m_version = 0;
    int32_t m_profile = 0;
    int32_t m_filterMode = 0;
    int32_t m_varianceThreshold = 0;
    int32_t m_maxVectorLength = 0;
    int32_t m_filterSelection = 16;
    bool m_refreshGolden = false;
    bool m_useLoopFilter = false;
    bool m_useHuffman = false;
    uint32_t m_coefficientOffset = 0;

    // Geometry.
    int32_t m_mbColumns = 0, m_mbRows = 0;
    int32_t m_gridStride = 0;
    int32_t m_candidateOffsets[12] = {};
    std::vector<uint8_t> m_modes;
    std::vector<MotionVector> m_vectors;
    std::vector<BlockContext> m_aboveY, m_aboveU, m_aboveV;
    BlockContext m_left[4];
    int16_t m_lastDc[3][3] = {};

    // Frames: being decoded, last decoded, golden; two post-processing buffers.
    FrameBuffer m_frames[3];
    int32_t m_current = 0, m_last = 1, m_golden = 2;
    FrameBuffer m_postProcessed[2];
    FrameBuffer m_retired[5];  // the five above, of the size before the last resize
    bool m_hasRetired = false;
    std::vector<uint32_t> m_activity;
    bool m_lumaOnly = false;

    // Readers.
    BoolDecoder m_bool;
    BoolDecoder m_coefficientBool;
    BoolDecoder* m_coefficientReader = &m_bool;
    HuffmanBitReader m_huffman;

    // Models.
    ModeModel m_modeModel{};
    VectorModel m_vectorModel[2]{};
    CoefficientModel m_coefficientModel{};
    uint8_t m_scanOrder[64] = {};
    uint8_t m_selectorTable[64] = {};
    int16_t m_dequant[2][64] = {};  // luma, chroma: DC factor then AC factors
    int32_t m_dequantBuiltFor = -1;
    HuffmanTree m_dcTrees[2];
    HuffmanTree m_runTrees[2];
    HuffmanTree m_acTrees[2][3][6];  // plane, class, group
    int32_t m_dcZeroRun[2] = {};
    int32_t m_eobRun[2] = {};

    // The macroblock being decoded.
    int32_t m_mbx = 0, m_mby = 0;
    int32_t m_previousMode = 0;
    int32_t m_mode = 0;
    int32_t m_blockModes[6] = {};
    MotionVector m_blockVectors[6];
    int16_t m_coefficients[6][64] = {};
    int32_t m_selectors[6] = {};

    // Post-processing and its automatic level.
    int32_t m_level = 4;
    int32_t m_autoPercentage = 70;
    uint32_t m_speedMHz = 500;
    uint32_t m_decodeTime = 0, m_averageTime = 0;
    uint32_t m_levelTime[5] = {};
    int32_t m_strength = 0;  // running average quantizer
    bool m_hasFrame = false;
};

}  // namespace vx::video::vp6
