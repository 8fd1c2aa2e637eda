// Pictures as a capture device hands them over: any format code, any sizes and row
// length, any bytes. The conversion takes only what fits and says no to the rest, and a
// camera device centres whatever picture it is given in its own frame.
//
// Input: a format byte (0 YUYV, 1 UYVY, 2 RGB3, 3 BGR3, other: a code nobody knows), the
// width, the height and the row length as 16-bit little-endian numbers, then the bytes.

#include "media/video/CameraDevice.h"
#include "platform/CameraSource.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace vx;

// A device that never captures on its own: the fuzzer delivers its frames.
class HandFedCamera final : public platform::CameraSource {
public:
    std::string name() const override { return "hand-fed"; }
    std::vector<platform::CameraMode> modes() override { return {{64, 48, 30}, {176, 144, 15}}; }
    bool start(const platform::CameraMode&, platform::CameraFrameSink sink) override
    {
        m_sink = std::move(sink);
        return true;
    }
    void stop() override { m_sink = nullptr; }
    platform::CameraFrameSink m_sink;
};

class HandFedSystem final : public platform::CameraSystem {
public:
    explicit HandFedSystem(HandFedCamera** made) : m_made(made) {}
    int32_t deviceCount() override { return 1; }
    std::unique_ptr<platform::CameraSource> open(int32_t) override
    {
        auto camera = std::make_unique<HandFedCamera>();
        *m_made = camera.get();
        return camera;
    }
    HandFedCamera** m_made;
};

uint32_t word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    static const uint32_t kFormats[] = {platform::cameraFourcc('Y', 'U', 'Y', 'V'), platform::cameraFourcc('U', 'Y', 'V', 'Y'),
                                        platform::cameraFourcc('R', 'G', 'B', '3'), platform::cameraFourcc('B', 'G', 'R', '3')};
    const uint32_t format = data[0] < 4 ? kFormats[data[0]] : platform::cameraFourcc('H', '2', '6', '4');
    const int32_t width = int32_t(word(data + 1)), height = int32_t(word(data + 3));
    const uint32_t bytesPerLine = word(data + 5);
    std::vector<uint8_t> picture;
    if (!platform::convertCameraPicture(format, data + 7, size - 7, width, height, bytesPerLine, picture))
        return 0;
    if (picture.size() != size_t(width) * size_t(height) * 3)
        std::abort();

    HandFedCamera* camera = nullptr;
    video::CameraRegistry registry([&camera] { return std::make_unique<HandFedSystem>(&camera); });
    video::CameraDevice* device = registry.find("0");
    if (!device || !camera)
        std::abort();
    device->setMode(64 + (width & 63), 48 + (height & 31), 30, (data[0] & 16) != 0);
    device->addCaptureUser(1);
    if (!camera->m_sink)
        return 0;
    platform::CameraFrameData frame;
    frame.pixels = picture.data();
    frame.width = width;
    frame.height = height;
    frame.timeMs = 1000;
    frame.adaptRate = false;
    camera->m_sink(frame);
    uint64_t serial = 0;
    std::vector<uint8_t> taken;
    if (device->takeFrame(serial, taken) && taken.size() != size_t(device->width) * size_t(device->height) * 3)
        std::abort();
    device->addCaptureUser(-1);
    return 0;
}
