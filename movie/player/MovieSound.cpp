#include "movie/player/MovieSound.h"

#include "movie/records/Character.h"
#include "movie/player/CorePlayer.h"
#include "movie/display/Display.h"
#include "movie/player/MoviePlayer.h"
#include "movie/records/StreamReader.h"
#include "movie/records/TagCodes.h"
#include "runtime/Clock.h"
#include "movie/timeline/Timeline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

namespace vx {

namespace {

uint32_t readU32At(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The decoder source of a sound character, kept on the character so that it lives as
// long as the definition; its channels stop when it goes.
class SoundPayload final : public CharacterPayload, public SoundCharacter {
public:
    SoundPayload(Mixer& mixer, const Character& c) : m_mixer(mixer), m_character(c)
    {
        sound.format = c.shapeFlags;
        sound.data = c.data;
        sound.length = c.dataLength > 0 ? static_cast<uint32_t>(c.dataLength) : 0;
        // The sample count precedes the data (and the MP3 seek count); a definition cut
        // short before its data has none and plays nothing.
        const bool mp3 = soundCoding(sound.format) == kSoundMp3;
        if (sound.length > 0 && c.data) {
            sound.sampleCount = readU32At(c.data - (mp3 ? 6 : 4));
            if (mp3)
                sound.seekSamples = static_cast<uint16_t>(c.data[-2] | c.data[-1] << 8);
        }
        sound.convertsRate = mp3 && c.movie && MoviePlayer::of(c.movie)->holdsLoadedMp3();
        if (soundHasSpeechRate(sound.format)) {
            // Played stretched to a rate the mixer has, its count with it.
            sound.format = soundStretchedSpeechFormat(sound.format);
            sound.sampleCount = soundStretchedSpeechFrames(sound.sampleCount);
            sound.convertsRate = true;
        }
    }
    ~SoundPayload() override { m_mixer.stopChannelsOf(&sound); }

    // The name the sound is exported under now: an export may come after the sound first
    // played, or name it again.
    const char* linkageName() const override { return m_character.exportName; }
    bool belongsToMovie() const override { return true; }

    SoundData sound;

private:
    Mixer& m_mixer;
    const Character& m_character;  // owns this payload
};

// A channel started for a script Sound object keeps the object's link as long as it lives.
class LinkedSoundChannel final : public SoundChannel {
public:
    explicit LinkedSoundChannel(std::shared_ptr<SoundObjectLink> l) : link(std::move(l)) { soundObject = link.get(); }
    std::shared_ptr<SoundObjectLink> link;
};

}  // namespace

// A timeline's stream sound: the head's formats, where reading ahead has got to, and the
// queue of frames read ahead (each with its block, or none) waiting to be played.
class MovieSound::Stream final : public SoundStreamFeed {
public:
    // ---- The mixer's side, under the sound lock
    bool feed(SoundChannel& channel) override
    {
        if (m_hold || m_frames.empty()) {
            // Played out up to the timeline's end: the stream has ended.
            if (!m_hold && m_endQueued)
                m_playedOut = true;
            return false;
        }
        m_current = std::move(m_frames.front());
        m_frames.pop_front();
        const bool firstBlock = m_firstBlock;
        m_firstBlock = false;
        channel.blockSeek = 0;
        channel.seekPending = false;
        if (!m_current.hasBlock) {
            // A frame without a block: one block of silence that still moves the clock.
            m_sound.data = nullptr;
            m_sound.length = 0;
            m_sound.sampleCount = blockFrames();
            channel.available = 0;
            return true;
        }
        const uint8_t* p = m_current.bytes.data();
        size_t n = m_current.bytes.size();
        if (isMp3()) {
            // The block starts with its sample count and seek samples.
            uint32_t count = 0;
            int16_t seek = 0;
            if (n >= 4) {
                count = uint32_t{p[0]} | uint32_t{p[1]} << 8;
                seek = static_cast<int16_t>(p[2] | p[3] << 8);
                p += 4;
                n -= 4;
            } else {
                n = 0;
            }
            m_sound.sampleCount = count;
            channel.blockSeek = seek;
            channel.seekPending = true;
            // The block a channel starts with (at a jump, or the stream's start) may begin
            // before its frame's sound: its decoder drops those seek samples first. Later
            // blocks run on from the decoded sound before them.
            m_sound.seekSamples = firstBlock && seek > 0 ? static_cast<uint16_t>(seek) : 0;
        } else if (soundCoding(streamFormat) >= kSoundSpeech16k) {
            const uint32_t count = static_cast<uint32_t>(n * 256 / 64);
            m_sound.sampleCount = soundHasSpeechRate(streamFormat) ? soundStretchedSpeechFrames(count) : count;
        } else {
            m_sound.sampleCount = samplesPerBlock;
        }
        m_sound.data = p;
        m_sound.length = static_cast<uint32_t>(n);
        if (channel.decoder)
            channel.decoder->start(&m_sound, false);
        channel.available = static_cast<int32_t>(std::min<uint32_t>(m_sound.sampleCount, 0x7FFFFFFF));
        return true;
    }

    bool streamStopped() const override { return m_playedOut; }

    // ---- The UI thread's side
    bool isMp3() const { return soundCoding(streamFormat) == kSoundMp3; }
    // The format and the frames of a block as the mixer plays them: speech at 16 or 8 kHz
    // stretched to a rate it has.
    uint32_t playedFormat() const
    {
        return soundHasSpeechRate(streamFormat) ? soundStretchedSpeechFormat(streamFormat) : streamFormat;
    }
    uint32_t blockFrames() const
    {
        return soundHasSpeechRate(streamFormat) ? soundStretchedSpeechFrames(samplesPerBlock) : samplesPerBlock;
    }

    // The sound a new channel starts with, before its first block.
    SoundData& prepare(bool hold)
    {
        std::lock_guard<SoundLock> guard(*lock);
        m_frames.clear();
        m_endQueued = false;
        m_playedOut = false;
        m_hold = hold;
        m_firstBlock = true;
        m_sound = SoundData{};
        m_sound.format = playedFormat();
        m_sound.convertsRate = convertsRate || soundHasSpeechRate(streamFormat);
        // MP3 blocks carry their own counts; the head's count only paces the clock.
        m_sound.sampleCount = isMp3() ? std::max<uint32_t>(samplesPerBlock, 1) : blockFrames();
        return m_sound;
    }

    struct Frame {
        bool hasBlock = false;
        std::vector<uint8_t> bytes;
    };

    // Hands frames read ahead to the mixer; `ended`: the timeline's end follows them.
    void queue(std::vector<Frame>& frames, bool ended)
    {
        std::lock_guard<SoundLock> guard(*lock);
        for (Frame& f : frames)
            m_frames.push_back(std::move(f));
        frames.clear();
        if (ended)
            m_endQueued = true;
    }

    void release()
    {
        std::lock_guard<SoundLock> guard(*lock);
        m_hold = false;
    }

    void clear()
    {
        std::lock_guard<SoundLock> guard(*lock);
        m_frames.clear();
        m_hold = false;
    }

    bool playedOut() const { return m_playedOut; }

    SoundLock* lock = nullptr;
    uint8_t playbackFormat = 11;
    uint8_t streamFormat = 0;
    uint16_t samplesPerBlock = 0;
    bool convertsRate = false;  // a loaded MP3's stream
    bool hasHead = false;
    SoundChannel* channel = nullptr;  // counted
    // Where reading ahead has got to: the next tag's position, the frame it belongs to,
    // whether that frame has given its block, and whether the end was met.
    int32_t scanPosition = 0;
    int32_t scanFrame = 0;
    bool scanBlockInFrame = false;
    bool scanEnded = false;
    // The stream played out (or failed) and stays silent until it is stopped.
    bool ended = false;
    // A main timeline's stream waits out the buffer time before it plays.
    bool buffering = false;
    int32_t startFrame = 0;

private:
    std::deque<Frame> m_frames;
    Frame m_current;
    SoundData m_sound;
    bool m_hold = false;
    bool m_firstBlock = false;  // the next block fed is the channel's first
    bool m_endQueued = false;
    std::atomic<bool> m_playedOut{false};
};

MovieSound::MovieSound(Mixer& mixer, SoundLock& lock) : m_mixer(mixer), m_lock(lock) {}

MovieSound::~MovieSound()
{
    for (auto& [timeline, stream] : m_streams)
        stopStream(*stream);
    m_streams.clear();
    // Nothing the mixer holds may point at this player's timelines once it is gone.
    for (auto& [timeline, shape] : m_shapes) {
        m_mixer.stopClipSounds(timeline, nullptr);
        m_mixer.forgetTimeline(shape.get(), nullptr);
    }
    m_shapes.clear();
}

bool MovieSound::exemptFromSync(const Timeline& timeline)
{
    const MoviePlayer* movie = timeline.movie();
    return movie && movie->exemptFromSoundSync();
}

MovieSound::Stream* MovieSound::streamOf(const Timeline* timeline) const
{
    auto it = m_streams.find(timeline);
    return it == m_streams.end() ? nullptr : it->second.get();
}

bool MovieSound::streamActive(const Stream& s) const
{
    return s.channel && !s.channel->finished && !s.playedOut() && !s.ended;
}

void MovieSound::stopStream(Stream& stream)
{
    if (stream.channel) {
        stream.channel->stop();
        stream.channel->release();
        stream.channel = nullptr;
    }
    stream.clear();
}

void MovieSound::stopAllSounds()
{
    // Each stream falls silent until its timeline stops, jumps or meets its head again;
    // the head it has read stays known, so the next block after that plays.
    for (auto& [timeline, stream] : m_streams) {
        stopStream(*stream);
        stream->ended = true;
        stream->buffering = timeline->isMainTimeline();
    }
    m_sync = nullptr;
    m_mixer.stopAll();
}

void MovieSound::stopStreamSound(Timeline& timeline)
{
    Stream* s = streamOf(&timeline);
    if (!s)
        return;
    stopStream(*s);
    s->ended = false;
    s->buffering = timeline.isMainTimeline();
    if (m_sync == &timeline)
        m_sync = nullptr;
}

void MovieSound::forgetTimeline(Timeline& timeline)
{
    auto it = m_streams.find(&timeline);
    if (it != m_streams.end()) {
        stopStream(*it->second);
        m_streams.erase(it);
    }
    if (m_sync == &timeline)
        m_sync = nullptr;
    m_mixer.stopClipSounds(&timeline, nullptr);
    auto shape = m_shapes.find(&timeline);
    if (shape != m_shapes.end()) {
        // Sounds it shaped that play on take the level-0 root's transforms instead.
        const Timeline* root = timeline.core() ? timeline.core()->level0() : nullptr;
        auto rootShape = root && root != &timeline ? m_shapes.find(root) : m_shapes.end();
        m_mixer.forgetTimeline(shape->second.get(), rootShape == m_shapes.end() ? nullptr : rootShape->second.get());
        m_shapes.erase(shape);
    }
}

// ---- Stream sound and the frames that follow it -----------------------------------------

Timeline* MovieSound::synchronisingTimeline(Display& display)
{
    m_sync = nullptr;
    if (m_streams.empty())
        return nullptr;
    // Every tick, also one whose frames wait for the sound: a stream still buffering may
    // now have what it waits for, and the mixer's queue is topped up.
    for (auto& [timeline, stream] : m_streams)
        readAhead(*const_cast<Timeline*>(timeline), *stream);
    for (StageTimeline* listed : display.playingTimelines()) {
        Timeline* t = listed ? Timeline::of(listed) : nullptr;
        const Stream* s = t ? streamOf(t) : nullptr;
        // A stream still waiting out its buffer time holds its frames too; a streaming
        // sound load never sets the pace.
        if (s && streamActive(*s) && !exemptFromSync(*t)) {
            m_sync = t;
            break;
        }
    }
    return m_sync;
}

int32_t MovieSound::soundFramePosition(Timeline* timeline)
{
    const Stream* s = streamOf(timeline);
    if (!s || !s->channel)
        return timeline ? timeline->frame() : 0;
    return static_cast<int32_t>(std::min<uint32_t>(s->channel->elapsedBlocks(m_mixer.now(), s->blockFrames()),
                                                   0x7FFFFFFF));
}

int32_t MovieSound::samplesPerFrame44k(Timeline* timeline)
{
    const Stream* s = streamOf(timeline);
    return s ? static_cast<int32_t>(std::min<uint64_t>(uint64_t{s->blockFrames()} << soundRateShift(s->playedFormat()),
                                                       0x7FFFFFFF))
             : 0;
}

bool MovieSound::holdsFrame(Timeline& timeline)
{
    if (&timeline == m_sync)
        return false;
    const Stream* s = streamOf(&timeline);
    return s && streamActive(*s) && !exemptFromSync(timeline) && soundFramePosition(&timeline) < timeline.frame();
}

void MovieSound::streamSoundHead(Timeline& timeline, const uint8_t* body, int32_t length)
{
    auto& slot = m_streams[&timeline];
    if (!slot) {
        slot = std::make_unique<Stream>();
        slot->lock = &m_lock;
        slot->buffering = timeline.isMainTimeline();
    }
    Stream& s = *slot;
    stopStream(s);
    s.ended = false;
    s.playbackFormat = length > 0 ? body[0] : 0;
    s.streamFormat = length > 1 ? body[1] : 0;
    s.samplesPerBlock = length > 3 ? static_cast<uint16_t>(body[2] | body[3] << 8) : 0;
    const MoviePlayer* movie = timeline.isMainTimeline() ? timeline.movie() : nullptr;
    s.convertsRate = movie && movie->streamsSound();
    s.hasHead = true;
}

void MovieSound::streamSoundBlock(Timeline& timeline, const uint8_t* body, int32_t length)
{
    Stream* found = streamOf(&timeline);
    if (!found || !found->hasHead || !timeline.playing() || found->ended)
        return;
    Stream& s = *found;
    if (!SoundDecoder::isSupportedFormat(s.streamFormat))
        return;
    if (s.channel && s.channel->finished)
        stopStream(s);
    if (s.channel)
        return;  // read ahead already
    const uint8_t* data = timeline.tagBytes();
    const int32_t dataEnd = timeline.tagBytesEnd();
    if (!data || body < data || length < 0 || body + length > data + dataEnd)
        return;

    // The first block met while playing starts the channel; it and every later block
    // reach it through the queue, read ahead of the playhead.
    // The block belongs to the frame whose tags are running: the timeline counts it once
    // its frame break is met, so it still reads the frame before.
    const int32_t frame = static_cast<int32_t>(std::clamp<int64_t>(int64_t{timeline.frame()} + 1, 0, 0x7fffffff));
    // A file a Sound object streams: its channel moves the object's position and tells it
    // when the sound has played out.
    const MoviePlayer* movie = timeline.isMainTimeline() ? timeline.movie() : nullptr;
    std::shared_ptr<SoundObjectLink> link = movie && movie->soundObserver ? movie->soundObserver->soundLink() : nullptr;
    SoundChannel* channel = link ? new LinkedSoundChannel(std::move(link)) : new SoundChannel;
    channel->startedBy = &timeline;
    channel->transformClip = &timelineSound(timeline);
    channel->feed = &s;
    channel->sound = &s.prepare(s.buffering);
    // The clock counts from this frame's block.
    channel->played = s.blockFrames() * static_cast<uint32_t>(frame);
    s.startFrame = frame;
    s.scanFrame = frame;
    s.scanPosition = static_cast<int32_t>(body - data) + length;
    s.scanBlockInFrame = true;
    s.scanEnded = false;
    std::vector<Stream::Frame> first(1);
    first[0].hasBlock = true;
    first[0].bytes.assign(body, body + length);
    s.queue(first, false);
    if (m_mixer.startSound(channel, static_cast<uint32_t>(std::max(timeline.version(), 0))) != 1) {
        // Refused (too many sounds, no device, a stream of empty blocks): the frames run
        // on the frame timer, silent, and the next block tries again, so that the stream
        // is heard once a channel is free.
        channel->release();
        s.clear();
        return;
    }
    s.channel = channel;
    readAhead(timeline, s);
}

void MovieSound::readAhead(Timeline& timeline, Stream& s)
{
    if (!s.channel)
        return;
    if (s.buffering) {
        // A main timeline's stream waits until the buffer time's worth of frames has
        // arrived past its start, or the whole movie has.
        const MoviePlayer* movie = timeline.movie();
        CorePlayer* core = timeline.core();
        const int32_t interval = core ? core->frameInterval() : 0;
        // A script may set any buffer time: the wait stays within what 32 bits count.
        const int64_t wanted = interval < 1 ? 100 : int64_t{m_bufferTime} * 1000 / interval;
        const int32_t frames = static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, 0x7fffffff));
        bool waited;
        if (movie && timeline.isMainTimeline() && movie->exemptFromSoundSync()) {
            // A streamed MP3 waits out the buffer time on the clock from its first frame,
            // as long as its load goes on.
            const int32_t start = movie->streamStartTime();
            waited = start < 0 || !core ||
                     int64_t{clockDistance(static_cast<uint32_t>(start), core->clockMs() & 0x7fffffffu)} >=
                         int64_t{m_bufferTime} * 1000;
        } else {
            waited = !movie || !timeline.isMainTimeline() || movie->intake().isComplete() ||
                     int64_t{movie->intake().framesLoaded()} >= int64_t{s.startFrame} + frames;
        }
        if (waited) {
            s.buffering = false;
            s.release();
        }
    }
    if (s.scanEnded)
        return;
    const uint8_t* data = timeline.tagBytes();
    const int32_t dataEnd = timeline.tagBytesEnd();
    if (!data)
        return;
    // Frames far enough ahead to cover the read-ahead time.
    const uint32_t block44 = s.blockFrames() << soundRateShift(s.playedFormat());
    const int64_t blockMs = int64_t{block44} * 1000 / 44100;
    const int32_t ahead = blockMs > 0 ? static_cast<int32_t>(std::clamp<int64_t>(kReadAheadMs / blockMs + 2, 2, 1024)) : 64;

    // Ahead of what is being played: the playhead, or for a streamed sound load, which
    // sets no pace and whose frames the stage's ticks pass one at a time, its channel.
    int32_t playing = timeline.frame();
    if (exemptFromSync(timeline))
        playing = std::max(playing, soundFramePosition(&timeline));

    std::vector<Stream::Frame> frames;
    bool ended = false;
    StreamReader r;
    while (s.scanFrame - playing < ahead) {
        r.attach(data, s.scanPosition, timeline.version(), dataEnd);
        const int32_t code = r.readTagHeader(dataEnd);
        if (code == StreamReader::kTagIncomplete)
            break;  // the stream starves until more of the movie arrives
        if (code == StreamReader::kTagMalformed || r.tagEnd() <= s.scanPosition) {
            ended = true;  // the timeline meets the damage itself
            break;
        }
        s.scanPosition = r.tagEnd();
        // A new head starts another stream, perhaps of another format, when the timeline
        // meets it: the blocks after it are not this channel's to play.
        if (code == static_cast<int32_t>(TagCode::TimelineEnd) ||
            code == static_cast<int32_t>(TagCode::StreamSoundHead) ||
            code == static_cast<int32_t>(TagCode::StreamSoundHead2)) {
            ended = true;
            break;
        }
        if (code == static_cast<int32_t>(TagCode::FrameBreak)) {
            // MP3 blocks carry their own lengths; other streams keep time through frames
            // without a block with a block of silence.
            if (!s.scanBlockInFrame && !s.isMp3())
                frames.emplace_back();
            s.scanBlockInFrame = false;
            ++s.scanFrame;
        } else if (code == static_cast<int32_t>(TagCode::StreamSoundData) && !s.scanBlockInFrame) {
            Stream::Frame f;
            f.hasBlock = true;
            f.bytes.assign(data + r.position, data + r.tagEnd());
            frames.push_back(std::move(f));
            s.scanBlockInFrame = true;
        }
    }
    if (ended)
        s.scanEnded = true;
    if (!frames.empty() || ended)
        s.queue(frames, ended);
}

void MovieSound::dispatchSoundComplete()
{
    m_mixer.reapChannels();
    for (auto& [timeline, stream] : m_streams) {
        Stream& s = *stream;
        if (!s.channel)
            continue;
        if (s.channel->finished || s.playedOut()) {
            // Played out: silent until the timeline stops or jumps.
            stopStream(s);
            s.ended = true;
            continue;
        }
        readAhead(*const_cast<Timeline*>(timeline), s);
    }
}

bool MovieSound::streamPlaying(const Timeline& timeline) const
{
    const Stream* s = streamOf(&timeline);
    return s && streamActive(*s);
}

bool MovieSound::streamBuffering(const Timeline& timeline) const
{
    const Stream* s = streamOf(&timeline);
    return s && s->channel && s->buffering;
}

// ---- Event sounds -------------------------------------------------------------------------

void MovieSound::startSound(Timeline& timeline, Character* c, const SoundInfo& info)
{
    startEvent(timeline, c, info);
}

void MovieSound::startScriptSound(Timeline& timeline, Character* c, double secondOffset, int32_t loops)
{
    startObjectSound(timeline, c, secondOffset, loops, nullptr);
}

void MovieSound::stopClipSounds(Timeline* timeline, const char* linkageName)
{
    // Without a name a stream goes too, through its own stop, so that its timeline no
    // longer waits on a channel that plays nothing.
    if (!timeline && !linkageName) {
        stopAllSounds();
        return;
    }
    if (timeline && !linkageName)
        stopStreamSound(*timeline);
    m_mixer.stopClipSounds(timeline, linkageName);
}

void MovieSound::startObjectSound(Timeline& timeline, Character* c, double secondOffset, int32_t loops,
                                  std::shared_ptr<SoundObjectLink> link)
{
    SoundInfo info;
    // The offset counts in 44.1 kHz frames (a negative or NaN offset is none); an in
    // point beyond the sound starts nothing.
    double in = secondOffset * 44100.0;
    if (!(in > 0))
        in = 0;
    info.inPoint = in >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(in);
    info.flags = 1;
    if (loops > 0) {
        info.flags |= 4;
        info.loopCount = static_cast<uint16_t>(std::min(loops, 0xFFFF));
    }
    startEvent(timeline, c, info, std::move(link));
}

void MovieSound::startEvent(Timeline& timeline, Character* c, const SoundInfo& info,
                            std::shared_ptr<SoundObjectLink> link)
{
    if (!c || c->type != CharacterType::Sound || !SoundDecoder::isSupportedFormat(c->shapeFlags))
        return;
    if (!c->payload)
        c->payload = new SoundPayload(m_mixer, *c);
    auto* payload = dynamic_cast<SoundPayload*>(c->payload);
    if (!payload)
        return;
    SoundChannel* channel = link ? new LinkedSoundChannel(std::move(link)) : new SoundChannel;
    channel->startedBy = &timeline;
    channel->transformClip = &timelineSound(timeline);
    channel->character = payload;
    channel->sound = &payload->sound;
    channel->syncFlags = info.syncFlags;
    channel->inPoint = info.inPoint;
    channel->outPoint = (info.flags & 2) ? info.outPoint : 0x7FFFFFFF;
    channel->loops = info.loopCount;
    channel->envelope.count = static_cast<uint32_t>(info.envelopeCount);
    for (int i = 0; i < info.envelopeCount; ++i)
        channel->envelope.points[i] = SoundEnvelopePoint{info.envelope[i].position, info.envelope[i].left,
                                                         info.envelope[i].right};
    m_mixer.startSound(channel, static_cast<uint32_t>(std::max(timeline.version(), 0)));
    channel->release();
}

// ---- Sound transforms -----------------------------------------------------------------------

TimelineSound& MovieSound::timelineSound(Timeline& timeline)
{
    auto& slot = m_shapes[&timeline];
    if (!slot) {
        slot = std::make_unique<TimelineSound>(timeline);
        refreshTransforms();
    }
    return *slot;
}

SoundTransform MovieSound::soundTransform(const Timeline* timeline) const
{
    if (!timeline)
        return m_global;
    auto it = m_shapes.find(timeline);
    return it == m_shapes.end() ? SoundTransform{} : it->second->transform;
}

SoundTransform MovieSound::effectiveSoundTransform(const Timeline* timeline) const
{
    if (!timeline)
        return m_global;
    auto ownOf = [this](const Timeline& t) -> const SoundTransform* {
        auto it = m_shapes.find(&t);
        return it == m_shapes.end() ? nullptr : &it->second->transform;
    };
    return TimelineSound::combined(*timeline, ownOf, m_global);
}

void MovieSound::setSoundTransform(Timeline* timeline, const SoundTransform& transform)
{
    if (timeline)
        timelineSound(*timeline).transform = transform;
    else
        m_global = transform;
    refreshTransforms();
}

void MovieSound::refreshTransforms()
{
    auto ownOf = [this](const Timeline& t) -> const SoundTransform* {
        auto it = m_shapes.find(&t);
        return it == m_shapes.end() ? nullptr : &it->second->transform;
    };
    std::lock_guard<SoundLock> guard(m_lock);
    for (auto& [timeline, shape] : m_shapes)
        shape->setEffective(TimelineSound::combined(shape->timeline(), ownOf, m_global));
}

}  // namespace vx
