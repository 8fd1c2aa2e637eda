// LocalConnection between movies: two players in this process ticked in turn share the
// user's block (the test run's private runtime folder), as players in two processes do;
// one case plays the two movies in two headless player processes. The block is also
// damaged the way a faulty process could leave it.

#include "platform/SharedBlockFile.h"
#include "runtime/Clock.h"
#include "stream/LocalConnectionBlock.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

namespace Block = LocalConnectionBlock;
using test::MiniScript;

// A movie whose frames run the given scripts, one each, and stop on the last.
std::vector<uint8_t> movieOf(const std::vector<std::string>& frames, int version = 8)
{
    std::string s = "movie version=" + std::to_string(version) + " rate=12\n";
    for (size_t i = 0; i < frames.size(); ++i) {
        s += "script\n" + MiniScript::compile(frames[i]);
        if (i + 1 == frames.size())
            s += "  ClipStop\n";
        s += "end\nframe\n";
    }
    return assembleMovie(s);
}

struct Peer : test::ScriptedPlayer<> {
    void play(const std::vector<std::string>& frames, const std::string& url = "file:///peer.qvm", int version = 8)
    {
        ASSERT_TRUE(open(movieOf(frames, version), url));
    }
};

// The block as another process sees it: mapped and locked through the same files.
struct BlockView {
    std::unique_ptr<platform::SharedBlockFile> file =
        platform::SharedBlockFile::open(Block::kFileName, Block::kLockFileName, Block::kBlockSize, Block::initialise);
    uint8_t* bytes() { return file->bytes(); }
    template <typename F>
    void locked(F&& change)
    {
        ASSERT_TRUE(file->lock(1000));
        change(file->bytes());
        file->unlock();
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        const char* p = reinterpret_cast<const char*>(bytes() + Block::kListOffset);
        while (*p) {
            out.emplace_back(p);
            p += out.back().size() + 1;
        }
        return out;
    }
};

const std::string kListener = R"(
    lc = new LocalConnection();
    lc.show = function(a, b, c) { trace('show ' + a + ' ' + b + ' ' + c.k); };
    trace('connect ' + lc.connect('_x'));
)";

const std::string kSender = R"(
    out = new LocalConnection();
    out.onStatus = function(info) { trace('status ' + info.level); };
)";

TEST(LocalConnection, CallsAMethodOfAListenerInAnotherPlayer)
{
    Peer a, b;
    a.play({kListener});
    b.play({kSender + "trace('sent ' + out.send('_x', 'show', 1, 'two', { k: 3 }));"
                      "trace(out.connect('_X'));"});
    EXPECT_EQ(a.take(), "connect true|");
    // A name is connected once, whatever its case.
    EXPECT_EQ(b.take(), "sent true|false|");

    b.tick();  // posted: someone lists the name
    EXPECT_EQ(b.take(), "status status|");
    a.tick();  // delivered, the arguments in their order
    EXPECT_EQ(a.take(), "show 1 two 3|");
    a.tick(2);
    b.tick(2);
    EXPECT_EQ(a.take() + b.take(), "");

    BlockView view;
    EXPECT_EQ(view.names(), (std::vector<std::string>{"_x", "::3"}));
}

TEST(LocalConnection, RefusesWhatCannotBeSentAndTellsOfNamesNobodyListens)
{
    Peer b;
    b.play({kSender + R"(
        trace(out.send('_nobody', 'show'));
        trace(out.send('_x', 'onSTATUS'));
        trace(out.send('_x', 'allowDomain'));
        trace(out.send('_x'));
        trace(out.send('', 'show'));
        trace(out.connect('a:b'));
        trace(out.connect(''));
        trace(out.close());
        trace(out.domain());
    )"});
    EXPECT_EQ(b.take(), "true|false|false|false|false|false|false|false|localhost|");
    b.tick();
    EXPECT_EQ(b.take(), "status error|");
    b.tick(3);
    EXPECT_EQ(b.take(), "");
}

TEST(LocalConnection, ClosingOrLosingTheObjectGivesTheNameBack)
{
    Peer a, b;
    a.play({"lc = new LocalConnection(); trace(lc.connect('_x')); gone = new LocalConnection(); "
            "trace(gone.connect('_g')); gone = undefined;",
            "trace(lc.close()); trace(lc.close());"});
    b.play({"lc = new LocalConnection();", "trace(lc.connect('_x')); trace(lc.connect('_g'));",
            "trace(lc.connect('_x')); trace(lc.connect('_y')); lc2 = new LocalConnection(); "
            "trace(lc2.connect('_g'));"});
    EXPECT_EQ(a.take(), "true|true|");
    b.tick();
    EXPECT_EQ(b.take(), "false|false|");
    a.tick();
    EXPECT_EQ(a.take(), "true|false|");
    a.runner.sandbox().gc()->collect();
    a.tick();  // the collected object's name leaves the list
    b.tick();
    // An object is connected under one name at a time.
    EXPECT_EQ(b.take(), "true|false|true|");
}

TEST(LocalConnection, ListenersDecideWhichDomainsMayCall)
{
    // A listener on www.a.test connects "c": its name is the superdomain's.
    struct Case {
        const char* senderUrl;
        const char* target;
        const char* listenerExtra;
        const char* expected;  // what the listener traces after the delivery
    };
    const Case cases[] = {
        {"http://www.a.test/s.qvm", "c", "", "called|"},
        {"http://www.b.test/s.qvm", "a.test:c", "", ""},
        {"http://www.b.test/s.qvm", "a.test:c",
         "lc.allowDomain = function(d) { trace('asked ' + d); return true; };", "asked www.b.test|called|"},
        {"http://www.b.test/s.qvm", "a.test:c",
         "lc.allowDomain = function(d) { trace('asked ' + d); return false; };", "asked www.b.test|"},
        {"file:///s.qvm", "a.test:c", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.senderUrl) + " " + c.listenerExtra);
        Peer a, b;
        a.play({std::string("lc = new LocalConnection(); lc.hello = function() { trace('called'); };") +
                c.listenerExtra + "trace(lc.connect('c')); trace(lc.domain());"},
               "http://www.a.test/l.qvm");
        EXPECT_EQ(a.take(), "true|www.a.test|");
        EXPECT_EQ(BlockView().names(), (std::vector<std::string>{"a.test:c", "::3"}));
        b.play({kSender + "out.send('" + c.target + "', 'hello');"}, c.senderUrl);
        b.tick();
        EXPECT_EQ(b.take(), "status status|");
        a.tick();
        EXPECT_EQ(a.take(), c.expected);
        b.tick();  // the message was consumed either way
        EXPECT_EQ(b.take(), "");
    }
    // Another domain's sender names its own domain's "c".
    Peer a, b;
    a.play({"lc = new LocalConnection(); lc.connect('c');"}, "http://www.a.test/l.qvm");
    b.play({kSender + "out.send('c', 'hello');"}, "http://www.b.test/s.qvm");
    b.tick();
    EXPECT_EQ(b.take(), "status error|");
}

TEST(LocalConnection, BracketedAddressesAreDomainsOfTheirOwn)
{
    // A listener at one address connects "c" under that address; a sender at another
    // address names its own domain's "c" and reaches nobody.
    Peer a, b, c;
    a.play({"lc = new LocalConnection(); lc.hello = function() { trace('called'); }; "
            "trace(lc.connect('c')); trace(lc.domain());"},
           "http://[2001:db8::10.0.0.1]/l.qvm", 6);
    EXPECT_EQ(a.take(), "true|[2001:db8::10.0.0.1]|");
    EXPECT_EQ(BlockView().names(), (std::vector<std::string>{"[2001:db8::10.0.0.1]:c", "::3"}));
    b.play({kSender + "out.send('c', 'hello');"}, "http://[2001:db8::20.0.0.1]/s.qvm", 6);
    b.tick();
    EXPECT_EQ(b.take(), "status error|");
    a.tick();
    EXPECT_EQ(a.take(), "");
    // The same address by another port reaches it.
    c.play({kSender + "out.send('c', 'hello');"}, "http://[2001:db8::10.0.0.1]:8080/s.qvm", 6);
    c.tick();
    EXPECT_EQ(c.take(), "status status|");
    a.tick();
    EXPECT_EQ(a.take(), "called|");
}

TEST(LocalConnection, AMessageNobodyTakesExpiresWithItsListenersName)
{
    Peer hung, b;
    hung.play({"lc = new LocalConnection(); lc.hello = function() { trace('late'); }; lc.connect('_hung');"});
    b.play({kSender + "own = new LocalConnection(); own.connect('_b'); out.send('_hung', 'hello');"});
    b.tick();
    EXPECT_EQ(b.take(), "status status|");
    b.tick();  // not yet old: it waits for its listener
    BlockView view;
    EXPECT_NE(Block::messageLength(view.bytes()), 0u);
    // More than five seconds pass.
    view.locked([](uint8_t* block) { Block::writeWord(block, Block::kTimeStampOffset, tickCount() - 5100); });
    b.tick();
    EXPECT_EQ(Block::messageLength(view.bytes()), 0u);
    EXPECT_EQ(view.names(), (std::vector<std::string>{"_b", "::3"}));
    hung.tick(2);
    EXPECT_EQ(hung.take(), "");
}

TEST(LocalConnection, ADamagedBlockIsContained)
{
    // Each case damages the block while a listener of "_x" and a sender are connected;
    // the players go on, and a later message still arrives.
    struct Case {
        const char* what;
        void (*damage)(uint8_t* block);
    };
    const Case cases[] = {
        {"length beyond the slot", [](uint8_t* b) { Block::writeWord(b, Block::kLengthOffset, 0xFFFFFFF0u); }},
        {"values cut short",
         [](uint8_t* b) {
             // "_x" as a text, then the start of a long text that never comes.
             const uint8_t bytes[] = {2, 0, 2, '_', 'x', 12, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
             Block::postMessage(b, bytes, sizeof bytes, tickCount());
         }},
        {"a typed object where the domain goes",
         [](uint8_t* b) {
             const uint8_t bytes[] = {2, 0, 2, '_', 'x', 16, 0, 1, 'P', 0, 0, 9};
             Block::postMessage(b, bytes, sizeof bytes, tickCount());
         }},
        {"sandbox fields of the wrong kind",
         [](uint8_t* b) {
             const uint8_t bytes[] = {2, 0, 2, '_', 'x', 2, 0, 1, 'd', 1, 1, 1, 0, 3, 9, 2, 0, 1, 'm'};
             Block::postMessage(b, bytes, sizeof bytes, tickCount());
         }},
        {"a list without its end",
         [](uint8_t* b) {
             std::memset(b + Block::kListOffset + 8, 'n', Block::kListSize - 8);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer a, b;
        a.play({kListener});
        b.play({kSender, "out.send('_x', 'show', 'after', 0, { k: 1 });"});
        EXPECT_EQ(a.take(), "connect true|");
        BlockView view;
        view.locked(c.damage);
        a.tick();
        b.tick();
        a.tick();
        b.tick();
        a.tick();
        const std::string listened = a.take();
        const std::string told = b.take();
        EXPECT_EQ(listened.find("show 2"), std::string::npos);
        if (std::strcmp(c.what, "a list without its end") != 0) {
            EXPECT_EQ(listened, "show after 0 1|");
            EXPECT_EQ(told, "status status|");
        }
    }
}

TEST(LocalConnectionBlock, ListsNamesWithTheirProtocolLevels)
{
    std::vector<uint8_t> block(Block::kBlockSize);
    Block::initialise(block.data());
    const char list[] = "old\0new\0::3\0two\0::2\0";
    std::memcpy(block.data() + Block::kListOffset, list, sizeof list);
    EXPECT_EQ(Block::listenerProtocol(block.data(), "OLD"), 1);
    EXPECT_EQ(Block::listenerProtocol(block.data(), "new"), 3);
    EXPECT_EQ(Block::listenerProtocol(block.data(), "two"), 2);
    EXPECT_EQ(Block::listenerProtocol(block.data(), "none"), 0);
    EXPECT_FALSE(Block::addName(block.data(), "New"));
    EXPECT_TRUE(Block::removeName(block.data(), "new"));  // with its marker
    EXPECT_FALSE(Block::removeName(block.data(), "new"));
    EXPECT_TRUE(Block::removeName(block.data(), "old"));
    EXPECT_EQ(std::memcmp(block.data() + Block::kListOffset, "two\0::2\0\0", 9), 0);
    // The list holds names while the name, the marker and the ending fit.
    std::vector<uint8_t> full(Block::kBlockSize);
    Block::initialise(full.data());
    const std::string name(Block::kListSize - 6, 'n');
    EXPECT_FALSE(Block::addName(full.data(), name + "x"));
    EXPECT_TRUE(Block::addName(full.data(), name));
    EXPECT_EQ(Block::listenerProtocol(full.data(), name), 3);
    EXPECT_FALSE(Block::addName(full.data(), "a"));
}

// Without a private runtime folder the block lives in the user's own folder under the
// temporary folder; a folder of that name that others may enter is not used.
TEST(SharedBlockFile, FallsBackToAPrivateFolderOfTheUser)
{
    test::TempDir dir;
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* tmp = std::getenv("TMPDIR");
    const std::string savedTmp = tmp ? tmp : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    const std::string own = dir.path() + "/vexil-" + std::to_string(geteuid());
    struct stat st {};

    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);  // others may enter it
    EXPECT_EQ(platform::SharedBlockFile::runtimeFolder(), own);
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::SharedBlockFile::runtimeFolder(), own);
    ASSERT_EQ(chmod(own.c_str(), 0755), 0);
    EXPECT_EQ(platform::SharedBlockFile::runtimeFolder(), "");
    EXPECT_EQ(platform::SharedBlockFile::open(Block::kFileName, Block::kLockFileName, Block::kBlockSize, nullptr),
              nullptr);

    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (tmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(platform::SharedBlockFile::runtimeFolder(), runtime);
}

#ifdef VX_HEADLESS
// The output of a headless player process playing the movie at path, its traces in a file.
struct HeadlessProcess {
    pid_t pid = -1;
    std::string output;
    HeadlessProcess(const std::string& movie, long frames, std::string out) : output(std::move(out))
    {
        const std::string count = std::to_string(frames);
        pid = fork();
        if (pid == 0) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            execl(VX_HEADLESS, VX_HEADLESS, "--trace", "--frames", count.c_str(), movie.c_str(), (char*)nullptr);
            _exit(127);
        }
    }
    std::string read() const
    {
        std::ifstream in(output);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    ~HeadlessProcess()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            wait();
        }
    }
};

// Two player processes: the sender starts once the listener has connected.
TEST(LocalConnection, PlayersInTwoProcessesCallEachOther)
{
    test::TempDir dir;
    const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return dir.file(name);
    };
    const std::string listenerMovie = write(
        "listener.qvm", movieOf({"lc = new LocalConnection(); trace(lc.connect('_proc'));"
                                 "lc.show = function(n, w) { trace('called ' + n + ' ' + w); };"}));
    const std::string senderMovie =
        write("sender.qvm", movieOf({kSender + "out.send('_proc', 'show', 7, 'seven');"}));

    BlockView view;
    HeadlessProcess listener(listenerMovie, 100000000, dir.file("listener.txt"));
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i)
            usleep(10000);
        return done();
    };
    ASSERT_TRUE(waitFor([&] {
        view.file->lock(1000);
        const bool listed = Block::listenerProtocol(view.bytes(), "_proc") == 3;
        view.file->unlock();
        return listed;
    }));
    HeadlessProcess sender(senderMovie, 20, dir.file("sender.txt"));
    EXPECT_EQ(sender.wait(), 0);
    EXPECT_EQ(sender.read(), "status status\n");
    EXPECT_TRUE(waitFor([&] { return listener.read() == "true\ncalled 7 seven\n"; })) << listener.read();
}
#endif

}  // namespace
}  // namespace vx
