#include "update/uUpdateCheckThread.h"

#include <atomic>

#include "base/uExcept.h"
#include "ui/wnd/uWnd.h"

namespace mvn {

namespace {

constexpr SIZE_T kWorkerStackBytes = 4 * 1024 * 1024;

std::atomic<int> GRunningChecks{0};
std::atomic<int> GRunningWorkers{0};

}  // namespace

// --- TWorkerThread -------------------------------------------------------------

TWorkerThread::TWorkerThread() { ++GRunningWorkers; }

TWorkerThread::~TWorkerThread() { --GRunningWorkers; }

void TWorkerThread::Start() {
  if (FStarted) return;
  // Released by the thread as its very last step: code of an add-in that
  // Excel unloads meanwhile stays where the thread runs it.
  HMODULE Module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadProc), &Module);
  FModule = Module;
  // Set before the thread exists: it may end and free this object before
  // CreateThread returns.
  FStarted = true;
  const HANDLE Handle =
      CreateThread(nullptr, kWorkerStackBytes, &ThreadProc, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!Handle) {
    FStarted = false;
    FModule = nullptr;
    if (Module) FreeLibrary(Module);
    throw Exception("Cannot start a worker thread");
  }
  CloseHandle(Handle);
}

void TWorkerThread::Discard() noexcept {
  if (!FStarted) delete this;
}

DWORD WINAPI TWorkerThread::ThreadProc(void* AParam) {
  auto* Self = static_cast<TWorkerThread*>(AParam);
  const HMODULE Module = Self->FModule;
  try {
    Self->Execute();
  } catch (...) {
    // Execute reports its own failures; nothing may leave the thread.
  }
  delete Self;
  if (Module) FreeLibraryAndExitThread(Module, 0);
  return 0;
}

// --- TUpdateCheckThread ----------------------------------------------------------

TUpdateCheckThread* TUpdateCheckThread::Create(std::string ALocale, TCheckCompleteProc AOnComplete) {
  return new TUpdateCheckThread(std::move(ALocale), std::move(AOnComplete));
}

TUpdateCheckThread::TUpdateCheckThread(std::string ALocale, TCheckCompleteProc AOnComplete)
    : FLocale(std::move(ALocale)), FOnComplete(std::move(AOnComplete)) {
  ++GRunningChecks;
}

TUpdateCheckThread::~TUpdateCheckThread() { --GRunningChecks; }

void TUpdateCheckThread::Abandon() { FOnComplete = nullptr; }

void TUpdateCheckThread::Execute() {
  FInfo.ErrorMessage.clear();
  FInfo.HasUpdate = false;
  try {
    FInfo = CheckForUpdate(FLocale);
  } catch (const std::exception& E) {
    FInfo = TVersionInfo{};
    FInfo.ErrorMessage = E.what();
  }
  try {
    Synchronize([this] { DoComplete(); });
  } catch (...) {
    // The user-interface thread is gone: nobody is left to tell.
  }
}

void TUpdateCheckThread::DoComplete() {
  // Taken out first: the handler may start the next check.
  const TCheckCompleteProc Handler = std::move(FOnComplete);
  FOnComplete = nullptr;
  if (Handler) Application().Guard("TUpdateCheckThread", [&] { Handler(FInfo); });
}

int RunningUpdateChecks() { return GRunningChecks.load(); }

int RunningUpdateWorkers() { return GRunningWorkers.load(); }

}  // namespace mvn
