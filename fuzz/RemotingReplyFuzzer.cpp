// Arbitrary bytes as the reply of a remoting gateway: the reply packet's headers and
// messages are read and delivered to an HTTP connection of a playing movie whose
// responders and handlers record what they get. Nothing is sent: the player never ticks,
// so the movie's calls stay in their batch.

#include <cstddef>
#include <cstdint>

#include "script/PlayerScriptRunner.h"
#include "stream/NetConnection.h"
#include "stream/RemotingConnection.h"
#include "stream/StorageServices.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/qvmasm/Assembler.h"

namespace {

struct Player {
    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    Player()
    {
        host.setScriptLimits(64, 200);
        const auto movie = vx::assembleMovie(R"(movie version=8
script
  push "nc" 0 "NetConnection"
  FuncConstruct
  VarWrite
  push "http://127.0.0.1:9/gateway" 1 "nc"
  VarRead
  push "connect"
  MethodCall
  Discard
  push "nc"
  VarRead
  push "onStatus"
  FuncDefine "" "info"
    push "seen" "info"
    VarRead
    VarWrite
  end
  MemberWrite
  push "r" 0 "Object"
  FuncConstruct
  VarWrite
  push "r"
  VarRead
  push "onResult"
  FuncDefine "" "value"
    push "got" "value"
    VarRead
    VarWrite
  end
  MemberWrite
  push 1 2 "r"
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
    vx::RemotingConnection* remoting()
    {
        vx::StorageServices* storage = player.assembly().storage();
        if (!storage || storage->connections().connections().empty())
            return nullptr;
        return storage->connections().connections().front()->firstRemoting();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once and torn down at exit, so the leak check sees what the player held freed.
    static Player playerOnce;
    Player* p = &playerOnce;
    static uint32_t runs = 0;
    if (vx::RemotingConnection* r = p->remoting())
        r->parseResponse(data, size);
    if (++runs % 64 == 0)
        p->player.scripts().sandbox().gc()->collect();
    return 0;
}
