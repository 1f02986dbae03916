// The update window: the running and the newest version, the release notes,
// and the download of the installer.
#pragma once
#include <string>

#include "update/uVersionCheck.h"

namespace mvn {

// Shows AInfo (a check that found a newer version) modally. Later and Esc
// close it with Cancel (2); Download fetches and starts the installer and
// closes it with OK (1) whatever the outcome. An answer that came over the
// plain-HTTP retry offers no Download, only a pointer to the web site.
// ALocale goes into the installer's address.
int ShowUpdateForm(const TVersionInfo& AInfo, const std::string& ALocale);

}  // namespace mvn
