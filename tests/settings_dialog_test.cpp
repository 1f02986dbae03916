// The settings dialog: the hotkey box and the keys it takes, Clear, what OK
// stores and what every other close leaves alone.
#include <windows.h>

#include <chrono>
#include <initializer_list>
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

TEST(HotKeyText, FlagsInOrderThenWhatIsOnTheKey) {
  struct {
    int32_t Mods, VK;
    const char* Text;
  } Cases[] = {{0, 0, ""},
               {3, 82, "Ctrl + Alt + R"},
               {0, VK_F7, "F7"},
               {6, VK_F12, "Ctrl + Shift + F12"},
               {1, 'J', "Alt + J"},
               {7, '5', "Ctrl + Alt + Shift + 5"},
               {4, VK_F5, "Shift + F5"},
               {1, VK_F24, "Alt + F24"},
               {2, VK_SPACE, "Ctrl + Space"},
               {2, VK_NUMPAD5, "Ctrl + Num 5"},
               {3, VK_NEXT, "Ctrl + Alt + Page Down"},
               {2, 0, "Ctrl + "},
               {2, 0x100 | 'Q', "Ctrl + Q"}};  // only the low byte is the key
  for (auto& C : Cases) EXPECT_EQ(HotKeyToString(C.Mods, C.VK), C.Text) << C.Mods << "/" << C.VK;
}

// Ctrl or Alt with any key, or a function key; never a key that is typed in
// every window, and never a modifier on its own.
TEST(HotKeyText, WhatMakesAHotkey) {
  struct {
    int32_t Mods, VK;
    bool Ok;
  } Cases[] = {{2, 'V', true},       {1, VK_SPACE, true},  {6, VK_DELETE, true}, {0, VK_F1, true},
               {4, VK_F24, true},    {3, VK_RETURN, true}, {0, 'V', false},      {4, 'V', false},
               {0, VK_SPACE, false}, {0, VK_RETURN, false}, {4, VK_TAB, false},   {0, VK_BACK, false},
               {2, VK_CONTROL, false}, {3, VK_LSHIFT, false}, {2, 0, false},      {0, 0, false}};
  for (auto& C : Cases) EXPECT_EQ(HotKeyAcceptable(C.Mods, C.VK), C.Ok) << C.Mods << "/" << C.VK;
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

// A key pressed as the user presses it: the modifiers held down around it.
void Press(std::initializer_list<WORD> AHeld, WORD AKey) {
  TDialogDriver::Type(AHeld, AKey);
  Settle();
}

// The hotkey box refuses keys typed in every window, keeping what it showed
// and saying why on the hint line, until the next accepted key; a modifier
// alone changes nothing. Function keys and Ctrl/Alt combinations are taken,
// the last one wins, and Enter then confirms the dialog.
TEST_F(SettingsDialog, HotkeyBoxTakesOnlyUsableCombinations) {
  const std::string Refused = L("Use Ctrl or Alt with a key, or a function key", "请使用 Ctrl 或 Alt 组合键，或功能键");
  const std::string Usual = L("Press key combination to set, leave empty to disable", "点击后按键盘组合键设置，留空禁用");
  struct TStep {
    std::initializer_list<WORD> Held;
    WORD Key;
    const char* Shown;
    bool Refusal;
  };
  const TStep Steps[] = {
      {{}, 'V', "Ctrl + Alt + R", true},
      {{}, VK_F7, "F7", false},
      {{VK_SHIFT}, '5', "F7", true},
      {{}, VK_SPACE, "F7", true},
      {{}, VK_DELETE, "F7", true},
      {{}, VK_BACK, "F7", true},
      {{}, VK_TAB, "F7", true},
      {{VK_SHIFT}, 0, "F7", true},  // a modifier alone: the hint stays
      {{VK_CONTROL}, 0, "F7", true},
      {{VK_CONTROL, VK_SHIFT}, VK_F12, "Ctrl + Shift + F12", false},
      {{VK_MENU}, 'J', "Alt + J", false},
      {{}, 'X', "Alt + J", true},
      {{VK_CONTROL, VK_MENU}, 'R', "Ctrl + Alt + R", false},
      {{VK_CONTROL}, VK_SPACE, "Ctrl + Space", false},
  };
  std::vector<std::string> Seen, Expected;
  for (const TStep& Step : Steps) Expected.push_back(std::string(Step.Shown) + " | " + (Step.Refusal ? Refused : Usual));
  bool StillOpen = false;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    auto B = Boxes(D, W);
    if (B.size() != 2) return D.Fail("two text boxes expected");
    D.PressKey(W, VK_TAB);  // to Browse
    D.PressKey(W, VK_TAB);  // to the hotkey box
    Settle();
    auto HintLine = [&] {
      for (const TDialogDriver::TChild& C : D.Children(W))
        if (C.Text == Refused || C.Text == Usual) return C.Text;
      return std::string("(no hint)");
    };
    for (const TStep& Step : Steps) {
      Press(Step.Held, Step.Key);
      Seen.push_back(TextOf(B[1]) + " | " + HintLine());
    }
    StillOpen = IsWindowVisible(W);
    Press({}, VK_RETURN);  // OK, from the hotkey box
  });
  ShowSettings(FSettings);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_TRUE(StillOpen);
  EXPECT_EQ(Seen, Expected);
  EXPECT_EQ(FSettings.HotKeyModifiers, 2);
  EXPECT_EQ(FSettings.HotKeyVK, VK_SPACE);
  EXPECT_EQ(Stored().HotKeyVK, VK_SPACE);
}

// Esc alone in the hotkey box cancels the dialog, as it does elsewhere.
TEST_F(SettingsDialog, EscInTheHotkeyBoxCancels) {
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    D.PressKey(W, VK_TAB);
    D.PressKey(W, VK_TAB);
    Settle();
    Press({}, VK_F9);
    Press({}, VK_ESCAPE);
    D.WaitGone(W);
  });
  ShowSettings(FSettings);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(FSettings.HotKeyModifiers, 3);
  EXPECT_EQ(FSettings.HotKeyVK, 82);
  EXPECT_EQ(GetFileAttributesW(Utf8ToWide(FFile).c_str()), INVALID_FILE_ATTRIBUTES);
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
