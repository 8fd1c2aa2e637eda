/*
 * Adapts the SDL audio classes to the wave device interfaces and picks the sound system to use.
 * Each device owns its SDL object through a unique_ptr whose null state means closed, and write,
 * reset, start and stop do nothing while it is null. Captured bytes pass from SDL through deliver
 * into the buffered input base.
 */
#include "media/sound/SdlWaveSystem.h"

#include "media/sound/NullWaveDevice.h"
#include "platform/SdlAudio.h"

#include <atomic>

namespace vx {

namespace {

class SdlWaveOutDevice final : public WaveOutDevice {
public:
    ~SdlWaveOutDevice() override { close(); }

    bool open(const WaveFormat& format, DoneCallback done) override
    {
        if (m_output)
            return true;
        m_output = SdlAudioOutput::open(format.rate, format.channels, format.bitsPerSample, std::move(done));
        return m_output != nullptr;
    }
    bool isOpen() const override { return m_output != nullptr; }
    void write(const uint8_t* data, uint32_t length, uint32_t tag) override
    {
        if (m_output)
            m_output->write(data, length, tag);
    }
    void reset() override
    {
        if (m_output)
            m_output->reset();
    }
    // Destroys the output, unlike reset() above, which leaves it open.
    void close() override { m_output.reset(); }

private:
    std::unique_ptr<SdlAudioOutput> m_output;
};

class SdlWaveInDevice final : public BufferedWaveIn {
public:
    ~SdlWaveInDevice() override { close(); }

    bool open(uint32_t deviceIndex, const WaveFormat& format, DataCallback filled) override
    {
        // The callback is set before the capture exists, since bytes may reach deliver as soon as
        // it does.
        setCallback(std::move(filled));
        m_capture = SdlAudioCapture::open(deviceIndex, format.rate, format.channels, format.bitsPerSample,
                                          [this](const uint8_t* bytes, uint32_t length) { deliver(bytes, length); });
        return m_capture != nullptr;
    }
    bool isOpen() const override { return m_capture != nullptr; }
    void start() override
    {
        if (m_capture)
            m_capture->setRunning(true);
    }
    void stop() override
    {
        if (m_capture)
            m_capture->setRunning(false);
    }
    void close() override
    {
        // The capture's callback points at this object, so the capture goes before the base is
        // reset.
        m_capture.reset();
        reset();
    }

private:
    std::unique_ptr<SdlAudioCapture> m_capture;
};

}  // namespace

std::unique_ptr<WaveOutDevice> SdlWaveSystem::createOutput() { return std::make_unique<SdlWaveOutDevice>(); }

std::unique_ptr<WaveInDevice> SdlWaveSystem::createInput() { return std::make_unique<SdlWaveInDevice>(); }

std::vector<std::string> SdlWaveSystem::inputDeviceNames() { return sdlCaptureDeviceNames(); }

std::unique_ptr<WaveSystem> createDefaultWaveSystem(std::string* whyNone)
{
    std::string why;
    if (sdlOutputDeviceOpens(why))
        return std::make_unique<SdlWaveSystem>();
    // whyNone is written only on this path, and with text even when the probe gave none.
    if (whyNone)
        *whyNone = why.empty() ? std::string("no sound device opens") : why;
    return std::make_unique<NullWaveSystem>();
}

}  // namespace vx
