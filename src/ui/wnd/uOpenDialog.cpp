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

std::string ExecuteOpenDialog(const TOpenDialogArgs& AArgs) {
  const std::wstring Title = Utf8ToWide(AArgs.Title);
  const std::wstring Filter = FilterList(AArgs.Filter);
  // Room for the longest path the wide file API accepts.
  std::vector<wchar_t> File(32768, L'\0');

  OPENFILENAMEW Ofn{};
  Ofn.lStructSize = sizeof(Ofn);
  Ofn.hwndOwner = AArgs.Owner ? AArgs.Owner->Handle() : nullptr;
  Ofn.lpstrFilter = AArgs.Filter.empty() ? nullptr : Filter.c_str();
  Ofn.nFilterIndex = 1;
  Ofn.lpstrFile = File.data();
  Ofn.nMaxFile = static_cast<DWORD>(File.size());
  Ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
  // The host's current directory is not ours to move.
  Ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
              (AArgs.FileMustExist ? OFN_FILEMUSTEXIST : 0);
  if (!GetOpenFileNameW(&Ofn)) return {};
  return WideToUtf8(File.data());
}

std::string ExecuteSaveDialog(const TSaveDialogArgs& AArgs) {
  const std::wstring Title = Utf8ToWide(AArgs.Title);
  const std::wstring Filter = FilterList(AArgs.Filter);
  const std::wstring Ext = Utf8ToWide(AArgs.DefaultExt);
  std::vector<wchar_t> File(32768, L'\0');
  const std::wstring Proposed = Utf8ToWide(AArgs.FileName);
  Proposed.copy(File.data(), std::min(Proposed.size(), File.size() - 1));

  OPENFILENAMEW Ofn{};
  Ofn.lStructSize = sizeof(Ofn);
  Ofn.hwndOwner = AArgs.Owner ? AArgs.Owner->Handle() : nullptr;
  Ofn.lpstrFilter = AArgs.Filter.empty() ? nullptr : Filter.c_str();
  Ofn.nFilterIndex = 1;
  Ofn.lpstrFile = File.data();
  Ofn.nMaxFile = static_cast<DWORD>(File.size());
  Ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
  Ofn.lpstrDefExt = Ext.empty() ? nullptr : Ext.c_str();
  Ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
  if (!GetSaveFileNameW(&Ofn)) return {};
  return WideToUtf8(File.data());
}

}  // namespace mvn
