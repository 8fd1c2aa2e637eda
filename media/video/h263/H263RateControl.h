#pragma once

// The H.263 encoder's choice of quantiser: a fixed quantiser from a quality figure, or a
// bit budget per picture kept by adjusting the quantiser row by row and picture by picture.

#include <cstdint>

namespace vx::video {

class H263RateControl {
public:
    // This picture's targets: bits per picture (0 selects fixed quality), macroblock count,
    // quality 0..100 and whether intra pictures start from their own quantiser.
    void setTargets(int32_t bitsPerPicture, int32_t macroblocks, int32_t quality, bool intraQuantizer);
    void setMaxQuantizer(int32_t q) { m_maxQuantizer = q; }

    // True (and the balance credited with one picture) when the budget is overdrawn by more
    // than half a picture; only consulted with the quality limit on.
    bool shouldSkip();

    void beginPicture(bool inter);
    // The quantiser change to apply before a macroblock of the given type (0 or 3; a
    // four-vector macroblock (2) never changes it). Updates the type to its form with a
    // quantiser change (1 or 4) when there is one, and answers the change.
    int32_t beforeMacroblock(int32_t& type);
    void undoQuantChange();
    void afterMacroblock();
    void endRow(int64_t bitsWritten);
    void endPicture(int64_t bitsWritten);

    int32_t quantizer() const { return m_quantizer; }
    int32_t lastChange() const { return m_lastChange; }

private:
    int32_t limit(int32_t q) const;

    int64_t m_balance = 0;
    bool m_inter = false;
    bool m_previousInter = true;
    int32_t m_quantizer = 0;
    int32_t m_lastChange = 0;
    bool m_first = true;
    int32_t m_bitsPerPicture = 0;
    int32_t m_target = 0;
    int32_t m_nextIntra = 0;
    int32_t m_nextInter = 0;
    int32_t m_desired = 0;
    int32_t m_coded = 0;
    int32_t m_macroblocks = 0;
    int64_t m_quantizerSum = 0;
    int32_t m_quality = 0;
    int32_t m_maxQuantizer = 31;
    bool m_intraQuantizer = false;
};

}  // namespace vx::video
