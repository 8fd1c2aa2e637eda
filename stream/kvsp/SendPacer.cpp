/*
 * Turns elapsed time into sending credit and answers how much may go now, how much is worth
 * waiting for and how long that wait is.
 */
#include "stream/kvsp/SendPacer.h"

#include "runtime/Clock.h"

#include <algorithm>

namespace vx::kvsp {

namespace {
int64_t usableRate(int64_t rate)
{
    return std::max(rate, SendPacer::kMinRate);
}
}  // namespace

SendPacer::SendPacer(uint32_t now, int64_t rate)
    : m_last(now),
      m_rate(usableRate(rate)),
      m_credit(m_rate * kBucketMs)
{
}

void SendPacer::refill(uint32_t now, int64_t rate)
{
    rate = usableRate(rate);
    // More than a bucket's time fills the bucket whatever the rate; capping it keeps the
    // product small.
    const int64_t elapsed = std::min<int64_t>(clockElapsed(m_last, now), kBucketMs + 1);
    m_last = now;
    m_credit += std::min(rate, m_rate) * elapsed;
    m_rate = rate;
    m_credit = std::min(m_credit, bucket());
}

void SendPacer::spend(int64_t bytes)
{
    m_credit -= bytes * 1000;
}

int64_t SendPacer::batch(int64_t capacity) const
{
    // At rate 1000 the 64-byte minimum exceeds the bucket of 50 bytes, so the result is at most
    // 50.
    const int64_t wanted = std::max<int64_t>(64, m_rate / 100);
    return std::max<int64_t>(1, std::min({wanted, m_rate / (1000 / kBucketMs), capacity}));
}

uint32_t SendPacer::msUntil(int64_t bytes) const
{
    const int64_t missing = bytes * 1000 - m_credit;
    if (missing <= 0) return 0;
    // Rounded up so that the wait is not cut short: 1000 missing at rate 3000 gives 1 ms, not 0.
    return uint32_t(std::min<int64_t>((missing + m_rate - 1) / m_rate, kBucketMs + 1));
}

}  // namespace vx::kvsp
