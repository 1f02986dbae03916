// Protected sheets as a writer meets them. The host refuses a put whose
// rectangle holds one locked cell, whole; asking cell by cell where the
// locked cells are would cost several calls a cell. Locked of a block
// answers True, False or Null (mixed) with one call, so the locked cells
// among a run's changes are found by halving the mixed blocks only.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/uCellRects.h"
#include "engine/uCellWrite.h"
#include "engine/uExcelHost.h"

namespace mvn {

// Whether the host refuses puts from code into the sheet's locked cells:
// its contents are protected (ProtectContents), not for the user interface
// only (ProtectionMode, which lets code write). A sheet that cannot say
// counts as not refusing: the puts then tell.
bool LockedCellsRefused(const TAutoObject& ASheet);

// The cells of the sheet's ranges of Protection.AllowEditRanges, in sheet
// coordinates, or nothing when they cannot be told. A locked cell inside
// one takes a put when the range has no password; with one, the host asks
// the user for it first and refuses a put from code. Which of them has a
// password the host does not say: only a put tells.
std::optional<std::vector<TCellRect>> AllowEditCells(const TAutoObject& ASheet);

// Which of the changes (cells of ARange, 1-based) lie on locked cells.
// AContinue is asked before each call; false stops the search, and the
// changes not settled by then count as not locked. A block whose Locked
// cannot be read counts as not locked.
std::vector<bool> FindLockedChanges(const TAutoObject& ARange, const std::vector<TChangeItem>& AChanges,
                                    const std::function<bool()>& AContinue);

}  // namespace mvn
