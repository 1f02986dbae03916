// The add-in DLL as Excel meets it, for the test programs that drive it:
// a copy of a built DLL in a fresh folder of its own (the DLL keeps its files,
// trace.log, schemes.ini, settings.ini and Data\, beside itself), its trace,
// the stand-in Excel and a few answers to the windows it opens.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/uComPtr.h"
#include "base/uUnicode.h"
#include "fakeexcel/FakeExcel.h"
#include "host/uComTypes.h"
#include "support/DialogDriver.h"
#include "support/TestSupport.h"

namespace mvn::test {

using TDllGetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using TDllFunc = HRESULT(STDAPICALLTYPE*)();
using TFailAt = void (*)(const char*);
using TIsConnected = BOOL (*)(IDTExtensibility2*);

inline bool FileExists(const std::string& APath) {
  const DWORD Attr = GetFileAttributesW(Utf8ToWide(APath).c_str());
  return Attr != INVALID_FILE_ATTRIBUTES && !(Attr & FILE_ATTRIBUTE_DIRECTORY);
}

// A copy of one of the built DLLs, loaded from its own folder. The folder's
// name is not ASCII, as a user's profile may well be.
class TAddInCopy {
 public:
  explicit TAddInCopy(const char* ASource) : FDir("Morvane 测试") {
    FPath = FDir.File("MVN_ADDIN.dll");
    if (!CopyFileW(Utf8ToWide(ASource).c_str(), Utf8ToWide(FPath).c_str(), FALSE))
      throw std::runtime_error(std::string("cannot copy ") + ASource);
  }
  ~TAddInCopy() { Unload(); }

  void Load() {
    FModule = LoadLibraryW(Utf8ToWide(FPath).c_str());
    if (!FModule) throw std::runtime_error("cannot load " + FPath);
  }
  void Unload() {
    if (FModule) FreeLibrary(std::exchange(FModule, nullptr));
  }
  template <class T>
  T Proc(const char* AName) const {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(FModule, AName)));
  }
  HRESULT Call(const char* AExport) const { return Proc<TDllFunc>(AExport)(); }

  TComPtr<IClassFactory> Factory() const {
    TComPtr<IClassFactory> Result;
    const HRESULT Hr = Proc<TDllGetClassObject>("DllGetClassObject")(CLSID_MVNAddIn, IID_IClassFactory,
                                                                      reinterpret_cast<void**>(Result.Put()));
    if (FAILED(Hr)) throw std::runtime_error("DllGetClassObject failed");
    return Result;
  }
  TComPtr<IDTExtensibility2> CreateAddIn() const {
    TComPtr<IDTExtensibility2> Result;
    Factory()->CreateInstance(nullptr, IID_IDTExtensibility2, reinterpret_cast<void**>(Result.Put()));
    return Result;
  }

  const std::string& Dir() const { return FDir.Path(); }
  const std::string& Path() const { return FPath; }
  std::string DataFile(const std::string& AName) const { return FDir.Path() + "Data\\" + AName; }
  std::string TracePath() const { return FDir.File("trace.log"); }

  // The messages of trace.log, after checking every line's form.
  std::vector<std::string> Trace() const {
    std::vector<std::string> Lines;
    if (!FileExists(TracePath())) return Lines;
    const std::string Text = ReadWholeFile(TracePath());
    static const std::regex Line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    size_t Start = 0;
    while (Start < Text.size()) {
      const size_t End = Text.find("\r\n", Start);
      if (End == std::string::npos) {
        ADD_FAILURE() << "trace line without CR LF: " << Text.substr(Start);
        break;
      }
      const std::string Raw = Text.substr(Start, End - Start);
      EXPECT_TRUE(std::regex_search(Raw, Line)) << Raw;
      Lines.push_back(Raw.size() >= 24 ? Raw.substr(24) : Raw);
      Start = End + 2;
    }
    return Lines;
  }
  // The trace from the last line equal to AFirst on.
  std::vector<std::string> TraceFrom(const std::string& AFirst) const {
    std::vector<std::string> All = Trace();
    for (size_t I = All.size(); I-- > 0;)
      if (All[I] == AFirst) return std::vector<std::string>(All.begin() + I, All.end());
    return {};
  }
  void ClearTrace() const { DeleteFileW(Utf8ToWide(TracePath()).c_str()); }

 private:
  TTempDir FDir;
  std::string FPath;
  HMODULE FModule = nullptr;
};

// Answers the one window titled ATitle and keeps its controls' texts.
struct TAnswer {
  std::string Texts;  // one per line
  TDialogDriver::TScript Script(const std::string& ATitle) {
    return [this, ATitle](TDialogDriver& ADriver) {
      if (HWND Wnd = ADriver.WaitFor(ATitle)) {
        for (const TDialogDriver::TChild& Child : ADriver.Children(Wnd)) Texts += Child.Text + "\n";
        ADriver.Close(Wnd);
        ADriver.WaitGone(Wnd);
      }
    };
  }
};

// A driver that fails the test on any window at all.
inline void NoWindow(TDialogDriver&) {}

struct TComApartment {
  TComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~TComApartment() { CoUninitialize(); }
};

inline TComPtr<IDispatch> FakeExcel(std::shared_ptr<fake::TWorkbook> ABook) {
  return TComPtr<IDispatch>::Attach(fake::CreateApplication(std::move(ABook)));
}

}  // namespace mvn::test
