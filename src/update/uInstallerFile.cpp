#include "update/uInstallerFile.h"

#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <string_view>
#include <vector>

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

// The current user's SID as text ("S-1-5-21-…").
std::wstring CurrentUserSid() {
  HANDLE Token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) throw Exception(SystemMessage(GetLastError()));
  const TFileHandle Held(Token);
  DWORD Size = 0;
  GetTokenInformation(Token, TokenUser, nullptr, 0, &Size);
  std::string Buffer(Size ? Size : 1, '\0');
  if (!GetTokenInformation(Token, TokenUser, Buffer.data(), Size, &Size))
    throw Exception(SystemMessage(GetLastError()));
  wchar_t* Text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(Buffer.data())->User.Sid, &Text))
    throw Exception(SystemMessage(GetLastError()));
  std::wstring Sid(Text);
  LocalFree(Text);
  return Sid;
}

// Full control for the current user alone, passed on to the files made
// inside; nothing inherited from the temporary folder.
class TOwnerOnlySecurity {
 public:
  TOwnerOnlySecurity() {
    const std::wstring Sddl = L"D:P(A;OICI;FA;;;" + CurrentUserSid() + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl.c_str(), SDDL_REVISION_1, &FDescriptor, nullptr))
      throw Exception(SystemMessage(GetLastError()));
    FAttributes.nLength = sizeof FAttributes;
    FAttributes.lpSecurityDescriptor = FDescriptor;
  }
  ~TOwnerOnlySecurity() { LocalFree(FDescriptor); }
  TOwnerOnlySecurity(const TOwnerOnlySecurity&) = delete;
  TOwnerOnlySecurity& operator=(const TOwnerOnlySecurity&) = delete;
  SECURITY_ATTRIBUTES* Attributes() { return &FAttributes; }

 private:
  PSECURITY_DESCRIPTOR FDescriptor = nullptr;
  SECURITY_ATTRIBUTES FAttributes{};
};

std::wstring TempFolder() {
  wchar_t Temp[MAX_PATH + 1];
  const DWORD Len = GetTempPathW(MAX_PATH + 1, Temp);
  if (Len == 0 || Len > MAX_PATH) throw Exception(SystemMessage(GetLastError()));
  return std::wstring(Temp, Len);
}

// The files directly in ADir (with a trailing backslash), then ADir itself.
void RemoveFolderAndFiles(const std::wstring& ADir) {
  WIN32_FIND_DATAW Data;
  HANDLE Find = FindFirstFileW((ADir + L"*").c_str(), &Data);
  if (Find != INVALID_HANDLE_VALUE) {
    do {
      if (!(Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((ADir + Data.cFileName).c_str());
    } while (FindNextFileW(Find, &Data));
    FindClose(Find);
  }
  RemoveDirectoryW(ADir.c_str());
}

// The prefix and exactly the sixteen digits a download folder is named with.
bool IsDownloadFolderName(std::wstring_view AName) {
  const std::wstring_view Prefix = kFolderPrefix;
  if (AName.size() != Prefix.size() + 16 || AName.substr(0, Prefix.size()) != Prefix) return false;
  for (wchar_t C : AName.substr(Prefix.size()))
    if (!((C >= L'0' && C <= L'9') || (C >= L'a' && C <= L'f'))) return false;
  return true;
}

}  // namespace

void RemoveStartedInstallerFolders() noexcept {
  try {
    const std::wstring Temp = TempFolder();
    WIN32_FIND_DATAW Data;
    HANDLE Find = FindFirstFileW((Temp + kFolderPrefix + L"*").c_str(), &Data);
    if (Find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> Folders;
    do {
      if ((Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(Data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          IsDownloadFolderName(Data.cFileName))
        Folders.push_back(Temp + Data.cFileName + L"\\");
    } while (FindNextFileW(Find, &Data));
    FindClose(Find);
    for (const std::wstring& Folder : Folders) RemoveFolderAndFiles(Folder);
  } catch (...) {
  }
}

TDownloadFolder::TDownloadFolder() {
  const std::wstring Temp = TempFolder();
  TOwnerOnlySecurity Security;
  // A name that exists already is someone else's: never reused, a new one
  // is drawn.
  for (int Attempt = 0;; ++Attempt) {
    const std::wstring Path = Temp + kFolderPrefix + RandomName();
    if (CreateDirectoryW(Path.c_str(), Security.Attributes())) {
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
  try {
    RemoveFolderAndFiles(Utf8ToWide(FPath));
  } catch (...) {
  }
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
