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
// flags (2, 1, 4) in that order, then what is printed on the key ("R", "F7",
// "Space", "Num 5", ";"). Only the key's low byte counts. Empty when both
// are 0.
std::string HotKeyToString(int32_t AMods, int32_t AVK);

// Shift, Ctrl, Alt or a Windows key, left, right or either.
bool IsModifierKey(int32_t AVK);
// True for a combination that can serve as the hotkey: a key with Ctrl or
// Alt (Shift may be added), or a function key F1-F24 with or without
// modifiers. Anything else would take a key that is typed in every window.
bool HotKeyAcceptable(int32_t AMods, int32_t AVK);

}  // namespace mvn
