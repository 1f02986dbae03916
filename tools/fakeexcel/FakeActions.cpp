// What a user does to a worksheet, as the application does it: an edit, a
// paste, a sort, inserting and deleting rows, columns and cells; spilling
// formulas and what a put into their results does; Range.Value's view of
// dates and currency. Each action raises SheetChange as the application
// does.
#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "base/uUnicode.h"
#include "fakeexcel/FakeInternal.h"

namespace mvn::fake {

namespace {

void CheckRect(const TArea& AArea) {
  if (AArea.Rows < 1 || AArea.Columns < 1 || AArea.Row < 1 || AArea.Column < 1 ||
      AArea.Row + AArea.Rows - 1 > MaxRows || AArea.Column + AArea.Columns - 1 > MaxColumns)
    throw std::out_of_range("area outside the sheet");
}

// Moves every cell of the sheet where AMap(row, column) says (false: the
// cell goes); cells pushed off the sheet go too.
template <class TMap>
void MoveCells(TSheet& ASheet, TMap&& AMap) {
  const auto Target = [&](uint64_t AKey, uint64_t& ANew) {
    int32_t Row = TSheet::KeyRow(AKey), Column = TSheet::KeyColumn(AKey);
    if (!AMap(Row, Column)) return false;
    if (Row < 1 || Row > MaxRows || Column < 1 || Column > MaxColumns) return false;
    ANew = TSheet::Key(Row, Column);
    return true;
  };
  std::unordered_map<uint64_t, TStored> Values;
  for (auto& [K, V] : ASheet.Values)
    if (uint64_t New = 0; Target(K, New)) Values.emplace(New, std::move(V));
  std::unordered_map<uint64_t, std::wstring> Formulas;
  for (auto& [K, F] : ASheet.Formulas)
    if (uint64_t New = 0; Target(K, New)) Formulas.emplace(New, std::move(F));
  ASheet.Values = std::move(Values);
  ASheet.Formulas = std::move(Formulas);
}

// Where a whole-row (AAlongRows) or whole-column insertion (ACount > 0) or
// deletion (ACount < 0) at AAt takes a coordinate; false: it is deleted.
bool Shift(int32_t& ACoord, int32_t AAt, int32_t ACount) {
  if (ACoord < AAt) return true;
  if (ACount < 0 && ACoord < AAt - ACount) return false;
  ACoord += ACount;
  return true;
}

// Rectangles kept beside the cells (formats, merges, locks, spills) follow
// whole rows and columns: one that lies past the change moves, one it cuts
// grows or shrinks, one wholly deleted goes.
bool ShiftArea(TArea& AArea, bool ARows, int32_t AAt, int32_t ACount) {
  int32_t& Start = ARows ? AArea.Row : AArea.Column;
  int32_t& Size = ARows ? AArea.Rows : AArea.Columns;
  const int32_t End = Start + Size;  // one past
  if (ACount > 0) {
    if (Start >= AAt)
      Start += ACount;
    else if (End > AAt)
      Size += ACount;
    return true;
  }
  const int32_t DelEnd = AAt - ACount;
  const int32_t KeptBefore = std::max(0, std::min(End, AAt) - Start);
  const int32_t KeptAfter = std::max(0, End - std::max(Start, DelEnd));
  if (KeptBefore + KeptAfter == 0) return false;
  if (Start >= DelEnd)
    Start += ACount;
  else if (Start > AAt)
    Start = AAt;
  Size = KeptBefore + KeptAfter;
  return true;
}

void ShiftSheetAreas(TSheet& ASheet, bool ARows, int32_t AAt, int32_t ACount) {
  const auto Keep = [&](TArea& A) { return ShiftArea(A, ARows, AAt, ACount); };
  std::erase_if(ASheet.Formats, [&](auto& F) { return !Keep(F.first); });
  std::erase_if(ASheet.Locks, [&](auto& L) { return !Keep(L.first); });
  std::erase_if(ASheet.Merged, [&](TArea& M) { return !Keep(M); });
  std::erase_if(ASheet.Spills, [&](TSpill& S) {
    int32_t& Anchor = ARows ? S.Row : S.Column;
    if (!Shift(Anchor, AAt, ACount)) return true;
    return !Keep(S.Range);
  });
}

bool Overlaps(const TArea& A, const TArea& B) {
  return A.Row < B.Row + B.Rows && B.Row < A.Row + A.Rows && A.Column < B.Column + B.Columns &&
         B.Column < A.Column + A.Columns;
}

// Sort order of the application: numbers, texts (ignoring case), logical
// values, errors; blanks last whatever the order.
int SortClass(const TStored* AValue) {
  if (!AValue) return 4;
  switch (AValue->Kind) {
    case TCellKind::Number: return 0;
    case TCellKind::Text: return 1;
    case TCellKind::Bool: return 2;
    case TCellKind::Error: return 3;
    case TCellKind::Empty: break;
  }
  return 4;
}

bool SortsBefore(const TStored* A, const TStored* B, bool AAscending) {
  const int ClassA = SortClass(A), ClassB = SortClass(B);
  if (ClassA == 4 || ClassB == 4) return ClassA < ClassB;
  if (ClassA != ClassB) return AAscending ? ClassA < ClassB : ClassA > ClassB;
  bool Less = false, Greater = false;
  switch (A->Kind) {
    case TCellKind::Number:
      Less = A->Number < B->Number;
      Greater = B->Number < A->Number;
      break;
    case TCellKind::Text: {
      const int Order = CompareStringOrdinal(A->Text.data(), int(A->Text.size()), B->Text.data(),
                                             int(B->Text.size()), TRUE);
      Less = Order == CSTR_LESS_THAN;
      Greater = Order == CSTR_GREATER_THAN;
      break;
    }
    default:
      Less = A->Error < B->Error;
      Greater = B->Error < A->Error;
  }
  return AAscending ? Less : Greater;
}

// Does a date or time code stand in the format, outside quoted text,
// escaped characters and bracketed colours or locales ([h], [mm] and [ss]
// are elapsed time)?
bool IsDateFormat(std::wstring_view AFormat) {
  bool Quoted = false;
  for (size_t I = 0; I < AFormat.size(); ++I) {
    const wchar_t Ch = AFormat[I];
    if (Ch == L'"') {
      Quoted = !Quoted;
      continue;
    }
    if (Quoted) continue;
    if (Ch == L'\\') {
      ++I;
      continue;
    }
    if (Ch == L'[') {
      const size_t Close = AFormat.find(L']', I);
      if (Close == std::wstring_view::npos) return false;
      const std::wstring_view Inner = AFormat.substr(I + 1, Close - I - 1);
      if (!Inner.empty() && Inner.find_first_not_of(L"hHmMsS") == std::wstring_view::npos) return true;
      I = Close;
      continue;
    }
    if (std::wstring_view(L"dmyhsDMYHS").find(Ch) != std::wstring_view::npos) return true;
  }
  return false;
}

bool IsCurrencyFormat(std::wstring_view AFormat) {
  bool Quoted = false;
  for (wchar_t Ch : AFormat) {
    if (Ch == L'"') Quoted = !Quoted;
    if (!Quoted && (Ch == L'$' || Ch == L'\u20AC' || Ch == L'\u00A3' || Ch == L'\u00A5')) return true;
  }
  return false;
}

}  // namespace

// --- Application events -----------------------------------------------------

TWorkbook::TAppSinkList::~TAppSinkList() {
  for (auto& Entry : *this) Entry.second->Release();
}

// --- User actions -----------------------------------------------------------

std::shared_ptr<TSheet> TWorkbook::EditedPtr() const {
  EditedCells();  // a worksheet's, or throws
  return FEdited ? FEdited : FActive;
}

void TWorkbook::UserEdit(int32_t ARow, int32_t AColumn, std::string_view AText) {
  const TSheetPtr Sheet = EditedPtr();
  const TArea Cell{ARow, AColumn, 1, 1};
  CheckRect(Cell);
  TBookAccess::WriteEntry(*this, *Sheet, ARow, AColumn, TValue::OfText(AText));
  TBookAccess::AfterPut(*this, Sheet, Cell);
}

void TWorkbook::UserPaste(int32_t ARow, int32_t AColumn, const std::vector<std::vector<TValue>>& ARows) {
  const TSheetPtr Sheet = EditedPtr();
  int32_t Width = 0;
  for (const auto& Row : ARows) Width = std::max(Width, int32_t(Row.size()));
  const TArea Block{ARow, AColumn, int32_t(ARows.size()), Width};
  CheckRect(Block);
  for (int32_t R = 0; R < Block.Rows; ++R)
    for (int32_t C = 0; C < Width; ++C)
      Sheet->PutValue(ARow + R, AColumn + C, size_t(C) < ARows[size_t(R)].size() ? ARows[size_t(R)][size_t(C)] : TValue{});
  TBookAccess::AfterPut(*this, Sheet, Block);
}

void TWorkbook::UserSort(const TArea& AArea, int32_t AKeyColumn, bool AAscending) {
  CheckRect(AArea);
  if (!AArea.Contains(AArea.Row, AKeyColumn)) throw std::out_of_range("the sort key lies outside the range");
  const TSheetPtr Sheet = EditedPtr();
  std::vector<int32_t> Order(size_t(AArea.Rows));
  for (int32_t I = 0; I < AArea.Rows; ++I) Order[size_t(I)] = AArea.Row + I;
  const auto KeyOf = [&](int32_t ARow) -> const TStored* {
    auto It = Sheet->Values.find(TSheet::Key(ARow, AKeyColumn));
    return It == Sheet->Values.end() ? nullptr : &It->second;
  };
  std::stable_sort(Order.begin(), Order.end(),
                   [&](int32_t A, int32_t B) { return SortsBefore(KeyOf(A), KeyOf(B), AAscending); });
  // Order[i] is the row whose cells go to row AArea.Row + i.
  std::vector<int32_t> NewRow(size_t(AArea.Rows));
  for (int32_t I = 0; I < AArea.Rows; ++I) NewRow[size_t(Order[size_t(I)] - AArea.Row)] = AArea.Row + I;
  MoveCells(*Sheet, [&](int32_t& ARow, int32_t& AColumn) {
    if (AArea.Contains(ARow, AColumn)) ARow = NewRow[size_t(ARow - AArea.Row)];
    return true;
  });
  TBookAccess::RaiseSheetChange(*this, Sheet, {AArea});
}

void TWorkbook::ShiftWhole(bool ARows, int32_t AAt, int32_t ACount) {
  const TSheetPtr Sheet = EditedPtr();
  const TArea Whole = ARows ? TArea{AAt, 1, std::abs(ACount), MaxColumns} : TArea{1, AAt, MaxRows, std::abs(ACount)};
  CheckRect(Whole);
  MoveCells(*Sheet, [&](int32_t& ARow, int32_t& AColumn) { return Shift(ARows ? ARow : AColumn, AAt, ACount); });
  ShiftSheetAreas(*Sheet, ARows, AAt, ACount);
  TBookAccess::RaiseSheetChange(*this, Sheet, {Whole});
}

void TWorkbook::InsertRows(int32_t ARow, int32_t ACount) { ShiftWhole(true, ARow, ACount); }
void TWorkbook::DeleteRows(int32_t ARow, int32_t ACount) { ShiftWhole(true, ARow, -ACount); }
void TWorkbook::InsertColumns(int32_t AColumn, int32_t ACount) { ShiftWhole(false, AColumn, ACount); }
void TWorkbook::DeleteColumns(int32_t AColumn, int32_t ACount) { ShiftWhole(false, AColumn, -ACount); }

void TWorkbook::ShiftCells(const TArea& AArea, TShift AShift, bool AInsert) {
  CheckRect(AArea);
  const TSheetPtr Sheet = EditedPtr();
  const bool Vertical = AShift == TShift::Down || AShift == TShift::Up;
  const int32_t Count = (Vertical ? AArea.Rows : AArea.Columns) * (AInsert ? 1 : -1);
  MoveCells(*Sheet, [&](int32_t& ARow, int32_t& AColumn) {
    // Only the cells in line with the area move: its columns for a shift
    // up or down, its rows for one left or right.
    if (Vertical && (AColumn < AArea.Column || AColumn >= AArea.Column + AArea.Columns)) return true;
    if (!Vertical && (ARow < AArea.Row || ARow >= AArea.Row + AArea.Rows)) return true;
    return Shift(Vertical ? ARow : AColumn, Vertical ? AArea.Row : AArea.Column, Count);
  });
  TBookAccess::RaiseSheetChange(*this, Sheet, {AArea});
}

void TWorkbook::InsertCells(const TArea& AArea, TShift AShift) { ShiftCells(AArea, AShift, true); }
void TWorkbook::DeleteCells(const TArea& AArea, TShift AShift) { ShiftCells(AArea, AShift, false); }

// --- Spills -----------------------------------------------------------------

void TWorkbook::SetSpill(int32_t ARow, int32_t AColumn, std::string_view AFormula,
                         const std::vector<std::vector<TValue>>& AResults) {
  if (AResults.empty() || AResults.front().empty()) throw std::invalid_argument("a spill needs results");
  const TSheetPtr Sheet = EditedPtr();
  const TArea Range{ARow, AColumn, int32_t(AResults.size()), int32_t(AResults.front().size())};
  CheckRect(Range);
  for (int32_t R = 0; R < Range.Rows; ++R)
    for (int32_t C = 0; C < Range.Columns; ++C)
      Sheet->PutValue(ARow + R, AColumn + C, AResults[size_t(R)].at(size_t(C)));
  Sheet->Formulas[TSheet::Key(ARow, AColumn)] = Utf8ToWide(AFormula);
  Sheet->Spills.push_back(TSpill{ARow, AColumn, Range});
}

const TSpill* TBookAccess::SpillAt(const TSheet& ASheet, int32_t ARow, int32_t AColumn) {
  for (const TSpill& S : ASheet.Spills)
    if (S.Range.Contains(ARow, AColumn)) return &S;
  return nullptr;
}

void TBookAccess::AfterPut(TWorkbook& ABook, const TSheetPtr& ASheet, const TArea& AArea) {
  // A value put into a spill's results blocks it: the anchor shows #SPILL!
  // and its other results go. A put on the anchor replaces the formula.
  std::vector<TSpill>& Spills = ASheet->Spills;
  for (auto It = Spills.begin(); It != Spills.end();) {
    if (!Overlaps(It->Range, AArea)) {
      ++It;
      continue;
    }
    const bool OnAnchor = AArea.Contains(It->Row, It->Column);
    for (int32_t R = It->Range.Row; R < It->Range.Row + It->Range.Rows; ++R)
      for (int32_t C = It->Range.Column; C < It->Range.Column + It->Range.Columns; ++C)
        if (!AArea.Contains(R, C) && !(R == It->Row && C == It->Column)) ASheet->PutValue(R, C, TValue{});
    if (!OnAnchor) {
      ASheet->Values[TSheet::Key(It->Row, It->Column)] = TStored{TCellKind::Error, xlErrSpill};
    }
    It = Spills.erase(It);
  }
  RaiseSheetChange(ABook, ASheet, {AArea});
}

// --- Range.Value ------------------------------------------------------------

void TBookAccess::ValueView(const TSheet& ASheet, int32_t ARow, int32_t AColumn, VARIANT* AValue) {
  if (V_VT(AValue) != VT_R8) return;
  const std::wstring Format = Utf8ToWide(ASheet.NumberFormat(ARow, AColumn));
  // A number outside the calendar (below 0, past 9999-12-31) shows as ####
  // and stays a Double.
  if (IsDateFormat(Format) && V_R8(AValue) >= 0 && V_R8(AValue) < 2958466) {
    V_VT(AValue) = VT_DATE;  // the same serial number
    return;
  }
  if (IsCurrencyFormat(Format)) {
    CY Money{};
    if (SUCCEEDED(VarCyFromR8(V_R8(AValue), &Money))) {
      V_VT(AValue) = VT_CY;
      V_CY(AValue) = Money;
    }
  }
}

}  // namespace mvn::fake
