// The scheme editor, with CSV import into the data directory and a preview.
#pragma once
#include "store/uScheme.h"

namespace mvn {

// True when the user confirmed and AScheme was updated; false when the
// window was cancelled and AScheme is untouched. ANew is true for a scheme
// the caller has just added to ASchemes.
bool EditScheme(TScheme& AScheme, TSchemeList& ASchemes, bool ANew);

}  // namespace mvn
