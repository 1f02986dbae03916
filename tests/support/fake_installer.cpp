// A harmless stand-in for the installer: writes where it ran from and its
// working folder, one per line, to the file that MVN_FAKE_INSTALLER_LOG
// names (it appears whole), and ends.
#include <windows.h>

#include <string>

int main() {
  wchar_t Log[MAX_PATH * 4], Path[MAX_PATH * 4], Dir[MAX_PATH * 4];
  if (!GetEnvironmentVariableW(L"MVN_FAKE_INSTALLER_LOG", Log, static_cast<DWORD>(std::size(Log)))) return 1;
  const DWORD Len = GetModuleFileNameW(nullptr, Path, static_cast<DWORD>(std::size(Path)));
  const DWORD DirLen = GetCurrentDirectoryW(static_cast<DWORD>(std::size(Dir)), Dir);
  if (Len == 0 || Len >= std::size(Path) || DirLen == 0 || DirLen >= std::size(Dir)) return 1;
  const std::wstring Text = std::wstring(Path, Len) + L"\n" + std::wstring(Dir, DirLen) + L"\n";
  const int Bytes = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
  std::string Utf8(static_cast<size_t>(Bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Utf8.data(), Bytes, nullptr, nullptr);
  // Written under another name and then renamed: the test reads the log as
  // soon as it exists, and must never find it still open or half written.
  const std::wstring Part = std::wstring(Log) + L".part";
  HANDLE File = CreateFileW(Part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) return 1;
  DWORD Written = 0;
  const bool Whole = WriteFile(File, Utf8.data(), static_cast<DWORD>(Utf8.size()), &Written, nullptr) &&
                     Written == Utf8.size();
  CloseHandle(File);
  return Whole && MoveFileExW(Part.c_str(), Log, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
