// The global hotkey: a hidden window owns the registration and starts Batch
// Replace when Windows reports the key.
#include "host/uAppShell.h"

namespace mvn {

// The hotkey window arrives with the hotkey itself.
void TMVNAddIn::RegisterGlobalHotkey() {}

void TMVNAddIn::UnregisterGlobalHotkey() {
  FHotKeyWnd = nullptr;
  FHotKeyID = 0;
}

}  // namespace mvn
