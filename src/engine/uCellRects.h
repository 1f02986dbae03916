// Rectangles of cells: the formula cells and the cells already visited that a
// run must spare, and the rectangles its changed cells are written in. Cells
// are never kept one byte each: a whole-sheet area has 2^34 of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvn {

// 1-based row and column of the top-left cell, and the size; 64-bit so that
// sums and products over a whole sheet cannot overflow.
struct TCellRect {
  int64_t Row = 1;
  int64_t Col = 1;
  int64_t Rows = 0;
  int64_t Cols = 0;

  int64_t Bottom() const { return Row + Rows - 1; }
  int64_t Right() const { return Col + Cols - 1; }
  int64_t CellCount() const { return Rows * Cols; }
  bool Empty() const { return Rows <= 0 || Cols <= 0; }
  bool operator==(const TCellRect&) const = default;
};

// The most cells one host call reads or puts: a block of millions of
// VARIANTs is more than a 32-bit host holds beside the add-in. Larger
// blocks go in bands of whole rows.
constexpr int64_t MaxCellsPerCall = 1048576;

// The cells of ARect inside AFrame, in AFrame's own coordinates (its top-left
// cell is 1, 1); empty when they do not meet.
TCellRect ClipToFrame(const TCellRect& ARect, const TCellRect& AFrame);

// The union of a set of rectangles, asked cell by cell while a block is
// walked row by row. Each row's covered columns are worked out once, from
// the rectangles that span it, so a membership test costs a binary search
// however many cells the rectangles hold.
class TRectCells {
 public:
  TRectCells() = default;
  explicit TRectCells(std::vector<TCellRect> ARects);

  bool Empty() const { return FRects.empty(); }
  // Fastest when rows are asked in ascending order; any order is answered.
  bool Contains(int64_t ARow, int64_t ACol);

 private:
  void MoveTo(int64_t ARow);

  std::vector<TCellRect> FRects;  // by top row
  size_t FNext = 0;               // first rectangle not yet started
  std::vector<size_t> FActive;    // rectangles that span FRow
  int64_t FRow = 0;
  // FRow's covered columns: disjoint, ascending [first, last] spans.
  std::vector<std::pair<int64_t, int64_t>> FSpans;
};

// One rectangle of changed cells, written with one host call: the cells it
// covers and, for each of its rows, where that row's cells start in the list
// the rectangles were made from.
struct TWriteRect {
  TCellRect Rect;
  std::vector<size_t> RowStarts;
};

// Covers a list of cells given row by row (rows ascending, columns ascending
// within a row; items with Row and Col members) with rectangles, by a rule
// that makes the writes predictable: each row's maximal runs of adjacent
// cells; a run with the same columns as a rectangle ending on the row just
// above extends it downwards, unless the rectangle would then hold more than
// MaxCellsPerCall cells; any other run starts a rectangle. The answer is in
// the order of the rectangles' top-left cells, row by row.
template <class TItem>
std::vector<TWriteRect> CoverCells(const std::vector<TItem>& ACells) {
  std::vector<TWriteRect> Rects;
  std::vector<size_t> Open;  // rectangles ending on the previous row, by column
  std::vector<size_t> Next;
  int64_t PrevRow = 0;
  for (size_t I = 0; I < ACells.size();) {
    const int64_t Row = ACells[I].Row;
    if (Row != PrevRow + 1) Open.clear();
    Next.clear();
    size_t OpenPos = 0;
    while (I < ACells.size() && ACells[I].Row == Row) {
      size_t J = I + 1;
      while (J < ACells.size() && ACells[J].Row == Row && int64_t(ACells[J].Col) == int64_t(ACells[J - 1].Col) + 1) ++J;
      const int64_t First = ACells[I].Col;
      const int64_t Width = int64_t(J - I);
      while (OpenPos < Open.size() && Rects[Open[OpenPos]].Rect.Col < First) ++OpenPos;
      if (OpenPos < Open.size() && Rects[Open[OpenPos]].Rect.Col == First && Rects[Open[OpenPos]].Rect.Cols == Width &&
          (Rects[Open[OpenPos]].Rect.Rows + 1) * Width <= MaxCellsPerCall) {
        TWriteRect& Grown = Rects[Open[OpenPos]];
        ++Grown.Rect.Rows;
        Grown.RowStarts.push_back(I);
        Next.push_back(Open[OpenPos]);
      } else {
        Rects.push_back(TWriteRect{TCellRect{Row, First, 1, Width}, {I}});
        Next.push_back(Rects.size() - 1);
      }
      I = J;
    }
    Open.swap(Next);
    PrevRow = Row;
  }
  return Rects;
}

}  // namespace mvn
