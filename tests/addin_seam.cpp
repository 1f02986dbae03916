// Test-only exports of the add-in DLL built for the tests: they raise an
// error at a chosen step of the connection and read the add-in's state.
#include <windows.h>

#include <new>
#include <string>

#include "base/uExcept.h"
#include "engine/uCellWrite.h"
#include "engine/uRunControl.h"
#include "host/uAppShell.h"
#include "host/uAppState.h"
#include "host/uLiveObjects.h"

namespace {

class ETestFault : public mvn::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "ETestFault"; }
};

std::string GFailAt;

void FailAtStep(const char* ALine) {
  if (GFailAt == ALine) throw ETestFault("Injected fault");
}

}  // namespace

// An empty or null line removes the fault.
extern "C" __declspec(dllexport) void MvnTestFailAt(const char* ALine) {
  GFailAt = ALine ? ALine : "";
  mvn::SetConnectionStepHook(GFailAt.empty() ? nullptr : &FailAtStep);
}

// AAddIn is an object this DLL created.
extern "C" __declspec(dllexport) BOOL MvnTestIsConnected(mvn::IDTExtensibility2* AAddIn) {
  return static_cast<mvn::TMVNAddIn*>(AAddIn)->Connected();
}

// The process-wide list through RequireSchemes: its count, or -1 with the
// error's message copied into AMessage.
extern "C" __declspec(dllexport) int MvnTestRequireSchemes(char* AMessage, int ASize) {
  try {
    return mvn::RequireSchemes().Count();
  } catch (const mvn::Exception& AError) {
    if (AMessage && ASize > 0) lstrcpynA(AMessage, AError.Message().c_str(), ASize);
    return -1;
  }
}

// A change to the process-wide list in memory, as the scheme manager makes.
extern "C" __declspec(dllexport) void MvnTestAddScheme(const char* AName) {
  mvn::GetSchemes().Add().Name = AName;
}

// The hidden window that owns the global hotkey, or null.
extern "C" __declspec(dllexport) HWND MvnTestHotKeyWnd(mvn::IDTExtensibility2* AAddIn) {
  return static_cast<mvn::TMVNAddIn*>(AAddIn)->HotKeyWnd();
}

// COM objects of this DLL still alive: add-in objects, ribbon objects and
// event sinks.
extern "C" __declspec(dllexport) long MvnTestLiveObjects() { return mvn::LiveObjectCount(); }

// The clock, the Esc key and the foreground window's process the runs see;
// null restores the system's.
extern "C" __declspec(dllexport) void MvnTestSetRunProbes(uint64_t (*ANowMs)(), bool (*AEscapePressed)(),
                                                          DWORD (*AForegroundProcess)()) {
  mvn::SetRunProbes({ANowMs, AEscapePressed, AForegroundProcess});
}

// The cells the undo record holds at most.
extern "C" __declspec(dllexport) void MvnTestSetUndoLimit(int64_t ALimit) { mvn::SetLastReplaceLimit(ALimit); }

// Memory runs out right after the host takes the ANth put from now (0: it
// never does). The failure is raised inside this DLL, as a real one would be.
extern "C" __declspec(dllexport) void MvnTestFailPutAfter(int ANth) {
  static int Left = 0;
  Left = ANth;
  mvn::SetAfterPutProbe(ANth > 0 ? +[] {
    if (Left > 0 && --Left == 0) throw std::bad_alloc();
  } : nullptr);
}
