#include "update/uUpdateCheckThread.h"

#include <atomic>

#include "base/uExcept.h"
#include "ui/wnd/uWnd.h"

namespace mvn {

namespace {

constexpr SIZE_T kWorkerStackBytes = 4 * 1024 * 1024;

std::atomic<int> GRunningChecks{0};

}  // namespace

// --- TWorkerThread -------------------------------------------------------------

TWorkerThread::TWorkerThread(bool AFreeOnTerminate) : FFreeOnTerminate(AFreeOnTerminate) {
  FHandle = CreateThread(nullptr, kWorkerStackBytes, &ThreadProc, this,
                         CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!FHandle) throw Exception("Cannot start a worker thread");
}

TWorkerThread::~TWorkerThread() {
  if (!FHandle) return;
  if (!FStarted) {
    // The suspended thread would otherwise stay for the life of the process.
    ResumeThread(FHandle);
    WaitForSingleObject(FHandle, INFINITE);
  }
  CloseHandle(FHandle);
}

void TWorkerThread::Start() {
  if (FStarted) return;
  FStarted = true;
  const HANDLE Handle = FHandle;
  // A self-freeing worker may be gone as soon as it runs: it closes no
  // handle of its owner's, and this one is released here.
  if (FFreeOnTerminate) FHandle = nullptr;
  ResumeThread(Handle);
  if (FFreeOnTerminate) CloseHandle(Handle);
}

void TWorkerThread::WaitFor() {
  if (!FHandle) return;
  for (;;) {
    const DWORD R = MsgWaitForMultipleObjects(1, &FHandle, FALSE, INFINITE, QS_SENDMESSAGE);
    if (R != WAIT_OBJECT_0 + 1) break;
    // Delivers the messages sent from other threads (the hand-offs) only.
    MSG Msg;
    PeekMessageW(&Msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

DWORD WINAPI TWorkerThread::ThreadProc(void* AParam) {
  auto* Self = static_cast<TWorkerThread*>(AParam);
  if (!Self->FStarted) return 0;  // resumed by the destructor only to end
  try {
    Self->Execute();
  } catch (...) {
    // Execute reports its own failures; nothing may leave the thread.
  }
  if (Self->FFreeOnTerminate) delete Self;
  return 0;
}

// --- TUpdateCheckThread ----------------------------------------------------------

TUpdateCheckThread* TUpdateCheckThread::Create(std::string ALocale, TCheckCompleteProc AOnComplete) {
  return new TUpdateCheckThread(std::move(ALocale), std::move(AOnComplete));
}

TUpdateCheckThread::TUpdateCheckThread(std::string ALocale, TCheckCompleteProc AOnComplete)
    : TWorkerThread(true), FLocale(std::move(ALocale)), FOnComplete(std::move(AOnComplete)) {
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

}  // namespace mvn
