#include "media/video/CameraDevice.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vx::video {

namespace {

constexpr int32_t kMaxPicture = 16384;

struct Fitted {
    int32_t width, height;
};

// The mode's size cut to the requested aspect ratio (the too-long side shortened).
Fitted fitToAspect(const platform::CameraMode& mode, int32_t width, int32_t height)
{
    if (int64_t(mode.width) * height > int64_t(mode.height) * width)
        return {int32_t(std::lround(double(mode.height) * width / height)), mode.height};
    return {mode.width, int32_t(std::lround(double(mode.width) * height / width))};
}

double areaScore(const platform::CameraMode& mode, int32_t width, int32_t height)
{
    const Fitted f = fitToAspect(mode, width, height);
    const double e = double(f.width) * f.height / (double(width) * height) * 100;
    if (e >= 100 && e <= 133)
        return e - 100;
    if (e >= 75 && e < 100)
        return e - 41;
    if (e < 75)
        return 133 - e;
    return e - 75;
}

double rateScore(const platform::CameraMode& mode, int32_t fps)
{
    const double c = double(mode.fps) / std::max(1, fps) * 100;
    return c < 100 ? 100 - c : 0;
}

// The mode for a request: four passes, each scoring the modes still in the running by size
// or by rate (size first when the area is favoured) and leaving out those clearly worse
// than the best; the last pass picks the best.
size_t chooseMode(const std::vector<platform::CameraMode>& modes, int32_t width, int32_t height, int32_t fps,
                  bool favorArea)
{
    std::vector<bool> excluded(modes.size(), false);
    size_t best = 0;
    for (int32_t pass = 0; pass < 4; ++pass) {
        const bool byArea = favorArea ? pass % 2 == 0 : pass % 2 == 1;
        std::vector<double> scores(modes.size(), 0);
        double bestScore = 1e300;
        bool any = false;
        for (size_t i = 0; i < modes.size(); ++i) {
            if (excluded[i])
                continue;
            scores[i] = byArea ? areaScore(modes[i], width, height) : rateScore(modes[i], fps);
            if (!any || scores[i] < bestScore) {
                bestScore = scores[i];
                best = i;
                any = true;
            }
        }
        if (pass == 3 || !any)
            break;
        double cutOff = bestScore;
        if (pass < 2)
            cutOff = std::max(cutOff, byArea ? 58.0 : 20.0);
        for (size_t i = 0; i < modes.size(); ++i)
            if (!excluded[i] && scores[i] > cutOff + 0.001)
                excluded[i] = true;
    }
    return best;
}

// The mode as captured for a picture of the size: a mode that scales is captured at the
// picture's size widened in one direction to the mode's aspect ratio, rounded up to the
// device's steps and kept within its range; other modes, and a picture that already has
// one of the mode's sides, at the mode's own size.
platform::CameraMode prepareMode(const platform::CameraMode& mode, int32_t width, int32_t height)
{
    const platform::CameraScaling& s = mode.scaling;
    if (!mode.scales || width == mode.width || height == mode.height || mode.width <= 0 || mode.height <= 0 ||
        s.minWidth < 1 || s.minHeight < 1 || s.maxWidth < s.minWidth || s.maxHeight < s.minHeight)
        return mode;
    int64_t w = width, h = height;
    if (w * mode.height > h * mode.width)
        h = (w * mode.height + mode.width - 1) / mode.width;
    else
        w = (h * mode.width + mode.height - 1) / mode.height;
    const auto fit = [](int64_t v, int32_t min, int32_t max, int32_t step) {
        step = std::max(1, step);
        if (v > min)
            v = min + (v - min + step - 1) / step * step;
        return int32_t(std::clamp<int64_t>(v, min, max));
    };
    platform::CameraMode out = mode;
    out.width = fit(w, s.minWidth, s.maxWidth, s.stepWidth);
    out.height = fit(h, s.minHeight, s.maxHeight, s.stepHeight);
    return out;
}

}  // namespace

CameraDevice::CameraDevice(CameraRegistry& registry, std::string key, std::unique_ptr<platform::CameraSource> source)
    : m_registry(registry), m_key(std::move(key)), m_source(std::move(source))
{
    m_name = m_source ? m_source->name() : std::string();
    setMode(160, 120, 15, true);
    if (m_source)
        m_source->stop();  // listing the modes opened the device: it is let go until capture
}

CameraDevice::~CameraDevice()
{
    // The capture thread writes into this device: it ends before anything here goes.
    stopCapture();
}

void CameraDevice::setMode(int32_t w, int32_t h, double rate, bool favor)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_capturing)
        stopCapture();
    ++modeGeneration;
    w = std::clamp(w, 1, 10000);
    h = std::clamp(h, 1, 10000);
    if (!(rate >= 0))
        rate = 0;
    rate = std::min(rate, 10000.0);
    std::lock_guard<std::mutex> busy(m_busy);
    if (!m_modesListed && m_source) {
        m_modes = m_source->modes();
        m_modesListed = true;
    }
    platform::CameraMode chosen{w, h, int32_t(std::lround(rate))};
    if (!m_modes.empty())
        chosen = m_modes[chooseMode(m_modes, w, h, int32_t(std::lround(rate)), favor)];
    // The picture: the request when it is narrower than the mode cut to its aspect,
    // else the cut mode.
    const Fitted f = chosen.width > 0 && chosen.height > 0 ? fitToAspect(chosen, w, h) : Fitted{w, h};
    if (w < f.width) {
        width = w;
        height = h;
    } else {
        width = std::max(1, f.width);
        height = std::max(1, f.height);
    }
    fps = chosen.fps > 0 ? std::min(rate, double(chosen.fps)) : rate;
    m_targetFps = fps;
    favorArea = favor;
    m_selected = prepareMode(chosen, width, height);
    m_rateStats.clear();
}

void CameraDevice::addCaptureUser(int32_t delta)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_captureUsers += delta;
    if (m_captureUsers <= 0 && m_capturing)
        stopCapture();
    else if (m_captureUsers > 0 && !m_capturing)
        startCapture();
}

void CameraDevice::startCapture()
{
    if (!m_source)
        return;
    {
        std::lock_guard<std::mutex> busy(m_busy);
        m_frame.assign(size_t(width) * size_t(height) * 3, 0);
        m_frameWidth = width;
        m_frameHeight = height;
        m_anyFrame = false;
        m_frameTime = 0;
        m_targetFps = fps;
        m_rateStats.clear();
    }
    m_capturing = true;
    if (!m_source->start(m_selected, [this](const platform::CameraFrameData& frame) { onFrame(frame); })) {
        // The device refused: it stays without frames (users see nothing new).
        m_source->stop();
    }
}

void CameraDevice::stopCapture()
{
    if (m_source)
        m_source->stop();  // joins the capture thread
    std::lock_guard<std::mutex> busy(m_busy);
    m_capturing = false;
    m_frame.clear();
    m_frame.shrink_to_fit();
    m_frameWidth = m_frameHeight = 0;
    m_anyFrame = false;
}

void CameraDevice::settle(uint32_t timeoutMs)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_capturing && m_source)
        m_source->settle(timeoutMs);
}

bool CameraDevice::takeFrame(uint64_t& serial, std::vector<uint8_t>& out)
{
    std::unique_lock<std::mutex> busy(m_busy, std::try_to_lock);
    if (!busy.owns_lock() || !m_anyFrame || m_frameSerial == serial || m_frame.empty())
        return false;
    out = m_frame;
    serial = m_frameSerial;
    return true;
}

bool CameraDevice::frameDue(uint32_t now) const
{
    const double interval = 1000.0 / m_targetFps;
    bool due = !m_anyFrame || double(now - m_frameTime) >= interval;
    if (!due && m_rateStats.lastTime() != 0) {
        const double mean = double(m_rateStats.totalMilliseconds() + ((now - m_rateStats.lastTime()) & 0x7FFFFFFF)) /
                            double(m_rateStats.sampleCount() + 1);
        due = mean >= interval;
    }
    return due;
}

void CameraDevice::onFrame(const platform::CameraFrameData& delivered)
{
    // A frame from the device is checked before anything reads it.
    if (!delivered.pixels || delivered.width <= 0 || delivered.height <= 0 || delivered.width > kMaxPicture ||
        delivered.height > kMaxPicture)
        return;
    platform::CameraFrameData frame = delivered;
    if (frame.kind == platform::CameraPicture::Jpeg) {
        // A compressed picture is decoded only when it is taken, and outside the guard, so
        // that the players' ticks are not held up by it (nothing else writes the frame while
        // capture runs). A picture that does not decode whole is dropped.
        bool decode = false;
        {
            std::unique_lock<std::mutex> busy(m_busy, std::try_to_lock);
            if (!busy.owns_lock() || m_frame.empty() || m_targetFps <= 0)
                return;
            decode = frameDue(frame.timeMs);
            if (!decode && frame.adaptRate)
                adaptRate();
        }
        if (!decode)
            return;
        if (m_pictures.decode(frame.pixels, frame.length, frame.width, frame.height)) {
            frame.kind = platform::CameraPicture::Rows;
            frame.pixels = m_pictures.rows().data();
        }
    }
    std::unique_lock<std::mutex> busy(m_busy, std::try_to_lock);
    if (!busy.owns_lock() || m_frame.empty() || m_targetFps <= 0)
        return;
    const uint32_t now = frame.timeMs;
    if (frame.kind == platform::CameraPicture::Rows && frameDue(now)) {
        copyFrame(frame);
        m_frameTime = now;
        m_anyFrame = true;
        ++m_frameSerial;
        // (The meter counts a time of 0 as none: the first frame of a clock at 0 starts it.)
        m_rateStats.addSample(1, float(fps), now ? now : 1);
    }
    if (frame.adaptRate)
        adaptRate();
}

void CameraDevice::adaptRate()
{
    const double load = m_registry.cpuLoad();
    if (load <= 80) {
        if (load < 70 && m_targetFps < fps)
            m_targetFps = std::min(fps, m_targetFps + 0.5);
    } else if (m_targetFps > 5) {
        m_targetFps -= 0.5;
    }
}

void CameraDevice::copyFrame(const platform::CameraFrameData& frame)
{
    // The picture centred on the frame: the middle of a larger picture, or a smaller one
    // in the middle of black.
    const int32_t w = m_frameWidth, h = m_frameHeight;
    const int32_t skipRows = (frame.height - h) / 2, skipColumns = (frame.width - w) / 2;
    const size_t inStride = size_t(frame.width) * 3, outStride = size_t(w) * 3;
    if (frame.width != w || frame.height != h)
        std::fill(m_frame.begin(), m_frame.end(), 0);
    if (skipRows == 0 && skipColumns == 0 && frame.width == w && frame.height == h) {
        std::memcpy(m_frame.data(), frame.pixels, m_frame.size());
        return;
    }
    const int32_t inX = std::max(0, skipColumns), outX = std::max(0, -skipColumns);
    const int32_t columns = std::min(frame.width - inX, w - outX);
    for (int32_t y = 0; y < h && columns > 0; ++y) {
        const int32_t inY = y + skipRows;
        if (inY < 0 || inY >= frame.height)
            continue;
        std::memcpy(m_frame.data() + size_t(y) * outStride + size_t(outX) * 3,
                    frame.pixels + size_t(inY) * inStride + size_t(inX) * 3, size_t(columns) * 3);
    }
}

// ---- CameraRegistry -------------------------------------------------------------------

CameraRegistry::CameraRegistry(SystemFactory factory) : m_factory(std::move(factory)) {}

CameraRegistry::~CameraRegistry()
{
    // Each device stops its capture (joining its thread) as it goes.
    m_devices.clear();
}

void CameraRegistry::setSystemFactory(SystemFactory factory)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_system)
        m_factory = std::move(factory);
}

void CameraRegistry::enumerateUpTo(int64_t n)
{
    if (!m_system) {
        m_system = m_factory ? m_factory() : platform::makeDefaultCameraSystem();
        m_count = m_system ? std::max(0, m_system->deviceCount()) : 0;
    }
    // Devices that cannot be opened get no key: the next one takes the number.
    while (n >= int64_t(m_devices.size()) && m_next < m_count) {
        std::unique_ptr<platform::CameraSource> source = m_system->open(m_next++);
        if (!source)
            continue;
        m_devices.push_back(std::make_unique<CameraDevice>(*this, std::to_string(m_devices.size()), std::move(source)));
    }
}

CameraDevice* CameraRegistry::find(const std::string& key)
{
    std::lock_guard<std::mutex> guard(m_lock);
    enumerateUpTo(std::strtoll(key.c_str(), nullptr, 10));
    for (const auto& d : m_devices)
        if (d->key() == key)
            return d.get();
    return nullptr;
}

std::vector<CameraDevice*> CameraRegistry::all()
{
    std::lock_guard<std::mutex> guard(m_lock);
    enumerateUpTo(999999);
    std::vector<CameraDevice*> out;
    for (const auto& d : m_devices)
        out.push_back(d.get());
    return out;
}

double CameraRegistry::cpuLoad()
{
    std::lock_guard<std::mutex> guard(m_loadLock);
    const uint64_t cpu = platform::processCpuNanoseconds(), wall = platform::monotonicNanoseconds();
    if (m_lastWall != 0 && wall > m_lastWall) {
        m_loads[m_loadIndex] = double(cpu - m_lastCpu) / double(wall - m_lastWall) * 100;
        m_loadIndex = (m_loadIndex + 1) % 4;
    }
    m_lastCpu = cpu;
    m_lastWall = wall;
    return (m_loads[0] + m_loads[1] + m_loads[2] + m_loads[3]) / 4;
}

void CameraRegistry::settle(uint32_t timeoutMs)
{
    std::vector<CameraDevice*> devices;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& d : m_devices)
            devices.push_back(d.get());
    }
    for (CameraDevice* d : devices)
        d->settle(timeoutMs);
}

}  // namespace vx::video
