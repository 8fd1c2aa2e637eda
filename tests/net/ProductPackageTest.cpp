// Signed product packages: a certificate authority, intermediates and a signer made here
// with OpenSSL, packages signed by them, and what installing each one does: the file
// written or left alone, the result, and the line the verification log gets. Then a movie
// downloads one through System.Product, the settings dialog's steps played by the test.

#include "net/PlayerGlobals.h"
#include "net/ProductPackage.h"
#include "platform/HttpTransfer.h"
#include "script/PropertySlot.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "shell/PlayerAssembly.h"
#include "stream/StorageServices.h"
#include "stream/product/ProductDownload.h"
#include "tests/net/NetTestServers.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;

using Key = std::shared_ptr<EVP_PKEY>;
using Certificate = std::shared_ptr<X509>;

Key newKey()
{
    return Key(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// A certificate for subject, signed by the issuer's key (itself when none), valid from an
// hour ago for a day unless expired.
Certificate certify(const std::string& subject, const Key& key, const Certificate& issuer, const Key& issuerKey,
                    bool authority, bool expired = false)
{
    static long serial = 1;
    Certificate c(X509_new(), X509_free);
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(c.get()), expired ? -7200 : -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), expired ? -3600 : 86400);
    X509_NAME* name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject.c_str()), -1, -1, 0);
    X509_set_issuer_name(c.get(), issuer ? X509_get_subject_name(issuer.get()) : name);
    X509_set_pubkey(c.get(), key.get());
    if (authority) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer ? issuer.get() : c.get(), c.get(), nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE");
        X509_add_ext(c.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(c.get(), (issuerKey ? issuerKey : key).get(), EVP_sha256());
    return c;
}

// Extensions a certificate carries, as OpenSSL's configuration text for each ("critical,"
// in front marks one critical); kUnknownCritical adds a critical extension of an
// identifier no one knows.
struct Extension {
    int nid;
    const char* value;
};
constexpr int kUnknownCritical = -1;

// A certificate with exactly the given extensions, otherwise as certify makes them.
Certificate certifyWith(const std::string& subject, const Key& key, const Certificate& issuer, const Key& issuerKey,
                        const std::vector<Extension>& extensions)
{
    Certificate c = certify(subject, key, issuer, issuerKey, false);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer.get() : c.get(), c.get(), nullptr, nullptr, 0);
    for (const Extension& e : extensions) {
        X509_EXTENSION* ext = nullptr;
        if (e.nid == kUnknownCritical) {
            ASN1_OBJECT* id = OBJ_txt2obj("1.3.6.1.4.1.55555.7", 1);
            ASN1_OCTET_STRING* body = ASN1_OCTET_STRING_new();
            const unsigned char null[] = {0x05, 0x00};
            ASN1_OCTET_STRING_set(body, null, 2);
            ext = X509_EXTENSION_create_by_OBJ(nullptr, id, 1, body);
            ASN1_OCTET_STRING_free(body);
            ASN1_OBJECT_free(id);
        } else {
            ext = X509V3_EXT_conf_nid(nullptr, &context, e.nid, e.value);
        }
        X509_add_ext(c.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(c.get(), (issuerKey ? issuerKey : key).get(), EVP_sha256());
    return c;
}

std::vector<uint8_t> der(const Certificate& c)
{
    unsigned char* out = nullptr;
    const int n = i2d_X509(c.get(), &out);
    std::vector<uint8_t> bytes(out, out + n);
    OPENSSL_free(out);
    return bytes;
}

// "Vemb", the size, the zlib stream of the executable.
std::vector<uint8_t> content(const std::string& executable, const char* tag = "Vemb")
{
    uLongf packed = compressBound(executable.size());
    std::vector<uint8_t> out(8 + packed);
    std::memcpy(out.data(), tag, 4);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = uint8_t(executable.size() >> (8 * i));
    compress(out.data() + 8, &packed, reinterpret_cast<const Bytef*>(executable.data()), executable.size());
    out.resize(8 + packed);
    return out;
}

// The signed message: the content signed by the signer, carrying the signer's certificate
// and the chain.
std::vector<uint8_t> sign(const std::vector<uint8_t>& signedContent, const Certificate& signer, const Key& key,
                          const std::vector<Certificate>& chain)
{
    STACK_OF(X509)* extra = sk_X509_new_null();
    for (const Certificate& c : chain)
        sk_X509_push(extra, c.get());
    BIO* in = BIO_new_mem_buf(signedContent.data(), int(signedContent.size()));
    PKCS7* message = PKCS7_sign(signer.get(), key.get(), extra, in, PKCS7_BINARY);
    unsigned char* out = nullptr;
    const int n = i2d_PKCS7(message, &out);
    std::vector<uint8_t> bytes(out, out + n);
    OPENSSL_free(out);
    PKCS7_free(message);
    BIO_free(in);
    sk_X509_free(extra);
    return bytes;
}

// Machine code packs to a third or so; bytes that pack far better are no executable.
std::string machineCode(size_t n)
{
    std::string out(n, '\0');
    uint32_t seed = uint32_t(n);
    for (char& c : out)
        c = char((seed = seed * 1103515245 + 12345) >> 24 & 0x3F);
    return out;
}

struct Authority {
    Key key = newKey();
    Certificate root = certify("Test Root", key, nullptr, nullptr, true);
};

// A signer under `depth` intermediates of the authority, and the chain (nearest first).
struct Signer {
    Signer(const Authority& authority, int depth, bool lastIsAuthority = true)
    {
        Certificate issuer = authority.root;
        Key issuerKey = authority.key;
        for (int i = depth; i >= 1; --i) {
            Certificate c = certify("Intermediate " + std::to_string(i), key, issuer, issuerKey, lastIsAuthority || i > 1);
            chain.insert(chain.begin(), c);
            issuer = c;
            issuerKey = key;
        }
        certificate = certify("Product Signer", key, issuer, issuerKey, false);
    }
    std::vector<uint8_t> package(const std::vector<uint8_t>& signedContent) const
    {
        return sign(signedContent, certificate, key, chain);
    }
    Key key = newKey();
    Certificate certificate;
    std::vector<Certificate> chain;
};

class ProductPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.rootCertificateFile = dir.file("root.der");
        settings.logFile = dir.file("verify.log");
        writeFile(settings.rootCertificateFile, der(authority.root));
    }
    static void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The lines the log got since the last take.
    std::string takeLog()
    {
        const std::string all = readFile(settings.logFile);
        std::string fresh = all.substr(logged);
        logged = all.size();
        return fresh;
    }

    test::TempDir dir;
    Authority authority;
    ProductPackage::Settings settings;
    size_t logged = 0;
};

TEST_F(ProductPackageTest, AVerifiedPackageReplacesTheProductInOneStep)
{
    const std::string target = dir.path() + "/bin/viewer/viewer.exe";
    const Signer signer(authority, 1);
    const std::string executable = machineCode(100000);
    const std::vector<uint8_t> package = signer.package(content(executable));
    EXPECT_EQ(ProductPackage::install(target, package.data(), package.size(), settings), ProductPackage::kInstalled);
    EXPECT_EQ(takeLog(), "VerifyMessage : Message Verified!\n");
    EXPECT_TRUE(readFile(target) == executable);
    EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::none);
    // A newer one replaces it; nothing else stays in the folder.
    const std::vector<uint8_t> newer = signer.package(content("version two"));
    EXPECT_EQ(ProductPackage::install(target, newer.data(), newer.size(), settings), ProductPackage::kInstalled);
    EXPECT_EQ(readFile(target), "version two");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() + "/bin/viewer"), fs::directory_iterator()), 1);
}

TEST_F(ProductPackageTest, RefusedPackagesWriteNothingAndLogWhy)
{
    const std::string target = dir.path() + "/viewer.exe";
    writeFile(target, {'o', 'l', 'd'});
    const Signer direct(authority, 0), eight(authority, 8), nine(authority, 9), notAuthority(authority, 1, false);
    Authority stranger;
    const Signer foreign(stranger, 1);
    Signer expired(authority, 0);
    expired.certificate = certify("Product Signer", expired.key, authority.root, authority.key, false, true);
    std::vector<uint8_t> tampered = direct.package(content("genuine"));
    tampered[std::search(tampered.begin(), tampered.end(), std::begin("Vemb"), std::end("Vemb") - 1) - tampered.begin() + 12] ^= 1;
    std::vector<uint8_t> oversize = content("x");
    oversize[4] = 0xFF;

    struct Case {
        const char* what;
        std::vector<uint8_t> package;
        int32_t result;
        const char* line;
    } cases[] = {
        {"signed by the root", direct.package(content("one")), 0, "Message Verified!"},
        {"eight intermediates", eight.package(content("two")), 0, "Message Verified!"},
        {"nine intermediates", nine.package(content("x")), 6, "Certificate chain is too long."},
        {"another root", foreign.package(content("x")), 6, "Second CertVerifySubjectCertificateContext() failed."},
        {"an issuer that is no authority", notAuthority.package(content("x")), 6,
         "CertVerifySubjectCertificateContext() failed."},
        {"an expired signer", expired.package(content("x")), 6, "Second CertVerifySubjectCertificateContext() failed."},
        {"tampered", tampered, 6, "CryptVerifyMessageSignature() failed."},
        {"no signed message", content("x"), 6, "CryptVerifyMessageSignature() failed."},
        {"no tag", direct.package(content("x", "Vxmb")), 6, "Message Verified!"},
        {"a size beyond ten times the stream", direct.package(oversize), 3, "Message Verified!"},
        {"a broken stream", direct.package({'V', 'e', 'm', 'b', 4, 0, 0, 0, 1, 2, 3, 4}), 3, "Message Verified!"},
    };
    for (const Case& c : cases) {
        writeFile(target, {'o', 'l', 'd'});
        EXPECT_EQ(ProductPackage::install(target, c.package.data(), c.package.size(), settings), c.result) << c.what;
        EXPECT_EQ(takeLog(), std::string("VerifyMessage : ") + c.line + "\n") << c.what;
        if (c.result != 0) {
            EXPECT_EQ(readFile(target), "old") << c.what;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3) << c.what;
    }
}

// Each certificate must be fit for its place in the chain: the signer's for signing code,
// every issuer's (the root's too) for issuing certificates to a chain that signs code and
// no longer than its path length allows. Certificates that say nothing of their uses pass.
TEST_F(ProductPackageTest, EveryCertificateOfTheChainMustBeFitForItsPlace)
{
    const Extension authority{NID_basic_constraints, "critical,CA:TRUE"};
    const Extension issues{NID_key_usage, "critical,keyCertSign,cRLSign"};
    const Extension signs{NID_key_usage, "critical,digitalSignature"};
    const Extension codeSigning{NID_ext_key_usage, "codeSigning"};
    const std::vector<Extension> fitSigner{signs, codeSigning}, fitIssuer{authority, issues};
    struct Case {
        const char* what;
        std::vector<Extension> root;
        std::vector<std::vector<Extension>> intermediates;  // nearest the root first
        std::vector<Extension> signer;
        const char* line;  // null: verified
    } cases[] = {
        {"every use named and fit", fitIssuer, {{authority, issues, codeSigning}}, fitSigner, nullptr},
        {"path lengths that admit the chain", {{NID_basic_constraints, "critical,CA:TRUE,pathlen:1"}},
         {{{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"}}}, fitSigner, nullptr},
        {"any purpose", fitIssuer, {{authority, {NID_ext_key_usage, "anyExtendedKeyUsage"}}},
         {{NID_ext_key_usage, "anyExtendedKeyUsage"}}, nullptr},
        {"a signer key only for encryption", fitIssuer, {fitIssuer}, {{NID_key_usage, "critical,keyEncipherment"}},
         "CertVerifySubjectCertificateContext() failed."},
        {"a signer for web servers", fitIssuer, {fitIssuer}, {signs, {NID_ext_key_usage, "serverAuth"}},
         "CertVerifySubjectCertificateContext() failed."},
        {"a signer with a critical extension not understood", fitIssuer, {fitIssuer}, {{kUnknownCritical, ""}},
         "CertVerifySubjectCertificateContext() failed."},
        {"an intermediate for web servers only", fitIssuer, {{authority, {NID_ext_key_usage, "serverAuth"}}},
         fitSigner, "CertVerifySubjectCertificateContext() failed."},
        {"an intermediate with a critical extension not understood", fitIssuer, {{authority, {kUnknownCritical, ""}}},
         fitSigner, "CertVerifySubjectCertificateContext() failed."},
        {"an authority below one of path length 0", fitIssuer,
         {{{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"}}, fitIssuer}, fitSigner,
         "CertVerifySubjectCertificateContext() failed."},
        {"a root of path length 0 above an intermediate", {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"}},
         {fitIssuer}, fitSigner, "Second CertVerifySubjectCertificateContext() failed."},
        {"a root whose key may not sign certificates", {authority, signs}, {}, fitSigner,
         "Second CertVerifySubjectCertificateContext() failed."},
        {"a root that is no authority", {}, {}, fitSigner, "Second CertVerifySubjectCertificateContext() failed."},
        {"a root for web servers only", {authority, {NID_ext_key_usage, "serverAuth"}}, {}, fitSigner,
         "Second CertVerifySubjectCertificateContext() failed."},
    };
    const std::string target = dir.path() + "/viewer.exe";
    for (const Case& c : cases) {
        const Key rootKey = newKey();
        const Certificate root = certifyWith("Fit Root", rootKey, nullptr, nullptr, c.root);
        writeFile(settings.rootCertificateFile, der(root));
        Certificate issuer = root;
        Key issuerKey = rootKey;
        std::vector<Certificate> chain;
        for (size_t i = 0; i < c.intermediates.size(); ++i) {
            const Key key = newKey();
            issuer = certifyWith("Fit Intermediate " + std::to_string(i), key, issuer, issuerKey, c.intermediates[i]);
            issuerKey = key;
            chain.insert(chain.begin(), issuer);
        }
        const Key key = newKey();
        const Certificate signer = certifyWith("Fit Signer", key, issuer, issuerKey, c.signer);
        const std::vector<uint8_t> package = sign(content("fit"), signer, key, chain);
        writeFile(target, {'o', 'l', 'd'});
        EXPECT_EQ(ProductPackage::install(target, package.data(), package.size(), settings),
                  c.line ? ProductPackage::kRefused : ProductPackage::kInstalled)
            << c.what;
        EXPECT_EQ(takeLog(), std::string("VerifyMessage : ") + (c.line ? c.line : "Message Verified!") + "\n") << c.what;
        EXPECT_EQ(readFile(target), c.line ? "old" : "fit") << c.what;
    }
}

TEST_F(ProductPackageTest, WithoutARootCertificateEveryPackageIsRefused)
{
    const std::string target = dir.path() + "/viewer.exe";
    const std::vector<uint8_t> package = Signer(authority, 1).package(content("x"));
    settings.rootCertificateFile = dir.file("missing.der");
    EXPECT_EQ(ProductPackage::install(target, package.data(), package.size(), settings), ProductPackage::kRefused);
    EXPECT_EQ(takeLog(),
              "VerifyMessage : Unable to read external root certificate specified in KQS.CFG by CodeSignRootCert.\n");
    // Not configured: the player carries no root of its own.
    settings.rootCertificateFile.clear();
    EXPECT_EQ(ProductPackage::install(target, package.data(), package.size(), settings), ProductPackage::kRefused);
    EXPECT_EQ(takeLog(), "VerifyMessage : CertCreateCertificateContext() failed.\n");
    settings.rootCertificateFile = dir.file("verify.log");  // a file that is no certificate
    EXPECT_EQ(ProductPackage::install(target, package.data(), package.size(), settings), ProductPackage::kRefused);
    EXPECT_EQ(takeLog(), "VerifyMessage : CertCreateCertificateContext() failed.\n");
    EXPECT_FALSE(fs::exists(target));
}

TEST(ProductDownloadTest, TheUrlTakesAConfiguredBaseOnlyOverHttpsOnTheMakersDomain)
{
    const std::string own = "https://www.kestravo.example/bin/vexildownload.cgi?product=beta&signed=true&A=t";
    struct Case {
        const char* base;
        std::string url;
    } cases[] = {
        {"", own},
        {"http://www.kestravo.example/get", own},
        {"https://www.example.org/get", own},
        {"https://kestravo.example.org/get", own},
        {"HTTPS://dl.KESTRAVO.example:8443/get", "HTTPS://dl.KESTRAVO.example:8443/get?product=beta&signed=true&A=t"},
        {"https://www.kestravo.example/get?x=1", "https://www.kestravo.example/get?x=1&product=beta&signed=true&A=t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProductDownload::buildUrl("beta", c.base, "A=t"), c.url) << c.base;
}

// The administrator's file and the user's data folder of the player the test makes (made
// before the player, which reads the file as it starts).
struct PlayerFolders {
    explicit PlayerFolders(const std::string& adminFile)
    {
        std::ofstream(config.file("kqs.cfg")) << adminFile;
        setenv("VEXIL_SYSTEM_CONFIG_DIR", config.path().c_str(), 1);
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    }
    ~PlayerFolders()
    {
        setenv("VEXIL_SYSTEM_CONFIG_DIR", savedConfig.c_str(), 1);
        setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    }
    std::string productFile(const std::string& name) const
    {
        return data.path() + "/Kestravoni/Vexil Player/www.kestravo.example/bin/" + name + "/" + name + ".exe";
    }
    static std::string saved(const char* name) { return std::getenv(name) ? std::getenv(name) : ""; }
    std::string savedConfig = saved("VEXIL_SYSTEM_CONFIG_DIR");
    std::string savedData = saved("XDG_DATA_HOME");
    test::TempDir config;
    test::TempDir data;
};

// The player, on whose stage the settings dialog shows a download and drives it.
struct DownloadPlayer : PlayerFolders, test::ScriptedPlayer<> {
    explicit DownloadPlayer(const std::string& adminFile) : PlayerFolders(adminFile), test::ScriptedPlayer<>('\n')
    {
        player.assembly().globals().storePlayerMode(0);
    }
    void play(const std::string& script)
    {
        const std::string source = "movie version=8\nscript\n" +
                                   test::MiniScript::compile("Product = System.Product;" + script) +
                                   "  ClipStop\nend\nframe\n";
        ASSERT_TRUE(open(assembleMovie(source), "file:///download.qvm"));
        tick();
    }
    SettingsManager& settings() { return player.assembly().storage()->settings(); }
    // Frames pass until the movie hears how the download ended.
    std::string outcome()
    {
        for (int i = 0; i < 200 && traced.find("Download.") == std::string::npos; ++i)
            tick();
        tick();
        return take();
    }
};

TEST_F(ProductPackageTest, AMovieDownloadsAndInstallsAProductThroughTheSettingsDialog)
{
    const test::NetTestServers& servers = test::NetTestServers::get();
    const std::string executable = machineCode(30000);
    const std::vector<uint8_t> package = Signer(authority, 1).package(content(executable));
    servers.serveFile("127.0.0.1", "dl/beta.pkg", std::string(package.begin(), package.end()));
    // HTTPS goes to port 443: the maker's host is routed to the test server's port.
    setHttpTestOptions(servers.caFile, {"www.kestravo.example:443:127.0.0.1:" + std::to_string(servers.https)});
    const std::string base = "https://www.kestravo.example/dl/beta.pkg?from=test";
    DownloadPlayer player("ProductDownloadBaseUrl=" + base + "\nCodeSignRootCert=" + settings.rootCertificateFile +
                          "\nCodeSignLogFile=" + settings.logFile + "\n");
    // One download at a time; a name is needed.
    player.play("p = new Product('Beta'); p.onStatus = function(s) { trace(s.code + ' ' + s.level); };"
                "trace(p.download('launch')); trace(p.download()); o = new Product('Other'); trace(o.download(o));"
                "trace(o.download());");
    EXPECT_EQ(player.take(), "true\nfalse\nfalse\nfalse\n");
    EXPECT_TRUE(player.settings().dialogShown());
    EXPECT_EQ(player.outcome(), "Download.Complete 0\n");
    EXPECT_FALSE(player.settings().dialogShown());
    EXPECT_TRUE(readFile(player.productFile("beta")) == executable);
    EXPECT_EQ(takeLog(), "VerifyMessage : Message Verified!\n");
    const std::string requests = servers.requestLog("127.0.0.1");
    EXPECT_NE(requests.find("/dl/beta.pkg?from=test&product=beta&signed=true&"), std::string::npos) << requests;
    EXPECT_NE(requests.find("&what=appl"), std::string::npos) << requests;

    // The next download brings a tampered package, the one after finds none: nothing is
    // installed, and the movie hears why.
    std::vector<uint8_t> tampered = package;
    tampered[tampered.size() / 2] ^= 1;
    servers.serveFile("127.0.0.1", "dl/beta.pkg", std::string(tampered.begin(), tampered.end()));
    player.play("q = new Product('gamma'); q.onStatus = function(s) { trace(s.code + ' ' + s.level); };"
                "trace(q.download(q));");
    EXPECT_EQ(player.outcome(), "true\nDownload.Failed 6\n");
    EXPECT_FALSE(fs::exists(player.productFile("gamma")));
    EXPECT_EQ(takeLog(), "VerifyMessage : CryptVerifyMessageSignature() failed.\n");
    std::filesystem::remove(servers.root + "/127.0.0.1/dl/beta.pkg");
    player.play("q = new Product('gamma'); q.onStatus = function(s) { trace(s.code + ' ' + s.level); };"
                "trace(q.download(q));");
    EXPECT_EQ(player.outcome(), "true\nDownload.Failed 5\n");
    EXPECT_EQ(takeLog(), "");
    setHttpTestOptions(servers.caFile, {});
}

TEST_F(ProductPackageTest, AListenerThatTriesAgainFromItsStatusKeepsTheEndingDownloadWhole)
{
    const test::NetTestServers& servers = test::NetTestServers::get();
    setHttpTestOptions(servers.caFile, {"www.kestravo.example:443:127.0.0.1:" + std::to_string(servers.https)});
    DownloadPlayer player("ProductDownloadBaseUrl=https://www.kestravo.example/dl/none.pkg\nCodeSignRootCert=" +
                          settings.rootCertificateFile + "\n");
    // The failed download's dialog is still up while the listener hears of it: trying again
    // from there is refused, and the download that reports stays whole until it has ended.
    player.play("p = new Product('beta');"
                "p.onStatus = function(s) { trace(s.code + ' ' + s.level); trace(this.download(this)); };"
                "trace(p.download(p));");
    EXPECT_EQ(player.outcome(), "true\nDownload.Failed 5\nfalse\n");
    EXPECT_FALSE(player.settings().dialogShown());
    // Once it has gone, a new download starts.
    player.play("q = new Product('beta'); q.onStatus = function(s) { trace(s.code); }; trace(q.download(q));");
    EXPECT_EQ(player.outcome(), "true\nDownload.Failed\n");
    setHttpTestOptions(servers.caFile, {});
}

TEST(ProductDownloadTest, AnAdministratorCanTurnDownloadsOff)
{
    DownloadPlayer player("DisableProductDownload=1\n");
    player.play("p = new Product('beta'); trace(p.download(p));");
    EXPECT_EQ(player.take(), "false\n");
    EXPECT_FALSE(player.settings().dialogShown());
}

}  // namespace
}  // namespace vx
