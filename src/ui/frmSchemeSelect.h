// The scheme picker: Batch Replace asks here which scheme to apply.
#pragma once
#include <string>
#include <vector>

#include "store/uScheme.h"

namespace mvn {

// The chosen scheme (the object inside ASchemes), or nullptr when the user
// cancelled. The width of the folder pane is kept in the settings file.
TScheme* SelectScheme(TSchemeList& ASchemes);
// The same, keeping the pane's width in another settings file.
TScheme* SelectScheme(TSchemeList& ASchemes, const std::string& ASettingsFile);

// A folder path split at every backslash. Empty parts stay, except at the
// end: "A\\B" gives A, "", B; "A\B\" gives A, B.
std::vector<std::string> SplitPath(const std::string& APath);
// True when APath is empty, or the scheme's trimmed path equals APath or lies
// below it ("B" holds "B\C" but not "BC"). Case-sensitive.
bool SchemeInPath(const TScheme& AScheme, const std::string& APath);

}  // namespace mvn
