#pragma once

// VP6 streams of our own: key frames and inter frames of the simple profile (or of the
// advanced one, with its prediction filters and loop filter), written with
// the boolean coder (and optionally Huffman-coded coefficients) in reverse. The caller
// plans every macroblock (its mode, vectors and coefficients; block DCs are the values
// after prediction) and the writer codes the plan the way the decoder reads it, keeping
// the same models, candidate search and DC prediction. It also reconstructs the frame
// with the simple rules of the format (prediction from clamped reference positions, the
// transform kernels), so expected() is the picture the decoder must show.

#include "media/video/vp6/Vp6Context.h"

#include <cstdint>
#include <vector>

namespace vx::testvideo {

using video::vp6::MotionVector;

struct Vp6Block {
    int16_t coefficients[64] = {};  // zig-zag order; [0] is the DC after prediction
};

struct Vp6Macroblock {
    int32_t mode = 1;          // 0..9; key frames code every macroblock intra
    MotionVector vector;       // modes 2 and 6
    int32_t blockModes[4] = {};        // mode 7: 0, 2, 3 or 4 per luma block
    MotionVector blockVectors[4];      // mode 7, block mode 2
    Vp6Block blocks[6];
};

struct Vp6WriterOptions {
    int32_t version = 6;
    bool huffman = false;
    int32_t modeStatsIndex = -1;  // inter frames: replace context 0's statistics by this set
    bool dcUpdate = false;        // key frames: send luma DC node 3 as 60
    int32_t profile = 0;          // not 0: the advanced profile
    bool loopFilter = false;      // advanced profile, inter frames: smooth the references
    // Advanced profile: the luma prediction filter (0 bilinear, 1 bicubic, 2 chosen per block
    // by vector length and variance) and the bicubic taps (versions above 7 only).
    int32_t filterMode = 0;
    int32_t varianceThreshold = 0;  // as sent: 5 bits (shifted left by 5 below version 8)
    int32_t maxVectorLength = 0;    // 3 bits
    int32_t filterSelection = 0;    // 4 bits
};

class Vp6Writer {
public:
    Vp6Writer(int32_t columns, int32_t rows, Vp6WriterOptions options = {});

    std::vector<uint8_t> frame(bool keyFrame, int32_t quantizer, const std::vector<Vp6Macroblock>& plan,
                               bool refreshGolden = false);

    // The decoder's picture after the frames written so far (coded size, visible samples).
    const std::vector<uint8_t>& expectedY() const { return m_last[0]; }
    const std::vector<uint8_t>& expectedU() const { return m_last[1]; }
    const std::vector<uint8_t>& expectedV() const { return m_last[2]; }
    int32_t width() const { return m_columns * 16; }
    int32_t height() const { return m_rows * 16; }

    // A plan of flat blocks: every block intra with its DC chosen by value(mbx, mby, block).
    template <typename Value>
    std::vector<Vp6Macroblock> flatPlan(const Value& value) const
    {
        std::vector<Vp6Macroblock> plan(static_cast<size_t>(m_columns) * m_rows);
        for (int32_t y = 0; y < m_rows; ++y)
            for (int32_t x = 0; x < m_columns; ++x)
                for (int32_t b = 0; b < 6; ++b)
                    plan[static_cast<size_t>(y * m_columns + x)].blocks[b].coefficients[0] =
                        static_cast<int16_t>(value(x, y, b));
        return plan;
    }

private:
    struct Context {
        uint8_t nonZero = 0;
        uint8_t reference = 4;
        int16_t dc = 0;
    };
    struct Candidates {
        MotionVector nearest, near;
        int32_t position = 12;
        int32_t context = 1;
    };
    Candidates findCandidates(int32_t grid, int32_t reference) const;
    void writeMode(int32_t previous, int32_t context, int32_t mode);
    MotionVector writeVector(const Candidates& candidates, MotionVector v);
    void reconstruct(int32_t mbx, int32_t mby, const int32_t* blockModes, const MotionVector* vectors,
                     const Vp6Macroblock& mb, const int32_t* selectors);

    Vp6WriterOptions m_options;
    int32_t m_columns, m_rows;
    int32_t m_gridStride;
    std::vector<uint8_t> m_modes;
    std::vector<MotionVector> m_vectors;
    uint8_t m_modeStats[3][10][2] = {};
    uint8_t m_dc[2][11] = {};
    uint8_t m_dcContext[2][3][5] = {};
    uint8_t m_ac[2][3][6][11] = {};
    uint8_t m_run[2][14] = {};
    uint8_t m_scan[64] = {};
    uint8_t m_selectors[64] = {};
    // The frames the decoder holds: last, golden and the one being decoded (Y, U, V).
    std::vector<uint8_t> m_last[3], m_golden[3], m_current[3];
    int32_t m_quantizer = 0;
    bool m_inter = false;
    class Encoder* m_header = nullptr;  // first partition while a frame is written
};

}  // namespace vx::testvideo
