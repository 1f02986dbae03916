// The system's file-open dialog.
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

}  // namespace mvn
