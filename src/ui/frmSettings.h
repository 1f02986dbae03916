// The settings dialog: data directory and hotkey.
#pragma once
#include <cstdint>
#include <string>

#include "store/uSettings.h"

namespace mvn {

// Returns when the window closes, confirmed or not. OK stores the data
// directory and the hotkey in ASettings and saves them.
void ShowSettings(TAppSettings& ASettings);

// The hotkey as the user reads it: "Ctrl + ", "Alt + ", "Shift + " for the
// flags (2, 1, 4) in that order, then the character whose code is the key's
// low byte. Empty when both are 0.
std::string HotKeyToString(int32_t AMods, int32_t AVK);

}  // namespace mvn
