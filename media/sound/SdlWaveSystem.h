#pragma once

// The desktop sound system: wave devices over SDL2 audio.

#include "media/sound/WaveDevice.h"

namespace vx {

class SdlWaveSystem final : public WaveSystem {
public:
    std::unique_ptr<WaveOutDevice> createOutput() override;
    std::unique_ptr<WaveInDevice> createInput() override;
    // SDL converts every rate and sample format the player uses.
    bool supportsOutput(const WaveFormat&) override { return true; }
    std::vector<std::string> inputDeviceNames() override;
    bool realTime() const override { return true; }
};

// The SDL system when its default output device opens here, else the null one (and, with
// whyNone, the reason there is no sound device).
std::unique_ptr<WaveSystem> createDefaultWaveSystem(std::string* whyNone = nullptr);

}  // namespace vx
