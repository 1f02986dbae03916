#include "engine/uSelectionCsv.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/uText.h"
#include "engine/uBandRead.h"
#include "engine/uCellRects.h"
#include "engine/uCsv.h"
#include "engine/uCsvWriter.h"
#include "engine/uUtils.h"
#include "i18n/uTranslator.h"

namespace mvn {

namespace {

// Cells per read at most: the host answers a band as one array of VARIANTs.
constexpr int64_t kBandCells = 65536;
// Rows of the first band, before the size of a row is known.
constexpr int64_t kFirstBandRows = 256;
// "{stem} (9999).csv" is the last name tried.
constexpr int kMaxNumbered = 9999;

std::string DateFieldText(DATE ADate) {
  SYSTEMTIME Time{};
  if (!VariantTimeToSystemTime(ADate, &Time)) return FloatToText(ADate);
  char Buffer[32];
  // A time of day alone is no date: its day 0 would read 1899-12-30.
  if (ADate >= 0 && ADate < 1)
    return std::string(Buffer, size_t(std::snprintf(Buffer, sizeof Buffer, "%02u:%02u:%02u", unsigned(Time.wHour),
                                                    unsigned(Time.wMinute), unsigned(Time.wSecond))));
  int Length = std::snprintf(Buffer, sizeof Buffer, "%04u-%02u-%02u", unsigned(Time.wYear), unsigned(Time.wMonth),
                             unsigned(Time.wDay));
  if (Time.wHour || Time.wMinute || Time.wSecond)
    Length += std::snprintf(Buffer + Length, sizeof Buffer - size_t(Length), " %02u:%02u:%02u", unsigned(Time.wHour),
                            unsigned(Time.wMinute), unsigned(Time.wSecond));
  return std::string(Buffer, size_t(Length));
}

// "Source,Target,Column 3,…" in the user's language.
std::vector<std::string> GenericHeader(int32_t AColumns) {
  std::vector<std::string> Header;
  Header.reserve(size_t(AColumns));
  for (int32_t Col = 1; Col <= AColumns; ++Col)
    Header.push_back(Col == 1   ? TLang("fs.col_source")
                     : Col == 2 ? TLang("fs.col_target")
                                : FormatInt(TLang("csv.col_header"), Col));
  return Header;
}

// The part of the area that is read, in the area's own coordinates: its rows
// within the used range, its columns up to the used range's last but at
// least its first two (AColumns). No rows when none of it is used; the
// whole area when the host cannot tell the used range.
TCellRect PartToRead(const TAutoObject& AArea, const TCellRect& ASheetRect, int64_t& AColumns) {
  TCellRect Used;
  try {
    const TAutoObject Range = host::WorksheetUsedRange(host::RangeWorksheet(AArea));
    Used = TCellRect{host::RangeRow(Range), host::RangeColumn(Range), host::RowsCount(Range), host::ColumnsCount(Range)};
  } catch (...) {
    AColumns = ASheetRect.Cols;
    return TCellRect{1, 1, ASheetRect.Rows, ASheetRect.Cols};
  }
  const int64_t Top = std::max(ASheetRect.Row, Used.Row);
  const int64_t Bottom = std::min(ASheetRect.Bottom(), Used.Bottom());
  const int64_t Right = std::max(std::min(ASheetRect.Right(), Used.Right()), ASheetRect.Col + 1);
  AColumns = Right - ASheetRect.Col + 1;
  return TCellRect{Top - ASheetRect.Row + 1, 1, std::max<int64_t>(Bottom - Top + 1, 0), AColumns};
}

bool IsDeviceName(std::string_view ABase) {
  for (std::string_view Name : {"CON", "PRN", "AUX", "NUL"})
    if (SameTextAscii(ABase, Name)) return true;
  if (ABase.size() != 4 || ABase[3] < '1' || ABase[3] > '9') return false;
  return SameTextAscii(ABase.substr(0, 3), "COM") || SameTextAscii(ABase.substr(0, 3), "LPT");
}

// Builds the text row by row: the first row decides the header.
class TTableText {
 public:
  TTableText(int32_t AColumns, size_t AMaxBytes) : FColumns(AColumns), FMaxBytes(AMaxBytes) {}

  // False once the text has passed the limit. A date is taken from Value,
  // every other value from Value2.
  bool AddRow(const TValueBlock& ABlock, const TBandDates& ADates, int64_t ARow) {
    FFields.clear();
    for (int64_t Col = 1; Col <= FColumns; ++Col)
      FFields.push_back(ADates.IsDate(ARow, Col) ? DateFieldText(ADates.DateAt(ARow, Col))
                                                 : CellFieldText(ABlock.At(ARow, Col)));
    if (!FStarted) {
      FStarted = true;
      FHeaderWritten = !TCsvData::IsHeaderRow(FFields);
      if (FHeaderWritten) FWriter.AddRow(GenericHeader(FColumns));
    }
    FWriter.AddRow(FFields);
    ++FRows;
    return FWriter.Size() <= FMaxBytes;
  }
  // An area with no used row still gets its header.
  void Finish() {
    if (FStarted) return;
    FHeaderWritten = true;
    FWriter.AddRow(GenericHeader(FColumns));
  }
  // Rows that can still fit under the limit, by the size of the rows so
  // far: the next band reads no more, so that a column of long texts is not
  // read whole only to be refused.
  int64_t RowsThatFit() const {
    if (FRows == 0) return kFirstBandRows;
    const double PerRow = double(FWriter.Size()) / double(FRows);
    return int64_t(double(FMaxBytes - std::min(FMaxBytes, FWriter.Size())) / PerRow) + 1;
  }
  // Room for ARows rows more of the size of those so far (a tenth more, and
  // never beyond the limit): a growing text would otherwise be copied at
  // each doubling and, near the limit, held twice.
  void ReserveFor(int64_t ARows) {
    if (FRows == 0) return;
    const double PerRow = double(FWriter.Size()) / double(FRows);
    const double Wanted = (double(FWriter.Size()) + PerRow * double(ARows)) * 1.1;
    FWriter.Reserve(size_t(std::min(Wanted, double(FMaxBytes) + 1)));
  }
  bool HeaderWritten() const { return FHeaderWritten; }
  int64_t Rows() const { return FRows; }
  bool Fits() const { return FWriter.Size() <= FMaxBytes; }
  std::string TakeText() { return FWriter.TakeText(); }

 private:
  int32_t FColumns;
  size_t FMaxBytes;
  TCsvWriter FWriter;
  std::vector<std::string> FFields;
  bool FStarted = false;
  bool FHeaderWritten = false;
  int64_t FRows = 0;
};

}  // namespace

std::string CellFieldText(const VARIANT& AValue) {
  switch (AValue.vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_ERROR: return {};
    case VT_DATE: return DateFieldText(AValue.date);
    default: break;
  }
  try {
    return ValueToText(AValue);
  } catch (const Exception&) {
    return {};  // no text form: nothing a scheme could match
  }
}

TSelectionCsv SelectionToCsv(const TAutoObject& AExcel, size_t AMaxBytes) {
  TSelectionCsv Result;
  TSelection Selection;
  try {
    Selection = host::ApplicationSelection(AExcel);
  } catch (const EHostError&) {
    Result.Status = scNotCells;
    return Result;
  }
  if (Selection.Empty) {
    Result.Status = scNothingSelected;
    return Result;
  }
  // Only a range has areas.
  TAutoObject Area;
  try {
    if (host::AreasCount(Selection.Range) < 1) throw EHostError("no areas", E_FAIL);
    Area = host::AreasItem(Selection.Range, 1);
  } catch (const EHostError&) {
    Result.Status = scNotCells;
    return Result;
  }
  const TCellRect Sheet{host::RangeRow(Area), host::RangeColumn(Area), host::RowsCount(Area), host::ColumnsCount(Area)};
  if (Sheet.Cols < 2) {
    Result.Status = scTooFewColumns;
    return Result;
  }
  try {
    Result.SheetName = host::SheetName(host::RangeWorksheet(Area));
  } catch (const EHostError&) {
  }

  int64_t Columns = 0;
  const TCellRect Part = PartToRead(Area, Sheet, Columns);
  TTableText Table(int32_t(Columns), AMaxBytes);
  for (int64_t Row = Part.Row; Row <= Part.Bottom() && Table.Fits();) {
    const int64_t Rows = std::clamp<int64_t>(std::min(kBandCells / Columns, Table.RowsThatFit()), 1,
                                             Part.Bottom() - Row + 1);
    TVariant Values = host::ReadBlock(Area, int32_t(Row), 1, int32_t(Rows), int32_t(Columns));
    if (!(Values.Type() & VT_ARRAY)) throw EHostError("a block of cells did not answer an array", DISP_E_TYPEMISMATCH);
    const TValueBlock Block(Values.Value());
    TBandDates Dates;
    Dates.Read(Area, Row, Rows, Columns);
    for (int64_t R = 1; R <= Block.Rows(); ++R)
      if (!Table.AddRow(Block, Dates, R)) break;
    if (Row == Part.Row) Table.ReserveFor(Part.Bottom() - Row - Rows + 1);
    Row += Rows;
  }
  if (!Table.Fits()) {
    Result.Status = scTooLarge;
    return Result;
  }
  Table.Finish();
  Result.HeaderWritten = Table.HeaderWritten();
  Result.Rows = Table.Rows();
  Result.Columns = int32_t(Columns);
  Result.Text = Table.TakeText();
  return Result;
}

std::string SheetFileStem(const std::string& ASheetName) {
  std::string Stem;
  Stem.reserve(ASheetName.size() + 1);
  for (char C : ASheetName) {
    const bool Refused =
        static_cast<unsigned char>(C) < 0x20 || std::string_view("<>:\"/\\|?*").find(C) != std::string_view::npos;
    Stem.push_back(Refused ? '_' : C);
  }
  if (Stem.empty()) Stem.push_back('_');
  // Windows takes "CON" as the device also with an extension ("CON.csv",
  // "con.backup.csv"): the part before the first dot decides.
  const size_t Dot = Stem.find('.');
  const size_t BaseEnd = Dot == std::string::npos ? Stem.size() : Dot;
  if (!IsDeviceName(TrimView(std::string_view(Stem).substr(0, BaseEnd)))) return Stem;
  std::string Named(Stem, 0, BaseEnd);
  Named.push_back('_');
  Named.append(Stem, BaseEnd);
  return Named;
}

TNewCsvFile SaveAsNumberedCsv(const std::string& ADir, const std::string& AStem, const std::string& AText) {
  TNewCsvFile File;
  for (int Number = 1; Number <= kMaxNumbered; ++Number) {
    const std::string Name = Number == 1 ? AStem + ".csv" : AStem + " (" + std::to_string(Number) + ").csv";
    const std::string Path = ADir + Name;
    if (CreateNewFileBytesU(Path, AText)) {
      File.Made = true;
      File.Name = Name;
      File.Number = Number;
      return File;
    }
    // Taken: the next number. Free but not written: the folder refuses.
    if (!FileExistsU(Path) && !DirectoryExistsU(Path)) return File;
  }
  return File;
}

}  // namespace mvn
