#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/uModule.h"
#include "base/uUnicode.h"
#include "i18n/uTranslator.h"
#include "support/DialogDriver.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"
#include "support/UpdateTestSupport.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uImage.h"
#include "update/frmAbout.h"
#include "update/uInstallerFile.h"
#include "update/uProgressForm.h"
#include "update/uSha256.h"
#include "update/uUpdateCheckThread.h"
#include "update/uUpdateForm.h"

namespace mvn {
namespace {

using test::TDialogDriver;
using test::THttpReply;
using test::TServiceUrlOverride;
using test::TTestHttpServer;

const char kVersionPath[] = "/api/morvane/version";

// The expected text in the language this run was started with.
std::string L(const char* AEn, const char* AZh) { return test::WindowsIsChinese() ? AZh : AEn; }

bool Exists(const std::string& APath) { return GetFileAttributesW(Utf8ToWide(APath).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Names of the entries of a folder.
std::vector<std::string> Entries(const std::string& ADir) {
  std::vector<std::string> Names;
  WIN32_FIND_DATAW Data;
  HANDLE Find = FindFirstFileW(Utf8ToWide(ADir + "*").c_str(), &Data);
  if (Find == INVALID_HANDLE_VALUE) return Names;
  do {
    const std::string Name = WideToUtf8(Data.cFileName);
    if (Name != "." && Name != "..") Names.push_back(Name);
  } while (FindNextFileW(Find, &Data));
  FindClose(Find);
  return Names;
}

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(tolower(static_cast<unsigned char>(C)));
  return S;
}

std::string FakeInstaller() { return test::ReadWholeFile(MVN_FAKE_INSTALLER); }

// The texts of a window's controls, joined, for "contains" checks.
std::string AllTexts(TDialogDriver& D, HWND W) {
  std::string All;
  for (auto& C : D.Children(W)) All += C.Text + "\n";
  return All;
}

bool Contains(const std::string& AText, const std::string& APart) { return AText.find(APart) != std::string::npos; }

// Clicks AButton in AWnd and waits for the window titled ATitle; nullptr when
// none comes.
HWND ClickAndWaitFor(TDialogDriver& D, HWND AWnd, const std::string& AButton, const std::string& ATitle) {
  D.Click(AWnd, AButton);
  return D.WaitFor(ATitle);
}

// Starts a check from the open About window AAbout: the wait window, or
// nullptr when none comes.
HWND StartCheck(TDialogDriver& D, HWND AAbout) {
  return ClickAndWaitFor(D, AAbout, L("Check Update (&U)", "检查更新(&U)"), L("Checking for updates…", "正在检查更新…"));
}

// A check from AAbout that finds a newer version: its update window, or
// nullptr when none comes. A quick answer closes the wait window before the
// driver may have seen it: the update window may come straight.
HWND UpdateWindowFromAbout(TDialogDriver& D, HWND AAbout) {
  const std::string Checking = L("Checking for updates…", "正在检查更新…");
  const std::string Update = L("Update available", "发现新版本");
  D.Click(AAbout, L("Check Update (&U)", "检查更新(&U)"));
  HWND W = D.WaitForOneOf({Checking, Update});
  return W && D.Title(W) == Checking ? D.WaitFor(Update) : W;
}

class About : public ::testing::Test {
 protected:
  TTestHttpServer Server;
  TServiceUrlOverride Override{Server.Url()};
  // The user's temporary folder for this test alone: every download folder
  // is made, and must be removed, there.
  test::TTempDir Temp{"mvn user temp"};
  test::TTempDir LogDir{"mvn installer log"};

  void SetUp() override {
    InitWindowLayer();
    for (const wchar_t* Name : {L"TMP", L"TEMP"}) SetEnvironmentVariableW(Name, Utf8ToWide(Temp.Path()).c_str());
    SetEnvironmentVariableW(L"MVN_FAKE_INSTALLER_LOG", Utf8ToWide(InstallerLog()).c_str());
  }
  void TearDown() override {
    // A worker left running must not outlive the test: end a stall and serve
    // its hand-offs.
    Server.Release();
    WaitForWorkers();
    EXPECT_EQ(RunningUpdateWorkers(), 0);
    for (const wchar_t* Name : {L"TMP", L"TEMP"}) SetEnvironmentVariableW(Name, nullptr);
    // The folder an installer ran from is the installer's to remove; here
    // the test does it.
    const std::string Ran = InstallerFolder();
    if (!Ran.empty()) {
      for (int I = 0; I < 100 && !DeleteFileW(Utf8ToWide(Ran + "mvn_update_setup.exe").c_str()); ++I) Sleep(50);
      RemoveDirectoryW(Utf8ToWide(Ran).c_str());
    }
  }

  static void WaitForWorkers() {
    for (int I = 0; I < 1000 && RunningUpdateWorkers() > 0; ++I) {
      Application().ProcessMessages();
      Sleep(10);
    }
  }

  std::string InstallerLog() const { return LogDir.File("installer.log"); }

  // Waits for the stand-in installer's record that it ran.
  bool InstallerRan(int ATimeoutMs = 10000) const {
    for (int Waited = 0; Waited < ATimeoutMs; Waited += 50) {
      if (Exists(InstallerLog())) return true;
      Sleep(50);
    }
    return false;
  }

  // The folder the installer ran from, with a trailing backslash; empty when
  // it did not run.
  std::string InstallerFolder() const {
    const std::string Log = Exists(InstallerLog()) ? test::ReadWholeFile(InstallerLog()) : "";
    const size_t Slash = Log.rfind('\\', Log.find('\n'));
    return Slash == std::string::npos ? "" : Log.substr(0, Slash + 1);
  }

  // Download folders still in the temporary folder.
  std::vector<std::string> DownloadFolders() const {
    std::vector<std::string> Left;
    for (const std::string& Name : Entries(Temp.Path()))
      if (Name.rfind("mvn-update-", 0) == 0) Left.push_back(Name);
    return Left;
  }

  void Answer(const std::string& ABody, int ADelayMs = 500) {
    Server.Route(kVersionPath, THttpReply{.Body = ABody, .DelayMs = ADelayMs});
  }

  static TVersionInfo Newer(const std::string& ADownloadUrl, const std::string& ASha256 = {}) {
    TVersionInfo Info;
    Info.CurrentVersion = "1.0.2.0";
    Info.ReleaseDate = "2025-01-20";
    Info.ReleaseNotes = "新功能\nFaster & safer";
    Info.DownloadUrl = ADownloadUrl;
    Info.Sha256 = ASha256;
    Info.HasUpdate = true;
    return Info;
  }
};

// --- The window itself -----------------------------------------------------------

TEST(AboutText, StripAccessKey) {
  struct {
    const char* In;
    const char* Out;
  } Cases[] = {{"隐私政策(&P)", "隐私政策"}, {"Privacy Policy (&P)", "Privacy Policy"}, {"&Close", "Close"},
               {"(&P", "(P"},             {"A(&PQ)", "A(PQ)"},                    {"", ""}};
  for (auto& C : Cases) EXPECT_EQ(StripAccessKey(C.In), C.Out) << C.In;
}

TEST(AboutLogo, TheEmbeddedJpegDecodesAndGarbageLeavesThePictureEmpty) {
  const HRSRC Info = FindResourceW(ThisModule(), L"APPIMAGE", MAKEINTRESOURCEW(10));
  ASSERT_NE(Info, nullptr);
  const std::string_view Jpeg(static_cast<const char*>(LockResource(LoadResource(ThisModule(), Info))),
                              SizeofResource(ThisModule(), Info));
  ASSERT_EQ(Jpeg.substr(0, 2), "\xFF\xD8");
  TImage Image(TImageArgs{});
  EXPECT_TRUE(Image.LoadFromBytes(Jpeg));
  EXPECT_EQ(Image.PictureSize().cx, 128);
  EXPECT_EQ(Image.PictureSize().cy, 128);
  EXPECT_FALSE(Image.LoadFromBytes(Jpeg.substr(0, 40)));
  EXPECT_TRUE(Image.Empty());
  EXPECT_FALSE(Image.LoadFromBytes("not a picture"));
}

TEST_F(About, ShowsTheProductAndClosesOnEsc) {
  std::string Texts;
  RECT Name{}, Version{};
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(L("About", "关于"));
    if (!W) return;
    Texts = AllTexts(D, W);
    for (auto& C : D.Children(W)) {
      if (C.Text == "Morvane") GetWindowRect(C.Handle, &Name);
      if (C.Text == "v1.0.1.26") GetWindowRect(C.Handle, &Version);
    }
    D.PressKey(W, VK_ESCAPE);
    D.WaitGone(W);
  });
  ShowAbout();
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_TRUE(Contains(Texts, L("Email: support@morvane.com", "邮箱: support@morvane.com"))) << Texts;
  EXPECT_TRUE(Contains(Texts, L("Website: ", "官网: ") + Server.Url())) << Texts;
  // The version sits centred under the name, below it.
  EXPECT_LE(std::abs((Name.left + Name.right) / 2 - (Version.left + Version.right) / 2), 1);
  EXPECT_GE(Version.top, Name.bottom);
  EXPECT_GT(Name.right - Name.left, 0);
}

TEST_F(About, PrivacyWindowShowsTheTextOfTheLanguageAndEscClosesOnlyIt) {
  std::string Privacy;
  bool AboutStillOpen = false;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(L("About", "关于"));
    if (!W) return;
    HWND P = ClickAndWaitFor(D, W, L("Privacy Policy (&P)", "隐私政策(&P)"), L("Privacy Policy", "隐私政策"));
    if (!P) return;
    Privacy = D.TextOf(P, "Edit");
    D.PressKey(P, VK_ESCAPE);
    D.WaitGone(P);
    Sleep(100);
    AboutStillOpen = IsWindowVisible(W);
    D.Click(W, L("Close (&L)", "关闭(&L)"));
    D.WaitGone(W);
  });
  ShowAbout();
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_TRUE(AboutStillOpen);
  EXPECT_TRUE(Contains(Privacy, L("only the language code", "只发送插件的语言代码"))) << Privacy;
  EXPECT_TRUE(Contains(Privacy, "schemes.ini"));
}

// --- The check from the About window ------------------------------------------------

TEST_F(About, AnEqualVersionIsAlreadyUpToDateAndTheButtonComesBack) {
  Answer(R"({"current_version":"1.0.1.26"})");
  std::string Message, ButtonWhileChecking, ButtonAfter;
  bool EnabledWhileChecking = true, EnabledAfter = false;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(L("About", "关于"));
    if (!W) return;
    HWND Wait = StartCheck(D, W);
    for (auto& C : D.Children(W))
      if (C.Text == L("Checking…", "检查中…")) {
        ButtonWhileChecking = C.Text;
        EnabledWhileChecking = IsWindowEnabled(C.Handle);
      }
    HWND P = D.WaitFor(L("About", "关于"));
    if (!P) return;
    Message = AllTexts(D, P);
    if (Wait) {
      EXPECT_FALSE(IsWindowVisible(Wait));
    }
    D.Click(P, L("OK (&O)", "确定(&O)"));
    D.WaitGone(P);
    for (auto& C : D.Children(W))
      if (C.Text == L("Check Update (&U)", "检查更新(&U)")) {
        ButtonAfter = C.Text;
        EnabledAfter = IsWindowEnabled(C.Handle);
      }
    D.Click(W, L("Close (&L)", "关闭(&L)"));
  });
  ShowAbout();
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_TRUE(Contains(Message, L("Already up to date", "已是最新版本"))) << Message;
  EXPECT_FALSE(ButtonWhileChecking.empty());
  EXPECT_FALSE(EnabledWhileChecking);
  EXPECT_FALSE(ButtonAfter.empty());
  EXPECT_TRUE(EnabledAfter);
  const std::string Locale = test::WindowsIsChinese() ? "zh" : "en";
  EXPECT_EQ(Server.Requests(), std::vector<std::string>{std::string(kVersionPath) + "?locale=" + Locale});
}

TEST_F(About, AFailedCheckSaysWhyAndTheNextCheckWorks) {
  Answer("<html>gateway error</html>");
  std::string First, Second;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(L("About", "关于"));
    if (!W) return;
    for (std::string* Message : {&First, &Second}) {
      StartCheck(D, W);
      HWND P = D.WaitFor(L("About", "关于"));
      if (!P) return;
      *Message = AllTexts(D, P);
      D.Click(P, L("OK (&O)", "确定(&O)"));
      D.WaitGone(P);
      Answer(R"({"current_version":"v1.0.1.26"})");
    }
    D.Click(W, L("Close (&L)", "关闭(&L)"));
  });
  ShowAbout();
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_TRUE(Contains(First, L("Check update failed\r\n[json.exception.parse_error", "检查更新失败\r\n[json.exception.parse_error")))
      << First;
  EXPECT_TRUE(Contains(Second, L("Already up to date", "已是最新版本"))) << Second;
}

TEST_F(About, ANewerVersionOpensTheUpdateWindowWithTheNotes) {
  Answer(R"({"current_version":"1.0.2.0","release_date":"2025-01-20",)"
         R"("release_notes":"\u65b0\u529f\u80fd\nFaster & safer","download_url":"/download/setup.exe"})");
  std::string Texts, Notes;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(L("About", "关于"));
    if (!W) return;
    HWND U = UpdateWindowFromAbout(D, W);
    if (!U) return;
    Texts = AllTexts(D, U);
    Notes = D.TextOf(U, "Edit");
    D.PressKey(U, VK_ESCAPE);
    D.WaitGone(U);
    D.Click(W, L("Close (&L)", "关闭(&L)"));
  });
  ShowAbout();
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_TRUE(Contains(Texts, L("Current version 1.0.1.26", "当前版本 1.0.1.26"))) << Texts;
  EXPECT_TRUE(Contains(Texts, L("Latest version 1.0.2.0  (2025-01-20)", "最新版本 1.0.2.0  (2025-01-20)"))) << Texts;
  EXPECT_EQ(Notes, "新功能\r\nFaster & safer");
  EXPECT_EQ(Server.Requests().size(), 1u) << "Esc downloads nothing";
  EXPECT_TRUE(DownloadFolders().empty());
}

TEST_F(About, ClosingTheWindowDuringACheckLeavesNothingBehind) {
  Answer(R"({"current_version":"1.0.2.0","download_url":"/d.exe"})", 3000);
  // Written by the driver's thread after About has closed (ShowAbout has
  // returned by then): read once it is there, while the driver still
  // watches for windows.
  std::atomic<long long> TookMs{-1};
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(L("About", "关于"));
    if (!W) return;
    HWND Wait = StartCheck(D, W);
    const auto Start = std::chrono::steady_clock::now();
    D.Click(W, L("Close (&L)", "关闭(&L)"));
    D.WaitGone(W);
    if (Wait) D.WaitGone(Wait);
    TookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
  });
  ShowAbout();
  for (int I = 0; I < 1000 && TookMs < 0; ++I) {
    Application().ProcessMessages();
    Sleep(10);
  }
  // Nothing waits for the check, which is still in the network call.
  EXPECT_GE(TookMs, 0);
  EXPECT_LT(TookMs, 2000);
  // The check ends after the window went; its result must reach nobody: no
  // update window, no message (the driver reports any window that appears).
  for (int I = 0; I < 500 && RunningUpdateChecks() > 0; ++I) {
    Application().ProcessMessages();
    Sleep(10);
  }
  EXPECT_EQ(RunningUpdateChecks(), 0);
  Sleep(200);
  Application().ProcessMessages();
  EXPECT_EQ(Driver.Finish(), "");
}

// --- The download -------------------------------------------------------------------------

// The download folder: no one but the current user (and the system's own
// account, which the system always lets in) may open it, whatever the
// temporary folder allows.
TEST_F(About, TheDownloadFolderIsTheCurrentUsersAlone) {
  TDownloadFolder Folder;
  const std::wstring Path = Utf8ToWide(Folder.Path());
  DWORD Size = 0;
  GetFileSecurityW(Path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &Size);
  ASSERT_GT(Size, 0u);
  std::string Buffer(Size, '\0');
  ASSERT_TRUE(GetFileSecurityW(Path.c_str(), DACL_SECURITY_INFORMATION, Buffer.data(), Size, &Size));
  BOOL Present = FALSE, Defaulted = FALSE;
  PACL Dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(reinterpret_cast<PSECURITY_DESCRIPTOR>(Buffer.data()), &Present, &Dacl,
                                        &Defaulted));
  ASSERT_TRUE(Present && Dacl) << "no list at all lets everyone in";
  HANDLE Token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token));
  std::string User(256, '\0');
  DWORD UserSize = 0;
  EXPECT_TRUE(GetTokenInformation(Token, TokenUser, User.data(), static_cast<DWORD>(User.size()), &UserSize));
  CloseHandle(Token);
  const PSID Me = reinterpret_cast<TOKEN_USER*>(User.data())->User.Sid;
  bool MeAllowed = false;
  for (DWORD I = 0; I < Dacl->AceCount; ++I) {
    void* Ace = nullptr;
    ASSERT_TRUE(GetAce(Dacl, I, &Ace));
    if (static_cast<ACE_HEADER*>(Ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const PSID Sid = &static_cast<ACCESS_ALLOWED_ACE*>(Ace)->SidStart;
    wchar_t* Text = nullptr;
    ConvertSidToStringSidW(Sid, &Text);
    const std::wstring Name = Text ? Text : L"?";
    LocalFree(Text);
    if (EqualSid(Sid, Me))
      MeAllowed = true;
    else
      EXPECT_EQ(Name, L"S-1-5-18") << "let in: " << WideToUtf8(Name);
  }
  EXPECT_TRUE(MeAllowed);
}

// The folder an installer was started from is left to it, and removed at
// the next start; folders of other names stay.
TEST_F(About, FoldersOfStartedInstallersGoAtTheNextStart) {
  const std::string Started = Temp.Path() + "mvn-update-0123456789abcdef\\";
  const std::string Others[] = {Temp.Path() + "mvn-update-notours\\", Temp.Path() + "mvn-update-0123456789ABCDEF0\\",
                                Temp.Path() + "somebody else\\"};
  for (const std::string& Dir : Others) ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(Dir).c_str(), nullptr)) << Dir;
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(Started).c_str(), nullptr));
  test::WriteWholeFile(Started + "mvn_update_setup.exe", FakeInstaller());
  RemoveStartedInstallerFolders();
  EXPECT_FALSE(Exists(Started));
  for (const std::string& Dir : Others) EXPECT_TRUE(Exists(Dir)) << Dir;
  for (const std::string& Dir : Others) RemoveDirectoryW(Utf8ToWide(Dir).c_str());
}

TEST_F(About, DownloadShowsProgressAndStartsTheInstaller) {
  const std::string Setup = FakeInstaller();
  ASSERT_GT(Setup.size(), 1000u);
  Answer(R"({"current_version":"1.0.2.0","release_date":"2025-01-20","release_notes":"notes",)"
         R"("download_url":"download/setup.exe","sha256":")" + Sha256Hex(Setup) + R"("})");
  Server.Route("/download/setup.exe", THttpReply{.Body = Setup, .ContentType = "application/octet-stream", .DelayMs = 300,
                                                 .TrickleBytes = 16384, .TrickleMs = 30});
  std::vector<std::string> Statuses;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(L("About", "关于"));
    if (!W) return;
    HWND U = UpdateWindowFromAbout(D, W);
    if (!U) return;
    HWND P = ClickAndWaitFor(D, U, L("Download (&D)", "下载(&D)"), L("Downloading…", "正在下载…"));
    if (!P) return;
    while (IsWindow(P) && IsWindowVisible(P)) {
      for (auto& C : D.Children(P))
        if (C.ClassName != "Button" && !C.Text.empty() && (Statuses.empty() || Statuses.back() != C.Text))
          Statuses.push_back(C.Text);
      Sleep(10);
    }
    D.WaitGone(U);
    D.Click(W, L("Close (&L)", "关闭(&L)"));
  }, 20000);
  ShowAbout();
  EXPECT_EQ(Driver.Finish(), "");
  ASSERT_TRUE(InstallerRan());
  // It ran from a folder of its own in the user's temporary folder, which
  // was also its working folder, and is the file that was served.
  const std::vector<std::string> Folders = DownloadFolders();
  ASSERT_EQ(Folders.size(), 1u);
  const std::string Folder = Temp.Path() + Folders[0] + "\\";
  EXPECT_EQ(Folders[0].size(), std::string("mvn-update-").size() + 16) << Folders[0];
  EXPECT_EQ(Lower(test::ReadWholeFile(InstallerLog())),
            Lower(Folder + "mvn_update_setup.exe\n" + Folder.substr(0, Folder.size() - 1) + "\n"));
  EXPECT_EQ(test::ReadWholeFile(Folder + "mvn_update_setup.exe"), Setup);
  const std::string Locale = test::WindowsIsChinese() ? "zh" : "en";
  EXPECT_EQ(Server.Requests().back(), "/download/setup.exe?locale=" + Locale);
  // The status moves from the first wait to percentages.
  ASSERT_GE(Statuses.size(), 2u);
  EXPECT_EQ(Statuses.front(), L("Please wait…", "请稍候…"));
  bool SawPercent = false;
  for (auto& S : Statuses) SawPercent |= Contains(S, L("Downloading… ", "正在下载… ")) && Contains(S, "%");
  EXPECT_TRUE(SawPercent);
}

TEST_F(About, AFailedDownloadSaysSoAndStartsNothing) {
  const std::string Setup = FakeInstaller();
  struct {
    const char* Name;
    THttpReply Reply;
    std::string Sha256;
    std::string DownloadUrl;
    bool ShowsProgress;
  } Cases[] = {
      {"not found", {.Status = 404, .Body = "<html>404</html>", .ContentType = "text/html"}, "", "/setup.exe", true},
      {"cut half-way", {.Body = Setup, .CutAfter = Setup.size() / 2}, "", "/setup.exe", true},
      {"wrong digest", {.Body = Setup}, Sha256Hex("another file"), "/setup.exe", true},
      {"address that would split the request", {.Body = Setup}, "", "/setup.exe HTTP/1.0\r\nX: y", false},
      {"announced beyond the limit", {.Body = "MZ", .AnnouncedLength = int64_t{513} << 20}, "", "/setup.exe", true},
      {"redirect to another server",
       {.Status = 302, .Body = "moved", .ContentType = "text/html", .Headers = "Location: http://localhost:" +
                                                                               std::to_string(Server.Port()) +
                                                                               "/setup.exe\r\n"},
       "", "/setup.exe", true},
  };
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Server.Route("/setup.exe", C.Reply);
    std::string Error;
    TDialogDriver Driver([&](TDialogDriver& D) {
      HWND U = D.WaitFor(L("Update available", "发现新版本"));
      if (!U) return;
      D.Click(U, L("Download (&D)", "下载(&D)"));
      if (C.ShowsProgress) D.WaitFor(L("Downloading…", "正在下载…"));
      HWND E = D.WaitFor(L("Update available", "发现新版本"));
      if (!E) return;
      Error = D.TextOf(E, "Edit");
      D.Click(E, L("OK (&O)", "确定(&O)"));
      D.WaitGone(U);
    });
    EXPECT_EQ(ShowUpdateForm(Newer(C.DownloadUrl, C.Sha256), LocaleCode()), mrOk);
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_EQ(Error, "Download failed");
    WaitForWorkers();
    EXPECT_TRUE(DownloadFolders().empty());
    EXPECT_FALSE(InstallerRan(300));
  }
}

// A file that arrived whole but cannot be started says why, and leaves
// nothing behind.
TEST_F(About, AnInstallerThatCannotStartSaysWhyAndIsRemoved) {
  const std::string NotAProgram = "This is not a program.\r\n";
  Server.Route("/setup.exe", THttpReply{.Body = NotAProgram, .ContentType = "application/octet-stream"});
  std::string Error;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND U = D.WaitFor(L("Update available", "发现新版本"));
    if (!U) return;
    D.Click(U, L("Download (&D)", "下载(&D)"));
    D.WaitFor(L("Downloading…", "正在下载…"));
    HWND E = D.WaitFor(L("Update available", "发现新版本"));
    if (!E) return;
    Error = D.TextOf(E, "Edit");
    D.Click(E, L("OK (&O)", "确定(&O)"));
    D.WaitGone(U);
  });
  EXPECT_EQ(ShowUpdateForm(Newer("/setup.exe", Sha256Hex(NotAProgram)), LocaleCode()), mrOk);
  EXPECT_EQ(Driver.Finish(), "");
  const std::string Prefix = L("Cannot start the installer: ", "无法启动安装程序：");
  EXPECT_EQ(Error.substr(0, Prefix.size()), Prefix);
  EXPECT_GT(Error.size(), Prefix.size()) << "the reason follows";
  WaitForWorkers();
  EXPECT_TRUE(DownloadFolders().empty());
}

// An answer that came over the plain-HTTP retry of the https address (the
// server refuses TLS, as an interceptor would) tells that a version exists
// but offers no download.
TEST_F(About, AnAnswerOverPlainHttpOffersNoDownload) {
  TServiceUrlOverride Https("https://127.0.0.1:" + std::to_string(Server.Port()));
  Answer(R"({"current_version":"1.0.2.0","release_notes":"notes","download_url":"/setup.exe"})", 0);
  Server.Route("/setup.exe", THttpReply{.Body = FakeInstaller()});
  std::string Texts;
  bool HasDownload = true;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(L("About", "关于"));
    if (!W) return;
    HWND U = UpdateWindowFromAbout(D, W);
    if (!U) return;
    Texts = AllTexts(D, U);
    HasDownload = false;
    for (auto& C : D.Children(U)) HasDownload |= C.Text == L("Download (&D)", "下载(&D)");
    D.PressAlt(U, 'D');
    Sleep(200);
    D.PressKey(U, VK_ESCAPE);
    D.WaitGone(U);
    D.Click(W, L("Close (&L)", "关闭(&L)"));
  });
  ShowAbout();
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_FALSE(HasDownload);
  EXPECT_TRUE(Contains(Texts, L("This answer came over an unencrypted connection. Please download the new version from "
                                "the web site.",
                                "此结果来自未加密的连接，请从官网下载新版本。")))
      << Texts;
  EXPECT_TRUE(Contains(Texts, L("Latest version 1.0.2.0", "最新版本 1.0.2.0"))) << Texts;
  EXPECT_GE(Server.TlsAttempts(), 1);
  const std::string Locale = test::WindowsIsChinese() ? "zh" : "en";
  EXPECT_EQ(Server.Requests(), std::vector<std::string>{std::string(kVersionPath) + "?locale=" + Locale});
  EXPECT_TRUE(DownloadFolders().empty());
}

// A transfer that stalls (the server sends part of the body, then nothing,
// and keeps the connection): Esc on the progress window, and the update
// window and About after it, close at once; the worker ends on its own when
// the connection does and removes what it fetched.
TEST_F(About, AStalledDownloadIsLeftBehindAtOnce) {
  std::string Setup = FakeInstaller();
  Setup.resize(1024 * 1024, '\0');
  Answer(R"({"current_version":"1.0.2.0","download_url":"/setup.exe"})", 0);
  Server.Route("/setup.exe", THttpReply{.Body = Setup, .StallAfter = 100000});
  std::chrono::steady_clock::time_point Pressed, Gone;
  bool SawPercent = false;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(L("About", "关于"));
    if (!W) return;
    HWND U = UpdateWindowFromAbout(D, W);
    if (!U) return;
    HWND P = ClickAndWaitFor(D, U, L("Download (&D)", "下载(&D)"), L("Downloading…", "正在下载…"));
    if (!P) return;
    for (int I = 0; I < 500 && !SawPercent; ++I) {
      SawPercent = Contains(AllTexts(D, P), "%");
      Sleep(10);
    }
    // The server has sent all it will, and the worker read it by now: the
    // transfer is in its stall.
    for (int I = 0; I < 1000 && Server.BytesSent() < 100000; ++I) Sleep(10);
    Sleep(300);
    Pressed = std::chrono::steady_clock::now();
    D.PressKey(P, VK_ESCAPE);
    D.WaitGone(P);
    D.WaitGone(U);
    D.Click(W, L("Close (&L)", "关闭(&L)"));
    D.WaitGone(W);
    Gone = std::chrono::steady_clock::now();
  });
  ShowAbout();
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_TRUE(SawPercent);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Gone - Pressed).count(), 2000);
  EXPECT_EQ(RunningUpdateWorkers(), 1) << "the worker is still held by the stalled transfer";
  Server.Release();
  WaitForWorkers();
  EXPECT_EQ(RunningUpdateWorkers(), 0);
  EXPECT_TRUE(DownloadFolders().empty());
  EXPECT_FALSE(InstallerRan(300));
}

// The other ways out of a stalled download: the Cancel button and the
// window's close box.
TEST_F(About, CancelAndTheCloseBoxLeaveAStalledDownloadAtOnce) {
  std::string Setup = FakeInstaller();
  Setup.resize(1024 * 1024, '\0');
  Server.Route("/setup.exe", THttpReply{.Body = Setup, .StallAfter = 50000});
  for (bool CloseBox : {false, true}) {
    SCOPED_TRACE(CloseBox ? "close box" : "Cancel");
    long long TookMs = -1;
    TDialogDriver Driver([&](TDialogDriver& D) {
      HWND U = D.WaitFor(L("Update available", "发现新版本"));
      if (!U) return;
      D.Click(U, L("Download (&D)", "下载(&D)"));
      HWND P = D.WaitFor(L("Downloading…", "正在下载…"));
      if (!P) return;
      Sleep(500);
      const auto Start = std::chrono::steady_clock::now();
      if (CloseBox)
        D.Close(P);
      else
        D.Click(P, L("Cancel (&C)", "取消(&C)"));
      D.WaitGone(P);
      D.WaitGone(U);
      TookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
    });
    EXPECT_EQ(ShowUpdateForm(Newer("/setup.exe"), LocaleCode()), mrOk);
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_GE(TookMs, 0);
    EXPECT_LT(TookMs, 2000);
    Server.Release();
    WaitForWorkers();
    EXPECT_EQ(RunningUpdateWorkers(), 0);
    EXPECT_TRUE(DownloadFolders().empty());
  }
}

TEST_F(About, CancelStopsTheTransferAndStartsNothing) {
  std::string Setup = FakeInstaller();
  Setup.resize(4 * 1024 * 1024, '\0');
  Server.Route("/setup.exe", THttpReply{.Body = Setup, .TrickleBytes = 16384, .TrickleMs = 20});
  bool SawPercent = false;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND U = D.WaitFor(L("Update available", "发现新版本"));
    if (!U) return;
    HWND P = ClickAndWaitFor(D, U, L("Download (&D)", "下载(&D)"), L("Downloading…", "正在下载…"));
    if (!P) return;
    for (int I = 0; I < 500 && !SawPercent; ++I) {
      SawPercent = Contains(AllTexts(D, P), "%");
      Sleep(10);
    }
    D.PressKey(P, VK_ESCAPE);
    D.WaitGone(P);
    D.WaitGone(U);
  });
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(ShowUpdateForm(Newer("/setup.exe"), LocaleCode()), mrOk);
  const auto Took = std::chrono::steady_clock::now() - Start;
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_TRUE(SawPercent);
  EXPECT_FALSE(InstallerRan(300));
  // The whole body takes over five seconds to arrive; the cancel does not
  // wait for it.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Took).count(), 4000);
  WaitForWorkers();
  EXPECT_LT(Server.BytesSent(), Setup.size());
  EXPECT_TRUE(DownloadFolders().empty());
}

TEST_F(About, AnEmptyDownloadAddressDoesNothing) {
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND U = D.WaitFor(L("Update available", "发现新版本"));
    if (!U) return;
    D.Click(U, L("Download (&D)", "下载(&D)"));
    Sleep(300);
    EXPECT_TRUE(IsWindowVisible(U));
    D.Click(U, L("Later (&L)", "稍后(&L)"));
    D.WaitGone(U);
  });
  EXPECT_EQ(ShowUpdateForm(Newer(""), LocaleCode()), mrCancel);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_TRUE(Server.Requests().empty());
}

// Counts the visible "wait a moment" windows. A named CALLBACK function: a
// lambda converts to a pointer of the default convention, which is not the
// stdcall the 32-bit API takes.
BOOL CALLBACK CountWaitWindows(HWND W, LPARAM P) {
  wchar_t T[64];
  GetWindowTextW(W, T, 64);
  if (IsWindowVisible(W) && std::wstring(T) == L"wait a moment") ++*reinterpret_cast<int*>(P);
  return TRUE;
}

TEST_F(About, OneWaitWindowAtATime) {
  auto Count = [] {
    int N = 0;
    EnumThreadWindows(GetCurrentThreadId(), &CountWaitWindows, reinterpret_cast<LPARAM>(&N));
    return N;
  };
  CloseProgressForm();
  ShowSimpleProgress("wait a moment");
  ShowSimpleProgress("wait a moment");
  EXPECT_EQ(Count(), 1);
  CloseProgressForm();
  CloseProgressForm();
  EXPECT_EQ(Count(), 0);
}

}  // namespace
}  // namespace mvn
