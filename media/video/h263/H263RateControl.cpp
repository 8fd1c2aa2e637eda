/*
 * Chooses the quantiser for each picture and moves it during inter pictures to hold a bit budget.
 * setTargets comes first, then beginPicture, the macroblock and row calls, and endPicture. endRow
 * only sets a wanted quantiser; beforeMacroblock walks towards it in small steps. The balance of
 * unspent bits and the next starting quantisers carry over between pictures.
 */
#include "media/video/h263/H263RateControl.h"

#include <algorithm>

namespace vx::video {

namespace {
// Rounding of the rate control: add one half and truncate.
int32_t roundHalf(double x) { return static_cast<int32_t>(x + 0.5); }
}  // namespace

// The inner max keeps the clamp bounds ordered even if the maximum is set below 1.
int32_t H263RateControl::limit(int32_t q) const { return std::clamp(q, 1, std::max(1, m_maxQuantizer)); }

void H263RateControl::setTargets(int32_t bitsPerPicture, int32_t macroblocks, int32_t quality, bool intraQuantizer)
{
    m_bitsPerPicture = bitsPerPicture;
    m_macroblocks = macroblocks;
    m_quality = std::clamp(quality, 0, 100);
    m_intraQuantizer = intraQuantizer;
}

bool H263RateControl::shouldSkip()
{
    if (m_bitsPerPicture != 0 && m_balance < -(m_bitsPerPicture / 2)) {
        // Without this credit the balance would never recover and every later picture would be
        // skipped.
        m_balance += m_bitsPerPicture;
        return true;
    }
    return false;
}

void H263RateControl::beginPicture(bool inter)
{
    m_inter = inter;
    m_coded = 0;
    m_quantizerSum = 0;
    m_lastChange = 0;
    if (m_bitsPerPicture == 0) {
        // Quality 100 gives 1, 50 gives 16 and 0 gives 31, before the limit.
        m_quantizer = limit((3050 - 30 * m_quality) / 100 + 1);
        m_desired = m_quantizer;
        return;
    }
    if (!inter) {
        if (m_first) {
            m_nextIntra = 5;
            m_nextInter = 5;
            m_first = false;
        }
        m_quantizer = m_intraQuantizer ? m_nextIntra : m_nextInter;
        m_target = m_bitsPerPicture;
    } else {
        // With 1000 bits per picture, a balance of -300 leaves 700, while -800 gives the floor of
        // 500.
        m_target = m_balance < -(m_bitsPerPicture / 2) ? m_bitsPerPicture / 2
                                                        : static_cast<int32_t>(m_bitsPerPicture + m_balance);
        m_quantizer = m_nextInter;
    }
    m_quantizer = limit(m_quantizer);
    m_desired = m_quantizer;
}

int32_t H263RateControl::beforeMacroblock(int32_t& type)
{
    m_lastChange = 0;
    if (type == 2)
        return 0;
    // H.263 can code a change of at most 2 per macroblock, so larger gaps close over several.
    int32_t change = std::clamp(m_desired - m_quantizer, -2, 2);
    if (change == 0)
        return 0;
    m_quantizer += change;
    m_lastChange = change;
    type = type == 0 ? 1 : type == 3 ? 4 : type;
    return change;
}

void H263RateControl::undoQuantChange()
{
    // Must precede afterMacroblock, which sums the quantiser in force; the wanted value stays, so
    // the next macroblock tries again.
    m_quantizer -= m_lastChange;
    m_lastChange = 0;
}

void H263RateControl::afterMacroblock()
{
    ++m_coded;
    m_quantizerSum += m_quantizer;
}

void H263RateControl::endRow(int64_t bitsWritten)
{
    if (m_bitsPerPicture == 0 || !m_inter || m_coded == 0 || m_target <= 0) {
        m_desired = m_quantizer;
        return;
    }
    double average = static_cast<double>(m_quantizerSum) / m_coded;
    double expected = static_cast<double>(m_coded) / m_macroblocks * m_target;
    // Average 10, target 1000, half the macroblocks coded in 600 bits: 10 * 1.12 rounds to 11.
    int32_t q = roundHalf(average * (1 + 1.2 * (static_cast<double>(bitsWritten) - expected) / m_target));
    m_desired = limit(std::clamp(q, 1, 31));
}

void H263RateControl::endPicture(int64_t bitsWritten)
{
    if (m_coded == 0) {
        m_previousInter = m_inter;
        return;
    }
    // A fixed quality keeps no balance, but its quantisers become the next ones too: a
    // switch to a bandwidth goes on from them.
    const bool bandwidth = m_bitsPerPicture != 0;
    if (bandwidth)
        m_balance += m_bitsPerPicture - bitsWritten;
    double average = static_cast<double>(m_quantizerSum) / m_coded;
    int32_t q = roundHalf(average);
    m_nextInter = q;
    m_nextIntra = q;
    if (m_inter) {
        // An inter average of 9 starts the next intra picture at 5.
        m_nextIntra = std::max(1, (q + 1) / 2);
    } else if (bandwidth && !m_previousInter && m_target > 0) {
        int32_t next = roundHalf(average * (1 + 1.2 * (static_cast<double>(bitsWritten) - m_target) / m_target));
        m_nextIntra = std::clamp(next, 1, 31);
    }
    m_previousInter = m_inter;
}

}  // namespace vx::video
