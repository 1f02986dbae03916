#include "engine/uBandRead.h"

#include <algorithm>

namespace mvn {

namespace {

// What a value costs the add-in beyond its VARIANT: a text's characters and
// the length and terminator a BSTR carries.
int64_t ValueBytes(const VARIANT& AValue) {
  int64_t Bytes = int64_t(sizeof(VARIANT));
  if (AValue.vt == VT_BSTR && AValue.bstrVal) Bytes += int64_t(SysStringByteLen(AValue.bstrVal)) + 6;
  return Bytes;
}

// A block of several formats has each of its columns' asked, up to this
// many columns; a wider one is read through Value whole.
constexpr int64_t MaxFormatColumns = 64;

bool MayShowDate(const TVariant& AFormat) {
  if (AFormat.Type() != VT_BSTR) return true;  // Null: several formats
  const BSTR Text = AFormat.Value().bstrVal;
  return FormatMayShowDate(std::wstring_view(Text ? Text : L"", SysStringLen(Text)));
}

}  // namespace

bool FormatMayShowDate(std::wstring_view AFormat) {
  for (size_t I = 0; I < AFormat.size(); ++I) {
    switch (AFormat[I]) {
      case L'"': {
        const size_t Close = AFormat.find(L'"', I + 1);
        if (Close == std::wstring_view::npos) return false;  // text to the end
        I = Close;
        continue;
      }
      // An escaped character; a space as wide as the next; the next repeated
      // to fill the cell.
      case L'\\':
      case L'_':
      case L'*': ++I; continue;
      case L'[': {
        const size_t Close = AFormat.find(L']', I + 1);
        if (Close == std::wstring_view::npos) return true;
        const std::wstring_view Inner = AFormat.substr(I + 1, Close - I - 1);
        if (!Inner.empty() && Inner.find_first_not_of(L"hHmMsS") == std::wstring_view::npos) return true;
        I = Close;
        continue;
      }
      default: break;
    }
    if (std::wstring_view(L"dDmMyYhHsS").find(AFormat[I]) != std::wstring_view::npos) return true;
  }
  return false;
}

void TBandDates::Clear() {
  FBlock.reset();
  FValues = TVariant();
  FHeld = false;
  FFirstCol = 1;
  FLastCol = 0;
}

void TBandDates::FindDateColumns(const TAutoObject& ARange, int64_t ARow, int64_t ARows, int64_t ACols) {
  // A format that cannot be told is taken as several.
  const auto FormatOf = [&](int64_t ACol, int64_t ACount) {
    try {
      return host::BlockNumberFormat(ARange, int32_t(ARow), int32_t(ACol), int32_t(ARows), int32_t(ACount));
    } catch (const EHostError&) {
      return TVariant();
    }
  };
  FFirstCol = 1;
  FLastCol = 0;
  const TVariant Whole = FormatOf(1, ACols);
  if (!MayShowDate(Whole)) return;
  if (Whole.Type() == VT_BSTR || ACols == 1 || ACols > MaxFormatColumns) {
    FLastCol = ACols;
    return;
  }
  for (int64_t C = 1; C <= ACols; ++C) {
    if (!MayShowDate(FormatOf(C, 1))) continue;
    if (FLastCol < FFirstCol) FFirstCol = C;
    FLastCol = C;
  }
}

void TBandDates::Read(const TAutoObject& ARange, int64_t ARow, int64_t ARows, int64_t ACols) {
  Clear();
  FindDateColumns(ARange, ARow, ARows, ACols);
  if (FLastCol < FFirstCol) return;
  FValues = host::ReadBlockValue(ARange, int32_t(ARow), int32_t(FFirstCol), int32_t(ARows),
                                 int32_t(FLastCol - FFirstCol + 1));
  if (FValues.Type() & VT_ARRAY) FBlock = std::make_unique<TValueBlock>(FValues.Value());
  FHeld = true;
}

const VARIANT& TBandDates::ValueAt(int64_t ARow, int64_t ACol) const {
  if (!FBlock) return FValues.Value();
  return FBlock->At(ARow, ACol - FFirstCol + 1);
}

bool TBandDates::IsDate(int64_t ARow, int64_t ACol) const {
  return Covers(ACol) && ValueAt(ARow, ACol).vt == VT_DATE;
}

DATE TBandDates::DateAt(int64_t ARow, int64_t ACol) const { return ValueAt(ARow, ACol).date; }

bool IsOutOfMemory(HRESULT ACode) {
  constexpr HRESULT BasicOutOfMemory = static_cast<HRESULT>(0x800A0007u);  // the host's "Out of memory"
  return ACode == E_OUTOFMEMORY || ACode == BasicOutOfMemory;
}

TRowBandReader::TRowBandReader(const TAutoObject& ARange, int64_t ARows, int64_t ACols, int64_t AByteBudget,
                               bool AFindDates)
    : FRange(ARange), FAreaRows(std::max<int64_t>(ARows, 0)), FCols(std::max<int64_t>(ACols, 1)),
      FBudget(std::max<int64_t>(AByteBudget, 1)), FFindDates(AFindDates) {
  // Before anything is read, every cell is taken as an empty one; the
  // length of the texts is known from the first band on.
  const int64_t ByCells = std::max<int64_t>(1, MaxCellsPerRead / FCols);
  const int64_t ByBytes = std::max<int64_t>(1, FBudget / (FCols * int64_t(sizeof(VARIANT))));
  FNextRows = std::min(ByCells, ByBytes);
}

TRowBandReader::~TRowBandReader() = default;

void TRowBandReader::Release() {
  FBlock.reset();
  FValues = TVariant();
  FDates.Clear();
}

bool TRowBandReader::Next() {
  Release();
  FFirst += FRows;
  FRows = 0;
  if (FFirst > FAreaRows) return false;
  for (;;) {
    const int64_t Rows = std::min(FNextRows, FAreaRows - FFirst + 1);
    try {
      // The whole area in one band is read as it is, with one call.
      if (FFirst == 1 && Rows == FAreaRows)
        FValues = host::ReadValue2(FRange);
      else
        FValues = host::ReadBlock(FRange, int32_t(FFirst), 1, int32_t(Rows), int32_t(FCols));
      if (FValues.Type() & VT_ARRAY) FBlock = std::make_unique<TValueBlock>(FValues.Value());
      if (FFindDates) FDates.Read(FRange, FFirst, Rows, FCols);
      FRows = Rows;
      break;
    } catch (const EHostError& E) {
      Release();
      if (!IsOutOfMemory(E.Code()) || Rows == 1) throw;
      FBudget = std::max<int64_t>(1, FBudget / 2);
      FNextRows = std::max<int64_t>(1, Rows / 2);
    }
  }
  ++FReads;
  FitNextBand();
  return true;
}

void TRowBandReader::FitNextBand() {
  int64_t Bytes = 0;
  for (int64_t R = FirstRow(); R <= LastRow(); ++R)
    for (int64_t C = 1; C <= FCols; ++C) {
      // The columns read through Value are held twice.
      const int64_t Cell = ValueBytes(At(R, C));
      Bytes += FDates.Covers(C) ? 2 * Cell : Cell;
    }
  const int64_t PerRow = std::max<int64_t>(1, Bytes / FRows);
  const int64_t ByCells = std::max<int64_t>(1, MaxCellsPerRead / FCols);
  FNextRows = std::clamp<int64_t>(FBudget / PerRow, 1, ByCells);
}

const VARIANT& TRowBandReader::At(int64_t ARow, int64_t ACol) const {
  if (!FBlock) return FValues.Value();
  return FBlock->At(ARow - FFirst + 1, ACol);
}

}  // namespace mvn
