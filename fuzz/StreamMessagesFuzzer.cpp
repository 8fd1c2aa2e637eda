// A streaming server can send anything on a stream's id once the stream exists: user-control
// events, status reports and calls of the stream's methods (commands), data messages that
// call handlers, video frames for the decoder and sound. Arbitrary bytes, cut into such
// messages, reach the stream of a playing movie, shown in a Video, whose handlers record
// what they get; the stream's tick hands them on, while the buffer time and the pause flip.
//
// Input layout, repeated: one byte (bits 0-2: 0 a command, 1 a data message, 2 a video
// frame, 3 sound, 4 a user-control event numbered by the first payload byte, 5 the buffer
// time switches between 0 and 1 s, 6 the pause flips, 7 a tick of the stream; bits 3-7:
// the timestamp in tenths of a second), a big-endian u16 payload length, the payload (cut
// short at the end of the input).

#include <cstddef>
#include <cstdint>

#include "script/PlayerScriptRunner.h"
#include "stream/NetConnection.h"
#include "stream/StorageServices.h"
#include "stream/kvsp/KvspMessage.h"
#include "tests/support/MiniScript.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/qvmasm/Assembler.h"

namespace {

struct Player {
    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    Player()
    {
        host.setScriptLimits(64, 200);
        // Port 9 of the loopback refuses: the transport ends on its own, and the messages
        // below reach the stream as if its server had sent them.
        const std::string script = R"(
            nc = new NetConnection();
            nc.connect("kvsp://127.0.0.1:9/app");
            ns = new NetStream(nc);
            ns.onStatus = function(info) { seen = info; };
            ns.onMetaData = function(m) { meta = m; };
            ns.onCuePoint = function(c) { cue = c.time; };
            ns.echo = function(a, b) { return a; };
            ns.inner = {};
            ns.inner.deep = function(x) { return x; };
            vid.attachVideo(ns);
            ns.play("stream");
            buffered = function() { ns.setBufferTime(1); };
            unbuffered = function() { ns.setBufferTime(0); };
            flip = function() { ns.pause(); };)";
        const auto movie = vx::assembleMovie("movie version=8 rect=0,1920,0,1280 rate=10\n"
                                             "video 1 codec=screen width=96 height=64 frames=1\n"
                                             "place2 1 id=1 name=vid\nscript\n" +
                                             vx::test::MiniScript::compile(script) + "end\nframe\n");
        host.openRootMovieBytes(movie.data(), movie.size(), "http://127.0.0.1/fuzz.qvm");
        // The server's answer to createStream (transaction 2): stream 1.
        static const uint8_t created[] = {0x02, 0x00, 0x07, '_',  'r',  'e',  's',  'u',  'l',  't', 0x00,
                                          0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x3F,
                                          0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        if (vx::NetConnection* c = connection()) {
            c->connectionQueue().pushIncoming(
                c->connectionQueue().makeMessage(vx::kvsp::kCommand, created, sizeof created, 0));
            vx::withSecurityScope(player.scripts().sandbox(), c->context(), [&] { c->processCommands(); });
        }
    }
    vx::StorageServices* storage() { return player.assembly().storage(); }
    vx::NetConnection* connection()
    {
        vx::StorageServices* s = storage();
        return s && !s->connections().connections().empty() ? s->connections().connections().front().get() : nullptr;
    }
    void call(const char* function) { player.scripts().runFunctionUrl(host, host.level0(), function, nullptr); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once and torn down at exit, so the leak check sees what the player held freed.
    static Player playerOnce;
    Player* p = &playerOnce;
    static uint32_t runs = 0;
    vx::NetConnection* connection = p->connection();
    if (!connection)
        return 0;
    bool buffered = false;
    auto service = [&] { p->storage()->streams().service(); };
    for (size_t at = 0; at + 3 <= size;) {
        const uint8_t kind = data[at] & 7;
        const uint32_t timestamp = uint32_t(data[at] >> 3) * 100;
        size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (length > size - at)
            length = size - at;
        const uint8_t* payload = data + at;
        at += length;
        static constexpr uint8_t kTypes[] = {vx::kvsp::kCommand, vx::kvsp::kData, vx::kvsp::kVideo, vx::kvsp::kAudio};
        if (kind < 4) {
            vx::kvsp::MessagePtr message =
                connection->connectionQueue().makeMessage(kTypes[kind], payload, uint32_t(length), timestamp);
            if (!message)
                continue;
            message->setStreamId(1);
            connection->routeToStream(message);
        } else if (kind == 4) {
            connection->streamEvent(1, length > 0 ? payload[0] : 0);
        } else if (kind == 5) {
            buffered = !buffered;
            p->call(buffered ? "asfunction:buffered" : "asfunction:unbuffered");
        } else if (kind == 6) {
            p->call("asfunction:flip");
        } else {
            service();
        }
    }
    // What a run left is handed on before the next (each tick takes at most 16 commands).
    for (int32_t i = 0; i < 64; ++i)
        service();
    if (++runs % 64 == 0)
        p->player.scripts().sandbox().gc()->collect();
    return 0;
}
