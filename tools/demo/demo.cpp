// The add-in's main job on a sample workbook held by the stand-in
// spreadsheet, the way a user runs it: the real MVN_ADDIN.dll is registered,
// created by its ProgID and connected as Excel 16 (or as Excel 11 with
// --toolbar), creates its sample scheme, and Batch Replace starts from the
// Ribbon's callback (or the toolbar button's Click event). A scripted user
// answers the picker and the options and reads the summary. It runs twice on
// the same cells: first as the options come (the first listed pair found in
// a cell is replaced), then with the box for every listed value checked.
// Prints the sheet before and after each run, the summaries and what the
// add-in traced.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/uComPtr.h"
#include "base/uUnicode.h"
#include "engine/uReplace.h"
#include "engine/uStrUtil.h"
#include "engine/uUtils.h"
#include "fakeexcel/FakeCommandBars.h"
#include "fakeexcel/FakeExcel.h"
#include "host/uComTypes.h"
#include "i18n/uTranslator.h"
#include "store/uWinFile.h"
#include "support/DialogDriver.h"

namespace {

using mvn::fake::TArea;
using mvn::fake::TCellKind;
using mvn::fake::TValue;

void Print(const std::string& AText) { std::fwrite(AText.data(), 1, AText.size(), stdout); }

std::string CellText(const mvn::fake::TCell& ACell) {
  std::string Text;
  switch (ACell.Kind()) {
    case TCellKind::Empty: break;
    case TCellKind::Text: Text = ACell.TextU(); break;
    case TCellKind::Number: Text = mvn::FloatToText(ACell.Value.Number); break;
    case TCellKind::Bool: Text = ACell.Value.Bool ? "TRUE" : "FALSE"; break;
    case TCellKind::Error: Text = "#ERROR"; break;
  }
  if (ACell.HasFormula()) Text = ACell.FormulaU() + " -> " + Text;
  return Text;
}

void PrintSheet(const mvn::fake::TWorkbook& ABook, const char* ATitle) {
  Print(std::string("\n") + ATitle + "\n");
  for (int32_t Row = 1; Row <= 6; ++Row) {
    std::string Line = "  ";
    Line += std::to_string(Row);
    Line += " |";
    for (int32_t Col = 1; Col <= 3; ++Col) {
      Line += ' ';
      Line += CellText(ABook.Cell(Row, Col));
      Line += " |";
    }
    Print(Line + "\n");
  }
}

// A fresh folder for the add-in: it keeps its files beside itself.
std::string PrepareAddInFolder() {
  wchar_t Temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, Temp);
  const std::string Dir = mvn::WideToUtf8(std::wstring(Temp) + L"Morvane demo\\");
  mvn::ForceDirectoriesU(Dir);
  for (const char* Name : {"schemes.ini", "settings.ini", "trace.log", "Data\\sample_city_names.csv",
                           "Data\\示例_地名中英替换.csv"})
    mvn::DeleteFileU(Dir + Name);
  if (!mvn::CopyFileU(MVN_ADDIN_DLL, Dir + "MVN_ADDIN.dll")) throw std::runtime_error("cannot copy the add-in DLL");
  return Dir;
}

// What regsvr32 does: load the DLL and ask it to register itself.
HMODULE RegisterAddIn(const std::string& ADllPath) {
  HMODULE Module = LoadLibraryW(mvn::Utf8ToWide(ADllPath).c_str());
  if (!Module) throw std::runtime_error("cannot load " + ADllPath);
  using TRegister = HRESULT(STDAPICALLTYPE*)();
  const auto Register = reinterpret_cast<TRegister>(reinterpret_cast<void*>(GetProcAddress(Module, "DllRegisterServer")));
  if (!Register || FAILED(Register())) throw std::runtime_error("DllRegisterServer failed");
  return Module;
}

void UnregisterAddIn(HMODULE AModule) {
  using TUnregister = HRESULT(STDAPICALLTYPE*)();
  const auto Unregister =
      reinterpret_cast<TUnregister>(reinterpret_cast<void*>(GetProcAddress(AModule, "DllUnregisterServer")));
  if (Unregister) Unregister();
}

// What Excel does: create the add-in by its ProgID.
mvn::TComPtr<mvn::IDTExtensibility2> CreateAddIn() {
  CLSID ClassID;
  if (FAILED(CLSIDFromProgID(L"Morvane.Connect", &ClassID))) throw std::runtime_error("Morvane.Connect is not registered");
  mvn::TComPtr<mvn::IDTExtensibility2> AddIn;
  if (FAILED(CoCreateInstance(ClassID, nullptr, CLSCTX_INPROC_SERVER, mvn::IID_IDTExtensibility2,
                              reinterpret_cast<void**>(AddIn.Put()))))
    throw std::runtime_error("cannot create Morvane.Connect");
  return AddIn;
}

void FillSampleWorkbook(mvn::fake::TWorkbook& ABook) {
  ABook.SetText(1, 1, "北京");
  ABook.SetText(1, 2, "从上海到杭州");
  ABook.SetNumber(1, 3, 42);
  ABook.SetText(2, 1, "天津");
  ABook.SetFormula(2, 2, "=A1", TValue::OfText("北京"));
  ABook.SetText(2, 3, "成都 / 重庆");
  ABook.SetText(5, 1, "南京路");
  ABook.SetText(6, 1, "西安");
  ABook.Select({TArea{1, 1, 2, 3}, TArea{5, 1, 2, 1}});
}

// The scripted user: picks the first scheme of the picker, keeps the options
// as they are (or, with EveryValue, checks the box for every listed value),
// and reads the summary before closing it.
struct TScriptedUser {
  bool EveryValue = false;
  std::string Picked;
  std::string Summary;

  mvn::test::TDialogDriver::TScript Script() {
    return [this](mvn::test::TDialogDriver& D) {
      if (HWND Picker = D.WaitFor(mvn::TLang("ss.title"))) {
        Picked = D.Title(Picker);
        D.PressKey(Picker, VK_RETURN);
        D.WaitGone(Picker);
      }
      if (HWND Options = D.WaitFor(mvn::TLang("ro.title"))) {
        if (EveryValue) D.Click(Options, mvn::TLang("ro.replace_all"));
        D.Click(Options, mvn::TLang("common.ok"));
        D.WaitGone(Options);
      }
      if (HWND Done = D.WaitFor(mvn::TLang("app.replace_done"))) {
        // The summary's text, not the captions of its buttons.
        for (const auto& Child : D.Children(Done))
          if (Child.ClassName != "Button") Summary += Child.Text;
        D.Click(Done, mvn::TLang("common.ok"));
        D.WaitGone(Done);
      }
    };
  }
};

// Excel's click: the Ribbon's onAction callback by its name, or the
// toolbar button's Click event through its connection point.
void ClickBatchReplace(const mvn::TComPtr<mvn::IDTExtensibility2>& AAddIn, mvn::fake::TWorkbook& ABook,
                       bool AToolbar) {
  if (AToolbar) {
    Print("Clicking the toolbar's first button (" + ABook.CommandBars().Find("Morvane")->Controls[0]->CaptionU() +
          ")\n");
    if (ABook.CommandBars().Fire("Morvane", 0) != 1) throw std::runtime_error("the button has no advised sink");
    return;
  }
  mvn::TComPtr<IDispatch> Ribbon;
  if (FAILED(AAddIn->QueryInterface(mvn::IID_IRibbonExtensibility, reinterpret_cast<void**>(Ribbon.Put()))))
    throw std::runtime_error("the add-in offers no Ribbon");
  LPOLESTR Name = const_cast<LPOLESTR>(L"OnRibbonReplace");
  DISPID Id = 0;
  if (FAILED(Ribbon->GetIDsOfNames(IID_NULL, &Name, 1, LOCALE_USER_DEFAULT, &Id)))
    throw std::runtime_error("the Ribbon does not know OnRibbonReplace");
  Print("Invoking the Ribbon's OnRibbonReplace (dispatch identifier " + std::to_string(Id) + ")\n");
  DISPPARAMS None{};
  Ribbon->Invoke(Id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &None, nullptr, nullptr, nullptr);
}

// One Batch Replace as the scripted user answers it, and what it did.
void RunOnce(const mvn::TComPtr<mvn::IDTExtensibility2>& AAddIn, mvn::fake::TWorkbook& ABook, bool AToolbar,
             bool AEveryValue) {
  ABook.ResetCalls();
  TScriptedUser User;
  User.EveryValue = AEveryValue;
  mvn::test::TDialogDriver Driver(User.Script(), 20000);
  ClickBatchReplace(AAddIn, ABook, AToolbar);
  const std::string Failures = Driver.Finish();
  if (!Failures.empty()) throw std::runtime_error("the scripted user met something unexpected:\n" + Failures);

  Print("\nThe scripted user chose the first scheme in \"" + User.Picked + "\" and " +
        (AEveryValue ? "checked the box for every listed value.\n" : "confirmed the options as they were.\n"));
  PrintSheet(ABook, AEveryValue ? "After (every listed value in a cell):" : "After (the first listed pair found in a cell):");
  Print("\nThe summary window said:\n" + User.Summary + "\n");
  Print("Host calls: " + std::to_string(ABook.CountCalls("Value2", mvn::fake::TCallKind::Get)) + " value reads, " +
        std::to_string(ABook.CountCalls("Value2", mvn::fake::TCallKind::Put)) +
        " value writes (the formula in B2 was spared)\n");
}

int Run(bool AToolbar) {
  const std::string AddInDir = PrepareAddInFolder();
  const HMODULE Module = RegisterAddIn(AddInDir + "MVN_ADDIN.dll");
  Print("Registered " + AddInDir + "MVN_ADDIN.dll as Morvane.Connect\n");

  auto Book = std::make_shared<mvn::fake::TWorkbook>();
  Book->SetVersion(AToolbar ? "11.0" : "16.0");
  FillSampleWorkbook(*Book);
  const mvn::TAutoObject Excel(mvn::TComPtr<IDispatch>::Attach(mvn::fake::CreateApplication(Book)));

  {
    const mvn::TComPtr<mvn::IDTExtensibility2> AddIn = CreateAddIn();
    AddIn->OnConnection(Excel.Get(), 0, nullptr, nullptr);
    Print(std::string("Connected as Excel ") + (AToolbar ? "11.0: the toolbar" : "16.0: the Ribbon") +
          "\nSelection: A1:C2, A5:A6 (" + std::to_string(mvn::SelectionCellCount(Excel)) + " cells)\n");
    PrintSheet(*Book, "Before:");
    for (bool EveryValue : {false, true}) {
      if (EveryValue) {
        FillSampleWorkbook(*Book);
        Print("\nThe same cells again, with \"" + mvn::TLang("ro.replace_all") + "\" checked:\n");
      }
      RunOnce(AddIn, *Book, AToolbar, EveryValue);
    }
    AddIn->OnDisconnection(0, nullptr);
  }
  UnregisterAddIn(Module);

  std::string Trace;
  mvn::ReadFileBytesU(AddInDir + "trace.log", Trace);
  Print("\nThe add-in's trace.log:\n" + Trace);
  return 0;
}

}  // namespace

int main(int AArgc, char** AArgv) {
  _setmode(_fileno(stdout), _O_BINARY);
  CoInitialize(nullptr);
  const bool Toolbar = AArgc > 1 && std::string(AArgv[1]) == "--toolbar";
  int Result = 1;
  try {
    Result = Run(Toolbar);
  } catch (const mvn::Exception& E) {
    Print(std::string(E.ClassName()) + ": " + E.Message() + "\n");
  } catch (const std::exception& E) {
    Print(std::string("error: ") + E.what() + "\n");
  }
  CoUninitialize();
  return Result;
}
