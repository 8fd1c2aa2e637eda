// The synthetic cameras: a test pattern drawn for the moment of a clock, delivered on a
// thread of its own as a real device's frames are.

#include "platform/CameraSource.h"
#include "platform/Clock.h"
#include "platform/ThreadStart.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace vx::platform {

// The buffer must hold width * height * 3 bytes, with no padding between rows. Nothing but the
// arguments is read, so the same time gives the same picture.
void drawTestPattern(uint8_t* pixels, int32_t width, int32_t height, uint32_t timeMs, bool moving)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    // Eight bars (blue, green, red bytes): white, yellow, cyan, green, magenta, red, blue, black.
    static const uint8_t kBars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                         {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
    const size_t stride = size_t(width) * 3;
    for (int32_t x = 0; x < width; ++x) {
        // Widened to 64 bits so that x * 8 cannot overflow. At width 160 a bar is 20 pixels: x =
        // 19 is in bar 0, x = 20 in bar 1.
        const uint8_t* c = kBars[int64_t(x) * 8 / width];
        std::memcpy(pixels + size_t(x) * 3, c, 3);
    }
    for (int32_t y = 1; y < height; ++y)
        std::memcpy(pixels + size_t(y) * stride, pixels, stride);
    if (!moving)
        return;
    // A dark square, a quarter of the height, crossing the picture at 100 pixels a second
    // in the middle rows.
    const int32_t side = std::max(1, height / 4);
    // At least 1, since it is the divisor below. For 160 by 120 the side is 30 and the travel 130:
    // at 1000 ms the square stands at x = 100, and at 1300 ms it is back at 0.
    const int32_t travel = std::max(1, width - side);
    const int32_t x0 = int32_t((timeMs / 10) % uint32_t(travel));
    const int32_t y0 = (height - side) / 2;
    for (int32_t y = y0; y < y0 + side && y < height; ++y)
        for (int32_t x = x0; x < x0 + side && x < width; ++x) {
            uint8_t* p = pixels + size_t(y) * stride + size_t(x) * 3;
            p[0] = p[1] = p[2] = 40;
        }
}

namespace {

// The mode and the sink are set only while the camera thread is not running, so that thread reads
// them without the lock; m_running and m_delivered are what the two sides exchange under m_mutex.
// A frame's pixels point into m_pixels, which the next frame overwrites, so the sink must use or
// copy them before it returns.
class SyntheticCamera final : public CameraSource {
public:
    SyntheticCamera(std::function<uint32_t()> clock, bool moving) : m_clock(std::move(clock)), m_moving(moving) {}
    ~SyntheticCamera() override { stop(); }

    std::string name() const override { return m_moving ? "Test pattern" : "Still test pattern"; }
    std::vector<CameraMode> modes() override { return {{160, 120, 30}, {320, 240, 30}, {640, 480, 15}}; }

    bool start(const CameraMode& mode, CameraFrameSink sink) override
    {
        stop();
        if (mode.width <= 0 || mode.height <= 0 || mode.width > 4096 || mode.height > 4096 || !sink)
            return false;
        m_mode = mode;
        if (m_mode.fps <= 0)
            m_mode.fps = 30;
        m_sink = std::move(sink);
        m_pixels.assign(size_t(mode.width) * size_t(mode.height) * 3, 0);
        m_running = true;
        // Matches no frame index, so the frame of clock 0 counts as new.
        m_delivered = -1;
        if (!platform::startThread(m_thread, [this] { run(); })) {
            m_running = false;
            m_sink = nullptr;
            return false;
        }
        // The picture of the moment is there when capture starts, as it is after every
        // settle: a camera started during a step does not race the rest of that step.
        settle(kStartWaitMs);
        return true;
    }

    void stop() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running)
                return;
            m_running = false;
        }
        // The lock is released before the join because run needs it to leave its loop. The sink is
        // cleared only after the join, as a frame in progress may still call it.
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        m_sink = nullptr;
    }

    void settle(uint32_t timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_running)
            return;
        // The frame due is fixed before waiting, so a clock that keeps moving does not push the
        // goal away. m_delivered is set after the sink returns, so reaching the goal means the
        // sink has had the frame.
        const int64_t due = frameIndex(m_clock());
        m_wake.notify_all();
        m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return !m_running || m_delivered >= due; });
    }

private:
    static constexpr uint32_t kStartWaitMs = 10000;

    // The frame a clock time falls in: at 30 a second, 50 ms gives 1 and 1000 ms gives 30.
    int64_t frameIndex(uint32_t t) const { return int64_t(t) * m_mode.fps / 1000; }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_running) {
            const int64_t index = frameIndex(m_clock());
            // Any change counts, so a clock set back also brings a frame, and after a slow sink
            // the missed frames are skipped instead of delivered late.
            if (index != m_delivered) {
                // The frame is drawn for the moment it starts, so the picture of a time is
                // always the same.
                const uint32_t time = uint32_t(index * 1000 / m_mode.fps);
                // Unlocked while drawing and delivering, so stop and settle can take the mutex
                // during a slow sink.
                lock.unlock();
                drawTestPattern(m_pixels.data(), m_mode.width, m_mode.height, time, m_moving);
                CameraFrameData frame;
                frame.pixels = m_pixels.data();
                frame.width = m_mode.width;
                frame.height = m_mode.height;
                frame.timeMs = time;
                frame.adaptRate = false;
                m_sink(frame);
                lock.lock();
                m_delivered = index;
                m_done.notify_all();
                continue;
            }
            // Nothing signals that the clock has moved, so it is polled every 2 ms; settle and
            // stop cut the wait short.
            m_wake.wait_for(lock, std::chrono::milliseconds(2));
        }
    }

    std::function<uint32_t()> m_clock;
    bool m_moving;
    CameraMode m_mode;
    CameraFrameSink m_sink;
    std::vector<uint8_t> m_pixels;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    bool m_running = false;
    int64_t m_delivered = -1;
};

class SyntheticCameraSystem final : public CameraSystem {
public:
    explicit SyntheticCameraSystem(std::function<uint32_t()> clock) : m_clock(std::move(clock)) {}
    int32_t deviceCount() override { return 2; }
    std::unique_ptr<CameraSource> open(int32_t index) override
    {
        if (index < 0 || index > 1)
            return nullptr;
        // Device 0 has the moving square, device 1 the still bars.
        return std::make_unique<SyntheticCamera>(m_clock, index == 0);
    }

private:
    std::function<uint32_t()> m_clock;
};

class NoCameraSystem final : public CameraSystem {
public:
    int32_t deviceCount() override { return 0; }
    std::unique_ptr<CameraSource> open(int32_t) override { return nullptr; }
};

}  // namespace

std::unique_ptr<CameraSystem> makeSyntheticCameraSystem(std::function<uint32_t()> clockMs)
{
    return std::make_unique<SyntheticCameraSystem>(std::move(clockMs));
}

std::unique_ptr<CameraSystem> makeDefaultCameraSystem()
{
    const char* choice = std::getenv("VX_CAMERA");
    if (choice && std::strcmp(choice, "synthetic") == 0)
        return makeSyntheticCameraSystem([] { return uint32_t(monotonicNanoseconds() / 1000000u); });
    if (choice && std::strcmp(choice, "none") == 0)
        return std::make_unique<NoCameraSystem>();
    // An unset variable and any other value both lead to the real devices.
    return makeV4l2CameraSystem();
}

}  // namespace vx::platform
