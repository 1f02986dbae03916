// The small wait window shown while an update check runs, and the progress
// window that downloads the installer and starts it.
#pragma once
#include <string>

namespace mvn {

// Shows the wait window without making it modal and returns once it is
// painted; does nothing while one is shown.
void ShowSimpleProgress(const std::string& ACaption);
// Closes and destroys the wait window, if any.
void CloseProgressForm();

// Downloads AUrl into a new folder of its own under the user's temporary
// folder with a modal progress window and, when the whole file arrived (at
// most MAX_INSTALLER_BYTES, and matching ASha256 when that is given), starts
// it from there while holding it open, so that the file checked is the file
// that runs. A failure shows "Download failed", the system's message when the
// file cannot be written, or "Cannot start the installer: " and the reason;
// it starts nothing and removes the folder. Cancel, Esc and closing the
// window return at once: the transfer is told to stop and ends on its own,
// removing the folder then. Returns OK (1) after the installer was started,
// else Cancel (2). ALocale is the caller's locale code (the address holds it).
int ShowProgressForm(const std::string& AUrl, const std::string& ALocale, const std::string& ASha256 = {});

}  // namespace mvn
