// A small IDispatch event sink that attaches to a connection point of any
// COM event source (its first, or the one of a given event interface) and
// hands every event call to one handler.
#pragma once
#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

#include <functional>

#include "base/uComPtr.h"
#include "base/uDispatchObject.h"

namespace mvn {

class TComEventSink;
// An event call: the sink, the member's dispatch identifier and its
// arguments as the source passed them.
using TOnSinkInvoke = std::function<void(TComEventSink& ASender, DISPID ADispID, DISPPARAMS* AParams)>;

// Reference counted like any COM object, so that a source that still holds a
// pointer after Unadvise never calls into freed memory; an owner that goes
// first clears the handler, and such late calls then do nothing.
class TComEventSink final : public TDispatchObject<IDispatch> {
 public:
  // A new sink with one reference for the caller.
  static TComPtr<TComEventSink> Create();

  // Advises the source's first connection point. False when the source has
  // none or refuses; the sink is then not connected.
  bool Connect(IDispatch* ASource);
  // Advises the source's connection point for the event interface AEvents
  // (a source may offer several).
  bool Connect(IDispatch* ASource, REFIID AEvents);
  // Unadvises (ignoring any error) and releases the source. Safe to repeat.
  void Disconnect() noexcept;
  bool Connected() const noexcept { return FConnected; }
  void SetOnInvoke(TOnSinkInvoke AHandler) { FOnInvoke = std::move(AHandler); }

  // IDispatch: no names; Invoke hands the call on.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID AId, REFIID AIID, LCID ALcid, WORD AFlags, DISPPARAMS* AParams,
                                   VARIANT* AResult, EXCEPINFO* AExcep, UINT* AArgErr) override;

 private:
  TComEventSink();
  ~TComEventSink() override;
  // AEvents null: the first connection point.
  bool Advise(IDispatch* ASource, const IID* AEvents);
  // The event interface of the advised connection point, beside IDispatch.
  bool Offers(REFIID AIID) const override;

  IID FSourceIID{};  // the event interface of the advised connection point
  TComPtr<IUnknown> FObject;
  TComPtr<IConnectionPoint> FConnectionPoint;
  DWORD FCookie = 0;
  bool FConnected = false;
  TOnSinkInvoke FOnInvoke;
};

}  // namespace mvn
