// The hotkey. A keyboard hook on Excel's user-interface thread sees only the
// keys that reach this thread's windows, so the combination stays free for
// every other program (nothing is registered for the whole desktop). A press
// of it while one of Excel's main or workbook windows is the foreground
// window, and no cell is being edited, is taken from Excel and starts Batch
// Replace on the add-in object of the Excel the user is in, through a
// message to a hidden window: the command's modal windows must not run
// inside the hook. In a dialog (Excel's own or ours) or while a cell is
// edited, Excel takes no automation calls: the key goes on to Excel.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/uAppShell.h"
#include "host/uAppState.h"
#include "host/uTraceLog.h"
#include "ui/frmSettings.h"
#include "ui/wnd/uWnd.h"

namespace mvn {

namespace {

constexpr UINT WM_MVN_HOTKEY = WM_APP + 0x4D48;
constexpr int32_t ModAlt = 1, ModCtrl = 2, ModShift = 4, ModWin = 8;

// One per add-in object that has its hotkey in place, in the order they came.
struct THotKeyEntry {
  TMVNAddIn* AddIn;  // not counted: the object removes its entry before it goes
  uint32_t Serial;
  int32_t Modifiers;
  int32_t Key;
  HWND ExcelWnd;  // its Excel's main window when put in place; nullptr if unknown
};

// Never shown and without controls: it only receives the hook's messages.
class THotKeyForm final : public TForm {
 public:
  const char* ClassName() const noexcept override { return "THotKeyForm"; }

 protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
};

// Module-wide, on Excel's user-interface thread: the hook and the window
// exist exactly while the table has an entry.
std::vector<THotKeyEntry> GHotKeys;
std::unique_ptr<THotKeyForm> GHotKeyForm;
HHOOK GKeyboardHook = nullptr;
uint32_t GNextSerial = 1;
// The key of a press the hook took: its repeats and its release are taken
// too, so that Excel never sees half of it.
WPARAM GTakenKey = 0;

const THotKeyEntry* FindEntry(uint32_t ASerial) {
  for (const THotKeyEntry& Entry : GHotKeys)
    if (Entry.Serial == ASerial) return &Entry;
  return nullptr;
}

int32_t HeldModifiers() {
  int32_t Mods = 0;
  if (GetKeyState(VK_CONTROL) < 0) Mods |= ModCtrl;
  if (GetKeyState(VK_MENU) < 0) Mods |= ModAlt;
  if (GetKeyState(VK_SHIFT) < 0) Mods |= ModShift;
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) Mods |= ModWin;
  return Mods;
}

bool HasClass(HWND AWnd, const wchar_t* AClass) {
  wchar_t Name[16];
  return AWnd && GetClassNameW(AWnd, Name, 16) > 0 && lstrcmpW(Name, AClass) == 0;
}

// A frame of Excel's own: its main window, or since Excel 2013 the frame of
// each workbook, all of class XLMAIN.
bool IsExcelFrame(HWND AWnd) { return HasClass(AWnd, L"XLMAIN"); }

// The keyboard focus is in Excel's in-cell editor (class EXCEL6) or its
// formula bar (EXCEL<): a cell is being edited.
bool EditingACell() {
  const HWND Focus = GetFocus();
  return HasClass(Focus, L"EXCEL6") || HasClass(Focus, L"EXCEL<");
}

// The entry that answers the combination in the window the user is in: the
// one whose Excel window is the foreground window (nothing when that Excel
// has another combination); for another frame of Excel's, the first entry
// with the combination. Any other window (a dialog) answers nothing.
const THotKeyEntry* EntryForForeground(HWND AForeground, int32_t AMods, int32_t AKey) {
  const THotKeyEntry* First = nullptr;
  for (const THotKeyEntry& Entry : GHotKeys) {
    const bool Matches = Entry.Modifiers == AMods && Entry.Key == AKey;
    if (Entry.ExcelWnd && Entry.ExcelWnd == AForeground) return Matches ? &Entry : nullptr;
    if (Matches && !First) First = &Entry;
  }
  return IsExcelFrame(AForeground) ? First : nullptr;
}

bool IsThisProcess(HWND AWnd) {
  DWORD Process = 0;
  return AWnd && GetWindowThreadProcessId(AWnd, &Process) && Process == GetCurrentProcessId();
}

// Called by the system for every key message this thread takes from its
// queue. Nothing here may raise.
LRESULT CALLBACK KeyboardHook(int ACode, WPARAM AKey, LPARAM AInfo) {
  if (ACode == HC_ACTION) {
    const bool Up = (static_cast<DWORD>(AInfo) & 0x80000000u) != 0;
    const bool Repeat = (static_cast<DWORD>(AInfo) & 0x40000000u) != 0;
    if (GTakenKey && AKey == GTakenKey) {
      if (Up) GTakenKey = 0;
      if (Up || Repeat) return 1;
      // A fresh press: the release of the one taken went to another program.
      GTakenKey = 0;
    }
    if (!Up && !Repeat && GHotKeyForm && GHotKeyForm->Handle()) {
      const HWND Foreground = GetForegroundWindow();
      if (IsThisProcess(Foreground) && IsWindowEnabled(Foreground) && !EditingACell()) {
        if (const THotKeyEntry* Entry =
                EntryForForeground(Foreground, HeldModifiers(), static_cast<int32_t>(AKey & 0xFF))) {
          PostMessageW(GHotKeyForm->Handle(), WM_MVN_HOTKEY, Entry->Serial, 0);
          GTakenKey = AKey;
          return 1;
        }
      }
    }
  }
  return CallNextHookEx(nullptr, ACode, AKey, AInfo);
}

// An error of the command goes to the application's exception hook, as the
// window layer would hand it on, while the command's windows still belong to
// Excel. An object that went meanwhile is not found.
LRESULT THotKeyForm::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == WM_MVN_HOTKEY) {
    const THotKeyEntry* Entry = FindEntry(static_cast<uint32_t>(AWParam));
    if (!Entry) return 0;
    TMVNAddIn* AddIn = Entry->AddIn;
    // The command may end with the last add-in object gone, and this window
    // with it: nothing of it is touched afterwards.
    const char* const Name = ClassName();
    const THostWindowScope Owner(AddIn->ExcelWindow());
    try {
      AddIn->RunHotkeyCommand();
    } catch (...) {
      Application().HandleException(Name);
    }
    return 0;
  }
  return TForm::WndProc(AMsg, AWParam, ALParam);
}

// The hook and its window, for the first entry; true when they are there.
bool EnsureHook() {
  if (GKeyboardHook) return true;
  auto Form = std::make_unique<THotKeyForm>();
  Form->HandleNeeded();
  // A hook of this thread only: Excel's windows, no other program's.
  const HHOOK Hook = SetWindowsHookExW(WH_KEYBOARD, &KeyboardHook, nullptr, GetCurrentThreadId());
  if (!Hook) {
    TraceLog("HotKey hook failed, error " + std::to_string(GetLastError()));
    return false;
  }
  GHotKeyForm = std::move(Form);
  GKeyboardHook = Hook;
  GTakenKey = 0;
  return true;
}

void ReleaseHookIfUnused() {
  if (!GHotKeys.empty()) return;
  if (GKeyboardHook) UnhookWindowsHookEx(GKeyboardHook);
  GKeyboardHook = nullptr;
  GHotKeyForm.reset();
  GTakenKey = 0;
}

}  // namespace

void ReleaseHotKeys() noexcept {
  GHotKeys.clear();
  try {
    ReleaseHookIfUnused();
  } catch (...) {
  }
}

void TMVNAddIn::RegisterGlobalHotkey() {
  if (FHotKeySerial) return;
  const TAppSettings& Settings = GetSettings();
  const int32_t Mods = Settings.HotKeyModifiers, Key = Settings.HotKeyVK;
  if (Mods == 0 && Key == 0) return;
  const std::string Combination = "mods=" + std::to_string(Mods) + " vk=" + std::to_string(Key);
  // A key typed in every window (a bare letter, Enter) would be lost to
  // Excel; the settings dialog no longer takes one, an older file may hold it.
  if (!HotKeyAcceptable(Mods & ~ModWin, Key)) {
    TraceLog("HotKey not registered, it needs Ctrl or Alt or a function key: " + Combination);
    return;
  }
  const HWND Excel = ExcelWindow();
  GHotKeys.reserve(GHotKeys.size() + 1);
  if (!EnsureHook()) return;
  const uint32_t Serial = GNextSerial++;
  GHotKeys.push_back(THotKeyEntry{this, Serial, Mods, Key, Excel});
  FHotKeySerial = Serial;
  FHotKeyWnd = GHotKeyForm->Handle();
  TraceLog("HotKey registered: " + Combination);
}

void TMVNAddIn::UnregisterGlobalHotkey() {
  if (!FHotKeySerial) return;
  for (auto It = GHotKeys.begin(); It != GHotKeys.end(); ++It) {
    if (It->Serial != FHotKeySerial) continue;
    GHotKeys.erase(It);
    break;
  }
  FHotKeySerial = 0;
  FHotKeyWnd = nullptr;
  ReleaseHookIfUnused();
  TraceLog("HotKey unregistered");
}

}  // namespace mvn
