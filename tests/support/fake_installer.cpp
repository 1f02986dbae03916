// A harmless stand-in for the installer: records that it ran, in a file
// named after itself with ".ran" added, and ends.
#include <windows.h>

#include <string>

int main() {
  wchar_t Path[MAX_PATH * 4];
  const DWORD Len = GetModuleFileNameW(nullptr, Path, static_cast<DWORD>(std::size(Path)));
  if (Len == 0 || Len >= std::size(Path)) return 1;
  const std::wstring Marker = std::wstring(Path, Len) + L".ran";
  HANDLE File = CreateFileW(Marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) return 1;
  DWORD Written = 0;
  WriteFile(File, "ran", 3, &Written, nullptr);
  CloseHandle(File);
  return 0;
}
