// The small wait window shown while an update check runs, and the progress
// window that downloads the installer beside the add-in and starts it.
#pragma once
#include <string>

namespace mvn {

// Shows the wait window without making it modal and returns once it is
// painted; does nothing while one is shown.
void ShowSimpleProgress(const std::string& ACaption);
// Closes and destroys the wait window, if any.
void CloseProgressForm();

// Downloads AUrl to InstallerPath() with a modal progress window and, when
// the whole file arrived (and matches ASha256 when that is given), starts it.
// A failure shows "Download failed" (or the system's message when the file
// cannot be written) and starts nothing; Cancel and Esc stop the transfer
// and start nothing. Returns OK (1) after the installer was started, else
// Cancel (2). ALocale is the caller's locale code (the address holds it).
int ShowProgressForm(const std::string& AUrl, const std::string& ALocale, const std::string& ASha256 = {});

// Where the installer goes: "mvn_update_setup.exe" beside the add-in.
std::string InstallerPath();

}  // namespace mvn
