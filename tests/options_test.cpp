// The replace options dialog: what comes back for each way of closing it,
// the cell limit held within its range, and its buttons' places.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/uUnicode.h"
#include "store/uScheme.h"
#include "store/uSettings.h"
#include "support/DialogDriver.h"
#include "support/TestSupport.h"
#include "ui/frmReplaceOptions.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uWnd.h"

namespace mvn {
namespace {

using test::TDialogDriver;

std::string L(const char* AEn, const char* AZh) { return test::WindowsIsChinese() ? AZh : AEn; }
std::string Title() { return L("Replace Options", "替换选项"); }

bool SameOptions(const TReplaceOptions& A, const TReplaceOptions& B) {
  return A.CaseSensitive == B.CaseSensitive && A.TrimBeforeMatch == B.TrimBeforeMatch && A.MatchMode == B.MatchMode &&
         A.ShowSummary == B.ShowSummary && A.ConfirmLarge == B.ConfirmLarge && A.MaxCells == B.MaxCells &&
         A.ReplaceAll == B.ReplaceAll && A.Preview == B.Preview && A.Scope == B.Scope;
}

std::string ReplaceAllCaption() { return L("Replace every listed value in a cell", "替换单元格内所有列出的值"); }
std::string PartialCaption() { return L("Partial match (uncheck for whole match)", "部分匹配（取消勾选为整词匹配）"); }

HWND ButtonOf(TDialogDriver& ADriver, HWND AWnd, const std::string& ACaption) {
  for (auto& Child : ADriver.Children(AWnd))
    if (Child.Text == ACaption) return Child.Handle;
  ADriver.Fail("no control \"" + ACaption + "\"");
  return nullptr;
}

bool IsChecked(HWND ABox) { return SendMessageW(ABox, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Clicks are posted: waits until the box shows AChecked (the click handled
// with whatever it changed); false after a few seconds.
bool WaitChecked(HWND ABox, bool AChecked) {
  for (int I = 0; I < 500; ++I) {
    if (IsChecked(ABox) == AChecked) return true;
    Sleep(10);
  }
  return false;
}

class Options : public ::testing::Test {
 protected:
  void SetUp() override { InitWindowLayer(); }
  bool Show(TReplaceOptions& AOptions) { return ShowReplaceOptions(FScheme, FSettings, AOptions); }

  test::TTempDir FDir{"mvn options"};
  TScheme FScheme;
  TAppSettings FSettings{FDir.File("settings.ini")};
};

// Enter at once confirms what the caller filled in; only a cell limit
// outside 1 to 999,999,999 comes back held within that range.
TEST_F(Options, EnterAtOnceKeepsTheOptions) {
  struct {
    bool Flags;
    TMatchMode Mode;
    int64_t MaxCells, Expected;
    TReplaceScope Scope = rsSelection;
  } Cases[] = {{true, mmPartial, 20000, 20000, rsSheet},
               {false, mmWhole, 1, 1, rsWorkbook},
               {true, mmWhole, 999999999, 999999999},
               {false, mmPartial, 0, 1, rsSheet},
               {true, mmPartial, -7, 1, rsWorkbook},
               {false, mmWhole, 5000000000LL, 999999999}};
  for (auto& C : Cases) {
    SCOPED_TRACE(C.MaxCells);
    TReplaceOptions O;
    O.CaseSensitive = C.Flags;
    O.TrimBeforeMatch = !C.Flags;
    O.ShowSummary = C.Flags;
    O.ConfirmLarge = !C.Flags;
    O.ReplaceAll = C.Flags;
    O.Preview = !C.Flags;
    O.Scope = C.Scope;
    O.MatchMode = C.Mode;
    O.MaxCells = C.MaxCells;
    TReplaceOptions Expected = O;
    Expected.MaxCells = C.Expected;
    TDialogDriver Driver([](TDialogDriver& D) {
      if (HWND W = D.WaitFor(Title())) D.PressKey(W, VK_RETURN);
    });
    EXPECT_TRUE(Show(O));
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_TRUE(SameOptions(O, Expected));
  }
}

// Every box written back; the cell limit as typed, at least 1.
TEST_F(Options, ChangesComeBackOnOk) {
  struct {
    const char* Typed;
    int64_t Expected;
  } Cases[] = {{"123", 123}, {"0", 1}, {"", 1}, {"1234567890", 999999999}};
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    TReplaceOptions O;  // case off, trim on, partial, summary on, confirm on, no preview, the selection
    std::string Scopes;
    int ScopeSeen = -1;
    TDialogDriver Driver([&](TDialogDriver& D) {
      HWND W = D.WaitFor(Title());
      if (!W) return;
      for (const std::string& Box :
           {L("Case sensitive", "区分大小写"), L("Trim whitespace", "去除首尾空格"),
            L("Partial match (uncheck for whole match)", "部分匹配（取消勾选为整词匹配）"),
            L("Show summary after replace", "替换后显示摘要"), L("Confirm large selection", "大量单元格确认"),
            L("Preview changes before replacing", "替换前预览更改")})
        D.Click(W, Box);
      for (auto& Child : D.Children(W)) {
        if (Child.ClassName == "Edit") SendMessageW(Child.Handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Utf8ToWide(C.Typed).c_str()));
        // The scope as the user picks it: the list's choice, then its notice.
        if (Child.ClassName == "ComboBox") {
          Scopes.clear();
          for (int I = 0; I < int(SendMessageW(Child.Handle, CB_GETCOUNT, 0, 0)); ++I) {
            wchar_t Text[64] = {};
            SendMessageW(Child.Handle, CB_GETLBTEXT, I, reinterpret_cast<LPARAM>(Text));
            Scopes += (Scopes.empty() ? "" : "|") + WideToUtf8(Text);
          }
          ScopeSeen = int(SendMessageW(Child.Handle, CB_GETCURSEL, 0, 0));
          SendMessageW(Child.Handle, CB_SETCURSEL, 2, 0);
          SendMessageW(GetParent(Child.Handle), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Child.Handle), CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(Child.Handle));
        }
      }
      D.Click(W, L("OK (&O)", "确定(&O)"));
    });
    EXPECT_TRUE(Show(O));
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_TRUE(O.CaseSensitive);
    EXPECT_FALSE(O.TrimBeforeMatch);
    EXPECT_EQ(O.MatchMode, mmWhole);
    EXPECT_FALSE(O.ShowSummary);
    EXPECT_FALSE(O.ConfirmLarge);
    EXPECT_TRUE(O.Preview);
    EXPECT_EQ(O.Scope, rsWorkbook);
    EXPECT_EQ(Scopes, L("Selection|Active sheet|All sheets", "选定区域|当前工作表|所有工作表"));
    EXPECT_EQ(ScopeSeen, 0);
    EXPECT_EQ(O.MaxCells, C.Expected);
  }
  EXPECT_EQ(FScheme.MatchMode, mmPartial);  // the scheme's own mode is not touched
}

// The box for every listed value is open only while partial matching is
// checked; closing it keeps its state, which comes back on OK whatever the
// mode (whole mode then ignores it).
TEST_F(Options, ReplaceAllFollowsPartialMatching) {
  struct {
    TMatchMode Mode;
    bool ReplaceAll;
    bool ClickBox;            // while open
    int PartialClicks;        // after that
    const char* Seen;         // the box after each step: E(nabled)/D, C(hecked)/U
    TMatchMode ModeAfter;
    bool ReplaceAllAfter;
  } Cases[] = {
      {mmPartial, false, true, 3, "EU EC DC EC DC", mmWhole, true},
      {mmPartial, true, false, 2, "EC DC EC", mmPartial, true},
      {mmWhole, true, false, 0, "DC", mmWhole, true},
      {mmWhole, false, false, 1, "DU EU", mmPartial, false},
  };
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Seen);
    TReplaceOptions O;
    O.MatchMode = C.Mode;
    O.ReplaceAll = C.ReplaceAll;
    std::string Seen;
    TDialogDriver Driver([&](TDialogDriver& D) {
      HWND W = D.WaitFor(Title());
      if (!W) return;
      HWND Box = ButtonOf(D, W, ReplaceAllCaption());
      HWND Partial = ButtonOf(D, W, PartialCaption());
      if (!Box || !Partial) return;
      auto Note = [&] {
        Seen += Seen.empty() ? "" : " ";
        Seen += IsWindowEnabled(Box) ? "E" : "D";
        Seen += IsChecked(Box) ? "C" : "U";
      };
      Note();
      if (C.ClickBox) {
        const bool Was = IsChecked(Box);
        D.Click(W, ReplaceAllCaption());
        if (!WaitChecked(Box, !Was)) D.Fail("the box did not change");
        Note();
      }
      for (int I = 0; I < C.PartialClicks; ++I) {
        const bool Was = IsChecked(Partial);
        D.Click(W, PartialCaption());
        if (!WaitChecked(Partial, !Was)) D.Fail("partial matching did not change");
        Note();
      }
      D.Click(W, L("OK (&O)", "确定(&O)"));
    });
    EXPECT_TRUE(Show(O));
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_EQ(Seen, C.Seen);
    EXPECT_EQ(O.MatchMode, C.ModeAfter);
    EXPECT_EQ(O.ReplaceAll, C.ReplaceAllAfter);
  }
}

// Esc (with the focus in the cell limit too), Cancel and the title-bar
// button return false and leave the record as it was, changes or not.
TEST_F(Options, EveryOtherCloseLeavesTheOptions) {
  enum TAction { Esc, EscInSpin, Cancel, TitleBar };
  for (TAction Action : {Esc, EscInSpin, Cancel, TitleBar}) {
    SCOPED_TRACE(Action);
    TReplaceOptions O;
    O.MaxCells = 4242;
    const TReplaceOptions Before = O;
    TDialogDriver Driver([&](TDialogDriver& D) {
      HWND W = D.WaitFor(Title());
      if (!W) return;
      D.Click(W, L("Case sensitive", "区分大小写"));
      D.Click(W, L("Trim whitespace", "去除首尾空格"));
      switch (Action) {
        case Esc:
          D.PressKey(W, VK_ESCAPE);
          break;
        case EscInSpin:
          for (auto& Child : D.Children(W))
            if (Child.ClassName == "Edit") PostMessageW(Child.Handle, WM_KEYDOWN, VK_ESCAPE, 1);
          break;
        case Cancel:
          D.Click(W, L("Cancel (&C)", "取消(&C)"));
          break;
        case TitleBar:
          D.Close(W);
          break;
      }
    });
    EXPECT_FALSE(Show(O));
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_TRUE(SameOptions(O, Before));
  }
}

// The buttons stand at the bottom right, OK first, the cell limit against
// the right edge; the first box has the focus.
TEST_F(Options, Layout) {
  std::vector<RECT> Rects;
  bool CaseFocused = false;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    RECT Client;
    GetClientRect(W, &Client);
    Rects.push_back(Client);
    for (const std::string& Caption : {L("OK (&O)", "确定(&O)"), L("Cancel (&C)", "取消(&C)"), L("Case sensitive", "区分大小写")})
      for (auto& Child : D.Children(W))
        if (Child.Text == Caption) {
          RECT R;
          GetWindowRect(Child.Handle, &R);
          MapWindowPoints(nullptr, W, reinterpret_cast<POINT*>(&R), 2);
          Rects.push_back(R);
          GUITHREADINFO Info{};
          Info.cbSize = sizeof(Info);
          GetGUIThreadInfo(GetWindowThreadProcessId(W, nullptr), &Info);
          if (Info.hwndFocus == Child.Handle) CaseFocused = true;
        }
    D.PressKey(W, VK_ESCAPE);
  });
  TReplaceOptions O;
  EXPECT_FALSE(Show(O));
  EXPECT_EQ(Driver.Finish(), "");
  ASSERT_EQ(Rects.size(), 4u);
  const int Dpi = ScreenDpi();
  const RECT Client = Rects[0], Ok = Rects[1], Cancel = Rects[2], Case = Rects[3];
  EXPECT_EQ(Client.right, DpiScale(400, Dpi));
  EXPECT_EQ(Client.bottom, DpiScale(438, Dpi));
  EXPECT_EQ(Cancel.right, Client.right - DpiScale(8, Dpi));
  EXPECT_EQ(Ok.right, Cancel.left - DpiScale(16, Dpi));
  EXPECT_EQ(Cancel.top, Client.bottom - DpiScale(50, Dpi) + DpiScale(10, Dpi));
  EXPECT_EQ(Ok.right - Ok.left, DpiScale(100, Dpi));
  EXPECT_EQ(Case.left, DpiScale(24, Dpi));
  EXPECT_EQ(Case.top, DpiScale(16, Dpi));
  EXPECT_TRUE(CaseFocused);
}

}  // namespace
}  // namespace mvn
