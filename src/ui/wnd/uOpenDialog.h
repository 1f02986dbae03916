// The system's file-open and file-save dialogs.
#pragma once
#include <string>

namespace mvn {

class TForm;

struct TOpenDialogArgs {
  std::string Title{};
  // Pairs of a description and a pattern, separated by vertical bars:
  // "CSV files (*.csv)|*.csv|All files (*.*)|*.*".
  std::string Filter{};
  bool FileMustExist = true;
  TForm* Owner = nullptr;  // disabled while the dialog is open
};

// The full UTF-8 path the user chose, or empty when the dialog was cancelled
// or could not open.
std::string ExecuteOpenDialog(const TOpenDialogArgs& AArgs);

struct TSaveDialogArgs {
  std::string Title{};
  std::string Filter{};      // as for the open dialog
  std::string DefaultExt{};  // added to a name typed without one, e.g. "csv"
  std::string FileName{};    // proposed
  TForm* Owner = nullptr;
};

// The full UTF-8 path the user chose to save to (an existing file only once
// the user agreed to replace it), or empty when cancelled.
std::string ExecuteSaveDialog(const TSaveDialogArgs& AArgs);

}  // namespace mvn
