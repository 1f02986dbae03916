// The settings dialog: the hotkey box that takes every key, Clear, what OK
// stores and what every other close leaves alone.
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/uUnicode.h"
#include "store/uSettings.h"
#include "support/DialogDriver.h"
#include "support/TestSupport.h"
#include "ui/frmSettings.h"
#include "ui/uWinApp.h"

namespace mvn {
namespace {

using test::TDialogDriver;

std::string L(const char* AEn, const char* AZh) { return test::WindowsIsChinese() ? AZh : AEn; }
std::string Title() { return L("Settings", "设置"); }
std::string Ok() { return L("OK (&O)", "确定(&O)"); }

// The two text boxes, path first.
std::vector<HWND> Boxes(TDialogDriver& D, HWND W) {
  std::vector<HWND> R;
  for (auto& C : D.Children(W))
    if (C.ClassName == "Edit") R.push_back(C.Handle);
  return R;
}

std::string TextOf(HWND AWnd) {
  wchar_t Buf[512] = {};
  GetWindowTextW(AWnd, Buf, 512);
  return WideToUtf8(Buf);
}

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

class SettingsDialog : public ::testing::Test {
 protected:
  void SetUp() override { InitWindowLayer(); }
  TAppSettings Stored() const {
    TAppSettings S(FFile);
    S.Load();
    return S;
  }

  test::TTempDir FDir{"mvn settings 设置"};
  std::string FFile = FDir.File("settings.ini");
  TAppSettings FSettings{FFile};
};

TEST(HotKeyText, FlagsInOrderThenTheKeysCharacter) {
  struct {
    int32_t Mods, VK;
    const char* Text;
  } Cases[] = {{0, 0, ""},
               {3, 82, "Ctrl + Alt + R"},
               {4, 116, "Shift + t"},
               {7, 'A', "Ctrl + Alt + Shift + A"},
               {2, 0, "Ctrl + "},
               {0, '5', "5"},
               {2, VK_CONTROL, "Ctrl + \x11"},
               {0, 0x1BD, "\xC2\xBD"}};  // the low byte's character, as valid UTF-8
  for (auto& C : Cases) EXPECT_EQ(HotKeyToString(C.Mods, C.VK), C.Text) << C.Mods << "/" << C.VK;
}

// The box shows the stored hotkey; Clear and OK store 0 and 0 and the
// trimmed path, in the object and in the file.
TEST_F(SettingsDialog, ClearThenOkStoresNoHotkey) {
  FSettings.DataDir = "C:\\old";
  std::string Shown;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    auto B = Boxes(D, W);
    if (B.size() != 2) return D.Fail("two text boxes expected");
    Shown = TextOf(B[0]) + "|" + TextOf(B[1]);
    SendMessageW(B[0], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"  D:\\My Data\\映射  "));
    D.Click(W, L("Clear (&C)", "清除(&E)"));
    D.Click(W, Ok());
  });
  ShowSettings(FSettings);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Shown, "C:\\old|Ctrl + Alt + R");
  EXPECT_EQ(FSettings.HotKeyModifiers, 0);
  EXPECT_EQ(FSettings.HotKeyVK, 0);
  EXPECT_EQ(FSettings.DataDir, "D:\\My Data\\映射");
  const TAppSettings S = Stored();
  EXPECT_EQ(S.HotKeyModifiers, 0);
  EXPECT_EQ(S.HotKeyVK, 0);
  EXPECT_EQ(S.DataDir, "D:\\My Data\\映射");
}

// Esc in the hotkey box becomes the hotkey and leaves the window open; so
// does Enter; the last key wins. OK with an empty path stores it empty.
TEST_F(SettingsDialog, HotkeyBoxTakesEscAndEnter) {
  FSettings.DataDir = "C:\\old";
  std::vector<std::string> Seen;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    auto B = Boxes(D, W);
    if (B.size() != 2) return D.Fail("two text boxes expected");
    SendMessageW(B[0], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"   "));
    D.PressKey(W, VK_TAB);  // to Browse
    D.PressKey(W, VK_TAB);  // to the hotkey box
    D.PressKey(W, VK_ESCAPE);
    Settle();
    Seen.push_back(TextOf(B[1]) + (IsWindowVisible(W) ? " open" : " closed"));
    D.PressKey(W, VK_RETURN);
    Settle();
    Seen.push_back(TextOf(B[1]) + (IsWindowVisible(W) ? " open" : " closed"));
    D.PressKey(W, VK_F5);
    Settle();
    Seen.push_back(TextOf(B[1]));
    D.Click(W, Ok());
  });
  ShowSettings(FSettings);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Seen, (std::vector<std::string>{"\x1b open", "\r open", "t"}));
  EXPECT_EQ(FSettings.HotKeyModifiers, 0);
  EXPECT_EQ(FSettings.HotKeyVK, VK_F5);
  EXPECT_EQ(FSettings.DataDir, "");
  EXPECT_EQ(Stored().HotKeyVK, VK_F5);
}

// Modifiers held down while a key is pressed go with it.
TEST_F(SettingsDialog, ModifiersHeldWithTheKey) {
  std::string Shown;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    D.PressKey(W, VK_TAB);
    D.PressKey(W, VK_TAB);
    Settle();
    auto Key = [](WORD AVk, bool AUp) {
      INPUT In{};
      In.type = INPUT_KEYBOARD;
      In.ki.wVk = AVk;
      In.ki.dwFlags = AUp ? KEYEVENTF_KEYUP : 0;
      SendInput(1, &In, sizeof(In));
    };
    Key(VK_SHIFT, false);
    Key(VK_F5, false);
    Key(VK_F5, true);
    Key(VK_SHIFT, true);
    Settle();
    Shown = TextOf(Boxes(D, W)[1]);
    D.Click(W, Ok());
  });
  ShowSettings(FSettings);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Shown, "Shift + t");
  EXPECT_EQ(FSettings.HotKeyModifiers, 4);
  EXPECT_EQ(FSettings.HotKeyVK, VK_F5);
}

// Esc outside the hotkey box, Cancel and the title-bar button keep the old
// values, in the object and on disk (no file is written).
TEST_F(SettingsDialog, EveryOtherCloseKeepsTheOldValues) {
  enum TAction { Esc, Cancel, TitleBar };
  for (TAction Action : {Esc, Cancel, TitleBar}) {
    SCOPED_TRACE(Action);
    TDialogDriver Driver([&](TDialogDriver& D) {
      HWND W = D.WaitFor(Title());
      if (!W) return;
      auto B = Boxes(D, W);
      if (B.size() != 2) return D.Fail("two text boxes expected");
      SendMessageW(B[0], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"C:\\elsewhere"));
      D.Click(W, L("Clear (&C)", "清除(&E)"));
      switch (Action) {
        case Esc:
          D.PressKey(W, VK_ESCAPE);  // the focus is in the path box
          break;
        case Cancel:
          D.Click(W, L("Cancel (&C)", "取消(&C)"));
          break;
        case TitleBar:
          D.Close(W);
          break;
      }
    });
    ShowSettings(FSettings);
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_EQ(FSettings.HotKeyModifiers, 3);
    EXPECT_EQ(FSettings.HotKeyVK, 82);
    EXPECT_EQ(FSettings.DataDir, "");
    EXPECT_EQ(GetFileAttributesW(Utf8ToWide(FFile).c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// The folder dialog opens with its title; cancelling it keeps the path.
TEST_F(SettingsDialog, BrowseCancelledKeepsThePath) {
  FSettings.DataDir = "C:\\kept";
  std::string After;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    D.Click(W, L("Browse (&B)", "浏览(&B)"));
    if (HWND Folder = D.WaitFor(L("CSV storage path:", "CSV 存放路径："))) {
      D.Close(Folder);
      D.WaitGone(Folder);
    }
    Settle();
    After = TextOf(Boxes(D, W)[0]);
    D.PressKey(W, VK_ESCAPE);
  });
  ShowSettings(FSettings);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(After, "C:\\kept");
}

// A settings file that cannot be written: the values hold for the session,
// and the user is told that they were not saved.
TEST_F(SettingsDialog, FailedSaveIsReported) {
  // A folder where the file should be.
  const std::string Blocked = FDir.File("blocked.ini");
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(Blocked).c_str(), nullptr));
  TAppSettings Unwritable(Blocked);
  std::string Message;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    D.Click(W, L("Clear (&C)", "清除(&E)"));
    D.Click(W, Ok());
    if (HWND Error = D.WaitFor(Title())) {
      if (Error == W) return D.Fail("the settings window answered twice");
      Message = D.TextOf(Error, "Edit");
      D.Click(Error, Ok());
    }
  });
  ShowSettings(Unwritable);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_NE(Message.find("blocked.ini"), std::string::npos) << Message;
  EXPECT_EQ(Unwritable.HotKeyVK, 0);
}

}  // namespace
}  // namespace mvn
