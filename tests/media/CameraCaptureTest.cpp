// The capture side of a camera device: the modes listed from what a device's enumeration
// answers (formats, sizes listed or in ranges, rates), the mode and size a request captures
// in, and the JPEG pictures of compressed modes decoded into the device's frame, damaged
// ones dropped.

#include "media/video/CameraDevice.h"
#include "platform/CameraSource.h"
#include "tests/support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vx::video {
namespace {

using platform::CameraMode;
using platform::CameraScaling;

constexpr uint32_t kYuyv = platform::cameraFourcc('Y', 'U', 'Y', 'V');
constexpr uint32_t kRgb = platform::cameraFourcc('R', 'G', 'B', '3');
constexpr uint32_t kMjpeg = platform::cameraFourcc('M', 'J', 'P', 'G');
constexpr uint32_t kJpeg = platform::cameraFourcc('J', 'P', 'E', 'G');
constexpr uint32_t kH264 = platform::cameraFourcc('H', '2', '6', '4');

// One format of a device's enumeration: its listed sizes with the rates of each, or its
// range with the rates of every size in it.
struct Size {
    int32_t width, height;
    std::vector<double> rates;
};
struct Format {
    uint32_t fourcc;
    std::vector<Size> sizes;
    bool range = false;
    CameraScaling scaling = {};
    std::vector<double> rangeRates = {};
};

// Answers the mode listing from a fixed table. A size named in the table gives its own rates; any
// other size gives the format's range rates, which are empty for a format that has none.
class TableDevice final : public platform::CameraDeviceQuery {
public:
    explicit TableDevice(std::vector<Format> formats) : m_formats(std::move(formats)) {}
    std::vector<uint32_t> formats() override
    {
        std::vector<uint32_t> out;
        for (const Format& f : m_formats)
            out.push_back(f.fourcc);
        return out;
    }
    platform::CameraFrameSizes sizes(uint32_t fourcc) override
    {
        platform::CameraFrameSizes out;
        const Format& f = find(fourcc);
        for (const Size& size : f.sizes)
            out.sizes.push_back({size.width, size.height});
        out.range = f.range;
        out.scaling = f.scaling;
        return out;
    }
    std::vector<double> rates(uint32_t fourcc, int32_t width, int32_t height) override
    {
        const Format& f = find(fourcc);
        for (const Size& size : f.sizes)
            if (size.width == width && size.height == height)
                return size.rates;
        return f.rangeRates;
    }

private:
    const Format& find(uint32_t fourcc) const
    {
        for (const Format& f : m_formats)
            if (f.fourcc == fourcc)
                return f;
        // Reached only when the listing asks about a format that formats() did not offer. There is
        // no entry to return a reference to, so the test program stops.
        std::abort();
    }
    std::vector<Format> m_formats;
};

std::string fourccText(uint32_t f)
{
    // The first character sits in the lowest byte. A code of 0, as in a mode that comes from no
    // listed format, becomes "-".
    return f ? std::string{char(f), char(f >> 8), char(f >> 16), char(f >> 24)} : std::string("-");
}

// Gives a mode as one line that the tables below can compare, such as "MJPG 304x232@30~"; the
// tilde marks a mode whose scales flag is set.
std::string describe(const CameraMode& m)
{
    return fourccText(m.fourcc) + " " + std::to_string(m.width) + "x" + std::to_string(m.height) + "@" +
           std::to_string(m.fps) + (m.scales ? "~" : "");
}

// A device that offers its modes and records the mode it is started in; the test hands it
// its frames.
class HandFedCamera final : public platform::CameraSource {
public:
    explicit HandFedCamera(std::vector<CameraMode> modes) : m_modes(std::move(modes)) {}
    std::string name() const override { return "hand-fed"; }
    std::vector<CameraMode> modes() override { return m_modes; }
    bool start(const CameraMode& mode, platform::CameraFrameSink sink) override
    {
        started = mode;
        this->sink = std::move(sink);
        return true;
    }
    // After a stop the sink is empty, and calling it would throw, so frames can be delivered only
    // while the camera is started.
    void stop() override { sink = nullptr; }
    CameraMode started;
    platform::CameraFrameSink sink;

private:
    std::vector<CameraMode> m_modes;
};

class HandFedSystem final : public platform::CameraSystem {
public:
    // The address in made receives a plain pointer to the camera that open() creates. The caller
    // of open() owns the camera, so the pointer is good only as long as that owner keeps it.
    HandFedSystem(std::vector<CameraMode> modes, HandFedCamera** made) : m_modes(std::move(modes)), m_made(made) {}
    int32_t deviceCount() override { return 1; }
    std::unique_ptr<platform::CameraSource> open(int32_t) override
    {
        auto camera = std::make_unique<HandFedCamera>(m_modes);
        *m_made = camera.get();
        return camera;
    }

private:
    std::vector<CameraMode> m_modes;
    HandFedCamera** m_made;
};

// One device of the modes in a registry of its own, capturing.
struct Capture {
    // The factory lambda holds this and writes through the address of camera, so a Capture must
    // stay where it was built. The member camera is declared before registry so that its null
    // initialiser has run before the registry can cause a write to it.
    explicit Capture(std::vector<CameraMode> modes)
        : registry([this, modes] { return std::make_unique<HandFedSystem>(modes, &camera); })
    {
        device = registry.find("0");
    }
    void start(int32_t width, int32_t height, double fps, bool favorArea = true)
    {
        // The request is set before the user is added, so that capturing for that user begins with
        // the wanted mode already known.
        device->setMode(width, height, fps, favorArea);
        device->addCaptureUser(1);
    }
    // Hands one picture straight to the sink. The width and height are what the camera claims, not
    // what the JPEG holds, which lets a test send a picture of the wrong size. The frame only
    // points into jpeg, so the bytes must outlive the call.
    void deliverJpeg(const std::vector<uint8_t>& jpeg, int32_t width, int32_t height, uint32_t timeMs)
    {
        platform::CameraFrameData frame;
        frame.kind = platform::CameraPicture::Jpeg;
        frame.pixels = jpeg.data();
        frame.length = jpeg.size();
        frame.width = width;
        frame.height = height;
        frame.timeMs = timeMs;
        frame.adaptRate = false;
        camera->sink(frame);
    }
    HandFedCamera* camera = nullptr;
    CameraRegistry registry;
    CameraDevice* device = nullptr;
};

TEST(CameraCapture, ModesAreListedFromTheDevicesFormatsSizesAndRates)
{
    struct Case {
        const char* what;
        std::vector<Format> device;
        std::vector<std::string> modes;
    };
    // In the first case motion JPEG 640x480 at 30 is absent because YUYV has that size and rate,
    // while 1280x720 at 30 stays because YUYV reaches only 10. In the stepped range the largest
    // width is 1280, not 1288: steps of 16 from 160 give 160 + 70 x 16 = 1280, and the next would
    // pass the end. The height 968 is 120 + 106 x 8 and is kept. In the case of bad bounds, 0.1
    // and 2000 are both unusable and the size is listed at 30, while 7.5 is rounded to 8.
    const Case cases[] = {
        {"a webcam whose larger sizes and higher rates are motion JPEG only",
         {{kYuyv, {{640, 480, {30, 15}}, {1280, 720, {10}}}},
          {kMjpeg, {{640, 480, {30}}, {1280, 720, {30}}, {1920, 1080, {30}}}}},
         {"YUYV 640x480@30", "YUYV 640x480@15", "YUYV 1280x720@10", "MJPG 1280x720@30", "MJPG 1920x1080@30"}},
        {"the same size and rate in three formats: the one converted without loss",
         {{kMjpeg, {{320, 240, {30}}}}, {kYuyv, {{320, 240, {30}}}}, {kRgb, {{320, 240, {30}}}}},
         {"RGB3 320x240@30"}},
        {"still JPEG pictures, after motion JPEG; formats nobody decodes are left out",
         {{kH264, {{1920, 1080, {30}}}}, {kJpeg, {{640, 480, {15}}, {320, 240, {15}}}}, {kMjpeg, {{640, 480, {15}}}}},
         {"MJPG 640x480@15", "JPEG 320x240@15"}},
        {"a range in steps: its ends and the common sizes on its steps",
         {{kYuyv, {}, true, {160, 120, 1288, 968, 16, 8}, {30}}},
         {"YUYV 160x120@30~", "YUYV 176x144@30~", "YUYV 320x240@30~", "YUYV 352x288@30~", "YUYV 640x360@30~",
          "YUYV 640x480@30~", "YUYV 800x600@30~", "YUYV 1024x768@30~", "YUYV 1280x720@30~", "YUYV 1280x960@30~",
          "YUYV 1280x968@30~"}},
        {"a continuous range with a range of rates (its fastest named)",
         {{kMjpeg, {}, true, {48, 32, 400, 300, 1, 1}, {29.97}}},
         {"MJPG 48x32@30~", "MJPG 160x120@30~", "MJPG 176x144@30~", "MJPG 320x240@30~", "MJPG 352x288@30~",
          "MJPG 400x300@30~"}},
        {"a range of one size, and sizes and rates out of bounds",
         {{kYuyv, {}, true, {640, 480, 640, 480, 0, 0}, {0.1, 2000}},
          {kMjpeg, {{0, 480, {30}}, {9000, 600, {30}}, {800, 600, {0, 7.5}}}}},
         {"YUYV 640x480@30", "MJPG 800x600@8"}},
        {"a range with its ends the wrong way round offers nothing",
         {{kYuyv, {}, true, {640, 480, 320, 240, 1, 1}, {30}}},
         {}},
    };
    for (const Case& c : cases) {
        TableDevice device(c.device);
        std::vector<std::string> modes;
        for (const CameraMode& m : platform::listCameraModes(device))
            modes.push_back(describe(m));
        // Whole lists are compared, so the order of the modes counts as well as their presence.
        EXPECT_EQ(modes, c.modes) << c.what;
    }
}

TEST(CameraCapture, ADriverThatAnswersWithoutEndIsListedOnlySoFar)
{
    // Every size it is asked about, at every rate: a few thousand modes are listed, in
    // no noticeable time.
    Format runaway{kYuyv, {}, false, {}, {}};
    // The sizes run from 16x12 to 4096x3072.
    for (int32_t i = 1; i <= 256; ++i)
        runaway.sizes.push_back({16 * i, 12 * i, {}});
    for (int32_t r = 1; r <= 64; ++r)
        runaway.sizes.front().rates.push_back(r);
    // Each of the 256 sizes gets the same 64 rates, which makes 16,384 modes for one format and
    // 49,152 for the three.
    for (Size& size : runaway.sizes)
        size.rates = runaway.sizes.front().rates;
    TableDevice device({runaway, Format{kMjpeg, runaway.sizes}, Format{kRgb, runaway.sizes}});
    // The exact count pins the limit of the listing: 2,048 modes, fewer than even the first format
    // offers.
    EXPECT_EQ(platform::listCameraModes(device).size(), 2048u);
}

TEST(CameraCapture, ARequestIsCapturedInTheNearestModeAndItsFormat)
{
    const std::vector<Format> webcam = {{kYuyv, {{640, 480, {30, 15}}, {1280, 720, {10}}}},
                                        {kMjpeg, {{640, 480, {30}}, {1280, 720, {30}}, {1920, 1080, {30}}}}};
    // Widths go from 160 and heights from 120 in steps of 8. For a request of 300x200 the expected
    // 304x232 is 160 + 18 x 8 by 120 + 14 x 8, so it lies on the steps and covers the request, and
    // the camera still reports 300x200.
    const std::vector<Format> stepwise = {{kMjpeg, {}, true, {160, 120, 1920, 1080, 8, 8}, {30}}};
    // No format here can be decoded, so the mode list is empty and the device is started with the
    // request itself and a format code of 0.
    const std::vector<Format> h264Only = {{kH264, {{1920, 1080, {30}}}}};
    struct Case {
        const char* what;
        // Only a reference is held, so each device table must be a named local that outlives the
        // cases.
        const std::vector<Format>& device;
        int32_t width, height;
        double fps;
        const char* captured;  // the mode the device is started in
        const char* picture;   // the camera's size and rate
    };
    const Case cases[] = {
        {"uncompressed where it serves", webcam, 640, 480, 30, "YUYV 640x480@30", "640x480@30"},
        {"motion JPEG for the rate the uncompressed size lacks", webcam, 1280, 720, 30, "MJPG 1280x720@30",
         "1280x720@30"},
        {"uncompressed at the rate it has", webcam, 1280, 720, 10, "YUYV 1280x720@10", "1280x720@10"},
        {"the largest size only in motion JPEG", webcam, 1920, 1080, 15, "MJPG 1920x1080@30", "1920x1080@15"},
        {"a range captures the request's size on its steps", stepwise, 300, 200, 30, "MJPG 304x232@30~",
         "300x200@30"},
        {"a common size of the range as it is", stepwise, 640, 480, 25, "MJPG 640x480@30~", "640x480@25"},
        {"the range's largest for a larger request", stepwise, 4000, 2250, 30, "MJPG 1920x1080@30~",
         "1920x1080@30"},
        {"no mode: the request itself", h264Only, 320, 240, 15, "- 320x240@15", "320x240@15"},
    };
    for (const Case& c : cases) {
        TableDevice table(c.device);
        Capture capture(platform::listCameraModes(table));
        ASSERT_TRUE(capture.device && capture.camera);
        capture.start(c.width, c.height, c.fps);
        const CameraDevice& d = *capture.device;
        // Two results are checked apart: the mode the hardware was started in, and the size and
        // rate the camera shows. They may differ, as for 1920x1080 at 15, which is captured at 30
        // but reported as 15.
        EXPECT_EQ(describe(capture.camera->started), c.captured) << c.what;
        EXPECT_EQ(std::to_string(d.width) + "x" + std::to_string(d.height) + "@" + std::to_string(int(d.fps)), c.picture)
            << c.what;
    }
}

// The bytes of a JPEG picture without the segments of the marker (and their lengths).
std::vector<uint8_t> withoutSegments(const std::vector<uint8_t>& jpeg, uint8_t marker)
{
    // The two bytes of the start marker have no length field, so they are copied before the walk
    // begins. The input must be a well-formed JPEG, since the lengths in it are followed as they
    // stand.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    size_t i = 2;
    // The walk ends at the start-of-scan marker, 0xDA, because the coded picture data after its
    // header has no length to step by. Everything from there on is copied unchanged.
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
        const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (jpeg[i + 1] != marker)
            out.insert(out.end(), jpeg.begin() + long(i), jpeg.begin() + long(i + 2 + length));
        // The stored length counts its own two bytes but not the two of the marker. A stored
        // length of 31 therefore moves on by 33 bytes.
        i += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + long(i), jpeg.end());
    return out;
}

// Whether the frame rows (bottom row first, blue, green, red) show the picture within a
// step or two.
::testing::AssertionResult showsPicture(const std::vector<uint8_t>& rows, const std::vector<uint32_t>& argb,
                                       int32_t width, int32_t height)
{
    // Rows are expected without padding: a 64x48 picture must be exactly 64 x 48 x 3 = 9,216
    // bytes.
    if (rows.size() != size_t(width) * size_t(height) * 3)
        return ::testing::AssertionFailure() << "frame of " << rows.size() << " bytes";
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The picture's top row is the last one in the frame. At 64x48 the pixel 0,0 starts at
            // byte 47 x 64 x 3 = 9,024.
            const uint8_t* px = &rows[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 3];
            const uint32_t want = argb[size_t(y) * size_t(width) + size_t(x)];
            // Channel 0 is blue, the lowest byte of the ARGB value, then green and red; alpha is
            // not compared.
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(px[c]) - int((want >> (8 * c)) & 255)) > 2)
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

TEST(CameraCapture, MotionJpegPicturesAreDecodedIntoTheFrameAndDamagedOnesDropped)
{
    Capture capture({{64, 48, 30, kMjpeg}});
    capture.start(64, 48, 30);
    ASSERT_TRUE(capture.camera->sink);
    const std::vector<uint8_t> first = fixtures::makeJpeg({64, 48, 3, false, 90, 1});
    // The two pictures must differ, or the checks below could not tell a kept frame from a
    // replaced one.
    const std::vector<uint8_t> second = fixtures::makeJpeg({64, 48, 3, false, 90, 2});
    std::vector<uint32_t> firstPicture, secondPicture;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(fixtures::referenceJpeg(first, firstPicture, w, h));
    ASSERT_TRUE(fixtures::referenceJpeg(second, secondPicture, w, h));

    // The same counter is passed to each call so that takeFrame can tell whether there is a frame
    // newer than the last one taken; false means there is none.
    uint64_t serial = 0;
    std::vector<uint8_t> rows;
    capture.deliverJpeg(first, 64, 48, 1000);
    ASSERT_TRUE(capture.device->takeFrame(serial, rows));
    EXPECT_TRUE(showsPicture(rows, firstPicture, 64, 48));

    // Pictures that do not decode whole, one a frame apart: none replaces the first.
    const std::vector<std::vector<uint8_t>> damaged = {
        std::vector<uint8_t>(second.begin(), second.begin() + long(second.size() * 2 / 3)),  // cut short
        std::vector<uint8_t>(second.begin(), second.begin() + 40),                           // cut in its header
        fixtures::makeJpeg({32, 24, 3, false, 90, 2}),  // another size than the mode's
        std::vector<uint8_t>(300, 0xA5),                // no JPEG at all
        {},
    };
    // Steps of 100 ms are well over the 33 ms of a frame at 30 a second, so a picture is not
    // turned away for coming too soon. The damaged ones carry the times 1100 to 1500, and the
    // whole ones that follow 1600 and 1700.
    uint32_t time = 1000;
    for (const auto& picture : damaged) {
        time += 100;
        capture.deliverJpeg(picture, 64, 48, time);
        EXPECT_FALSE(capture.device->takeFrame(serial, rows)) << picture.size();
    }
    // A fresh counter of 0 gets the current frame once more, although serial has already seen it.
    // This shows that the damaged pictures left its pixels untouched as well as not being
    // announced.
    uint64_t none = 0;
    ASSERT_TRUE(capture.device->takeFrame(none, rows));
    EXPECT_TRUE(showsPicture(rows, firstPicture, 64, 48));

    // A whole picture after them is shown; so is one without Huffman tables of its own,
    // as cameras send them (the standard tables apply).
    capture.deliverJpeg(second, 64, 48, time += 100);
    ASSERT_TRUE(capture.device->takeFrame(serial, rows));
    EXPECT_TRUE(showsPicture(rows, secondPicture, 64, 48));
    // 0xC4 marks the segments that define Huffman tables.
    const std::vector<uint8_t> tableless = withoutSegments(first, 0xC4);
    // Makes sure that some tables were really removed; otherwise the next check would only decode
    // an ordinary picture again.
    ASSERT_LT(tableless.size(), first.size());
    capture.deliverJpeg(tableless, 64, 48, time += 100);
    ASSERT_TRUE(capture.device->takeFrame(serial, rows));
    // The frame before this one showed the second picture, so seeing the first again proves that
    // the picture without tables was decoded.
    EXPECT_TRUE(showsPicture(rows, firstPicture, 64, 48));
}

}  // namespace
}  // namespace vx::video
