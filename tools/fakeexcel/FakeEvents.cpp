// The application's events: the AppEvents connection point of the
// Application object, and SheetChange(Sh, Target) raised to every advised
// sink, as the application raises it for a user's change and for a put made
// through automation while EnableEvents is True.
#include <windows.h>
#include <olectl.h>

#include <utility>
#include <vector>

#include "base/uComPtr.h"
#include "fakeexcel/FakeConnectionPoint.h"
#include "fakeexcel/FakeDispatch.h"
#include "fakeexcel/FakeInternal.h"

namespace mvn::fake {

namespace {

// The application's one connection point: AppEvents, its sinks kept by the
// workbook that raises the events.
class TAppEventPoint final : public TEventPoint {
 public:
  TAppEventPoint(IConnectionPointContainer* AContainer, std::shared_ptr<TWorkbook> ABook)
      : TEventPoint(AContainer, DIID_AppEvents), FBook(std::move(ABook)) {}

 private:
  DWORD AddSink(TComPtr<IDispatch> ASink) override { return TBookAccess::AddAppSink(*FBook, std::move(ASink)); }
  bool RemoveSink(DWORD ACookie) override { return TBookAccess::RemoveAppSink(*FBook, ACookie); }

  std::shared_ptr<TWorkbook> FBook;
};

}  // namespace

HRESULT AppEventPoints(IConnectionPointContainer* AContainer, const std::shared_ptr<TWorkbook>& ABook,
                       IEnumConnectionPoints** AEnum) {
  if (!AEnum) return E_POINTER;
  *AEnum = new TEnumOnePoint(TComPtr<IConnectionPoint>::Attach(new TAppEventPoint(AContainer, ABook)));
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
