#include "host/uAppShell.h"


#include "base/uExcept.h"
#include "engine/uUndoMoves.h"
#include "host/uAppState.h"
#include "host/uLiveObjects.h"
#include "host/uTraceLog.h"
#include "store/uAppGlobal.h"
#include "store/uUtils.h"
#include "ui/frmDialogs.h"
#include "ui/wnd/uWnd.h"
#include "update/uInstallerFile.h"

namespace mvn {

namespace {

TConnectionStepHook GConnectionStepHook = nullptr;

// A window of this process that is no child: what can own our windows.
bool IsOwnTopLevel(HWND AWnd) {
  DWORD Process = 0;
  return AWnd && IsWindow(AWnd) && !(GetWindowLongPtrW(AWnd, GWL_STYLE) & WS_CHILD) &&
         GetWindowThreadProcessId(AWnd, &Process) && Process == GetCurrentProcessId();
}

bool IsRibbonRequest(REFIID AIID) {
  return IsEqualIID(AIID, IID_IRibbonExtensibility) || IsEqualIID(AIID, IID_IDispatch);
}

}  // namespace

void SetConnectionStepHook(TConnectionStepHook AHook) noexcept { GConnectionStepHook = AHook; }

// ---------------------------------------------------------------------------
// TMVNAddIn

TMVNAddIn* TMVNAddIn::Create() { return new TMVNAddIn(); }

TMVNAddIn::TMVNAddIn() { ObjectCreated(); }

TMVNAddIn::~TMVNAddIn() {
  try {
    TraceLog("AddIn.Destroy begin");
    UnregisterGlobalHotkey();
    if (FToolbar) {
      TraceLog("  step(d): free toolbar begin");
      FToolbar.reset();
      TraceLog("  step(d): free toolbar end");
    }
    if (FRibbonObj) {
      TraceLog("  step(d): ribbon release");
      ReleaseRibbonObj();
    }
    TraceLog("  step(d): release app");
    DisconnectAppEvents();
    // The undo record holds one of Excel's worksheets: nothing of Excel's is
    // kept after the object that connected to it.
    ForgetLastReplace();
    FExcelApp = TAutoObject();
    FAppDisp.Reset();
    // Excel may release the add-in without disconnecting it first.
    SaveUnsavedSchemes();
    TraceLog("AddIn.Destroy done");
  } catch (...) {
    TraceCaught("AddIn.Destroy EX ", ": ");
  }
  ObjectDestroyed();
}

HRESULT STDMETHODCALLTYPE TMVNAddIn::QueryInterface(REFIID AIID, void** AObj) {
  if (!AObj) return E_POINTER;
  *AObj = nullptr;
  HRESULT Result = E_NOINTERFACE;
  bool Ribbon = false;
  try {
    TraceLog("QI " + GuidText(AIID));
    if (IsRibbonRequest(AIID)) {
      if (!FRibbonObj) FRibbonObj = TRibbonObj::Create(this);
      *AObj = static_cast<IRibbonExtensibility*>(FRibbonObj);
      Ribbon = true;
    } else if (IsEqualIID(AIID, IID_IUnknown) || IsEqualIID(AIID, IID_IDTExtensibility2)) {
      *AObj = static_cast<IDTExtensibility2*>(this);
    } else if (IsEqualIID(AIID, IID_ISupportErrorInfo)) {
      *AObj = static_cast<ISupportErrorInfo*>(this);
    }
  } catch (...) {
    *AObj = nullptr;
    TraceCaught("QI EX ", ": ");
    return E_NOINTERFACE;
  }
  if (*AObj) {
    static_cast<IUnknown*>(*AObj)->AddRef();
    Result = S_OK;
  }
  // The answer is settled and its reference taken: a trace line that cannot
  // be built must not turn it into a failure.
  try {
    TraceLog("  -> " + HexCode(Result) + (Ribbon ? " (RibbonObj)" : ""));
  } catch (...) {
  }
  return Result;
}

HRESULT STDMETHODCALLTYPE TMVNAddIn::OnConnection(IDispatch* Application, LONG ConnectMode, IDispatch*, SAFEARRAY**) {
  try {
    TraceLog("OnConnection begin, mode=" + std::to_string(ConnectMode));
    Connect(Application);
  } catch (...) {
    TraceCaught("OnConnection ERROR: ", " ");
    try {
      const TCaughtError Error = DescribeCurrentException();
      DeferDialog(MVN_PRODUCT_NAME, Error.Message + "\r\n" + Error.ClassName);
    } catch (...) {
      TraceLog("ShowErrorDialog also failed");
    }
  }
  return S_OK;
}

void TMVNAddIn::DeferDialog(const std::string& ATitle, const std::string& AMessage) {
  FDeferredDialogs.push_back({ATitle, AMessage});
}

// A host that cannot say whether it is visible (an old one) counts as
// visible; one that rejects the call now (still busy starting) keeps the
// dialogs for later.
void TMVNAddIn::ShowDeferredDialogs() {
  if (FDeferredDialogs.empty()) return;
  bool Visible = true;
  try {
    Visible = host::ApplicationVisible(FExcelApp);
  } catch (const EHostError& E) {
    if (host::IsCallRejected(E.Code())) return;
  } catch (...) {
  }
  std::vector<TDeferredDialog> Dialogs = std::move(FDeferredDialogs);
  FDeferredDialogs.clear();
  for (const TDeferredDialog& Dialog : Dialogs) {
    if (!Visible) {
      TraceLog("dialog not shown, Excel is invisible: " + Dialog.Title + ": " + Dialog.Message);
      continue;
    }
    const THostWindowScope Owner(ExcelWindow());
    ShowErrorDialog(Dialog.Title, Dialog.Message);
  }
}

void TMVNAddIn::ConnectionStep(const char* ALine) {
  TraceLog(ALine);
  if (GConnectionStepHook) GConnectionStepHook(ALine);
}

void TMVNAddIn::Connect(IDispatch* AApplication) {
  ConnectionStep("  step: InitializeLCL");
  InitializeLCL();
  ConnectionStep("  step: LCL initialized");

  ConnectionStep("  step: DataDir");
  DataDir();
  ConnectionStep("  step: DataDir ok");

  // An installer started by the last update has run by now; its folder
  // was left for it.
  RemoveStartedInstallerFolders();

  ConnectionStep("  step: store Application");
  FAppDisp = TComPtr<IDispatch>::Share(AApplication);
  ConnectionStep("  step: DispatchToVariant");
  FExcelApp = TAutoObject::Share(AApplication);
  ConnectionStep("  step: app variant ok");
  ConnectAppEvents();

  ConnectionStep("  step: get Excel version");
  const int Major = ExcelMajorVersion();
  TraceLog("Excel version=" + std::to_string(Major));
  if (Major >= RIBBON_MIN_VERSION) {
    TraceLog("Using IRibbonExtensibility (Excel 2007+)");
    ConnectionStep("  step: purge legacy CommandBar (Ribbon UI)");
    PurgeLegacyToolbar();
    TraceLog("legacy CommandBar purged (FToolbar=nil for 2007+)");
  } else {
    TraceLog("Using CommandBar (Excel 2003)");
    CreateLegacyToolbar();
  }

  ConnectionStep("  step: GetSchemes");
  TSchemeList& Schemes = GetSchemes();
  ConnectionStep("  step: CreateSampleData");
  // The sample belongs in the data folder the settings name.
  SetCustomDataDir(GetSettings().DataDir);
  if (const auto Failure = CreateSampleData(Schemes)) DeferDialog(Failure->Title, Failure->Message);
  ConnectionStep("sample data ensured");

  ConnectionStep("  step: GetSettings");
  const TAppSettings& Settings = GetSettings();
  SetCustomDataDir(Settings.DataDir);

  ConnectionStep("  step: RegisterHotKey");
  RegisterGlobalHotkey();
  FConnected = true;
  TraceLog("OnConnection done");
}

int TMVNAddIn::ExcelMajorVersion() {
  constexpr int Fallback = 11;
  try {
    const std::string Version = host::ApplicationVersion(FExcelApp);
    const size_t Dot = Version.find('.');
    if (Dot == std::string::npos || Dot == 0 || Dot > 9) return Fallback;
    int Major = 0;
    for (size_t I = 0; I < Dot; ++I) {
      if (Version[I] < '0' || Version[I] > '9') return Fallback;
      Major = Major * 10 + (Version[I] - '0');
    }
    return Major;
  } catch (...) {
    return Fallback;
  }
}

HWND TMVNAddIn::ExcelWindow() {
  if (FExcelApp) {
    try {
      // A Long: a window handle's significant 32 bits, sign-extended on
      // 64-bit Windows as handles are.
      const auto Long = static_cast<int32_t>(host::ApplicationHwnd(FExcelApp));
      const auto Wnd = reinterpret_cast<HWND>(static_cast<intptr_t>(Long));
      if (IsOwnTopLevel(Wnd)) return Wnd;
    } catch (...) {
      // Older versions have no Hwnd; Excel may also refuse calls while busy.
    }
  }
  const HWND Active = GetActiveWindow();
  return IsOwnTopLevel(Active) ? Active : nullptr;
}

void TMVNAddIn::PurgeLegacyToolbar() {
  try {
    TCommandBarManager Manager(FExcelApp);
    Manager.SetOnStep([this](const std::string& AStep) { LogToolbarStep(AStep); });
    Manager.Purge();
  } catch (...) {
    TraceCaught("purge legacy toolbar failed: ", " ");
  }
}

void TMVNAddIn::CreateLegacyToolbar() {
  try {
    ConnectionStep("  step: create CommandBar");
    FToolbar = std::make_unique<TCommandBarManager>(FExcelApp);
    FToolbar->SetOnCommand([this](TToolbarCommand ACommand) { HandleToolbarCommand(ACommand); });
    FToolbar->SetOnStep([this](const std::string& AStep) { LogToolbarStep(AStep); });
    FToolbar->CreateToolbar();
    TraceLog("toolbar created, buttons=" + std::to_string(FToolbar->ButtonCount()));
  } catch (...) {
    TraceCaught("CommandBar create failed: ", " ");
    FToolbar.reset();
  }
}

HRESULT STDMETHODCALLTYPE TMVNAddIn::OnDisconnection(LONG RemoveMode, SAFEARRAY**) {
  try {
    TraceLog("OnDisconnection begin, mode=" + std::to_string(RemoveMode));
    Disconnect();
  } catch (...) {
    TraceCaught("OnDisconnection EX ", ": ");
  }
  return S_OK;
}

void TMVNAddIn::Disconnect() {
  UnregisterGlobalHotkey();
  TraceLog("  step: hotkey unregistered");
  if (FToolbar) {
    TraceLog("  step: free toolbar begin");
    // The manager's destructor swallows its own errors, so the field is
    // empty and the end traced in every case.
    FToolbar.reset();
    TraceLog("  step: free toolbar end");
  }
  if (FRibbonObj) {
    TraceLog("  step: ribbon release begin");
    ReleaseRibbonObj();
    TraceLog("  step: ribbon release done");
  }
  TraceLog("  step: release app begin");
  DisconnectAppEvents();
  // The undo record holds one of Excel's worksheets.
  ForgetLastReplace();
  FExcelApp = TAutoObject();
  FAppDisp.Reset();
  FConnected = false;
  TraceLog("  step: release app done");
  SaveUnsavedSchemes();
  TraceLog("OnDisconnection done");
}

void TMVNAddIn::ConnectAppEvents() {
  FAppEvents = TComEventSink::Create();
  FAppEvents->SetOnInvoke([](TComEventSink&, DISPID ADispID, DISPPARAMS* AParams) {
    // Arguments come last first: Target, then Sh.
    if (ADispID != DispidSheetChange || !AParams || AParams->cArgs != 2) return;
    const auto Object = [](const VARIANT& AArg) -> IDispatch* {
      const VARIANT& V = AArg.vt == (VT_BYREF | VT_VARIANT) && AArg.pvarVal ? *AArg.pvarVal : AArg;
      if (V.vt == VT_DISPATCH) return V.pdispVal;
      if (V.vt == (VT_BYREF | VT_DISPATCH) && V.ppdispVal) return *V.ppdispVal;
      return nullptr;
    };
    IDispatch* Sheet = Object(AParams->rgvarg[1]);
    IDispatch* Target = Object(AParams->rgvarg[0]);
    if (Sheet && Target) NoteHostChange(Sheet, Target);
  });
  if (!FAppEvents->Connect(FAppDisp.Get(), DIID_AppEvents)) {
    // Undo Replace still never writes into a moved cell; without the events
    // an edited cell keeps its row and column from being put back.
    TraceLog("  application events not available");
    FAppEvents.Reset();
  }
}

// Also on a connection that failed part-way: Excel would otherwise keep the
// sink, and the sink Excel's application.
void TMVNAddIn::DisconnectAppEvents() noexcept {
  if (!FAppEvents) return;
  FAppEvents->SetOnInvoke(nullptr);
  FAppEvents->Disconnect();
  FAppEvents.Reset();
}

// Excel may hold the ribbon object longer: it must not reach this add-in.
void TMVNAddIn::ReleaseRibbonObj() {
  TRibbonObj* Ribbon = FRibbonObj;
  FRibbonObj = nullptr;
  if (Ribbon) {
    Ribbon->ClearOwner();
    Ribbon->Release();
  }
}

HRESULT STDMETHODCALLTYPE TMVNAddIn::OnAddInsUpdate(SAFEARRAY**) { return S_OK; }
HRESULT STDMETHODCALLTYPE TMVNAddIn::OnStartupComplete(SAFEARRAY**) {
  try {
    ShowDeferredDialogs();
  } catch (...) {
    TraceCaught("OnStartupComplete EX ", ": ");
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE TMVNAddIn::OnBeginShutdown(SAFEARRAY**) { return S_OK; }

HRESULT STDMETHODCALLTYPE TMVNAddIn::InterfaceSupportsErrorInfo(REFIID AIID) {
  return (IsEqualIID(AIID, IID_IUnknown) || IsEqualIID(AIID, IID_IDTExtensibility2) ||
          IsEqualIID(AIID, IID_ISupportErrorInfo))
             ? S_OK
             : S_FALSE;
}

}  // namespace mvn
