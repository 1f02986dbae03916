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

}  // namespace

bool IsOutOfMemory(HRESULT ACode) {
  constexpr HRESULT BasicOutOfMemory = static_cast<HRESULT>(0x800A0007u);  // the host's "Out of memory"
  return ACode == E_OUTOFMEMORY || ACode == BasicOutOfMemory;
}

TRowBandReader::TRowBandReader(const TAutoObject& ARange, int64_t ARows, int64_t ACols, int64_t AByteBudget)
    : FRange(ARange), FAreaRows(std::max<int64_t>(ARows, 0)), FCols(std::max<int64_t>(ACols, 1)),
      FBudget(std::max<int64_t>(AByteBudget, 1)) {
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
    for (int64_t C = 1; C <= FCols; ++C) Bytes += ValueBytes(At(R, C));
  const int64_t PerRow = std::max<int64_t>(1, Bytes / FRows);
  const int64_t ByCells = std::max<int64_t>(1, MaxCellsPerRead / FCols);
  FNextRows = std::clamp<int64_t>(FBudget / PerRow, 1, ByCells);
}

const VARIANT& TRowBandReader::At(int64_t ARow, int64_t ACol) const {
  if (!FBlock) return FValues.Value();
  return FBlock->At(ARow - FFirst + 1, ACol);
}

}  // namespace mvn
