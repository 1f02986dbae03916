#include "engine/uUndoMoves.h"

#include <algorithm>
#include <cstring>

#include "engine/uBandRead.h"

namespace mvn {

namespace {

int GOwnWrites = 0;

// Change rectangles kept at most; past that the whole sheet counts as changed.
constexpr size_t EditedLimit = 65536;

uint32_t Mix(uint32_t AHash, const void* AData, size_t ABytes) {
  const auto* Bytes = static_cast<const unsigned char*>(AData);
  for (size_t I = 0; I < ABytes; ++I) AHash = (AHash ^ Bytes[I]) * 16777619u;
  return AHash;
}

// Two bytes per cell: a moved value shows in the cells it left and in the
// ones it reached, so a miss on one cell is made up by the others.
uint16_t CellPrint(const VARIANT& AValue) {
  const VARIANT& V = (AValue.vt == (VT_BYREF | VT_VARIANT) && AValue.pvarVal) ? *AValue.pvarVal : AValue;
  uint32_t H = Mix(2166136261u, &V.vt, sizeof V.vt);
  switch (V.vt) {
    case VT_BSTR:
      if (V.bstrVal) H = Mix(H, V.bstrVal, SysStringLen(V.bstrVal) * sizeof(wchar_t));
      break;
    case VT_R8: H = Mix(H, &V.dblVal, sizeof V.dblVal); break;
    case VT_BOOL: H = Mix(H, &V.boolVal, sizeof V.boolVal); break;
    case VT_ERROR: H = Mix(H, &V.scode, sizeof V.scode); break;
    default: {
      // Other numbers (a host may answer integers or currency): by value.
      VARIANT Number;
      VariantInit(&Number);
      if (SUCCEEDED(VariantChangeType(&Number, const_cast<VARIANT*>(&V), 0, VT_R8)))
        H = Mix(H, &Number.dblVal, sizeof Number.dblVal);
      VariantClear(&Number);
    }
  }
  return uint16_t(H ^ (H >> 16));
}

// Reads ABand of the sheet in the bounded row bands every large read uses,
// handing each cell's print (row by row) to AOn(row, col, print).
template <class TOn>
void ReadPrints(const TAutoObject& ASheet, const TCellRect& ABand, TOn&& AOn) {
  if (ABand.Empty()) return;
  const TAutoObject Range =
      host::RangeBlock(ASheet, int32_t(ABand.Row), int32_t(ABand.Col), int32_t(ABand.Rows), int32_t(ABand.Cols));
  TRowBandReader Reader(Range, ABand.Rows, ABand.Cols);
  while (Reader.Next())
    for (int64_t R = Reader.FirstRow(); R <= Reader.LastRow(); ++R)
      for (int64_t C = 1; C <= ABand.Cols; ++C) AOn(ABand.Row + R - 1, ABand.Col + C - 1, CellPrint(Reader.At(R, C)));
}

TCellRect ReadRect(const TAutoObject& ARange) {
  return TCellRect{host::RangeRow(ARange), host::RangeColumn(ARange), host::RowsCount(ARange),
                   host::ColumnsCount(ARange)};
}

TCellRect Bounding(const TCellRect& A, const TCellRect& B) {
  if (A.Empty()) return B;
  if (B.Empty()) return A;
  const int64_t Row = std::min(A.Row, B.Row), Col = std::min(A.Col, B.Col);
  return TCellRect{Row, Col, std::max(A.Bottom(), B.Bottom()) - Row + 1, std::max(A.Right(), B.Right()) - Col + 1};
}

}  // namespace

TOwnWrites::TOwnWrites() noexcept { ++GOwnWrites; }
TOwnWrites::~TOwnWrites() { --GOwnWrites; }
bool TOwnWrites::Active() noexcept { return GOwnWrites > 0; }

TMoveCheck::TMoveCheck(const TCellRect& ABox, std::vector<TCellRect> AEdited)
    : FBox(ABox), FBrokenRows(size_t(ABox.Rows)), FBrokenCols(size_t(ABox.Cols)), FEdited(std::move(AEdited)) {}

bool TMoveCheck::Restorable(int64_t ARow, int64_t ACol) {
  if (ARow < FBox.Row || ARow > FBox.Bottom() || ACol < FBox.Col || ACol > FBox.Right()) return false;
  return !FBrokenRows[size_t(ARow - FBox.Row)] && !FBrokenCols[size_t(ACol - FBox.Col)] &&
         !FEdited.Contains(ARow, ACol);
}

void TMoveWatch::Clear() noexcept {
  FSheet = TAutoObject();
  FBox = FRowBand = FColBand = TCellRect{};
  std::vector<uint16_t>().swap(FRowPrints);
  std::vector<uint16_t>().swap(FColPrints);
  std::vector<TCellRect>().swap(FEdited);
  FSealed = false;
  FEnded = false;
}

bool TMoveWatch::Seal(const TAutoObject& ASheet, const TCellRect& ABox, int64_t ACellBudget) noexcept {
  Clear();
  try {
    // A cell the run emptied may lie outside the used range: the frame holds
    // both.
    const TCellRect Frame = Bounding(ReadRect(host::WorksheetUsedRange(ASheet)), ABox);
    const TCellRect RowBand{ABox.Row, Frame.Col, ABox.Rows, Frame.Cols};
    const TCellRect ColBand{Frame.Row, ABox.Col, Frame.Rows, ABox.Cols};
    if (RowBand.CellCount() + ColBand.CellCount() > ACellBudget) return false;
    FRowPrints.reserve(size_t(RowBand.CellCount()));
    FColPrints.reserve(size_t(ColBand.CellCount()));
    ReadPrints(ASheet, RowBand, [&](int64_t, int64_t, uint16_t APrint) { FRowPrints.push_back(APrint); });
    ReadPrints(ASheet, ColBand, [&](int64_t, int64_t, uint16_t APrint) { FColPrints.push_back(APrint); });
    FSheet = ASheet;
    FBox = ABox;
    FRowBand = RowBand;
    FColBand = ColBand;
    FSealed = true;
    return true;
  } catch (...) {
    Clear();
    return false;
  }
}

void TMoveWatch::NoteChange(bool AKnown, const std::string& ASheet, const std::string& ABook,
                            const TAutoObject& ATarget) noexcept {
  if (!FSealed || FEnded) return;
  std::string Name, Book;
  try {
    Name = host::SheetName(FSheet);
    Book = host::SheetWorkbookName(FSheet);
  } catch (...) {
    FEnded = true;
    return;
  }
  if (AKnown && (ASheet != Name || ABook != Book)) return;
  const TCellRect Frame = Bounding(FRowBand, FColBand);
  try {
    if (FEdited.size() < EditedLimit) {
      const int32_t Count = host::AreasCount(ATarget);
      for (int32_t I = 1; I <= Count; ++I) FEdited.push_back(ReadRect(host::AreasItem(ATarget, I)));
      return;
    }
  } catch (...) {
  }
  // Too many changes, or a target that cannot be read: every cell counts as
  // changed.
  FEdited.assign(1, Frame);
}

TMoveCheck TMoveWatch::Check() const {
  TMoveCheck Result(FBox, FEdited);
  // Each band is read row by row, as the edited cells are best asked.
  ReadPrints(FSheet, FRowBand, [&, I = size_t(0)](int64_t ARow, int64_t ACol, uint16_t APrint) mutable {
    if (APrint != FRowPrints[I++] && !Result.Edited().Contains(ARow, ACol)) Result.BreakRow(ARow);
  });
  TRectCells Edited(FEdited);
  ReadPrints(FSheet, FColBand, [&, I = size_t(0)](int64_t ARow, int64_t ACol, uint16_t APrint) mutable {
    if (APrint != FColPrints[I++] && !Edited.Contains(ARow, ACol)) Result.BreakCol(ACol);
  });
  return Result;
}

size_t TMoveWatch::MemoryBytes() const noexcept {
  return (FRowPrints.capacity() + FColPrints.capacity()) * sizeof(uint16_t) + FEdited.capacity() * sizeof(TCellRect);
}

}  // namespace mvn
