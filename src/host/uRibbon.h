// The ribbon object Excel 2007 and later ask the add-in for: it answers
// IRibbonExtensibility with the Ribbon XML and turns the buttons' callbacks,
// late-bound IDispatch calls, into commands.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>

#include "base/uDispatchObject.h"
#include "host/uComTypes.h"

namespace mvn {

class TMVNAddIn;

// The callbacks named in the buttons' onAction attributes.
constexpr DISPID DISPID_REPLACE = 1001;
constexpr DISPID DISPID_SCHEME = 1002;
constexpr DISPID DISPID_SETTINGS = 1003;
constexpr DISPID DISPID_ABOUT = 1004;
constexpr DISPID DISPID_UNDO = 1005;
constexpr DISPID DISPID_FROM_SELECTION = 1006;

// The Ribbon XML in the current language: one line, no declaration.
std::wstring GenerateRibbonXML();

// The callbacks named in the buttons' onAction attributes, and the command
// each one runs.
struct TRibbonCallback {
  const wchar_t* Name;
  DISPID Id;
  const wchar_t* Command;
};

// One pointer serves IUnknown, IDispatch and IRibbonExtensibility. Excel may
// hold it after the add-in has let it go: the owner is cleared then, and
// callbacks without an owner do nothing.
class TRibbonObj final : public TDispatchObject<IRibbonExtensibility, TRibbonCallback> {
 public:
  // A new object with one reference, which belongs to AOwner.
  static TRibbonObj* Create(TMVNAddIn* AOwner);
  // The owner lets the object go: no command reaches it any more.
  void ClearOwner() noexcept { FOwner = nullptr; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override;
  // IDispatch: the callbacks by name and identifier.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID AId, REFIID AIID, LCID ALcid, WORD AFlags, DISPPARAMS* AParams,
                                   VARIANT* AResult, EXCEPINFO* AExcep, UINT* AArgErr) override;
  // IRibbonExtensibility
  HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR RibbonID, BSTR* RibbonXml) override;

 private:
  explicit TRibbonObj(TMVNAddIn* AOwner);
  ~TRibbonObj() override;

  bool Offers(REFIID AIID) const override;
  void NameAsked(const wchar_t* AName) override;

  TMVNAddIn* FOwner;  // not counted
};

}  // namespace mvn
