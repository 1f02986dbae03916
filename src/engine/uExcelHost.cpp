/*
 * Wraps late-bound IDispatch calls into the host. TAutoObject::Invoke resolves a member name with
 * GetIDsOfNames and calls it under the US English locale, turning every failure into EHostError
 * with the host's own message when it gives one. GetProp, PutProp, CallMethod and the typed
 * getters all go through Invoke. The host functions chain them along the object model, one call
 * per step. TValueBlock locks the two-dimensional SAFEARRAY that a block read answers and indexes
 * it in place until it is destroyed.
 */
#include "engine/uExcelHost.h"

#include <algorithm>
#include <cstdio>

#include "base/uUnicode.h"

namespace mvn {

namespace {

std::string HResultText(HRESULT ACode) {
  wchar_t* Buffer = nullptr;
  // The system allocates the buffer, which is freed with LocalFree. On failure Len is 0 and Buffer
  // stays null, so Text starts empty.
  const DWORD Len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(ACode), 0, reinterpret_cast<LPWSTR>(&Buffer), 0, nullptr);
  std::wstring Text(Buffer ? Buffer : L"", Len);
  if (Buffer) LocalFree(Buffer);
  while (!Text.empty() && (Text.back() == L'\r' || Text.back() == L'\n' || Text.back() == L' ')) Text.pop_back();
  char Code[32];
  // Without a system text, the code is shown as eight upper-case hex digits after "OLE error".
  std::snprintf(Code, sizeof Code, "OLE error %08lX", static_cast<unsigned long>(ACode));
  return Text.empty() ? std::string(Code) : WideToUtf8(Text);
}

// Frees the strings of an EXCEPINFO on every path.
struct TExcepInfo {
  EXCEPINFO Info{};
  // SysFreeString ignores null, so fields the host never filled need no test.
  ~TExcepInfo() {
    SysFreeString(Info.bstrSource);
    SysFreeString(Info.bstrDescription);
    SysFreeString(Info.bstrHelpFile);
  }
  std::string Describe(HRESULT ACode) {
    // The host may leave the fields empty and supply a deferred fill-in, which must run before
    // they are read.
    if (Info.pfnDeferredFillIn) Info.pfnDeferredFillIn(&Info);
    if (Info.bstrDescription && SysStringLen(Info.bstrDescription) > 0)
      return WideToUtf8(std::wstring_view(Info.bstrDescription, SysStringLen(Info.bstrDescription)));
    // Without a description, this falls back to the system text for the exception's own scode, or
    // for the call's result when scode is 0.
    return HResultText(Info.scode ? Info.scode : ACode);
  }
};

std::string MemberName(const wchar_t* AName) { return WideToUtf8(AName); }

// Every call names US English as its locale. The host takes a late-bound
// call's locale as the language of the member's name and arguments: under
// other regional settings an English host refuses LOCALE_USER_DEFAULT
// outright (0x80028018), and a text put into a cell is typed by the locale
// named here (month before day, "." as the decimal point).
constexpr LCID HostCallLocale = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);

}  // namespace

TVariant TAutoObject::Invoke(const wchar_t* AName, WORD AFlags, const std::vector<TVariant>& AArgs, bool APut) const {
  // An empty TAutoObject raises E_POINTER instead of calling through null.
  if (!FDispatch) throw EHostError("no object to call " + MemberName(AName) + " on", E_POINTER);
  DISPID Id = DISPID_UNKNOWN;
  LPOLESTR Name = const_cast<LPOLESTR>(AName);
  // Names are resolved again on every call, under the same locale the call itself uses.
  HRESULT Hr = FDispatch->GetIDsOfNames(IID_NULL, &Name, 1, HostCallLocale, &Id);
  if (FAILED(Hr)) throw EHostError(MemberName(AName) + ": " + HResultText(Hr), Hr);

  // Automation takes the arguments last first.
  std::vector<VARIANT> Args(AArgs.size());
  // The VARIANTs are plain struct copies, and the vector never clears them, so AArgs keeps
  // ownership and must outlive the call. Reversal puts the first argument last: {a, b} becomes
  // rgvarg {b, a}.
  std::transform(AArgs.rbegin(), AArgs.rend(), Args.begin(), [](const TVariant& V) { return V.Value(); });
  DISPID NamedPut = DISPID_PROPERTYPUT;
  // A property put needs its value named DISPID_PROPERTYPUT. That name points at rgvarg[0], the
  // value PutProp appended last.
  DISPPARAMS Params{Args.data(), APut ? &NamedPut : nullptr, static_cast<UINT>(Args.size()), APut ? 1u : 0u};
  TVariant Result;
  TExcepInfo Excep;
  UINT ArgErr = 0;
  // Puts pass no result variant, so Result stays empty for them.
  Hr = FDispatch->Invoke(Id, IID_NULL, HostCallLocale, AFlags, &Params, APut ? nullptr : Result.Put(),
                         &Excep.Info, &ArgErr);
  if (FAILED(Hr)) {
    // Only DISP_E_EXCEPTION fills the EXCEPINFO; every other failure is described from its HRESULT
    // alone.
    if (Hr != DISP_E_EXCEPTION) throw EHostError(HResultText(Hr), Hr);
    // The host's own code says what went wrong (out of memory, busy).
    std::string Message = Excep.Describe(Hr);
    // The raised code is the host's scode when it gave one, so IsCallRejected sees the host's
    // reason rather than DISP_E_EXCEPTION.
    throw EHostError(std::move(Message), Excep.Info.scode ? Excep.Info.scode : Hr);
  }
  return Result;
}

TVariant TAutoObject::GetProp(const wchar_t* AName, const std::vector<TVariant>& AArgs) const {
  // The call is flagged as both a property get and a method, so members the host exposes either
  // way answer.
  return Invoke(AName, DISPATCH_PROPERTYGET | DISPATCH_METHOD, AArgs, false);
}

void TAutoObject::PutProp(const wchar_t* AName, const TVariant& AValue, const std::vector<TVariant>& AArgs) const {
  // The value to put travels as the first (last-first: the last) argument.
  std::vector<TVariant> Args(AArgs);
  // PutProp("Value2", v) sends {v}. With index arguments {i, j} it sends {i, j, v}, which Invoke
  // turns into {v, j, i}.
  Args.push_back(AValue);
  Invoke(AName, DISPATCH_PROPERTYPUT, Args, true);
}

TVariant TAutoObject::CallMethod(const wchar_t* AName, const std::vector<TVariant>& AArgs) const {
  return Invoke(AName, DISPATCH_METHOD, AArgs, false);
}

TAutoObject TAutoObject::GetObject(const wchar_t* AName, const std::vector<TVariant>& AArgs) const {
  TVariant V = GetProp(AName, AArgs);
  // A null object counts as no object, so every TAutoObject returned here holds a pointer.
  if (V.Type() != VT_DISPATCH || !V.Value().pdispVal)
    throw EHostError(MemberName(AName) + " did not answer an object", DISP_E_TYPEMISMATCH);
  return Share(V.Value().pdispVal);
}

int64_t TAutoObject::GetInt64(const wchar_t* AName) const {
  TVariant V = GetProp(AName);
  TVariant Number;
  // Whatever type the host answered is converted to a 64-bit integer; an answer that cannot be
  // converted raises a type mismatch.
  if (FAILED(VariantChangeType(Number.Put(), V.Raw(), 0, VT_I8)))
    throw EHostError(MemberName(AName) + " did not answer a number", DISP_E_TYPEMISMATCH);
  return Number.Value().llVal;
}

std::string TAutoObject::GetText(const wchar_t* AName) const {
  TVariant V = GetProp(AName);
  TVariant Text;
  if (FAILED(VariantChangeType(Text.Put(), V.Raw(), 0, VT_BSTR)))
    throw EHostError(MemberName(AName) + " did not answer a text", DISP_E_TYPEMISMATCH);
  // The length comes from SysStringLen, so the whole BSTR is taken, not just the part before a
  // first null character.
  return WideToUtf8(std::wstring_view(Text.Value().bstrVal, SysStringLen(Text.Value().bstrVal)));
}

namespace host {

std::string ApplicationVersion(const TAutoObject& AExcel) { return AExcel.GetText(L"Version"); }

bool IsCallRejected(HRESULT ACode) {
  // This host code counts as a refusal, together with the two RPC codes for a busy server.
  constexpr HRESULT HostRejects = static_cast<HRESULT>(0x800AC472u);
  return ACode == HostRejects || ACode == RPC_E_CALL_REJECTED || ACode == RPC_E_SERVERCALL_RETRYLATER;
}

bool ApplicationReady(const TAutoObject& AExcel) {
  try {
    const TVariant V = AExcel.GetProp(L"Ready");
    TVariant Flag;
    // An answer that is not a logical value counts as ready.
    if (FAILED(VariantChangeType(Flag.Put(), V.Raw(), 0, VT_BOOL))) return true;
    return Flag.Value().boolVal != VARIANT_FALSE;
  } catch (const EHostError& E) {
    // Only a refused call means not ready; any other host error counts as ready.
    return !IsCallRejected(E.Code());
  }
}

bool ApplicationVisible(const TAutoObject& AExcel) {
  const TVariant V = AExcel.GetProp(L"Visible");
  TVariant Flag;
  if (FAILED(VariantChangeType(Flag.Put(), V.Raw(), 0, VT_BOOL)))
    throw EHostError("Visible did not answer a logical value", DISP_E_TYPEMISMATCH);
  return Flag.Value().boolVal != VARIANT_FALSE;
}

int64_t ApplicationHwnd(const TAutoObject& AExcel) { return AExcel.GetInt64(L"Hwnd"); }

TSelection ApplicationSelection(const TAutoObject& AExcel) {
  TVariant V = AExcel.GetProp(L"Selection");
  TSelection Result;
  // Empty, Null or a null object gives the default TSelection. Empty is cleared only when a real
  // object comes back.
  if (V.Type() == VT_EMPTY || V.Type() == VT_NULL) return Result;
  if (V.Type() == VT_DISPATCH && !V.Value().pdispVal) return Result;
  if (V.Type() != VT_DISPATCH) throw EHostError("Selection did not answer an object", DISP_E_TYPEMISMATCH);
  Result.Empty = false;
  Result.Range = TAutoObject::Share(V.Value().pdispVal);
  return Result;
}

TAutoObject ApplicationCommandBars(const TAutoObject& AExcel) { return AExcel.GetObject(L"CommandBars"); }

int32_t AreasCount(const TAutoObject& ARange) {
  // Each helper walks the object model afresh: Areas is fetched again on every call, at one host
  // call per step.
  return static_cast<int32_t>(ARange.GetObject(L"Areas").GetInt64(L"Count"));
}

TAutoObject AreasItem(const TAutoObject& ARange, int32_t AIndex) {
  return ARange.GetObject(L"Areas").GetObject(L"Item", {TVariant::FromInt(AIndex)});
}

int64_t RowsCount(const TAutoObject& ARange) { return ARange.GetObject(L"Rows").GetInt64(L"Count"); }
int64_t ColumnsCount(const TAutoObject& ARange) { return ARange.GetObject(L"Columns").GetInt64(L"Count"); }
int64_t RangeRow(const TAutoObject& ARange) { return ARange.GetInt64(L"Row"); }
int64_t RangeColumn(const TAutoObject& ARange) { return ARange.GetInt64(L"Column"); }

TVariant ReadValue2(const TAutoObject& ARange) { return ARange.GetProp(L"Value2"); }

void WriteCellText(const TAutoObject& ARange, int32_t ARow, int32_t ACol, const std::wstring& AText) {
  // ARow and ACol count from 1 within ARange, as the host's Cells.Item takes them: (1, 1) is its
  // top-left cell.
  TAutoObject Cell = ARange.GetObject(L"Cells").GetObject(L"Item", {TVariant::FromInt(ARow), TVariant::FromInt(ACol)});
  // The text goes in as Value2, so the host types it by the US English locale named in Invoke.
  Cell.PutProp(L"Value2", TVariant::FromString(AText.data(), AText.size()));
}

TAutoObject SpecialCells(const TAutoObject& ARange, LONG AType, LONG AValue) {
  return ARange.GetObject(L"SpecialCells", {TVariant::FromInt(AType), TVariant::FromInt(AValue)});
}

TVariant RangeHasFormula(const TAutoObject& ARange) { return ARange.GetProp(L"HasFormula"); }

TVariant RangeHasSpill(const TAutoObject& ARange) { return ARange.GetProp(L"HasSpill"); }

bool IsMissingMember(HRESULT ACode) { return ACode == DISP_E_UNKNOWNNAME || ACode == DISP_E_MEMBERNOTFOUND; }

void WriteBlock(const TAutoObject& ARange, int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols,
                const TVariant& ABlock) {
  const TAutoObject Corner =
      ARange.GetObject(L"Cells").GetObject(L"Item", {TVariant::FromInt(ARow), TVariant::FromInt(ACol)});
  // Resize from the corner cell gives the ARows by ACols target, which takes ABlock in a single
  // put.
  Corner.GetObject(L"Resize", {TVariant::FromInt(ARows), TVariant::FromInt(ACols)}).PutProp(L"Value2", ABlock);
}

TVariant ReadBlock(const TAutoObject& ARange, int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols) {
  const TAutoObject Corner =
      ARange.GetObject(L"Cells").GetObject(L"Item", {TVariant::FromInt(ARow), TVariant::FromInt(ACol)});
  // A single cell is read without Resize. The host then answers one value rather than a
  // two-dimensional array, so TValueBlock cannot take the result.
  if (ARows == 1 && ACols == 1) return Corner.GetProp(L"Value2");
  return Corner.GetObject(L"Resize", {TVariant::FromInt(ARows), TVariant::FromInt(ACols)}).GetProp(L"Value2");
}

TVariant ReadBlockValue(const TAutoObject& ARange, int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols) {
  const TAutoObject Corner =
      ARange.GetObject(L"Cells").GetObject(L"Item", {TVariant::FromInt(ARow), TVariant::FromInt(ACol)});
  // Value, unlike Value2, comes back with the host's date and currency types.
  if (ARows == 1 && ACols == 1) return Corner.GetProp(L"Value");
  return Corner.GetObject(L"Resize", {TVariant::FromInt(ARows), TVariant::FromInt(ACols)}).GetProp(L"Value");
}

TAutoObject RangeBlock(const TAutoObject& ARange, int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols) {
  const TAutoObject Corner =
      ARange.GetObject(L"Cells").GetObject(L"Item", {TVariant::FromInt(ARow), TVariant::FromInt(ACol)});
  return Corner.GetObject(L"Resize", {TVariant::FromInt(ARows), TVariant::FromInt(ACols)});
}

std::wstring CellNumberFormat(const TAutoObject& ARange, int32_t ARow, int32_t ACol) {
  const TVariant V = ARange.GetObject(L"Cells")
                         .GetObject(L"Item", {TVariant::FromInt(ARow), TVariant::FromInt(ACol)})
                         .GetProp(L"NumberFormat");
  // Any answer that is not a text, or a null BSTR, gives an empty string.
  if (V.Type() != VT_BSTR || !V.Value().bstrVal) return {};
  return std::wstring(V.Value().bstrVal, SysStringLen(V.Value().bstrVal));
}

TVariant BlockNumberFormat(const TAutoObject& ARange, int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols) {
  const TAutoObject Corner =
      ARange.GetObject(L"Cells").GetObject(L"Item", {TVariant::FromInt(ARow), TVariant::FromInt(ACol)});
  // The answer is returned as the host gave it, for the caller to interpret.
  if (ARows == 1 && ACols == 1) return Corner.GetProp(L"NumberFormat");
  return Corner.GetObject(L"Resize", {TVariant::FromInt(ARows), TVariant::FromInt(ACols)}).GetProp(L"NumberFormat");
}

void SetCellNumberFormat(const TAutoObject& ARange, int32_t ARow, int32_t ACol, const std::wstring& AFormat) {
  ARange.GetObject(L"Cells")
      .GetObject(L"Item", {TVariant::FromInt(ARow), TVariant::FromInt(ACol)})
      .PutProp(L"NumberFormat", TVariant::FromString(AFormat.data(), AFormat.size()));
}

TAutoObject RangeWorksheet(const TAutoObject& ARange) { return ARange.GetObject(L"Worksheet"); }

TVariant RangeLocked(const TAutoObject& ARange) { return ARange.GetProp(L"Locked"); }

namespace {
bool LogicalProp(const TAutoObject& AObject, const wchar_t* AName) {
  const TVariant V = AObject.GetProp(AName);
  TVariant Flag;
  // Shared by the worksheet flags: an answer that is not a logical value raises, as with Visible.
  if (FAILED(VariantChangeType(Flag.Put(), V.Raw(), 0, VT_BOOL)))
    throw EHostError(MemberName(AName) + " did not answer a logical value", DISP_E_TYPEMISMATCH);
  return Flag.Value().boolVal != VARIANT_FALSE;
}
}  // namespace

bool WorksheetProtectContents(const TAutoObject& ASheet) { return LogicalProp(ASheet, L"ProtectContents"); }
bool WorksheetProtectionMode(const TAutoObject& ASheet) { return LogicalProp(ASheet, L"ProtectionMode"); }
int64_t WorksheetAllowEditRangesCount(const TAutoObject& ASheet) {
  // Three calls deep: the sheet's Protection, its AllowEditRanges, then Count.
  return ASheet.GetObject(L"Protection").GetObject(L"AllowEditRanges").GetInt64(L"Count");
}
TAutoObject WorksheetAllowEditRange(const TAutoObject& ASheet, int32_t AIndex) {
  // Returns the range of the AIndex-th allowed edit range, reached through the same objects again.
  return ASheet.GetObject(L"Protection")
      .GetObject(L"AllowEditRanges")
      .GetObject(L"Item", {TVariant::FromInt(AIndex)})
      .GetObject(L"Range");
}

TAutoObject WorksheetUsedRange(const TAutoObject& ASheet) { return ASheet.GetObject(L"UsedRange"); }

TAutoObject ApplicationActiveSheet(const TAutoObject& AExcel) { return AExcel.GetObject(L"ActiveSheet"); }

TAutoObject ApplicationActiveWorkbook(const TAutoObject& AExcel) { return AExcel.GetObject(L"ActiveWorkbook"); }

int32_t WorksheetsCount(const TAutoObject& ABook) {
  return static_cast<int32_t>(ABook.GetObject(L"Worksheets").GetInt64(L"Count"));
}

TAutoObject WorksheetsItem(const TAutoObject& ABook, int32_t AIndex) {
  return ABook.GetObject(L"Worksheets").GetObject(L"Item", {TVariant::FromInt(AIndex)});
}

std::string SheetName(const TAutoObject& ASheet) { return ASheet.GetText(L"Name"); }

std::string SheetWorkbookName(const TAutoObject& ASheet) {
  try {
    // Asks the sheet's Parent for its Name. Any host error, from either call, gives an empty name.
    return ASheet.GetObject(L"Parent").GetText(L"Name");
  } catch (const EHostError&) {
    return {};
  }
}

TAutoObject ApplicationIntersect(const TAutoObject& AExcel, const TAutoObject& A, const TAutoObject& B) {
  // Both ranges travel as dispatch arguments. An Empty or Null answer gives an empty TAutoObject.
  TVariant V = AExcel.CallMethod(L"Intersect", {TVariant::FromDispatch(A.Get()), TVariant::FromDispatch(B.Get())});
  if (V.Type() == VT_EMPTY || V.Type() == VT_NULL) return {};
  if (V.Type() != VT_DISPATCH) throw EHostError("Intersect did not answer a range", DISP_E_TYPEMISMATCH);
  return TAutoObject::Share(V.Value().pdispVal);
}

bool ApplicationScreenUpdating(const TAutoObject& AExcel) {
  TVariant V = AExcel.GetProp(L"ScreenUpdating");
  TVariant Flag;
  if (FAILED(VariantChangeType(Flag.Put(), V.Raw(), 0, VT_BOOL)))
    throw EHostError("ScreenUpdating did not answer a logical value", DISP_E_TYPEMISMATCH);
  return Flag.Value().boolVal != VARIANT_FALSE;
}

void SetApplicationScreenUpdating(const TAutoObject& AExcel, bool AOn) {
  AExcel.PutProp(L"ScreenUpdating", TVariant::FromBool(AOn));
}

LONG ApplicationCalculation(const TAutoObject& AExcel) { return LONG(AExcel.GetInt64(L"Calculation")); }

void SetApplicationCalculation(const TAutoObject& AExcel, LONG AMode) {
  AExcel.PutProp(L"Calculation", TVariant::FromInt(AMode));
}

std::optional<std::string> ApplicationStatusBar(const TAutoObject& AExcel) {
  TVariant V = AExcel.GetProp(L"StatusBar");
  // Any answer that is not a text is nullopt, such as the False the host gives while it shows its
  // own messages. A null BSTR reads as an empty text.
  if (V.Type() != VT_BSTR) return std::nullopt;
  const BSTR Text = V.Value().bstrVal;
  return WideToUtf8(std::wstring_view(Text ? Text : L"", SysStringLen(Text)));
}

void SetApplicationStatusBar(const TAutoObject& AExcel, const std::string& AText) {
  const std::wstring Text = Utf8ToWide(AText);
  AExcel.PutProp(L"StatusBar", TVariant::FromString(Text.data(), Text.size()));
}

void ReleaseApplicationStatusBar(const TAutoObject& AExcel) {
  // Putting False hands the status bar back to the host.
  AExcel.PutProp(L"StatusBar", TVariant::FromBool(false));
}

bool WorksheetAlive(const TAutoObject& ASheet) {
  if (!ASheet) return false;
  try {
    // Reading Name is a probe: any exception, host error or not, means the sheet can no longer be
    // used.
    ASheet.GetProp(L"Name");
    return true;
  } catch (...) {
    return false;
  }
}


void WriteCellValue(const TAutoObject& ARange, int32_t ARow, int32_t ACol, const TVariant& AValue) {
  // Like WriteCellText, but the variant goes in as it is, number or text.
  TAutoObject Cell = ARange.GetObject(L"Cells").GetObject(L"Item", {TVariant::FromInt(ARow), TVariant::FromInt(ACol)});
  Cell.PutProp(L"Value2", AValue);
}

}  // namespace host

TValueBlock::TValueBlock(const VARIANT& AArray) {
  SAFEARRAY* Array = nullptr;
  // An array of variants or a reference to one is accepted. Anything else, or a block of other
  // than two dimensions, raises Exception.
  if (AArray.vt == (VT_ARRAY | VT_VARIANT)) Array = AArray.parray;
  else if (AArray.vt == (VT_ARRAY | VT_VARIANT | VT_BYREF) && AArray.pparray) Array = *AArray.pparray;
  if (!Array || SafeArrayGetDim(Array) != 2) throw Exception("the host did not answer a two-dimensional value block");
  // The defaults give an empty extent when a bound cannot be read.
  LONG Lower1 = 0, Upper1 = -1, Lower2 = 0, Upper2 = -1;
  SafeArrayGetLBound(Array, 1, &Lower1);
  SafeArrayGetUBound(Array, 1, &Upper1);
  SafeArrayGetLBound(Array, 2, &Lower2);
  SafeArrayGetUBound(Array, 2, &Upper2);
  void* Data = nullptr;
  if (FAILED(SafeArrayAccessData(Array, &Data))) throw Exception("the host's value block cannot be read");
  // FArray is set only once the data is locked, so the destructor unlocks only what this
  // constructor locked.
  FArray = Array;
  FData = static_cast<const VARIANT*>(Data);
  // Dimension 1 gives the rows and dimension 2 the columns; a negative extent is held at 0.
  FRows = std::max<int64_t>(0, int64_t(Upper1) - Lower1 + 1);
  FCols = std::max<int64_t>(0, int64_t(Upper2) - Lower2 + 1);
}

TValueBlock::~TValueBlock() {
  // Only the lock is released. The array stays owned by the holder of the VARIANT, which must
  // outlive the block.
  if (FArray) SafeArrayUnaccessData(FArray);
}

// Safe arrays keep their first index running fastest.
const VARIANT& TValueBlock::At(int64_t ARow, int64_t ACol) const { return FData[(ARow - 1) + (ACol - 1) * FRows]; }

}  // namespace mvn
