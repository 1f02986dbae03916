// The add-in object Excel connects through IDTExtensibility2: what it answers
// to QueryInterface, its connection and disconnection, and its destruction.
// The commands, the hotkey and the ribbon object have files of their own.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/uComPtr.h"
#include "base/uDispatchObject.h"
#include "engine/uExcelHost.h"
#include "host/uCmdBarMgr.h"
#include "host/uComTypes.h"
#include "host/uEventSink.h"
#include "host/uRibbon.h"

namespace mvn {

// Called with every trace line of the connection sequence that lies inside
// its error guard, right after the line is written. Lets a test raise an
// error at a chosen step; nothing in the product sets it.
using TConnectionStepHook = void (*)(const char* ALine);
void SetConnectionStepHook(TConnectionStepHook AHook) noexcept;

// Drops the record of the process's last run (Undo Replace then has nothing
// to undo), letting go of the worksheet it holds.
void ForgetLastReplace() noexcept;
// Module unload: the keyboard hook and its window go, also when an add-in
// object that has them was never released (the hook would otherwise call
// into unloaded code at the next key).
void ReleaseHotKeys() noexcept;
// The host's change event (Application SheetChange): the cells of ATarget
// on ASheet are the user's now, as far as that record goes.
void NoteHostChange(IDispatch* ASheet, IDispatch* ATarget) noexcept;
// The cells that record holds at most (UndoCellLimit unless a test sets a
// smaller one).
void SetLastReplaceLimit(int64_t ALimit) noexcept;

class TMVNAddIn final : public TDispatchObject<IDTExtensibility2>, public ISupportErrorInfo {
 public:
  // A new object with one reference for the caller.
  static TMVNAddIn* Create();

  // IUnknown, for both bases. IDispatch has no type information and no
  // late-bound members of its own: asking for it gives the ribbon object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return TDispatchObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TDispatchObject::Release(); }

  // IDTExtensibility2
  HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* Application, LONG ConnectMode, IDispatch* AddInInst,
                                         SAFEARRAY** custom) override;
  HRESULT STDMETHODCALLTYPE OnDisconnection(LONG RemoveMode, SAFEARRAY** custom) override;
  HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY** custom) override;
  HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY** custom) override;
  HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY** custom) override;

  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID AIID) override;

  // True from the end of a completed connection until the disconnection.
  bool Connected() const noexcept { return FConnected; }
  bool HasToolbar() const noexcept { return FToolbar != nullptr; }
  // The hidden window that receives this object's hotkey presses; nullptr
  // while it has no hotkey.
  HWND HotKeyWnd() const noexcept { return FHotKeyWnd; }

  // The hotkey (uHotKey.cpp): puts the configured combination in place for
  // this object's Excel unless it has it already; takes it away again.
  void RegisterGlobalHotkey();
  void UnregisterGlobalHotkey();

  // Excel's main window (Application.Hwnd); when that cannot be had, the
  // active top-level window of this thread; nullptr when neither is there.
  // The windows of a command belong to it.
  HWND ExcelWindow();

  // The commands (uCommands.cpp). DoCommandByID runs "btnReplace",
  // "btnScheme", "btnSettings", "btnAbout", "btnUndo" or "btnFromSelection"
  // and shows any error in the "Operation failed" dialog; other identifiers do nothing. A command that
  // arrives while another one's window is open is ignored.
  void DoCommandByID(const std::wstring& AID);
  // The hotkey's road: Batch Replace without the error dialog, whose errors
  // go to the window layer's exception hook. Ignored like DoCommandByID.
  void RunHotkeyCommand();
  void DoBatchReplace();
  void DoSchemeManage();
  void DoSettings();
  void DoAbout();
  // Undo Replace ("btnUndo"): puts back what the process's last run wrote.
  void DoUndoReplace();
  // New Scheme from Selection ("btnFromSelection"): the selection's first
  // area as a new CSV in the data folder, then the scheme editor on it.
  void DoSchemeFromSelection();

  // The toolbar manager's two events.
  void HandleToolbarCommand(TToolbarCommand ACommand);
  void LogToolbarStep(const std::string& AStep);

 private:
  TMVNAddIn();
  ~TMVNAddIn() override;

  void Connect(IDispatch* AApplication);
  void Disconnect();
  // Traces a step of the connection sequence and lets the test hook see it.
  void ConnectionStep(const char* ALine);
  int ExcelMajorVersion();
  void PurgeLegacyToolbar();
  void CreateLegacyToolbar();
  void ReleaseRibbonObj();
  // The dialogs the connection would show (first run, errors) wait: Excel
  // may still be starting, or run invisible for a program, and a window
  // then blocks Excel with nobody to close it. They are shown at
  // OnStartupComplete or at the first command, whichever comes first, and
  // while Application.Visible is False only traced.
  void DeferDialog(const std::string& ATitle, const std::string& AMessage);
  void ShowDeferredDialogs();
  // Whether Excel takes calls now; when it does not (a cell edited, one of
  // its dialogs open), says so before any other window and answers false.
  bool ExcelReadyForCommand();
  // The application's events: its change event tells Undo Replace which
  // cells the user changed since the run.
  void ConnectAppEvents();
  void DisconnectAppEvents() noexcept;

  TComPtr<IDispatch> FAppDisp;
  TAutoObject FExcelApp;
  std::unique_ptr<TCommandBarManager> FToolbar;
  TComPtr<TComEventSink> FAppEvents;
  bool FConnected = false;
  TRibbonObj* FRibbonObj = nullptr;  // one counted reference while set
  HWND FHotKeyWnd = nullptr;
  struct TDeferredDialog {
    std::string Title;
    std::string Message;
  };
  std::vector<TDeferredDialog> FDeferredDialogs;
  uint32_t FHotKeySerial = 0;  // this object's entry in the hotkey table; 0: none
};

}  // namespace mvn
