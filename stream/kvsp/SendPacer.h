#pragma once

// The pace of a connection's output: the peer's window taken as a byte rate.
//
// A bucket of allowance fills as time passes at the window's rate and holds at most 50 ms
// worth; every byte sent takes its share, and nothing is sent beyond what it holds. So
// over any stretch of time the bytes let out never pass the rate times that stretch plus
// one bucket, whatever the window did meanwhile: time passed counts at the smaller of the
// old and new rates, and a smaller window cuts the bucket down to its own size at once.
// The bucket starts full, so the first bytes of a connection and a message after a quiet
// spell leave at once.
//
// Amounts are kept in thousandths of a byte (a rate in bytes a second times milliseconds),
// so slow rates lose nothing to rounding between passes. Times are the player's
// millisecond clock.

#include <cstdint>

namespace vx::kvsp {

class SendPacer {
public:
    static constexpr uint32_t kBucketMs = 50;
    // The smallest rate paced by (the writer raises every peer window to at least this).
    static constexpr int64_t kMinRate = 1000;

    SendPacer(uint32_t now, int64_t rate);

    // Adds the time passed since the last call at `rate` (bytes a second).
    void refill(uint32_t now, int64_t rate);
    // Whole bytes that may go now.
    int64_t available() const { return m_credit / 1000; }
    // Takes bytes sent (at most available()).
    void spend(int64_t bytes);
    // The least a pass of the send loop waits for before writing, so slow windows go out
    // in batches of about 10 ms rather than in many tiny sends: 64 bytes or 10 ms worth,
    // whichever is more, but never more than a bucket or `capacity`.
    int64_t batch(int64_t capacity) const;
    // Milliseconds until `bytes` are available (0 when they are now).
    uint32_t msUntil(int64_t bytes) const;

    int64_t rate() const { return m_rate; }

private:
    int64_t bucket() const { return m_rate * kBucketMs; }

    uint32_t m_last;
    int64_t m_rate;
    int64_t m_credit;  // thousandths of a byte
};

}  // namespace vx::kvsp
