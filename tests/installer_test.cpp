// The per-user installer and uninstaller, run silently as a user or an
// administrator's script runs them: the build of the shipped script of this
// program's bitness (the shipped 32-bit one, or its 64-bit twin), under the
// Wine of that bitness, into this prefix's own %LOCALAPPDATA%\Morvane and HKCU.
// Every test starts and ends with no installation at all.
#include <windows.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/uComPtr.h"
#include "base/uHandles.h"
#include "base/uUnicode.h"
#include "fakeexcel/FakeExcel.h"
#include "host/uComTypes.h"
#include "support/DialogDriver.h"
#include "support/TestSupport.h"

namespace mvn {
namespace {

using test::ReadWholeFile;
using test::TTempDir;
using test::WriteWholeFile;

const std::wstring CClasses = L"Software\\Classes\\";
const std::wstring CAddInKey = L"Software\\Microsoft\\Office\\Excel\\Addins\\Morvane.Connect";
const std::wstring CUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morvane";
const std::wstring CExcelAppPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe";
const std::wstring CProductKey = L"Software\\Morvane";

std::wstring ClsidText() {
  wchar_t Buffer[40];
  StringFromGUID2(CLSID_MVNAddIn, Buffer, 40);
  return Buffer;
}

// Every key the installer may write, each removed with its subkeys.
std::vector<std::wstring> InstallerKeys() {
  return {CClasses + L"CLSID\\" + ClsidText(), CClasses + L"MVN_ADDIN.Morvane.Connect", CClasses + L"Morvane.Connect",
          CAddInKey, CUninstallKey};
}

std::string InstallDir() {
  wchar_t* Local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &Local)))
    throw std::runtime_error("no LocalAppData");
  const std::string Dir = WideToUtf8(Local) + "\\Morvane\\";
  CoTaskMemFree(Local);
  return Dir;
}

bool DirExists(const std::string& APath) {
  const DWORD Attr = GetFileAttributesW(Utf8ToWide(APath).c_str());
  return Attr != INVALID_FILE_ATTRIBUTES && (Attr & FILE_ATTRIBUTE_DIRECTORY);
}

// A file's bytes as they stand when small, else its size and a hash, so a
// difference in a DLL reads in one line.
std::string Content(const std::string& ABytes) {
  if (ABytes.size() <= 4096) return ABytes;
  uint64_t Hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char C : ABytes) Hash = (Hash ^ C) * 1099511628211ull;
  return std::to_string(ABytes.size()) + " bytes, hash " + std::to_string(Hash);
}

std::string FileContent(const std::string& APath) { return Content(ReadWholeFile(APath)); }

// Relative paths of every file below ADir, with their contents.
std::map<std::string, std::string> FilesBelow(const std::string& ADir, const std::string& APrefix = "") {
  std::map<std::string, std::string> Files;
  WIN32_FIND_DATAW Data;
  HANDLE Find = FindFirstFileW(Utf8ToWide(ADir + APrefix + "*").c_str(), &Data);
  if (Find == INVALID_HANDLE_VALUE) return Files;
  do {
    const std::string Name = WideToUtf8(Data.cFileName);
    if (Name == "." || Name == "..") continue;
    if (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      Files.merge(FilesBelow(ADir, APrefix + Name + "\\"));
    else
      Files[APrefix + Name] = FileContent(ADir + APrefix + Name);
  } while (FindNextFileW(Find, &Data));
  FindClose(Find);
  return Files;
}

// Writes each file of AFiles (relative path -> bytes) below ADir, with the
// folders it needs.
void WriteTree(const std::string& ADir, const std::map<std::string, std::string>& AFiles) {
  for (const auto& [Name, Bytes] : AFiles) {
    for (size_t Slash = Name.find('\\'); Slash != std::string::npos; Slash = Name.find('\\', Slash + 1))
      CreateDirectoryW(Utf8ToWide(ADir + Name.substr(0, Slash)).c_str(), nullptr);
    WriteWholeFile(ADir + Name, Bytes);
  }
}

std::vector<std::string> Names(const std::map<std::string, std::string>& AFiles) {
  std::vector<std::string> Result;
  for (const auto& [Name, Bytes] : AFiles) Result.push_back(Name);
  return Result;
}

// "subkey\|value name" -> "SZ:text" or "DWORD:n", for the whole tree under
// HKCU\AKey; empty when the key is not there. AView: KEY_WOW64_32KEY or
// KEY_WOW64_64KEY, the registry as programs of that bitness see it (64-bit
// Windows keeps HKCU\Software\Classes\CLSID apart for 32-bit programs;
// Wine does not), or 0 for this program's own.
using TRegDump = std::map<std::wstring, std::wstring>;

void DumpKey(HKEY AKey, const std::wstring& APrefix, TRegDump& ADump, REGSAM AView) {
  for (DWORD I = 0;; ++I) {
    wchar_t Name[256];
    DWORD NameLen = 256, Type = 0;
    BYTE Data[2048];
    DWORD Size = sizeof Data;
    if (RegEnumValueW(AKey, I, Name, &NameLen, nullptr, &Type, Data, &Size) != ERROR_SUCCESS) break;
    std::wstring Text;
    if (Type == REG_SZ)
      Text = L"SZ:" + std::wstring(reinterpret_cast<const wchar_t*>(Data));
    else if (Type == REG_DWORD)
      Text = L"DWORD:" + std::to_wstring(*reinterpret_cast<const DWORD*>(Data));
    else
      Text = L"type " + std::to_wstring(Type);
    ADump[APrefix + L"|" + Name] = Text;
  }
  for (DWORD I = 0;; ++I) {
    wchar_t Name[256];
    DWORD NameLen = 256;
    if (RegEnumKeyExW(AKey, I, Name, &NameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY Sub = nullptr;
    if (RegOpenKeyExW(AKey, Name, 0, KEY_READ | AView, &Sub) != ERROR_SUCCESS) continue;
    DumpKey(Sub, APrefix + Name + L"\\", ADump, AView);
    RegCloseKey(Sub);
  }
}

TRegDump DumpKey(const std::wstring& AKey, REGSAM AView = 0) {
  TRegDump Dump;
  HKEY Key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, AKey.c_str(), 0, KEY_READ | AView, &Key) != ERROR_SUCCESS) return Dump;
  DumpKey(Key, L"", Dump, AView);
  RegCloseKey(Key);
  return Dump;
}

std::wstring RegString(const std::wstring& AKey, const wchar_t* AName = nullptr) {
  wchar_t Buffer[1024];
  DWORD Size = sizeof Buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, AKey.c_str(), AName, RRF_RT_REG_SZ, nullptr, Buffer, &Size) != ERROR_SUCCESS)
    return L"";
  return Buffer;
}

struct TKernelTraits {
  using THandleType = HANDLE;
  static HANDLE Invalid() noexcept { return nullptr; }
  static bool Close(HANDLE AHandle) noexcept { return CloseHandle(AHandle) != 0; }
};
using TKernelHandle = TUniqueHandle<TKernelTraits>;

// A program of the Windows folder: under Wine the first window of a session
// starts the desktop process, which never ends. False while a new process's
// image is not known yet.
bool IsSystemProgram(HANDLE AProcess) {
  wchar_t Image[MAX_PATH], Windows[MAX_PATH];
  DWORD Size = MAX_PATH;
  const UINT Length = GetWindowsDirectoryW(Windows, MAX_PATH);
  return Length && QueryFullProcessImageNameW(AProcess, 0, Image, &Size) && Size > Length &&
         _wcsnicmp(Image, Windows, Length) == 0;
}

// Runs a command line and waits for it and every program it starts: the
// uninstaller copies itself to the temporary folder, starts the copy and
// ends at once. Answers the exit code of the program that ended last.
DWORD RunAndWait(const std::string& ACommandLine) {
  TKernelHandle Job(CreateJobObjectW(nullptr, nullptr));
  TKernelHandle Port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT Association{Job.Get(), Port.Get()};
  if (!Job.Valid() || !Port.Valid() ||
      !SetInformationJobObject(Job.Get(), JobObjectAssociateCompletionPortInformation, &Association,
                               sizeof Association))
    throw std::runtime_error("no job object");
  std::wstring Command = Utf8ToWide(ACommandLine);
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  PROCESS_INFORMATION Info{};
  if (!CreateProcessW(nullptr, Command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &Startup,
                      &Info))
    throw std::runtime_error("cannot start " + ACommandLine);
  std::map<DWORD, TKernelHandle> Running;
  Running.emplace(Info.dwProcessId, TKernelHandle(Info.hProcess));
  TKernelHandle Thread(Info.hThread);
  AssignProcessToJobObject(Job.Get(), Info.hProcess);
  ResumeThread(Thread.Get());

  const auto OursRunning = [&Running] {
    for (const auto& [Pid, Process] : Running)
      if (!IsSystemProgram(Process.Get())) return true;
    return false;
  };
  const ULONGLONG Deadline = GetTickCount64() + 60000;
  DWORD LastExit = 0;
  while (OursRunning()) {
    DWORD Message = 0;
    ULONG_PTR Key = 0;
    LPOVERLAPPED Data = nullptr;
    if (!GetQueuedCompletionStatus(Port.Get(), &Message, &Key, &Data, 200)) {
      if (GetTickCount64() < Deadline) continue;
      TerminateJobObject(Job.Get(), 99);
      std::string Error = ACommandLine;
      Error += " did not end within 60 s";
      throw std::runtime_error(Error);
    }
    const DWORD Pid = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(Data));
    if (Message == JOB_OBJECT_MSG_NEW_PROCESS && !Running.count(Pid)) {
      TKernelHandle Process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, Pid));
      if (Process.Valid()) Running.emplace(Pid, std::move(Process));
    } else if (Message == JOB_OBJECT_MSG_EXIT_PROCESS || Message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) {
      const auto It = Running.find(Pid);
      if (It == Running.end()) continue;
      WaitForSingleObject(It->second.Get(), 10000);
      GetExitCodeProcess(It->second.Get(), &LastExit);
      Running.erase(It);
    }
  }
  return LastExit;
}

// AProgram quoted, then /S and the switches.
DWORD RunSilently(const std::string& AProgram, const std::string& ASwitches) {
  std::string Command = "\"" + AProgram + "\" /S";
  if (!ASwitches.empty()) Command += " " + ASwitches;
  return RunAndWait(Command);
}

DWORD RunSetup(const std::string& ASwitches) { return RunSilently(MVN_SETUP, ASwitches); }

DWORD RunUninstaller(const std::string& ASwitches = "") {
  return RunSilently(InstallDir() + "uninstall.exe", ASwitches);
}

void RemoveEverything() {
  for (const std::wstring& Key : InstallerKeys()) RegDeleteTreeW(HKEY_CURRENT_USER, Key.c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, CExcelAppPath.c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, CProductKey.c_str());
  const std::string Dir = InstallDir();
  for (const auto& [Name, Bytes] : FilesBelow(Dir)) DeleteFileW(Utf8ToWide(Dir + Name).c_str());
  RemoveDirectoryW(Utf8ToWide(Dir + "Data\\sub").c_str());
  RemoveDirectoryW(Utf8ToWide(Dir + "Data").c_str());
  RemoveDirectoryW(Utf8ToWide(Dir).c_str());
}

// An "Excel" known to the shell by its App Paths entry: a PE header of the
// given machine type is all the installer reads.
class TFakeExcelInstall {
 public:
  explicit TFakeExcelInstall(WORD AMachine) : FDir("Excel 程序") {
    std::string Image(0x40, '\0');
    Image[0] = 'M';
    Image[1] = 'Z';
    Image[0x3C] = 0x40;  // the PE header's offset
    Image += std::string("PE\0\0", 4);
    Image += static_cast<char>(AMachine & 0xFF);
    Image += static_cast<char>(AMachine >> 8);
    Image += std::string(0x40, '\0');
    WriteWholeFile(FDir.File("EXCEL.EXE"), Image);
    SetAppPath(Utf8ToWide(FDir.File("EXCEL.EXE")));
  }
  ~TFakeExcelInstall() { RegDeleteTreeW(HKEY_CURRENT_USER, CExcelAppPath.c_str()); }

  static void SetAppPath(const std::wstring& APath) {
    RegSetKeyValueW(HKEY_CURRENT_USER, CExcelAppPath.c_str(), nullptr, REG_SZ, APath.c_str(),
                    static_cast<DWORD>((APath.size() + 1) * sizeof(wchar_t)));
  }

 private:
  TTempDir FDir;
};

constexpr WORD CMachineX86 = 0x014C, CMachineX64 = 0x8664, CMachineArm64 = 0xAA64;
// The tests load the installed DLL: the one of this program's bitness, and
// the switch that chooses the other.
constexpr bool CIs64 = sizeof(void*) == 8;
constexpr WORD CMachineOwn = CIs64 ? CMachineX64 : CMachineX86;
constexpr WORD CMachineOther = CIs64 ? CMachineX86 : CMachineX64;
const char* const COwnDll = CIs64 ? MVN_DLL64 : MVN_DLL32;
const char* const COtherDll = CIs64 ? MVN_DLL32 : MVN_DLL64;
const char* const COwnSwitch = CIs64 ? "/X64" : "/X86";
const char* const COtherSwitch = CIs64 ? "/X86" : "/X64";

WORD MachineOf(const std::string& APath) {
  const std::string Image = ReadWholeFile(APath);
  const DWORD Offset = *reinterpret_cast<const DWORD*>(Image.data() + 0x3C);
  return *reinterpret_cast<const WORD*>(Image.data() + Offset + 4);
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveEverything();
    ASSERT_FALSE(DirExists(InstallDir()));
  }
  void TearDown() override { RemoveEverything(); }

  std::string Dir() const { return InstallDir(); }
  std::string Dll() const { return InstallDir() + "MVN_ADDIN.dll"; }
};

// The class and ProgID entries and Excel's add-in entry, exactly, as an Excel
// of the installed DLL's bitness reads them.
void ExpectRegistration(const std::string& ADll) {
  const std::wstring Clsid = ClsidText();
  const REGSAM View = MachineOf(ADll) == CMachineX86 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  EXPECT_EQ(DumpKey(CClasses + L"CLSID\\" + Clsid, View), (TRegDump{
                                                        {L"|", L"SZ:Morvane"},
                                                        {L"InprocServer32\\|", L"SZ:" + Utf8ToWide(ADll)},
                                                        {L"InprocServer32\\|ThreadingModel", L"SZ:Apartment"},
                                                        {L"ProgID\\|", L"SZ:MVN_ADDIN.Morvane.Connect"},
                                                    }));
  for (const wchar_t* ProgID : {L"MVN_ADDIN.Morvane.Connect", L"Morvane.Connect"})
    EXPECT_EQ(DumpKey(CClasses + ProgID, View), (TRegDump{{L"|", L"SZ:Morvane"}, {L"CLSID\\|", L"SZ:" + Clsid}}))
        << WideToUtf8(ProgID);
  EXPECT_EQ(DumpKey(CAddInKey, View),
            (TRegDump{
                {L"|FriendlyName", L"SZ:Morvane"},
                {L"|Description", L"SZ:Morvane: batch replace of cell values from CSV mapping tables"},
                {L"|LoadBehavior", L"DWORD:3"},
            }));
}

void ExpectUninstallEntry(const std::string& ADir) {
  TRegDump Entry = DumpKey(CUninstallKey);
  ASSERT_TRUE(Entry.count(L"|EstimatedSize"));
  EXPECT_GT(std::stoul(Entry[L"|EstimatedSize"].substr(6)), 1000u);  // KiB: the DLL is over a megabyte
  Entry.erase(L"|EstimatedSize");
  const std::wstring Dir = Utf8ToWide(ADir.substr(0, ADir.size() - 1));
  EXPECT_EQ(Entry, (TRegDump{
                       {L"|DisplayName", L"SZ:Morvane"},
                       {L"|DisplayVersion", L"SZ:" MVN_VERSION},
                       {L"|Publisher", L"SZ:Morvane Software"},
                       {L"|DisplayIcon", L"SZ:" + Dir + L"\\MVN_ADDIN.dll,0"},
                       {L"|InstallLocation", L"SZ:" + Dir},
                       {L"|UninstallString", L"SZ:\"" + Dir + L"\\uninstall.exe\""},
                       {L"|QuietUninstallString", L"SZ:\"" + Dir + L"\\uninstall.exe\" /S"},
                       {L"|NoModify", L"DWORD:1"},
                       {L"|NoRepair", L"DWORD:1"},
                   }));
}

void ExpectNothingRegistered() {
  for (const std::wstring& Key : InstallerKeys()) {
    HKEY Handle = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, Key.c_str(), 0, KEY_READ, &Handle), ERROR_SUCCESS)
        << WideToUtf8(Key) << " is still there";
    if (Handle) RegCloseKey(Handle);
  }
}

struct TComApartment {
  TComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~TComApartment() { CoUninitialize(); }
};

// What Windows does for Excel from the merged classes view, done by hand
// from HKCU (Wine does not merge it): ProgID -> CLSID -> InprocServer32, then
// the class object of the DLL found there. Connects the add-in to a stand-in
// Excel and disconnects it; the DLL stays loaded until AModule is freed.
void ConnectThroughUserClasses(HMODULE& AModule) {
  CLSID Clsid{};
  ASSERT_EQ(CLSIDFromString(RegString(CClasses + L"Morvane.Connect\\CLSID").c_str(), &Clsid), NOERROR);
  ASSERT_TRUE(IsEqualCLSID(Clsid, CLSID_MVNAddIn));
  const std::wstring Server = RegString(CClasses + L"CLSID\\" + ClsidText() + L"\\InprocServer32");
  EXPECT_EQ(RegString(CClasses + L"CLSID\\" + ClsidText() + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  AModule = LoadLibraryW(Server.c_str());
  ASSERT_TRUE(AModule) << WideToUtf8(Server);
  using TDllGetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto GetClassObject =
      reinterpret_cast<TDllGetClassObject>(reinterpret_cast<void*>(GetProcAddress(AModule, "DllGetClassObject")));
  ASSERT_TRUE(GetClassObject);

  TComApartment Apartment;
  TComPtr<IClassFactory> Factory;
  ASSERT_EQ(GetClassObject(Clsid, IID_IClassFactory, reinterpret_cast<void**>(Factory.Put())), S_OK);
  auto Book = std::make_shared<fake::TWorkbook>();
  TComPtr<IDispatch> Excel = TComPtr<IDispatch>::Attach(fake::CreateApplication(Book));
  test::TDialogDriver Driver([](test::TDialogDriver&) {});
  {
    TComPtr<IDTExtensibility2> AddIn;
    ASSERT_EQ(Factory->CreateInstance(nullptr, IID_IDTExtensibility2, reinterpret_cast<void**>(AddIn.Put())), S_OK);
    EXPECT_EQ(AddIn->OnConnection(Excel.Get(), 1, nullptr, nullptr), S_OK);
    EXPECT_EQ(AddIn->OnDisconnection(1, nullptr), S_OK);
  }
  EXPECT_EQ(Driver.Finish(), "");
}

// A silent install picks the DLL of the Excel it finds, registers it for the
// user alone, and Excel's way of loading it works. A silent uninstall then
// removes every entry and file of the installer and keeps the user's.
TEST_F(InstallerTest, InstallsForTheFoundExcelConnectsAndUninstallsKeepingUserFiles) {
  TFakeExcelInstall Excel(CMachineOwn);
  ASSERT_EQ(RunSetup(""), 0u);

  EXPECT_EQ(Names(FilesBelow(Dir())), (std::vector<std::string>{"MVN_ADDIN.dll", "uninstall.exe"}));
  EXPECT_EQ(FileContent(Dll()), FileContent(COwnDll));
  ExpectRegistration(Dll());
  ExpectUninstallEntry(Dir());

  HMODULE Module = nullptr;
  ConnectThroughUserClasses(Module);
  if (Module) FreeLibrary(Module);
  // The add-in's first run leaves its log, its sample scheme and CSV file.
  const std::string Trace = ReadWholeFile(Dir() + "trace.log");
  EXPECT_NE(Trace.find("OnConnection done"), std::string::npos) << Trace;
  std::map<std::string, std::string> UserFiles = FilesBelow(Dir());
  for (const char* Installed : {"MVN_ADDIN.dll", "uninstall.exe", "trace.log"}) UserFiles.erase(Installed);
  ASSERT_TRUE(UserFiles.count("schemes.ini"));
  // The Data folder the add-in made carries its mark.
  EXPECT_TRUE(UserFiles.count("Data\\morvane-data.txt"));
  WriteTree(Dir(),
            {{"settings.ini", "\xEF\xBB\xBF[General]\r\nLanguage=zh\r\n"}, {"Data\\客户 映射.csv", "旧,新\r\n"}});
  UserFiles = FilesBelow(Dir());
  for (const char* Installed : {"MVN_ADDIN.dll", "uninstall.exe", "trace.log"}) UserFiles.erase(Installed);

  ASSERT_EQ(RunUninstaller(), 0u);
  ExpectNothingRegistered();
  EXPECT_EQ(FilesBelow(Dir()), UserFiles);
}

// Which DLL goes in: a switch first, then the machine type of the Excel the
// shell knows, then that of the DLL already installed, else the 32-bit one.
// Each run installs over the previous one.
TEST_F(InstallerTest, ChoosesTheDllBySwitchThenExcelThenInstalledThenDefault) {
  struct TCase {
    const char* Name;
    WORD ExcelMachine;  // 0: no Excel
    const char* Switches;
    WORD Installed;
  };
  const TCase Cases[] = {
      {"no Excel, nothing installed", 0, "", CMachineX86},
      {"64-bit Excel", CMachineX64, "", CMachineX64},
      {"no Excel, over the 64-bit DLL", 0, "", CMachineX64},
      {"32-bit Excel", CMachineX86, "", CMachineX86},
      {"ARM64 Excel loads x64 add-ins", CMachineArm64, "", CMachineX64},
      {"/X86 over 64-bit Excel", CMachineX64, "/X86", CMachineX86},
      {"/x64 without Excel", 0, "/x64", CMachineX64},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::unique_ptr<TFakeExcelInstall> Excel;
    if (Case.ExcelMachine) Excel = std::make_unique<TFakeExcelInstall>(Case.ExcelMachine);
    ASSERT_EQ(RunSetup(Case.Switches), 0u);
    EXPECT_EQ(MachineOf(Dll()), Case.Installed);
    EXPECT_EQ(FileContent(Dll()), FileContent(Case.Installed == CMachineX86 ? MVN_DLL32 : MVN_DLL64));
    ExpectRegistration(Dll());
  }

  // Both switches: refused before anything changes.
  EXPECT_EQ(RunSetup("/X86 /X64"), 2u);
  EXPECT_EQ(MachineOf(Dll()), CMachineX64);

  // Nothing of the user's was ever there: the folder goes too.
  ASSERT_EQ(RunUninstaller(), 0u);
  ExpectNothingRegistered();
  EXPECT_FALSE(DirExists(Dir()));

  // An App Paths entry naming a missing file is no Excel.
  TFakeExcelInstall::SetAppPath(L"C:\\nowhere\\EXCEL.EXE");
  ASSERT_EQ(RunSetup(""), 0u);
  EXPECT_EQ(MachineOf(Dll()), CMachineX86);
}

// An upgrade replaces the DLL and keeps the user's files byte for byte, but
// not while Excel holds the DLL: then it stops (exit code 2) with everything
// as it was, and so does the uninstaller.
TEST_F(InstallerTest, UpgradeKeepsUserFilesAndStopsWhileExcelHoldsTheDll) {
  ASSERT_EQ(RunSetup(COwnSwitch), 0u);
  WriteTree(Dir(), {
                       {"schemes.ini", "\xEF\xBB\xBF[Sch0]\r\nName=客户名称\r\nCsvFile=客户 映射.csv\r\n"},
                       {"settings.ini", "\xEF\xBB\xBF[General]\r\nMaxCells=5000\r\n"},
                       {"Data\\客户 映射.csv", "\xEF\xBB\xBF旧,新\r\nA,B\r\n"},
                       {"Data\\sub\\more.csv", "x,y\r\n"},
                   });
  const std::map<std::string, std::string> Before = FilesBelow(Dir());

  HMODULE Held = LoadLibraryW(Utf8ToWide(Dll()).c_str());
  ASSERT_TRUE(Held);
  EXPECT_EQ(RunSetup(COtherSwitch), 2u);
  EXPECT_EQ(RunUninstaller(), 2u);
  EXPECT_EQ(FilesBelow(Dir()), Before);
  ExpectRegistration(Dll());
  ExpectUninstallEntry(Dir());
  FreeLibrary(Held);

  ASSERT_EQ(RunSetup(COtherSwitch), 0u);
  EXPECT_EQ(MachineOf(Dll()), CMachineOther);
  std::map<std::string, std::string> After = FilesBelow(Dir());
  EXPECT_EQ(After["MVN_ADDIN.dll"], FileContent(COtherDll));
  After["MVN_ADDIN.dll"] = Before.at("MVN_ADDIN.dll");
  EXPECT_EQ(After, Before);
  ExpectRegistration(Dll());
}

// /PURGE also removes the user's schemes, settings, CSV files and language
// choice, but only those: a stranger's file in the folder stays, and so does
// the folder with it. The Data folder goes only when it carries the mark the
// add-in writes into the one it makes; without it the folder was someone
// else's.
TEST_F(InstallerTest, PurgeRemovesTheUserFilesButNoOtherFile) {
  for (bool Marked : {true, false}) {
    SCOPED_TRACE(Marked ? "marked Data" : "Data without the mark");
    ASSERT_EQ(RunSetup(""), 0u);
    std::map<std::string, std::string> Data = {{"Data\\a.csv", "a,b\r\n"}, {"Data\\sub\\b.csv", "c,d\r\n"}};
    if (Marked) Data["Data\\morvane-data.txt"] = "made by the add-in\r\n";
    WriteTree(Dir(), Data);
    WriteTree(Dir(), {
                         {"schemes.ini", "[Sch0]\r\n"},
                         {"settings.ini", "[General]\r\n"},
                         {"schemes.ini.12-0.tmp", "[Sch0"},
                         {"trace.log", "log\r\n"},
                         {"mvn_update_setup.exe", "MZ"},
                         {"notes.txt", "mine"},
                     });
    RegSetKeyValueW(HKEY_CURRENT_USER, CProductKey.c_str(), L"Locale", REG_SZ, L"zh", 6);

    ASSERT_EQ(RunUninstaller("/PURGE"), 0u);
    ExpectNothingRegistered();
    HKEY Product = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, CProductKey.c_str(), 0, KEY_READ, &Product), ERROR_SUCCESS);
    if (Product) RegCloseKey(Product);
    std::map<std::string, std::string> Left = {{"notes.txt", "mine"}};
    if (!Marked) Left.merge(Data);
    EXPECT_EQ(FilesBelow(Dir()), Left);
    RemoveEverything();
  }
}

// A /D= folder that already holds someone else's files gets a folder of the
// add-in's own inside it; an empty one, or one the add-in is in, is used as
// it is. Purging that installation leaves the stranger's Data alone.
TEST_F(InstallerTest, AForeignTargetFolderGetsAFolderOfItsOwn) {
  TTempDir Documents("我的 文档");
  WriteTree(Documents.Path(), {{"Data\\keep.txt", "the user's own"}, {"settings.ini", "[Mine]\r\n"}});
  const std::map<std::string, std::string> Theirs = FilesBelow(Documents.Path());
  const std::string Target = Documents.Path().substr(0, Documents.Path().size() - 1);

  ASSERT_EQ(RunSetup("/X64 /D=" + Target), 0u);
  const std::string Ours = Documents.Path() + "Morvane\\";
  EXPECT_TRUE(FilesBelow(Ours).count("MVN_ADDIN.dll"));
  EXPECT_EQ(RegString(CUninstallKey, L"InstallLocation"), Utf8ToWide(Target + "\\Morvane"));
  ExpectRegistration(Ours + "MVN_ADDIN.dll");
  // Named again, the add-in's own folder is taken as it is.
  ASSERT_EQ(RunSetup("/X64 /D=" + Target + "\\Morvane"), 0u);
  EXPECT_FALSE(DirExists(Ours + "Morvane"));
  ExpectRegistration(Ours + "MVN_ADDIN.dll");

  ASSERT_EQ(RunSilently(Ours + "uninstall.exe", "/PURGE"), 0u);
  ExpectNothingRegistered();
  EXPECT_FALSE(DirExists(Ours));
  EXPECT_EQ(FilesBelow(Documents.Path()), Theirs);

  // An empty folder is used as it is.
  TTempDir Empty("empty target");
  const std::string EmptyTarget = Empty.Path().substr(0, Empty.Path().size() - 1);
  ASSERT_EQ(RunSetup("/X64 /D=" + EmptyTarget), 0u);
  EXPECT_TRUE(FilesBelow(Empty.Path()).count("MVN_ADDIN.dll"));
  ASSERT_EQ(RunSilently(Empty.Path() + "uninstall.exe", ""), 0u);
  ExpectNothingRegistered();
}

// A registration that cannot be written (here: Excel's add-in list is a
// volatile key, under which no lasting key can be made) stops the install
// with exit code 2 and leaves nothing registered.
TEST_F(InstallerTest, AFailedRegistrationExitsTwoWithNothingRegistered) {
  const std::wstring AddIns = L"Software\\Microsoft\\Office\\Excel\\Addins";
  RegDeleteTreeW(HKEY_CURRENT_USER, AddIns.c_str());
  HKEY Volatile = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, AddIns.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &Volatile, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(Volatile);
  const DWORD Exit = RunSetup("/X64");
  RegDeleteTreeW(HKEY_CURRENT_USER, AddIns.c_str());
  EXPECT_EQ(Exit, 2u);
  ExpectNothingRegistered();

  // The same installer registers once the key can be written.
  ASSERT_EQ(RunSetup("/X64"), 0u);
  ExpectRegistration(Dll());
}

// A key of HKCU the user may read but not write, as a policy may leave it;
// its own security comes back at the end.
class TReadOnlyKey {
 public:
  explicit TReadOnlyKey(const std::wstring& AKey) : FKey(AKey) {
    FOriginal = Security();
    PSECURITY_DESCRIPTOR ReadOnly = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &ReadOnly, nullptr))
      throw std::runtime_error("no security descriptor");
    const LONG Result = SetSecurity(ReadOnly);
    LocalFree(ReadOnly);
    if (FOriginal.empty() || Result != ERROR_SUCCESS) throw std::runtime_error("cannot lock the key");
  }
  ~TReadOnlyKey() { SetSecurity(FOriginal.data()); }
  TReadOnlyKey(const TReadOnlyKey&) = delete;
  TReadOnlyKey& operator=(const TReadOnlyKey&) = delete;

 private:
  std::string Security() const {
    HKEY Key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, FKey.c_str(), 0, READ_CONTROL, &Key) != ERROR_SUCCESS) return {};
    DWORD Size = 0;
    RegGetKeySecurity(Key, DACL_SECURITY_INFORMATION, nullptr, &Size);
    std::string Buffer(Size, '\0');
    if (!Size || RegGetKeySecurity(Key, DACL_SECURITY_INFORMATION, Buffer.data(), &Size) != ERROR_SUCCESS) Buffer.clear();
    RegCloseKey(Key);
    return Buffer;
  }
  // The owner may always change the list, even one that lets it only read.
  LONG SetSecurity(PSECURITY_DESCRIPTOR ADescriptor) const {
    HKEY Key = nullptr;
    LONG Result = RegOpenKeyExW(HKEY_CURRENT_USER, FKey.c_str(), 0, WRITE_DAC, &Key);
    if (Result != ERROR_SUCCESS) return Result;
    Result = RegSetKeySecurity(Key, DACL_SECURITY_INFORMATION, ADescriptor);
    RegCloseKey(Key);
    return Result;
  }

  std::wstring FKey;
  std::string FOriginal;
};

// Every key the installer writes, as an Excel of the installed DLL's
// bitness reads them.
TRegDump Installed(const std::string& ADll) {
  const REGSAM View = MachineOf(ADll) == CMachineX86 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  TRegDump All;
  for (const std::wstring& Key : InstallerKeys())
    for (const auto& [Name, Value] : DumpKey(Key, View)) All[Key + L"\\" + Name] = Value;
  return All;
}

// An upgrade whose registration cannot be written stops with exit code 2 and
// leaves the install it was to upgrade as it was: its files (here it was to
// change the DLL's bitness), its registration with Excel's load behaviour as
// the user left it, and an installed-programs entry whose uninstaller still
// removes it all. Whether the failure comes before or after the class
// registration was written again.
TEST_F(InstallerTest, AFailedUpgradeLeavesThePreviousInstallAsItWas) {
  for (const std::wstring& Locked : {CAddInKey, CUninstallKey}) {
    SCOPED_TRACE(WideToUtf8(Locked));
    ASSERT_EQ(RunSetup(COwnSwitch), 0u);
    // Switched off in Excel's list of COM add-ins.
    const DWORD Off = 2;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, CAddInKey.c_str(), L"LoadBehavior", REG_DWORD, &Off, sizeof Off),
              ERROR_SUCCESS);
    const std::map<std::string, std::string> Files = FilesBelow(Dir());
    const TRegDump Registry = Installed(Dll());

    DWORD Exit = 0;
    {
      TReadOnlyKey Lock(Locked);
      Exit = RunSetup(COtherSwitch);
    }
    EXPECT_EQ(Exit, 2u);
    EXPECT_EQ(FilesBelow(Dir()), Files);
    EXPECT_EQ(Installed(Dll()), Registry);

    ASSERT_EQ(RunUninstaller(), 0u);
    ExpectNothingRegistered();
    EXPECT_FALSE(DirExists(Dir()));
  }
}

// An uninstaller that cannot be written (here a folder holds its name) fails
// the install the same way: an entry in the installed-programs list that
// removes nothing is never left.
TEST_F(InstallerTest, AnUninstallerThatCannotBeWrittenExitsTwoWithNothingRegistered) {
  const std::wstring Blocker = Utf8ToWide(Dir() + "uninstall.exe");
  ASSERT_EQ(SHCreateDirectoryExW(nullptr, Blocker.c_str(), nullptr), ERROR_SUCCESS);
  const DWORD Exit = RunSetup("/X64");
  RemoveDirectoryW(Blocker.c_str());
  EXPECT_EQ(Exit, 2u);
  ExpectNothingRegistered();
}

}  // namespace
}  // namespace mvn
