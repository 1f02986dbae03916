#include "engine/uRunControl.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/uText.h"
#include "i18n/uTranslator.h"

namespace mvn {

namespace {

uint64_t SystemNowMs() { return GetTickCount64(); }

// The high bit says the key is down now; the low bit that it went down since
// the previous call, which catches a short press between two polls.
bool SystemEscapePressed() { return (GetAsyncKeyState(VK_ESCAPE) & 0x8001) != 0; }

// Zero when no window has the keyboard.
DWORD SystemForegroundProcess() {
  const HWND Window = GetForegroundWindow();
  DWORD Process = 0;
  if (Window) GetWindowThreadProcessId(Window, &Process);
  return Process;
}

std::atomic<uint64_t (*)()> GNowMs{&SystemNowMs};
std::atomic<bool (*)()> GEscapePressed{&SystemEscapePressed};
std::atomic<DWORD (*)()> GForegroundProcess{&SystemForegroundProcess};

}  // namespace

void SetRunProbes(const TRunProbes& AProbes) noexcept {
  GNowMs = AProbes.NowMs ? AProbes.NowMs : &SystemNowMs;
  GEscapePressed = AProbes.EscapePressed ? AProbes.EscapePressed : &SystemEscapePressed;
  GForegroundProcess = AProbes.ForegroundProcess ? AProbes.ForegroundProcess : &SystemForegroundProcess;
}

uint64_t RunNowMs() noexcept { return GNowMs.load()(); }

// The key is read first, whatever window is in front, so that a press typed
// into another program is spent there and not taken for a stop later.
bool EscapePressed() noexcept {
  const bool Pressed = GEscapePressed.load()();
  return Pressed && GForegroundProcess.load()() == GetCurrentProcessId();
}

THostQuiet::THostQuiet(const TAutoObject& AExcel) noexcept : FExcel(AExcel) {
  try {
    const bool Updating = host::ApplicationScreenUpdating(FExcel);
    if (Updating) {
      host::SetApplicationScreenUpdating(FExcel, false);
      FScreenUpdating = Updating;
    }
  } catch (...) {
  }
  try {
    const LONG Calculation = host::ApplicationCalculation(FExcel);
    if (Calculation == host::xlCalculationAutomatic || Calculation == host::xlCalculationSemiautomatic) {
      host::SetApplicationCalculation(FExcel, host::xlCalculationManual);
      FCalculation = Calculation;
    }
  } catch (...) {
  }
}

// Calculation first: setting it back to automatic recalculates, and the
// screen should show the result.
THostQuiet::~THostQuiet() {
  if (FCalculation) try {
      host::SetApplicationCalculation(FExcel, *FCalculation);
    } catch (...) {
    }
  if (FScreenUpdating) try {
      host::SetApplicationScreenUpdating(FExcel, *FScreenUpdating);
    } catch (...) {
    }
}

std::string ProgressText(int APercent) { return FormatInt(TLang("run.progress"), APercent); }

TRunProgress::TRunProgress(const TAutoObject& AExcel) noexcept : FExcel(AExcel), FStart(RunNowMs()) {
  FLastPoll = FStart;
  // A press from before the run (closing a window with Esc) is not a stop.
  EscapePressed();
}

TRunProgress::~TRunProgress() { Finish(); }

void TRunProgress::Report(double AFraction) noexcept {
  const uint64_t Now = RunNowMs();
  if (Now - FStart < ShowAfterMs) return;
  if (FShown && Now - FLastShown < UpdateEveryMs) return;
  const int Percent = int(std::clamp(AFraction, 0.0, 1.0) * 100.0);
  if (FShown && Percent == FLastPercent) return;
  try {
    if (!FShown) FStatusBarBefore = StatusBarBefore();
    host::SetApplicationStatusBar(FExcel, ProgressText(Percent));
    FShown = true;
    FLastShown = Now;
    FLastPercent = Percent;
  } catch (...) {
  }
}

bool TRunProgress::Stopping(bool AForce) noexcept {
  if (FStopping) return true;
  const uint64_t Now = RunNowMs();
  if (!AForce && Now - FLastPoll < PollEveryMs) return false;
  FLastPoll = Now;
  FStopping = EscapePressed();
  return FStopping;
}

void TRunProgress::Finish() noexcept {
  if (!FShown) return;
  FShown = false;
  try {
    if (FStatusBarBefore)
      host::SetApplicationStatusBar(FExcel, *FStatusBarBefore);
    else
      host::ReleaseApplicationStatusBar(FExcel);
  } catch (...) {
  }
}

// A bar the host does not let us read is taken for its own: giving it back
// is then the safe end.
std::optional<std::string> TRunProgress::StatusBarBefore() const noexcept {
  try {
    return host::ApplicationStatusBar(FExcel);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace mvn
