// The scheme manager: browse the whole scheme list, create, edit and delete.
#pragma once
#include "store/uScheme.h"

namespace mvn {

// Returns when the window closes.
void ShowSchemeManager(TSchemeList& ASchemes);

}  // namespace mvn
