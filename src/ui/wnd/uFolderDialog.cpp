/*
 * Shows the shell's folder picker, IFileOpenDialog in folder mode, and returns the chosen path as
 * UTF-8. COM is started for the duration of the call and balanced on return. The shell-allocated
 * path is freed by a small owning struct. Any failed step, as well as cancelling, yields an empty
 * string.
 */
#include "ui/wnd/uFolderDialog.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "base/uComPtr.h"
#include "base/uUnicode.h"
#include "ui/wnd/uWnd.h"

namespace mvn {

namespace {

// COM for the calling thread, when nobody has set it up yet (Excel has).
class TComScope {
 public:
  // CoInitializeEx also succeeds, with S_FALSE, when the thread already has a matching apartment,
  // and that call too must be balanced. A different threading mode makes it fail, and then nothing
  // is undone.
  TComScope() : FOwn(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~TComScope() {
    if (FOwn) CoUninitialize();
  }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

 private:
  bool FOwn;
};

// Owns the string GetDisplayName allocates; CoTaskMemFree ignores a null pointer.
struct TCoTaskText {
  wchar_t* Text = nullptr;
  ~TCoTaskText() { CoTaskMemFree(Text); }
};

}  // namespace

std::string ExecuteFolderDialog(const TFolderDialogArgs& AArgs) {
  TComScope Com;
  TComPtr<IFileOpenDialog> Dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(Dialog.Put()))))
    return {};
  FILEOPENDIALOGOPTIONS Options = 0;
  Dialog->GetOptions(&Options);
  // Keeps the dialog's existing options and adds folder picking, file-system-only items and an
  // existing path.
  Dialog->SetOptions(Options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  if (!AArgs.Title.empty()) Dialog->SetTitle(Utf8ToWide(AArgs.Title).c_str());
  const HWND Owner = AArgs.Owner ? AArgs.Owner->Handle() : nullptr;
  if (FAILED(Dialog->Show(Owner))) return {};
  TComPtr<IShellItem> Item;
  if (FAILED(Dialog->GetResult(Item.Put())) || !Item) return {};
  TCoTaskText Path;
  // SIGDN_FILESYSPATH fails for items with no file-system path.
  if (FAILED(Item->GetDisplayName(SIGDN_FILESYSPATH, &Path.Text)) || !Path.Text) return {};
  return WideToUtf8(Path.Text);
}

}  // namespace mvn
