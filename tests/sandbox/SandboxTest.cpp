/*
 * Drives SecurityManager directly, with movies that are just a URL and a version number; nothing
 * is loaded or fetched. PromptHost plays the platform: it answers from its fields and records what
 * the manager asked of it, so a test can check both a decision and the dialog behind it. The
 * Sandbox fixture points the system configuration at a temporary folder and builds the globals and
 * the manager on the first use of manager() or movie(). The tests therefore write their
 * configuration files before that first use. Contexts from movie() then go by address into the
 * access, request and page checks.
 */
#include "net/PlayerGlobals.h"
#include "net/Sandbox.h"
#include "platform/SettingsStore.h"
#include "runtime/String8.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vx;

namespace {

// A host that records the security prompts and navigations and names an embedding page.
class PromptHost : public HostInterface {
public:
    // Records the pair as "refused | other", so a test can check the text and also count how often
    // the user was asked.
    int32_t showSecurityDialog(const char* refused, const char* other, int32_t) override
    {
        prompts.push_back(std::string(refused) + " | " + other);
        return promptAnswer;
    }
    // Page text exists only at status 0. It is a strdup copy that the host keeps no pointer to, so
    // the receiver has to free it; at other statuses the pointer is null.
    void getPageUrl(int32_t& status, char*& text) override
    {
        status = pageStatus;
        text = pageStatus == 0 ? strdup(page.c_str()) : nullptr;
    }
    // The two dialogs: the request's kind, multiple selection and initial path.
    bool browseForOpenFile(const OpenFileRequest& request, std::vector<std::string>& paths) override
    {
        // A file dialog of kind 1 with multiple selection and initial path /home/u is logged as
        // "open 1 1 /home/u". A null initial path is logged as "(none)", since appending a null
        // pointer to a string is undefined.
        dialogs.push_back("open " + std::to_string(request.kind) + " " + std::to_string(int(request.multiple)) + " " +
                          (request.initialPath ? request.initialPath : "(none)"));
        // An empty answer plays the user cancelling: no path is added and the result is false.
        if (!answer.empty())
            paths.push_back(answer);
        return !answer.empty();
    }
    bool browseForFolder(std::string& path) override
    {
        dialogs.push_back("folder");
        // The path is overwritten even on a cancel, with the empty answer; the result tells the
        // two cases apart.
        path = answer;
        return !answer.empty();
    }
    int32_t navigateUrl(const char* url, const char* target, int32_t, std::string_view) override
    {
        navigations.push_back(std::string(url) + " " + target);
        return 1;
    }
    std::vector<std::string> prompts;
    std::vector<std::string> navigations;
    int32_t promptAnswer = 0;  // 2 opens the settings page
    std::vector<std::string> dialogs;
    std::string answer = "/home/u/chosen";
    // 0 hands out the page below. 1 and 2 both come without text, yet the manager judges them
    // differently, as the last part of ScriptUrlsAndTheEmbeddingPage shows.
    int32_t pageStatus = 1;
    std::string page;
};

// A player's sandbox over a configuration folder of its own.
class Sandbox : public ::testing::Test {
protected:
    // Only the environment is set here. The globals are acquired later, in manager() or by the
    // test, so a test can still write configuration files first.
    void SetUp() override
    {
        setenv("VEXIL_SYSTEM_CONFIG_DIR", dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        // A test that never touched the globals must not release them, hence the flag.
        if (acquired)
            globals.release();
        unsetenv("VEXIL_SYSTEM_CONFIG_DIR");
    }
    // Builds what is missing and returns the one manager. The globals and the manager are checked
    // separately, so a test may acquire the globals itself, or drop only the manager and get a new
    // one at the next call.
    SecurityManager& manager()
    {
        if (!acquired) {
            globals.acquire();
            acquired = true;
        }
        if (!sandbox)
            sandbox = std::make_unique<SecurityManager>(&host, &globals);
        return *sandbox;
    }
    // A movie's own context, as the core keeps it.
    SecurityContext movie(const char* url, int32_t version)
    {
        SecurityContext c;
        // The URL and version must be in place before the manager assigns the context, because the
        // sandbox type and domain follow from them.
        c.url = url;
        c.version = version;
        manager().assignMovieContext(c);
        return c;
    }
    void write(const std::string& name, const std::string& text)
    {
        // Replaces an existing file of that name. A subfolder in the name must exist already, or
        // the stream fails to open and nothing is written.
        std::ofstream(dir.file(name)) << text;
    }

    test::TempDir dir;
    PlayerGlobals globals;
    bool acquired = false;
    PromptHost host;
    // Declared last and so destroyed first: it was built with pointers to host and globals, which
    // must outlive it.
    std::unique_ptr<SecurityManager> sandbox;
};

TEST_F(Sandbox, SandboxTypesOfMovies)
{
    std::string trusted = dir.path() + "/trusted";
    // write() creates no folders, so the trust folder comes first.
    std::filesystem::create_directories(dir.file("VexilPlayerTrust"));
    write("VexilPlayerTrust/t.cfg", trusted + "/\n");

    struct Case {
        std::string url;
        int32_t version;
        const char* type;
    } cases[] = {
        {"file:///home/u/a.qvm", 8, "localWithFile"},
        {"file://" + trusted + "/b.qvm", 8, "localTrusted"},
        {"http://www.example.com/c.qvm", 8, "remote"},
        {"HTTP://www.example.com/c.qvm", 6, "remote"},
        {"/home/u/plain-path.qvm", 6, "localWithFile"},
    };
    for (const Case& c : cases) {
        SecurityContext m = movie(c.url.c_str(), c.version);
        EXPECT_STREQ(SecurityManager::sandboxTypeName(m.sandboxType()), c.type) << c.url;
    }
    // The network request turns a local URL into local-with-network; the same kind of file URL
    // through movie() above came out as local-with-file.
    SecurityContext* net = manager().contextForMovie("file:///home/u/n.qvm", 8, SecurityManager::kRequestNetwork);
    ASSERT_TRUE(net);
    EXPECT_EQ(net->sandboxType(), kSandboxLocalWithNetwork);
    // The same URL asked for again with the other request is not the same movie.
    EXPECT_EQ(manager().contextForMovie("file:///home/u/n.qvm", 8, SecurityManager::kRequestFile), nullptr);
    // The same pointer comes back, so the mismatched request in between neither replaced nor
    // dropped the context.
    EXPECT_EQ(manager().contextForMovie("file:///home/u/n.qvm", 8, SecurityManager::kRequestNetwork), net);
}

TEST_F(Sandbox, PlayerModeZeroTrustsEveryLocalMovie)
{
    write("kqs.cfg", "");
    // Acquired by hand, because the mode has to be stored after the globals exist and before the
    // first movie gets its type. Setting the flag keeps manager() from acquiring a second time and
    // lets TearDown release.
    globals.acquire();
    acquired = true;
    globals.storePlayerMode(0);
    EXPECT_EQ(movie("file:///anywhere/x.qvm", 8).sandboxType(), kSandboxLocalTrusted);
    // The mode is locked once a movie got its type.
    globals.storePlayerMode(1);
    EXPECT_EQ(movie("file:///anywhere/y.qvm", 8).sandboxType(), kSandboxLocalTrusted);
}

TEST_F(Sandbox, SettingsSiteContextIsTrustedAndRemote)
{
    write("kqs.cfg", "");
    SecurityContext* builtin = manager().builtinContext();
    ASSERT_TRUE(builtin);
    // Trust and type are separate answers here: the context is trusted although its type is named
    // remote. That trust works one way, so it reaches the other movie but is not open to it.
    EXPECT_TRUE(builtin->isTrusted());
    EXPECT_STREQ(SecurityManager::sandboxTypeName(builtin->sandboxType()), "remote");
    SecurityContext other = movie("http://www.example.com/m.qvm", 8);
    EXPECT_TRUE(manager().canAccess(builtin, &other, false));
    EXPECT_FALSE(manager().canAccess(&other, builtin, false));
}

TEST_F(Sandbox, OnlyTrustedCodeChoosesLocalPaths)
{
    write("kqs.cfg", "");
    SecurityContext* builtin = manager().builtinContext();
    SecurityContext remote = movie("http://www.example.com/m.qvm", 8);
    SecurityContext local = movie("file:///home/u/m.qvm", 8);
    // Kind 0 asks for a folder, 1 and 2 for files. The texts "null" and "undefined" count as no
    // initial path, so the dialog sees "(none)". For the remote and the local movie no dialog may
    // appear at all, even though the host has an answer ready.
    struct Case {
        const SecurityContext* context;
        int32_t kind;
        const char* initial;
        const char* answer;   // what the user picks ("" cancels)
        const char* dialog;   // the dialog shown, "" none
        const char* chosen;   // the result, "" none
    } cases[] = {
        {builtin, 1, "/home/u", "/home/u/a.qvm", "open 1 1 /home/u", "/home/u/a.qvm"},
        {builtin, 2, "null", "/x", "open 2 1 (none)", "/x"},
        {builtin, 1, "undefined", "", "open 1 1 (none)", ""},
        {builtin, 0, "/ignored", "/folder", "folder", "/folder"},
        {&remote, 1, "/home/u", "/home/u/a.qvm", "", ""},
        {&local, 0, nullptr, "/folder", "", ""},
    };
    for (const Case& c : cases) {
        host.dialogs.clear();
        host.answer = c.answer;
        // Starts with a leftover entry, so the check on the first element also proves that a
        // cancel or a refusal empties the list.
        std::vector<std::string> out = {"stale"};
        const bool chosen = manager().chooseLocalPath(c.context, c.kind, c.initial, out);
        EXPECT_EQ(chosen, *c.chosen != 0) << c.dialog;
        EXPECT_EQ(out.empty() ? std::string() : out.front(), c.chosen) << c.dialog;
        EXPECT_EQ(host.dialogs.empty() ? std::string() : host.dialogs[0], c.dialog);
    }
}

TEST_F(Sandbox, SuperdomainsBelowVersionSevenExactDomainsFromSeven)
{
    SecurityContext a6 = movie("http://a.site.example/one.qvm", 6);
    SecurityContext b6 = movie("http://b.site.example/two.qvm", 6);
    EXPECT_EQ(a6.domain, b6.domain);  // one superdomain record: one _global
    EXPECT_TRUE(manager().canAccess(&a6, &b6, false));

    SecurityContext a7 = movie("http://a.site.example/one.qvm", 7);
    SecurityContext b7 = movie("http://b.site.example/two.qvm", 7);
    EXPECT_NE(a7.domain, b7.domain);
    EXPECT_FALSE(manager().canAccess(&a7, &b7, false));
    // The target admits the other host.
    manager().allowDomain(&b7, {"a.site.example"}, false);
    EXPECT_TRUE(manager().canAccess(&a7, &b7, false));
    // Permission runs one way: b7 admitted a.site.example, which gives b7 no access to a7.
    EXPECT_FALSE(manager().canAccess(&b7, &a7, false));
}

TEST_F(Sandbox, BracketedAddressesAreDomainsOfTheirOwn)
{
    // Two addresses are two domains at every version, even where a superdomain would
    // otherwise drop a first "label" of an address with an embedded IPv4 part.
    for (int32_t version : {6, 8}) {
        SCOPED_TRACE(version);
        // Cut at the first dot, both hosts would leave "0.0.1]" and pass for one domain.
        SecurityContext one = movie("http://[2001:db8::10.0.0.1]/one.qvm", version);
        SecurityContext two = movie("http://[2001:db8::20.0.0.1]/two.qvm", version);
        SecurityContext local = movie("http://[::1]:8080/a.qvm", version);
        SecurityContext other = movie("http://[::2]:8080/b.qvm", version);
        EXPECT_NE(one.domain, two.domain);
        EXPECT_FALSE(manager().canAccess(&one, &two, false));
        EXPECT_NE(local.domain, other.domain);
        EXPECT_FALSE(manager().canAccess(&local, &other, false));
        // The same address by another port, or with its hex digits in the other case.
        SecurityContext again = movie("http://[::1]/c.qvm", version);
        EXPECT_EQ(local.domain, again.domain);
        EXPECT_TRUE(manager().canAccess(&again, &local, false));
        SecurityContext upper = movie("http://[2001:DB8::10.0.0.1]:80/d.qvm", version);
        EXPECT_EQ(upper.domain, one.domain);
    }
    // The name keeps the brackets but not the port, which is why the contexts on port 8080 and on
    // the default port shared a record above.
    EXPECT_EQ(movie("http://[::1]:8080/a.qvm", 8).exactDomain->name, "[::1]");
    // A well-formed address may be asked for; a damaged bracket names no host to load from.
    SecurityContext remote = movie("http://[::1]:8080/a.qvm", 8);
    EXPECT_TRUE(manager().mayRequestUrl("http://[::2]:8080/data.txt", &remote, 0));
    // In turn: no closing bracket before the path, text after the bracket that is no port, and a
    // bracket left open at the end of the text.
    for (const char* damaged : {"http://[::1/data.txt", "http://[::1]junk/data.txt", "http://[::1"})
        EXPECT_FALSE(manager().mayRequestUrl(damaged, &remote, 0)) << damaged;
}

TEST_F(Sandbox, WildcardAndInsecureDomains)
{
    // At version 6 superdomains count, so the two hosts need different ones: one.example and
    // two.example.
    SecurityContext target = movie("http://www.one.example/t.qvm", 6);
    SecurityContext stranger = movie("http://www.two.example/s.qvm", 6);
    EXPECT_FALSE(manager().canAccess(&stranger, &target, false));
    EXPECT_TRUE(manager().allowDomain(&target, {"*"}, false));
    EXPECT_TRUE(manager().canAccess(&stranger, &target, false));

    SecurityContext secure = movie("https://www.one.example/s.qvm", 7);
    SecurityContext plain = movie("http://www.two.example/p.qvm", 7);
    // Naming the host is not enough when an http movie wants to reach an https one; the last
    // argument must be true to admit insecure callers, as the second call shows.
    manager().allowDomain(&secure, {"www.two.example"}, false);
    EXPECT_FALSE(manager().canAccess(&plain, &secure, false));
    manager().allowDomain(&secure, {"www.two.example"}, true);
    EXPECT_TRUE(manager().canAccess(&plain, &secure, false));
    // An empty list admits nobody and is reported as false.
    EXPECT_FALSE(manager().allowDomain(&secure, {}, false));
}

TEST_F(Sandbox, LocalMoviesAndRemoteMoviesDoNotMixAndThePromptComesOnce)
{
    SecurityContext local = movie("file:///home/u/local.qvm", 8);
    SecurityContext remote = movie("http://www.example.com/r.qvm", 8);
    SecurityContext other = movie("file:///home/u/other.qvm", 8);
    EXPECT_TRUE(manager().canAccess(&local, &other, false));  // one local record
    EXPECT_FALSE(manager().canAccess(&remote, &local, false));
    // Version-8 movies prompt only on an author's machine.
    EXPECT_FALSE(manager().canAccess(&local, &remote, false));
    EXPECT_TRUE(host.prompts.empty());

    // Version 7 on both sides, because there the refusal does ask the user.
    SecurityContext old = movie("file:///home/u/old.qvm", 7);
    SecurityContext remote7 = movie("http://www.example.com/r7.qvm", 7);
    EXPECT_FALSE(manager().canAccess(&old, &remote7, false));
    ASSERT_EQ(host.prompts.size(), 1u);
    // The dialog gets the plain path of the local movie and only the host name of the other one.
    EXPECT_EQ(host.prompts[0], "/home/u/old.qvm | www.example.com");
    EXPECT_EQ(manager().promptState(), 2);
    // The second refusal is silent: access stays denied and the prompt count stays at one.
    EXPECT_FALSE(manager().canAccess(&old, &remote7, false));
    EXPECT_EQ(host.prompts.size(), 1u);
}

TEST_F(Sandbox, TheUsersStoredAnswersAndTrustedPaths)
{
    const std::string settings = dir.file("user-settings");
    SettingsStore store(settings);
    ASSERT_TRUE(store.write("LocalSecurity", "TrustedPaths", "/home/u/trusted/\nrelative\n"));
    ASSERT_TRUE(store.write("LocalSecurity", "LocalAccessAnswer", "3"));
    for (bool userTrustAllowed : {true, false}) {
        write("kqs.cfg", userTrustAllowed ? "" : "AllowUserLocalTrust = false\n");
        // The manager goes before the globals it points to are released. Both are built again by
        // the next movie() call, which then works under the configuration just written.
        sandbox.reset();
        if (acquired)
            globals.release();
        acquired = false;
        // Set while the globals are not acquired, so that the coming acquire already finds the
        // user's settings.
        globals.setUserSettingsPath(settings);
        // A trusted path covers itself and what lies below it, but "trustedness" merely begins
        // with the same letters and stays outside. Switching user trust off affects only the
        // listed paths: the version 7 movie is trusted in both rounds through the stored answer.
        struct Case {
            const char* url;
            int32_t version;
            int32_t type;
        } cases[] = {
            {"file:///home/u/trusted/a.qvm", 8, userTrustAllowed ? kSandboxLocalTrusted : kSandboxLocalWithFile},
            {"file:///home/u/trusted", 8, userTrustAllowed ? kSandboxLocalTrusted : kSandboxLocalWithFile},
            {"file:///home/u/trustedness/a.qvm", 8, kSandboxLocalWithFile},
            {"file:///x/relative/a.qvm", 8, kSandboxLocalWithFile},   // relative lines trust nothing
            {"file:///home/u/old.qvm", 7, kSandboxLocalTrusted},      // the stored legacy answer
            {"file:///home/u/new.qvm", 8, kSandboxLocalWithFile},
        };
        for (const Case& c : cases)
            EXPECT_EQ(movie(c.url, c.version).sandboxType(), c.type) << c.url << " " << userTrustAllowed;
    }
    // Refused and sent to the settings page, in the user's language: the page learns which
    // movie it was.
    ASSERT_TRUE(store.write("LocalSecurity", "LocalAccessAnswer", ""));
    host.promptAnswer = 2;
    const char* savedLocale = std::getenv("LC_ALL");
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    const std::string previousLocale = savedLocale ? savedLocale : "";
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    SecurityContext old = movie("file:///home/u/old.qvm", 7);
    SecurityContext remote = movie("http://www.example.com/r.qvm", 7);
    // Kept in a variable so that LC_ALL is restored before the checks; the ASSERT further down
    // could otherwise leave the test with the locale still changed.
    const bool refused = !manager().canAccess(&old, &remote, false);
    if (savedLocale)
        setenv("LC_ALL", previousLocale.c_str(), 1);
    else
        unsetenv("LC_ALL");
    EXPECT_EQ(old.sandboxType(), kSandboxLocalWithFile);
    EXPECT_TRUE(refused);
    EXPECT_EQ(store.read("LocalSecurity", "localSecPath").value_or(""), "/home/u/old.qvm");
    EXPECT_FALSE(store.read("LocalSecurity", "localSecPathTime").value_or("").empty());
    ASSERT_EQ(host.navigations.size(), 1u);
    const std::string page = "/go/settmgr_locsecy_fr_user _blank";
    // Compares only the end of the navigation, whatever base precedes the page. The min guards
    // short texts: page has 34 characters, so a navigation of 20 gives 20 - 20 = 0 and is compared
    // whole, where 20 - 34 would wrap around and make substr throw.
    EXPECT_EQ(host.navigations[0].substr(host.navigations[0].size() - std::min(host.navigations[0].size(), page.size())),
              page) << host.navigations[0];
}

TEST_F(Sandbox, RequestsBySandbox)
{
    SecurityContext remote = movie("http://www.example.com/r.qvm", 8);
    // Version 7, so that its refused network request prompts; the count at the end relies on it.
    SecurityContext withFile = movie("file:///home/u/f.qvm", 7);
    SecurityContext* withNet = manager().contextForMovie("file:///home/u/n.qvm", 8, SecurityManager::kRequestNetwork);
    SecurityContext trusted = movie("file:///home/u/t.qvm", 8);
    // Swapping the domain for a trusted one makes the context trusted without any trust file.
    trusted.domain = manager().findOrCreateDomain(Url::fromText("file:///home/u/t.qvm"), kSandboxLocalTrusted, true);

    struct Case {
        const SecurityContext* requester;
        const char* url;
        // For the movie with network access, 0 lets a local file load while 0x80 and 0x4000 each
        // refuse it. A value of -1 has both bits set and is still allowed, so it must be handled
        // as a case of its own and not as a set of bits.
        int32_t flags;
        bool allowed;
    } cases[] = {
        {&remote, "shell:foo", 0, false},
        {&trusted, "local:foo", 0, false},
        {&remote, "ms-help://x", 0, false},
        {&withFile, "ms-help:x", 0, true},  // neither a file nor a host: fails later
        {&remote, "http://other.example/x.qvm", 0, true},
        {&remote, "file:///etc/passwd", 0, false},
        {&remote, "/etc/passwd", 0, false},
        {&remote, "C|/x.qvm", 0, false},
        {&withFile, "file:///home/u/g.qvm", 0, true},
        {&withFile, "http://www.example.com/x", 0, false},
        {withNet, "http://www.example.com/x", 0, true},
        {withNet, "file:///home/u/g.qvm", 0, true},
        {withNet, "file:///home/u/g.qvm", 0x80, false},
        {withNet, "file:///home/u/g.qvm", 0x4000, false},
        {withNet, "file:///home/u/g.qvm", -1, true},
        {&trusted, "http://www.example.com/x", 0, true},
        {&trusted, "file:///home/u/g.qvm", 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager().mayRequestUrl(c.url, c.requester, c.flags), c.allowed) << c.url << " flags " << c.flags;
    // The local-with-file refusal of a network URL asked the user once.
    EXPECT_EQ(host.prompts.size(), 1u);
}

TEST_F(Sandbox, ScriptUrlsAndTheEmbeddingPage)
{
    SecurityContext remote = movie("http://www.example.com/r.qvm", 8);
    SecurityContext withFile = movie("file:///home/u/f.qvm", 7);
    // The standalone player has no page: only local-with-file movies are refused.
    EXPECT_TRUE(manager().checkUrlAccess(&remote));
    EXPECT_FALSE(manager().checkUrlAccess(&withFile));
    host.pageStatus = 0;
    host.page = "http://www.example.com/page.html";
    EXPECT_TRUE(manager().checkUrlAccess(&remote));
    // From here the page's host differs from the movie's, which refuses a version 8 movie; the
    // version 7 movie below passes although its host differs too.
    host.page = "http://elsewhere.example/page.html";
    EXPECT_FALSE(manager().checkUrlAccess(&remote));
    SecurityContext plain7 = movie("http://x.example/old.qvm", 7);
    EXPECT_TRUE(manager().checkUrlAccess(&plain7));
    // The host matches again but the scheme does not: an https page refuses the http movie.
    host.page = "https://www.example.com/page.html";
    EXPECT_FALSE(manager().checkUrlAccess(&remote));
    // Without page text at status 2 the movie is refused, whereas status 1 let the same movie
    // through at the start.
    host.pageStatus = 2;
    EXPECT_FALSE(manager().checkUrlAccess(&remote));
}

TEST(SandboxText, EscapeDomainAndUrlForms)
{
    // The colon of a leading "http:" survives while slashes and spaces are escaped; in the ftp
    // text the colon becomes %3A as well.
    EXPECT_EQ(SecurityManager::escapeDomainText("http://a b/c"), "http:%2F%2Fa%20b%2Fc");
    EXPECT_EQ(SecurityManager::escapeDomainText("ftp://x"), "ftp%3A%2F%2Fx");
    EXPECT_TRUE(isFileUrlText("FILE:///x"));
    // Backslash shares and drive letters count as file URLs although they carry no file scheme.
    EXPECT_TRUE(isFileUrlText("\\\\server\\share"));
    EXPECT_TRUE(isFileUrlText("c:\\x"));
    EXPECT_FALSE(isFileUrlText("http://x"));
    EXPECT_TRUE(isUrlWithHost("http://x/y"));
    // Nothing stands between the double slash and the next slash, so there is no host.
    EXPECT_FALSE(isUrlWithHost("http:///y"));
    EXPECT_FALSE(isUrlWithHost("movie.qvm"));
    EXPECT_FALSE(isUrlWithHost("mailto:a@b"));
}

}  // namespace
