/*
 * Implements the event sink's lifetime and its connection to a COM event source. Connect drops any
 * earlier connection first, then Advise asks the source for its connection-point container, picks
 * one connection point and registers the sink with it. Disconnect undoes those steps, and the
 * destructor calls it. Each sink raises the live-object count when it is built and lowers it when
 * it is destroyed, and Invoke forwards every event to a copy of the handler.
 */
#include "host/uEventSink.h"

#include "host/uLiveObjects.h"

namespace mvn {

// Attach takes over the reference the new object starts with, so the caller holds exactly one.
TComPtr<TComEventSink> TComEventSink::Create() { return TComPtr<TComEventSink>::Attach(new TComEventSink()); }

TComEventSink::TComEventSink() { ObjectCreated(); }

TComEventSink::~TComEventSink() {
  // Disconnect comes before ObjectDestroyed, so the count drops only after the source has been
  // released.
  Disconnect();
  ObjectDestroyed();
}

bool TComEventSink::Connect(IDispatch* ASource) { return Connect(ASource, GUID_NULL); }

bool TComEventSink::Connect(IDispatch* ASource, REFIID AEvents) {
  // A second Connect first unadvises the earlier source, so a sink never holds two connections.
  Disconnect();
  if (!ASource) return false;
  // GUID_NULL means "no particular interface": Advise gets a null pointer and takes the first
  // enumerated point.
  if (!Advise(ASource, IsEqualIID(AEvents, GUID_NULL) ? nullptr : &AEvents)) {
    // On failure, whatever Advise had already acquired is released, leaving the sink as if never
    // connected.
    FConnectionPoint.Reset();
    FObject.Reset();
    return false;
  }
  // Advise can succeed with a zero cookie; that still counts as not connected and yields false.
  return FConnected;
}

bool TComEventSink::Advise(IDispatch* ASource, const IID* AEvents) {
  FObject = TComPtr<IUnknown>::Share(ASource);
  TComPtr<IConnectionPointContainer> Container;
  if (FAILED(ASource->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(Container.Put()))) ||
      !Container)
    return false;
  if (AEvents) {
    if (FAILED(Container->FindConnectionPoint(*AEvents, FConnectionPoint.Put())) || !FConnectionPoint) return false;
  } else {
    TComPtr<IEnumConnectionPoints> Points;
    if (FAILED(Container->EnumConnectionPoints(Points.Put())) || !Points) return false;
    ULONG Fetched = 0;
    // Only one point is fetched; an enumerator with none returns S_FALSE, which counts as failure
    // here.
    if (Points->Next(1, FConnectionPoint.Put(), &Fetched) != S_OK || !FConnectionPoint) return false;
  }
  // FSourceIID lets Offers answer QueryInterface for the event interface the source will call
  // through.
  if (FAILED(FConnectionPoint->GetConnectionInterface(&FSourceIID))) return false;
  DWORD Cookie = 0;
  if (FAILED(FConnectionPoint->Advise(static_cast<IDispatch*>(this), &Cookie))) return false;
  FCookie = Cookie;
  FConnected = Cookie != 0;
  return true;
}

void TComEventSink::Disconnect() noexcept {
  // Unadvise is sent only for a live cookie; the fields are cleared regardless, so a repeat call
  // does nothing.
  if (FConnected && FConnectionPoint) {
    try {
      FConnectionPoint->Unadvise(FCookie);
    } catch (...) {
    }
  }
  FConnected = false;
  FCookie = 0;
  FConnectionPoint.Reset();
  FObject.Reset();
}

bool TComEventSink::Offers(REFIID AIID) const { return FConnectionPoint && IsEqualIID(AIID, FSourceIID); }

HRESULT STDMETHODCALLTYPE TComEventSink::Invoke(DISPID AId, REFIID, LCID, WORD, DISPPARAMS* AParams, VARIANT*,
                                                EXCEPINFO*, UINT*) {
  // The handler may disconnect this sink (a click that ends in the toolbar's
  // teardown): keep the object and the handler alive for the call.
  const TComPtr<TComEventSink> Self = TComPtr<TComEventSink>::Share(this);
  try {
    // A copy, which may fail for memory like the call itself.
    const TOnSinkInvoke Handler = FOnInvoke;
    if (Handler) Handler(*this, AId, AParams);
  } catch (...) {
  }
  return S_OK;
}

}  // namespace mvn
