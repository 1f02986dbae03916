#include "update/uInstallerFile.h"

#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <shellapi.h>

#include "base/uExcept.h"
#include "base/uUnicode.h"
#include "update/uSha256.h"
#include "update/uVersionCheck.h"

namespace mvn {

namespace {

constexpr wchar_t kFolderPrefix[] = L"mvn-update-";
constexpr DWORD kReadPiece = 65536;

// 16 hexadecimal digits from the system's random source.
std::wstring RandomName() {
  unsigned char Bytes[8];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, Bytes, sizeof Bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw Exception("No random numbers from the system");
  static const wchar_t Digits[] = L"0123456789abcdef";
  std::wstring Name;
  for (unsigned char B : Bytes) {
    Name += Digits[B >> 4];
    Name += Digits[B & 15];
  }
  return Name;
}

}  // namespace

TDownloadFolder::TDownloadFolder() {
  wchar_t Temp[MAX_PATH + 1];
  const DWORD Len = GetTempPathW(MAX_PATH + 1, Temp);
  if (Len == 0 || Len > MAX_PATH) throw Exception(SystemMessage(GetLastError()));
  // A name that exists already is someone else's: never reused, a new one
  // is drawn.
  for (int Attempt = 0;; ++Attempt) {
    const std::wstring Path = std::wstring(Temp, Len) + kFolderPrefix + RandomName();
    if (CreateDirectoryW(Path.c_str(), nullptr)) {
      FPath = WideToUtf8(Path) + "\\";
      return;
    }
    const DWORD Error = GetLastError();
    if (Error != ERROR_ALREADY_EXISTS || Attempt == 8) throw Exception(SystemMessage(Error));
  }
}

TDownloadFolder::~TDownloadFolder() {
  if (FKeep) return;
  // Only files of this download are ever in it.
  const std::wstring Dir = Utf8ToWide(FPath);
  WIN32_FIND_DATAW Data;
  HANDLE Find = FindFirstFileW((Dir + L"*").c_str(), &Data);
  if (Find != INVALID_HANDLE_VALUE) {
    do {
      if (!(Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((Dir + Data.cFileName).c_str());
    } while (FindNextFileW(Find, &Data));
    FindClose(Find);
  }
  RemoveDirectoryW(Dir.c_str());
}

TFileHandle OpenHeldForStart(const std::string& APath) {
  return TFileHandle(CreateFileW(Utf8ToWide(APath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool HeldFileMatches(HANDLE AFile, const std::string& AExpected) {
  LARGE_INTEGER Start{};
  if (!SetFilePointerEx(AFile, Start, nullptr, FILE_BEGIN)) return false;
  TSha256 Hash;
  std::string Piece(kReadPiece, '\0');
  for (;;) {
    DWORD Read = 0;
    if (!ReadFile(AFile, Piece.data(), kReadPiece, &Read, nullptr)) return false;
    if (Read == 0) break;
    Hash.Update(Piece.data(), Read);
  }
  return SameDigest(AExpected, Hash.HexDigest());
}

std::string StartInstaller(const std::string& APath, const std::string& AFolder) {
  // The shell may hand the start to COM objects of its own.
  const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring File = Utf8ToWide(APath), Folder = Utf8ToWide(AFolder);
  SHELLEXECUTEINFOW Info{};
  Info.cbSize = sizeof Info;
  // The process exists when the call returns (the caller lets go of the
  // file then), and a failure comes back here rather than in a box.
  Info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  Info.lpVerb = L"open";
  Info.lpFile = File.c_str();
  Info.lpDirectory = Folder.c_str();
  Info.nShow = SW_SHOWNORMAL;
  std::string Reason;
  if (ShellExecuteExW(&Info)) {
    if (Info.hProcess) CloseHandle(Info.hProcess);
  } else {
    DWORD Error = GetLastError();
    if (Error == ERROR_SUCCESS) {
      // Only the shell's own code was left; up to ERROR_BAD_FORMAT its
      // values are the system's error codes.
      const INT_PTR Code = reinterpret_cast<INT_PTR>(Info.hInstApp);
      Error = Code > 0 && Code <= ERROR_BAD_FORMAT ? static_cast<DWORD>(Code) : ERROR_GEN_FAILURE;
    }
    Reason = SystemMessage(Error);
  }
  if (SUCCEEDED(Com)) CoUninitialize();
  return Reason;
}

}  // namespace mvn
