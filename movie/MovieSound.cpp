/*
 * Plays event sounds and timeline stream sounds through a mixer. An event sound gets a decoder
 * source attached to its character, and a fresh channel for each start. A stream needs its head
 * first; its blocks are then copied into a queue that the channel's feed drains one block at a
 * time. The queue and its flags are shared with that feed, so they are touched under the sound
 * lock. After each tick, dispatchSoundComplete decides whether a stream is cut off or may play its
 * queue out.
 */
#include "movie/MovieSound.h"

#include "movie/Character.h"
#include "movie/StreamReader.h"
#include "movie/Timeline.h"

#include <algorithm>
#include <mutex>

namespace vx {

namespace {

// Assembles the bytes low first, so p needs no alignment: 44 AC 00 00 in hex gives 44100.
uint32_t readU32At(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The decoder source of a sound character, kept on the character so that it lives as
// long as the definition; its channels stop when it goes.
class SoundPayload final : public CharacterPayload, public SoundCharacter {
public:
    SoundPayload(Mixer& mixer, const Character& c) : m_mixer(mixer)
    {
        sound.format = c.shapeFlags;
        sound.data = c.data;
        sound.length = c.dataLength > 0 ? static_cast<uint32_t>(c.dataLength) : 0;
        // The sample count precedes the data (and the MP3 seek count); a definition cut
        // short before its data has none and plays nothing.
        const bool mp3 = soundCoding(sound.format) == kSoundMp3;
        if (sound.length > 0 && c.data) {
            // For MP3 the count sits at data-6 to data-3 and the seek count at data-2 and data-1;
            // for other codings the count sits directly before the data.
            sound.sampleCount = readU32At(c.data - (mp3 ? 6 : 4));
            if (mp3)
                sound.seekSamples = static_cast<uint16_t>(c.data[-2] | c.data[-1] << 8);
        }
        m_linkage = c.exportName;
    }
    // Channels hold a raw pointer to this sound, so they must stop before it is destroyed.
    ~SoundPayload() override { m_mixer.stopChannelsOf(&sound); }

    const char* linkageName() const override { return m_linkage; }
    bool belongsToMovie() const override { return true; }

    SoundData sound;

private:
    Mixer& m_mixer;
    const char* m_linkage = nullptr;
};

}  // namespace

// A timeline's stream sound: the head's formats and the blocks its frames have met,
// waiting to be played.
class MovieSound::Stream final : public SoundStreamFeed {
public:
    // Answers false when no block is queued, leaving the channel as it was. Otherwise one block
    // becomes the channel's current sound and its decoder restarts on it.
    bool feed(SoundChannel& channel) override
    {
        if (m_blocks.empty())
            return false;
        // The block is moved into a member because m_sound.data points into its bytes until the
        // next feed replaces them.
        m_current = std::move(m_blocks.front());
        m_blocks.pop_front();
        const bool mp3 = soundCoding(streamFormat) == kSoundMp3;
        const uint8_t* p = m_current.data();
        size_t n = m_current.size();
        m_sound.format = streamFormat;
        m_sound.seekSamples = 0;
        channel.blockSeek = 0;
        channel.seekPending = false;
        if (mp3) {
            // The block starts with its sample count and seek samples.
            uint32_t count = 0;
            int16_t seek = 0;
            if (n >= 4) {
                count = uint32_t{p[0]} | uint32_t{p[1]} << 8;
                seek = static_cast<int16_t>(p[2] | p[3] << 8);
                p += 4;
                n -= 4;
            } else {
                // A block too short for its four-byte header counts as zero samples and zero
                // bytes.
                n = 0;
            }
            m_sound.sampleCount = count;
            channel.blockSeek = seek;
            channel.seekPending = true;
        } else if (soundCoding(streamFormat) >= kSoundSpeech16k) {
            // The count follows from the block's size, four samples to a byte: 128 bytes give 512.
            m_sound.sampleCount = static_cast<uint32_t>(n * 256 / 64);
        } else {
            m_sound.sampleCount = samplesPerBlock;
        }
        m_sound.data = p;
        m_sound.length = static_cast<uint32_t>(n);
        if (channel.decoder)
            channel.decoder->start(&m_sound, false);
        // Capped so that a large unsigned count can't turn negative in the signed field.
        channel.available = static_cast<int32_t>(std::min<uint32_t>(m_sound.sampleCount, 0x7FFFFFFF));
        return true;
    }

    // Both conditions are needed: blocks still queued after the timeline ran out of them are
    // played first.
    bool streamStopped() const override { return m_stopped && m_blocks.empty(); }

    // Called with the sound lock held.
    void push(const uint8_t* body, int32_t length)
    {
        // The bytes are copied, since the feed reads them later on another thread. A negative
        // length queues an empty block.
        m_blocks.emplace_back(body, body + std::max(length, 0));
        m_pushed = true;
        m_stopped = false;
    }

    // Describes the format for starting a channel before any data is attached; feed later
    // overwrites the sample count, data and length. MP3 blocks carry their own counts, so 1 stands
    // in until then.
    SoundData& firstBlock()
    {
        m_sound.format = streamFormat;
        m_sound.sampleCount = soundCoding(streamFormat) == kSoundMp3 ? 1 : samplesPerBlock;
        m_sound.data = nullptr;
        m_sound.length = 0;
        return m_sound;
    }

    void clearBlocks() { m_blocks.clear(); }

    uint8_t playbackFormat = 11;
    uint8_t streamFormat = 0;
    uint16_t samplesPerBlock = 0;
    bool hasHead = false;
    SoundChannel* channel = nullptr;  // counted
    // The frame last examined by dispatchSoundComplete, so that several ticks on one frame count
    // once.
    int32_t checkedFrame = -1;
    // Set by push and cleared when dispatchSoundComplete examines a new frame.
    bool m_pushed = false;
    bool m_stopped = false;

private:
    std::deque<std::vector<uint8_t>> m_blocks;
    std::vector<uint8_t> m_current;
    SoundData m_sound;
};

MovieSound::MovieSound(Mixer& mixer, SoundLock& lock) : m_mixer(mixer), m_lock(lock) {}

MovieSound::~MovieSound()
{
    stopAllSounds();
}

// Gives up the stream's counted reference to its channel. Queued blocks stay; callers that want
// them gone clear them separately.
void MovieSound::stopStream(Stream& stream)
{
    if (!stream.channel)
        return;
    stream.channel->stop();
    stream.channel->release();
    stream.channel = nullptr;
}

void MovieSound::stopAllSounds()
{
    // Each channel's feed points at its Stream, so the channels stop before the map destroys the
    // streams.
    for (auto& [timeline, stream] : m_streams)
        stopStream(*stream);
    m_streams.clear();
    m_mixer.stopAll();
}

void MovieSound::forgetTimeline(Timeline& timeline)
{
    auto it = m_streams.find(&timeline);
    if (it != m_streams.end()) {
        stopStream(*it->second);
        m_streams.erase(it);
    }
    m_mixer.stopClipSounds(&timeline, nullptr);
}

void MovieSound::dispatchSoundComplete()
{
    // After the frames of a tick: a stopped timeline stops its stream at once; one that
    // moved on to a frame without a block (its sound ended) lets the queue play out.
    for (auto& [timeline, stream] : m_streams) {
        Stream& s = *stream;
        if (!s.channel)
            continue;
        if (!timeline->playing() || s.channel->finished) {
            stopStream(s);
            std::lock_guard<SoundLock> guard(m_lock);
            s.clearBlocks();
            continue;
        }
        const int32_t frame = timeline->frame();
        if (frame == s.checkedFrame)
            continue;
        std::lock_guard<SoundLock> guard(m_lock);
        // Example: a block on frame 3 starts the channel and sets checkedFrame to 3, so m_pushed
        // survives until the check on frame 4 clears it. If frames 4 and 5 bring no block, the
        // check on frame 5 sets m_stopped. A later block would reset it through push.
        if (!s.m_pushed)
            s.m_stopped = true;
        s.m_pushed = false;
        s.checkedFrame = frame;
    }
}

void MovieSound::startSound(Timeline& timeline, Character* c, const SoundInfo& info)
{
    if (!c || !SoundDecoder::isSupportedFormat(c->shapeFlags))
        return;
    // Made on the first start and shared by later ones, so all channels of a character point at
    // the same SoundData.
    if (!c->payload)
        c->payload = new SoundPayload(m_mixer, *c);
    // A character may already carry a payload of another kind; it then plays nothing.
    auto* payload = dynamic_cast<SoundPayload*>(c->payload);
    if (!payload)
        return;
    SoundChannel* channel = new SoundChannel;
    channel->startedBy = &timeline;
    channel->character = payload;
    channel->sound = &payload->sound;
    channel->syncFlags = info.syncFlags;
    channel->inPoint = info.inPoint;
    // Without flag 2 the out point is the largest int32, so it sets no practical limit.
    channel->outPoint = (info.flags & 2) ? info.outPoint : 0x7FFFFFFF;
    channel->loops = info.loopCount;
    channel->envelope.count = static_cast<uint32_t>(info.envelopeCount);
    for (int i = 0; i < info.envelopeCount; ++i)
        channel->envelope.points[i] = SoundEnvelopePoint{info.envelope[i].position, info.envelope[i].left,
                                                         info.envelope[i].right};
    m_mixer.startSound(channel, static_cast<uint32_t>(std::max(timeline.version(), 0)));
    // Drops the reference held here since creation; event channels are not tracked by this class
    // afterwards.
    channel->release();
}

void MovieSound::streamSoundHead(Timeline& timeline, const uint8_t* body, int32_t length)
{
    // A repeated head reuses the timeline's Stream, but stops its channel first because the format
    // may change. Fields the body is too short for become 0.
    auto& slot = m_streams[&timeline];
    if (!slot)
        slot = std::make_unique<Stream>();
    Stream& s = *slot;
    stopStream(s);
    s.playbackFormat = length > 0 ? body[0] : 0;
    s.streamFormat = length > 1 ? body[1] : 0;
    s.samplesPerBlock = length > 3 ? static_cast<uint16_t>(body[2] | body[3] << 8) : 0;
    s.hasHead = true;
}

void MovieSound::streamSoundBlock(Timeline& timeline, const uint8_t* body, int32_t length)
{
    auto it = m_streams.find(&timeline);
    // Blocks are dropped before a head has arrived and while the timeline stands still.
    if (it == m_streams.end() || !it->second->hasHead || !timeline.playing())
        return;
    Stream& s = *it->second;
    if (!SoundDecoder::isSupportedFormat(s.streamFormat))
        return;
    // A finished channel is released so that this block starts a new one below.
    if (s.channel && s.channel->finished)
        stopStream(s);
    if (!s.channel) {
        // The first block met while playing starts the channel; it then takes this and
        // every later block through the feed.
        SoundChannel* channel = new SoundChannel;
        channel->startedBy = &timeline;
        channel->feed = &s;
        channel->sound = &s.firstBlock();
        s.checkedFrame = timeline.frame();
        {
            // The block is queued before the start so that the feed has data at its first request.
            // The guard's scope ends before the mixer is called.
            std::lock_guard<SoundLock> guard(m_lock);
            s.push(body, length);
        }
        // On a result of 1 the reference passes to the stream, and stopStream releases it later.
        // On any other result it is released here and the queued block discarded.
        if (m_mixer.startSound(channel, static_cast<uint32_t>(std::max(timeline.version(), 0))) == 1) {
            s.channel = channel;
        } else {
            channel->release();
            std::lock_guard<SoundLock> guard(m_lock);
            s.clearBlocks();
        }
        return;
    }
    std::lock_guard<SoundLock> guard(m_lock);
    s.push(body, length);
}

bool MovieSound::streamPlaying(const Timeline& timeline) const
{
    auto it = m_streams.find(&timeline);
    return it != m_streams.end() && it->second->channel && !it->second->channel->finished;
}

}  // namespace vx
