// The add-in DLL as Excel meets it: registered, created through COM,
// connected to a stand-in Excel and disconnected. Every test works on its
// own copy of the DLL in a fresh folder, because the DLL keeps its files
// (trace.log, schemes.ini, settings.ini, Data\) beside itself.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/uComPtr.h"
#include "base/uUnicode.h"
#include "fakeexcel/FakeCommandBars.h"
#include "fakeexcel/FakeExcel.h"
#include "host/uComTypes.h"
#include "i18n/uTranslator.h"
#include "support/AddInHarness.h"
#include "support/DialogDriver.h"
#include "support/TestSupport.h"

namespace mvn {
namespace {

using test::FakeExcel;
using test::FileExists;
using test::NoWindow;
using test::ReadWholeFile;
using test::TAddInCopy;
using test::TAnswer;
using test::TComApartment;
using test::TDllFunc;
using test::TDllGetClassObject;
using test::TFailAt;
using test::TIsConnected;
using test::TDialogDriver;
using test::TTempDir;
using test::WriteWholeFile;

// Reads a string value under HKEY_CLASSES_ROOT, the key's default value when AName is null. A
// missing key, a value that is not REG_SZ or one longer than the buffer all give nullopt, so an
// EXPECT_EQ against a wide string fails instead of crashing.
std::optional<std::wstring> RegValue(const std::wstring& AKey, const wchar_t* AName = nullptr) {
  wchar_t Buffer[1024];
  // RegGetValueW takes the size in bytes, so this is 2048 for the 1024 wide characters.
  DWORD Size = sizeof Buffer;
  if (RegGetValueW(HKEY_CLASSES_ROOT, AKey.c_str(), AName, RRF_RT_REG_SZ, nullptr, Buffer, &Size) != ERROR_SUCCESS)
    return std::nullopt;
  // With RRF_RT_REG_SZ, RegGetValueW leaves the text null-terminated, so the buffer can be read as
  // a C string.
  return std::wstring(Buffer);
}

// The add-in's CLSID in registry form, braces included, to compare with the values the DLL
// registers. Forty characters hold the 38 of the text plus its terminator.
std::wstring ClsidText() {
  wchar_t Buffer[40];
  StringFromGUID2(CLSID_MVNAddIn, Buffer, 40);
  return Buffer;
}

// The exact trace of a first connection to a version 16 Excel, line by line and in order. Any
// trace line that OnConnection adds, drops or moves makes the comparison below fail. "mods=3
// vk=82" is the default hotkey, Ctrl+Alt+R.
const std::vector<std::string> CRibbonConnection = {
    "OnConnection begin, mode=1",
    "  step: InitializeLCL",
    "  step: LCL initialized",
    "  step: DataDir",
    "  step: DataDir ok",
    "  step: store Application",
    "  step: DispatchToVariant",
    "  step: app variant ok",
    "  step: get Excel version",
    "Excel version=16",
    "Using IRibbonExtensibility (Excel 2007+)",
    "  step: purge legacy CommandBar (Ribbon UI)",
    "  tb: purge: begin",
    "  tb: delbars: count=4",
    "  tb: delbars: done",
    "  tb: purge: end",
    "  tb: destroy: skip (nothing created)",
    "legacy CommandBar purged (FToolbar=nil for 2007+)",
    "  step: GetSchemes",
    "  step: CreateSampleData",
    "sample data ensured",
    "  step: GetSettings",
    "  step: RegisterHotKey",
    "HotKey registered: mods=3 vk=82",
    "OnConnection done",
};

// The matching trace of a mode 1 disconnection after a Ribbon connection; no toolbar is freed
// because none was built.
const std::vector<std::string> CDisconnection = {
    "OnDisconnection begin, mode=1", "HotKey unregistered",      "  step: hotkey unregistered",
    "  step: release app begin",     "  step: release app done", "OnDisconnection done",
};

// The sample's file name follows the UI locale: only the code "zh" gets the Chinese name. Tests
// call this instead of spelling a name out.
std::string SampleCsvName() { return LocaleCode() == "zh" ? "示例_地名中英替换.csv" : "sample_city_names.csv"; }

// Registration, creation by ProgID and the whole connection, as Excel does
// it, then unregistration.
TEST(AddInServer, RegistersConnectsAndUnregistersLikeExcel) {
  TAddInCopy AddIn(MVN_ADDIN_DLL);
  AddIn.Load();
  ASSERT_EQ(AddIn.Call("DllRegisterServer"), S_OK);

  const std::wstring Clsid = ClsidText();
  const std::wstring ClassKey = L"CLSID\\" + Clsid;
  // The class points at this test's own copy of the DLL, so COM loads that copy and not the build
  // output.
  EXPECT_EQ(RegValue(ClassKey + L"\\InprocServer32"), Utf8ToWide(AddIn.Path()));
  // Apartment: COM calls each object only on the thread that created it.
  EXPECT_EQ(RegValue(ClassKey + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(RegValue(ClassKey), L"Morvane");
  // Two ProgIDs are registered and both lead to the same CLSID; the creation below goes through
  // the short one.
  EXPECT_EQ(RegValue(ClassKey + L"\\ProgID"), L"MVN_ADDIN.Morvane.Connect");
  EXPECT_EQ(RegValue(L"MVN_ADDIN.Morvane.Connect"), L"Morvane");
  EXPECT_EQ(RegValue(L"MVN_ADDIN.Morvane.Connect\\CLSID"), Clsid);
  EXPECT_EQ(RegValue(L"Morvane.Connect"), L"Morvane");
  EXPECT_EQ(RegValue(L"Morvane.Connect\\CLSID"), Clsid);

  {
    // The apartment is declared before the workbook, Excel and the add-in, so all of them are
    // released before COM is shut down at the end of this block.
    TComApartment Apartment;
    CLSID FromProgID{};
    ASSERT_EQ(CLSIDFromProgID(L"Morvane.Connect", &FromProgID), S_OK);
    EXPECT_TRUE(IsEqualCLSID(FromProgID, CLSID_MVNAddIn));

    auto Book = std::make_shared<fake::TWorkbook>();
    Book->SetVersion("16.0");
    TComPtr<IDispatch> Excel = FakeExcel(Book);
    // The connection must open no window; Finish returns an empty text when none appeared.
    TDialogDriver Driver(&NoWindow);
    {
      TComPtr<IDTExtensibility2> Ext;
      // CLSCTX_INPROC_SERVER makes COM load the DLL from the InprocServer32 path checked above.
      ASSERT_EQ(CoCreateInstance(FromProgID, nullptr, CLSCTX_INPROC_SERVER, IID_IDTExtensibility2,
                                 reinterpret_cast<void**>(Ext.Put())),
                S_OK);
      ASSERT_TRUE(Ext);
      // The second argument is the connect mode, echoed by the trace as "mode=1".
      EXPECT_EQ(Ext->OnConnection(Excel.Get(), 1, nullptr, nullptr), S_OK);
      EXPECT_EQ(AddIn.TraceFrom("OnConnection begin, mode=1"), CRibbonConnection);
      EXPECT_EQ(Ext->OnDisconnection(1, nullptr), S_OK);
      EXPECT_EQ(AddIn.TraceFrom("OnDisconnection begin, mode=1"), CDisconnection);
    }
    // The Destroy lines appear only here: the inner block's closing brace dropped the last
    // reference to the add-in.
    EXPECT_EQ(AddIn.TraceFrom("AddIn.Destroy begin"),
              (std::vector<std::string>{"AddIn.Destroy begin", "  step(d): release app", "AddIn.Destroy done"}));
    EXPECT_EQ(Driver.Finish(), "");

    // The first run's sample, in the locale's language.
    const std::string Csv = ReadWholeFile(AddIn.DataFile(SampleCsvName()));
    // The sample CSV starts with the UTF-8 byte-order mark.
    EXPECT_EQ(Csv.substr(0, 3), "\xEF\xBB\xBF");
    // The header comes from the translation; the first data row is the same in both languages.
    EXPECT_NE(Csv.find(TLang("app.sample_header") + "\r\n北京,Beijing\r\n"), std::string::npos);
    const std::string Schemes = ReadWholeFile(AddIn.Dir() + "schemes.ini");
    // schemes.ini holds the sample scheme under its translated name and refers to the sample CSV.
    EXPECT_NE(Schemes.find(TLang("app.sample_name")), std::string::npos);
    EXPECT_NE(Schemes.find(SampleCsvName()), std::string::npos);
  }

  ASSERT_EQ(AddIn.Call("DllUnregisterServer"), S_OK);
  // A second unregistration, with the keys already gone, must still succeed.
  ASSERT_EQ(AddIn.Call("DllUnregisterServer"), S_OK);
  // Every key written by the registration is gone afterwards, the CLSID key itself included.
  for (const std::wstring& Key : {ClassKey + L"\\InprocServer32", ClassKey + L"\\ProgID", ClassKey,
                                  std::wstring(L"MVN_ADDIN.Morvane.Connect\\CLSID"),
                                  std::wstring(L"MVN_ADDIN.Morvane.Connect"),
                                  std::wstring(L"Morvane.Connect\\CLSID"), std::wstring(L"Morvane.Connect")}) {
    HKEY Key2 = nullptr;
    // Opening fails when the key is absent. On an unexpected success the handle is closed below.
    EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, Key.c_str(), 0, KEY_READ, &Key2), ERROR_SUCCESS)
        << WideToUtf8(Key) << " is still there";
    if (Key2) RegCloseKey(Key2);
  }
}

TEST(AddInServer, ClassObjectAndInterfaces) {
  TAddInCopy AddIn(MVN_ADDIN_DLL);
  AddIn.Load();
  auto GetClassObject = AddIn.Proc<TDllGetClassObject>("DllGetClassObject");
  // Obj starts as a non-null value, so the check that follows shows the call wrote null on
  // failure.
  void* Obj = reinterpret_cast<void*>(1);

  // IID_IDispatch serves as a CLSID that this DLL does not serve.
  const CLSID Other = IID_IDispatch;  // any CLSID but ours
  EXPECT_EQ(GetClassObject(Other, IID_IClassFactory, &Obj), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(Obj, nullptr);
  EXPECT_EQ(AddIn.Trace(),
            (std::vector<std::string>{"DllGetClassObject enter", "DllGetClassObject -> 0x80040111"}));
  EXPECT_EQ(GetClassObject(CLSID_MVNAddIn, IID_IDispatch, &Obj), E_NOINTERFACE);
  EXPECT_EQ(Obj, nullptr);
  // A null out pointer gives E_POINTER whatever the CLSID, so the pointer is checked before the
  // class.
  EXPECT_EQ(GetClassObject(CLSID_MVNAddIn, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(GetClassObject(Other, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(AddIn.Call("DllCanUnloadNow"), S_FALSE);

  // Cleared so that the next comparison holds only the lines of the successful call.
  AddIn.ClearTrace();
  TComPtr<IClassFactory> Factory = AddIn.Factory();
  EXPECT_EQ(AddIn.Trace(), (std::vector<std::string>{"DllGetClassObject enter", "DllGetClassObject -> 0x00000000"}));

  // An unlock needs a lock before it.
  TComApartment Apartment;
  // The lock count never goes below zero: an unlock without a matching lock gives E_UNEXPECTED,
  // before and after a balanced pair.
  EXPECT_EQ(Factory->LockServer(FALSE), E_UNEXPECTED);
  EXPECT_EQ(Factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(Factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(Factory->LockServer(FALSE), E_UNEXPECTED);

  TComPtr<IUnknown> First, Second, Aggregated;
  ASSERT_EQ(Factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(First.Put())), S_OK);
  ASSERT_EQ(Factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(Second.Put())), S_OK);
  // Each CreateInstance makes a new object.
  EXPECT_NE(First.Get(), Second.Get());
  // An outer unknown asks for aggregation, which is refused, and the out pointer stays empty.
  EXPECT_EQ(Factory->CreateInstance(First.Get(), IID_IUnknown, reinterpret_cast<void**>(Aggregated.Put())),
            CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(Aggregated);
  EXPECT_EQ(Factory->CreateInstance(nullptr, IID_IClassFactory, &Obj), E_NOINTERFACE);
  EXPECT_EQ(Obj, nullptr);

  // IRibbonExtensibility and IDispatch both give the one ribbon object.
  struct TCase {
    IID Iid;
    HRESULT Result;
    const char* Trace;
    const char* Answer;
  };
  const TCase Cases[] = {
      {IID_IDTExtensibility2, S_OK, "{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}", "  -> 00000000"},
      {IID_ISupportErrorInfo, S_OK, "{DF0B3D60-548F-101B-8E65-08002B2BD119}", "  -> 00000000"},
      {IID_IRibbonExtensibility, S_OK, "{000C0396-0000-0000-C000-000000000046}", "  -> 00000000 (RibbonObj)"},
      {IID_IDispatch, S_OK, "{00020400-0000-0000-C000-000000000046}", "  -> 00000000 (RibbonObj)"},
      {IID_IClassFactory, E_NOINTERFACE, "{00000001-0000-0000-C000-000000000046}", "  -> 80004002"},
  };
  std::vector<IUnknown*> Ribbons;
  for (const TCase& Case : Cases) {
    AddIn.ClearTrace();
    TComPtr<IUnknown> Answer;
    // Each QueryInterface traces two lines: the requested ID, then the result, marked
    // "(RibbonObj)" when the answer is the ribbon object.
    EXPECT_EQ(First->QueryInterface(Case.Iid, reinterpret_cast<void**>(Answer.Put())), Case.Result) << Case.Trace;
    EXPECT_EQ(static_cast<bool>(Answer), Case.Result == S_OK) << Case.Trace;
    EXPECT_EQ(AddIn.Trace(), (std::vector<std::string>{std::string("QI ") + Case.Trace, Case.Answer}));
    // The ribbon answers are collected to compare their identity below.
    if (std::string(Case.Answer).find("RibbonObj") != std::string::npos) Ribbons.push_back(Answer.Get());
  }
  ASSERT_EQ(Ribbons.size(), 2u);
  // IRibbonExtensibility and IDispatch both return the one ribbon object.
  EXPECT_EQ(Ribbons[0], Ribbons[1]);
  TComPtr<ISupportErrorInfo> ErrorInfo;
  ASSERT_EQ(First->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(ErrorInfo.Put())), S_OK);
  // The add-in reports error information for IDTExtensibility2 and answers S_FALSE for the Ribbon
  // interface.
  EXPECT_EQ(ErrorInfo->InterfaceSupportsErrorInfo(IID_IDTExtensibility2), S_OK);
  EXPECT_EQ(ErrorInfo->InterfaceSupportsErrorInfo(IID_IRibbonExtensibility), S_FALSE);
}

// Excel's version decides between the Ribbon and the toolbar; a version
// that cannot be read or understood means the toolbar, never an error.
TEST(AddInConnection, VersionSelectsRibbonOrToolbar) {
  TAddInCopy AddIn(MVN_ADDIN_DLL);
  AddIn.Load();
  struct TCase {
    const char* Version;  // nullptr: the property fails
    int Major;
  };
  // "16" without a dot, "x.0" and a failing property all fall back to major version 11, the
  // toolbar; 12.0 is the lowest that gets the Ribbon.
  const TCase Cases[] = {{"16.0", 16}, {"12.0", 12}, {"11.0", 11}, {"16", 11}, {"x.0", 11}, {nullptr, 11}};
  TDialogDriver Driver(&NoWindow);
  for (const TCase& Case : Cases) {
    const std::string Name = Case.Version ? Case.Version : "(fails)";
    auto Book = std::make_shared<fake::TWorkbook>();
    // A null Version makes the property fail instead of setting a value.
    if (Case.Version) Book->SetVersion(Case.Version);
    Book->SetVersionFails(!Case.Version);
    TComPtr<IDispatch> Excel = FakeExcel(Book);
    // Each case uses a new add-in object of the same loaded DLL.
    TComPtr<IDTExtensibility2> Ext = AddIn.CreateAddIn();
    ASSERT_TRUE(Ext);
    EXPECT_EQ(Ext->OnConnection(Excel.Get(), 1, nullptr, nullptr), S_OK) << Name;
    std::vector<std::string> Trace = AddIn.TraceFrom("OnConnection begin, mode=1");
    // At least 13 lines, so that indices 9 to 11 below exist.
    ASSERT_GE(Trace.size(), 13u) << Name;
    // Nine fixed step lines always come before the version line, as in CRibbonConnection.
    EXPECT_EQ(Trace[9], "Excel version=" + std::to_string(Case.Major)) << Name;
    const auto Has = [&Trace](const std::string& ALine) {
      return std::find(Trace.begin(), Trace.end(), ALine) != Trace.end();
    };
    if (Case.Major >= 12) {
      EXPECT_EQ(Trace[10], "Using IRibbonExtensibility (Excel 2007+)") << Name;
      EXPECT_TRUE(Has("legacy CommandBar purged (FToolbar=nil for 2007+)")) << Name;
      // The Ribbon path leaves no bar named Morvane; the toolbar path leaves exactly one.
      EXPECT_EQ(Book->CommandBars().CountNamed("Morvane"), 0u) << Name;
    } else {
      EXPECT_EQ(Trace[10], "Using CommandBar (Excel 2003)") << Name;
      EXPECT_EQ(Trace[11], "  step: create CommandBar") << Name;
      EXPECT_TRUE(Has("toolbar created, buttons=6")) << Name;
      EXPECT_EQ(Book->CommandBars().CountNamed("Morvane"), 1u) << Name;
    }
    EXPECT_EQ(Trace.back(), "OnConnection done") << Name;

    // In mode 2 as well, the toolbar is freed only when the connection built one.
    EXPECT_EQ(Ext->OnDisconnection(2, nullptr), S_OK);
    Trace = AddIn.TraceFrom("OnDisconnection begin, mode=2");
    const bool FreedToolbar = std::find(Trace.begin(), Trace.end(), "  step: free toolbar end") != Trace.end();
    EXPECT_EQ(FreedToolbar, Case.Major < 12) << Name;
    EXPECT_EQ(Trace.back(), "OnDisconnection done") << Name;
  }
  EXPECT_EQ(Driver.Finish(), "");
}

// The process-wide scheme list is loaded once: a second connection neither
// reloads schemes.ini nor adds the sample scheme again. A disconnection
// saves only what this process changed: a list that another Excel saved
// meanwhile stays as that one left it.
TEST(AddInConnection, SecondConnectionReloadsNothingAndSavesOnlyItsChanges) {
  // The seam build is needed for MvnTestAddScheme.
  TAddInCopy AddIn(MVN_ADDIN_SEAM_DLL);
  AddIn.Load();
  auto Book = std::make_shared<fake::TWorkbook>();
  TComPtr<IDispatch> Excel = FakeExcel(Book);
  const std::string SchemesIni = AddIn.Dir() + "schemes.ini";
  {
    TDialogDriver Driver(&NoWindow);
    TComPtr<IDTExtensibility2> Ext = AddIn.CreateAddIn();
    ASSERT_EQ(Ext->OnConnection(Excel.Get(), 1, nullptr, nullptr), S_OK);
    ASSERT_EQ(Ext->OnDisconnection(1, nullptr), S_OK);
    // The first disconnection has written schemes.ini.
    ASSERT_TRUE(FileExists(SchemesIni));

    // Behind the add-in's back: another scheme list, and no sample CSV.
    WriteWholeFile(SchemesIni, "\xEF\xBB\xBF");
    ASSERT_TRUE(DeleteFileW(Utf8ToWide(AddIn.DataFile(SampleCsvName())).c_str()));

    TComPtr<IDTExtensibility2> Second = AddIn.CreateAddIn();
    ASSERT_EQ(Second->OnConnection(Excel.Get(), 1, nullptr, nullptr), S_OK);
    EXPECT_EQ(AddIn.TraceFrom("OnConnection begin, mode=1").back(), "OnConnection done");
    // The list is not reloaded, but the sample CSV is checked again and written anew.
    EXPECT_TRUE(FileExists(AddIn.DataFile(SampleCsvName()))) << "the sample CSV is created again";
    ASSERT_EQ(Second->OnDisconnection(1, nullptr), S_OK);
    Second.Reset();
    // This connection changed nothing in the list, so nothing was saved even though the list in
    // memory still holds the sample scheme.
    EXPECT_EQ(ReadWholeFile(SchemesIni), "\xEF\xBB\xBF") << "nothing changed here: the other list stays";

    TComPtr<IDTExtensibility2> Third = AddIn.CreateAddIn();
    ASSERT_EQ(Third->OnConnection(Excel.Get(), 1, nullptr, nullptr), S_OK);
    // The change made in memory is what makes this disconnection save.
    AddIn.Proc<void (*)(const char*)>("MvnTestAddScheme")("Added here");
    ASSERT_EQ(Third->OnDisconnection(1, nullptr), S_OK);
    // end()[-2] is the line just before "OnDisconnection done".
    EXPECT_EQ(AddIn.TraceFrom("OnDisconnection begin, mode=1").end()[-2], "schemes.ini saved");
    EXPECT_NE(ReadWholeFile(SchemesIni).find("Name=Added here"), std::string::npos);
    EXPECT_EQ(Driver.Finish(), "");
  }
  // Read after the driver's block, then compared after the DLL is freed.
  const std::string Saved = ReadWholeFile(SchemesIni);
  AddIn.Unload();
  EXPECT_EQ(ReadWholeFile(SchemesIni), Saved) << "unloading writes nothing";
}

// A schemes.ini that is there but cannot be read (held without sharing by
// another program, or over the size limit) is never written over: not by
// the sample step, not at the disconnection, not at the last release, not
// when the DLL unloads. Meanwhile the commands are told why the list is
// missing, and the list is read as soon as the file can be read again.
TEST(AddInConnection, UnreadableSchemeFileIsNeverOverwritten) {
  const std::string TwoSchemes =
      "\xEF\xBB\xBF[Sch0]\r\nID=1\r\nName=First\r\nCsvFile=a.csv\r\n"
      "[Sch1]\r\nID=2\r\nName=Second\r\nCsvFile=b.csv\r\nMatchMode=whole\r\n";
  std::string Oversized = TwoSchemes;
  // One byte more than 16777216; the padding turns into a comment line.
  Oversized.resize(16777217, '#');  // the rest is one comment line
  struct TCase {
    const char* Name;
    // A reference: the cases bind to TwoSchemes and Oversized, which outlive the loop.
    const std::string& Bytes;
    bool Lock;
    bool SampleThere;
    const char* Reason;
  };
  const TCase Cases[] = {
      {"locked", TwoSchemes, true, false, "store.file_locked"},
      {"locked, sample CSV there", TwoSchemes, true, true, "store.file_locked"},
      {"over 16 MiB", Oversized, false, false, "store.file_too_large"},
  };
  for (const TCase& Case : Cases) {
    TAddInCopy AddIn(MVN_ADDIN_SEAM_DLL);
    AddIn.Load();
    const std::string SchemesIni = AddIn.Dir() + "schemes.ini";
    WriteWholeFile(SchemesIni, Case.Bytes);
    // With the sample CSV already there, the sample step still must not write schemes.ini.
    if (Case.SampleThere) {
      ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(AddIn.Dir() + "Data").c_str(), nullptr));
      WriteWholeFile(AddIn.DataFile(SampleCsvName()), "Source,Target\r\n");
    }
    const auto Require = AddIn.Proc<int (*)(char*, int)>("MvnTestRequireSchemes");
    char Message[1024] = {};
    {
      // The lock is held through the whole connection and released at this block's closing brace,
      // before the file is compared.
      auto Lock = Case.Lock ? std::make_unique<test::TLockedFile>(SchemesIni) : nullptr;
      // A lock that failed would leave the case testing nothing.
      ASSERT_TRUE(!Lock || Lock->Valid());
      auto Book = std::make_shared<fake::TWorkbook>();
      TComPtr<IDispatch> Excel = FakeExcel(Book);
      TDialogDriver Driver(&NoWindow);
      TComPtr<IDTExtensibility2> Ext = AddIn.CreateAddIn();
      ASSERT_EQ(Ext->OnConnection(Excel.Get(), 1, nullptr, nullptr), S_OK) << Case.Name;
      EXPECT_EQ(AddIn.TraceFrom("OnConnection begin, mode=1").back(), "OnConnection done") << Case.Name;
      EXPECT_EQ(Require(Message, sizeof Message), -1) << Case.Name;
      // The message is the translated prefix, the file's path, CRLF and the translated reason.
      EXPECT_EQ(Message, TLang("store.schemes_unreadable") + SchemesIni + "\r\n" + TLang(Case.Reason)) << Case.Name;
      const std::vector<std::string> Trace = AddIn.Trace();
      EXPECT_NE(std::find(Trace.begin(), Trace.end(),
                          "schemes.ini could not be read, nothing loaded or saved: " + SchemesIni + ": " +
                              TLang(Case.Reason)),
                Trace.end())
          << Case.Name;
      EXPECT_EQ(Ext->OnDisconnection(1, nullptr), S_OK);
      // The last release must not write the file either.
      Ext.Reset();
      EXPECT_EQ(Driver.Finish(), "") << Case.Name;
    }
    EXPECT_EQ(ReadWholeFile(SchemesIni), Case.Bytes) << Case.Name;
    if (Case.Lock) {
      // The lock is gone: the next request reads the file.
      EXPECT_EQ(Require(Message, sizeof Message), 2) << Case.Name;
      EXPECT_EQ(AddIn.Trace().back(), "schemes.ini read at a later attempt") << Case.Name;
    }
    AddIn.Unload();
    // Unloading the DLL leaves the bytes as they were.
    EXPECT_EQ(ReadWholeFile(SchemesIni), Case.Bytes) << Case.Name;
  }
}

// A sample CSV that cannot be written is reported, and the connection goes
// on. The report waits: while Excel starts, until OnStartupComplete; for a
// connection after start-up, until the first command, which it comes
// before; for an Excel running invisible, for ever: it is only traced.
TEST(AddInConnection, UnwritableSampleShowsErrorAndCompletes) {
  // The three moments at which the sample failure can be reported.
  enum TWhen { wStartup, wFirstCommand, wInvisible };
  for (const TWhen When : {wStartup, wFirstCommand, wInvisible}) {
    SCOPED_TRACE(int(When));
    TAddInCopy AddIn(MVN_ADDIN_DLL);
    AddIn.Load();
    // A folder in the way of the sample file.
    ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(AddIn.Dir() + "Data").c_str(), nullptr));
    // A folder at the sample's path makes writing that file fail.
    ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(AddIn.DataFile(SampleCsvName())).c_str(), nullptr));
    auto Book = std::make_shared<fake::TWorkbook>();
    Book->SetVisible(When != wInvisible);
    TComPtr<IDispatch> Excel = FakeExcel(Book);
    TComPtr<IDTExtensibility2> Ext = AddIn.CreateAddIn();
    // Mode 0 is the connection after start-up; mode 1 is the one while Excel starts.
    const LONG Mode = When == wFirstCommand ? 0 : 1;
    {
      TDialogDriver Quiet(&NoWindow);
      EXPECT_EQ(Ext->OnConnection(Excel.Get(), Mode, nullptr, nullptr), S_OK);
      // Whatever the case, the connection itself shows nothing.
      EXPECT_EQ(Quiet.Finish(), "");
    }
    EXPECT_EQ(AddIn.TraceFrom("OnConnection begin, mode=" + std::to_string(Mode)).back(), "OnConnection done");
    std::string Expected = TLang("gl.sample_fail_write");
    // Only the first "%s" of the translation is replaced, with the sample's path.
    Expected.replace(Expected.find("%s"), 2, AddIn.DataFile(SampleCsvName()));
    std::string Texts;
    // For an invisible Excel no window is answered; otherwise the failure dialog is answered and
    // its texts kept. In the first-command case the About window follows and is closed.
    TDialogDriver Driver([&](TDialogDriver& D) {
      if (When == wInvisible) return;
      TAnswer Answer;
      Answer.Script(TLang("gl.sample_fail_title"))(D);
      Texts = Answer.Texts;
      if (When != wFirstCommand) return;
      if (HWND About = D.WaitFor(TLang("about.title"))) D.Close(About);
    });
    if (When == wFirstCommand) {
      TComPtr<IDispatch> Ribbon;
      ASSERT_EQ(Ext->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(Ribbon.Put())), S_OK);
      DISPPARAMS None{};
      // 1004 is the About callback; the pending report must come before its window.
      EXPECT_EQ(Ribbon->Invoke(1004, IID_NULL, 1033, DISPATCH_METHOD, &None, nullptr, nullptr, nullptr), S_OK);
    } else {
      EXPECT_EQ(Ext->OnStartupComplete(nullptr), S_OK);
    }
    EXPECT_EQ(Driver.Finish(), "");
    if (When == wInvisible) {
      const std::vector<std::string> Trace = AddIn.Trace();
      const std::string Line = "dialog not shown, Excel is invisible: " + TLang("gl.sample_fail_title") + ": " +
                               Expected;
      EXPECT_NE(std::find(Trace.begin(), Trace.end(), Line), Trace.end());
    } else {
      EXPECT_NE(Texts.find(Expected), std::string::npos) << Texts;
    }
    // Without its CSV, no sample scheme is added, so schemes.ini is never written.
    EXPECT_FALSE(FileExists(AddIn.Dir() + "schemes.ini")) << "no sample scheme without its CSV";
    EXPECT_EQ(Ext->OnDisconnection(1, nullptr), S_OK);
  }
}

// An error inside the connection sequence ends in a trace line, S_OK and,
// once Excel has started, one dialog, and leaves the add-in unconnected.
TEST(AddInConnection, ErrorInSequenceShowsOneDialogAndReturnsOk) {
  TAddInCopy AddIn(MVN_ADDIN_SEAM_DLL);
  AddIn.Load();
  auto Book = std::make_shared<fake::TWorkbook>();
  TComPtr<IDispatch> Excel = FakeExcel(Book);
  const auto IsConnected = AddIn.Proc<TIsConnected>("MvnTestIsConnected");

  for (const char* Step : {"  step: GetSettings", "  step: GetSchemes"}) {
    // The seam throws ETestFault when the connection reaches this step's trace line.
    AddIn.Proc<TFailAt>("MvnTestFailAt")(Step);
    TComPtr<IDTExtensibility2> Ext = AddIn.CreateAddIn();
    {
      // The failing connection shows nothing yet; its dialog waits for OnStartupComplete.
      TDialogDriver Quiet(&NoWindow);
      EXPECT_EQ(Ext->OnConnection(Excel.Get(), 1, nullptr, nullptr), S_OK) << Step;
      EXPECT_EQ(Quiet.Finish(), "") << Step;
    }
    TAnswer Answer;
    // Answers the one dialog titled "Morvane" and keeps its texts.
    TDialogDriver Driver(Answer.Script("Morvane"));
    EXPECT_EQ(Ext->OnStartupComplete(nullptr), S_OK);
    EXPECT_EQ(Driver.Finish(), "") << Step;
    std::vector<std::string> Trace = AddIn.TraceFrom("OnConnection begin, mode=1");
    ASSERT_GE(Trace.size(), 2u);
    // The failing step is the last step traced, so nothing after it ran.
    EXPECT_EQ(Trace[Trace.size() - 2], Step);
    EXPECT_EQ(Trace.back(), "OnConnection ERROR: ETestFault Injected fault");
    EXPECT_FALSE(IsConnected(Ext.Get())) << Step;

    // The dialog gives the message, then CRLF and the exception's class.
    EXPECT_NE(Answer.Texts.find("Injected fault\r\nETestFault"), std::string::npos) << Answer.Texts;
    EXPECT_EQ(Ext->OnDisconnection(1, nullptr), S_OK);
  }

  // A null step removes the fault, so the next connection succeeds.
  AddIn.Proc<TFailAt>("MvnTestFailAt")(nullptr);
  TComPtr<IDTExtensibility2> Ext = AddIn.CreateAddIn();
  EXPECT_EQ(Ext->OnConnection(Excel.Get(), 1, nullptr, nullptr), S_OK);
  EXPECT_TRUE(IsConnected(Ext.Get()));
  EXPECT_EQ(Ext->OnDisconnection(1, nullptr), S_OK);
  // A disconnection leaves the object unconnected.
  EXPECT_FALSE(IsConnected(Ext.Get()));
}

// The trace file grows by appending and starts afresh only once it is
// larger than 16,777,216 bytes.
TEST(AddInTrace, StartsAfreshAboveTheLimit) {
  TAddInCopy AddIn(MVN_ADDIN_DLL);
  AddIn.Load();
  auto GetClassObject = AddIn.Proc<TDllGetClassObject>("DllGetClassObject");
  void* Obj = nullptr;
  struct TCase {
    size_t Size;
    std::vector<std::string> Trace;
  };
  // A file at the limit takes the first line and is thereby over it: the
  // second line starts it afresh.
  const TCase Cases[] = {
      {16777216, {"DllGetClassObject -> 0x80040111"}},
      {16777217, {"DllGetClassObject enter", "DllGetClassObject -> 0x80040111"}},
  };
  for (const TCase& Case : Cases) {
    // Before each call the trace file is filled with Size bytes.
    WriteWholeFile(AddIn.TracePath(), std::string(Case.Size, 'x'));
    // A CLSID not served here makes DllGetClassObject trace its two lines.
    GetClassObject(IID_IDispatch, IID_IClassFactory, &Obj);
    // At 16777216 bytes the first line is appended and pushes the file over the limit, so the
    // second line starts it afresh alone. At 16777217 bytes the first line already starts it
    // afresh, and both lines remain.
    EXPECT_EQ(AddIn.Trace(), Case.Trace) << Case.Size;
  }
}

}  // namespace
}  // namespace mvn
