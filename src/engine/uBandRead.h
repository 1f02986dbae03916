// Reading the values of a large area in bands of whole rows. One read of a
// used range of millions of cells would be one array of as many VARIANTs,
// more than a 32-bit host (and the add-in beside it) can hold; a band never
// covers more than MaxCellsPerRead cells, and is made smaller when its texts
// are long, so that what the add-in holds stays near a budget in bytes.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/uCellRects.h"
#include "engine/uExcelHost.h"

namespace mvn {

// Whether a host call failed for want of memory (in the host or in ours).
bool IsOutOfMemory(HRESULT ACode);

class TRowBandReader {
 public:
  static constexpr int64_t MaxCellsPerRead = MaxCellsPerCall;
  static constexpr int64_t DefaultByteBudget = int64_t(32) << 20;

  // ARange: one area of ARows x ACols cells.
  TRowBandReader(const TAutoObject& ARange, int64_t ARows, int64_t ACols,
                 int64_t AByteBudget = DefaultByteBudget);
  ~TRowBandReader();
  TRowBandReader(const TRowBandReader&) = delete;
  TRowBandReader& operator=(const TRowBandReader&) = delete;

  // Lets go of the band read last and reads the next one; false once every
  // row was read. An out-of-memory answer halves the budget and the band
  // and tries again; raises EHostError when even one row cannot be read, or
  // on any other failure.
  bool Next();
  // The band's rows, counted from 1 within the area.
  int64_t FirstRow() const { return FFirst; }
  int64_t LastRow() const { return FFirst + FRows - 1; }
  // A cell of the band: ARow in FirstRow()..LastRow(), ACol from 1.
  const VARIANT& At(int64_t ARow, int64_t ACol) const;
  // Bands read so far.
  int64_t Reads() const { return FReads; }

 private:
  void Release();
  // Rows of the next band, from the size of the band just read.
  void FitNextBand();

  TAutoObject FRange;
  int64_t FAreaRows;
  int64_t FCols;
  int64_t FBudget;
  int64_t FFirst = 1;
  int64_t FRows = 0;      // of the band held now
  int64_t FNextRows = 0;  // of the next band
  int64_t FReads = 0;
  TVariant FValues;
  std::unique_ptr<TValueBlock> FBlock;
};

}  // namespace mvn
