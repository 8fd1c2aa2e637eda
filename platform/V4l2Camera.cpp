// The machine's cameras through V4L2: devices are the /dev/video nodes that capture video;
// their modes are the sizes and rates (listed, or ranges) of the packed formats converted
// here (YUYV, UYVY, RGB24, BGR24) and of the JPEG formats (motion JPEG, JPEG); capture
// reads memory-mapped buffers on a thread of its own and hands each frame to the sink,
// a packed one converted to bottom-up 24-bit rows, a JPEG one as the device's bytes.

#include "platform/CameraSource.h"
#include "platform/ThreadStart.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vx::platform {

// The codes pass between the driver's structures, CameraMode and the format tests without
// translation, so both sets of constants have to be equal.
static_assert(V4L2_PIX_FMT_YUYV == cameraFourcc('Y', 'U', 'Y', 'V') &&
                  V4L2_PIX_FMT_UYVY == cameraFourcc('U', 'Y', 'V', 'Y') &&
                  V4L2_PIX_FMT_RGB24 == cameraFourcc('R', 'G', 'B', '3') &&
                  V4L2_PIX_FMT_BGR24 == cameraFourcc('B', 'G', 'R', '3') &&
                  V4L2_PIX_FMT_MJPEG == cameraFourcc('M', 'J', 'P', 'G') &&
                  V4L2_PIX_FMT_JPEG == cameraFourcc('J', 'P', 'E', 'G'),
              "the formats are named by their four-character codes");

// CPU time used by all threads of the process together, not time passed; 0 when the clock cannot
// be read.
uint64_t processCpuNanoseconds()
{
    timespec ts {};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return 0;
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

namespace {

// Repeats a call that a signal interrupted, so a failure seen by the callers is a real answer,
// with errno still set for them.
int xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

// The bytes of one row of the picture: the pair formats cover whole pairs of pixels.
uint64_t rowBytesOf(uint32_t f, uint64_t width)
{
    // Rounded up to a whole pair: a YUYV row 5 pixels wide takes 3 pairs, 12 bytes, where RGB24
    // takes 15.
    return f == V4L2_PIX_FMT_RGB24 || f == V4L2_PIX_FMT_BGR24 ? width * 3 : (width + 1) / 2 * 4;
}

uint8_t clampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Fixed-point conversion with factors scaled by 256; adding 128 rounds before the shift. Luma 16
// to 235 is stretched over 0 to 255, and the clamp catches what falls outside. Y 81, U 90, V 240
// gives blue -110 >> 8 = -1, clamped to 0, green 2 >> 8 = 0 and red 65306 >> 8 = 255: pure red.
void yuvToBgr(int32_t y, int32_t u, int32_t v, uint8_t* out)
{
    const int32_t c = (y - 16) * 298, d = u - 128, e = v - 128;
    out[0] = clampByte((c + 516 * d + 128) >> 8);
    out[1] = clampByte((c - 100 * d - 208 * e + 128) >> 8);
    out[2] = clampByte((c + 409 * e + 128) >> 8);
}

// One row of the device's picture into a row of blue, green, red bytes.
void convertRow(uint32_t format, const uint8_t* in, uint8_t* out, int32_t width)
{
    switch (format) {
    case V4L2_PIX_FMT_BGR24:
        std::memcpy(out, in, size_t(width) * 3);
        break;
    case V4L2_PIX_FMT_RGB24:
        for (int32_t x = 0; x < width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
        break;
    default: {
        // Two pixels share each four bytes: YUYV is Y0 U Y1 V, UYVY is U Y0 V Y1.
        const bool yuyv = format == V4L2_PIX_FMT_YUYV;
        for (int32_t x = 0; x < width; ++x) {
            // Pixels 4 and 5 both read the group at byte 8; the odd one takes the second luma and
            // shares U and V.
            const uint8_t* pair = in + size_t(x / 2) * 4;
            const int32_t y = yuyv ? pair[(x & 1) * 2] : pair[1 + (x & 1) * 2];
            const int32_t u = yuyv ? pair[1] : pair[0];
            const int32_t v = yuyv ? pair[3] : pair[2];
            yuvToBgr(y, u, v, out + size_t(x) * 3);
        }
        break;
    }
    }
}

// The driver's answers to the mode listing.
class V4l2Query final : public CameraDeviceQuery {
public:
    explicit V4l2Query(int fd) : m_fd(fd) {}

    std::vector<uint32_t> formats() override
    {
        std::vector<uint32_t> out;
        v4l2_fmtdesc desc {};
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The driver ends the list by refusing an index; the limit of 64 ends it even if the
        // driver never does.
        for (desc.index = 0; desc.index < 64 && xioctl(m_fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index)
            out.push_back(desc.pixelformat);
        return out;
    }

    CameraFrameSizes sizes(uint32_t fourcc) override
    {
        CameraFrameSizes out;
        v4l2_frmsizeenum size {};
        size.pixel_format = fourcc;
        for (size.index = 0; size.index < 256 && xioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                out.sizes.push_back({clampSide(size.discrete.width), clampSide(size.discrete.height)});
                continue;
            }
            // Stepwise and continuous sizes are one range, the only answer.
            const v4l2_frmsize_stepwise& r = size.stepwise;
            out.range = true;
            out.scaling = {clampSide(r.min_width), clampSide(r.min_height), clampSide(r.max_width),
                           clampSide(r.max_height), clampSide(r.step_width), clampSide(r.step_height)};
            // Discrete sizes collected before a range are dropped, so the answer is one kind or
            // the other.
            out.sizes.clear();
            break;
        }
        return out;
    }

    std::vector<double> rates(uint32_t fourcc, int32_t width, int32_t height) override
    {
        std::vector<double> out;
        v4l2_frmivalenum interval {};
        interval.pixel_format = fourcc;
        interval.width = uint32_t(width);
        interval.height = uint32_t(height);
        for (interval.index = 0; interval.index < 64 && xioctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0;
             ++interval.index) {
            // A range of intervals offers its shortest, the fastest rate.
            const v4l2_fract& f =
                interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
            // An interval is seconds per frame, so the rate is its inverse: 1/30 gives 30,
            // 1001/30000 about 29.97. A zero numerator cannot be divided by and is passed over.
            if (f.numerator != 0)
                out.push_back(double(f.denominator) / f.numerator);
            if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                break;
        }
        return out;
    }

private:
    // Caps the driver's unsigned value at 1048576, so the cast to int32_t cannot turn negative.
    static int32_t clampSide(uint32_t v) { return int32_t(std::min<uint32_t>(v, 1u << 20)); }
    int m_fd;
};

// Capture is set up by open, configure, mapBuffers and streamOn in that order, and release undoes
// the opening, mapping and streaming. The capture thread uses the descriptor, buffers and sink
// without a lock, so they change only while it is not running; m_running is written by the caller
// while the thread reads it, hence atomic.
class V4l2Camera final : public CameraSource {
public:
    V4l2Camera(std::string path, std::string name) : m_path(std::move(path)), m_name(std::move(name)) {}
    ~V4l2Camera() override { stop(); }

    std::string name() const override { return m_name; }

    std::vector<CameraMode> modes() override
    {
        listModes();
        return m_modes;
    }

    bool start(const CameraMode& mode, CameraFrameSink sink) override
    {
        // Ends any earlier capture and closes the device, so configuration begins on a fresh
        // descriptor with no buffers left from before.
        stop();
        listModes();
        if (!sink || mode.width <= 0 || mode.height <= 0)
            return false;
        // The format of the mode asked for, else of a listed mode of its size and rate,
        // else the best format at all.
        uint32_t format = 0;
        for (const CameraMode& m : m_modes)
            if (m.fourcc == mode.fourcc) {
                format = m.fourcc;
                break;
            }
        // format stays 0 until a search succeeds, so this loop and the fallback after it leave an
        // earlier choice alone.
        for (const CameraMode& m : m_modes)
            if (!format && m.width == mode.width && m.height == mode.height && m.fps == mode.fps)
                format = m.fourcc;
        if (!format && !m_modes.empty())
            format = m_modes.front().fourcc;
        if (!format || !open())
            return false;
        // The steps build on one another: buffers are sized by the format, and streaming starts
        // with buffers already queued. A failure in any of them goes through release, which copes
        // with a half-finished setup.
        if (!configure(mode, format) || !mapBuffers() || !streamOn()) {
            release();
            return false;
        }
        m_sink = std::move(sink);
        // Set before the thread starts, or run could find it false and end at once.
        m_running = true;
        if (!platform::startThread(m_thread, [this] { run(); })) {
            m_running = false;
            m_sink = nullptr;
            release();
            return false;
        }
        return true;
    }

    void stop() override
    {
        // The thread stays joinable even when run has ended by itself after a device error, so it
        // is still joined. Joining comes before release, which unmaps the memory and closes the
        // descriptor that run uses.
        if (m_thread.joinable()) {
            m_running = false;
            m_thread.join();
        }
        m_sink = nullptr;
        release();
    }

private:
    bool open()
    {
        if (m_fd >= 0)
            return true;
        m_fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return m_fd >= 0;
    }

    void listModes()
    {
        // m_listed is set only after a successful open, so a device that could not be opened is
        // tried again next time, while a finished listing is kept even after the device is closed.
        if (m_listed || !open())
            return;
        m_listed = true;
        V4l2Query query(m_fd);
        m_modes = listCameraModes(query);
    }

    bool configure(const CameraMode& mode, uint32_t format)
    {
        v4l2_format fmt {};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = uint32_t(mode.width);
        fmt.fmt.pix.height = uint32_t(mode.height);
        fmt.fmt.pix.pixelformat = format;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        // The driver may adjust the size and format it was asked for and writes its choice back
        // into fmt; from here on only those values count.
        if (xioctl(m_fd, VIDIOC_S_FMT, &fmt) != 0)
            return false;
        // What the driver settled on is what its buffers hold: checked before it is read.
        const v4l2_pix_format& p = fmt.fmt.pix;
        if ((!isPackedCameraFormat(p.pixelformat) && !isJpegCameraFormat(p.pixelformat)) || p.width == 0 ||
            p.height == 0 || p.width > 8192 || p.height > 8192)
            return false;
        const uint64_t minLine = isPackedCameraFormat(p.pixelformat) ? rowBytesOf(p.pixelformat, p.width) : 0;
        m_format = p.pixelformat;
        m_width = int32_t(p.width);
        m_height = int32_t(p.height);
        // A packed row reported shorter than its pixels need is raised to the minimum: YUYV 640
        // wide with 0 bytes per line becomes 1280. For JPEG the minimum is 0, since it has no rows
        // of fixed size.
        m_bytesPerLine = p.bytesperline >= minLine ? p.bytesperline : uint32_t(minLine);
        if (mode.fps > 0) {
            v4l2_streamparm parm {};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            parm.parm.capture.timeperframe.numerator = 1;
            parm.parm.capture.timeperframe.denominator = uint32_t(mode.fps);
            xioctl(m_fd, VIDIOC_S_PARM, &parm);  // a driver without rate control keeps its own
        }
        // JPEG frames go to the sink straight from the mapped buffer, so only packed formats need
        // room for converted rows.
        if (isPackedCameraFormat(m_format))
            m_frame.assign(size_t(m_width) * size_t(m_height) * 3, 0);
        return true;
    }

    bool mapBuffers()
    {
        v4l2_requestbuffers req {};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_REQBUFS, &req) != 0 || req.count < 1)
            return false;
        for (uint32_t i = 0; i < req.count && i < 8; ++i) {
            v4l2_buffer buf {};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(m_fd, VIDIOC_QUERYBUF, &buf) != 0)
                return false;
            void* p = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
            if (p == MAP_FAILED)
                return false;
            // Recorded before it is queued, so release unmaps it even if queuing fails.
            m_buffers.push_back({p, buf.length});
            if (xioctl(m_fd, VIDIOC_QBUF, &buf) != 0)
                return false;
        }
        return true;
    }

    bool streamOn()
    {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd, VIDIOC_STREAMON, &type) != 0)
            return false;
        m_streaming = true;
        return true;
    }

    // Works from any stage of setup: a part is undone only if it was done, and a second call finds
    // nothing to do. The descriptor is closed last because stopping the stream needs it.
    void release()
    {
        if (m_streaming) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(m_fd, VIDIOC_STREAMOFF, &type);
            m_streaming = false;
        }
        for (const Buffer& b : m_buffers)
            munmap(b.start, b.length);
        m_buffers.clear();
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    void run()
    {
        while (m_running) {
            pollfd pfd {m_fd, POLLIN, 0};
            // The 100 ms limit lets the loop see m_running turn false when no frames arrive; a
            // timeout and a failed poll both just go round again.
            if (poll(&pfd, 1, 100) <= 0)
                continue;
            v4l2_buffer buf {};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            if (xioctl(m_fd, VIDIOC_DQBUF, &buf) != 0) {
                if (errno == EAGAIN)
                    continue;
                break;  // the device went away
            }
            // A buffer shorter than the picture, or flagged damaged, is not shown; a JPEG
            // picture goes up as it is (its receiver decodes it and drops a damaged one).
            if (buf.index < m_buffers.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR)) {
                const uint8_t* bytes = static_cast<const uint8_t*>(m_buffers[buf.index].start);
                // bytesused comes from the driver, so it is limited to what was mapped before any
                // byte is read.
                const size_t length = std::min<size_t>(buf.bytesused, m_buffers[buf.index].length);
                CameraFrameData frame;
                frame.width = m_width;
                frame.height = m_height;
                if (isJpegCameraFormat(m_format)) {
                    frame.kind = CameraPicture::Jpeg;
                    frame.pixels = bytes;
                    frame.length = length;
                } else if (convertCameraPicture(m_format, bytes, length, m_width, m_height, m_bytesPerLine, m_frame)) {
                    frame.pixels = m_frame.data();
                }
                // A picture that conversion refused or an empty JPEG skips the sink, yet its
                // buffer is still queued again below.
                if (frame.pixels && (frame.kind == CameraPicture::Rows || frame.length > 0)) {
                    timespec ts {};
                    clock_gettime(CLOCK_MONOTONIC, &ts);
                    frame.timeMs = uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
                    frame.adaptRate = true;
                    m_sink(frame);
                }
            }
            // Hands the buffer back to be filled again; without this the driver would run out of
            // buffers. A JPEG frame's pixels point into it, so the sink has to be done with them
            // when it returns.
            if (xioctl(m_fd, VIDIOC_QBUF, &buf) != 0)
                break;
        }
    }

    struct Buffer {
        void* start;
        size_t length;
    };
    std::string m_path, m_name;
    int m_fd = -1;
    bool m_listed = false;
    bool m_streaming = false;
    std::vector<CameraMode> m_modes;
    std::vector<Buffer> m_buffers;
    uint32_t m_format = 0;
    int32_t m_width = 0, m_height = 0;
    uint32_t m_bytesPerLine = 0;
    std::vector<uint8_t> m_frame;
    CameraFrameSink m_sink;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

// Devices are looked for once, at the first call, and the list then stays as it was, so an index
// keeps naming the same device node for the life of this object.
class V4l2CameraSystem final : public CameraSystem {
public:
    int32_t deviceCount() override
    {
        enumerate();
        return int32_t(m_devices.size());
    }
    std::unique_ptr<CameraSource> open(int32_t index) override
    {
        enumerate();
        if (index < 0 || size_t(index) >= m_devices.size())
            return nullptr;
        return std::make_unique<V4l2Camera>(m_devices[size_t(index)].first, m_devices[size_t(index)].second);
    }

private:
    // The video nodes in number order that capture video; each one's card name.
    void enumerate()
    {
        if (m_enumerated)
            return;
        m_enumerated = true;
        std::vector<int> numbers;
        if (DIR* dir = opendir("/dev")) {
            while (dirent* e = readdir(dir)) {
                if (std::strncmp(e->d_name, "video", 5) != 0)
                    continue;
                char* end = nullptr;
                const long n = std::strtol(e->d_name + 5, &end, 10);
                // The rest of the name must be a number and nothing else: "video0" and "video12"
                // pass, "video" and "video1a" do not.
                if (end != e->d_name + 5 && *end == 0 && n >= 0 && n < 1024)
                    numbers.push_back(int(n));
            }
            closedir(dir);
        }
        // readdir promises no order; sorting numbers rather than names puts video2 before video10.
        std::sort(numbers.begin(), numbers.end());
        for (int n : numbers) {
            const std::string path = "/dev/video" + std::to_string(n);
            const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            v4l2_capability cap {};
            if (xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
                // capabilities describes the whole physical device and device_caps this node
                // alone, so the node's own flags are used when the driver supplies them.
                const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
                if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
                    const char* card = reinterpret_cast<const char*>(cap.card);
                    // The card name is a fixed array; the bounded length stops at its end if no
                    // zero is found.
                    m_devices.emplace_back(path, std::string(card, strnlen(card, sizeof cap.card)));
                }
            }
            ::close(fd);
        }
    }

    bool m_enumerated = false;
    std::vector<std::pair<std::string, std::string>> m_devices;
};

}  // namespace

bool convertCameraPicture(uint32_t fourcc, const uint8_t* bytes, size_t length, int32_t width, int32_t height,
                          uint32_t bytesPerLine, std::vector<uint8_t>& out)
{
    // The refusals all come before out is resized, so a false result leaves it as it was.
    if (!bytes || !isPackedCameraFormat(fourcc) || width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return false;
    const uint64_t rowBytes = rowBytesOf(fourcc, uint64_t(width));
    // The last row needs no padding: 4 by 3 YUYV with 16 bytes per line needs 16 * 2 + 8 = 40
    // bytes. The arithmetic is 64-bit, so a large bytesPerLine cannot wrap past the test.
    if (bytesPerLine < rowBytes || uint64_t(bytesPerLine) * uint64_t(height - 1) + rowBytes > length)
        return false;
    out.resize(size_t(width) * size_t(height) * 3);
    // Row 0 of the device's picture, its top, lands in the last row of out, which gives the
    // bottom-up order.
    for (int32_t y = 0; y < height; ++y)
        convertRow(fourcc, bytes + size_t(y) * bytesPerLine, out.data() + size_t(height - 1 - y) * size_t(width) * 3,
                   width);
    return true;
}

std::unique_ptr<CameraSystem> makeV4l2CameraSystem()
{
    return std::make_unique<V4l2CameraSystem>();
}

}  // namespace vx::platform
