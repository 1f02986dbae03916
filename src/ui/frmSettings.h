// The settings dialog: data directory and hotkey.
#pragma once
#include "store/uSettings.h"

namespace mvn {

// Returns when the window closes, confirmed or not.
void ShowSettings(TAppSettings& ASettings);

}  // namespace mvn
