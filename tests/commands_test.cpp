// The add-in's commands on the roads Excel offers them: the Ribbon's
// callbacks, the legacy toolbar's buttons through real connection points, and
// the hotkey typed in Excel's window; the windows they open, which belong to
// Excel's; and what a disconnection leaves behind (nothing). Runs the test
// build of the DLL, which can report its live objects and its hotkey window.
#include <windows.h>
#include <objbase.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/uComPtr.h"
#include "base/uText.h"
#include "base/uUnicode.h"
#include "fakeexcel/FakeCommandBars.h"
#include "fakeexcel/FakeExcel.h"
#include "host/uComTypes.h"
#include "i18n/uTranslator.h"
#include "support/AddInHarness.h"
#include "support/DialogDriver.h"
#include "support/FormProbe.h"
#include "support/TestSupport.h"

namespace mvn {
namespace {

using test::FakeExcel;
using test::NoWindow;
using test::TAddInCopy;
using test::TDialogDriver;
using test::WindowsIsChinese;
using test::WriteWholeFile;

using THotKeyWnd = HWND (*)(IDTExtensibility2*);
using TLiveObjects = long (*)();

constexpr DISPID DispReplace = 1001, DispScheme = 1002, DispSettings = 1003, DispAbout = 1004, DispUndo = 1005,
                 DispFromSelection = 1006;

// Serves this thread's messages for a while, as Excel's own loop would.
void PumpMessages(DWORD AMs = 200) {
  const DWORD End = GetTickCount() + AMs;
  do {
    MSG Msg;
    while (PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&Msg);
      DispatchMessageW(&Msg);
    }
    Sleep(10);
  } while (static_cast<LONG>(End - GetTickCount()) > 0);
}

bool Contains(const std::vector<std::string>& ALines, const std::string& ALine) {
  return std::find(ALines.begin(), ALines.end(), ALine) != ALines.end();
}

size_t CountOf(const std::vector<std::string>& ALines, const std::string& ALine) {
  return static_cast<size_t>(std::count(ALines.begin(), ALines.end(), ALine));
}

// Makes AWnd the window the user types in.
void FocusOn(HWND AWnd) {
  SetForegroundWindow(AWnd);
  SetActiveWindow(AWnd);
  SetFocus(AWnd);
  PumpMessages(50);
}

// Ctrl + Alt + R, the default hotkey, as the keyboard sends it.
void TypeHotKey() { TDialogDriver::Type({VK_CONTROL, VK_MENU}, 'R'); }

// The add-in connected to a stand-in Excel; no window may open meanwhile.
struct TConnected {
  // A stand-in of the given version, the trace cleared after the connection.
  // AWindow: the stand-in has its main window, in front, as Excel has.
  explicit TConnected(const char* AVersion, const std::string& ASettingsIni = "", bool AWindow = true)
      : TConnected([&](TConnected& C) {
          C.Book->SetVersion(AVersion);
          if (!ASettingsIni.empty()) WriteWholeFile(C.AddIn.Dir() + "settings.ini", ASettingsIni);
          if (AWindow) FocusOn(C.Book->OpenWindow());
        }) {
    AddIn.ClearTrace();
  }
  // APrepare runs before the add-in loads, for the files and the workbook a
  // test wants; the connection's answer and trace are kept.
  explicit TConnected(const std::function<void(TConnected&)>& APrepare) : AddIn(MVN_ADDIN_SEAM_DLL) {
    APrepare(*this);
    AddIn.Load();
    Excel = FakeExcel(Book);
    Ext = AddIn.CreateAddIn();
    TDialogDriver Driver(&NoWindow);
    Connection = Ext->OnConnection(Excel.Get(), 1, nullptr, nullptr);
    EXPECT_EQ(Driver.Finish(), "");
  }
  ~TConnected() {
    Ribbon.Reset();
    if (Ext && !Disconnected) Ext->OnDisconnection(1, nullptr);
    Ext.Reset();
  }
  // Disconnects now rather than at the end.
  HRESULT Disconnect() {
    Disconnected = true;
    return Ext->OnDisconnection(1, nullptr);
  }

  IRibbonExtensibility* RibbonObj() {
    if (!Ribbon) Ext->QueryInterface(IID_IRibbonExtensibility, reinterpret_cast<void**>(Ribbon.Put()));
    return Ribbon.Get();
  }
  HRESULT InvokeRibbon(DISPID AId) {
    DISPPARAMS None{};
    return RibbonObj()->Invoke(AId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &None, nullptr, nullptr, nullptr);
  }
  HWND HotKeyWnd() { return AddIn.Proc<THotKeyWnd>("MvnTestHotKeyWnd")(Ext.Get()); }
  long LiveObjects() { return AddIn.Proc<TLiveObjects>("MvnTestLiveObjects")(); }
  fake::TCommandBarSet& Bars() { return Book->CommandBars(); }

  TAddInCopy AddIn;
  std::shared_ptr<fake::TWorkbook> Book = std::make_shared<fake::TWorkbook>();
  TComPtr<IDispatch> Excel;
  TComPtr<IDTExtensibility2> Ext;
  TComPtr<IRibbonExtensibility> Ribbon;
  HRESULT Connection = E_FAIL;
  bool Disconnected = false;
};

// The first window a command opens: its title and the texts of its controls.
// It is closed as the title-bar button closes it.
struct TFirstWindow {
  std::string Title;
  std::string Texts;
  HWND Owner = nullptr;
  RECT Place{};
  std::function<void(TDialogDriver&, HWND)> WhileOpen;

  TDialogDriver::TScript Script() {
    return [this](TDialogDriver& ADriver) {
      HWND Wnd = ADriver.WaitForAny();
      if (!Wnd) return;
      Title = ADriver.Title(Wnd);
      Owner = GetWindow(Wnd, GW_OWNER);
      GetWindowRect(Wnd, &Place);
      for (const TDialogDriver::TChild& Child : ADriver.Children(Wnd)) Texts += Child.Text + "\n";
      if (WhileOpen) WhileOpen(ADriver, Wnd);
      ADriver.Close(Wnd);
      ADriver.WaitGone(Wnd);
    };
  }
};

// The window that a command opens first is its own, titled by ATitleKey.
void ExpectWindowOf(const TFirstWindow& AWindow, const char* ATitleKey) {
  EXPECT_EQ(AWindow.Title, TLang(ATitleKey)) << AWindow.Texts;
}

// ---------------------------------------------------------------------------
// Ribbon

std::string ExpectedRibbonXml() {
  if (WindowsIsChinese())
    return "<customUI xmlns=\"http://schemas.microsoft.com/office/2006/01/customui\"><ribbon><tabs>"
           "<tab id=\"mvnTab\" label=\"Morvane\"><group id=\"mvnGroup\" label=\"批量替换\">"
           "<button id=\"btnReplace\" label=\"执行替换\" size=\"large\" imageMso=\"FindDialog\" "
           "onAction=\"OnRibbonReplace\" screentip=\"选择替换方案并批量替换当前选中单元格\" />"
           "<button id=\"btnScheme\" label=\"方案管理\" size=\"large\" imageMso=\"FileSaveAs\" "
           "onAction=\"OnRibbonScheme\" screentip=\"新建、编辑、删除批量替换方案\" />"
           "<button id=\"btnFromSelection\" label=\"从选区新建方案\" size=\"large\" imageMso=\"TableInsert\" "
           "onAction=\"OnRibbonFromSelection\" screentip=\"用选中的列新建方案\" />"
           "<button id=\"btnSettings\" label=\"设置\" size=\"large\" imageMso=\"ApplicationOptionsDialog\" "
           "onAction=\"OnRibbonSettings\" screentip=\"调整匹配与提示等选项\" />"
           "<button id=\"btnAbout\" label=\"关于\" size=\"large\" imageMso=\"About\" "
           "onAction=\"OnRibbonAbout\" screentip=\"关于 Morvane\" />"
           "</group><group id=\"mvnHistory\" label=\"历史\"><button id=\"btnUndo\" label=\"撤销替换\" size=\"large\" "
           "imageMso=\"Undo\" onAction=\"OnRibbonUndo\" screentip=\"撤销上一次批量替换\" /></group>"
           "</tab></tabs></ribbon></customUI>";
  return "<customUI xmlns=\"http://schemas.microsoft.com/office/2006/01/customui\"><ribbon><tabs>"
         "<tab id=\"mvnTab\" label=\"Morvane\"><group id=\"mvnGroup\" label=\"Batch Replace\">"
         "<button id=\"btnReplace\" label=\"Run Replace\" size=\"large\" imageMso=\"FindDialog\" "
         "onAction=\"OnRibbonReplace\" screentip=\"Select scheme and batch replace selected cells\" />"
         "<button id=\"btnScheme\" label=\"Scheme Manager\" size=\"large\" imageMso=\"FileSaveAs\" "
         "onAction=\"OnRibbonScheme\" screentip=\"Create, edit, delete batch replace schemes\" />"
         "<button id=\"btnFromSelection\" label=\"New Scheme from Selection\" size=\"large\" imageMso=\"TableInsert\" "
         "onAction=\"OnRibbonFromSelection\" screentip=\"Make a scheme from the selected columns\" />"
         "<button id=\"btnSettings\" label=\"Settings\" size=\"large\" imageMso=\"ApplicationOptionsDialog\" "
         "onAction=\"OnRibbonSettings\" screentip=\"Adjust matching and prompt options\" />"
         "<button id=\"btnAbout\" label=\"About\" size=\"large\" imageMso=\"About\" "
         "onAction=\"OnRibbonAbout\" screentip=\"About Morvane\" />"
         "</group><group id=\"mvnHistory\" label=\"History\"><button id=\"btnUndo\" label=\"Undo Replace\" "
         "size=\"large\" imageMso=\"Undo\" onAction=\"OnRibbonUndo\" screentip=\"Undo the last Batch Replace\" />"
         "</group></tab></tabs></ribbon></customUI>";
}

TEST(Ribbon, CustomUIIsTheExactDocumentInTheUserLanguage) {
  TConnected C("16.0");
  ASSERT_TRUE(C.RibbonObj());
  BSTR Xml = nullptr;
  BSTR RibbonID = SysAllocString(L"Microsoft.Excel.Workbook");
  ASSERT_EQ(C.RibbonObj()->GetCustomUI(RibbonID, &Xml), S_OK);
  SysFreeString(RibbonID);
  ASSERT_TRUE(Xml);
  const std::wstring Text(Xml, SysStringLen(Xml));
  SysFreeString(Xml);
  EXPECT_EQ(WideToUtf8(Text), ExpectedRibbonXml());
  const std::vector<std::string> Trace = C.AddIn.TraceFrom("GetCustomUI begin, RibbonID=Microsoft.Excel.Workbook");
  ASSERT_EQ(Trace.size(), 2u);
  EXPECT_EQ(Trace[1], "GetCustomUI xml len=" + std::to_string(Text.size()) + ": " + ExpectedRibbonXml());

  C.AddIn.ClearTrace();
  EXPECT_EQ(C.RibbonObj()->GetCustomUI(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(C.AddIn.Trace(), (std::vector<std::string>{"GetCustomUI begin, RibbonID=", "GetCustomUI RibbonUI=nil"}));
}

TEST(Ribbon, CallbackNamesAndInterfaces) {
  TConnected C("16.0");
  IRibbonExtensibility* Ribbon = C.RibbonObj();
  ASSERT_TRUE(Ribbon);
  struct TCase {
    const wchar_t* Name;
    DISPID Id;
    HRESULT Result;
  };
  const TCase Cases[] = {
      {L"OnRibbonReplace", DispReplace, S_OK},  {L"OnRibbonScheme", DispScheme, S_OK},
      {L"OnRibbonSettings", DispSettings, S_OK}, {L"OnRibbonAbout", DispAbout, S_OK},
      {L"OnRibbonUndo", DispUndo, S_OK},       {L"OnRibbonFromSelection", DispFromSelection, S_OK},
      {L"onribbonabout", DISPID_UNKNOWN, DISP_E_UNKNOWNNAME}, {L"", DISPID_UNKNOWN, DISP_E_UNKNOWNNAME},
  };
  for (const TCase& Case : Cases) {
    C.AddIn.ClearTrace();
    LPOLESTR Name = const_cast<LPOLESTR>(Case.Name);
    DISPID Id = 0;
    EXPECT_EQ(Ribbon->GetIDsOfNames(IID_NULL, &Name, 1, LOCALE_USER_DEFAULT, &Id), Case.Result);
    EXPECT_EQ(Id, Case.Id) << WideToUtf8(Case.Name);
    EXPECT_EQ(C.AddIn.Trace(), (std::vector<std::string>{"Ribbon_GetIDsOfNames: " + WideToUtf8(Case.Name)}));
  }
  C.AddIn.ClearTrace();
  LPOLESTR Name = const_cast<LPOLESTR>(L"OnRibbonAbout");
  DISPID Id = 0;
  EXPECT_EQ(Ribbon->GetIDsOfNames(IID_NULL, &Name, 0, LOCALE_USER_DEFAULT, &Id), E_INVALIDARG);
  EXPECT_EQ(Ribbon->GetIDsOfNames(IID_NULL, nullptr, 1, LOCALE_USER_DEFAULT, &Id), E_INVALIDARG);
  EXPECT_TRUE(C.AddIn.Trace().empty());

  // One pointer for all three interfaces, each answer one more reference.
  for (const IID& Iid : {IID_IUnknown, IID_IDispatch, IID_IRibbonExtensibility}) {
    void* Answer = nullptr;
    EXPECT_EQ(Ribbon->QueryInterface(Iid, &Answer), S_OK);
    EXPECT_EQ(Answer, static_cast<void*>(Ribbon));
    EXPECT_EQ(Ribbon->Release(), 2u) << "the add-in's reference and the test's remain";
  }
  void* Answer = reinterpret_cast<void*>(1);
  C.AddIn.ClearTrace();
  EXPECT_EQ(Ribbon->QueryInterface(IID_IDTExtensibility2, &Answer), E_NOINTERFACE);
  EXPECT_EQ(Answer, nullptr);
  EXPECT_EQ(C.AddIn.Trace(),
            (std::vector<std::string>{"Ribbon_QI {B65AD801-ABAF-11D0-BB8B-00A0C90F2744}", "  -> 80004002"}));

  // An identifier no button uses does nothing at all.
  C.AddIn.ClearTrace();
  TDialogDriver Driver(&NoWindow);
  EXPECT_EQ(C.InvokeRibbon(999), S_OK);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(C.AddIn.Trace(), (std::vector<std::string>{"Ribbon_Invoke dispid=999"}));
}

// Every button's callback opens its command's window.
TEST(Ribbon, EachCallbackRunsItsCommand) {
  TConnected C("16.0");
  ASSERT_TRUE(C.RibbonObj());
  struct TCase {
    DISPID Id;
    const char* TitleKey;
  };
  const TCase Cases[] = {
      {DispReplace, "ss.title"},
      {DispScheme, "sm.title"},
      {DispSettings, "cfg.title"},
      {DispAbout, "about.title"},
      {DispUndo, "undo.title"},
      {DispFromSelection, "common.prompt"},  // one cell selected: two columns are asked for
  };
  for (const TCase& Case : Cases) {
    C.AddIn.ClearTrace();
    TFirstWindow Window;
    TDialogDriver Driver(Window.Script());
    EXPECT_EQ(C.InvokeRibbon(Case.Id), S_OK);
    EXPECT_EQ(Driver.Finish(), "") << Case.Id;
    ExpectWindowOf(Window, Case.TitleKey);
    EXPECT_EQ(C.AddIn.Trace().front(), "Ribbon_Invoke dispid=" + std::to_string(Case.Id));
  }
}

// ---------------------------------------------------------------------------
// Batch Replace, as a user runs it

std::string SettingsIni(int64_t AMaxCells) {
  return "\xEF\xBB\xBF[Options]\r\nConfirmLarge=1\r\nShowSummary=1\r\nMaxCells=" + std::to_string(AMaxCells) +
         "\r\n";
}

// A user who picks the first scheme, confirms the options, answers the
// large-selection question if it comes (Yes or No) and reads the summary.
struct TUser {
  bool AnswerYes = true;
  bool ClickUndo = false;  // the summary's Undo instead of OK
  std::string Question;    // the question's text, empty when none came
  std::string Summary;     // the summary's texts, empty when none came
  bool UndoEnabled = false;
  std::string UndoPrompt;  // after Undo: the prompt's texts

  TDialogDriver::TScript Script(bool AExpectQuestion) {
    return [this, AExpectQuestion](TDialogDriver& D) {
      if (HWND Picker = D.WaitFor(TLang("ss.title"))) {
        D.PressKey(Picker, VK_RETURN);
        D.WaitGone(Picker);
      }
      if (HWND Options = D.WaitFor(TLang("ro.title"))) {
        D.Click(Options, TLang("common.ok"));
        D.WaitGone(Options);
      }
      if (AExpectQuestion) {
        HWND Ask = D.WaitFor(TLang("app.confirm_execute"));
        if (!Ask) return;
        for (const TDialogDriver::TChild& Child : D.Children(Ask)) Question += Child.Text + "\n";
        D.Click(Ask, TLang(AnswerYes ? "common.yes" : "common.no"));
        D.WaitGone(Ask);
        if (!AnswerYes) return;
      }
      if (HWND Done = D.WaitFor(TLang("app.replace_done"))) {
        for (const TDialogDriver::TChild& Child : D.Children(Done)) {
          Summary += Child.Text + "\n";
          if (Child.Text == TLang("app.undo_button")) UndoEnabled = IsWindowEnabled(Child.Handle);
        }
        D.Click(Done, TLang(ClickUndo ? "app.undo_button" : "common.ok"));
        D.WaitGone(Done);
      }
      if (!ClickUndo) return;
      if (HWND Undone = D.WaitFor(TLang("undo.title"))) {
        for (const TDialogDriver::TChild& Child : D.Children(Undone)) UndoPrompt += Child.Text + "\n";
        D.Click(Undone, TLang("common.ok"));
        D.WaitGone(Undone);
      }
    };
  }
};

// Batch Replace from the Ribbon, the user picking the first scheme and
// confirming the options, when the run ends in the error window: its text.
std::string ReplaceEndingInError(TConnected& C) {
  std::string Error;
  TDialogDriver Driver([&Error](TDialogDriver& D) {
    if (HWND Picker = D.WaitFor(TLang("ss.title"))) D.PressKey(Picker, VK_RETURN);
    if (HWND Options = D.WaitFor(TLang("ro.title"))) D.Click(Options, TLang("common.ok"));
    if (HWND Failed = D.WaitFor(TLang("app.error"))) {
      Error = D.TextOf(Failed, "Edit");
      D.Close(Failed);
    }
  });
  EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
  EXPECT_EQ(Driver.Finish(), "");
  return Error;
}

void FillCities(fake::TWorkbook& ABook) {
  ABook.SetText(1, 1, "北京");
  ABook.SetText(1, 2, "从上海到杭州");
  ABook.SetText(2, 1, "天津");
  ABook.SetFormula(2, 2, "=A1", fake::TValue::OfText("北京"));
  ABook.SetText(5, 1, "西安");
  // Five cells in two areas; the formula's value matches, and is counted,
  // but the formula stays.
  ABook.Select({fake::TArea{1, 1, 2, 2}, fake::TArea{5, 1, 1, 1}});
}

// The question comes only above the limit (a count equal to it runs at once);
// No changes nothing, Yes runs and ends in the five-line summary. The options
// the user confirmed are saved either way.
TEST(BatchReplace, PickerOptionsQuestionAndSummary) {
  struct TCase {
    int64_t MaxCells;
    bool Asks;
    bool AnswerYes;
  };
  const TCase Cases[] = {{4, true, false}, {4, true, true}, {5, false, true}};
  for (const TCase& Case : Cases) {
    const std::string Name = std::to_string(Case.MaxCells) + (Case.AnswerYes ? " yes" : " no");
    TConnected C("16.0", SettingsIni(Case.MaxCells));
    FillCities(*C.Book);
    TUser User;
    User.AnswerYes = Case.AnswerYes;
    TDialogDriver Driver(User.Script(Case.Asks));
    EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
    EXPECT_EQ(Driver.Finish(), "") << Name;

    const std::vector<std::string> Trace = C.AddIn.TraceFrom("DoBatchReplace begin");
    ASSERT_GE(Trace.size(), 3u) << Name;
    EXPECT_EQ(Trace[1], "DoBatchReplace got schemes n=1");
    EXPECT_EQ(Trace[2], "DoBatchReplace after select, nil=False");
    if (Case.Asks) {
      EXPECT_NE(User.Question.find(FormatInt(TLang("app.large_selection"), 5)), std::string::npos) << User.Question;
    }
    const bool Ran = !Case.Asks || Case.AnswerYes;
    EXPECT_EQ(C.Book->Cell(1, 1).TextU(), Ran ? "Beijing" : "北京") << Name;
    EXPECT_EQ(C.Book->Cell(1, 2).TextU(), Ran ? "从Shanghai到杭州" : "从上海到杭州") << Name;
    EXPECT_EQ(C.Book->Cell(5, 1).TextU(), Ran ? "XiAn" : "西安") << Name;
    EXPECT_TRUE(C.Book->Cell(2, 2).HasFormula()) << "formulas are spared";
    if (Ran) {
      const std::string Summary = FormatStr(TLang("app.scheme_name"), TLang("app.sample_name")) + "\r\n" +
                                  FormatInt(TLang("app.areas"), 2) + "\r\n" + FormatInt(TLang("app.cells_read"), 5) +
                                  "\r\n" + FormatInt(TLang("app.cells_matched"), 4) + "\r\n" +
                                  FormatInt(TLang("app.cells_replaced"), 3) + "\r\n" +
                                  FormatInt(TLang("app.formula_kept"), 1);
      EXPECT_NE(User.Summary.find(Summary), std::string::npos) << User.Summary;
    }
    const std::string Ini = test::ReadWholeFile(C.AddIn.Dir() + "settings.ini");
    EXPECT_NE(Ini.find("MaxCells=" + std::to_string(Case.MaxCells)), std::string::npos) << Ini;
    EXPECT_NE(Ini.find("TreeWidth="), std::string::npos) << "the picker's own value is kept";
  }
}

// The box for every listed value starts from settings.ini (a file without
// the key: unchecked), its state is what the run does, and it is saved right
// after the cell limit.
TEST(BatchReplace, ReplaceEveryValueFromTheOptionsWindowAndSettings) {
  struct TCase {
    const char* Key;  // the ReplaceAll line of settings.ini before, or ""
    bool Click;       // the user clicks the box
    bool SeenChecked;
    const char* Cell;
    const char* Saved;
  };
  const TCase Cases[] = {
      {"", true, false, "从Shanghai到Hangzhou", "True"},
      {"ReplaceAll=True\r\n", false, true, "从Shanghai到Hangzhou", "True"},
      {"ReplaceAll=True\r\n", true, true, "从Shanghai到杭州", "False"},
      {"ReplaceAll=False\r\n", false, false, "从Shanghai到杭州", "False"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Key) + (Case.Click ? " click" : ""));
    TConnected C("16.0", SettingsIni(5) + Case.Key);
    FillCities(*C.Book);
    bool SeenChecked = false;
    TDialogDriver Driver([&](TDialogDriver& D) {
      if (HWND Picker = D.WaitFor(TLang("ss.title"))) {
        D.PressKey(Picker, VK_RETURN);
        D.WaitGone(Picker);
      }
      HWND Options = D.WaitFor(TLang("ro.title"));
      if (!Options) return;
      for (const TDialogDriver::TChild& Child : D.Children(Options))
        if (Child.Text == TLang("ro.replace_all"))
          SeenChecked = SendMessageW(Child.Handle, BM_GETCHECK, 0, 0) == BST_CHECKED;
      if (Case.Click) D.Click(Options, TLang("ro.replace_all"));
      D.Click(Options, TLang("common.ok"));
      D.WaitGone(Options);
      if (HWND Done = D.WaitFor(TLang("app.replace_done"))) {
        D.Click(Done, TLang("common.ok"));
        D.WaitGone(Done);
      }
    });
    EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_EQ(SeenChecked, Case.SeenChecked);
    EXPECT_EQ(C.Book->Cell(1, 2).TextU(), Case.Cell);
    EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "Beijing");
    const std::string Ini = test::ReadWholeFile(C.AddIn.Dir() + "settings.ini");
    // The file's own lines keep their places; the choice is put in.
    EXPECT_NE(Ini.find("\nMaxCells=5\r\n"), std::string::npos) << Ini;
    EXPECT_NE(Ini.find(std::string("\nReplaceAll=") + Case.Saved + "\r\n"), std::string::npos) << Ini;
  }
}

// After the five counts the summary tells what the run left alone: formula
// cells, error cells and cells the host refused, with its first message.
TEST(BatchReplace, SummaryTellsWhatTheRunLeftAlone) {
  TConnected C("16.0", SettingsIni(100));
  C.Book->SetText(1, 1, "北京");
  C.Book->SetFormula(2, 1, "=\"上海\"", fake::TValue::OfText("上海"));
  C.Book->SetError(3, 1, fake::xlErrNA);
  C.Book->SetText(4, 1, "西安");
  C.Book->SetText(5, 1, "南京");
  C.Book->Protect(true);
  C.Book->SetLocked(fake::TArea{1, 1, 4, 1}, false);
  C.Book->Select(fake::TArea{1, 1, 5, 1});
  TUser User;
  TDialogDriver Driver(User.Script(false));
  EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
  EXPECT_EQ(Driver.Finish(), "");

  // The locked cell is found before any put: no message of Excel's to give.
  const std::string Message = TLang("re.cells_locked");
  const std::string Lines = WindowsIsChinese() ? "实际替换单元格：2\r\n保留的公式单元格：1\r\n跳过的错误值单元格：1\r\n"
                                                 "未能写入的单元格：1（" + Message + "）"
                                               : "Cells replaced: 2\r\nFormula cells kept: 1\r\nError cells skipped: 1\r\n"
                                                 "Cells not written: 1 (" + Message + ")";
  EXPECT_NE(User.Summary.find(Lines), std::string::npos) << User.Summary;
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "Beijing");
  EXPECT_EQ(C.Book->Cell(4, 1).TextU(), "XiAn");
  EXPECT_EQ(C.Book->Cell(5, 1).TextU(), "南京");
}

// Cancelling the picker ends the run after its trace lines; an error of the
// engine ends in the "Operation failed" dialog with its class and message.
TEST(BatchReplace, CancelledPickerAndEngineError) {
  TConnected C("16.0");
  FillCities(*C.Book);
  {
    TDialogDriver Driver([](TDialogDriver& D) {
      if (HWND Picker = D.WaitFor(TLang("ss.title"))) D.Close(Picker);
    });
    EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_EQ(C.AddIn.TraceFrom("DoBatchReplace begin"),
              (std::vector<std::string>{"DoBatchReplace begin", "DoBatchReplace got schemes n=1",
                                        "DoBatchReplace after select, nil=True"}));
  }
  ASSERT_TRUE(DeleteFileW(Utf8ToWide(C.AddIn.DataFile(TLang("app.sample_csv"))).c_str()));
  const std::string Error = ReplaceEndingInError(C);
  EXPECT_EQ(Error.rfind("EReplaceError\r\n" + TLang("re.no_csv"), 0), 0u) << Error;
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "北京");
}

// A scheme file that is there but cannot be read is reported, instead of
// offering an empty library to pick from.
TEST(BatchReplace, UnreadableSchemeFileIsReported) {
  std::optional<test::TLockedFile> Lock;
  TConnected C([&](TConnected& AC) {
    WriteWholeFile(AC.AddIn.Dir() + "schemes.ini", "\xEF\xBB\xBF[Scheme0]\r\nName=Mine\r\n");
    Lock.emplace(AC.AddIn.Dir() + "schemes.ini");
  });
  ASSERT_TRUE(Lock->Valid());
  ASSERT_EQ(C.Connection, S_OK);
  TAddInCopy& AddIn = C.AddIn;
  ASSERT_TRUE(C.RibbonObj());
  TFirstWindow Window;
  TDialogDriver Driver(Window.Script());
  EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Window.Title, TLang("app.error"));
  EXPECT_NE(Window.Texts.find("Exception\r\n"), std::string::npos) << Window.Texts;
  EXPECT_NE(Window.Texts.find(AddIn.Dir() + "schemes.ini"), std::string::npos) << Window.Texts;
  const std::vector<std::string> Trace = AddIn.TraceFrom("DoBatchReplace begin");
  EXPECT_FALSE(Trace.empty());
  EXPECT_FALSE(Contains(Trace, "DoBatchReplace got schemes n=0")) << "no picker over an empty list";

  // On the hotkey's road the same error reaches the window layer's
  // exception hook.
  FocusOn(C.Book->OpenWindow());
  TFirstWindow Hooked;
  TDialogDriver HookDriver(Hooked.Script());
  TypeHotKey();
  PumpMessages(500);
  EXPECT_EQ(HookDriver.Finish(), "");
  EXPECT_EQ(Hooked.Title, TLang("gl.error_title"));
  EXPECT_NE(Hooked.Texts.find(AddIn.Dir() + "schemes.ini"), std::string::npos) << Hooked.Texts;
}

// ---------------------------------------------------------------------------
// Undo Replace

// The message of the one prompt a command shows, titled ATitleKey: its
// label's text.
std::string PromptOf(const std::function<void()>& ACommand, const char* ATitleKey = "undo.title") {
  std::string Texts;
  TDialogDriver Driver([&Texts, ATitleKey](TDialogDriver& D) {
    if (HWND W = D.WaitFor(TLang(ATitleKey))) {
      for (const TDialogDriver::TChild& Child : D.Children(W))
        if (Child.ClassName != "Button") Texts += Child.Text;
      D.Click(W, TLang("common.ok"));
      D.WaitGone(W);
    }
  });
  ACommand();
  EXPECT_EQ(Driver.Finish(), "");
  return Texts;
}

// A sheet of values of every kind the sample mapping's first column is
// replaced into, and the scheme file that does it.
void FillKinds(TConnected& AC) {
  WriteWholeFile(AC.AddIn.DataFile(TLang("app.sample_csv")),
                 "\xEF\xBB\xBFSource,Target\r\n00123,text\r\n123,number\r\nTRUE,logical\r\n");
  AC.Book->SetNumber(1, 1, 123);
  AC.Book->SetText(2, 1, "00123");
  AC.Book->SetBool(3, 1, true);
  AC.Book->SetText(4, 1, "other");
  AC.Book->Select(fake::TArea{1, 1, 4, 1});
}

void ExpectKindsRestored(fake::TWorkbook& ABook, const std::string& AName) {
  EXPECT_EQ(ABook.Cell(1, 1).Value, fake::TValue::OfNumber(123)) << AName;
  EXPECT_EQ(ABook.Cell(2, 1).Value, fake::TValue::OfText("00123")) << AName;
  EXPECT_EQ(ABook.Cell(3, 1).Value, fake::TValue::OfBool(true)) << AName;
  EXPECT_EQ(ABook.Cell(4, 1).Value, fake::TValue::OfText("other")) << AName;
}

// Run, then Undo Replace from the Ribbon, the toolbar and the summary: each
// puts back the three cells with their kinds; a second undo has nothing
// left. The screen and calculation are left as they were found.
TEST(UndoReplace, EveryRoadPutsBackTheRun) {
  for (const char* Road : {"ribbon", "toolbar", "summary"}) {
    const bool Toolbar = std::string(Road) == "toolbar";
    TConnected C(Toolbar ? "11.0" : "16.0", SettingsIni(100));
    FillKinds(C);
    TUser User;
    User.ClickUndo = std::string(Road) == "summary";
    {
      TDialogDriver Driver(User.Script(false));
      EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
      EXPECT_EQ(Driver.Finish(), "") << Road;
    }
    EXPECT_TRUE(User.UndoEnabled) << Road << "\n" << User.Summary;
    const std::string Restored = FormatInt(TLang("undo.restored"), 3);
    if (User.ClickUndo) {
      EXPECT_NE(User.UndoPrompt.find("\n" + Restored + "\n"), std::string::npos) << User.UndoPrompt;
    } else {
      EXPECT_EQ(C.Book->Cell(2, 1).TextU(), "text") << Road;
      const auto Undo = [&] {
        if (Toolbar)
          EXPECT_EQ(C.Bars().Fire("Morvane", 4), 1);
        else
          EXPECT_EQ(C.InvokeRibbon(DispUndo), S_OK);
      };
      EXPECT_EQ(PromptOf(Undo), Restored) << Road;
    }
    ExpectKindsRestored(*C.Book, Road);
    EXPECT_TRUE(C.Book->ScreenUpdating());
    EXPECT_EQ(C.Book->Calculation(), fake::xlCalculationAutomatic);
    EXPECT_EQ(C.Book->Recalculations(), 0);
    EXPECT_EQ(PromptOf([&] { C.InvokeRibbon(DispUndo); }), TLang("undo.nothing"))
        << Road;
  }
}

// A cell edited after the run stays and is counted; a run over the record's
// limit completes, says so, and leaves nothing to undo.
TEST(UndoReplace, LaterEditsAndTheRecordsLimit) {
  TConnected C("16.0", SettingsIni(100));
  FillKinds(C);
  {
    TUser User;
    TDialogDriver Driver(User.Script(false));
    C.InvokeRibbon(DispReplace);
    EXPECT_EQ(Driver.Finish(), "");
  }
  C.Book->UserEdit(1, 1, "mine");
  EXPECT_EQ(PromptOf([&] { C.InvokeRibbon(DispUndo); }),
            FormatInt(TLang("undo.restored"), 2) + "\r\n" + FormatInt(TLang("undo.changed_since"), 1));
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "mine");
  EXPECT_EQ(C.Book->Cell(2, 1).Value, fake::TValue::OfText("00123"));

  C.AddIn.Proc<void (*)(int64_t)>("MvnTestSetUndoLimit")(2);
  FillKinds(C);
  TUser User;
  TDialogDriver Driver(User.Script(false));
  C.InvokeRibbon(DispReplace);
  EXPECT_EQ(Driver.Finish(), "");
  C.AddIn.Proc<void (*)(int64_t)>("MvnTestSetUndoLimit")(2000000);
  EXPECT_NE(User.Summary.find(FormatInt(TLang("app.cells_replaced"), 3) + "\r\n" + TLang("undo.too_large")),
            std::string::npos)
      << User.Summary;
  EXPECT_FALSE(User.UndoEnabled);
  EXPECT_EQ(C.Book->Cell(2, 1).TextU(), "text");
  EXPECT_EQ(PromptOf([&] { C.InvokeRibbon(DispUndo); }), TLang("undo.nothing"));
}

// A run that fails after writing its first area says in its error window
// how many cells it had already replaced, and Undo Replace puts them back.
TEST(UndoReplace, RunFailingHalfWaySaysWhatItChanged) {
  TConnected C("16.0", SettingsIni(100));
  FillKinds(C);
  C.Book->SetText(10, 1, "00123");
  C.Book->Select({fake::TArea{1, 1, 4, 1}, fake::TArea{10, 1, 1, 1}});
  // Memory runs out once the first area's put is taken: the run matched
  // both areas before it wrote.
  C.AddIn.Proc<void (*)(int)>("MvnTestFailPutAfter")(1);
  const std::string Error = ReplaceEndingInError(C);
  const std::string Tail = "\r\n" + FormatInt(TLang("re.already_replaced"), 3);
  ASSERT_GE(Error.size(), Tail.size()) << Error;
  EXPECT_EQ(Error.substr(Error.size() - Tail.size()), Tail) << Error;
  EXPECT_EQ(C.Book->Cell(2, 1).TextU(), "text");
  EXPECT_EQ(C.Book->Cell(10, 1).TextU(), "00123");

  C.AddIn.Proc<void (*)(int)>("MvnTestFailPutAfter")(0);
  EXPECT_EQ(PromptOf([&] { C.InvokeRibbon(DispUndo); }), FormatInt(TLang("undo.restored"), 3));
  ExpectKindsRestored(*C.Book, "after the failure");
}

// Cells that moved after the run are never written by Undo Replace: after
// a sort, after two rows inserted above, after a cell of the recorded column
// deleted with a shift up, the moved cells are counted with the ones changed
// since and left as they are. An edit of one cell leaves the others
// restorable. The application tells the add-in of each change by its event.
TEST(UndoReplace, NeverWritesIntoAMovedCell) {
  struct TCase {
    const char* Name;
    std::function<void(fake::TWorkbook&)> Act;
    int64_t Restored;
  };
  const TCase Cases[] = {
      {"sort", [](fake::TWorkbook& B) { B.UserSort(fake::TArea{1, 1, 5, 2}, 2); }, 0},
      {"rows inserted", [](fake::TWorkbook& B) { B.InsertRows(1, 2); }, 0},
      {"cell deleted", [](fake::TWorkbook& B) { B.DeleteCells(fake::TArea{3, 1, 1, 1}, fake::TShift::Up); }, 0},
      {"one cell edited", [](fake::TWorkbook& B) { B.UserEdit(2, 1, "mine"); }, 4},
  };
  const char* Spellings[] = {"Shanghai", "shanghai", "Beijing", "BEIJING", "ShangHai"};
  for (const TCase& Case : Cases) {
    TConnected C("16.0", SettingsIni(100));
    WriteWholeFile(C.AddIn.DataFile(TLang("app.sample_csv")), "\xEF\xBB\xBFSource,Target\r\nShanghai,上海\r\nBeijing,北京\r\n");
    const double Keys[] = {2, 5, 4, 3, 1};  // every row moves
    for (int32_t R = 1; R <= 5; ++R) {
      C.Book->SetText(R, 1, Spellings[R - 1]);
      C.Book->SetNumber(R, 2, Keys[R - 1]);
    }
    C.Book->Select(fake::TArea{1, 1, 5, 1});
    {
      TUser User;
      TDialogDriver Driver(User.Script(false));
      C.InvokeRibbon(DispReplace);
      EXPECT_EQ(Driver.Finish(), "") << Case.Name;
    }
    ASSERT_EQ(C.Book->Cell(1, 1).TextU(), "上海") << Case.Name;
    Case.Act(*C.Book);
    std::vector<fake::TCell> Before;
    for (int32_t R = 1; R <= 7; ++R) Before.push_back(C.Book->Cell(R, 1));
    C.Book->ResetCalls();
    EXPECT_EQ(PromptOf([&] { C.InvokeRibbon(DispUndo); }),
              FormatInt(TLang("undo.restored"), Case.Restored) + "\r\n" +
                  FormatInt(TLang("undo.changed_since"), 5 - Case.Restored))
        << Case.Name;
    if (Case.Restored == 0) {
      EXPECT_TRUE(C.Book->Writes().empty()) << Case.Name;
      for (int32_t R = 1; R <= 7; ++R) EXPECT_EQ(C.Book->Cell(R, 1).Value, Before[size_t(R - 1)].Value) << Case.Name;
    } else {
      for (int32_t R = 1; R <= 5; ++R)
        EXPECT_EQ(C.Book->Cell(R, 1).TextU(), R == 2 ? "mine" : Spellings[R - 1]) << Case.Name;
    }
  }
}

// The clock and the Esc key the DLL sees, from the test's stand-in.
fake::TWorkbook* GEscBook = nullptr;
uint64_t GClock = 0;
uint64_t SlowClock() { return GClock += 100; }
bool StandInEscape() { return GEscBook && GEscBook->EscapeDown(); }
// The stand-in runs in the test's process: its window has the keyboard.
DWORD ExcelInFront() { return GetCurrentProcessId(); }

// Esc after the first rectangle stops the run, puts back what it wrote and
// says so; the status bar, taken by a run that lasts, is handed back.
TEST(UndoReplace, EscapeStopsARunWithNothingChanged) {
  TConnected C("16.0", SettingsIni(100));
  FillCities(*C.Book);
  GEscBook = C.Book.get();
  using TSetProbes = void (*)(uint64_t (*)(), bool (*)(), DWORD (*)());
  C.AddIn.Proc<TSetProbes>("MvnTestSetRunProbes")(&SlowClock, &StandInEscape, &ExcelInFront);
  C.Book->PressEscapeAtPut(1);
  TUser User;
  {
    TDialogDriver Driver(User.Script(false));
    C.InvokeRibbon(DispReplace);
    EXPECT_EQ(Driver.Finish(), "");
  }
  C.AddIn.Proc<TSetProbes>("MvnTestSetRunProbes")(nullptr, nullptr, nullptr);
  GEscBook = nullptr;
  EXPECT_NE(User.Summary.find(TLang("run.stopped")), std::string::npos) << User.Summary;
  EXPECT_FALSE(User.UndoEnabled);
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "北京");
  EXPECT_EQ(C.Book->Cell(1, 2).TextU(), "从上海到杭州");
  EXPECT_EQ(C.Book->Cell(5, 1).TextU(), "西安");
  EXPECT_TRUE(C.Book->Cell(2, 2).HasFormula());
  EXPECT_TRUE(C.Book->ScreenUpdating());
  EXPECT_EQ(C.Book->Calculation(), fake::xlCalculationAutomatic);
  ASSERT_FALSE(C.Book->StatusBarPuts().empty());
  const std::string Progress = TLang("run.progress");
  EXPECT_EQ(C.Book->StatusBarPuts().front().value_or("").rfind(Progress.substr(0, Progress.find("%d")), 0), 0u);
  EXPECT_EQ(C.Book->StatusBar(), std::nullopt);
}

// A command started while a cell is edited says that Excel is busy before
// any other window and calls nothing more: the run and its undo wait.
TEST(ExcelStates, CommandsWhileACellIsEditedSayExcelIsBusy) {
  TConnected C("16.0", SettingsIni(100));
  FillCities(*C.Book);
  {
    TUser User;
    TDialogDriver Driver(User.Script(false));
    C.InvokeRibbon(DispReplace);
    EXPECT_EQ(Driver.Finish(), "");
  }
  C.Book->SetText(6, 1, "北京");
  C.Book->Select(fake::TArea{6, 1, 1, 1});
  C.Book->StartEditing();
  C.Book->ResetCalls();
  for (const DISPID Id : {DispReplace, DispUndo})
    EXPECT_EQ(PromptOf([&] { C.InvokeRibbon(Id); }, "common.prompt"), TLang("app.busy")) << Id;
  C.Book->StopEditing();
  EXPECT_EQ(C.Book->CountCalls("Value2", fake::TCallKind::Put), 0u);
  EXPECT_EQ(C.Book->Cell(6, 1).TextU(), "北京");
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "Beijing");
  EXPECT_TRUE(C.Book->StatusBarPuts().empty());
  EXPECT_EQ(CountOf(C.AddIn.Trace(), "command not started, Excel is busy"), 2u);
}

// A chart (or nothing) selected: Batch Replace asks for cells before the
// picker opens.
TEST(ExcelStates, NoCellsSelectedIsSaidFirst) {
  TConnected C("16.0");
  const std::pair<void (fake::TWorkbook::*)(), const char*> Cases[] = {
      {&fake::TWorkbook::SelectChart, "re.no_selection"},
      {&fake::TWorkbook::SelectNothing, "re.empty_selection"},
  };
  for (const auto& [Select, Key] : Cases) {
    (C.Book.get()->*Select)();
    EXPECT_EQ(PromptOf([&] { C.InvokeRibbon(DispReplace); }, "common.prompt"), TLang(Key));
  }
  EXPECT_EQ(C.Book->CountCalls("Value2", fake::TCallKind::Put), 0u);
}

// The active sheet and all sheets need no selection: with a chart selected
// on the worksheet they replace in its cells; the selection scope still asks
// for cells first.
TEST(ExcelStates, AChartSelectedLeavesTheSheetScopes) {
  for (const char* Scope : {"Sheet", "Workbook"}) {
    TConnected C("16.0", SettingsIni(100) + "Scope=" + Scope + "\r\n");
    FillCities(*C.Book);
    C.Book->SelectChart();
    TUser User;
    TDialogDriver Driver(User.Script(false));
    EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
    EXPECT_EQ(Driver.Finish(), "") << Scope;
    EXPECT_NE(User.Summary.find(FormatInt(TLang("app.cells_replaced"), 3)), std::string::npos)
        << Scope << "\n" << User.Summary;
    EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "Beijing") << Scope;
    EXPECT_EQ(C.Book->Cell(5, 1).TextU(), "XiAn") << Scope;
  }
  TConnected C("16.0", SettingsIni(100) + "Scope=Selection\r\n");
  FillCities(*C.Book);
  C.Book->SelectChart();
  EXPECT_EQ(PromptOf([&] { C.InvokeRibbon(DispReplace); }, "common.prompt"), TLang("re.no_selection"));
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "北京");

  // The selection chosen in the options window instead of the stored sheet
  // scope: the same words once the window closes, and nothing written.
  TConnected Chosen("16.0", SettingsIni(100) + "Scope=Sheet\r\n");
  FillCities(*Chosen.Book);
  Chosen.Book->SelectChart();
  std::string Said;
  TDialogDriver Driver([&Said](TDialogDriver& D) {
    if (HWND Picker = D.WaitFor(TLang("ss.title"))) {
      D.PressKey(Picker, VK_RETURN);
      D.WaitGone(Picker);
    }
    if (HWND Options = D.WaitFor(TLang("ro.title"))) {
      for (const TDialogDriver::TChild& Child : D.Children(Options)) {
        if (Child.ClassName != "ComboBox") continue;
        SendMessageW(Child.Handle, CB_SETCURSEL, 0, 0);
        SendMessageW(GetParent(Child.Handle), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Child.Handle), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(Child.Handle));
      }
      D.Click(Options, TLang("common.ok"));
      D.WaitGone(Options);
    }
    if (HWND Prompt = D.WaitFor(TLang("common.prompt"))) {
      for (const TDialogDriver::TChild& Child : D.Children(Prompt))
        if (Child.ClassName != "Button") Said += Child.Text;
      D.Click(Prompt, TLang("common.ok"));
      D.WaitGone(Prompt);
    }
  });
  EXPECT_EQ(Chosen.InvokeRibbon(DispReplace), S_OK);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Said, TLang("re.no_selection"));
  EXPECT_EQ(Chosen.Book->CountCalls("Value2", fake::TCallKind::Put), 0u);
  EXPECT_NE(test::ReadWholeFile(Chosen.AddIn.Dir() + "settings.ini").find("\nScope=Selection\r\n"), std::string::npos);
}

// An Excel that takes US English only, as an English Excel under other
// regional settings does: a whole Batch Replace from the Ribbon, its undo
// and the settings work, and no call named another locale.
TEST(Locale, EveryCallNamesUSEnglish) {
  static constexpr LCID UsEnglish = 1033;
  TConnected C([](TConnected& AC) {
    AC.Book->RefuseLocalesOtherThan(UsEnglish);
    AC.Book->SetVersion("16.0");
    WriteWholeFile(AC.AddIn.Dir() + "settings.ini", SettingsIni(100));
    FocusOn(AC.Book->OpenWindow());
  });
  EXPECT_EQ(C.Connection, S_OK);
  FillCities(*C.Book);
  TUser User;
  User.ClickUndo = true;
  {
    TDialogDriver Driver(User.Script(false));
    EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
    EXPECT_EQ(Driver.Finish(), "");
  }
  EXPECT_NE(User.Summary.find(FormatInt(TLang("app.cells_replaced"), 3)), std::string::npos) << User.Summary;
  EXPECT_NE(User.UndoPrompt.find(FormatInt(TLang("undo.restored"), 3)), std::string::npos) << User.UndoPrompt;
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "北京");
  {
    TDialogDriver Driver([](TDialogDriver& D) {
      if (HWND W = D.WaitFor(TLang("cfg.title"))) D.Click(W, TLang("common.ok"));
    });
    EXPECT_EQ(C.InvokeRibbon(DispSettings), S_OK);
    EXPECT_EQ(Driver.Finish(), "");
  }
  EXPECT_EQ(C.Book->CallLocales(), std::vector<LCID>{UsEnglish});
  EXPECT_TRUE(C.Book->ScreenUpdating());
}

// ---------------------------------------------------------------------------
// Preview

// The texts of a window's list, row by row, its cells joined by "|".
std::vector<std::string> ListRows(TDialogDriver& AD, HWND AWnd) {
  std::vector<std::string> Rows;
  for (const TDialogDriver::TChild& Child : AD.Children(AWnd)) {
    if (Child.ClassName != "SysListView32") continue;
    const int Count = int(SendMessageW(Child.Handle, LVM_GETITEMCOUNT, 0, 0));
    for (int R = 0; R < Count; ++R) {
      std::string Row;
      for (int C = 0; C < 4; ++C) {
        wchar_t Text[256] = {};
        LVITEMW Item{};
        Item.iSubItem = C;
        Item.pszText = Text;
        Item.cchTextMax = 256;
        SendMessageW(Child.Handle, LVM_GETITEMTEXTW, R, reinterpret_cast<LPARAM>(&Item));
        Row += (C ? "|" : "") + WideToUtf8(Text);
      }
      Rows.push_back(Row);
    }
  }
  return Rows;
}

// A user who turns on the preview in the options window (settings.ini has it
// off), then answers the preview with AAnswer: "replace", "cancel", "esc", or
// "export" (to AExportTo, then Cancel). WhileOpen runs while the preview
// shows, after its texts were read.
struct TPreviewUser {
  std::string Answer = "replace";
  std::string ExportTo;
  bool TurnOn = true;
  std::function<void()> WhileOpen;
  std::string Texts;  // the preview's texts
  std::vector<std::string> Rows;
  bool CellsUntouched = false;
  std::string Summary;

  TDialogDriver::TScript Script(fake::TWorkbook& ABook) {
    return [this, &ABook](TDialogDriver& D) {
      if (HWND Picker = D.WaitFor(TLang("ss.title"))) {
        D.PressKey(Picker, VK_RETURN);
        D.WaitGone(Picker);
      }
      if (HWND Options = D.WaitFor(TLang("ro.title"))) {
        if (TurnOn) D.Click(Options, TLang("ro.preview"));
        D.Click(Options, TLang("common.ok"));
        D.WaitGone(Options);
      }
      HWND Preview = D.WaitFor(TLang("pv.title"));
      if (!Preview) return;
      for (const TDialogDriver::TChild& Child : D.Children(Preview)) Texts += Child.Text + "\n";
      Rows = ListRows(D, Preview);
      CellsUntouched = ABook.CountCalls("Value2", fake::TCallKind::Put) == 0;
      if (WhileOpen) WhileOpen();
      if (Answer == "export") {
        D.Click(Preview, TLang("pv.export"));
        test::AnswerOpenDialog(D, TLang("pv.export_title"), ExportTo);
      }
      if (Answer == "replace") D.Click(Preview, TLang("pv.replace"));
      if (Answer == "cancel" || Answer == "export") D.Click(Preview, TLang("common.cancel"));
      if (Answer == "esc") D.PressKey(Preview, VK_ESCAPE);
      D.WaitGone(Preview);
      if (Answer != "replace") return;
      if (HWND Done = D.WaitFor(TLang("app.replace_done"))) {
        for (const TDialogDriver::TChild& Child : D.Children(Done)) Summary += Child.Text + "\n";
        D.Click(Done, TLang("common.ok"));
        D.WaitGone(Done);
      }
    };
  }
};

// The preview lists exactly the cells a run without it writes, with their
// texts, in order, and writes nothing until Replace; the choice is saved.
TEST(Preview, ListsWhatARunWritesAndReplaceWritesIt) {
  TConnected C("16.0", SettingsIni(100));
  FillCities(*C.Book);
  C.Book->ResetCalls();
  TPreviewUser User;
  {
    TDialogDriver Driver(User.Script(*C.Book));
    EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
    EXPECT_EQ(Driver.Finish(), "");
  }
  EXPECT_TRUE(User.CellsUntouched);
  EXPECT_NE(User.Texts.find(FormatInt(TLang("pv.count"), 3) + "\r\n" + FormatInt(TLang("app.formula_kept"), 1)),
            std::string::npos)
      << User.Texts;
  const std::vector<std::string> Expected = {"Sheet1|A1|北京|Beijing", "Sheet1|B1|从上海到杭州|从Shanghai到杭州",
                                             "Sheet1|A5|西安|XiAn"};
  EXPECT_EQ(User.Rows, Expected);
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "Beijing");
  EXPECT_EQ(C.Book->Cell(1, 2).TextU(), "从Shanghai到杭州");
  EXPECT_EQ(C.Book->Cell(5, 1).TextU(), "XiAn");
  EXPECT_TRUE(C.Book->Cell(2, 2).HasFormula());
  EXPECT_NE(User.Summary.find(FormatInt(TLang("app.cells_replaced"), 3)), std::string::npos) << User.Summary;
  EXPECT_TRUE(C.Book->ScreenUpdating());
  EXPECT_EQ(C.Book->StatusBar(), std::nullopt);
  const std::string Ini = test::ReadWholeFile(C.AddIn.Dir() + "settings.ini");
  EXPECT_NE(Ini.find("\nPreview=True\r\nScope=Selection\r\n"), std::string::npos) << Ini;

  // A run without the preview changes the same cells to the same texts.
  TConnected Plain("16.0", SettingsIni(100));
  FillCities(*Plain.Book);
  TUser Direct;
  TDialogDriver Driver(Direct.Script(false));
  EXPECT_EQ(Plain.InvokeRibbon(DispReplace), S_OK);
  EXPECT_EQ(Driver.Finish(), "");
  for (int32_t R = 1; R <= 5; ++R)
    for (int32_t Col = 1; Col <= 2; ++Col)
      EXPECT_EQ(Plain.Book->Cell(R, Col).Value, C.Book->Cell(R, Col).Value) << R << "," << Col;
}

// Cancel and Esc change no cell and keep the last run's record: Undo
// Replace still puts back the run before them.
TEST(Preview, CancelAndEscapeLeaveCellsAndTheLastRun) {
  TConnected C("16.0", SettingsIni(100) + "Preview=True\r\n");
  FillCities(*C.Book);
  {
    TPreviewUser User;
    User.TurnOn = false;
    TDialogDriver Driver(User.Script(*C.Book));
    C.InvokeRibbon(DispReplace);
    EXPECT_EQ(Driver.Finish(), "");
  }
  C.Book->UserEdit(3, 1, "杭州");
  C.Book->Select(fake::TArea{1, 1, 5, 2});
  for (const char* Answer : {"cancel", "esc"}) {
    TPreviewUser User;
    User.TurnOn = false;
    User.Answer = Answer;
    C.Book->ResetCalls();
    TDialogDriver Driver(User.Script(*C.Book));
    C.InvokeRibbon(DispReplace);
    EXPECT_EQ(Driver.Finish(), "") << Answer;
    EXPECT_EQ(User.Rows, (std::vector<std::string>{"Sheet1|B1|从Shanghai到杭州|从Shanghai到Hangzhou",
                                                   "Sheet1|A3|杭州|Hangzhou"}))
        << Answer;
    EXPECT_EQ(C.Book->CountCalls("Value2", fake::TCallKind::Put), 0u) << Answer;
    EXPECT_EQ(C.Book->Cell(3, 1).TextU(), "杭州");
  }
  EXPECT_EQ(PromptOf([&] { C.InvokeRibbon(DispUndo); }), FormatInt(TLang("undo.restored"), 3));
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "北京");
  EXPECT_EQ(C.Book->Cell(3, 1).TextU(), "杭州");
}

// A run that changes nothing leaves Undo Replace to the run before it:
// Esc while a previewed run matches, Esc at its first put (what it wrote is
// put back), a read failing before any write, and a run with nothing to
// change. Its own summary offers no Undo.
TEST(UndoReplace, ARunThatChangesNothingKeepsTheLastRun) {
  using TSetProbes = void (*)(uint64_t (*)(), bool (*)(), DWORD (*)());
  struct TCase {
    const char* Name;
    bool Preview;
    std::function<void(TConnected&)> Arm;
    const char* Says;  // in the summary, or in the error window when ReadFails
    bool ReadFails;
  };
  const TCase Cases[] = {
      {"esc while matching", true, [](TConnected& C) { C.Book->PressEscape(); }, "run.stopped", false},
      {"esc at the first put", false, [](TConnected& C) { C.Book->PressEscapeAtPut(1); }, "run.stopped", false},
      {"read fails", false,
       [](TConnected& C) { C.Book->FailAlways("Range", "Value2", fake::TCallKind::Get, "Out of luck."); },
       "re.read_fail", true},
      {"nothing to change", false, [](TConnected& C) { C.Book->Select(fake::TArea{2, 1, 1, 1}); }, "app.cells_replaced",
       false},
  };
  for (const TCase& Case : Cases) {
    TConnected C("16.0", SettingsIni(100) + (Case.Preview ? "Preview=True\r\n" : ""));
    FillCities(*C.Book);
    {
      TPreviewUser Previewing;
      Previewing.TurnOn = false;
      TUser Plain;
      TDialogDriver Driver(Case.Preview ? Previewing.Script(*C.Book) : Plain.Script(false));
      C.InvokeRibbon(DispReplace);
      EXPECT_EQ(Driver.Finish(), "") << Case.Name;
    }
    ASSERT_EQ(C.Book->Cell(1, 1).TextU(), "Beijing") << Case.Name;
    C.Book->UserEdit(3, 1, "杭州");
    C.Book->Select(fake::TArea{1, 1, 5, 2});
    GEscBook = C.Book.get();
    C.AddIn.Proc<TSetProbes>("MvnTestSetRunProbes")(&SlowClock, &StandInEscape, &ExcelInFront);
    Case.Arm(C);
    TUser User;
    std::string Error;
    if (Case.ReadFails) {
      Error = ReplaceEndingInError(C);
    } else {
      TDialogDriver Driver(User.Script(false));
      C.InvokeRibbon(DispReplace);
      EXPECT_EQ(Driver.Finish(), "") << Case.Name;
    }
    C.AddIn.Proc<TSetProbes>("MvnTestSetRunProbes")(nullptr, nullptr, nullptr);
    GEscBook = nullptr;
    C.Book->ReleaseEscape();
    C.Book->ClearFaults();
    const std::string Said = TLang(Case.Says).substr(0, 12);
    EXPECT_NE((Case.ReadFails ? Error : User.Summary).find(Said), std::string::npos)
        << Case.Name << "\n" << User.Summary << Error;
    EXPECT_FALSE(User.UndoEnabled) << Case.Name;
    EXPECT_EQ(C.Book->Cell(3, 1).TextU(), "杭州") << Case.Name;

    EXPECT_EQ(PromptOf([&] { C.InvokeRibbon(DispUndo); }), FormatInt(TLang("undo.restored"), 3)) << Case.Name;
    EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "北京") << Case.Name;
    EXPECT_EQ(C.Book->Cell(5, 1).TextU(), "西安") << Case.Name;
    EXPECT_EQ(C.Book->Cell(3, 1).TextU(), "杭州") << Case.Name;
  }
}

// A cell changed while the preview shows is left as the user made it and
// counted with the reason; the others are written and undone as one run.
TEST(Preview, ACellChangedMeanwhileIsLeftAndCounted) {
  TConnected C("16.0", SettingsIni(100) + "Preview=True\r\n");
  FillCities(*C.Book);
  TPreviewUser User;
  User.TurnOn = false;
  User.WhileOpen = [&] { C.Book->SetText(1, 1, "北京市"); };
  {
    TDialogDriver Driver(User.Script(*C.Book));
    C.InvokeRibbon(DispReplace);
    EXPECT_EQ(Driver.Finish(), "");
  }
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "北京市");
  EXPECT_EQ(C.Book->Cell(5, 1).TextU(), "XiAn");
  const std::string Lines = FormatInt(TLang("app.cells_replaced"), 2) + "\r\n" +
                            FormatInt(TLang("app.formula_kept"), 1) + "\r\n" +
                            FormatStr(FormatInt(TLang("app.not_written"), 1), TLang("pv.changed"));
  EXPECT_NE(User.Summary.find(Lines), std::string::npos) << User.Summary;
  EXPECT_EQ(PromptOf([&] { C.InvokeRibbon(DispUndo); }), FormatInt(TLang("undo.restored"), 2));
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "北京市");
  EXPECT_EQ(C.Book->Cell(5, 1).TextU(), "西安");
}

// Export saves the list as it is shown, byte for byte: a byte-order mark,
// the column names in the UI's language, fields quoted only where needed,
// CRLF line ends; the window stays, and Cancel then writes nothing.
TEST(Preview, ExportSavesTheListAsCsv) {
  TConnected C("16.0", SettingsIni(100) + "Preview=True\r\n");
  WriteWholeFile(C.AddIn.DataFile(TLang("app.sample_csv")),
                 "\xEF\xBB\xBFSource,Target\r\n北京,\"Bei,jing\"\r\nhi,\"say \"\"hi\"\"\"\r\n");
  C.Book->SetText(1, 1, "北京");
  C.Book->SetText(2, 1, "hi");
  C.Book->Select(fake::TArea{1, 1, 2, 1});
  test::TTempDir Dir("mvn 导出");
  TPreviewUser User;
  User.TurnOn = false;
  User.Answer = "export";
  User.ExportTo = Dir.File("预览.csv");
  TDialogDriver Driver(User.Script(*C.Book));
  C.InvokeRibbon(DispReplace);
  EXPECT_EQ(Driver.Finish(), "");
  const std::string Header = TLang("pv.col_sheet") + "," + TLang("pv.col_cell") + "," + TLang("pv.col_before") + "," +
                             TLang("pv.col_after") + "\r\n";
  EXPECT_EQ(test::ReadWholeFile(User.ExportTo),
            "\xEF\xBB\xBF" + Header + "Sheet1,A1,北京,\"Bei,jing\"\r\nSheet1,A2,hi,\"say \"\"hi\"\"\"\r\n");
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "北京");
  EXPECT_EQ(C.Book->Cell(2, 1).TextU(), "hi");
}

// All sheets from the settings: every worksheet (a hidden one, a protected
// one with a locked cell; the chart sheet skipped) is replaced, the summary
// names the sheets and counts the refused cell, and one Undo Replace from the
// Ribbon puts back all three.
TEST(Preview, AllSheetsAndOneUndo) {
  TConnected C("16.0", SettingsIni(100) + "Scope=Workbook\r\n");
  fake::TWorkbook& B = *C.Book;
  B.SetText(1, 1, "北京");
  B.AddChartSheet("Chart1");
  const int32_t Hidden = B.AddWorksheet("Hidden");
  const int32_t Locked = B.AddWorksheet("Locked");
  B.EditSheet(Hidden);
  B.SetText(2, 2, "上海");
  B.EditSheet(Locked);
  B.SetText(1, 1, "西安");
  B.SetText(2, 1, "杭州");
  B.SetLocked(fake::TArea{1, 1, 1, 1}, false);
  B.Protect(true);
  B.EditSheet(0);
  B.SetSheetVisible(Hidden, fake::xlSheetHidden);
  B.Select(fake::TArea{1, 1, 1, 1});
  const auto TextOn = [&](int32_t ASheet, int32_t ARow, int32_t ACol) {
    B.EditSheet(ASheet);
    const std::string T = B.Cell(ARow, ACol).TextU();
    B.EditSheet(0);
    return T;
  };
  TUser User;
  {
    TDialogDriver Driver(User.Script(false));
    EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
    EXPECT_EQ(Driver.Finish(), "");
  }
  const std::string Head = FormatStr(TLang("app.scheme_name"), TLang("app.sample_name")) + "\r\n" +
                           FormatInt(TLang("app.sheets"), 3) + "\r\n" + FormatInt(TLang("app.areas"), 3);
  EXPECT_NE(User.Summary.find(Head), std::string::npos) << User.Summary;
  EXPECT_NE(User.Summary.find(FormatInt(TLang("app.cells_replaced"), 3)), std::string::npos) << User.Summary;
  EXPECT_NE(User.Summary.find(FormatInt(TLang("app.not_written"), 1).substr(0, 10)), std::string::npos)
      << User.Summary;
  EXPECT_EQ(TextOn(1, 1, 1), "Beijing");
  EXPECT_EQ(TextOn(Hidden, 2, 2), "Shanghai");
  EXPECT_EQ(TextOn(Locked, 1, 1), "XiAn");
  EXPECT_EQ(TextOn(Locked, 2, 1), "杭州");

  EXPECT_EQ(PromptOf([&] { C.InvokeRibbon(DispUndo); }), FormatInt(TLang("undo.restored"), 3));
  EXPECT_EQ(TextOn(1, 1, 1), "北京");
  EXPECT_EQ(TextOn(Hidden, 2, 2), "上海");
  EXPECT_EQ(TextOn(Locked, 1, 1), "西安");
}

// The active sheet with one cell selected: the whole used range is
// replaced, and the large-selection question counts it.
TEST(Preview, ActiveSheetWithOneCellSelected) {
  TConnected C("16.0", SettingsIni(3) + "Scope=Sheet\r\n");
  FillCities(*C.Book);
  C.Book->Select(fake::TArea{9, 9, 1, 1});
  TUser User;
  TDialogDriver Driver(User.Script(true));
  EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_NE(User.Question.find(FormatInt(TLang("app.large_selection"), 10)), std::string::npos) << User.Question;
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "Beijing");
  EXPECT_EQ(C.Book->Cell(5, 1).TextU(), "XiAn");
  EXPECT_TRUE(C.Book->Cell(2, 2).HasFormula());
}

// ---------------------------------------------------------------------------
// Scheme Manager and Settings

// The list is saved when the manager closes, whatever happened inside.
TEST(Commands, SchemeManagerSavesTheListWhenItCloses) {
  TConnected C("16.0");
  C.AddIn.Proc<void (*)(const char*)>("MvnTestAddScheme")("Added in memory");
  TDialogDriver Driver([](TDialogDriver& D) {
    if (HWND W = D.WaitFor(TLang("sm.title"))) D.Close(W);
  });
  EXPECT_EQ(C.InvokeRibbon(DispScheme), S_OK);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_NE(test::ReadWholeFile(C.AddIn.Dir() + "schemes.ini").find("Added in memory"), std::string::npos);
}

// Closing Settings without a change leaves the hotkey alone; a new key is
// registered as soon as the window closes, and the old one goes.
TEST(Commands, SettingsReRegistersAChangedHotkeyOnly) {
  TConnected C("16.0");
  ASSERT_TRUE(C.RibbonObj());
  const HWND Before = C.HotKeyWnd();
  ASSERT_TRUE(Before);
  {
    C.AddIn.ClearTrace();
    TDialogDriver Driver([](TDialogDriver& D) {
      if (HWND W = D.WaitFor(TLang("cfg.title"))) D.Close(W);
    });
    EXPECT_EQ(C.InvokeRibbon(DispSettings), S_OK);
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_EQ(C.AddIn.Trace(), (std::vector<std::string>{"Ribbon_Invoke dispid=1003"}));
    EXPECT_EQ(C.HotKeyWnd(), Before);
  }
  C.AddIn.ClearTrace();
  TDialogDriver Driver([](TDialogDriver& D) {
    HWND W = D.WaitFor(TLang("cfg.title"));
    if (!W) return;
    D.PressKey(W, VK_TAB);  // to Browse
    D.PressKey(W, VK_TAB);  // to the hotkey box
    D.PressKey(W, VK_F5);
    Sleep(200);
    D.Click(W, TLang("common.ok"));
  });
  EXPECT_EQ(C.InvokeRibbon(DispSettings), S_OK);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(C.AddIn.Trace(),
            (std::vector<std::string>{"Ribbon_Invoke dispid=1003", "HotKey setting changed, re-registering",
                                      "HotKey unregistered", "HotKey registered: mods=0 vk=116"}));
  EXPECT_FALSE(IsWindow(Before));
  EXPECT_TRUE(C.HotKeyWnd());
  // Ctrl+Alt+R is free again.
  EXPECT_TRUE(RegisterHotKey(nullptr, 7, MOD_CONTROL | MOD_ALT, 'R'));
  UnregisterHotKey(nullptr, 7);
}

// ---------------------------------------------------------------------------
// Legacy toolbar

TEST(Toolbar, BuiltOnExcel11AfterRemovingLeftoversAndRemovedAtDisconnection) {
  TAddInCopy AddIn(MVN_ADDIN_SEAM_DLL);
  AddIn.Load();
  auto Book = std::make_shared<fake::TWorkbook>();
  Book->SetVersion("11.0");
  fake::TCommandBarSet& Bars = Book->CommandBars();
  Bars.AddBar("Morvane");
  Bars.AddBar("morvane");  // not ours: names are compared exactly
  Bars.AddBar("Morvane");
  const long FakeObjectsBefore = fake::LiveObjectCount();
  {
    TComPtr<IDispatch> Excel = FakeExcel(Book);
    TComPtr<IDTExtensibility2> Ext = AddIn.CreateAddIn();
    TDialogDriver Driver(&NoWindow);
    ASSERT_EQ(Ext->OnConnection(Excel.Get(), 1, nullptr, nullptr), S_OK);

    std::vector<std::string> Trace = AddIn.TraceFrom("  step: create CommandBar");
    const std::vector<std::string> Build = {
        "  step: create CommandBar",  "  tb: delbars: count=7", "  tb: delbars: delete #7", "  tb: delbars: deleted #7",
        "  tb: delbars: delete #5",   "  tb: delbars: deleted #5", "  tb: delbars: done", "toolbar created, buttons=6",
    };
    ASSERT_GE(Trace.size(), Build.size());
    EXPECT_EQ(std::vector<std::string>(Trace.begin(), Trace.begin() + Build.size()), Build);

    EXPECT_EQ(Bars.CountNamed("Morvane"), 1u);
    EXPECT_EQ(Bars.CountNamed("morvane"), 1u);
    const fake::TCommandBar& Bar = *Bars.Find("Morvane");
    EXPECT_EQ(Bar.Position, 1);
    EXPECT_FALSE(Bar.MenuBar);
    EXPECT_TRUE(Bar.Temporary);
    EXPECT_TRUE(Bar.Visible);
    EXPECT_EQ(Bar.Protection, 1);
    const char* const Keys[] = {"tb.batch_replace", "tb.scheme_manage", "tb.settings",
                                "tb.about",         "tb.undo",          "tb.from_selection"};
    const char* const Tags[] = {"mvn.batch_replace", "mvn.scheme_manage", "mvn.settings",
                                "mvn.about",         "mvn.undo",          "mvn.from_selection"};
    ASSERT_EQ(Bar.Controls.size(), 6u);
    for (size_t I = 0; I < 6; ++I) {
      const fake::TBarControl& Button = *Bar.Controls[I];
      EXPECT_EQ(Button.CaptionU(), TLang(Keys[I]));
      EXPECT_EQ(WideToUtf8(Button.TooltipText), TLang(std::string(Keys[I]) + "_tip"));
      EXPECT_EQ(Button.TagU(), Tags[I]);
      EXPECT_EQ(Button.Style, 2);
      EXPECT_TRUE(Button.Visible);
      EXPECT_EQ(Button.Sinks.size(), 1u);
    }

    AddIn.ClearTrace();
    ASSERT_EQ(Ext->OnDisconnection(1, nullptr), S_OK);
    EXPECT_EQ(Driver.Finish(), "");
    const std::vector<std::string> Teardown = {
        "OnDisconnection begin, mode=1",
        "HotKey unregistered",
        "  step: hotkey unregistered",
        "  step: free toolbar begin",
        "  tb: destroy: buttons=6",
        "  tb: destroy: free button 0",
        "  tb: destroy: button 0 freed",
        "  tb: destroy: free button 1",
        "  tb: destroy: button 1 freed",
        "  tb: destroy: free button 2",
        "  tb: destroy: button 2 freed",
        "  tb: destroy: free button 3",
        "  tb: destroy: button 3 freed",
        "  tb: destroy: free button 4",
        "  tb: destroy: button 4 freed",
        "  tb: destroy: free button 5",
        "  tb: destroy: button 5 freed",
        "  tb: destroy: FBar.Delete",
        "  tb: destroy: FBar deleted",
        "  tb: delbars: count=5",
        "  tb: delbars: done",
        "  tb: destroy: done",
        "  step: free toolbar end",
        "  step: release app begin",
        "  step: release app done",
        "OnDisconnection done",
    };
    EXPECT_EQ(AddIn.Trace(), Teardown);
    EXPECT_EQ(Bars.CountNamed("Morvane"), 0u);
    EXPECT_EQ(Bars.AdvisedSinks(), 0u);
    EXPECT_EQ(Bars.Fire("morvane", 0), -1) << "no control";
  }
  EXPECT_EQ(AddIn.Proc<TLiveObjects>("MvnTestLiveObjects")(), 0);
  EXPECT_EQ(fake::LiveObjectCount(), FakeObjectsBefore) << "the add-in holds none of Excel's objects";
}

// A click reaches its command through the button's connection point; another
// event of the button does nothing.
TEST(Toolbar, ClickReachesItsCommand) {
  TConnected C("11.0");
  {
    TDialogDriver Driver(&NoWindow);
    EXPECT_EQ(C.Bars().Fire("Morvane", 0, 2), 1);
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_TRUE(C.AddIn.Trace().empty());
  }
  struct TCase {
    size_t Button;
    const char* TitleKey;
  };
  const TCase Cases[] = {
      {0, "ss.title"},
      {1, "sm.title"},
      {2, "cfg.title"},
      {3, "about.title"},
      {4, "undo.title"},
      {5, "common.prompt"},
  };
  for (const TCase& Case : Cases) {
    C.AddIn.ClearTrace();
    TFirstWindow Window;
    TDialogDriver Driver(Window.Script());
    EXPECT_EQ(C.Bars().Fire("Morvane", Case.Button), 1);
    EXPECT_EQ(Driver.Finish(), "") << Case.Button;
    ExpectWindowOf(Window, Case.TitleKey);
  }
}

// A bar that can be neither added nor deleted is used as it is; buttons
// without events still show, and are counted, but nothing is advised.
TEST(Toolbar, ExistingBarReusedAndButtonsWithoutEvents) {
  TConnected C([](TConnected& AC) {
    AC.Book->SetVersion("11.0");
    AC.Bars().AddBar("Morvane");
    AC.Bars().ButtonsHaveEvents = false;
    AC.Book->FailAlways("CommandBars", "Add", fake::TCallKind::Method, "A bar of that name exists.");
    AC.Book->FailAlways("CommandBar", "Delete", fake::TCallKind::Method, "Cannot delete.");
  });
  ASSERT_EQ(C.Connection, S_OK);
  TAddInCopy& AddIn = C.AddIn;
  fake::TCommandBarSet& Bars = C.Bars();
  TDialogDriver Driver(&NoWindow);
  const std::vector<std::string> Trace = AddIn.TraceFrom("  step: create CommandBar");
  EXPECT_TRUE(Contains(Trace, "  tb: delbars: #5 EX EOleException: Cannot delete.")) << Trace.size();
  EXPECT_TRUE(Contains(Trace, "toolbar created, buttons=6"));
  EXPECT_EQ(Bars.CountNamed("Morvane"), 1u);
  EXPECT_EQ(Bars.Find("Morvane")->Controls.size(), 6u);
  EXPECT_EQ(Bars.AdvisedSinks(), 0u);

  AddIn.ClearTrace();
  ASSERT_EQ(C.Disconnect(), S_OK);
  const std::vector<std::string> Teardown = AddIn.Trace();
  EXPECT_TRUE(Contains(Teardown, "  tb: destroy: buttons=0"));
  EXPECT_TRUE(Contains(Teardown, "  tb: destroy: FBar.Delete EX EOleException: Cannot delete."));
  EXPECT_EQ(Teardown.back(), "OnDisconnection done");
  EXPECT_EQ(Driver.Finish(), "");
}

// ---------------------------------------------------------------------------
// Global hotkey

// Records the keys a window is sent, as Excel would receive them.
class TKeyRecorder {
 public:
  explicit TKeyRecorder(HWND AWnd) : FWnd(AWnd) {
    GSelf = this;
    FPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(AWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TKeyRecorder::Proc)));
  }
  ~TKeyRecorder() {
    SetWindowLongPtrW(FWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FPrevious));
    GSelf = nullptr;
  }
  bool Saw(WPARAM AKey) const { return std::find(FKeys.begin(), FKeys.end(), AKey) != FKeys.end(); }
  void Clear() { FKeys.clear(); }

 private:
  static LRESULT CALLBACK Proc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    if (AMsg == WM_KEYDOWN || AMsg == WM_SYSKEYDOWN) GSelf->FKeys.push_back(AWParam);
    return CallWindowProcW(GSelf->FPrevious, AWnd, AMsg, AWParam, ALParam);
  }
  static inline TKeyRecorder* GSelf = nullptr;
  HWND FWnd;
  WNDPROC FPrevious;
  std::vector<WPARAM> FKeys;
};

// Typed in Excel's window, the hotkey starts Batch Replace there, and Excel
// does not see the key; other combinations are Excel's. Nothing is held for
// the whole desktop: any other program may register the same combination.
TEST(HotKey, TypedInExcelStartsBatchReplaceAndIsTakenFromExcel) {
  TConnected C("16.0");
  TKeyRecorder Keys(C.Book->Window());
  FocusOn(C.Book->Window());
  {
    TDialogDriver Driver(&NoWindow);
    TDialogDriver::Type({VK_CONTROL, VK_MENU}, 'T');
    TDialogDriver::Type({}, 'R');
    TDialogDriver::Type({VK_CONTROL, VK_SHIFT}, 'R');
    PumpMessages();
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_TRUE(C.AddIn.Trace().empty());
    EXPECT_TRUE(Keys.Saw('T'));
    EXPECT_TRUE(Keys.Saw('R'));
  }
  Keys.Clear();
  TFirstWindow Window;
  TDialogDriver Driver(Window.Script());
  TypeHotKey();
  PumpMessages(500);
  EXPECT_EQ(Driver.Finish(), "");
  const std::vector<std::string> Trace = C.AddIn.Trace();
  ASSERT_GE(Trace.size(), 2u);
  EXPECT_EQ(Trace[0], "DoBatchReplace begin");
  EXPECT_EQ(Trace[1], "DoBatchReplace got schemes n=1");
  EXPECT_EQ(Window.Title, TLang("ss.title"));
  EXPECT_EQ(Window.Owner, C.Book->Window());
  EXPECT_FALSE(Keys.Saw('R')) << "the hotkey is not typed into Excel";

  EXPECT_TRUE(RegisterHotKey(nullptr, 7, MOD_CONTROL | MOD_ALT, 'R'));
  UnregisterHotKey(nullptr, 7);
}

// While a cell is edited, or while a dialog of Excel's own is open, Excel
// takes no calls: the hotkey is not taken, starts nothing, and reaches the
// window that has the focus. Back in the grid it starts Batch Replace.
TEST(HotKey, NotTakenWhileACellIsEditedOrUnderExcelsDialog) {
  TConnected C("16.0");
  for (const bool Editing : {true, false}) {
    SCOPED_TRACE(Editing ? "editing" : "dialog");
    FocusOn(C.Book->Window());
    HWND Target = nullptr;
    if (Editing) {
      C.Book->StartEditing();
      Target = GetFocus();
    } else {
      Target = C.Book->OpenDialog();
    }
    PumpMessages(50);
    ASSERT_TRUE(Target);
    {
      TKeyRecorder Keys(Target);
      TDialogDriver Driver(&NoWindow);
      TypeHotKey();
      PumpMessages(300);
      EXPECT_EQ(Driver.Finish(), "");
      EXPECT_TRUE(Keys.Saw('R')) << "the key goes on to Excel";
    }
    EXPECT_FALSE(Contains(C.AddIn.Trace(), "DoBatchReplace begin"));
    if (Editing)
      C.Book->StopEditing();
    else
      C.Book->CloseDialog();
  }
  FocusOn(C.Book->Window());
  TFirstWindow Window;
  TDialogDriver Driver(Window.Script());
  TypeHotKey();
  PumpMessages(500);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Window.Title, TLang("ss.title"));
}

// Two Excels, each with an add-in object of the same library: each object
// puts its hotkey in place and answers it in its own Excel's window; when
// one goes, the other keeps its own.
TEST(HotKey, TwoAddInObjectsEachAnswerInTheirOwnExcel) {
  TAddInCopy AddIn(MVN_ADDIN_SEAM_DLL);
  AddIn.Load();
  struct TExcel {
    std::shared_ptr<fake::TWorkbook> Book = std::make_shared<fake::TWorkbook>();
    TComPtr<IDispatch> App;
    TComPtr<IDTExtensibility2> Ext;
  } Excels[2];
  Excels[0].Book->OpenWindow(L"Book1 - first Excel", RECT{20, 20, 520, 420});
  Excels[1].Book->OpenWindow(L"Book2 - second Excel", RECT{560, 120, 1060, 520});
  for (TExcel& E : Excels) {
    E.App = FakeExcel(E.Book);
    E.Ext = AddIn.CreateAddIn();
    TDialogDriver Driver(&NoWindow);
    ASSERT_EQ(E.Ext->OnConnection(E.App.Get(), 1, nullptr, nullptr), S_OK);
    EXPECT_EQ(Driver.Finish(), "");
  }
  EXPECT_EQ(CountOf(AddIn.Trace(), "HotKey registered: mods=3 vk=82"), 2u);

  // The picker that the hotkey opens in the Excel the user is in.
  auto PickerOwner = [&](const TExcel& AExcel) -> HWND {
    AddIn.ClearTrace();
    FocusOn(AExcel.Book->Window());
    TFirstWindow Window;
    TDialogDriver Driver(Window.Script());
    TypeHotKey();
    PumpMessages(500);
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_EQ(CountOf(AddIn.Trace(), "DoBatchReplace begin"), 1u);
    EXPECT_EQ(Window.Title, TLang("ss.title"));
    return Window.Owner;
  };
  EXPECT_EQ(PickerOwner(Excels[1]), Excels[1].Book->Window());
  EXPECT_EQ(PickerOwner(Excels[0]), Excels[0].Book->Window());
  EXPECT_EQ(PickerOwner(Excels[1]), Excels[1].Book->Window());

  AddIn.ClearTrace();
  ASSERT_EQ(Excels[0].Ext->OnDisconnection(1, nullptr), S_OK);
  EXPECT_EQ(CountOf(AddIn.Trace(), "HotKey unregistered"), 1u);
  EXPECT_EQ(PickerOwner(Excels[1]), Excels[1].Book->Window());

  AddIn.ClearTrace();
  ASSERT_EQ(Excels[1].Ext->OnDisconnection(1, nullptr), S_OK);
  EXPECT_EQ(CountOf(AddIn.Trace(), "HotKey unregistered"), 1u);
  FocusOn(Excels[1].Book->Window());
  TDialogDriver Driver(&NoWindow);
  TypeHotKey();
  PumpMessages();
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_FALSE(Contains(AddIn.Trace(), "DoBatchReplace begin"));
}

TEST(HotKey, RegistrationFollowsTheSettingsAndEndsWithTheConnection) {
  struct TCase {
    const char* Ini;
    const char* Line;  // nullptr: nothing traced
    bool Registered;
  };
  const TCase Cases[] = {
      {"", "HotKey registered: mods=3 vk=82", true},
      {"[HotKey]\r\nModifiers=6\r\nVK=82\r\n", "HotKey registered: mods=6 vk=82", true},
      {"[HotKey]\r\nModifiers=0\r\nVK=0\r\n", nullptr, false},
      {"[HotKey]\r\nModifiers=0\r\nVK=116\r\n", "HotKey registered: mods=0 vk=116", true},
      // Keys typed in every window would be lost to Excel.
      {"[HotKey]\r\nModifiers=0\r\nVK=86\r\n",
       "HotKey not registered, it needs Ctrl or Alt or a function key: mods=0 vk=86", false},
      {"[HotKey]\r\nModifiers=4\r\nVK=13\r\n",
       "HotKey not registered, it needs Ctrl or Alt or a function key: mods=4 vk=13", false},
  };
  for (const TCase& Case : Cases) {
    TConnected C([&](TConnected& AC) {
      if (*Case.Ini) WriteWholeFile(AC.AddIn.Dir() + "settings.ini", std::string("\xEF\xBB\xBF") + Case.Ini);
    });
    ASSERT_EQ(C.Connection, S_OK);
    TDialogDriver Driver(&NoWindow);
    const std::vector<std::string> Trace = C.AddIn.TraceFrom("  step: RegisterHotKey");
    const HWND Wnd = C.HotKeyWnd();
    if (Case.Line)
      EXPECT_EQ(Trace, (std::vector<std::string>{"  step: RegisterHotKey", Case.Line, "OnConnection done"}));
    else
      EXPECT_EQ(Trace, (std::vector<std::string>{"  step: RegisterHotKey", "OnConnection done"}));
    if (Case.Registered) {
      EXPECT_TRUE(Wnd && IsWindow(Wnd));
      EXPECT_FALSE(IsWindowVisible(Wnd));
    } else {
      EXPECT_FALSE(Wnd);
    }
    ASSERT_EQ(C.Disconnect(), S_OK);
    EXPECT_FALSE(C.HotKeyWnd());
    if (Wnd) {
      EXPECT_FALSE(IsWindow(Wnd));
    }
    EXPECT_EQ(Driver.Finish(), "");
  }
  // After the disconnection the combination is free for others.
  ASSERT_TRUE(RegisterHotKey(nullptr, 7, MOD_CONTROL | MOD_ALT, 'R'));
  UnregisterHotKey(nullptr, 7);
}

// ---------------------------------------------------------------------------
// The windows belong to Excel

// A command's first window is owned by Excel's main window (Application.Hwnd)
// or, when Excel cannot name it, by the active window of Excel's thread, and
// opens on Excel's monitor; with neither, by the add-in's hidden window, as
// before.
TEST(Windows, OwnedByExcelsWindowOnItsMonitor) {
  enum TWay { ByHwnd, ByActiveWindow, Neither };
  for (TWay Way : {ByHwnd, ByActiveWindow, Neither}) {
    SCOPED_TRACE(Way);
    TConnected C("16.0", "", Way != Neither);
    if (Way == ByActiveWindow) C.Book->FailAlways("Application", "Hwnd", fake::TCallKind::Get, "No window here.");
    TFirstWindow Window;
    TDialogDriver Driver(Window.Script());
    EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_EQ(Window.Title, TLang("ss.title"));
    if (Way == Neither) {
      ASSERT_TRUE(Window.Owner);
      EXPECT_FALSE(IsWindowVisible(Window.Owner)) << "the hidden application window";
      continue;
    }
    EXPECT_EQ(Window.Owner, C.Book->Window());
    EXPECT_EQ(MonitorFromRect(&Window.Place, MONITOR_DEFAULTTONULL),
              MonitorFromWindow(C.Book->Window(), MONITOR_DEFAULTTONULL));
  }
}

// A window opened from one of ours is owned by that one: the scheme editor
// by the manager, the manager by Excel.
TEST(Windows, AWindowOpenedFromOursIsOwnedByIt) {
  TConnected C("16.0");
  HWND ManagerOwner = nullptr, Manager = nullptr, EditorOwner = nullptr;
  TDialogDriver Driver([&](TDialogDriver& D) {
    Manager = D.WaitFor(TLang("sm.title"));
    if (!Manager) return;
    ManagerOwner = GetWindow(Manager, GW_OWNER);
    D.Click(Manager, TLang("sm.btn_new"));
    if (HWND Editor = D.WaitFor(TLang("se.title"))) {
      EditorOwner = GetWindow(Editor, GW_OWNER);
      D.Close(Editor);
      D.WaitGone(Editor);
    }
    D.Close(Manager);
  });
  EXPECT_EQ(C.InvokeRibbon(DispScheme), S_OK);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(ManagerOwner, C.Book->Window());
  EXPECT_EQ(EditorOwner, Manager);
}

// ---------------------------------------------------------------------------
// One command at a time

// Runs functions on the thread that made it, from inside whatever modal loop
// serves that thread's messages, as Excel delivers a Ribbon click or runs
// its own calls.
class TOnThisThread {
 public:
  TOnThisThread() {
    WNDCLASSW Cls{};
    Cls.lpfnWndProc = &Proc;
    Cls.hInstance = GetModuleHandleW(nullptr);
    Cls.lpszClassName = L"MvnTestOnThisThread";
    RegisterClassW(&Cls);
    FWnd = CreateWindowW(L"MvnTestOnThisThread", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Cls.hInstance, nullptr);
    SetWindowLongPtrW(FWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~TOnThisThread() { DestroyWindow(FWnd); }
  // From any thread: AWork runs on this object's thread, in the order posted.
  void Post(std::function<void()> AWork) {
    {
      const std::lock_guard<std::mutex> Lock(FMutex);
      FQueue.push_back(std::move(AWork));
    }
    PostMessageW(FWnd, WM_APP, 0, 0);
  }
  // From another thread; true once AWork ran, false after AMs without.
  bool RunAndWait(std::function<void()> AWork, DWORD AMs = 10000) {
    const auto Done = std::make_shared<std::atomic<bool>>(false);
    Post([Work = std::move(AWork), Done] {
      Work();
      *Done = true;
    });
    for (DWORD Waited = 0; !*Done && Waited < AMs; Waited += 10) Sleep(10);
    return *Done;
  }

 private:
  static LRESULT CALLBACK Proc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    if (AMsg != WM_APP) return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
    auto* Self = reinterpret_cast<TOnThisThread*>(GetWindowLongPtrW(AWnd, GWLP_USERDATA));
    std::function<void()> Work;
    {
      const std::lock_guard<std::mutex> Lock(Self->FMutex);
      if (Self->FQueue.empty()) return 0;
      Work = std::move(Self->FQueue.front());
      Self->FQueue.pop_front();
    }
    Work();
    return 0;
  }

  std::mutex FMutex;
  std::deque<std::function<void()>> FQueue;
  HWND FWnd;
};

// A Ribbon click as Excel delivers it.
std::function<void()> RibbonClick(IRibbonExtensibility* ARibbon, DISPID AId) {
  return [ARibbon, AId] {
    DISPPARAMS None{};
    ARibbon->Invoke(AId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &None, nullptr, nullptr, nullptr);
  };
}

TEST(Commands, SecondCommandDuringAModalWindowIsIgnored) {
  TConnected C("16.0");
  const HWND HotKey = C.HotKeyWnd();
  ASSERT_TRUE(HotKey);
  TOnThisThread Excel;
  IRibbonExtensibility* const Ribbon = C.RibbonObj();
  TFirstWindow Window;
  Window.WhileOpen = [&](TDialogDriver&, HWND) {
    TypeHotKey();
    Excel.Post(RibbonClick(Ribbon, DispScheme));
    Excel.Post(RibbonClick(Ribbon, DispReplace));
    Sleep(500);  // the modal loop serves all three meanwhile
  };
  TDialogDriver Driver(Window.Script());
  EXPECT_EQ(C.InvokeRibbon(DispAbout), S_OK);
  EXPECT_EQ(Driver.Finish(), "") << "no second window";
  ExpectWindowOf(Window, "about.title");
  const std::vector<std::string> Trace = C.AddIn.Trace();
  // In a window of ours the hotkey is not taken: it goes on to the window.
  EXPECT_FALSE(Contains(Trace, "hotkey ignored, a command is running"));
  EXPECT_TRUE(Contains(Trace, "command ignored, another is running: btnScheme"));
  EXPECT_TRUE(Contains(Trace, "command ignored, another is running: btnReplace"));
  EXPECT_FALSE(Contains(Trace, "DoBatchReplace begin"));

  // Once the window is closed, commands run again.
  C.AddIn.ClearTrace();
  TFirstWindow Next;
  TDialogDriver Again(Next.Script());
  EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
  EXPECT_EQ(Again.Finish(), "");
  EXPECT_EQ(CountOf(C.AddIn.Trace(), "DoBatchReplace begin"), 1u);
}

// ---------------------------------------------------------------------------
// Disconnection

// Excel may keep the ribbon object after the add-in let it go: its callbacks
// then reach nothing, and the last release frees it.
TEST(Disconnection, LeavesNoLiveObjectAndAnOrphanRibbonDoesNothing) {
  TAddInCopy AddIn(MVN_ADDIN_SEAM_DLL);
  AddIn.Load();
  const auto LiveObjects = AddIn.Proc<TLiveObjects>("MvnTestLiveObjects");
  auto Book = std::make_shared<fake::TWorkbook>();
  TComPtr<IDispatch> Excel = FakeExcel(Book);
  TComPtr<IRibbonExtensibility> Ribbon;
  {
    TComPtr<IDTExtensibility2> Ext = AddIn.CreateAddIn();
    TDialogDriver Driver(&NoWindow);
    ASSERT_EQ(Ext->OnConnection(Excel.Get(), 1, nullptr, nullptr), S_OK);
    ASSERT_EQ(Ext->QueryInterface(IID_IRibbonExtensibility, reinterpret_cast<void**>(Ribbon.Put())), S_OK);
    EXPECT_EQ(LiveObjects(), 3) << "the add-in, its ribbon object and its sink of the application's events";
    EXPECT_EQ(Book->AdvisedAppSinks(), 1u);
    ASSERT_EQ(Ext->OnDisconnection(1, nullptr), S_OK);
    EXPECT_EQ(Book->AdvisedAppSinks(), 0u) << "the application keeps no sink of a disconnected add-in";
    const std::vector<std::string> Trace = AddIn.TraceFrom("OnDisconnection begin, mode=1");
    EXPECT_TRUE(Contains(Trace, "  step: ribbon release done"));
    EXPECT_EQ(Driver.Finish(), "");
  }
  EXPECT_EQ(LiveObjects(), 1) << "only the ribbon object Excel still holds";
  TDialogDriver Driver(&NoWindow);
  DISPPARAMS None{};
  EXPECT_EQ(Ribbon->Invoke(DispReplace, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &None, nullptr, nullptr,
                           nullptr),
            S_OK);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_FALSE(Contains(AddIn.Trace(), "DoBatchReplace begin"));
  Ribbon.Reset();
  EXPECT_EQ(LiveObjects(), 0);
}

// Excel may let go of the add-in without disconnecting it, also while one of
// its commands has a window open: the command keeps the object until it
// ends, on the Ribbon's road and on the hotkey's; then the object goes.
TEST(Disconnection, ACommandKeepsItsAddInUntilItEnds) {
  for (bool ByHotKey : {false, true}) {
    SCOPED_TRACE(ByHotKey ? "hotkey" : "Ribbon");
    TConnected C("16.0");
    ASSERT_TRUE(C.RibbonObj());
    long LiveWhileOpen = -1;
    TOnThisThread Excel;
    const auto LetGo = [&] {
      C.Ext.Reset();
      LiveWhileOpen = C.LiveObjects();
    };
    C.Disconnected = true;
    std::atomic<bool> Closed{false};
    TFirstWindow Window;
    Window.WhileOpen = [&](TDialogDriver&, HWND) { EXPECT_TRUE(Excel.RunAndWait(LetGo)); };
    TDialogDriver Driver([&](TDialogDriver& D) {
      Window.Script()(D);
      Closed = true;
    });
    if (ByHotKey) {
      TypeHotKey();
      for (int I = 0; I < 1000 && !Closed; ++I) PumpMessages(10);
    } else {
      EXPECT_EQ(C.InvokeRibbon(DispAbout), S_OK);
    }
    EXPECT_EQ(Driver.Finish(), "");
    EXPECT_EQ(Window.Title, TLang(ByHotKey ? "ss.title" : "about.title"));
    EXPECT_EQ(LiveWhileOpen, 3)
        << "the add-in, its ribbon object and its sink of the application's events, while the command runs";
    PumpMessages(50);
    EXPECT_EQ(C.LiveObjects(), 1) << "once it ended, only the ribbon object the test holds";
  }
}

// An object released without OnDisconnection keeps nothing: no hotkey
// window or hook, no reference on Excel's objects (the last run's record
// holds a worksheet).
TEST(Disconnection, AnObjectReleasedWithoutDisconnectingKeepsNothing) {
  const long Before = fake::LiveObjectCount();
  {
    TConnected C("16.0", SettingsIni(100));
    FillCities(*C.Book);
    TUser User;
    TDialogDriver Driver(User.Script(false));
    EXPECT_EQ(C.InvokeRibbon(DispReplace), S_OK);
    EXPECT_EQ(Driver.Finish(), "");
    ASSERT_TRUE(User.UndoEnabled) << "the record holds the run";
    const HWND HotKey = C.HotKeyWnd();
    ASSERT_TRUE(IsWindow(HotKey));
    C.Disconnected = true;
    C.Ribbon.Reset();
    C.Ext.Reset();
    EXPECT_EQ(C.LiveObjects(), 0);
    EXPECT_FALSE(IsWindow(HotKey));
    C.Excel.Reset();
    EXPECT_EQ(fake::LiveObjectCount(), Before) << "a reference on the stand-in's objects kept";
  }
}

// A module unloaded while an add-in object it made was never released takes
// its keyboard hook and the hook's window with it: the next key would
// otherwise call into code that is gone.
TEST(Disconnection, UnloadingTheModuleRemovesTheHookOfALeakedObject) {
  TConnected C("16.0");
  const HWND HotKey = C.HotKeyWnd();
  ASSERT_TRUE(IsWindow(HotKey));
  C.Disconnected = true;
  C.Ext.Detach();  // leaked
  C.AddIn.Unload();
  EXPECT_FALSE(IsWindow(HotKey));
  FocusOn(C.Book->Window());
  TypeHotKey();
  PumpMessages(100);
}

}  // namespace
}  // namespace mvn
