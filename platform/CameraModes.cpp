// A device's capture modes from what its enumeration answers: which formats are taken,
// which sizes of a range are offered, and which format serves a size and rate.

#include "platform/CameraSource.h"

#include <algorithm>

namespace vx::platform {

namespace {

constexpr int32_t kMaxSide = 8192;
// More modes than any camera has: a driver that answers without end is not listed further.
constexpr size_t kMaxModes = 2048;

constexpr uint32_t kBgr24 = cameraFourcc('B', 'G', 'R', '3');
constexpr uint32_t kRgb24 = cameraFourcc('R', 'G', 'B', '3');
constexpr uint32_t kYuyv = cameraFourcc('Y', 'U', 'Y', 'V');
constexpr uint32_t kUyvy = cameraFourcc('U', 'Y', 'V', 'Y');
constexpr uint32_t kMjpeg = cameraFourcc('M', 'J', 'P', 'G');
constexpr uint32_t kJpeg = cameraFourcc('J', 'P', 'E', 'G');

// Preference when a size and rate are offered in several formats: converted without loss
// first, then the packed YUV formats, then the pictures that must be decoded.
int32_t formatRank(uint32_t f)
{
    switch (f) {
    case kBgr24: return 0;
    case kRgb24: return 1;
    case kYuyv: return 2;
    case kUyvy: return 3;
    case kMjpeg: return 4;
    default: return 5;
    }
}

// The picture sizes cameras commonly give, offered from a range where the range has them.
constexpr std::pair<int32_t, int32_t> kCommonSizes[] = {
    {160, 120},  {176, 144},  {320, 240},   {352, 288},   {640, 360},   {640, 480},   {800, 600},
    {1024, 768}, {1280, 720}, {1280, 960},  {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160},
};

bool onGrid(int32_t v, int32_t min, int32_t max, int32_t step) { return v >= min && v <= max && (v - min) % step == 0; }

// The sizes offered from a range: its smallest, the common sizes on its steps, its largest
// (the last step within it). False when the range describes no size.
bool rangeSizes(const CameraScaling& in, CameraScaling& range, std::vector<std::pair<int32_t, int32_t>>& out)
{
    range = in;
    range.stepWidth = std::max(1, range.stepWidth);
    range.stepHeight = std::max(1, range.stepHeight);
    if (range.minWidth < 1 || range.minHeight < 1 || range.minWidth > kMaxSide || range.minHeight > kMaxSide ||
        range.maxWidth < range.minWidth || range.maxHeight < range.minHeight)
        return false;
    range.maxWidth = std::min(range.maxWidth, kMaxSide);
    range.maxHeight = std::min(range.maxHeight, kMaxSide);
    range.maxWidth -= (range.maxWidth - range.minWidth) % range.stepWidth;
    range.maxHeight -= (range.maxHeight - range.minHeight) % range.stepHeight;
    out.push_back({range.minWidth, range.minHeight});
    for (const auto& [w, h] : kCommonSizes)
        if (onGrid(w, range.minWidth, range.maxWidth, range.stepWidth) &&
            onGrid(h, range.minHeight, range.maxHeight, range.stepHeight) && out.back() != std::make_pair(w, h))
            out.push_back({w, h});
    if (out.back() != std::make_pair(range.maxWidth, range.maxHeight))
        out.push_back({range.maxWidth, range.maxHeight});
    return true;
}

}  // namespace

bool isPackedCameraFormat(uint32_t f) { return f == kYuyv || f == kUyvy || f == kRgb24 || f == kBgr24; }

bool isJpegCameraFormat(uint32_t f) { return f == kMjpeg || f == kJpeg; }

std::vector<CameraMode> listCameraModes(CameraDeviceQuery& device)
{
    std::vector<CameraMode> found;
    for (uint32_t format : device.formats()) {
        if (!isPackedCameraFormat(format) && !isJpegCameraFormat(format))
            continue;
        const CameraFrameSizes offered = device.sizes(format);
        CameraMode base;
        base.fourcc = format;
        std::vector<std::pair<int32_t, int32_t>> sizes;
        if (offered.range) {
            if (!rangeSizes(offered.scaling, base.scaling, sizes))
                continue;
            // A range of one size scales nowhere.
            base.scales = base.scaling.minWidth < base.scaling.maxWidth || base.scaling.minHeight < base.scaling.maxHeight;
            if (!base.scales)
                base.scaling = {};
        } else {
            for (const auto& [w, h] : offered.sizes)
                if (w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide)
                    sizes.push_back({w, h});
        }
        for (const auto& [w, h] : sizes) {
            CameraMode mode = base;
            mode.width = w;
            mode.height = h;
            std::vector<int32_t> rates;
            for (double fps : device.rates(format, w, h))
                if (fps >= 0.5 && fps <= 1000 && std::find(rates.begin(), rates.end(), int32_t(fps + 0.5)) == rates.end())
                    rates.push_back(int32_t(fps + 0.5));
            if (rates.empty())
                rates.push_back(30);
            for (int32_t fps : rates) {
                mode.fps = fps;
                if (found.size() < kMaxModes)
                    found.push_back(mode);
            }
        }
    }
    // One mode per size and rate, in the format taken best.
    std::stable_sort(found.begin(), found.end(),
                     [](const CameraMode& a, const CameraMode& b) { return formatRank(a.fourcc) < formatRank(b.fourcc); });
    std::vector<CameraMode> modes;
    for (const CameraMode& f : found) {
        const bool listed = std::any_of(modes.begin(), modes.end(), [&](const CameraMode& m) {
            return m.width == f.width && m.height == f.height && m.fps == f.fps;
        });
        if (!listed)
            modes.push_back(f);
    }
    return modes;
}

}  // namespace vx::platform
