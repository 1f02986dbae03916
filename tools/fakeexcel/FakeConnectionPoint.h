// What the stand-in's event sources share: an object's one connection point,
// which asks an advised sink for the event interface (as the application
// asks) and leaves keeping the sinks to its owner, and the enumerator of that
// one point.
#pragma once
#include <ocidl.h>
#include <olectl.h>

#include <utility>

#include "base/uComPtr.h"
#include "fakeexcel/FakeDispatch.h"

namespace mvn::fake {

// A plain COM object of the stand-in (not IDispatch), counted among the live
// objects.
template <class I>
class TPlainObject : public TComObject<I> {
 protected:
  TPlainObject() { ++LiveObjectCounter(); }
  ~TPlainObject() override { --LiveObjectCounter(); }

 private:
  bool Offers(REFIID AIid) const override { return IsEqualIID(AIid, __uuidof(I)); }
};

// The connection point of one event interface; AddSink keeps an advised sink
// under a new cookie, RemoveSink lets go of it (false: no such cookie).
class TEventPoint : public TPlainObject<IConnectionPoint> {
 public:
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* AIid) override {
    if (!AIid) return E_POINTER;
    *AIid = FEvents;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** AContainer) override {
    if (!AContainer) return E_POINTER;
    *AContainer = TComPtr<IConnectionPointContainer>(FContainer).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* ASink, DWORD* ACookie) override {
    if (!ACookie) return E_POINTER;
    *ACookie = 0;
    if (!ASink) return E_POINTER;
    TComPtr<IDispatch> Sink;
    if (FAILED(ASink->QueryInterface(FEvents, reinterpret_cast<void**>(Sink.Put()))) || !Sink)
      return CONNECT_E_CANNOTCONNECT;
    *ACookie = AddSink(std::move(Sink));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD ACookie) override {
    return RemoveSink(ACookie) ? S_OK : CONNECT_E_NOCONNECTION;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** AEnum) override {
    if (AEnum) *AEnum = nullptr;
    return E_NOTIMPL;
  }

 protected:
  TEventPoint(IConnectionPointContainer* AContainer, REFIID AEvents)
      : FContainer(TComPtr<IConnectionPointContainer>::Share(AContainer)), FEvents(AEvents) {}
  virtual DWORD AddSink(TComPtr<IDispatch> ASink) = 0;
  virtual bool RemoveSink(DWORD ACookie) = 0;

 private:
  TComPtr<IConnectionPointContainer> FContainer;
  const IID FEvents;
};

// Enumerates an object's one connection point.
class TEnumOnePoint final : public TPlainObject<IEnumConnectionPoints> {
 public:
  explicit TEnumOnePoint(TComPtr<IConnectionPoint> APoint, ULONG APosition = 0)
      : FPoint(std::move(APoint)), FPosition(APosition) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG ACount, IConnectionPoint** APoints, ULONG* AFetched) override {
    if (!APoints) return E_POINTER;
    ULONG Fetched = 0;
    if (ACount > 0 && FPosition == 0) {
      APoints[0] = TComPtr<IConnectionPoint>(FPoint).Detach();
      FPosition = 1;
      Fetched = 1;
    }
    if (AFetched) *AFetched = Fetched;
    return Fetched == ACount ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG ACount) override {
    if (ACount == 0) return S_OK;
    const bool Had = FPosition == 0;
    FPosition = 1;
    return Had && ACount == 1 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    FPosition = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** AEnum) override {
    if (!AEnum) return E_POINTER;
    *AEnum = new TEnumOnePoint(FPoint, FPosition);
    return S_OK;
  }

 private:
  TComPtr<IConnectionPoint> FPoint;
  ULONG FPosition;
};

}  // namespace mvn::fake
