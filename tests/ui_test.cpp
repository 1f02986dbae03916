/*
 * Drives the window layer's dialogs, forms and icon loading end to end under Google Test. A
 * TDialogDriver script waits for a window by its title and acts on it with clicks, keys or a
 * close, while this thread sits in the modal call that shows the window. Values the script reads
 * are captured by reference and checked after Driver.Finish() returns its failure report, which is
 * an empty string when nothing went wrong. Expected captions come from L, so the same assertions
 * hold in English and Chinese Windows. The last tests check the driver itself and a shutdown and
 * restart of the layer.
 */
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/uExcept.h"
#include "base/uUnicode.h"
#include "store/uUtils.h"
#include "support/DialogDriver.h"
#include "support/TestSupport.h"
#include "ui/frmDialogs.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uClipboard.h"
#include "ui/wnd/uWnd.h"
#include "ui/wnd/uWndControls.h"

namespace mvn {
namespace {

using test::TDialogDriver;

// The expected text in the language this run was started with.
std::string L(const char* AEn, const char* AZh) { return test::WindowsIsChinese() ? AZh : AEn; }

// Every TEST_F of this fixture starts the window layer first; the plain TEST cases (Dpi,
// ExceptionText) need no windows and run without it.
class Ui : public ::testing::Test {
 protected:
  void SetUp() override { InitWindowLayer(); }
};

// Client rectangle of a child, in the coordinates of the window's client area.
RECT ChildRectIn(HWND AChild, HWND AWnd) {
  // GetWindowRect gives the child's outer rectangle in screen coordinates; MapWindowPoints treats
  // the RECT as two POINTs and converts both corners into AWnd's client coordinates in one call.
  RECT R;
  GetWindowRect(AChild, &R);
  MapWindowPoints(nullptr, AWnd, reinterpret_cast<POINT*>(&R), 2);
  return R;
}

// Finds the first child whose text matches exactly, access-key ampersand included; returns nullptr
// when none does.
HWND ChildByText(TDialogDriver& D, HWND AWnd, const std::string& AText) {
  for (auto& C : D.Children(AWnd))
    if (C.Text == AText) return C.Handle;
  return nullptr;
}

// --- Geometry ------------------------------------------------------------------

TEST(Dpi, ScalesLengthsGivenAt96Dpi) {
  // Each case is a length given at 96 DPI, a target DPI and the expected result. For example, 46
  // at 120 is 57.5 and gives 58, and 30 at 120 is 37.5 and gives 38, so halves round up. Zero
  // stays zero, and -8 at 144 scales to exactly -12.
  struct {
    int Value, Dpi, Expected;
  } Cases[] = {{100, 96, 100}, {100, 144, 150}, {46, 120, 58}, {30, 120, 38},
               {8, 168, 14},   {0, 192, 0},     {-8, 144, -12}, {400, 192, 800}};
  for (auto& C : Cases) EXPECT_EQ(DpiScale(C.Value, C.Dpi), C.Expected) << C.Value << " at " << C.Dpi;
}

// --- The dialogs -----------------------------------------------------------------

// Every way of closing each variant, and what the caller gets.
TEST_F(Ui, EachAnswerGivesItsResult) {
  // TVariant selects the dialog: a Yes/No prompt, an OK-only prompt, or the error dialog.
  enum TVariant { Confirm, Info, Error };
  enum TAction { ClickFirst, ClickSecond, Esc, AltFirst, AltSecond, TitleBarClose, Enter };
  struct {
    TVariant Variant;
    TAction Action;
    // The value returned by the Show call. Esc and the title-bar close give 2 on the prompts, but
    // on the error dialog Esc gives 1, the same as its first button.
    int Expected;
  } Cases[] = {
      {Confirm, ClickFirst, 6},  {Confirm, ClickSecond, 7}, {Confirm, Esc, 2},   {Confirm, AltFirst, 6},
      {Confirm, AltSecond, 7},   {Confirm, TitleBarClose, 2}, {Confirm, Enter, 6}, {Info, ClickFirst, 1},
      {Info, Esc, 2},            {Info, Enter, 1},           {Error, ClickFirst, 1}, {Error, Esc, 1},
  };
  for (auto& C : Cases) {
    // The enums print as integers, so a failure names the case by its position in each enum.
    SCOPED_TRACE(testing::Message() << "variant " << C.Variant << " action " << C.Action);
    const std::string First = C.Variant == Confirm ? L("Yes (&Y)", "是(&Y)") : L("OK (&O)", "确定(&O)");
    const std::string Second = L("No (&N)", "否(&N)");
    // Atomic because the driver script, which writes it, runs apart from this thread.
    std::atomic<bool> StillOpenAfterAnswer{false};
    TDialogDriver Driver([&](TDialogDriver& D) {
      HWND W = D.WaitFor("Answer me");
      // A window that never appears is reported by Finish, so the script simply gives up here.
      if (!W) return;
      switch (C.Action) {
        case ClickFirst: D.Click(W, First); break;
        case ClickSecond: D.Click(W, Second); break;
        case Esc: D.PressKey(W, VK_ESCAPE); break;
        // The access key follows the first button's label: Y for Yes on the prompt, O for OK on
        // the others.
        case AltFirst: D.PressAlt(W, C.Variant == Confirm ? 'Y' : 'O'); break;
        case AltSecond: D.PressAlt(W, 'N'); break;
        case TitleBarClose: D.Close(W); break;
        case Enter: D.PressKey(W, VK_RETURN); break;
      }
      // WaitGone is false if the window outlived the answer, which the test counts as a failure.
      StillOpenAfterAnswer = !D.WaitGone(W);
    });
    // Blocks in the dialog's modal loop until the script's action closes it.
    const int Result = C.Variant == Error ? ShowErrorDialog("Answer me", "Something failed")
                                          : ShowPromptDialog("Answer me", "Go on?", C.Variant == Confirm);
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_EQ(Result, C.Expected);
    EXPECT_FALSE(StillOpenAfterAnswer);
  }
}

TEST_F(Ui, PromptShowsItsTextAndButtonsInTheLanguage) {
  struct {
    bool Confirm;
    std::vector<std::string> Buttons;
  } Cases[] = {
      {true, {L("Yes (&Y)", "是(&Y)"), L("No (&N)", "否(&N)")}},
      {false, {L("OK (&O)", "确定(&O)")}},
  };
  for (auto& C : Cases) {
    // "&" in a message is text, not an access key.
    const std::string Message = "Replace 3 cells in A1:B2 & C4?\r\n第二行";
    std::vector<std::string> Buttons;
    std::string Label, Title;
    TDialogDriver Driver([&](TDialogDriver& D) {
      HWND W = D.WaitFor("提示 & Prompt");
      if (!W) return;
      Title = D.Title(W);
      for (auto& Child : D.Children(W)) {
        // Only Button children are collected, in child order, so the expected vector also fixes
        // the button order.
        if (Child.ClassName == "Button") Buttons.push_back(Child.Text);
        // Matches the label's window class by the ".Label." part of its name.
        if (Child.ClassName.find(".Label.") != std::string::npos) Label = Child.Text;
      }
      D.PressKey(W, VK_ESCAPE);
    });
    // Esc gives 2 whether the prompt has one button or two.
    EXPECT_EQ(ShowPromptDialog("提示 & Prompt", Message, C.Confirm), 2);
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_EQ(Buttons, C.Buttons);
    EXPECT_EQ(Label, Message);
  }
}

// Sizes at 96 DPI scaled to the screen: 400 x 150 or 300 client, a 46-pixel
// button panel at the bottom, 100 x 30 buttons 8 pixels in from the right,
// the second 8 pixels left of the first; fixed border, no task-bar button.
TEST_F(Ui, LayoutFollowsTheFixedGeometry) {
  for (bool Error : {false, true}) {
    SCOPED_TRACE(Error ? "error" : "prompt");
    const std::string Caption = Error ? "Geometry error" : "Geometry prompt";
    // A long text: the prompt wraps it inside the fixed size, the error
    // dialog scrolls sideways.
    std::string Message;
    // Forty repetitions make a text far too long for the fixed client size.
    for (int I = 0; I < 40; ++I) Message += "A rather long sentence that goes on. ";
    RECT Client{}, First{}, Second{}, Body{}, Win{};
    LONG Style = 0, ExStyle = 0, BodyStyle = 0;
    HWND Owner = nullptr;
    bool OwnerVisible = true;
    TDialogDriver Driver([&](TDialogDriver& D) {
      HWND W = D.WaitFor(Caption);
      if (!W) return;
      GetClientRect(W, &Client);
      GetWindowRect(W, &Win);
      Style = GetWindowLongW(W, GWL_STYLE);
      ExStyle = GetWindowLongW(W, GWL_EXSTYLE);
      Owner = GetWindow(W, GW_OWNER);
      // Short-circuits, so a dialog without an owner leaves OwnerVisible false and the owner check
      // below still fails on Owner.
      OwnerVisible = Owner && IsWindowVisible(Owner);
      First = ChildRectIn(ChildByText(D, W, Error ? L("OK (&O)", "确定(&O)") : L("Yes (&Y)", "是(&Y)")), W);
      Second = ChildRectIn(ChildByText(D, W, Error ? L("Copy (&C)", "复制(&C)") : L("No (&N)", "否(&N)")), W);
      for (auto& C : D.Children(W))
        if (C.Text == Message || C.ClassName == "Edit") {
          Body = ChildRectIn(C.Handle, W);
          BodyStyle = GetWindowLongW(C.Handle, GWL_STYLE);
        }
      D.PressKey(W, VK_ESCAPE);
    });
    if (Error)
      ShowErrorDialog(Caption, Message);
    else
      ShowPromptDialog(Caption, Message, true);
    ASSERT_EQ(Driver.Finish(), "");

    // Scales for the screen's DPI. At 144 DPI, for example, the prompt is 600 by 225, the panel
    // top is 225 - 69 = 156, and the first button's top is 156 + 12 = 168.
    auto S = [](int V) { return DpiScale(V); };
    EXPECT_EQ(Client.right, S(400));
    EXPECT_EQ(Client.bottom, S(Error ? 300 : 150));
    const int PanelTop = Client.bottom - S(46);
    EXPECT_EQ(First.right, Client.right - S(8));
    EXPECT_EQ(First.top, PanelTop + S(8));
    EXPECT_EQ(First.right - First.left, S(100));
    EXPECT_EQ(First.bottom - First.top, S(30));
    EXPECT_EQ(Second.right, First.left - S(8));
    EXPECT_EQ(Second.top, First.top);
    if (Error) {
      EXPECT_EQ(Body.left, S(8));
      EXPECT_EQ(Body.top, S(8));
      EXPECT_EQ(Body.right, Client.right - S(8));
      EXPECT_EQ(Body.bottom, PanelTop - S(8));
      // The error body is a read-only edit that scrolls both ways instead of wrapping.
      EXPECT_TRUE(BodyStyle & ES_READONLY);
      EXPECT_TRUE(BodyStyle & ES_AUTOHSCROLL) << "no word wrap";
      EXPECT_TRUE((BodyStyle & WS_HSCROLL) && (BodyStyle & WS_VSCROLL));
    } else {
      EXPECT_EQ(Body.left, S(16));
      EXPECT_EQ(Body.top, S(16));
      EXPECT_EQ(Body.right, Client.right - S(16));
      EXPECT_EQ(Body.bottom, PanelTop - S(8));
    }
    EXPECT_FALSE(Style & WS_THICKFRAME);
    EXPECT_FALSE(ExStyle & (WS_EX_APPWINDOW | WS_EX_TOOLWINDOW));
    // A visible owner, or no owner at all, would give the dialog its own task-bar button.
    EXPECT_TRUE(Owner != nullptr && !OwnerVisible) << "owned by a hidden window: no task-bar button";
    const int ScreenW = GetSystemMetrics(SM_CXSCREEN);
    // Centred on the screen horizontally; the tolerance of 2 absorbs the integer halving on both
    // sides.
    EXPECT_NEAR((Win.left + Win.right) / 2, ScreenW / 2, 2);
  }
}

TEST_F(Ui, EmptyMessageKeepsTheButtons) {
  std::vector<std::string> Buttons;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor("Empty");
    if (!W) return;
    for (auto& C : D.Children(W))
      if (C.ClassName == "Button" && IsWindowVisible(C.Handle)) Buttons.push_back(C.Text);
    D.Click(W, L("OK (&O)", "确定(&O)"));
  });
  // OK returns 1 from the error dialog.
  EXPECT_EQ(ShowErrorDialog("Empty", ""), 1);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Buttons.size(), 2u);
}

// Copy puts the whole text, every line, on the clipboard and leaves the
// window open; a second click copies it again.
TEST_F(Ui, CopyPutsTheWholeMessageOnTheClipboard) {
  // Combines a Chinese prefix, a tab, 300 x characters and several CRLF lines to show that nothing
  // is trimmed, wrapped or converted.
  const std::string Message = "第一行 line one\r\n\tline two with a tab\r\n" + std::string(300, 'x') + "\r\nlast";
  std::string Shown, FirstCopy, SecondCopy;
  bool OpenAfterCopy = false;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor("Copy me");
    if (!W) return;
    Shown = D.TextOf(W, "Edit");
    // Waits for the copy by the clipboard's sequence number: reading the
    // clipboard meanwhile would hold it open against the copy itself.
    auto CopyAndRead = [&] {
      // Putting other text first makes each copy a visible change, so the second read cannot pass
      // on the first copy's leftover.
      SetClipboardText("something else");
      const DWORD Before = GetClipboardSequenceNumber();
      D.Click(W, L("Copy (&C)", "复制(&C)"));
      // Polls for up to 10 seconds (1000 x 10 ms). If the number never moves, the read returns
      // "something else" and the test fails.
      for (int I = 0; I < 1000 && GetClipboardSequenceNumber() == Before; ++I) Sleep(10);
      return ClipboardText();
    };
    FirstCopy = CopyAndRead();
    SecondCopy = CopyAndRead();
    // Copy must not close the dialog; OK closes it afterwards.
    OpenAfterCopy = IsWindowVisible(W);
    D.Click(W, L("OK (&O)", "确定(&O)"));
  });
  EXPECT_EQ(ShowErrorDialog("Copy me", Message), 1);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Shown, Message);
  EXPECT_EQ(FirstCopy, Message);
  EXPECT_EQ(SecondCopy, Message);
  EXPECT_TRUE(OpenAfterCopy);
}

TEST_F(Ui, LoneLineFeedsBecomeLineBreaksInTheErrorText) {
  std::string Shown;
  TDialogDriver Driver([&](TDialogDriver& D) {
    if (HWND W = D.WaitFor("Lines")) {
      Shown = D.TextOf(W, "Edit");
      D.PressKey(W, VK_ESCAPE);
    }
  });
  // Mixes a lone LF, an existing CRLF and a trailing LF; each LF becomes CRLF and the existing
  // CRLF is not doubled.
  ShowErrorDialog("Lines", "one\ntwo\r\nthree\n");
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Shown, "one\r\ntwo\r\nthree\r\n");
}

// --- Exception hook ------------------------------------------------------------

TEST(ExceptionText, JoinsTheLinesExactly) {
  // A null sender leaves out the source line; a named sender adds it after the message.
  EXPECT_EQ(ExceptionReportText(nullptr, "EReplaceError", "Bad column"),
            L("Unhandled exception:\r\n\r\nType:EReplaceError\r\nMessage:Bad column",
              "发生未处理的异常：\r\n\r\n类型：EReplaceError\r\n消息：Bad column"));
  EXPECT_EQ(ExceptionReportText("TButton", "Exception", "boom"),
            L("Unhandled exception:\r\n\r\nType:Exception\r\nMessage:boom\r\nSource: TButton",
              "发生未处理的异常：\r\n\r\n类型：Exception\r\n消息：boom\r\n来源：TButton"));
}

// A click handler that throws: the error dialog appears on top of the form
// (which is disabled meanwhile), names the button, and the form carries on.
TEST_F(Ui, ExceptionFromAClickHandlerReachesTheErrorDialog) {
  // The form itself is the modal loop that the throwing handler runs in.
  TForm Form(TFormArgs{.Caption = "Host form", .Width = 300, .Height = 120, .KeyPreview = false});
  Form.Add<TButton>(TButtonArgs{.Caption = "&Throw",
                                .Place = {.Left = 8, .Top = 8, .Width = 100, .Height = 30},
                                .OnClick = [](TButton&) { throw Exception("boom in handler"); }});
  Form.Add<TButton>(TButtonArgs{.Caption = "&Fine", .Place = {.Left = 120, .Top = 8, .Width = 100, .Height = 30},
                                .ModalResult = mrOk});
  std::string Report;
  bool HostEnabledMeanwhile = true, HostEnabledAfter = false;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND Host = D.WaitFor("Host form");
    if (!Host) return;
    D.Click(Host, "Throw");
    HWND Err = D.WaitFor(L("Morvane Error", "Morvane 异常"));
    if (!Err) return;
    Report = D.TextOf(Err, "Edit");
    // Read while the error dialog is up; the form must be disabled then.
    HostEnabledMeanwhile = IsWindowEnabled(Host);
    D.Click(Err, L("OK (&O)", "确定(&O)"));
    D.WaitGone(Err);
    // The box hides before its modal loop gives the form back.
    for (int I = 0; I < 500 && !IsWindowEnabled(Host); ++I) Sleep(10);
    HostEnabledAfter = IsWindowEnabled(Host);
    // Alt+F presses the "&Fine" button, whose modal result ends the form's loop.
    D.PressAlt(Host, 'F');
  });
  EXPECT_EQ(Form.ShowModal(), mrOk);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Report, ExceptionReportText("TButton", "Exception", "boom in handler"));
  // The report ends with the sender's class name, TButton.
  EXPECT_EQ(Report.substr(Report.size() - std::string("TButton").size()), "TButton");
  EXPECT_FALSE(HostEnabledMeanwhile);
  EXPECT_TRUE(HostEnabledAfter);
}

// Holds the fields of the latest hook call and how many calls there were.
struct TCaught {
  std::string Sender, ClassName, Message;
  int Count = 0;
};
TCaught GCaught;
void CatchingHook(const char* ASender, const std::string& AClassName, const std::string& AMessage) {
  // Each call overwrites the fields and adds one to Count; a null sender is stored as "(none)".
  GCaught = {ASender ? ASender : "(none)", AClassName, AMessage, GCaught.Count + 1};
}

class TThrowingForm : public TForm {
 public:
  using TForm::TForm;
  // The hook is expected to report this name as the sender.
  const char* ClassName() const noexcept override { return "TThrowingForm"; }

 protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
    // A std::runtime_error from the window procedure.
    if (AMsg == WM_APP + 1) throw std::runtime_error("thrown in the window procedure");
    // A throw of a plain int, which is not an exception class.
    if (AMsg == WM_APP + 2) throw 42;
    return TForm::WndProc(AMsg, AWParam, ALParam);
  }
};

TEST_F(Ui, WindowProcedureThatThrowsReachesTheHook) {
  // The hook is global to the application, so it is saved here and put back after the modal loop.
  const TExceptionHook Saved = Application().OnException;
  Application().OnException = &CatchingHook;
  GCaught = {};
  TThrowingForm Form(TFormArgs{.Caption = "Thrower"});
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor("Thrower");
    if (!W) return;
    // Both messages reach WndProc: the sent one first, the posted one through the modal loop's
    // queue, before the close ends it. The last call the hook sees is therefore the int throw,
    // reported as class "Exception" with "Unknown error".
    SendMessageW(W, WM_APP + 1, 0, 0);  // served by the modal loop
    PostMessageW(W, WM_APP + 2, 0, 0);
    D.Close(W);
  });
  // A close from the title bar ends ShowModal with mrCancel.
  EXPECT_EQ(Form.ShowModal(), mrCancel);
  Application().OnException = Saved;
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(GCaught.Count, 2);
  EXPECT_EQ(GCaught.Sender, "TThrowingForm");
  EXPECT_EQ(GCaught.ClassName, "Exception");
  EXPECT_EQ(GCaught.Message, "Unknown error");
}

// --- Hand-off from a worker ------------------------------------------------------

TEST_F(Ui, SynchronizeRunsOnTheWindowThreadDuringAModalLoop) {
  const DWORD UiThread = GetCurrentThreadId();
  DWORD RanOn = 0;
  std::string Rethrown;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor("Waiting");
    if (!W) return;
    // Called from the driver's script and expected to run the lambda on the thread blocked in the
    // prompt's modal loop.
    Synchronize([&] { RanOn = GetCurrentThreadId(); });
    try {
      // An exception thrown in the synchronized call reaches the caller, on the script's side.
      Synchronize([] { throw Exception("from the handler"); });
    } catch (const Exception& E) {
      Rethrown = E.Message();
    }
    D.Click(W, L("OK (&O)", "确定(&O)"));
  });
  // OK returns 1 from the one-button prompt.
  EXPECT_EQ(ShowPromptDialog("Waiting", "…", false), 1);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(RanOn, UiThread);
  EXPECT_EQ(Rethrown, "from the handler");
}

// --- Icons ---------------------------------------------------------------------

// A two-image icon file (16 and 32 pixels, 24 bits), like the add-in's.
std::string IconFileBytes() {
  std::string Out;
  // Writes little-endian values, as the icon format stores them.
  auto Put16 = [&](unsigned V) { Out += char(V & 0xFF), Out += char(V >> 8); };
  auto Put32 = [&](unsigned V) { Put16(V & 0xFFFF), Put16(V >> 16); };
  // Bytes of one image: a 40-byte header, N rows of 24-bit pixels padded to 4 bytes, and an AND
  // mask of 4 bytes per row. That gives 872 bytes for N=16 and 3240 for N=32.
  auto ImageSize = [](int N) { return 40 + N * ((N * 3 + 3) & ~3) + N * 4; };
  // Icon header: reserved 0, type 1 (icon), 2 images.
  Put16(0), Put16(1), Put16(2);
  // The first image starts after the 6-byte header and two 16-byte directory entries, at byte 38.
  unsigned Offset = 6 + 2 * 16;
  for (int N : {16, 32}) {
    Out += char(N), Out += char(N), Out += char(0), Out += char(0);
    Put16(1), Put16(24), Put32(ImageSize(N)), Put32(Offset);
    Offset += ImageSize(N);
  }
  for (int N : {16, 32}) {
    // The header states a height of 2N because it covers the colour rows and the mask rows
    // together.
    Put32(40), Put32(N), Put32(2 * N), Put16(1), Put16(24), Put32(0), Put32(0), Put32(0), Put32(0), Put32(0), Put32(0);
    for (int Y = 0; Y < N; ++Y) {
      // Every pixel gets the same three colour bytes.
      for (int X = 0; X < N; ++X) Out += char(0x20), Out += char(0x80), Out += char(0xE0);
      Out.append(((N * 3 + 3) & ~3) - N * 3, '\0');
    }
    // An all-zero AND mask leaves every pixel opaque.
    Out.append(N * 4, '\0');
  }
  return Out;
}

TEST_F(Ui, IconReachesWindowsNowOrAtFirstShow) {
  // The test program has no icon resource: the fallback file is used.
  const std::string IcoPath = ModuleDir() + "app.ico";
  // Deleting the file right after loading shows that the loaded handles do not depend on the file.
  test::WriteWholeFile(IcoPath, IconFileBytes());
  LoadAppIcon();
  DeleteFileW(Utf8ToWide(IcoPath).c_str());
  ASSERT_NE(AppIconHandle(), nullptr);
  ASSERT_NE(AppIconSmall(), nullptr);
  EXPECT_EQ(Application().Icon, AppIconHandle());

  // WM_GETICON returns the icon handle the window holds for the given size.
  auto IconOf = [](HWND W, WPARAM AKind) { return reinterpret_cast<void*>(SendMessageW(W, WM_GETICON, AKind, 0)); };

  // Window already there: both sizes at once.
  TForm Now(TFormArgs{.Caption = "Icon now"});
  // Creates the window now, so LoadFormIcon can set both icons on it at once.
  Now.HandleNeeded();
  LoadFormIcon(Now);
  EXPECT_EQ(IconOf(Now.Handle(), ICON_BIG), AppIconHandle());
  EXPECT_EQ(IconOf(Now.Handle(), ICON_SMALL), AppIconSmall());

  // Window not there yet: at the showing, before the form's own show handler.
  TForm Later(TFormArgs{.Caption = "Icon later"});
  std::vector<std::string> Order;
  void* SmallAtShow = nullptr;
  Later.OnShow = [&](TForm& F) {
    Order.push_back("own handler");
    SmallAtShow = IconOf(F.Handle(), ICON_SMALL);
  };
  LoadFormIcon(Later);
  // LoadFormIcon must not create the window itself.
  EXPECT_FALSE(Later.HandleAllocated());
  // Showing twice checks that the icon step runs at each showing without running the form's own
  // OnShow twice.
  for (int Showing = 0; Showing < 2; ++Showing) {
    TDialogDriver Driver([](TDialogDriver& D) {
      if (HWND W = D.WaitFor("Icon later")) D.Close(W);
    });
    Later.ShowModal();
    EXPECT_EQ(Driver.Finish(), "");
  }
  EXPECT_EQ(Order, (std::vector<std::string>{"own handler", "own handler"}));
  // Comes from the second showing, since each showing overwrites it.
  EXPECT_EQ(SmallAtShow, AppIconSmall());
}

// --- The driver itself ------------------------------------------------------------

// A window other than the awaited one, or one the script leaves open, is
// reported and closed, so that a broken test fails instead of hanging.
TEST_F(Ui, DriverReportsAndClosesWindowsItDidNotExpect) {
  {
    TDialogDriver Driver([](TDialogDriver& D) { D.WaitFor("Expected title"); }, 1500);
    // The driver closes the unexpected prompt, which then returns 2, as for Esc.
    EXPECT_EQ(ShowPromptDialog("Other title", "x", true), 2);
    const std::string Failures = Driver.Finish();
    EXPECT_NE(Failures.find("unexpected window \"Other title\""), std::string::npos) << Failures;
    EXPECT_NE(Failures.find("\"Expected title\" did not appear"), std::string::npos) << Failures;
  }
  {
    TDialogDriver Driver([](TDialogDriver& D) { D.WaitFor("Ignored"); });
    EXPECT_EQ(ShowPromptDialog("Ignored", "x", false), 2);
    // The exact report text, trailing newline included, for a window the script left open.
    EXPECT_EQ(Driver.Finish(), "window \"Ignored\" left open\n");
  }
}

// What the add-in does at unload and at a later connection in the same
// process.
TEST_F(Ui, LayerCanBeShutDownAndSetUpAgain) {
  // The fixture has already started the layer, so this is a real shutdown followed by a fresh
  // start.
  ShutdownWindowLayer();
  InitWindowLayer();
  TDialogDriver Driver([](TDialogDriver& D) {
    if (HWND W = D.WaitFor("Again")) D.PressAlt(W, 'N');
  });
  // Alt+N answers No, which returns 7.
  EXPECT_EQ(ShowPromptDialog("Again", "x", true), 7);
  EXPECT_EQ(Driver.Finish(), "");
}

}  // namespace
}  // namespace mvn
