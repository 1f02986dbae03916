/*
 * Clips rectangles to a frame and tests whether a cell lies in a union of rectangles by sweeping
 * rows. Contains moves the sweep to the asked row: MoveTo adds rectangles whose top row is
 * reached, drops those ending above it, and rebuilds the row's merged column spans only when that
 * set changed. A row below the last one asked restarts the sweep.
 */
#include "engine/uCellRects.h"

#include <algorithm>

namespace mvn {

TCellRect ClipToFrame(const TCellRect& ARect, const TCellRect& AFrame) {
  const int64_t Top = std::max(ARect.Row, AFrame.Row);
  const int64_t Left = std::max(ARect.Col, AFrame.Col);
  const int64_t Bottom = std::min(ARect.Bottom(), AFrame.Bottom());
  const int64_t Right = std::min(ARect.Right(), AFrame.Right());
  // Example: a rectangle at row 3, column 2 of 3x2 cells in a frame at row 4, column 1 gives Top
  // 4, Bottom 5, Left 2, Right 3, so {1, 2, 2, 2}.
  if (Bottom < Top || Right < Left || ARect.Empty() || AFrame.Empty()) return TCellRect{};
  return TCellRect{Top - AFrame.Row + 1, Left - AFrame.Col + 1, Bottom - Top + 1, Right - Left + 1};
}

TRectCells::TRectCells(std::vector<TCellRect> ARects) {
  ARects.erase(std::remove_if(ARects.begin(), ARects.end(), [](const TCellRect& R) { return R.Empty(); }),
               ARects.end());
  // MoveTo's sweep depends on this order, because FNext stops at the first rectangle starting
  // below the row.
  std::stable_sort(ARects.begin(), ARects.end(), [](const TCellRect& A, const TCellRect& B) { return A.Row < B.Row; });
  FRects = std::move(ARects);
}

void TRectCells::MoveTo(int64_t ARow) {
  if (ARow < FRow) {  // asked backwards: start the sweep again
    FNext = 0;
    FActive.clear();
    FSpans.clear();
  }
  FRow = ARow;
  bool Changed = false;
  for (; FNext < FRects.size() && FRects[FNext].Row <= ARow; ++FNext) {
    FActive.push_back(FNext);
    Changed = true;
  }
  const auto Ended = std::remove_if(FActive.begin(), FActive.end(),
                                    [&](size_t I) { return FRects[I].Bottom() < ARow; });
  if (Ended != FActive.end()) {
    FActive.erase(Ended, FActive.end());
    Changed = true;
  }
  if (!Changed) return;

  FSpans.clear();
  for (size_t I : FActive) FSpans.emplace_back(FRects[I].Col, FRects[I].Right());
  std::sort(FSpans.begin(), FSpans.end());
  // Merge spans that overlap or touch, so that one search answers.
  size_t Out = 0;
  for (size_t I = 0; I < FSpans.size(); ++I) {
    // Spans that only touch merge too: [1,3] and [4,6] become [1,6].
    if (Out > 0 && FSpans[I].first <= FSpans[Out - 1].second + 1)
      FSpans[Out - 1].second = std::max(FSpans[Out - 1].second, FSpans[I].second);
    else
      FSpans[Out++] = FSpans[I];
  }
  FSpans.resize(Out);
}

bool TRectCells::Contains(int64_t ARow, int64_t ACol) {
  if (FRects.empty()) return false;
  if (ARow != FRow) MoveTo(ARow);
  // The last span that starts at or before the column.
  auto It = std::upper_bound(FSpans.begin(), FSpans.end(), ACol,
                             [](int64_t C, const std::pair<int64_t, int64_t>& S) { return C < S.first; });
  // With spans [1,6] and [9,9], column 7 finds [1,6], which ends before it, so the answer is
  // false.
  return It != FSpans.begin() && std::prev(It)->second >= ACol;
}

}  // namespace mvn
