#pragma once

// Decodes the JPEG pictures a camera delivers in its compressed modes into the frame rows
// the camera keeps: width x height pixels of 3 bytes (blue, green, red), bottom row first.
// The pictures come from a device: one that is not a whole JPEG picture of the size the
// device was set to (cut short, damaged where the decoder can tell, another size) is
// refused, and the caller keeps the picture it had.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vx::video {

class CameraPictureDecoder {
public:
    CameraPictureDecoder();
    ~CameraPictureDecoder();
    CameraPictureDecoder(const CameraPictureDecoder&) = delete;
    CameraPictureDecoder& operator=(const CameraPictureDecoder&) = delete;

    // Decodes one picture into rows(); false, with rows() unspecified, when it is refused.
    bool decode(const uint8_t* data, size_t length, int32_t width, int32_t height);
    const std::vector<uint8_t>& rows() const { return m_rows; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::vector<uint8_t> m_rows;
};

}  // namespace vx::video
