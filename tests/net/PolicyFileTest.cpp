/*
 * Checks policy files first as plain data and then as decisions made over the network. The
 * PolicyFile tests parse texts, port lists and addresses and ask for matches without a server. The
 * PolicyList tests write policy files for the loopback servers, submit requests built by
 * Decisions, and call startRequests on each turn of the loop until enough answers are logged. A
 * decision can come inside submit or in a later turn, so several tests compare the log's size
 * before and after the loop runs.
 */
#include "net/PolicyFile.h"
#include "net/PolicySocket.h"
#include "tests/net/NetTestServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <string>
#include <vector>

namespace vx {
namespace {

using test::NetTestLoop;
using test::NetTestServers;

// Entries survive only when the whole text is well formed: an unclosed root, an unquoted value or
// a missing last bracket loses entries that were read correctly before it. An entry outside the
// root does not count either.
TEST(PolicyFile, ParseKeepsEntriesOnlyOfWellFormedPolicies)
{
    struct Case {
        const char* text;
        // What parse returns: whether a root element of exactly this name and case was met. It
        // stays true for a text that breaks later, and is false for capitals or an empty text.
        bool seen;
        std::vector<std::string> domains;
    } cases[] = {
        {R"(<?xml version="1.0"?><!DOCTYPE cross-domain-policy SYSTEM "x.dtd"><!-- c -->
            <cross-domain-policy><allow-access-from domain="*" /><allow-access-from domain='a.test'>
            </allow-access-from></cross-domain-policy>)", true, {"*", "a.test"}},
        {"<allow-access-from domain=\"*\"/><cross-domain-policy/>", true, {}},
        {"<cross-domain-policy><allow-access-from domain=\"*\"/>", true, {}},
        {"<cross-domain-policy><cross-domain-policy><allow-access-from domain=\"*\"/>", true, {}},
        {"<cross-domain-policy><allow-access-from domain=*/></cross-domain-policy>", true, {}},
        {"<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy", true, {}},
        {"<cross-domain-policy><allow-access-from><allow-access-from domain=\"*\"/></cross-domain-policy>", true, {}},
        {"<Cross-Domain-Policy><allow-access-from domain=\"*\"/></Cross-Domain-Policy>", false, {}},
        {"", false, {}},
        // Invalid domains are dropped, valid ones kept.
        {R"(<cross-domain-policy><allow-access-from domain="a..b"/><allow-access-from domain="*."/>
            <allow-access-from domain="10.0.0.1"/><allow-access-from domain="300.1.1.1"/>
            <allow-access-from domain="*.b.test"/><allow-access-from domain=""/></cross-domain-policy>)",
         true, {"10.0.0.1", "*.b.test"}},
        // Read as XML: references are decoded in values, a value may not be broken by a line
        // end, an unclosed comment is an error, and text between the tags is passed over.
        {"<cross-domain-policy> text <allow-access-from domain=\"&#42;.b.test\"/></cross-domain-policy>", true,
         {"*.b.test"}},
        {"<cross-domain-policy><allow-access-from domain=\"a.\ntest\"/></cross-domain-policy>", true, {}},
        {"<cross-domain-policy><allow-access-from domain=\"*\"/><!-- x </cross-domain-policy>", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PolicyFile file;
        EXPECT_EQ(file.parse(c.text, std::char_traits<char>::length(c.text)), c.seen);
        // The state is Loaded even for a broken or empty text. Such a file counts as read and
        // simply allows nobody.
        EXPECT_EQ(file.state, PolicyFile::Loaded);
        std::vector<std::string> domains;
        for (const PolicyEntry& entry : file.entries) domains.push_back(entry.domain);
        EXPECT_EQ(domains, c.domains);
    }
}

// No ranges give an empty text, so "" in the cases below means that the list was refused as a
// whole.
std::string rangesText(const std::vector<PortRange>& ranges)
{
    std::string out;
    for (const PortRange& r : ranges) out += r.any ? "*;" : std::to_string(r.low) + "-" + std::to_string(r.high) + ";";
    return out;
}

TEST(PolicyFile, PortsOfASocketPolicyStayAbove1023WhenItsOwnPortDoes)
{
    struct Case {
        // The port the policy itself came from. From 2000 the entries 80 and 443 are dropped and
        // 1000-2000 is cut to 1024-2000, while from 843 the low ports stay. One bad item empties
        // the list: "80,x" and "80," lose the 80 as well.
        int32_t filePort;
        const char* toPorts;
        const char* ranges;
    } cases[] = {
        {2000, "80,443,1500-3000", "1500-3000;"},
        {843, "80,443,1500-3000", "80-80;443-443;1500-3000;"},
        {2000, "1000-2000", "1024-2000;"},
        {2000, "*", "*;"},
        {843, "1-70000,5-4,0", ""},
        {843, "80,x", ""},
        {843, "80,", ""},
        {843, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toPorts);
        PolicyFile file;
        file.isSocket = true;
        file.port = c.filePort;
        EXPECT_EQ(rangesText(file.parsePorts(c.toPorts)), c.ranges);
    }
    // A socket entry without ports is no entry.
    PolicyFile file;
    file.isSocket = true;
    file.port = 843;
    // "8a" is not a number, so no port is left; addEntry returns false and adds nothing.
    std::string stray = "8a";
    EXPECT_FALSE(file.addEntry("*", nullptr, &stray));
    EXPECT_TRUE(file.entries.empty());
}

TEST(PolicyFile, EntriesMatchDomainsSuperdomainsSecureFlagAndPorts)
{
    PolicyFile file;
    std::string no = "false";
    // The second argument is the text of the secure attribute and the third that of the ports;
    // null stands for an attribute that is absent. Without secure="false" a requester marked
    // insecure is refused: secure.test fails where open.test passes.
    file.addEntry("*.b.test", nullptr, nullptr);
    file.addEntry("secure.test", nullptr, nullptr);
    file.addEntry("open.test", &no, nullptr);
    struct Case {
        // "*.b.test" takes in b.test itself and its subdomains in any case, but not xb.test, which
        // merely ends in the same letters. A requester named "*" is no wildcard.
        const char* requester;
        bool insecure;
        bool allowed;
    } cases[] = {
        {"b.test", false, true},   {"x.b.test", false, true}, {"X.B.TEST", false, true},
        {"xb.test", false, false}, {"b.test.evil", false, false}, {"*", false, false},
        {"secure.test", false, true}, {"secure.test", true, false}, {"open.test", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requester);
        // These entries have no port list, and -1 is passed where no port applies.
        EXPECT_EQ(file.matches(c.requester, c.insecure, -1), c.allowed);
    }

    PolicyFile socket;
    socket.isSocket = true;
    socket.port = 2000;
    std::string ports = "80,443,1500-3000";
    socket.addEntry("*", nullptr, &ports);
    // Both ends of a range belong to it, so 3000 passes and 3001 does not. 443 is listed but was
    // dropped, because the file came from port 2000. The requester is marked insecure and still
    // passes, although the entry has no secure attribute.
    for (auto [port, allowed] : std::vector<std::pair<int32_t, bool>>{{1500, true}, {3000, true}, {443, false}, {3001, false}})
        EXPECT_EQ(socket.matches("a.test", true, port), allowed) << port;
}

TEST(PolicyFile, LocationsFoldersAndSocketAddresses)
{
    EXPECT_EQ(PolicyFile::folderOf("http://b.test/crossdomain.xml"), "http://b.test/");
    // The folder ends at the last slash of the path. Slashes in the query do not count, and an
    // escaped slash is decoded and does.
    EXPECT_EQ(PolicyFile::folderOf("http://b.test/sub/p.xml?x=/y/z"), "http://b.test/sub/");
    EXPECT_EQ(PolicyFile::folderOf("http://b.test/sub%2fdeep/p.xml"), "http://b.test/sub/deep/");
    EXPECT_EQ(PolicyFile::folderOf("http://b.test"), "http://b.test/");
    EXPECT_EQ(PolicyFile::defaultUrl("http://b.test:8080/a/b?c", false), "http://b.test:8080/crossdomain.xml");
    // For a socket target the default place is the host's file over plain HTTP, without the
    // socket's port. With true as the second argument it is the socket address itself.
    EXPECT_EQ(PolicyFile::defaultUrl("xmlsocket://b.test:2000", false), "http://b.test/crossdomain.xml");
    EXPECT_EQ(PolicyFile::defaultUrl("xmlsocket://b.test:2000", true), "xmlsocket://b.test:2000");

    PolicyFile sub;
    sub.folder = PolicyFile::folderOf("http://b.test/sub/p.xml");
    EXPECT_TRUE(sub.covers("http://b.test/sub/data.txt"));
    EXPECT_TRUE(sub.covers("HTTP://B.TEST/sub/x/y"));
    // The folder ends in a slash, so /subway is no match for /sub/.
    EXPECT_FALSE(sub.covers("http://b.test/subway/x"));
    // Dots are resolved before the comparison, escaped or not: /sub/../other/x is /other/x and
    // lies outside.
    EXPECT_FALSE(sub.covers("http://b.test/sub/../other/x"));
    EXPECT_FALSE(sub.covers("http://b.test/sub/%2e%2e/other/x"));
    PolicyFile root;
    root.folder = PolicyFile::folderOf("http://b.test/crossdomain.xml");
    // A root folder covers a socket on the same host whatever its port, and a URL with no path
    // counts as the root.
    EXPECT_TRUE(root.covers("xmlsocket://b.test:5000"));
    EXPECT_TRUE(root.covers("http://b.test?x=/y"));
    EXPECT_TRUE(root.covers("http://b.test#top"));
    // The path here is /other; the /sub/ belongs to the query and gives no cover.
    EXPECT_FALSE(sub.covers("http://b.test/other?/sub/"));

    std::string host;
    int32_t port = 0;
    EXPECT_TRUE(parseXmlSocketUrl("XMLSocket://b.test:2000", host, port));
    EXPECT_EQ(host, "b.test");
    EXPECT_EQ(port, 2000);
    // The port has to be present and from 1 to 65535, with nothing after it. The host must be a
    // plain name or a full address: 1.2.3 has only three parts and is refused.
    for (const char* bad : {"xmlsocket://b.test", "xmlsocket://b.test:0", "xmlsocket://b.test:65536",
                            "xmlsocket://b.test:80/x", "xmlsocket://1.2.3:80", "xmlsocket://:80", "http://b.test:80",
                            // Hosts that carry a port, a path, a query, a user, an escape or a blank.
                            "xmlsocket://b.test:8080/sub/x:2000", "xmlsocket://b.test/sub:2000",
                            "xmlsocket://b.test\\sub:2000", "xmlsocket://b.test%2fsub:2000", "xmlsocket://b.test?x:2000",
                            "xmlsocket://b.test#x:2000", "xmlsocket://u@b.test:2000", "xmlsocket://b .test:2000"})
        EXPECT_FALSE(parseXmlSocketUrl(bad, host, port)) << bad;
    EXPECT_EQ(schemeOf("https://b.test/"), "https:");
    // A drive letter comes back as a scheme. "a1:x" does not, because of its digit, and falls back
    // to "http:" like a text without a colon.
    EXPECT_EQ(schemeOf("c:/x"), "c:");
    EXPECT_EQ(schemeOf("a1:x"), "http:");
    EXPECT_EQ(schemeOf("nothing"), "http:");
}

// A decision recorder.
struct Decisions {
    // One line per decision, in the order they were made, each with the target so that it can be
    // told apart after sorting.
    std::vector<std::string> log;
    std::unique_ptr<PendingRequest> make(const std::string& requester, const std::string& target,
                                         int32_t sandbox = PendingRequest::kRemote, int32_t domainMode = 1)
    {
        // The callback writes through this, so the recorder must stay in place for as long as a
        // request may still be decided.
        auto request = std::make_unique<PendingRequest>(
            nullptr, [this, target](PendingRequest&, bool allowed) { log.push_back((allowed ? "allowed " : "refused ") + target); },
            requester, target, requester, target, domainMode);
        request->sandboxType = sandbox;
        request->version = 8;
        return request;
    }
};

size_t countOf(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
}

TEST(PolicyList, HttpPoliciesDecideCrossDomainRequests)
{
    auto& servers = NetTestServers::get();
    servers.serveFile("127.0.0.2", "crossdomain.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\"/></cross-domain-policy>");
    servers.serveFile("127.0.0.3", "sub/policy.xml",
                      "<cross-domain-policy><allow-access-from domain=\"*.test\"/></cross-domain-policy>");
    NetTestLoop loop;
    PolicyList list(nullptr, loop.registry());
    Decisions decisions;
    std::string requester = servers.url("a.test", "/movie.qvm");
    // expected is the total number of decisions since the start of the test, not the number of new
    // ones. Starting requests on each turn lets a fetch begin as soon as an earlier step allows
    // it.
    auto run = [&](size_t expected) {
        EXPECT_TRUE(loop.runUntil([&] {
            list.startRequests();
            return decisions.log.size() >= expected;
        })) << decisions.log.size();
    };

    // Same domain and local movies without network access decide nothing here.
    list.submit(decisions.make(requester, servers.url("a.test", "/data.txt")));
    list.submit(decisions.make("file:///m.qvm", servers.url("b.test", "/data.txt"), PendingRequest::kLocalWithFile));
    // Both were decided inside submit, as the loop has not run yet.
    EXPECT_EQ(decisions.log.size(), 2u);

    // The root policy of b.test is fetched once and then answers at once.
    list.submit(decisions.make(requester, servers.url("b.test", "/one.txt")));
    list.submit(decisions.make(requester, servers.url("b.test", "/two.txt")));
    // The count is still 2: these requests wait for the policy of b.test, which has not been
    // fetched.
    EXPECT_EQ(decisions.log.size(), 2u);
    run(4);
    list.submit(decisions.make(requester, servers.url("b.test", "/three.txt")));
    list.submit(decisions.make("http://c.test/m.qvm", servers.url("b.test", "/four.txt")));
    // The policy is loaded now, so both answers come without a turn of the loop: a.test is listed,
    // c.test is not.
    EXPECT_EQ(decisions.log.size(), 6u);
    // Four requests made use of this policy, yet the server saw a single fetch.
    EXPECT_EQ(countOf(servers.requestLog("b.test"), "\"path\": \"/crossdomain.xml\""), 1u);

    // A policy named by the movie covers its folder only; elsewhere the root decides.
    list.addPolicyFile(servers.url("c.test", "/sub/policy.xml"));
    list.addPolicyFile(servers.url("C.TEST", "/sub/policy.xml"));  // known already
    // The two files are the root policy of b.test and the one named here. The second spelling
    // differs only in the case of the host and adds nothing.
    EXPECT_EQ(list.files().size(), 2u);
    list.submit(decisions.make(requester, servers.url("c.test", "/sub/data.txt")));
    // This path lies outside /sub/, so the named policy does not apply, and the missing root
    // policy of c.test leads to a refusal.
    list.submit(decisions.make(requester, servers.url("c.test", "/other/data.txt")));
    run(8);
    // An https target needs secure="false" for an http requester.
    list.submit(decisions.make(requester, "https://b.test/secret.txt"));
    run(9);

    std::vector<std::string> expected = {
        "allowed " + servers.url("a.test", "/data.txt"),
        "allowed " + servers.url("b.test", "/data.txt"),
        "allowed " + servers.url("b.test", "/one.txt"),
        "allowed " + servers.url("b.test", "/two.txt"),
        "allowed " + servers.url("b.test", "/three.txt"),
        "refused " + servers.url("b.test", "/four.txt"),
        "allowed " + servers.url("c.test", "/sub/data.txt"),
        "refused " + servers.url("c.test", "/other/data.txt"),
        "refused https://b.test/secret.txt",
    };
    // Decisions that wait on different files may come in either order.
    std::sort(expected.begin(), expected.end());
    std::sort(decisions.log.begin(), decisions.log.end());
    EXPECT_EQ(decisions.log, expected);
}

TEST(PolicyList, AnHttpPolicyThatNeverEndsFailsWithoutWaitingForTheTimeOut)
{
    // The place the movie named answers with a body that never ends: the policy fails as
    // soon as it outgrows what a policy may be, and the host's root policy decides (c.test
    // has none).
    auto& servers = NetTestServers::get();
    NetTestLoop loop;
    PolicyList list(nullptr, loop.registry());
    // Ten minutes is far beyond the ten seconds runUntil allows, so a failure seen here cannot
    // come from the time-out.
    list.fetchTimeoutMs = 600000;
    Decisions decisions;
    list.addPolicyFile(servers.url("c.test", "/endless"));
    list.submit(decisions.make(servers.url("a.test", "/movie.qvm"), servers.url("c.test", "/data.txt")));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(loop.runUntil([&] {
        list.startRequests();
        return decisions.log.size() == 1;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(decisions.log[0], "refused " + servers.url("c.test", "/data.txt"));
    // Files keep the order in which they were added, so index 0 is the endless one.
    EXPECT_EQ(list.files()[0]->state, PolicyFile::Failed);
}

TEST(PolicyList, LegacySuperdomainMatchFollowsTheAdministratorSetting)
{
    auto& servers = NetTestServers::get();
    NetTestLoop loop;
    // The same request meets both settings, and only 3 lets the shared superdomain count. Each
    // setting gets a list of its own, so no file fetched for one can answer for the other.
    for (int32_t setting : {2, 3}) {
        PolicyList list(nullptr, loop.registry());
        list.legacyDomainMatching = setting;
        Decisions decisions;
        // x.a.b.test and y.a.b.test share the superdomain "a.b.test"; no policy at the root.
        std::string target = "http://x.a.b.test:" + std::to_string(servers.http) + "/d.txt";
        // The requester's host is only compared by name and never connected to, so y.a.b.test
        // needs no address. The last argument is the domain mode, which is 1 in the other tests.
        list.submit(decisions.make("http://y.a.b.test/m.qvm", target, PendingRequest::kRemote, 2));
        ASSERT_TRUE(loop.runUntil([&] {
            list.startRequests();
            return !decisions.log.empty();
        }));
        EXPECT_EQ(decisions.log[0], (setting == 3 ? "allowed " : "refused ") + target);
    }
}

TEST(PolicyList, SocketPoliciesAnswerWithinTheirBudgetAndTwoRunAtOnce)
{
    auto& servers = NetTestServers::get();
    std::string answerPort = std::to_string(servers.policyAnswer);
    // "." puts the file straight into the servers' root, where the socket policy server reads it.
    // The policy lists that server's own port, because the port is also the target of the requests
    // below.
    servers.serveFile(".", "socket-policy.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\" to-ports=\"" + answerPort +
                          ",80\"/></cross-domain-policy>");
    NetTestLoop loop;
    PolicyList list(nullptr, loop.registry());
    Decisions decisions;
    std::string answer = "xmlsocket://b.test:" + answerPort;
    std::string closing = "xmlsocket://b.test:" + std::to_string(servers.policyClose);
    std::string flood = "xmlsocket://127.0.0.2:" + std::to_string(servers.policyFlood);
    list.addPolicyFile(answer);
    list.addPolicyFile(closing);
    list.addPolicyFile(flood);
    list.startRequests();
    // Three socket policies are known but two fetches run at once; the third stays NotStarted
    // until one of them ends.
    EXPECT_EQ(list.socketRequestsRunning(), 2);
    EXPECT_EQ(list.files()[2]->state, PolicyFile::NotStarted);

    list.submit(decisions.make("http://a.test/m.qvm", answer));
    // Same target and policy as the request before, but c.test is not listed, so one file gives
    // one permission and one refusal.
    list.submit(decisions.make("http://c.test/m.qvm", answer));
    list.submit(decisions.make("http://a.test/m.qvm", closing));
    list.submit(decisions.make("http://a.test/m.qvm", flood));
    ASSERT_TRUE(loop.runUntil([&] {
        list.startRequests();
        return decisions.log.size() == 4;
    }));
    // Failed socket policies leave the root policy of the host to decide (there is none).
    std::vector<std::string> expected = {"allowed " + answer, "refused " + answer, "refused " + closing,
                                         "refused " + flood};
    std::sort(expected.begin(), expected.end());
    std::sort(decisions.log.begin(), decisions.log.end());
    EXPECT_EQ(decisions.log, expected);
    // The indexes follow the order of the addPolicyFile calls: answer, closing, flood.
    EXPECT_EQ(list.files()[0]->state, PolicyFile::Loaded);
    EXPECT_EQ(list.files()[1]->state, PolicyFile::Failed);
    EXPECT_EQ(list.files()[2]->state, PolicyFile::Failed);
    // Failed fetches have to give their places back too, or later socket policies could not start.
    EXPECT_EQ(list.socketRequestsRunning(), 0);
    // A server that accepts and never answers fails its policy once the fetch runs out of time.
    std::string silent = "xmlsocket://b.test:" + std::to_string(servers.policySilent);
    // Set before the silent server is added, so its fetch ends after 300 ms, well inside the time
    // runUntil allows.
    list.fetchTimeoutMs = 300;
    list.addPolicyFile(silent);
    list.submit(decisions.make("http://a.test/m.qvm", silent));
    ASSERT_TRUE(loop.runUntil([&] {
        list.startRequests();
        return decisions.log.size() == 5;
    }));
    EXPECT_EQ(decisions.log.back(), "refused " + silent);
    EXPECT_EQ(list.socketRequestsRunning(), 0);
    // A socket target below 1024 fetches nothing and is refused.
    list.submit(decisions.make("http://a.test/m.qvm", "xmlsocket://b.test:80"));
    // Read straight after submit without a turn of the loop, so the refusal is made inside submit.
    EXPECT_EQ(decisions.log.back(), "refused xmlsocket://b.test:80");
}

TEST(PolicyList, ASocketPolicyThatFailsOrRefusesLeavesTheHostsRootPolicyToDecide)
{
    // A place named by loadPolicyFile is not the host's default place: when the socket
    // server there closes without a policy, or its policy does not list the port, the
    // request goes on to "/crossdomain.xml" of the host (none here: nothing listens on 80).
    auto& servers = NetTestServers::get();
    // Replaces the file the previous test may have left there. The policy is valid and lists
    // a.test, so what fails for the chat port is the port alone.
    servers.serveFile(".", "socket-policy.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\" to-ports=\"4000\"/></cross-domain-policy>");
    const std::string target = "xmlsocket://b.test:" + std::to_string(servers.chat);
    // The first server gives no policy and the second gives one that does not fit. Both must end
    // in the same way, each with a new list.
    for (int port : {servers.policyClose, servers.policyAnswer}) {
        SCOPED_TRACE(port);
        NetTestLoop loop;
        PolicyList list(nullptr, loop.registry());
        Decisions decisions;
        list.addPolicyFile("xmlsocket://b.test:" + std::to_string(port));
        list.submit(decisions.make("http://a.test/m.qvm", target));
        ASSERT_TRUE(loop.runUntil([&] {
            list.startRequests();
            return !decisions.log.empty();
        }));
        EXPECT_EQ(decisions.log, std::vector<std::string>{"refused " + target});
        // One file was named by the test; the list added the second itself when the first did not
        // permit the request.
        ASSERT_EQ(list.files().size(), 2u);
        // The address has no port, so the fetch goes to port 80 and not to the port of the socket
        // target.
        EXPECT_EQ(list.files()[1]->url, "http://b.test/crossdomain.xml");
        EXPECT_EQ(list.files()[1]->state, PolicyFile::Failed);
    }
}

}  // namespace
}  // namespace vx
