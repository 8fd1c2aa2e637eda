#pragma once

// Video capture devices: the machine's cameras (V4L2) or a synthetic camera that shows a
// moving test pattern on a clock it is given (tests and the headless player, never a real
// device). A source lists its modes and, once started, delivers frames of the mode's size
// to a sink, on a thread of its own: as 24-bit pixels (blue, green, red; bottom row
// first), or in a compressed mode as the device's JPEG picture, which the receiver decodes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx::platform {

// The sizes a device captures in a mode besides the mode's own: from the smallest to the
// largest, in steps of the given pixels from the smallest.
struct CameraScaling {
    int32_t minWidth = 0, minHeight = 0;
    int32_t maxWidth = 0, maxHeight = 0;
    int32_t stepWidth = 1, stepHeight = 1;
};

struct CameraMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;      // whole frames per second
    uint32_t fourcc = 0;  // the device's format in the mode (0: the source has one kind)
    bool scales = false;  // the device captures the sizes of `scaling` as well
    CameraScaling scaling = {};
};

enum class CameraPicture : uint8_t {
    Rows,  // width x height pixels of 3 bytes, rows of width x 3 bytes, bottom row first
    Jpeg,  // `length` bytes of one JPEG picture that should be width x height pixels
};

// One delivered frame. `timeMs` is the source's millisecond clock; `adaptRate` tells
// whether the receiver should adapt its rate to the processor load (a synthetic source
// keeps its rate).
struct CameraFrameData {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t timeMs = 0;
    bool adaptRate = true;
    CameraPicture kind = CameraPicture::Rows;
    size_t length = 0;  // the bytes of a JPEG picture
};
using CameraFrameSink = std::function<void(const CameraFrameData& frame)>;

class CameraSource {
public:
    virtual ~CameraSource() = default;
    virtual std::string name() const = 0;
    virtual std::vector<CameraMode> modes() = 0;
    // Starts delivering frames of the mode (one of modes(), or one of them at a size of
    // its scaling); false when the device cannot capture it.
    virtual bool start(const CameraMode& mode, CameraFrameSink sink) = 0;
    // Stops capturing; the sink is never called once this returns.
    virtual void stop() = 0;
    // Waits (up to the time given) until the frame of the source's present moment has been
    // delivered; sources on a real clock have nothing to wait for.
    virtual void settle(uint32_t timeoutMs) { (void)timeoutMs; }
};

class CameraSystem {
public:
    virtual ~CameraSystem() = default;
    // How many devices there are (counted once).
    virtual int32_t deviceCount() = 0;
    // The device at the index of the enumeration; null when it cannot be opened.
    virtual std::unique_ptr<CameraSource> open(int32_t index) = 0;
};

// The machine's V4L2 capture devices (/dev/video0 ... that can capture video).
std::unique_ptr<CameraSystem> makeV4l2CameraSystem();

// Two synthetic cameras on the clock given: "Test pattern" shows colour bars with a
// square that moves across them, "Still test pattern" the bars alone. Modes: 160x120 at
// 30, 320x240 at 30 and 640x480 at 15 frames per second. The pattern of a moment depends
// only on the clock, so runs on a virtual clock give the same pictures.
std::unique_ptr<CameraSystem> makeSyntheticCameraSystem(std::function<uint32_t()> clockMs);

// The pattern a synthetic camera shows at a time, into rows of width x 3 bytes, bottom
// row first (for tests that compare pictures).
void drawTestPattern(uint8_t* pixels, int32_t width, int32_t height, uint32_t timeMs, bool moving);

// What the environment chooses: VX_CAMERA=synthetic gives the synthetic cameras on the
// monotonic clock, VX_CAMERA=none no camera at all, anything else the machine's devices.
std::unique_ptr<CameraSystem> makeDefaultCameraSystem();

// What a device answers when its modes are listed, as its enumeration gives it: its
// formats (four-character codes), each format's sizes (a list, or a range), and the rates
// of each size (frames per second; for a range of rates, its fastest).
struct CameraFrameSizes {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    bool range = false;  // every size of `scaling` instead of a list
    CameraScaling scaling = {};
};
class CameraDeviceQuery {
public:
    virtual ~CameraDeviceQuery() = default;
    virtual std::vector<uint32_t> formats() = 0;
    virtual CameraFrameSizes sizes(uint32_t fourcc) = 0;
    virtual std::vector<double> rates(uint32_t fourcc, int32_t width, int32_t height) = 0;
};

// The modes of a device from its answers: every size and rate of the formats taken here
// (the packed ones convertCameraPicture converts, and JPEG pictures), one mode for each
// size and rate, in the format best taken, and packed formats listed before JPEG ones
// (the mode choice keeps the first of equally good modes, so uncompressed ones win). A
// range of sizes offers its largest and smallest size and the common picture sizes
// between, each mode able to scale over the whole range. A size without a rate the device
// names is taken at 30.
std::vector<CameraMode> listCameraModes(CameraDeviceQuery& device);

// Whether the device's pictures of a format are converted here (packed formats) or handed
// up as JPEG pictures (motion JPEG and JPEG modes).
bool isPackedCameraFormat(uint32_t fourcc);
bool isJpegCameraFormat(uint32_t fourcc);

// Converts one picture as a device delivered it (a packed format by its four-character
// code: "YUYV", "UYVY", "RGB3" or "BGR3"; rows of bytesPerLine bytes) into rows of width x 3
// bytes (blue, green, red), bottom row first. False, with `out` untouched, for another
// format or when the bytes do not hold the picture the format and sizes describe.
bool convertCameraPicture(uint32_t fourcc, const uint8_t* bytes, size_t length, int32_t width, int32_t height,
                          uint32_t bytesPerLine, std::vector<uint8_t>& out);
constexpr uint32_t cameraFourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Processor time the process has used, in nanoseconds (all threads).
uint64_t processCpuNanoseconds();

}  // namespace vx::platform
