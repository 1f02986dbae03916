// Two Excels with the add-in share one schemes.ini, one settings.ini and one
// data folder. The add-in under test is the test build of the DLL, driven
// through its Ribbon as a user would; the other Excel is played by the store
// code itself, saving the files behind the add-in's back.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/uComPtr.h"
#include "fakeexcel/FakeExcel.h"
#include "host/uComTypes.h"
#include "i18n/uTranslator.h"
#include "store/uScheme.h"
#include "support/AddInHarness.h"
#include "support/DialogDriver.h"
#include "support/FormProbe.h"
#include "support/TestSupport.h"

namespace mvn {
namespace {

using test::ControlsOf;
using test::FakeExcel;
using test::ListRows;
using test::ListSelect;
using test::NoWindow;
using test::ReadWholeFile;
using test::TAddInCopy;
using test::TDialogDriver;
using test::TTempDir;
using test::TypeText;
using test::WriteWholeFile;
using TRows = std::vector<std::vector<std::string>>;

constexpr DISPID DispReplace = 1001, DispScheme = 1002, DispSettings = 1003;

// The add-in connected to a stand-in Excel; schemes.ini then holds the
// sample scheme, or the schemes given.
struct TConnected {
  explicit TConnected(const std::string& ASchemesIni = "") : AddIn(MVN_ADDIN_SEAM_DLL) {
    if (!ASchemesIni.empty()) WriteWholeFile(SchemesIni(), ASchemesIni);
    AddIn.Load();
    Book->SetVersion("16.0");
    Excel = FakeExcel(Book);
    Ext = AddIn.CreateAddIn();
    TDialogDriver Driver(&NoWindow);
    Ext->OnConnection(Excel.Get(), 1, nullptr, nullptr);
    EXPECT_EQ(Driver.Finish(), "");
    Ext->QueryInterface(IID_IRibbonExtensibility, reinterpret_cast<void**>(Ribbon.Put()));
    AddIn.ClearTrace();
  }
  ~TConnected() {
    Ribbon.Reset();
    if (Ext) Ext->OnDisconnection(1, nullptr);
  }

  std::string SchemesIni() const { return AddIn.Dir() + "schemes.ini"; }
  // Runs a Ribbon command with AScript answering its windows.
  void Run(DISPID AId, TDialogDriver::TScript AScript) {
    TDialogDriver Driver(std::move(AScript));
    DISPPARAMS None{};
    EXPECT_EQ(Ribbon->Invoke(AId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &None, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(Driver.Finish(), "");
  }

  TAddInCopy AddIn;
  std::shared_ptr<fake::TWorkbook> Book = std::make_shared<fake::TWorkbook>();
  TComPtr<IDispatch> Excel;
  TComPtr<IDTExtensibility2> Ext;
  TComPtr<IRibbonExtensibility> Ribbon;
};

// The other Excel: loads the file, changes it, saves.
template <class TChange>
void OtherExcelSaves(const std::string& AIni, TChange AChange) {
  TSchemeList Other(AIni);
  Other.Load();
  ASSERT_TRUE(Other.Loaded());
  AChange(Other);
  ASSERT_TRUE(Other.Save());
}

TScheme* Named(TSchemeList& AList, const std::string& AName) {
  for (int I = 0; I < AList.Count(); ++I)
    if (AList.Items(I).Name == AName) return &AList.Items(I);
  return nullptr;
}

std::vector<std::string> Names(const TRows& ARows) {
  std::vector<std::string> Result;
  for (const auto& Row : ARows) Result.push_back(Row.empty() ? "" : Row[0]);
  return Result;
}

std::vector<std::string> NamesInFile(const std::string& AIni) {
  TSchemeList List(AIni);
  List.Load();
  std::vector<std::string> Result;
  for (int I = 0; I < List.Count(); ++I) Result.push_back(List.Items(I).Name);
  return Result;
}

// The manager's rows when it opened; AWhileOpen acts on it, then it closes.
TRows Manage(TConnected& AC, const std::function<void(TDialogDriver&, HWND, HWND)>& AWhileOpen = nullptr) {
  TRows Rows;
  AC.Run(DispScheme, [&](TDialogDriver& D) {
    HWND W = D.WaitFor(TLang("sm.title"));
    if (!W) return;
    HWND List = ControlsOf(D, W, "SysListView32").at(0);
    Rows = ListRows(List);
    if (AWhileOpen) AWhileOpen(D, W, List);
    D.Click(W, TLang("sm.btn_close"));
    D.WaitGone(W);
  });
  return Rows;
}

// Selects the row named AName; false (a failure) when there is none.
bool SelectRow(TDialogDriver& D, HWND AList, const std::string& AName) {
  const std::vector<std::string> Rows = Names(ListRows(AList));
  const auto Found = std::find(Rows.begin(), Rows.end(), AName);
  if (Found == Rows.end()) {
    D.Fail("no row " + AName);
    return false;
  }
  ListSelect(AList, static_cast<int>(Found - Rows.begin()));
  return true;
}

// A scheme the other Excel adds shows in the picker and the manager, and
// survives a manager session that changes nothing (no write at all) and one
// that edits another scheme.
TEST(TwoExcels, SchemeAddedByTheOtherShowsAndSurvivesTheManager) {
  TConnected C;
  const std::string Sample = TLang("app.sample_name");
  OtherExcelSaves(C.SchemesIni(), [](TSchemeList& L) { L.Add().Name = "From the other Excel"; });
  const std::string Saved = ReadWholeFile(C.SchemesIni());

  C.Run(DispReplace, [](TDialogDriver& D) {
    if (HWND Picker = D.WaitFor(TLang("ss.title"))) D.Close(Picker);
  });
  const std::vector<std::string> Trace = C.AddIn.TraceFrom("DoBatchReplace begin");
  ASSERT_GE(Trace.size(), 2u);
  EXPECT_EQ(Trace[1], "DoBatchReplace got schemes n=2");

  EXPECT_EQ(Names(Manage(C)), (std::vector<std::string>{Sample, "From the other Excel"}));
  EXPECT_EQ(ReadWholeFile(C.SchemesIni()), Saved) << "a session without a change writes nothing";

  Manage(C, [&](TDialogDriver& D, HWND W, HWND List) {
    if (!SelectRow(D, List, Sample)) return;
    D.Click(W, TLang("sm.btn_edit"));
    HWND Editor = D.WaitFor(TLang("se.title"));
    if (!Editor) return;
    TypeText(ControlsOf(D, Editor, "Edit").at(0), "Renamed here");
    D.Click(Editor, TLang("common.ok"));
    D.WaitGone(Editor);
  });
  EXPECT_EQ(NamesInFile(C.SchemesIni()), (std::vector<std::string>{"Renamed here", "From the other Excel"}));
}

// The other Excel edits a scheme while the manager is open here; the
// deletion of another scheme made here keeps that edit. The same scheme
// edited in both keeps this edit, and the trace says so.
TEST(TwoExcels, EditByTheOtherSurvivesADeletionHere) {
  TConnected C("\xEF\xBB\xBF[Sch0]\r\nID=1\r\nName=Mine\r\n[Sch1]\r\nID=2\r\nName=Shared\r\n"
               "[Sch2]\r\nID=3\r\nName=Both\r\n");
  Manage(C, [&](TDialogDriver& D, HWND W, HWND List) {
    OtherExcelSaves(C.SchemesIni(), [](TSchemeList& L) {
      Named(L, "Shared")->Description = "edited by the other Excel";
      Named(L, "Both")->Description = "theirs";
    });
    if (!SelectRow(D, List, "Mine")) return;
    D.Click(W, TLang("sm.btn_delete"));
    test::AnswerMessage(D, TLang("sm.confirm_delete"), TLang("common.yes"));
    if (!SelectRow(D, List, "Both")) return;
    D.Click(W, TLang("sm.btn_edit"));
    HWND Editor = D.WaitFor(TLang("se.title"));
    if (!Editor) return;
    TypeText(ControlsOf(D, Editor, "Edit").at(0), "Both, renamed here");
    D.Click(Editor, TLang("common.ok"));
    D.WaitGone(Editor);
  });
  TSchemeList File(C.SchemesIni());
  File.Load();
  ASSERT_EQ(File.Count(), 2);
  EXPECT_EQ(File.Items(0).Name, "Shared");
  EXPECT_EQ(File.Items(0).Description, "edited by the other Excel");
  EXPECT_EQ(File.Items(1).Name, "Both, renamed here");
  EXPECT_EQ(File.Items(1).Description, "");
  const std::vector<std::string> Trace = C.AddIn.Trace();
  EXPECT_NE(std::find(Trace.begin(), Trace.end(), "scheme 3 was also changed by another program; this edit kept"),
            Trace.end());
}

// A data folder confirmed in the settings is the one the very next Batch
// Replace reads its CSV from; a folder without the sample gets it at once.
TEST(TwoExcels, NewDataFolderIsUsedByTheNextBatchReplace) {
  TConnected C;
  TTempDir NewData("新的 数据");
  WriteWholeFile(NewData.File(TLang("app.sample_csv")),
                 "\xEF\xBB\xBF" + TLang("app.sample_header") + "\r\n北京,Beijing from the new folder\r\n");
  auto ChooseDataDir = [&](const std::string& ADir) {
    C.Run(DispSettings, [&](TDialogDriver& D) {
      HWND W = D.WaitFor(TLang("cfg.title"));
      if (!W) return;
      TypeText(ControlsOf(D, W, "Edit").at(0), ADir);
      D.Click(W, TLang("common.ok"));
      D.WaitGone(W);
    });
  };
  ChooseDataDir(NewData.Path());
  EXPECT_NE(ReadWholeFile(NewData.File(TLang("app.sample_csv"))).find("Beijing from the new folder"), std::string::npos)
      << "a sample already there is left alone";

  C.Book->SetText(1, 1, "北京");
  C.Book->Select({fake::TArea{1, 1, 1, 1}});
  C.Run(DispReplace, [](TDialogDriver& D) {
    if (HWND Picker = D.WaitFor(TLang("ss.title"))) {
      D.PressKey(Picker, VK_RETURN);
      D.WaitGone(Picker);
    }
    if (HWND Options = D.WaitFor(TLang("ro.title"))) {
      D.Click(Options, TLang("common.ok"));
      D.WaitGone(Options);
    }
    if (HWND Done = D.WaitFor(TLang("app.replace_done"))) {
      D.Click(Done, TLang("common.ok"));
      D.WaitGone(Done);
    }
  });
  EXPECT_EQ(C.Book->Cell(1, 1).TextU(), "Beijing from the new folder");

  TTempDir Empty("空的 数据");
  ChooseDataDir(Empty.Path());
  EXPECT_TRUE(test::FileExists(Empty.File(TLang("app.sample_csv"))));
}

}  // namespace
}  // namespace mvn
