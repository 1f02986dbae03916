// The global hotkey: a hidden window of the window layer owns the
// registration, and the WM_HOTKEY that Windows posts to it starts Batch
// Replace on the add-in object that registered it.
#include <memory>

#include "host/uAppShell.h"
#include "host/uAppState.h"
#include "host/uTraceLog.h"
#include "ui/wnd/uWnd.h"

namespace mvn {

namespace {

constexpr UINT WM_HOTKEY_MSG = WM_HOTKEY;
constexpr int HOTKEY_ID = 1;

// Never shown and without controls: it only receives the hotkey.
class THotKeyForm final : public TForm {
 public:
  const char* ClassName() const noexcept override { return "THotKeyForm"; }

 protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
};

// Module-wide, on Excel's user-interface thread: the window exists exactly
// while a hotkey is registered, for the add-in object named here (not a
// counted reference: the object unregisters before it goes).
std::unique_ptr<THotKeyForm> GHotKeyForm;
TMVNAddIn* GHotKeyAddIn = nullptr;

// An error of the command passes on to the window layer, which hands it to
// the application's exception hook.
LRESULT THotKeyForm::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == WM_HOTKEY_MSG && AWParam == HOTKEY_ID && GHotKeyAddIn) {
    GHotKeyAddIn->RunHotkeyCommand();
    return 0;
  }
  return TForm::WndProc(AMsg, AWParam, ALParam);
}

}  // namespace

void TMVNAddIn::RegisterGlobalHotkey() {
  if (GHotKeyForm) return;
  const TAppSettings& Settings = GetSettings();
  if (Settings.HotKeyModifiers == 0 && Settings.HotKeyVK == 0) return;
  GHotKeyForm = std::make_unique<THotKeyForm>();
  GHotKeyAddIn = this;
  GHotKeyForm->HandleNeeded();
  FHotKeyWnd = GHotKeyForm->Handle();
  FHotKeyID = HOTKEY_ID;
  if (!FHotKeyWnd || !RegisterHotKey(FHotKeyWnd, HOTKEY_ID, static_cast<UINT>(Settings.HotKeyModifiers),
                                     static_cast<UINT>(Settings.HotKeyVK))) {
    TraceLog("RegisterHotKey failed");
    GHotKeyForm.reset();
    GHotKeyAddIn = nullptr;
    FHotKeyWnd = nullptr;
    FHotKeyID = 0;
    return;
  }
  TraceLog("HotKey registered: mods=" + std::to_string(Settings.HotKeyModifiers) +
           " vk=" + std::to_string(Settings.HotKeyVK));
}

void TMVNAddIn::UnregisterGlobalHotkey() {
  if (!GHotKeyForm) return;
  UnregisterHotKey(GHotKeyForm->Handle(), HOTKEY_ID);
  GHotKeyForm.reset();
  GHotKeyAddIn = nullptr;
  FHotKeyWnd = nullptr;
  FHotKeyID = 0;
  TraceLog("HotKey unregistered");
}

}  // namespace mvn
