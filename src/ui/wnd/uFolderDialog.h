// The system's folder-selection dialog.
#pragma once
#include <string>

namespace mvn {

class TForm;

struct TFolderDialogArgs {
  std::string Title{};
  TForm* Owner = nullptr;  // disabled while the dialog is open
};

// The UTF-8 path of the folder the user chose, or empty when the dialog was
// cancelled or could not open.
std::string ExecuteFolderDialog(const TFolderDialogArgs& AArgs);

}  // namespace mvn
