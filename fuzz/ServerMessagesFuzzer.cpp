// A streaming server can send any command or shared-object message once connected: the
// replies to the connect and to calls with responders, calls of the client's methods by
// path, status events, and the change, send, status, clear and delete events of a remote
// shared object. Arbitrary bytes, cut into messages, reach a connection of a playing movie
// whose handlers record what they get, as the tick hands them on.
//
// Input layout, repeated: one byte (bit 0: a shared-object message, else a command), a
// big-endian u16 payload length, the payload (cut short at the end of the input).

#include <cstddef>
#include <cstdint>

#include "script/PlayerScriptRunner.h"
#include "stream/NetConnection.h"
#include "stream/StorageServices.h"
#include "stream/kvsp/KvspMessage.h"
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
        // below reach the connection as if its server had sent them.
        const auto movie = vx::assembleMovie(R"(movie version=8
script
  push "nc" 0 "NetConnection"
  FuncConstruct
  VarWrite
  push "nc"
  VarRead
  push "onStatus"
  FuncDefine "" "info"
    push "seen" "info"
    VarRead
    VarWrite
  end
  MemberWrite
  push "nc"
  VarRead
  push "echo"
  FuncDefine "" "a" "b"
    push "a"
    VarRead
    FuncReturn
  end
  MemberWrite
  push "nc"
  VarRead
  push "inner" 0 "Object"
  FuncConstruct
  MemberWrite
  push "nc"
  VarRead
  push "inner"
  MemberRead
  push "deep"
  FuncDefine "" "x"
    push "x"
    VarRead
    FuncReturn
  end
  MemberWrite
  push "kvsp://127.0.0.1:9/app" 1 "nc"
  VarRead
  push "connect"
  MethodCall
  Discard
  push "so" false "kvsp://127.0.0.1:9/app" "so" 3 "SharedObject"
  VarRead
  push "getRemote"
  MethodCall
  VarWrite
  push "so"
  VarRead
  push "onSync"
  FuncDefine "" "list"
    push "synced" "list"
    VarRead
    VarWrite
  end
  MemberWrite
  push "so"
  VarRead
  push "onStatus"
  FuncDefine "" "info"
    push "soStatus" "info"
    VarRead
    VarWrite
  end
  MemberWrite
  push "so"
  VarRead
  push "ping"
  FuncDefine "" "x"
    push "got" "x"
    VarRead
    VarWrite
  end
  MemberWrite
  push "nc"
  VarRead
  push 1 "so"
  VarRead
  push "connect"
  MethodCall
  Discard
  push "r" 0 "Object"
  FuncConstruct
  VarWrite
  push "r"
  VarRead
  push "onResult"
  FuncDefine "" "v"
    push "result" "v"
    VarRead
    VarWrite
  end
  MemberWrite
  push int:2 int:1 "r"
  VarRead
  push "add" 4 "nc"
  VarRead
  push "call"
  MethodCall
  Discard
end
frame
)");
        host.openRootMovieBytes(movie.data(), movie.size(), "http://127.0.0.1/fuzz.qvm");
    }
    vx::StorageServices* storage() { return player.assembly().storage(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once and torn down at exit, so the leak check sees what the player held freed.
    static Player playerOnce;
    Player* p = &playerOnce;
    static uint32_t runs = 0;
    vx::StorageServices* storage = p->storage();
    if (!storage || storage->connections().connections().empty())
        return 0;
    vx::NetConnection* connection = storage->connections().connections().front().get();
    vx::kvsp::MessageQueue& queue = connection->connectionQueue();
    for (size_t at = 0; at + 3 <= size;) {
        const bool sharedObject = data[at] & 1;
        size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (length > size - at)
            length = size - at;
        vx::kvsp::MessagePtr message = queue.makeMessage(sharedObject ? vx::kvsp::kSharedObject : vx::kvsp::kCommand,
                                                         data + at, uint32_t(length), 0);
        at += length;
        if (message)
            queue.pushIncoming(std::move(message));
    }
    // The handlers run as the scripts of the movie that connected, as in the tick.
    vx::withSecurityScope(p->player.scripts().sandbox(), connection->context(), [&] {
        connection->processCommands();
        connection->drainSharedObjectMessages(&storage->objects());
    });
    // Whatever a run left unread, or answered, goes before the next.
    while (queue.popIncoming(-1)) {
    }
    queue.clearOutgoing();
    if (++runs % 64 == 0)
        p->player.scripts().sandbox().gc()->collect();
    return 0;
}
