// The application's events: the AppEvents connection point of the
// Application object, and SheetChange(Sh, Target) raised to every advised
// sink, as the application raises it for a user's change and for a put made
// through automation while EnableEvents is True.
#include <windows.h>
#include <olectl.h>

#include <utility>
#include <vector>

#include "base/uComPtr.h"
#include "fakeexcel/FakeDispatch.h"
#include "fakeexcel/FakeInternal.h"

namespace mvn::fake {

namespace {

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

class TAppEventPoint final : public TPlainObject<IConnectionPoint> {
 public:
  TAppEventPoint(IConnectionPointContainer* AContainer, std::shared_ptr<TWorkbook> ABook)
      : FContainer(TComPtr<IConnectionPointContainer>::Share(AContainer)), FBook(std::move(ABook)) {}

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* AIid) override {
    if (!AIid) return E_POINTER;
    *AIid = DIID_AppEvents;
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
    // Asked for the event interface, as the application asks.
    TComPtr<IDispatch> Sink;
    if (FAILED(ASink->QueryInterface(DIID_AppEvents, reinterpret_cast<void**>(Sink.Put()))) || !Sink)
      return CONNECT_E_CANNOTCONNECT;
    *ACookie = TBookAccess::AddAppSink(*FBook, std::move(Sink));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD ACookie) override {
    return TBookAccess::RemoveAppSink(*FBook, ACookie) ? S_OK : CONNECT_E_NOCONNECTION;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** AEnum) override {
    if (AEnum) *AEnum = nullptr;
    return E_NOTIMPL;
  }

 private:
  TComPtr<IConnectionPointContainer> FContainer;
  std::shared_ptr<TWorkbook> FBook;
};

// Enumerates the one connection point.
class TEnumAppPoints final : public TPlainObject<IEnumConnectionPoints> {
 public:
  explicit TEnumAppPoints(TComPtr<IConnectionPoint> APoint, ULONG APosition = 0)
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
    *AEnum = new TEnumAppPoints(FPoint, FPosition);
    return S_OK;
  }

 private:
  TComPtr<IConnectionPoint> FPoint;
  ULONG FPosition;
};

}  // namespace

HRESULT AppEventPoints(IConnectionPointContainer* AContainer, const std::shared_ptr<TWorkbook>& ABook,
                       IEnumConnectionPoints** AEnum) {
  if (!AEnum) return E_POINTER;
  *AEnum = new TEnumAppPoints(TComPtr<IConnectionPoint>::Attach(new TAppEventPoint(AContainer, ABook)));
  return S_OK;
}

HRESULT FindAppEventPoint(IConnectionPointContainer* AContainer, const std::shared_ptr<TWorkbook>& ABook,
                          REFIID AIid, IConnectionPoint** APoint) {
  if (!APoint) return E_POINTER;
  *APoint = nullptr;
  if (!IsEqualIID(AIid, DIID_AppEvents)) return CONNECT_E_NOCONNECTION;
  *APoint = new TAppEventPoint(AContainer, ABook);
  return S_OK;
}

DWORD TBookAccess::AddAppSink(TWorkbook& ABook, TComPtr<IDispatch> ASink) {
  const DWORD Cookie = ++ABook.FLastAppCookie;
  ABook.FAppSinks.emplace_back(Cookie, ASink.Detach());
  return Cookie;
}

bool TBookAccess::RemoveAppSink(TWorkbook& ABook, DWORD ACookie) {
  auto& Sinks = ABook.FAppSinks;
  for (auto It = Sinks.begin(); It != Sinks.end(); ++It)
    if (It->first == ACookie) {
      IDispatch* Sink = It->second;
      Sinks.erase(It);
      Sink->Release();
      return true;
    }
  return false;
}

void TBookAccess::RaiseSheetChange(TWorkbook& ABook, const TSheetPtr& ASheet, std::vector<TArea> ATarget) {
  if (!ABook.FEnableEvents || ABook.FAppSinks.empty() || ATarget.empty()) return;
  const std::shared_ptr<TWorkbook> Self = ABook.weak_from_this().lock();
  if (!Self) return;
  // A handler may advise or unadvise: the sinks of this moment are called.
  std::vector<TComPtr<IDispatch>> Sinks;
  for (const auto& Entry : ABook.FAppSinks) Sinks.push_back(TComPtr<IDispatch>::Share(Entry.second));
  for (const TComPtr<IDispatch>& Sink : Sinks) {
    // Arguments travel last first: Target, then Sh.
    VARIANT Args[2];
    VariantInit(&Args[0]);
    VariantInit(&Args[1]);
    V_VT(&Args[0]) = VT_DISPATCH;
    V_DISPATCH(&Args[0]) = MakeRangeObject(Self, ASheet, ATarget);
    V_VT(&Args[1]) = VT_DISPATCH;
    V_DISPATCH(&Args[1]) = MakeSheetObject(Self, ASheet);
    DISPPARAMS Params{Args, nullptr, 2, 0};
    Sink->Invoke(DispidSheetChangeEvent, IID_NULL, 1033, DISPATCH_METHOD, &Params, nullptr, nullptr, nullptr);
    VariantClear(&Args[0]);
    VariantClear(&Args[1]);
  }
}

size_t TWorkbook::AdvisedAppSinks() const { return FAppSinks.size(); }

}  // namespace mvn::fake
