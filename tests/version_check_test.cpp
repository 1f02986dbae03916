/*
 * Tests the update client: version comparison, the choice of service address and loopback
 * detection, the version check, the installer download with its digest, size, redirect and stop
 * rules, the download address builder and the SHA-256 helper. Most tests start a local
 * TTestHttpServer, route a canned THttpReply to a path and point the service at the server through
 * a TServiceUrlOverride. They then call the code under test and check both its result and the
 * requests the server logged. An override lasts only for its scope, after which the address falls
 * back to the constant.
 */
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/uExcept.h"
#include "base/uUnicode.h"
#include "i18n/uTranslator.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"
#include "support/UpdateTestSupport.h"
#include "update/uSha256.h"
#include "update/uVersionCheck.h"

namespace mvn {
namespace {

using test::THttpReply;
using test::TServiceUrlOverride;
using test::TTestHttpServer;

// Path the version check requests under the service base; tests route replies here and compare it,
// plus the locale query, with what the server logged.
const char kVersionPath[] = "/api/morvane/version";

// --- Versions ----------------------------------------------------------------------

TEST(CompareVersions, FourNumbersFromTheLeft) {
  // Expected sign is 1 when Remote is newer, -1 when older and 0 when equal. The table shows that
  // only four parts count, a leading v or V is ignored, a missing or empty part weighs as zero,
  // letters after digits end a part, and a part too large to hold makes "99999999999.0" equal to
  // "0.0".
  struct {
    const char* Remote;
    const char* Local;
    int Expected;
  } Cases[] = {
      {"1.0.1.26", "1.0.1.26", 0},  {"v1.0.1.26", "1.0.1.26", 0}, {"1.0.1.26.9", "1.0.1.26", 0},
      {"1.0.1.27", "1.0.1.26", 1},  {"1.0.2", "1.0.1.26", 1},     {"1.0.1", "1.0.1.26", -1},
      {"V2", "1.9.9.9", 1},         {"1.1", "1.0.9.9", 1},        {"", "1.0.1.26", -1},
      {"abc", "0", 0},              {"1.0.1.26.5", "1.0.1.26", 0}, {"1.0.3-beta", "1.0.2rc1", 1},
      {"99999999999.0", "0.0", 0},  {"1.0.1.26", "v1.0.1.27", -1}, {"1..2", "1.0.2", 0},
  };
  // Streaming both strings makes a failure name its case.
  for (auto& C : Cases) EXPECT_EQ(CompareVersions(C.Remote, C.Local), C.Expected) << C.Remote << " vs " << C.Local;
}

// --- The service address ---------------------------------------------------------

TEST(ServiceUrl, TheRegistryValueReplacesTheConstantWhenItIsAnHttpAddress) {
  // Without any registry value the base must be the compiled SERVICE_URL, the baseline every
  // fallback case compares with.
  test::ClearServiceUrl();
  EXPECT_EQ(ServiceBaseUrl(), SERVICE_URL);
  // Surrounding spaces and a trailing slash are dropped and an upper-case scheme is kept as
  // written, while a non-http scheme, a bare host or an empty value falls back to the constant.
  struct {
    const char* Value;
    std::string Expected;
  } Cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {" https://mirror.example/updates/ ", "https://mirror.example/updates"},
      {"HTTP://Mirror.Example", "HTTP://Mirror.Example"},
      {"ftp://mirror.example", SERVICE_URL},
      {"mirror.example", SERVICE_URL},
      {"", SERVICE_URL},
  };
  for (auto& C : Cases) {
    // The override is set for one iteration and undone when the loop body ends, so each case
    // starts from no value.
    TServiceUrlOverride Override(C.Value);
    EXPECT_EQ(ServiceBaseUrl(), C.Expected) << '"' << C.Value << '"';
  }
  // Confirms the last override's removal restored the constant.
  EXPECT_EQ(ServiceBaseUrl(), SERVICE_URL);
}

// Only a host that no network can lie between: a name or a number that
// merely begins like one is somewhere else.
TEST(ServiceUrl, LoopbackAddresses) {
  // Any 127.x.y.z, localhost in any case and [::1] count, even over https. A host that only starts
  // like one, an octet above 255, a three-part or zero-padded number, and userinfo before "@" (the
  // real host follows it) do not.
  struct {
    const char* Url;
    bool Loopback;
  } Cases[] = {
      {"http://127.0.0.1:8080/api", true},     {"http://127.255.3.9", true},
      {"http://localhost/", true},             {"HTTP://LocalHost:81", true},
      {"http://[::1]:8080/x", true},           {"https://127.0.0.1", true},
      {"http://mirror.example", false},        {"http://127.0.0.1.example/", false},
      {"http://localhost.example", false},     {"http://128.0.0.1", false},
      {"http://127.0.0.256", false},           {"http://127.0.1", false},
      {"http://0127.0.0.1", false},            {"http://10.0.0.1", false},
      {"http://[::2]", false},                 {"http://127.0.0.1@mirror.example/", false},
      {"not an address", false},               {"", false},
  };
  for (auto& C : Cases) EXPECT_EQ(IsLoopbackUrl(C.Url), C.Loopback) << C.Url;
}

// --- The check -----------------------------------------------------------------------

class Check : public ::testing::Test {
 protected:
  // Declared before Override because members initialize in declaration order, and Override reads
  // Server.Url().
  TTestHttpServer Server;
  TServiceUrlOverride Override{Server.Url()};

  // Each call replaces the route's reply, then runs the check with the process locale, as the
  // application does.
  TVersionInfo Answer(THttpReply AReply) {
    Server.Route(kVersionPath, std::move(AReply));
    return CheckForUpdate(LocaleCode());
  }
};

TEST_F(Check, AsksWithTheLocaleAndReadsTheAnswer) {
  // The unknown "extra" array shows that fields the client does not read are ignored rather than
  // rejected.
  const TVersionInfo Info = Answer({.Body = R"({"product":"Morvane","current_version":"1.0.2.0",)"
                                            R"("release_date":"2025-01-20","release_notes":"Faster.\nSafer.",)"
                                            R"("download_url":"/download/setup.exe","extra":[1,2]})"});
  EXPECT_EQ(Info.ErrorMessage, "");
  EXPECT_TRUE(Info.HasUpdate);
  EXPECT_EQ(Info.Product, "Morvane");
  EXPECT_EQ(Info.CurrentVersion, "1.0.2.0");
  EXPECT_EQ(Info.ReleaseDate, "2025-01-20");
  EXPECT_EQ(Info.ReleaseNotes, "Faster.\nSafer.");
  EXPECT_EQ(Info.DownloadUrl, "/download/setup.exe");
  // An http:// address set on purpose is no downgrade.
  EXPECT_FALSE(Info.OverPlainHttp);
  // The locale follows the Windows UI language; exactly one request must reach the server,
  // carrying that locale as its only query.
  const std::string Locale = test::WindowsIsChinese() ? "zh" : "en";
  EXPECT_EQ(Server.Requests(), std::vector<std::string>{std::string(kVersionPath) + "?locale=" + Locale});
}

TEST_F(Check, AnswersAndWhatTheyGive) {
  // Version as a number or missing gives an empty version and no error. A service "error" keeps
  // the version but turns off HasUpdate. A top-level array gives "bad json", and unparsable text
  // surfaces the parser's exception text.
  struct {
    const char* Name;
    THttpReply Reply;
    std::string Version, Notes, Error;  // Error: the expected start of the message
    bool HasUpdate;
  } Cases[] = {
      {"equal version", {.Body = R"({"current_version":"1.0.1.26"})"}, "1.0.1.26", "", "", false},
      {"older version", {.Body = R"({"current_version":"v1.0.0"})"}, "v1.0.0", "", "", false},
      // Escapes decoded by the parser: Chinese, a pair beyond the BMP, an
      // escaped quote and backslash, a control character.
      {"escapes",
       {.Body = R"({"current_version":"1.0.2","release_notes":"\u65b0\u7248\u672c \ud83d\ude80 \u0022q\u0022 a\u005cb \"x\" \\ t\u0009e"})"},
       "1.0.2", "新版本 🚀 \"q\" a\\b \"x\" \\ t\te", "", true},
      {"raw UTF-8 notes", {.Body = "{\"current_version\":\"1.0.2\",\"release_notes\":\"修复\\r\\n改进\"}"},
       "1.0.2", "修复\r\n改进", "", true},
      {"version as a number", {.Body = R"({"current_version":2,"release_notes":null})"}, "", "", "", false},
      {"no version", {.Body = R"({"product":"Morvane"})"}, "", "", "", false},
      {"service error", {.Body = R"({"current_version":"9.0","error":"maintenance"})"}, "9.0", "", "maintenance", false},
      {"array", {.Body = R"([{"current_version":"9.0"}])"}, "", "", "bad json", false},
      {"HTML error page",
       {.Status = 500, .Body = "<html><body>Internal error</body></html>", .ContentType = "text/html"},
       "", "", "[json.exception.parse_error", false},
      {"empty body", {.Body = ""}, "", "", "[json.exception.parse_error", false},
      {"body cut short", {.Body = R"({"current_version":"1.0.2","release_notes":"long text"})", .CutAfter = 30},
       "", "", "[json.exception.parse_error", false},
  };
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TVersionInfo Info = Answer(C.Reply);
    // Only a prefix is compared because parser messages carry position details after it.
    EXPECT_EQ(Info.ErrorMessage.substr(0, C.Error.size()), C.Error);
    // An empty prefix matches anything, so a case expecting no error must see an empty message
    // outright.
    if (C.Error.empty()) {
      EXPECT_EQ(Info.ErrorMessage, "");
    }
    EXPECT_EQ(Info.CurrentVersion, C.Version);
    EXPECT_EQ(Info.ReleaseNotes, C.Notes);
    EXPECT_EQ(Info.HasUpdate, C.HasUpdate);
  }
}

// The override says https, but the server speaks plain http on that port, so the check must fail
// at TLS, retry over http and flag the answer.
TEST(CheckReach, AServiceThatSpeaksOnlyPlainHttpIsReachedOnTheSecondAttempt) {
  TTestHttpServer Server;
  TServiceUrlOverride Override("https://127.0.0.1:" + std::to_string(Server.Port()));
  Server.Route(kVersionPath, {.Body = R"({"current_version":"1.0.3"})"});
  const TVersionInfo Info = CheckForUpdate("en");
  EXPECT_EQ(Info.ErrorMessage, "");
  EXPECT_TRUE(Info.HasUpdate);
  EXPECT_TRUE(Info.OverPlainHttp) << "whoever broke TLS may have written this answer";
  // At least one TLS handshake was tried, and the log shows a single plain request.
  EXPECT_GE(Server.TlsAttempts(), 1);
  EXPECT_EQ(Server.Requests(), std::vector<std::string>{std::string(kVersionPath) + "?locale=en"});
}

TEST(CheckReach, NoServerAtAllIsANetworkError) {
  // Nothing listens on the port, so both schemes fail and the message is exactly "Network error".
  TServiceUrlOverride Override("https://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()));
  const TVersionInfo Info = CheckForUpdate("en");
  EXPECT_EQ(Info.ErrorMessage, "Network error");
  EXPECT_FALSE(Info.HasUpdate);
}

// --- The download ----------------------------------------------------------------------

std::string Installer(size_t ASize) {
  // A position-dependent byte pattern means a cut or reordered body changes the digest; for I = 7
  // the byte is (917 + 1) & 0xFF = 150.
  std::string S(ASize, '\0');
  for (size_t I = 0; I < ASize; ++I) S[I] = static_cast<char>((I * 131 + I / 7) & 0xFF);
  return S;
}

TEST(Download, OnlyAWholeVerifiedBodyCounts) {
  const std::string Body = Installer(100000);
  const std::string Digest = Sha256Hex(Body);
  // The same digest in capitals checks that comparison ignores case.
  std::string Upper = Digest;
  for (char& C : Upper) C = static_cast<char>(toupper(static_cast<unsigned char>(C)));
  // pkSteps needs at least three non-decreasing reports, pkOnlyEnd a single 100 when no length is
  // known, pkAny no check because the case fails.
  enum TProgressKind { pkSteps, pkOnlyEnd, pkAny };
  struct {
    const char* Name;
    THttpReply Reply;
    std::string Sha256;
    bool Ok;
    TProgressKind Progress;
  } Cases[] = {
      {"with a length", {.Body = Body}, "", true, pkSteps},
      {"without a length", {.Body = Body, .SendLength = false}, "", true, pkOnlyEnd},
      {"right digest in capitals", {.Body = Body}, Upper, true, pkSteps},
      {"cut half-way", {.Body = Body, .CutAfter = 50000}, "", false, pkAny},
      {"not found", {.Status = 404, .Body = "<html>Not Found</html>", .ContentType = "text/html"}, "", false, pkAny},
      {"server error", {.Status = 500, .Body = Body}, "", false, pkAny},
      {"empty body", {.Body = ""}, "", false, pkAny},
      {"wrong digest", {.Body = Body}, Sha256Hex("something else"), false, pkAny},
      {"digest that is no digest", {.Body = Body}, "abc", false, pkAny},
  };
  // Non-ASCII folder and file names exercise the UTF-8 to wide conversion of the target path.
  test::TTempDir Dir("mvn 下载");
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A fresh server per case keeps routes and logs from leaking between cases.
    TTestHttpServer Server;
    Server.Route("/setup.exe", C.Reply);
    const std::string Target = Dir.File("安装 setup.exe");
    std::vector<int> Progress;
    // The sentinel shows the received digest is written on success even when no expected digest
    // was given.
    std::string Received = "unset";
    // Arguments: address, target, progress callback, no stop flag, expected digest (empty means
    // none), byte limit and where to store the received digest.
    const bool Ok = DownloadFileEx(Server.Url() + "/setup.exe", Target, [&](int P) { Progress.push_back(P); },
                                   nullptr, C.Sha256, MAX_INSTALLER_BYTES, &Received);
    EXPECT_EQ(Ok, C.Ok);
    if (C.Ok) {
      EXPECT_EQ(test::ReadWholeFile(Target), Body);
      // What the file is checked against before it runs, digest given or not.
      EXPECT_EQ(Received, Digest);
      ASSERT_FALSE(Progress.empty());
      EXPECT_EQ(Progress.back(), 100);
      if (C.Progress == pkOnlyEnd) {
        EXPECT_EQ(Progress, std::vector<int>{100});
      }
      if (C.Progress == pkSteps) {
        EXPECT_GE(Progress.size(), 3u);
        for (size_t I = 1; I < Progress.size(); ++I) EXPECT_LE(Progress[I - 1], Progress[I]);
      }
    } else {
      // A failed download must delete any partial file.
      EXPECT_EQ(GetFileAttributesW(Utf8ToWide(Target).c_str()), INVALID_FILE_ATTRIBUTES)
          << "a failed download leaves nothing behind";
    }
    // Removes the file so the next case cannot see an earlier result.
    DeleteFileW(Utf8ToWide(Target).c_str());
  }
}

TEST(Download, AStopRequestEndsTheTransferBetweenPieces) {
  // 2 MiB in 16384-byte pieces every 10 ms is 128 pieces, about 1.3 s if nothing stops it.
  const std::string Body = Installer(2 * 1024 * 1024);
  TTestHttpServer Server;
  Server.Route("/setup.exe", {.Body = Body, .TrickleBytes = 16384, .TrickleMs = 10});
  test::TTempDir Dir;
  std::atomic<bool> Stop{false};
  int Calls = 0;
  const bool Ok = DownloadFileEx(
      Server.Url() + "/setup.exe", Dir.File("setup.exe"),
      [&](int) {
        // Stop is raised inside the second progress report, so a third report would mean another
        // piece was read after the request.
        if (++Calls == 2) Stop = true;
      },
      &Stop);
  EXPECT_FALSE(Ok);
  EXPECT_EQ(Calls, 2) << "no piece is read after the stop request";
  EXPECT_EQ(GetFileAttributesW(Utf8ToWide(Dir.File("setup.exe")).c_str()), INVALID_FILE_ATTRIBUTES);
}

// Redirects are followed by hand, only within the first address's scheme,
// host and port and at most five times; nothing else leads anywhere.
TEST(Download, RedirectsStayOnTheSiteAndEndAfterFive) {
  const std::string Body = Installer(20000);
  TTestHttpServer Server, Other;
  Other.Route("/setup.exe", {.Body = Body});
  const std::string Here = Server.Url();
  // Same port, but the host name differs from the numeric address, so it counts as another host.
  const std::string LocalhostHere = "http://localhost:" + std::to_string(Server.Port());
  // Builds a redirect reply whose Location header carries the target.
  auto Moved = [](int AStatus, const std::string& ATo) {
    return THttpReply{.Status = AStatus, .Body = "moved", .ContentType = "text/html", .Headers = "Location: " + ATo + "\r\n"};
  };
  Server.Route("/setup.exe", {.Body = Body});
  Server.Route("/relative", Moved(302, "/setup.exe"));
  Server.Route("/absolute", Moved(301, Here + "/setup.exe"));
  // A relative target without a slash resolves against /temporary to /setup.exe.
  Server.Route("/temporary", Moved(307, "setup.exe"));
  Server.Route("/other-port", Moved(302, Other.Url() + "/setup.exe"));
  Server.Route("/other-host", Moved(302, LocalhostHere + "/setup.exe"));
  // Same host and port over https is still a scheme change and is refused.
  Server.Route("/other-scheme", Moved(302, "https://127.0.0.1:" + std::to_string(Server.Port()) + "/setup.exe"));
  Server.Route("/loop", Moved(302, "/loop"));
  Server.Route("/nowhere", Moved(302, ""));
  Server.Route("/split", Moved(302, "/setup.exe HTTP/1.0"));
  // A chain /hop1 to /hop6, then /setup.exe. From /hop2 that is five redirects (six requests,
  // success). From /hop1 a sixth is needed, so it stops after /hop6.
  for (int I = 1; I <= 6; ++I)
    Server.Route("/hop" + std::to_string(I), Moved(302, I == 6 ? "/setup.exe" : "/hop" + std::to_string(I + 1)));
  // An authentication challenge is not answered; the download fails after one request.
  Server.Route("/login", {.Status = 401, .Body = "who are you", .ContentType = "text/html",
                          .Headers = "WWW-Authenticate: Basic realm=\"site\"\r\n"});
  struct {
    const char* Path;
    bool Ok;
    size_t Requests;  // at this server
  } Cases[] = {
      {"/relative", true, 2},       {"/absolute", true, 2},     {"/temporary", true, 2},
      {"/hop2", true, 6},           {"/hop1", false, 6},        {"/loop", false, 6},
      {"/other-port", false, 1},    {"/other-host", false, 1},  {"/other-scheme", false, 1},
      {"/nowhere", false, 1},       {"/split", false, 1},       {"/login", false, 1},
  };
  test::TTempDir Dir;
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Path);
    // The server log accumulates across cases, so each case counts only its own requests.
    const size_t Before = Server.Requests().size();
    const bool Ok = DownloadFileEx(Here + C.Path, Dir.File("setup.exe"), nullptr);
    EXPECT_EQ(Ok, C.Ok);
    EXPECT_EQ(Server.Requests().size() - Before, C.Requests);
    // File content is compared only on success; otherwise both sides are empty.
    EXPECT_EQ(Ok ? test::ReadWholeFile(Dir.File("setup.exe")) : "", Ok ? Body : "");
    DeleteFileW(Utf8ToWide(Dir.File("setup.exe")).c_str());
  }
  // No redirect may reach the other port, and no TLS may be tried, so the https target was never
  // followed.
  EXPECT_TRUE(Other.Requests().empty());
  EXPECT_EQ(Server.TlsAttempts(), 0);
}

TEST(Download, NoBodyBeyondTheLimit) {
  const std::string Body = Installer(100000);
  struct {
    const char* Name;
    THttpReply Reply;
    uint64_t Limit;
    bool Ok;
  } Cases[] = {
      {"announced beyond the real limit", {.Body = Body, .AnnouncedLength = int64_t{600} << 20}, MAX_INSTALLER_BYTES,
       false},
      {"announced one byte beyond", {.Body = Body}, Body.size() - 1, false},
      {"no length, longer than the limit", {.Body = Body, .SendLength = false}, Body.size() - 1, false},
      {"no length, exactly the limit", {.Body = Body, .SendLength = false}, Body.size(), true},
  };
  test::TTempDir Dir;
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTestHttpServer Server;
    Server.Route("/setup.exe", C.Reply);
    EXPECT_EQ(DownloadFileEx(Server.Url() + "/setup.exe", Dir.File("setup.exe"), nullptr, nullptr, {}, C.Limit), C.Ok);
    EXPECT_EQ(GetFileAttributesW(Utf8ToWide(Dir.File("setup.exe")).c_str()) != INVALID_FILE_ATTRIBUTES, C.Ok);
    DeleteFileW(Utf8ToWide(Dir.File("setup.exe")).c_str());
  }
  // 512 MiB is 536870912 bytes.
  EXPECT_EQ(MAX_INSTALLER_BYTES, uint64_t{512} * 1024 * 1024);
}

// Nothing of the user's browsing goes to the service: neither a cookie the
// system holds for the site nor one the site itself set.
TEST(Download, NoCookieIsSent) {
  TTestHttpServer Server;
  // Stores a persistent system cookie for the server's address through WinINet; the assertion
  // guards that precondition.
  ASSERT_TRUE(InternetSetCookieW(Utf8ToWide(Server.Url() + "/").c_str(), L"session", L"user-secret; expires=Sat, 01-Jan-2050 00:00:00 GMT"));
  // The reply also sets a cookie, which the second check would send back if the client kept
  // cookies.
  Server.Route(kVersionPath, {.Body = R"({"current_version":"1.0.2"})",
                              .Headers = "Set-Cookie: tracker=1; Path=/; Max-Age=3600\r\n"});
  Server.Route("/setup.exe", {.Body = "MZ installer"});
  TServiceUrlOverride Override(Server.Url());
  EXPECT_EQ(CheckForUpdate("en").ErrorMessage, "");
  EXPECT_EQ(CheckForUpdate("en").ErrorMessage, "");
  test::TTempDir Dir;
  EXPECT_TRUE(DownloadFileEx(Server.Url() + "/setup.exe", Dir.File("setup.exe"), nullptr));
  const std::vector<std::string> Heads = Server.RequestHeads();
  // Two checks and one download make three requests.
  ASSERT_EQ(Heads.size(), 3u);
  for (const std::string& Head : Heads) {
    std::string Lower = Head;
    for (char& C : Lower) C = static_cast<char>(tolower(static_cast<unsigned char>(C)));
    // Matching after "\r\n" in a lower-cased copy finds a Cookie header line in any case, never
    // the request line.
    EXPECT_EQ(Lower.find("\r\ncookie:"), std::string::npos) << Head;
  }
}

TEST(Download, ATargetThatCannotBeCreatedRaisesTheSystemMessage) {
  TTestHttpServer Server;
  Server.Route("/setup.exe", {.Body = "MZ"});
  test::TTempDir Dir;
  try {
    // The folder does not exist, so creating the target fails and must raise an Exception rather
    // than return.
    DownloadFileEx(Server.Url() + "/setup.exe", Dir.File("no such folder\\setup.exe"), nullptr);
    FAIL() << "no error raised";
  } catch (const Exception& E) {
    EXPECT_FALSE(E.Message().empty());
  }
}

TEST(DownloadAddress, JoinsTheSiteThePathAndTheLocaleAndStaysOnTheSite) {
  struct {
    const char* Path;
    std::string Expected;
  } Cases[] = {
      {"/download/setup.exe", "https://www.morvane.com/download/setup.exe?locale=zh"},
      {"download/setup.exe", "https://www.morvane.com/download/setup.exe?locale=zh"},
      {"/download/setup.exe?build=7", "https://www.morvane.com/download/setup.exe?build=7&locale=zh"},
      {"", ""},
      // Whatever the answer holds ends up as a path on the site, or nowhere.
      {"@evil.example/setup.exe", "https://www.morvane.com/@evil.example/setup.exe?locale=zh"},
      {"//evil.example/setup.exe", "https://www.morvane.com//evil.example/setup.exe?locale=zh"},
      {"/setup.exe HTTP/1.1\r\nHost: evil.example", ""},
      {"/set up.exe", ""},
  };
  // The cases below assume the compiled constant and no override in effect.
  ASSERT_EQ(std::string(SERVICE_URL), "https://www.morvane.com");
  // A leading slash is added and an existing query gets the locale after "&". An empty path gives
  // an empty address, and a path with spaces or line breaks also gives an empty address, while "@"
  // and "//" prefixes stay paths on the site.
  for (auto& C : Cases) EXPECT_EQ(BuildDownloadUrl(C.Path, "zh"), C.Expected) << C.Path;

  // A mirror keeps its own scheme, host, port and base path.
  TServiceUrlOverride Override("http://127.0.0.1:8080/mirror/");
  // The mirror's base path is kept, and its trailing slash merges with the path's leading one
  // instead of doubling.
  EXPECT_EQ(BuildDownloadUrl("/d/setup.exe", "en"), "http://127.0.0.1:8080/mirror/d/setup.exe?locale=en");
}

TEST(Sha256, KnownDigests) {
  // Standard SHA-256 digests of the empty string and "abc", as lower-case hex.
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Surrounding spaces and case do not matter to SameDigest.
  EXPECT_TRUE(SameDigest(" BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD ", Sha256Hex("abc")));
  // A matching prefix is not enough; the whole digest must agree.
  EXPECT_FALSE(SameDigest("ba7816bf", Sha256Hex("abc")));
}

}  // namespace
}  // namespace mvn
