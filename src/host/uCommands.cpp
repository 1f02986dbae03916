// The add-in's six commands and the roads that lead to them: the Ribbon's
// callbacks and the toolbar's clicks through DoCommandByID, the hotkey
// straight to Batch Replace.
#include <algorithm>
#include <string>

#include "base/uExcept.h"
#include "base/uText.h"
#include "base/uUnicode.h"
#include "engine/uReplace.h"
#include "engine/uSelectionCsv.h"
#include "engine/uUndo.h"
#include "host/uAppShell.h"
#include "host/uAppState.h"
#include "host/uTraceLog.h"
#include "i18n/uTranslator.h"
#include "store/uAppGlobal.h"
#include "store/uUtils.h"
#include "store/uWinFile.h"
#include "ui/frmDialogs.h"
#include "ui/frmPreview.h"
#include "ui/frmReplaceOptions.h"
#include "ui/frmSchemeEdit.h"
#include "ui/frmSchemeManager.h"
#include "ui/frmSchemeSelect.h"
#include "ui/frmSettings.h"
#include "ui/wnd/uWnd.h"
#include "update/frmAbout.h"

namespace mvn {

namespace {

// Set while a command runs. Its modal windows serve the thread's messages,
// so a hotkey or a second Ribbon click can arrive meanwhile; it is ignored
// rather than run on top of the first (process-wide, since any add-in object
// of the process may receive it).
bool GCommandRunning = false;

class TCommandScope {
 public:
  TCommandScope() : FEntered(!GCommandRunning) { GCommandRunning = true; }
  ~TCommandScope() {
    if (FEntered) GCommandRunning = false;
  }
  TCommandScope(const TCommandScope&) = delete;
  TCommandScope& operator=(const TCommandScope&) = delete;
  // False when another command was already running.
  bool Entered() const noexcept { return FEntered; }

 private:
  bool FEntered;
};

// The record of the process's last run: the last run of any add-in object
// is the one Undo Replace undoes.
TUndoRecord GLastRun;

const wchar_t* CommandID(TToolbarCommand ACommand) {
  switch (ACommand) {
    case tcBatchReplace: return L"btnReplace";
    case tcSchemeManage: return L"btnScheme";
    case tcSettings: return L"btnSettings";
    case tcAbout: return L"btnAbout";
    case tcUndo: return L"btnUndo";
    case tcFromSelection: return L"btnFromSelection";
  }
  return L"";
}

TReplaceOptions OptionsFor(const TScheme& AScheme, const TAppSettings& ASettings) {
  TReplaceOptions Options;
  Options.CaseSensitive = ASettings.CaseSensitive;
  Options.TrimBeforeMatch = ASettings.TrimBeforeMatch;
  Options.MatchMode = AScheme.MatchMode;
  Options.ShowSummary = ASettings.ShowSummary;
  Options.ConfirmLarge = ASettings.ConfirmLarge;
  Options.MaxCells = ASettings.MaxCells;
  Options.ReplaceAll = ASettings.ReplaceAll;
  Options.Preview = ASettings.Preview;
  Options.Scope = ASettings.Scope;
  return Options;
}

// The run's match mode stays with the run: the scheme keeps its own. The
// file is read first, so that what other windows keep there (the picker's
// pane width) is written back as they left it.
void RememberOptions(const TReplaceOptions& AOptions, TAppSettings& ASettings) {
  ASettings.Load();
  ASettings.CaseSensitive = AOptions.CaseSensitive;
  ASettings.TrimBeforeMatch = AOptions.TrimBeforeMatch;
  ASettings.ShowSummary = AOptions.ShowSummary;
  ASettings.ConfirmLarge = AOptions.ConfirmLarge;
  ASettings.MaxCells = AOptions.MaxCells;
  ASettings.ReplaceAll = AOptions.ReplaceAll;
  ASettings.Preview = AOptions.Preview;
  ASettings.Scope = AOptions.Scope;
  if (!ASettings.Save()) TraceLog("DoBatchReplace settings not saved: " + ASettings.FilePath());
}

// The lines that follow the five counts, each only when its count is above
// zero: what a run left alone and why.
std::string SummaryExtraLines(const TReplaceReport& AReport) {
  std::string Lines;
  if (AReport.FormulaCellsKept > 0) Lines += "\r\n" + FormatInt(TLang("app.formula_kept"), AReport.FormulaCellsKept);
  if (AReport.ErrorCellsSkipped > 0)
    Lines += "\r\n" + FormatInt(TLang("app.errors_skipped"), AReport.ErrorCellsSkipped);
  if (AReport.CellsNotWritten > 0)
    Lines += "\r\n" + FormatStr(FormatInt(TLang("app.not_written"), AReport.CellsNotWritten), AReport.NotWrittenMessage);
  if (AReport.CellsNotExact > 0) Lines += "\r\n" + FormatInt(TLang("app.not_exact"), AReport.CellsNotExact);
  return Lines;
}

// The settings' data folder holds from the next command on: CSV lookups,
// the scheme editor, the data folder the manager opens. A folder new to the
// process gets the sample data, as it would at the next start.
void ApplyDataDir(const TAppSettings& ASettings) {
  if (ASettings.DataDir == CustomDataDir()) return;
  SetCustomDataDir(ASettings.DataDir);
  TraceLog("data folder now " + DataDir());
  TSchemeList& Schemes = GetSchemes();
  if (!Schemes.Loaded()) return;
  Schemes.Refresh();
  if (const auto Failure = CreateSampleData(Schemes)) ShowErrorDialog(Failure->Title, Failure->Message);
}

std::string SummaryText(const TScheme& AScheme, const TReplaceOptions& AOptions, const TReplaceReport& AReport) {
  std::string Scheme = FormatStr(TLang("app.scheme_name"), AScheme.Name);
  if (AOptions.Scope == rsWorkbook) Scheme += "\r\n" + FormatInt(TLang("app.sheets"), AReport.Sheets);
  if (AReport.Stopped && AReport.StoppedNotRestored > 0)
    return Scheme + "\r\n" + FormatInt(TLang("run.stopped_partly"), AReport.StoppedRestored) + "\r\n" +
           FormatStr(FormatInt(TLang("app.not_written"), AReport.StoppedNotRestored), AReport.StoppedNotRestoredMessage);
  if (AReport.Stopped)
    return Scheme + "\r\n" + TLang(AReport.StoppedUndone ? "run.stopped" : "run.stopped_kept") +
           (AReport.UndoTooLarge ? "\r\n" + TLang("undo.too_large") : "");
  return Scheme + "\r\n" + FormatInt(TLang("app.areas"), AReport.Areas) + "\r\n" +
         FormatInt(TLang("app.cells_read"), AReport.CellsRead) + "\r\n" +
         FormatInt(TLang("app.cells_matched"), AReport.CellsMatched) + "\r\n" +
         FormatInt(TLang("app.cells_replaced"), AReport.CellsReplaced) + SummaryExtraLines(AReport) +
         (AReport.UndoTooLarge ? "\r\n" + TLang("undo.too_large") : "");
}

std::string UndoText(const TUndoOutcome& AOutcome) {
  if (AOutcome.NothingToUndo) return TLang("undo.nothing");
  std::string Text = FormatInt(TLang("undo.restored"), AOutcome.Restored);
  if (AOutcome.ChangedSince > 0) Text += "\r\n" + FormatInt(TLang("undo.changed_since"), AOutcome.ChangedSince);
  if (AOutcome.NotRestored > 0)
    Text += "\r\n" + FormatStr(FormatInt(TLang("app.not_written"), AOutcome.NotRestored), AOutcome.NotRestoredMessage);
  return Text;
}

// The sheet's name for a scheme made from it; when a scheme has that name
// already, with the number its file got (" (2)"), or the next one free.
std::string ProposedSchemeName(const TSchemeList& ASchemes, const std::string& ASheetName, int AFileNumber) {
  const auto Taken = [&ASchemes](const std::string& AName) {
    for (int I = 0; I < ASchemes.Count(); ++I)
      if (SameTextAscii(ASchemes.Items(I).Name, AName)) return true;
    return false;
  };
  if (!Taken(ASheetName)) return ASheetName;
  for (int Number = std::max(AFileNumber, 2);; ++Number) {
    const std::string Name = ASheetName + " (" + std::to_string(Number) + ")";
    if (!Taken(Name)) return Name;
  }
}

void RemoveScheme(TSchemeList& ASchemes, const TScheme& AScheme) {
  for (int I = 0; I < ASchemes.Count(); ++I)
    if (&ASchemes.Items(I) == &AScheme) {
      ASchemes.Delete(I);
      return;
    }
}

// Shows what a matched run would change, with Excel's screen, calculation
// and status bar its own again; true when the user chose Replace.
bool ShowRunPreview(TReplaceRun& ARun) {
  ARun.ReleaseHost();
  const TReplaceReport& Found = ARun.Report();
  TPreviewArgs Args;
  Args.Changes = ARun.Changes();
  if (Found.FormulaCellsKept > 0) Args.ExtraLines += "\r\n" + FormatInt(TLang("app.formula_kept"), Found.FormulaCellsKept);
  if (Found.ErrorCellsSkipped > 0)
    Args.ExtraLines += "\r\n" + FormatInt(TLang("app.errors_skipped"), Found.ErrorCellsSkipped);
  Args.Listed = ARun.Listed();
  Args.Rows = Args.Listed ? ARun.Changes() : 0;
  Args.Text = [&ARun](int64_t ARow, int ACol) { return ARun.ChangeText(size_t(ARow), TChangeColumn(ACol)); };
  // The sheets' names are asked now, not while the list draws.
  if (Args.Rows > 0) ARun.ChangeText(0, ccSheet);
  TraceLog("DoBatchReplace preview n=" + std::to_string(Args.Changes));
  if (ShowPreview(Args)) return true;
  TraceLog("DoBatchReplace preview cancelled");
  return false;
}

// Says why the selection cannot be replaced in, when it cannot.
bool SelectionUsable(const TAutoObject& AExcel) {
  const char* Problem = SelectionProblem(AExcel);
  if (!Problem) return true;
  TraceLog(std::string("DoBatchReplace not started: ") + Problem);
  ShowPromptDialog(TLang("common.prompt"), TLang(Problem), false);
  return false;
}

}  // namespace

void ForgetLastReplace() noexcept { GLastRun.Clear(); }

void NoteHostChange(IDispatch* ASheet, IDispatch* ATarget) noexcept {
  NoteSheetChange(GLastRun, TAutoObject::Share(ASheet), TAutoObject::Share(ATarget));
}

void SetLastReplaceLimit(int64_t ALimit) noexcept { GLastRun.SetLimit(ALimit); }

void TMVNAddIn::DoCommandByID(const std::wstring& AID) {
  // Excel may let go of this object while a command's window is open (a
  // disconnection from the modal loop): it lives until the command ends.
  const TComPtr<TMVNAddIn> KeepAlive = TComPtr<TMVNAddIn>::Share(this);
  const TCommandScope Scope;
  if (!Scope.Entered()) {
    TraceLog("command ignored, another is running: " + WideToUtf8(AID));
    return;
  }
  const THostWindowScope Owner(ExcelWindow());
  try {
    ShowDeferredDialogs();
    if (AID == L"btnAbout")
      DoAbout();
    else if (AID == L"btnReplace")
      DoBatchReplace();
    else if (AID == L"btnScheme")
      DoSchemeManage();
    else if (AID == L"btnSettings")
      DoSettings();
    else if (AID == L"btnUndo")
      DoUndoReplace();
    else if (AID == L"btnFromSelection")
      DoSchemeFromSelection();
  } catch (...) {
    const TCaughtError Error = DescribeCurrentException();
    ShowErrorDialog(TLang("app.error"), Error.ClassName + "\r\n" + Error.Message);
  }
}

void TMVNAddIn::RunHotkeyCommand() {
  const TComPtr<TMVNAddIn> KeepAlive = TComPtr<TMVNAddIn>::Share(this);
  const TCommandScope Scope;
  if (!Scope.Entered()) {
    TraceLog("hotkey ignored, a command is running");
    return;
  }
  const THostWindowScope Owner(ExcelWindow());
  ShowDeferredDialogs();
  DoBatchReplace();
}

void TMVNAddIn::HandleToolbarCommand(TToolbarCommand ACommand) { DoCommandByID(CommandID(ACommand)); }

void TMVNAddIn::LogToolbarStep(const std::string& AStep) { TraceLog("  tb: " + AStep); }

bool TMVNAddIn::ExcelReadyForCommand() {
  if (host::ApplicationReady(FExcelApp)) return true;
  TraceLog("command not started, Excel is busy");
  ShowPromptDialog(TLang("common.prompt"), TLang("app.busy"), false);
  return false;
}

// Excel's state and the selection are settled before the first window: a
// command that cannot run says so at once, not after the picker and the
// options. The active sheet and all sheets need no selection: a chart or a
// shape selected on a worksheet leaves them their cells.
void TMVNAddIn::DoBatchReplace() {
  TraceLog("DoBatchReplace begin");
  if (!ExcelReadyForCommand()) return;
  TAppSettings& Settings = GetSettings();
  const bool SelectionChecked = Settings.Scope == rsSelection;
  if (SelectionChecked && !SelectionUsable(FExcelApp)) return;
  TSchemeList& Schemes = RequireSchemes();
  TraceLog("DoBatchReplace got schemes n=" + std::to_string(Schemes.Count()));
  const TScheme* Scheme = SelectScheme(Schemes);
  TraceLog(std::string("DoBatchReplace after select, nil=") + (Scheme ? "False" : "True"));
  if (!Scheme) return;

  TReplaceOptions Options = OptionsFor(*Scheme, Settings);
  if (!ShowReplaceOptions(*Scheme, Settings, Options)) return;
  RememberOptions(Options, Settings);
  // The user chose the selection in the options window.
  if (Options.Scope == rsSelection && !SelectionChecked && !SelectionUsable(FExcelApp)) return;

  const int64_t Cells = ScopeCellCount(FExcelApp, Options.Scope);
  if (Cells >= 0 && Options.ConfirmLarge && Cells > Options.MaxCells &&
      ShowPromptDialog(TLang("app.confirm_execute"), FormatInt(TLang("app.large_selection"), Cells), true) != IDYES)
    return;

  // A run keeps a record of its own until it has changed a cell: one that
  // changed nothing (cancelled in its preview, stopped before a put or with
  // every put taken back, failed before writing, or with nothing to change)
  // leaves Undo Replace to the run before it.
  TUndoRecord RunRecord(GLastRun.Limit());
  TReplaceRun Run(FExcelApp, Scheme, Options, RunRecord);
  const auto KeepIfChanged = [&] {
    if (Run.LeftChanges()) GLastRun = std::move(RunRecord);
  };
  TReplaceReport Report;
  try {
    Run.Match();
    if (Options.Preview && !Run.Stopped() && !ShowRunPreview(Run)) return;
    // After a preview each cell is checked again: the user had the sheet
    // meanwhile.
    Report = Run.Write(Options.Preview);
  } catch (...) {
    KeepIfChanged();
    // A run that failed half-way says what it had already changed.
    if (!Run.LeftChanges() || !GLastRun.CanUndo()) throw;
    const TCaughtError Error = DescribeCurrentException();
    ShowErrorDialog(TLang("app.error"), Error.ClassName + "\r\n" + Error.Message + "\r\n" +
                                            FormatInt(TLang("re.already_replaced"), GLastRun.WrittenCount()));
    return;
  }
  KeepIfChanged();
  // A stopped run is always reported: the user asked for the stop and is
  // told what became of the cells.
  if (!Options.ShowSummary && !Report.Stopped) return;
  // The summary's Undo undoes this run, never the one before.
  const bool CanUndo = Run.LeftChanges() && GLastRun.CanUndo();
  if (ShowSummaryDialog(TLang("app.replace_done"), SummaryText(*Scheme, Options, Report), CanUndo) == mrUndo)
    DoUndoReplace();
}

void TMVNAddIn::DoUndoReplace() {
  TraceLog("DoUndoReplace begin");
  if (!ExcelReadyForCommand()) return;
  const TUndoOutcome Outcome = UndoRecorded(FExcelApp, GLastRun);
  TraceLog("DoUndoReplace restored=" + std::to_string(Outcome.Restored) +
           " changed=" + std::to_string(Outcome.ChangedSince) + (Outcome.NothingToUndo ? " nothing" : ""));
  ShowPromptDialog(TLang("undo.title"), UndoText(Outcome), false);
}

void TMVNAddIn::DoSchemeManage() {
  TSchemeList& Schemes = RequireSchemes();
  // Saved whatever happened inside, also when the window raised, but only
  // when something changed: a session that changed nothing writes nothing.
  try {
    ShowSchemeManager(Schemes);
  } catch (...) {
    Schemes.SaveIfModified();
    throw;
  }
  if (!Schemes.SaveIfModified())
    ShowErrorDialog(TLang("app.error"), FormatStr(TLang("gl.sample_fail_write"), Schemes.FilePath()));
}

void TMVNAddIn::DoSchemeFromSelection() {
  TraceLog("DoSchemeFromSelection begin");
  // Settled before anything is read, with Batch Replace's words.
  if (!ExcelReadyForCommand()) return;
  if (const char* Problem = SelectionProblem(FExcelApp)) {
    TraceLog(std::string("DoSchemeFromSelection not started: ") + Problem);
    ShowPromptDialog(TLang("common.prompt"), TLang(Problem), false);
    return;
  }
  TSchemeList& Schemes = RequireSchemes();
  TSelectionCsv Csv = SelectionToCsv(FExcelApp);
  TraceLog("DoSchemeFromSelection status=" + std::to_string(Csv.Status) + " rows=" + std::to_string(Csv.Rows) +
           " columns=" + std::to_string(Csv.Columns) + " bytes=" + std::to_string(Csv.Text.size()));
  switch (Csv.Status) {
    case scMade: break;
    // The selection changed since it was asked about.
    case scNothingSelected: ShowPromptDialog(TLang("common.prompt"), TLang("re.empty_selection"), false); return;
    case scNotCells: ShowPromptDialog(TLang("common.prompt"), TLang("re.no_selection"), false); return;
    case scTooFewColumns: ShowPromptDialog(TLang("common.prompt"), TLang("fs.two_columns"), false); return;
    case scTooLarge: ShowPromptDialog(TLang("common.prompt"), TLang("fs.too_large"), false); return;
  }

  const std::string Dir = DataDir();
  const TNewCsvFile File = SaveAsNumberedCsv(Dir, SheetFileStem(Csv.SheetName), Csv.Text);
  Csv.Text = std::string();
  if (!File.Made) {
    ShowErrorDialog(TLang("app.error"), FormatStr(TLang("fs.write_failed"), Dir + SheetFileStem(Csv.SheetName) + ".csv"));
    return;
  }
  TraceLog("DoSchemeFromSelection wrote " + File.Name);

  const std::string Name = ProposedSchemeName(Schemes, Csv.SheetName, File.Number);
  TScheme& Scheme = Schemes.Add();
  Scheme.Name = Name;
  Scheme.CsvFile = File.Name;
  Scheme.HasHeader = true;
  Scheme.SourceColumn = 1;
  Scheme.TargetColumn = 2;
  // A scheme not confirmed and the file made for it leave nothing behind,
  // also when the window raised.
  bool Confirmed = false;
  try {
    Confirmed = EditScheme(Scheme, Schemes, true);
  } catch (...) {
    RemoveScheme(Schemes, Scheme);
    DeleteFileU(Dir + File.Name);
    throw;
  }
  if (!Confirmed) {
    RemoveScheme(Schemes, Scheme);
    if (!DeleteFileU(Dir + File.Name)) TraceLog("DoSchemeFromSelection could not remove " + File.Name);
    return;
  }
  if (!Schemes.SaveIfModified())
    ShowErrorDialog(TLang("app.error"), FormatStr(TLang("gl.sample_fail_write"), Schemes.FilePath()));
}

void TMVNAddIn::DoSettings() {
  TAppSettings& Settings = GetSettings();
  // The dialog starts from the file, which the picker also writes to.
  Settings.Load();
  const int32_t OldModifiers = Settings.HotKeyModifiers;
  const int32_t OldKey = Settings.HotKeyVK;
  ShowSettings(Settings);
  ApplyDataDir(Settings);
  if (Settings.HotKeyModifiers == OldModifiers && Settings.HotKeyVK == OldKey) return;
  TraceLog("HotKey setting changed, re-registering");
  UnregisterGlobalHotkey();
  RegisterGlobalHotkey();
}

void TMVNAddIn::DoAbout() { ShowAbout(); }

}  // namespace mvn
