#pragma once

// What a stream's publisher (its attached camera and microphone) needs of the stream:
// whether it publishes, its publish clock, and the sending of a media message.

#include "stream/kvsp/KvspMessage.h"

#include <cstdint>

namespace vx {

class PublishingStream {
public:
    // Whether the stream publishes, and with its id (what is sent now reaches the server).
    virtual bool publishing() const = 0;
    virtual bool readyToPublish() const = 0;
    // Video or sound: through the publish queue while a buffer time is set, else straight
    // onto its channel.
    virtual void publishMedia(kvsp::MessagePtr message) = 0;
    // The publish clock: its time, anchoring it to the sound's own timestamps, the stream
    // time after a send, and the player's clock.
    virtual uint32_t publishClockTime() = 0;
    virtual void anchorPublishClock(int64_t timestamp) = 0;
    virtual void updatePublishTime(bool countFrame) = 0;
    virtual uint32_t clockNow() const = 0;

protected:
    ~PublishingStream() = default;
};

}  // namespace vx
