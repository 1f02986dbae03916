// Where the add-in keeps its files: beside the DLL, and the data directory.
#pragma once
#include <string>

namespace mvn {

// The directory of the module that holds this code, with a trailing backslash.
std::string ModuleDir();
std::string SchemesIniPath();
std::string SettingsIniPath();

// The user's data directory from the settings; empty for the default.
void SetCustomDataDir(const std::string& ADir);
const std::string& CustomDataDir();

// The file written into the Data folder that the add-in creates; the
// uninstaller's "remove my files" removes only a Data folder that holds it
// (DATA_MARKER in installer/morvane.nsi).
inline constexpr char DATA_MARKER[] = "morvane-data.txt";
inline constexpr char DATA_MARKER_TEXT[] =
    "Morvane made this folder for its CSV files. Uninstalling Morvane with \"My schemes, settings and CSV files\" "
    "ticked removes it with everything in it.\r\n";

// CustomDataDir when it names an existing folder, else ModuleDir + "Data",
// created (with DATA_MARKER in it) when missing; always with a trailing
// backslash.
std::string DataDir();

}  // namespace mvn
