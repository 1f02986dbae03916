/*
 * Builds the Ribbon XML from translated texts and implements the ribbon object that Excel queries.
 * QueryInterface traces every request. GetCustomUI returns the XML as a BSTR. Invoke maps a
 * callback's dispatch identifier, through the same table the dispatch base is built with, to a
 * command string for the owner. Every COM method here catches all exceptions and returns an
 * HRESULT instead.
 */
#include "host/uRibbon.h"

#include <new>

#include "base/uExcept.h"
#include "base/uText.h"
#include "base/uUnicode.h"
#include "host/uAppShell.h"
#include "host/uLiveObjects.h"
#include "host/uTraceLog.h"
#include "i18n/uTranslator.h"

namespace mvn {

namespace {

// Each row ties the callback named in an onAction attribute to its DISPID and to the command
// string that Invoke passes to the owner. The base class is constructed with this table.
constexpr TRibbonCallback CCallbacks[] = {
    {L"OnRibbonReplace", DISPID_REPLACE, L"btnReplace"},
    {L"OnRibbonScheme", DISPID_SCHEME, L"btnScheme"},
    {L"OnRibbonSettings", DISPID_SETTINGS, L"btnSettings"},
    {L"OnRibbonAbout", DISPID_ABOUT, L"btnAbout"},
    {L"OnRibbonUndo", DISPID_UNDO, L"btnUndo"},
    {L"OnRibbonFromSelection", DISPID_FROM_SELECTION, L"btnFromSelection"},
};

// The Office 2007 custom-UI schema: Excel takes the document only with
// exactly this namespace.
constexpr char CCustomUINamespace[] = "http://schemas.microsoft.com/office/2006/01/customui";

// A translated text as an attribute value: a translation may hold "&" or a
// quote, and Excel drops the whole Ribbon when the XML does not parse.
std::string Text(const char* AKey) { return XmlEscape(TLang(AKey)); }

// Example: Button("btnUndo", "ribbon.undo", "Undo", "OnRibbonUndo", "ribbon.undo_tip") yields a
// large button with imageMso="Undo" and onAction="OnRibbonUndo". Only the label and the screentip
// pass through escaping; the other arguments are fixed identifiers.
std::string Button(const char* AId, const char* ALabelKey, const char* AImage, const char* ACallback,
                   const char* ATipKey) {
  return std::string("<button id=\"") + AId + "\" label=\"" + Text(ALabelKey) + "\" size=\"large\" imageMso=\"" +
         AImage + "\" onAction=\"" + ACallback + "\" screentip=\"" + Text(ATipKey) + "\" />";
}

}  // namespace

// One tab with two groups: five buttons in the first and Undo alone in the second. The XML is
// rebuilt on every call, so it follows whatever locale the translator holds at that moment.
std::wstring GenerateRibbonXML() {
  const std::string Xml =
      std::string("<customUI xmlns=\"") + CCustomUINamespace + "\"><ribbon><tabs><tab id=\"mvnTab\" label=\"" +
      Text("ribbon.tab") + "\">" + "<group id=\"mvnGroup\" label=\"" + Text("ribbon.group") + "\">" +
      Button("btnReplace", "ribbon.replace", "FindDialog", "OnRibbonReplace", "ribbon.replace_tip") +
      Button("btnScheme", "ribbon.scheme", "FileSaveAs", "OnRibbonScheme", "ribbon.scheme_tip") +
      Button("btnFromSelection", "ribbon.from_selection", "TableInsert", "OnRibbonFromSelection",
             "ribbon.from_selection_tip") +
      Button("btnSettings", "ribbon.settings", "ApplicationOptionsDialog", "OnRibbonSettings",
             "ribbon.settings_tip") +
      Button("btnAbout", "ribbon.about", "About", "OnRibbonAbout", "ribbon.about_tip") +
      "</group>" + "<group id=\"mvnHistory\" label=\"" + Text("ribbon.history") + "\">" +
      Button("btnUndo", "ribbon.undo", "Undo", "OnRibbonUndo", "ribbon.undo_tip") +
      "</group></tab></tabs></ribbon></customUI>";
  // Assembled in UTF-8 because the translations are UTF-8, then widened for the BSTR that
  // GetCustomUI returns.
  return Utf8ToWide(Xml);
}

// The raw pointer carries the object's first reference; the owner releases it.
TRibbonObj* TRibbonObj::Create(TMVNAddIn* AOwner) { return new TRibbonObj(AOwner); }

TRibbonObj::TRibbonObj(TMVNAddIn* AOwner) : TDispatchObject(CCallbacks), FOwner(AOwner) { ObjectCreated(); }

TRibbonObj::~TRibbonObj() { ObjectDestroyed(); }

// Only the ribbon interface is named here; whatever else the base answers is decided there.
bool TRibbonObj::Offers(REFIID AIID) const { return IsEqualIID(AIID, IID_IRibbonExtensibility); }

HRESULT STDMETHODCALLTYPE TRibbonObj::QueryInterface(REFIID AIID, void** AObj) {
  // A null out pointer is rejected before anything is traced.
  if (!AObj) return E_POINTER;
  // Building a trace line may throw (out of memory); nothing may leave a COM
  // method, and the answer does not depend on the trace.
  try {
    TraceLog("Ribbon_QI " + GuidText(AIID));
  } catch (...) {
  }
  // The result is decided by the base alone; the two trace calls around it cannot change it.
  const HRESULT Result = TDispatchObject::QueryInterface(AIID, AObj);
  try {
    // Every result other than S_OK is logged as the no-interface code, whatever value the base
    // actually returned.
    TraceLog(Result == S_OK ? "  -> 00000000" : "  -> 80004002");
  } catch (...) {
  }
  return Result;
}

void TRibbonObj::NameAsked(const wchar_t* AName) { TraceLog("Ribbon_GetIDsOfNames: " + WideToUtf8(AName)); }

HRESULT STDMETHODCALLTYPE TRibbonObj::Invoke(DISPID AId, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                             UINT*) {
  try {
    TraceLog("Ribbon_Invoke dispid=" + std::to_string(AId));
  } catch (...) {
  }
  // No break: the last row with this Id wins. An Id missing from the table leaves Command null, so
  // the call does nothing and still reports S_OK.
  const wchar_t* Command = nullptr;
  for (const TRibbonCallback& Callback : CCallbacks)
    if (Callback.Id == AId) Command = Callback.Command;
  // Keeps this object alive should the command end in a disconnection.
  AddRef();
  try {
    // After ClearOwner, FOwner is null and the callback is dropped silently.
    if (Command && FOwner) FOwner->DoCommandByID(Command);
  } catch (...) {
    // The error is only traced, and S_OK still goes back, so Excel reports nothing to the user.
    TraceCaught("Ribbon_Invoke ERROR: ", " ");
  }
  // Balances the AddRef above; this may be the last reference, so nothing of the object is used
  // after it.
  Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TRibbonObj::GetCustomUI(BSTR RibbonID, BSTR* RibbonXml) {
  try {
    // RibbonID may be null. The length comes from SysStringLen, so the copy ends at the BSTR's own
    // length, not at the first NUL.
    TraceLog("GetCustomUI begin, RibbonID=" + WideToUtf8(std::wstring(RibbonID ? RibbonID : L"",
                                                                      RibbonID ? SysStringLen(RibbonID) : 0)));
    // A null out pointer is traced and refused before any XML is built.
    if (!RibbonXml) {
      TraceLog("GetCustomUI RibbonUI=nil");
      return E_POINTER;
    }
    *RibbonXml = nullptr;
    // *RibbonXml is already null here, so an exception during generation leaves nothing for the
    // handler below to free.
    const std::wstring Xml = GenerateRibbonXML();
    *RibbonXml = SysAllocStringLen(Xml.data(), static_cast<UINT>(Xml.size()));
    // The whole XML goes into the trace, which helps when Excel rejects it without saying why.
    TraceLog("GetCustomUI xml len=" + std::to_string(Xml.size()) + ": " + WideToUtf8(Xml));
    // SysAllocStringLen returns null when memory runs out; that becomes E_OUTOFMEMORY with a null
    // out value.
    return *RibbonXml ? S_OK : E_OUTOFMEMORY;
  } catch (...) {
    TraceCaught("GetCustomUI ERROR: ", " ");
    // If the trace line after the allocation throws, the string is freed, so E_FAIL never comes
    // with a live BSTR.
    if (RibbonXml && *RibbonXml) {
      SysFreeString(*RibbonXml);
      *RibbonXml = nullptr;
    }
    return E_FAIL;
  }
}

}  // namespace mvn
