/*
 * Tables of URL texts with their expected results pin down how addresses are split, resolved
 * against a base, reduced to a domain and screened for parent segments and blocked schemes.
 * Url::fromText and the Url setters are checked through the parts read back from the object, while
 * the free functions work on plain text. The same awkward hosts (bracketed IPv6 addresses, user
 * information, damaged brackets) return in the parsing, load target and domain tests, so a change
 * to host splitting has to hold in all of them. SCOPED_TRACE names the failing row's input in most
 * loops.
 */
#include "net/Url.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

struct ParseCase {
    const char* text;
    UrlKind kind;
    // Expected from hostField(), not host(): an ftp row therefore still carries "user:pw@" while
    // the http rows do not.
    const char* host;
    // Signed because a streaming address that names no port gives -1. The other kinds in the table
    // fall back to 80, https and local files included.
    int32_t port;
    // Holds the query too, as in "/a/b?x". It is empty when nothing follows the host, no slash
    // being added, and a '?' that comes before any '/' stays in the host field instead.
    const char* path;
};

TEST(Url, ParsesSchemesHostsPortsAndPaths)
{
    const ParseCase cases[] = {
        {"http://h:8080/a/b?x", UrlKind::Network, "h", 8080, "/a/b?x"},
        {"https://secure.example.com/", UrlKind::Network, "secure.example.com", 80, "/"},
        {"HTTP://upper.example.com", UrlKind::Network, "upper.example.com", 80, ""},
        {"kvsp://media.example.com/app", UrlKind::Streaming, "media.example.com", -1, "/app"},
        {"kvspt://media.example.com:443/app", UrlKind::Streaming, "media.example.com", 443, "/app"},
        {"ftp://user:pw@files.example.com:21/pub", UrlKind::Ftp, "user:pw@files.example.com", 21, "/pub"},
        {"file:///home/u/movie.qvm", UrlKind::Local, "", 80, "/home/u/movie.qvm"},
        {"file:///C|/movies/a%20b.qvm", UrlKind::Local, "", 80, "C:/movies/a b.qvm"},
        {"C:\\movies\\a.qvm", UrlKind::Local, "", 80, "C:/movies/a.qvm"},
        {"file:///home/u/bad%zzrest", UrlKind::Local, "", 80, "/home/u/bad"},
        {"file:////files.example.com/share/a.qvm", UrlKind::RemoteFile, "files.example.com", 80, "/share/a.qvm"},
        {"file:////192.168.1.5/share/a.qvm", UrlKind::Local, "", 80, "//192.168.1.5/share/a.qvm"},
        {"file:////8.8.8.8/share", UrlKind::RemoteFile, "8.8.8.8", 80, "/share"},
        {"file:////fileserver/share", UrlKind::Local, "", 80, "//fileserver/share"},
        // Bracketed addresses are one host; only a ':' after the ']' starts a port.
        {"http://[::1]:8080/a.qvm", UrlKind::Network, "[::1]", 8080, "/a.qvm"},
        {"http://[2001:db8::1]/x", UrlKind::Network, "[2001:db8::1]", 80, "/x"},
        {"http://[2001:DB8::2]", UrlKind::Network, "[2001:DB8::2]", 80, ""},
        {"kvsp://[::1]/app", UrlKind::Streaming, "[::1]", -1, "/app"},
        {"ftp://[::1]:2121/pub", UrlKind::Ftp, "[::1]", 2121, "/pub"},
        // A damaged bracket names no host, and its colons make no port.
        {"http://[::1/a.qvm", UrlKind::Network, "", 80, "/a.qvm"},
        {"http://[::1", UrlKind::Network, "", 80, ""},
        {"http://[::1]x:80/a", UrlKind::Network, "", 80, "/a"},
        {"kvsp://[::1/app", UrlKind::Streaming, "", -1, "/app"},
        // User information is no host: its ':' is no port either.
        {"http://user:pw@h.example.com/a", UrlKind::Network, "h.example.com", 80, "/a"},
        {"https://user@h.example.com:8443/a", UrlKind::Network, "h.example.com", 8443, "/a"},
        {"http://a.example.com:80@b.example.com/", UrlKind::Network, "b.example.com", 80, "/"},
        {"http://user:pw@[::1]:81/", UrlKind::Network, "[::1]", 81, "/"},
        {"http://a.example.com?u=x@b.example.com", UrlKind::Network, "a.example.com?u=x@b.example.com", 80, ""},
        {"movie.qvm", UrlKind::Local, "", 80, "movie.qvm"},
        {"", UrlKind::Local, "", 80, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        Url url = Url::fromText(c.text);
        EXPECT_EQ(url.kind(), c.kind);
        // EXPECT_STREQ tells a null pointer from "", so a null text is folded into "" and a row
        // passes whichever of the two the field gives.
        EXPECT_STREQ(url.hostField().text() ? url.hostField().text() : "", c.host);
        EXPECT_EQ(url.port(), c.port);
        EXPECT_STREQ(url.path().text() ? url.path().text() : "", c.path);
    }
}

// For ftp, host() and hostField() differ. With user information host() gives the bare name;
// without it a port written in the address stays in the text, so "files.example.com:2121" comes
// back whole. Brackets change neither rule.
TEST(Url, FtpHostDropsUserInformationButKeepsThePort)
{
    Url withUser = Url::fromText("ftp://user:pw@files.example.com:21/pub");
    EXPECT_STREQ(withUser.host().text(), "files.example.com");
    Url withPort = Url::fromText("ftp://files.example.com:2121/pub");
    EXPECT_STREQ(withPort.host().text(), "files.example.com:2121");
    Url bracketed = Url::fromText("ftp://user:pw@[2001:db8::1]:21/pub");
    EXPECT_STREQ(bracketed.host().text(), "[2001:db8::1]");
    EXPECT_STREQ(bracketed.hostField().text(), "user:pw@[2001:db8::1]");
    EXPECT_EQ(bracketed.port(), 21);
    EXPECT_STREQ(Url::fromText("ftp://[::1]:21/pub").host().text(), "[::1]:21");
    // A damaged bracket names no host even with a user before it. The length is compared, so it
    // does not matter whether the text would be null or "".
    EXPECT_EQ(Url::fromText("ftp://user@[::1/pub").host().length(), 0);
}

TEST(Url, DamagedBracketedHostsLoadNothing)
{
    for (const char* text : {"http://[::1/a.qvm", "https://[::1]junk/a", "kvsp://[2001:db8::1", "http://[/"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(loadTargetOf(Url::fromText(text)), UrlTarget::Nowhere);
    }
    // The counterpart: a whole bracket followed by a port still loads, so refusing every bracketed
    // host would not pass.
    EXPECT_EQ(loadTargetOf(Url::fromText("http://[::1]:8080/a.qvm")), UrlTarget::Network);
}

TEST(Url, SetFromPathBuildsFileUrls)
{
    Url drive;
    drive.setFromPath("C:\\My Movies\\a.qvm");
    // The drive's ':' is written as '|' and the blank as %20; path() turns both back, so the file
    // name survives the round trip.
    EXPECT_STREQ(drive.text().text(), "file:///C|/My%20Movies/a.qvm");
    EXPECT_STREQ(drive.path().text(), "C:/My Movies/a.qvm");
    EXPECT_EQ(drive.kind(), UrlKind::Local);

    Url posix;
    posix.setFromPath("/home/u/my movie#1.qvm");
    // '#' has to become %23, since a bare one would begin a fragment and cut the file name at "my
    // movie".
    EXPECT_STREQ(posix.text().text(), "file:///home/u/my%20movie%231.qvm");
    EXPECT_STREQ(posix.path().text(), "/home/u/my movie#1.qvm");

    // Text that already carries a scheme is taken as an address and not wrapped into a file URL.
    Url web;
    web.setFromPath("http://example.com/a.qvm");
    EXPECT_EQ(web.kind(), UrlKind::Network);
}

TEST(Url, ResolvesRelativeTextAgainstABase)
{
    struct Case {
        const char* base;
        const char* relative;
        const char* expected;
    } cases[] = {
        {"http://h/d1/d2/f.qvm", "../g.qvm", "http://h/d1/g.qvm"},
        {"http://h/d1/d2/f.qvm", "/top.qvm", "http://h/top.qvm"},
        {"http://h/d1/f.qvm?q=1", "g.qvm", "http://h/d1/g.qvm"},
        {"http://h/d1/f.qvm", "../../../g.qvm", "http://h/g.qvm"},
        {"http://h", "g.qvm", "http://h/g.qvm"},
        {"http://h/d/f.qvm", "https://other/x", "https://other/x"},
        {"http://h/d/f.qvm", "\\\\server\\share", "\\\\server\\share"},
        {"file:///home/u/a.qvm", "b.qvm", "file:///home/u/b.qvm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        Url base = Url::fromText(c.base);
        Url url;
        url.set(c.relative, &base, true);
        EXPECT_STREQ(url.text().text(), c.expected);
    }
    // A base that is the record itself.
    Url self = Url::fromText("http://h/d/f.qvm");
    // The object is both source and destination here. set() must have what it needs of the base
    // before it overwrites the text, or the "/d/" would be missing from the result.
    self.set("g.qvm", &self, true);
    EXPECT_STREQ(self.text().text(), "http://h/d/g.qvm");
}

TEST(Url, DomainRule)
{
    // Used as constructed, the list covers xmlsocket, whose host is reduced like an http one, but
    // not kvspt, whose address comes back as its whole text.
    UrlSchemeList schemes;
    struct Case {
        const char* text;
        // True keeps the full host. False drops the first label if at least two remain: "a.b.c"
        // gives "b.c", while "b.c" stays. Numeric addresses and a host with an escaped dot,
        // "a%2eb.c.d", are not shortened.
        bool exact;
        const char* domain;
    } cases[] = {
        {"http://a.b.c:8080/x", false, "b.c"},
        {"http://a.b.c:8080/x", true, "a.b.c"},
        {"http://w.x.y.z/", false, "x.y.z"},
        {"http://b.c/", false, "b.c"},
        {"http://10.1.2.3/x", false, "10.1.2.3"},
        {"http://a.b.c./", false, "b.c"},
        {"http://a%2eb.c.d/", false, "a%2eb.c.d"},
        {"kvspt://a.b.c/app", false, "kvspt://a.b.c/app"},
        {"xmlsocket://s.a.b:1024", false, "a.b"},
        {"file:////files.a.b/share", false, "a.b"},
        {"/home/u/a.qvm", false, "/home/u/a.qvm"},
        // Bracketed addresses: whole, never reduced to a superdomain, the port dropped.
        {"http://[::1]:8080/a.qvm", false, "[::1]"},
        {"http://[2001:db8::1]/x", false, "[2001:db8::1]"},
        {"http://[2001:db8::10.0.0.1]/x", false, "[2001:db8::10.0.0.1]"},
        {"https://[::ffff:a.b.c]:443/", false, "[::ffff:a.b.c]"},
        // Damaged ones are kept as they are.
        {"http://[::1/a.qvm", false, "[::1"},
        {"http://[::1]x/a.qvm", false, "[::1]x"},
        {"http://[::1]:8x/a.qvm", true, "[::1]:8x"},
        // User information is no part of the host.
        {"http://user:pw@www.example.com/a", true, "www.example.com"},
        {"http://user:pw@www.example.com:8080/a", false, "example.com"},
        {"http://a.b.c:80@d.e.f/", true, "d.e.f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // urlDomain writes its result over its argument, so each row works on its own copy.
        std::string text = c.text;
        urlDomain(schemes, text, c.exact);
        EXPECT_EQ(text, c.domain);
    }
    // Neither scheme nor letter case counts: both sides reduce to example.com.
    EXPECT_TRUE(sameDomain(schemes, "http://WWW.Example.COM/a", "https://ftp.example.com/b", false));
    EXPECT_FALSE(sameDomain(schemes, "http://www.example.com/a", "http://www.example.org/", false));
    // A null address is accepted and matches nothing.
    EXPECT_FALSE(sameDomain(schemes, "http://a/", nullptr, false));

    // Distinct addresses are distinct domains, the same address the same one.
    struct Pair {
        const char* a;
        const char* b;
        bool same;
    } pairs[] = {
        {"http://[::1]:8080/a.qvm", "http://[::2]:8080/b.qvm", false},
        {"http://[2001:db8::1]/x", "http://[2001:db8::2]/x", false},
        {"http://[2001:db8::10.0.0.1]/", "http://[2001:db8::20.0.0.1]/", false},
        {"http://[::1]:8080/a.qvm", "https://[::1]/b.qvm", true},
        {"http://[2001:DB8::1]/a", "http://[2001:db8::1]:80/b", true},
        {"http://[::1/a", "http://[::2/a", false},
        {"http://[::1/a", "http://[::1]/a", false},
        {"http://user@www.example.com/a", "http://www.example.com/b", true},
        // An '@' in a query or fragment names no user: the host stands before it.
        {"http://good.example.com?u=a@evil.example.com", "http://evil.example.com/", false},
        {"http://good.example.com#a@evil.example.com", "http://evil.example.com/", false},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(p.a) + " " + p.b);
        EXPECT_EQ(sameDomain(schemes, p.a, p.b, true), p.same);
        EXPECT_EQ(sameDomain(schemes, p.a, p.b, false), p.same);
    }
}

TEST(Url, ParentSegments)
{
    struct Case {
        const char* text;
        // True reports a ".." segment anywhere in the path. False lets "a/b/../c" pass but still
        // reports "a/../c", where ".." uses up the only segment before it.
        bool strict;
        bool expected;
    } cases[] = {
        {"http://h/a/../b", true, true},
        {"http://h/a/b?x=../..", true, false},
        {"http://h/a/b/../c", false, false},
        {"a/../c", false, true},
        {"a/b/../c", false, false},
        {"http://h/a/%2e%2E/c", true, true},
        {"http://h/a%2f..%5cc", true, true},
        {"http://h/a/.../c", true, false},
        {"", true, false},
        {nullptr, true, false},
    };
    // Escaped dots and slashes count as the real ones, so "%2e%2E" is a parent segment. A ".."
    // inside the query, or a segment of three dots, is not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(hasParentSegments(c.text, c.strict), c.expected);
    }

    std::string out;
    EXPECT_TRUE(collapseParentSegments("http://h/a/b/../c", out));
    EXPECT_EQ(out, "http://h/a/c");
    EXPECT_TRUE(collapseParentSegments("http://h/a/%2e%2e/c", out));
    EXPECT_EQ(out, "http://h/c");
    // Collapsing fails when ".." would climb above the host, and also when the text has no scheme.
    EXPECT_FALSE(collapseParentSegments("http://h/../c", out));
    EXPECT_FALSE(collapseParentSegments("no scheme/../c", out));
    // Only dots and slashes are decoded; %41 stays as written.
    EXPECT_EQ(unescapeDotsAndSlashes("a%2E%2fb%41"), "a./b%41");
}

// Schemes match at the start of the text in any letter case, so "shell:" inside a path does not
// count. The second argument widens the list by the help schemes ms-its and mk.
TEST(Url, BlockedSchemes)
{
    EXPECT_TRUE(isBlockedScheme("SHELL:startup", false));
    EXPECT_TRUE(isBlockedScheme("vshelp:x", false));
    EXPECT_FALSE(isBlockedScheme("ms-its:a.chm::/b.htm", false));
    EXPECT_TRUE(isBlockedScheme("Ms-Its:a.chm::/b.htm", true));
    EXPECT_TRUE(isBlockedScheme("mk:@MSITStore:a", true));
    EXPECT_FALSE(isBlockedScheme("http://h/shell:", true));
    EXPECT_FALSE(isBlockedScheme(nullptr, true));
}

TEST(Url, LocalPathFromUrl)
{
    std::string out;
    // The slash at the end is dropped from the result.
    EXPECT_TRUE(localPathFromUrl("file:///home/U/Games/", out));
    EXPECT_EQ(out, "/home/U/Games");  // case kept: file names are case-sensitive here
    EXPECT_TRUE(localPathFromUrl("file:///C|/a%20b", out));
    EXPECT_EQ(out, "C:/a b");
    // Unlike Url::path(), which cuts at a malformed escape, this keeps the text whole with the
    // escape undecoded.
    EXPECT_TRUE(localPathFromUrl("file:///bad%zz", out));
    EXPECT_EQ(out, "/bad%zz");
    EXPECT_FALSE(localPathFromUrl("", out));
    EXPECT_FALSE(localPathFromUrl(nullptr, out));
}

}  // namespace
}  // namespace vx
