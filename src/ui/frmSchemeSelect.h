// The scheme picker: Batch Replace asks here which scheme to apply.
#pragma once
#include "store/uScheme.h"

namespace mvn {

// The chosen scheme (the object inside ASchemes), or nullptr when the user
// cancelled.
TScheme* SelectScheme(TSchemeList& ASchemes);

}  // namespace mvn
