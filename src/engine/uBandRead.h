// Reading the values of a large area in bands of whole rows. One read of a
// used range of millions of cells would be one array of as many VARIANTs,
// more than a 32-bit host (and the add-in beside it) can hold; a band never
// covers more than MaxCellsPerRead cells, and is made smaller when its texts
// are long, so that what the add-in holds stays near a budget in bytes.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/uCellRects.h"
#include "engine/uExcelHost.h"

namespace mvn {

// Whether a host call failed for want of memory (in the host or in ours).
bool IsOutOfMemory(HRESULT ACode);

// Whether a number format may show a value as a date or a time: a date or
// time code (d, m, y, h, s, in either case; [h], [m], [s] for elapsed time)
// stands in some section, outside quoted text, escaped characters, the
// characters after "_" and "*", and bracketed colours, conditions and
// locales. "General", number formats and "@" show none. It errs towards
// "may": a date taken for a number would be matched as its serial.
bool FormatMayShowDate(std::wstring_view AFormat);

// The date and time cells of a block of rows. To Value2 a date is its serial
// number; Value answers it as a date (and currency as a currency, cut to four
// decimals, which is why every other value is taken from Value2). Value is
// read only where the cells may show dates: not when the block's format
// is one that shows none, and of a block with several formats only the
// columns from the first to the last that may.
class TBandDates {
 public:
  // Reads the dates of the block of ARange (counted from its top-left) of
  // ARows rows from ARow and ACols columns from 1. Raises EHostError when
  // Value cannot be read.
  void Read(const TAutoObject& ARange, int64_t ARow, int64_t ARows, int64_t ACols);
  void Clear();
  // ARow counted from 1 within the block, ACol from 1.
  bool IsDate(int64_t ARow, int64_t ACol) const;
  // The cell's date as Value gives it; only where IsDate.
  DATE DateAt(int64_t ARow, int64_t ACol) const;
  // Whether Value was read for the column (the column may hold dates).
  bool Covers(int64_t ACol) const { return FHeld && ACol >= FFirstCol && ACol <= FLastCol; }

 private:
  // The columns of the block that may hold dates, as [first, last]; none
  // when First > Last.
  void FindDateColumns(const TAutoObject& ARange, int64_t ARow, int64_t ARows, int64_t ACols);

  const VARIANT& ValueAt(int64_t ARow, int64_t ACol) const;

  TVariant FValues;
  std::unique_ptr<TValueBlock> FBlock;
  bool FHeld = false;
  int64_t FFirstCol = 1, FLastCol = 0;
};

class TRowBandReader {
 public:
  static constexpr int64_t MaxCellsPerRead = MaxCellsPerCall;
  static constexpr int64_t DefaultByteBudget = int64_t(32) << 20;

  // ARange: one area of ARows x ACols cells. AFindDates: each band's dates
  // are read too (see TBandDates).
  TRowBandReader(const TAutoObject& ARange, int64_t ARows, int64_t ACols,
                 int64_t AByteBudget = DefaultByteBudget, bool AFindDates = false);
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
  // Whether the cell holds a date or a time; false unless dates are found.
  bool IsDate(int64_t ARow, int64_t ACol) const { return FDates.IsDate(ARow - FFirst + 1, ACol); }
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
  bool FFindDates;
  TVariant FValues;
  std::unique_ptr<TValueBlock> FBlock;
  TBandDates FDates;
};

}  // namespace mvn
