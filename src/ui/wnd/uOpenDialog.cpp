#include "ui/wnd/uOpenDialog.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "base/uUnicode.h"
#include "ui/wnd/uWnd.h"

namespace mvn {

namespace {

// "a|b|c|d" as the dialog wants it: each part ended by a NUL, one more NUL
// at the end.
std::wstring FilterList(const std::string& AFilter) {
  std::wstring List = Utf8ToWide(AFilter);
  for (wchar_t& C : List)
    if (C == L'|') C = L'\0';
  List.push_back(L'\0');
  List.push_back(L'\0');
  return List;
}

}  // namespace

namespace {

// Runs the open or the save dialog on AFile (its first entry the proposed
// name) with the fields both share; the chosen path, empty on cancel.
std::string RunFileDialog(HWND AOwner, const std::string& ATitle, const std::string& AFilter,
                          std::vector<wchar_t>& AFile, const wchar_t* ADefExt, DWORD AFlags, bool ASave) {
  const std::wstring Title = Utf8ToWide(ATitle);
  const std::wstring Filter = FilterList(AFilter);
  OPENFILENAMEW Ofn{};
  Ofn.lStructSize = sizeof(Ofn);
  Ofn.hwndOwner = AOwner;
  Ofn.lpstrFilter = AFilter.empty() ? nullptr : Filter.c_str();
  Ofn.nFilterIndex = 1;
  Ofn.lpstrFile = AFile.data();
  Ofn.nMaxFile = static_cast<DWORD>(AFile.size());
  Ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
  Ofn.lpstrDefExt = ADefExt;
  // The host's current directory is not ours to move.
  Ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | AFlags;
  if (!(ASave ? GetSaveFileNameW(&Ofn) : GetOpenFileNameW(&Ofn))) return {};
  return WideToUtf8(AFile.data());
}

// Room for the longest path the wide file API accepts.
constexpr size_t FileBufferChars = 32768;

}  // namespace

std::string ExecuteOpenDialog(const TOpenDialogArgs& AArgs) {
  std::vector<wchar_t> File(FileBufferChars, L'\0');
  return RunFileDialog(AArgs.Owner ? AArgs.Owner->Handle() : nullptr, AArgs.Title, AArgs.Filter, File, nullptr,
                       AArgs.FileMustExist ? OFN_FILEMUSTEXIST : 0, false);
}

std::string ExecuteSaveDialog(const TSaveDialogArgs& AArgs) {
  const std::wstring Ext = Utf8ToWide(AArgs.DefaultExt);
  std::vector<wchar_t> File(FileBufferChars, L'\0');
  const std::wstring Proposed = Utf8ToWide(AArgs.FileName);
  Proposed.copy(File.data(), std::min(Proposed.size(), File.size() - 1));
  return RunFileDialog(AArgs.Owner ? AArgs.Owner->Handle() : nullptr, AArgs.Title, AArgs.Filter, File,
                       Ext.empty() ? nullptr : Ext.c_str(), OFN_OVERWRITEPROMPT, true);
}

}  // namespace mvn
