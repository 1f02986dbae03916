// A mapping table taken from the sheet: the first area of the selection as
// the text of a CSV file, and a free name for that file in a folder.
#pragma once
#include <oaidl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/uExcelHost.h"
#include "store/uWinFile.h"

namespace mvn {

enum TSelectionCsvStatus {
  scMade,
  scNothingSelected,  // the host has no selection at all
  scNotCells,         // a chart, a picture, a shape: no areas
  scTooFewColumns,    // the first area has one column
  scTooLarge,         // the text would pass the limit
};

struct TSelectionCsv {
  TSelectionCsvStatus Status = scMade;
  std::string Text;             // the file's bytes, when made
  std::string SheetName;        // the area's worksheet; empty when the host does not tell it
  bool HeaderWritten = false;   // the area's first row is data: a generic header row stands above it
  int64_t Rows = 0;             // rows of the area taken, its first row included
  int32_t Columns = 0;          // fields per row
};

// The first area of the selection, clipped to its sheet's used range (the
// rows above and below it, the columns right of it, but never the area's
// own first two columns, which the scheme takes as source and target) and
// read in bands of rows. Each cell becomes the field the replace engine
// would match it as; a date is "yyyy-mm-dd" (with " hh:mm:ss" when it has
// a time; a time of day alone "hh:mm:ss"), an error value or an empty cell
// an empty field. The text always
// starts with a header row: the area's first row when the CSV table takes
// it for one, else the generic "Source,Target,Column 3,…". Reading stops
// as soon as the text passes AMaxBytes (scTooLarge, no text). Raises
// EHostError when the host fails while the area is read.
TSelectionCsv SelectionToCsv(const TAutoObject& AExcel, size_t AMaxBytes = kMaxReadFileBytes);

// One cell's field, as SelectionToCsv writes it.
std::string CellFieldText(const VARIANT& AValue);

// A sheet's name as a file name without its extension: every character a
// file name cannot hold becomes "_", and a name Windows keeps for a device
// (CON, NUL, COM1…) gets a "_" after it.
std::string SheetFileStem(const std::string& ASheetName);

struct TNewCsvFile {
  bool Made = false;
  std::string Name;  // bare name in the folder
  int Number = 0;    // 1 for "{stem}.csv", N for "{stem} (N).csv"
};

// Writes AText into ADir under the first free name of "{stem}.csv",
// "{stem} (2).csv", "{stem} (3).csv"…; a file already there is never
// written over. Not made when a name is free but the write fails.
TNewCsvFile SaveAsNumberedCsv(const std::string& ADir, const std::string& AStem, const std::string& AText);

}  // namespace mvn
