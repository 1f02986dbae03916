#include "engine/uProtection.h"

#include <algorithm>

#include "engine/uCellRects.h"

namespace mvn {

namespace {

// Locked of a block: true, false, or unset for a mixed block (Null) or one
// that does not answer.
enum TLockState { lsLocked, lsUnlocked, lsMixed, lsUnknown };

TLockState BlockLocks(const TAutoObject& ARange, const TCellRect& ABlock) {
  try {
    const TAutoObject Block = host::RangeBlock(ARange, int32_t(ABlock.Row), int32_t(ABlock.Col), int32_t(ABlock.Rows),
                                               int32_t(ABlock.Cols));
    const TVariant Locked = host::RangeLocked(Block);
    if (Locked.Type() == VT_NULL) return lsMixed;
    if (Locked.Type() == VT_BOOL) return Locked.Value().boolVal ? lsLocked : lsUnlocked;
  } catch (const EHostError&) {
  }
  return lsUnknown;
}

// The smallest block that holds the changes listed.
TCellRect Bounds(const std::vector<TChangeItem>& AChanges, const std::vector<size_t>& AList) {
  int64_t Top = AChanges[AList.front()].Row, Left = AChanges[AList.front()].Col;
  int64_t Bottom = Top, Right = Left;
  for (size_t I : AList) {
    Top = std::min<int64_t>(Top, AChanges[I].Row);
    Bottom = std::max<int64_t>(Bottom, AChanges[I].Row);
    Left = std::min<int64_t>(Left, AChanges[I].Col);
    Right = std::max<int64_t>(Right, AChanges[I].Col);
  }
  return TCellRect{Top, Left, Bottom - Top + 1, Right - Left + 1};
}

class TLockSearch {
 public:
  TLockSearch(const TAutoObject& ARange, const std::vector<TChangeItem>& AChanges,
              const std::function<bool()>& AContinue)
      : FRange(ARange), FChanges(AChanges), FContinue(AContinue), FLocked(AChanges.size(), false) {}

  std::vector<bool> Run() {
    std::vector<size_t> All(FChanges.size());
    for (size_t I = 0; I < All.size(); ++I) All[I] = I;
    if (!All.empty()) Search(All);
    return std::move(FLocked);
  }

 private:
  // The block around the listed changes is asked; a mixed one is halved
  // along its longer side, and each half asked around its own changes.
  void Search(const std::vector<size_t>& AList) {
    if (FStopped || (FContinue && !FContinue())) {
      FStopped = true;
      return;
    }
    const TCellRect Block = Bounds(FChanges, AList);
    const TLockState State = BlockLocks(FRange, Block);
    if (State == lsLocked)
      for (size_t I : AList) FLocked[I] = true;
    if (State != lsMixed || Block.CellCount() == 1) return;
    const bool ByRows = Block.Rows >= Block.Cols;
    const int64_t Cut = ByRows ? Block.Row + Block.Rows / 2 : Block.Col + Block.Cols / 2;
    std::vector<size_t> Before, After;
    for (size_t I : AList) ((ByRows ? FChanges[I].Row : FChanges[I].Col) < Cut ? Before : After).push_back(I);
    if (!Before.empty()) Search(Before);
    if (!After.empty()) Search(After);
  }

  const TAutoObject& FRange;
  const std::vector<TChangeItem>& FChanges;
  const std::function<bool()>& FContinue;
  std::vector<bool> FLocked;
  bool FStopped = false;
};

}  // namespace

bool LockedCellsRefused(const TAutoObject& ASheet) {
  try {
    return host::WorksheetProtectContents(ASheet) && !host::WorksheetProtectionMode(ASheet);
  } catch (const EHostError&) {
    return false;
  }
}

std::optional<std::vector<TCellRect>> AllowEditCells(const TAutoObject& ASheet) {
  std::vector<TCellRect> Cells;
  try {
    const int64_t Count = host::WorksheetAllowEditRangesCount(ASheet);
    for (int32_t I = 1; I <= Count; ++I) {
      const TAutoObject Range = host::WorksheetAllowEditRange(ASheet, I);
      const int32_t Areas = host::AreasCount(Range);
      for (int32_t A = 1; A <= Areas; ++A) {
        const TAutoObject Area = host::AreasItem(Range, A);
        Cells.push_back(
            TCellRect{host::RangeRow(Area), host::RangeColumn(Area), host::RowsCount(Area), host::ColumnsCount(Area)});
      }
    }
  } catch (const EHostError&) {
    return std::nullopt;
  }
  return Cells;
}

std::vector<bool> FindLockedChanges(const TAutoObject& ARange, const std::vector<TChangeItem>& AChanges,
                                    const std::function<bool()>& AContinue) {
  return TLockSearch(ARange, AChanges, AContinue).Run();
}

}  // namespace mvn
