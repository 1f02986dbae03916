/*
 * Models the application's command bars for automation: a TCommandBarSet held by the workbook
 * keeps the bars, every control ever made and a cookie counter, and short-lived dispatch objects
 * (the collection, a bar, its controls, a button) are views that read and write that shared state
 * in their Do methods. Callers walk CommandBars, then Item or Add, then a bar's Controls, then
 * Item or Add to reach a button. A button makes a new connection point on each request, and Advise
 * stores the sink on the shared control. Deleting a bar removes it from the list and flags it and
 * its controls, so views still held afterwards fail every call. CreateCommandBarsObject must run
 * before Fire can reach the workbook.
 */
#include "fakeexcel/FakeCommandBars.h"

#include <ocidl.h>
#include <olectl.h>

#include "fakeexcel/FakeConnectionPoint.h"
#include "fakeexcel/FakeDispatch.h"

namespace mvn::fake {

namespace {

// [[noreturn]] lets the switch cases below end on a failed check without a return value.
[[noreturn]] void InvalidCall() { Fail(L"Invalid procedure call or argument", CTL_E_ILLEGALFUNCTIONCALL); }

// Dereferences a by-reference put value first, then converts it; either failure becomes a plain
// type-mismatch HRESULT, not an exception. For example, a VT_BYREF|VT_I2 holding 5 put to Caption
// becomes the text "5".
TVariant PutAs(const VARIANT* AValue, VARTYPE AType) {
  TVariant Plain, Result;
  if (FAILED(VariantCopyInd(Plain.Put(), const_cast<VARIANT*>(AValue))) ||
      FAILED(VariantChangeType(Result.Put(), Plain.Raw(), 0, AType)))
    throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
  return Result;
}
std::wstring PutText(const VARIANT* AValue) {
  const TVariant V = PutAs(AValue, VT_BSTR);
  // The length comes from SysStringLen, so embedded null characters survive.
  return std::wstring(V.Value().bstrVal, SysStringLen(V.Value().bstrVal));
}
int32_t PutInt(const VARIANT* AValue) { return V_I4(PutAs(AValue, VT_I4).Raw()); }
// Any nonzero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
bool PutBool(const VARIANT* AValue) { return V_BOOL(PutAs(AValue, VT_BOOL).Raw()) != VARIANT_FALSE; }

// A null AResult means the caller wants no result, so nothing is written.
void ReturnBool(VARIANT* AResult, bool AValue) {
  if (!AResult) return;
  V_VT(AResult) = VT_BOOL;
  V_BOOL(AResult) = AValue ? VARIANT_TRUE : VARIANT_FALSE;
}

class TButtonObject;

// The one connection point of a button: its Click events, its sinks kept by
// the control.
class TButtonEvents final : public TEventPoint {
 public:
  TButtonEvents(IConnectionPointContainer* AContainer, std::shared_ptr<TWorkbook> ABook,
                std::shared_ptr<TBarControl> AControl)
      : TEventPoint(AContainer, IID_CommandBarButtonEvents), FBook(std::move(ABook)), FControl(std::move(AControl)) {}

 private:
  // The cookie comes from the set-wide counter, so it is unique across all controls of the
  // workbook. The sink is stored on the shared control, so it outlives this point object.
  DWORD AddSink(TComPtr<IDispatch> ASink) override {
    const DWORD Cookie = FBook->CommandBars().NextCookie();
    FControl->Sinks.emplace_back(Cookie, std::move(ASink));
    return Cookie;
  }
  bool RemoveSink(DWORD ACookie) override {
    auto& Sinks = FControl->Sinks;
    for (auto It = Sinks.begin(); It != Sinks.end(); ++It)
      if (It->first == ACookie) {
        // Moving the reference out delays its release until erase has finished, so a release that
        // calls back into the control finds the list already updated.
        TComPtr<IDispatch> Released = std::move(It->second);
        Sinks.erase(It);
        return true;
      }
    return false;
  }

  std::shared_ptr<TWorkbook> FBook;
  std::shared_ptr<TBarControl> FControl;
};

// A control of a bar; a button is also the container of its event point.
class TButtonObject final : public TDispObject, public IConnectionPointContainer {
 public:
  TButtonObject(std::shared_ptr<TWorkbook> ABook, std::shared_ptr<TBarControl> AControl)
      : TDispObject(std::move(ABook), "CommandBarButton", Members), FControl(std::move(AControl)) {}

  // The container interface is offered only when FEvents was true at creation. Otherwise the
  // request falls through to the base class.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIid, void** AObject) override {
    if (!AObject) return E_POINTER;
    if (IsEqualIID(AIid, IID_IConnectionPointContainer) && FEvents) {
      *AObject = static_cast<IConnectionPointContainer*>(this);
      AddRef();
      return S_OK;
    }
    return TDispObject::QueryInterface(AIid, AObject);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return TDispObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TDispObject::Release(); }

  // Attach takes over the new point's creation reference, so the enumerator owns it.
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** AEnum) override {
    if (!AEnum) return E_POINTER;
    *AEnum = new TEnumOnePoint(TComPtr<IConnectionPoint>::Attach(NewPoint()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID AIid, IConnectionPoint** APoint) override {
    if (!APoint) return E_POINTER;
    *APoint = nullptr;
    // Only the button event interface is known; any other IID gets no point.
    if (!IsEqualIID(AIid, IID_CommandBarButtonEvents)) return CONNECT_E_NOCONNECTION;
    *APoint = NewPoint();
    return S_OK;
  }

  // Whether buttons made now offer events.
  bool FEvents = true;

 private:
  enum : DISPID { idCaption = 0x7001, idTooltipText, idStyle, idVisible, idTag, idType, idDelete };
  // Delete accepts up to one argument, which is checked by count only and ignored by Do.
  static constexpr TMember Members[] = {
      {"Caption", idCaption, acGet | acPut, 0, 0}, {"TooltipText", idTooltipText, acGet | acPut, 0, 0},
      {"Style", idStyle, acGet | acPut, 0, 0},     {"Visible", idVisible, acGet | acPut, 0, 0},
      {"Tag", idTag, acGet | acPut, 0, 0},         {"Type", idType, acGet, 0, 0},
      {"Delete", idDelete, acMethod, 0, 1},
  };

  // Each point shares this container and the control, so any number of points can exist and all of
  // them write to the same Sinks list.
  IConnectionPoint* NewPoint() {
    return new TButtonEvents(static_cast<IConnectionPointContainer*>(this), BookPtr(), FControl);
  }

  void Do(const TMember& AMember, TCallKind AKind, const TArgs&, const VARIANT* APut, VARIANT* AResult) override {
    TBarControl& C = *FControl;
    // After the button or its bar is deleted, every member fails, Delete included.
    if (C.Deleted) InvalidCall();
    const bool Put = AKind == TCallKind::Put;
    switch (AMember.Id) {
      // The void casts give both arms of the conditional the same type.
      case idCaption: Put ? void(C.Caption = PutText(APut)) : ReturnText(AResult, C.Caption); break;
      case idTooltipText: Put ? void(C.TooltipText = PutText(APut)) : ReturnText(AResult, C.TooltipText); break;
      case idTag: Put ? void(C.Tag = PutText(APut)) : ReturnText(AResult, C.Tag); break;
      case idStyle: Put ? void(C.Style = PutInt(APut)) : ReturnInt(AResult, C.Style); break;
      case idVisible: Put ? void(C.Visible = PutBool(APut)) : ReturnBool(AResult, C.Visible); break;
      case idType: ReturnInt(AResult, C.Type); break;
      // Only a flag is set. The control stays in its bar's Controls and in FAllControls, so its
      // sinks still count in AdvisedSinks and Fire can still reach it by index.
      case idDelete: C.Deleted = true; break;
    }
  }

  std::shared_ptr<TBarControl> FControl;
};

IDispatch* NewButtonObject(const std::shared_ptr<TWorkbook>& ABook, const std::shared_ptr<TBarControl>& AControl) {
  auto* Button = new TButtonObject(ABook, AControl);
  // The setting is copied when the object is made, so changing ButtonsHaveEvents affects only
  // buttons made later.
  Button->FEvents = ABook->CommandBars().ButtonsHaveEvents;
  return Button;
}

class TControlsObject final : public TDispObject {
 public:
  TControlsObject(std::shared_ptr<TWorkbook> ABook, std::shared_ptr<TCommandBar> ABar)
      : TDispObject(std::move(ABook), "CommandBarControls", Members), FBar(std::move(ABar)) {}

 private:
  enum : DISPID { idCount = 0x8001, idItem = DISPID_VALUE, idAdd = 0x8002 };
  static constexpr TMember Members[] = {
      {"Count", idCount, acGet, 0, 0},
      {"Item", idItem, acGet | acMethod, 1, 1},
      {"Add", idAdd, acMethod, 0, 5},
  };

  // Deleted controls are skipped, so Count and Item indexes shift. With controls A, B (deleted)
  // and C, Count is 2 and Item(2) is C.
  std::vector<std::shared_ptr<TBarControl>> Live() const {
    std::vector<std::shared_ptr<TBarControl>> Result;
    for (const auto& C : FBar->Controls)
      if (!C->Deleted) Result.push_back(C);
    return Result;
  }

  void Do(const TMember& AMember, TCallKind, const TArgs& AArgs, const VARIANT*, VARIANT* AResult) override {
    if (FBar->Deleted) InvalidCall();
    switch (AMember.Id) {
      case idCount: ReturnInt(AResult, int32_t(Live().size())); break;
      case idItem: {
        const auto Controls = Live();
        const int32_t Index = AArgs.Int(0);
        // Indexes start at 1; 0 or anything past the end fails.
        if (Index < 1 || size_t(Index) > Controls.size()) InvalidCall();
        ReturnObject(AResult, NewButtonObject(BookPtr(), Controls[size_t(Index) - 1]));
        break;
      }
      case idAdd: {
        // The type defaults to 1 when omitted. Any other type fails before anything is created, so
        // a failed Add leaves no control behind.
        const int32_t Type = AArgs.Missing(0) ? 1 : AArgs.Int(0);
        if (Type != 1) InvalidCall();  // only buttons in the stand-in
        // NewControl also records the control in FAllControls, where it stays even after the bar
        // goes.
        auto Control = Book().CommandBars().NewControl(Type);
        FBar->Controls.push_back(Control);
        ReturnObject(AResult, NewButtonObject(BookPtr(), Control));
        break;
      }
    }
  }

  std::shared_ptr<TCommandBar> FBar;
};

class TBarObject final : public TDispObject {
 public:
  TBarObject(std::shared_ptr<TWorkbook> ABook, std::shared_ptr<TCommandBar> ABar)
      : TDispObject(std::move(ABook), "CommandBar", Members), FBar(std::move(ABar)) {}

 private:
  enum : DISPID { idName = 0x9001, idDelete, idVisible, idProtection, idControls, idPosition };
  static constexpr TMember Members[] = {
      {"Name", idName, acGet, 0, 0},
      {"Delete", idDelete, acMethod, 0, 0},
      {"Visible", idVisible, acGet | acPut, 0, 0},
      {"Protection", idProtection, acGet | acPut, 0, 0},
      {"Controls", idControls, acGet, 0, 0},
      {"Position", idPosition, acGet, 0, 0},
  };

  void Do(const TMember& AMember, TCallKind AKind, const TArgs&, const VARIANT* APut, VARIANT* AResult) override {
    TCommandBar& B = *FBar;
    if (B.Deleted) InvalidCall();
    const bool Put = AKind == TCallKind::Put;
    switch (AMember.Id) {
      case idName: ReturnText(AResult, B.Name); break;
      case idDelete: Delete(); break;
      case idVisible: Put ? void(B.Visible = PutBool(APut)) : ReturnBool(AResult, B.Visible); break;
      case idProtection: Put ? void(B.Protection = PutInt(APut)) : ReturnInt(AResult, B.Protection); break;
      // The view shares FBar, so it sees controls added later.
      case idControls: ReturnObject(AResult, new TControlsObject(BookPtr(), FBar)); break;
      case idPosition: ReturnInt(AResult, B.Position); break;
    }
  }

  // The bar leaves the collection; its controls stop answering, and sinks
  // still advised on them stay counted, as a leak the test should see.
  void Delete() {
    // Bars are matched by pointer, so another bar with the same name stays in the list.
    auto& Bars = Book().CommandBars().MutableBars();
    for (auto It = Bars.begin(); It != Bars.end(); ++It)
      if (It->get() == FBar.get()) {
        Bars.erase(It);
        break;
      }
    // Views still holding FBar keep it alive through the shared_ptr, but this flag makes them
    // fail. Sinks on its controls are not released.
    FBar->Deleted = true;
    for (auto& C : FBar->Controls) C->Deleted = true;
  }

  std::shared_ptr<TCommandBar> FBar;
};

class TCommandBarsObject final : public TDispObject {
 public:
  explicit TCommandBarsObject(std::shared_ptr<TWorkbook> ABook)
      : TDispObject(std::move(ABook), "CommandBars", Members) {}

 private:
  enum : DISPID { idCount = 0xA001, idItem = DISPID_VALUE, idAdd = 0xA002 };
  static constexpr TMember Members[] = {
      {"Count", idCount, acGet, 0, 0},
      {"Item", idItem, acGet | acMethod, 1, 1},
      {"Add", idAdd, acMethod, 0, 4},
  };

  void Do(const TMember& AMember, TCallKind, const TArgs& AArgs, const VARIANT*, VARIANT* AResult) override {
    // Deleted bars are already erased from this list, so Count and Item never see them.
    TCommandBarSet& Set = Book().CommandBars();
    auto& Bars = Set.MutableBars();
    switch (AMember.Id) {
      case idCount: ReturnInt(AResult, int32_t(Bars.size())); break;
      case idItem: ReturnObject(AResult, new TBarObject(BookPtr(), Item(Bars, AArgs))); break;
      case idAdd: {
        // An omitted name defaults to "Custom 1", so a second Add without a name collides and
        // fails. Names are compared case-sensitively.
        const std::wstring Name = AArgs.Missing(0) ? L"Custom 1" : TextOf(AArgs.Coerced(0, VT_BSTR));
        for (const auto& B : Bars)
          if (B->Name == Name) InvalidCall();
        auto Bar = std::make_shared<TCommandBar>();
        Bar->Name = Name;
        // Position defaults to 0. Visible keeps its default of false here, whereas AddBar sets it
        // to true.
        Bar->Position = AArgs.Missing(1) ? 0 : AArgs.Int(1);
        Bar->MenuBar = !AArgs.Missing(2) && V_BOOL(AArgs.Coerced(2, VT_BOOL).Raw()) != VARIANT_FALSE;
        Bar->Temporary = !AArgs.Missing(3) && V_BOOL(AArgs.Coerced(3, VT_BOOL).Raw()) != VARIANT_FALSE;
        Bars.push_back(Bar);
        ReturnObject(AResult, new TBarObject(BookPtr(), Bar));
        break;
      }
    }
  }

  static std::wstring TextOf(const TVariant& AText) {
    return std::wstring(AText.Value().bstrVal, SysStringLen(AText.Value().bstrVal));
  }

  // Item(index from 1) or Item(name).
  static std::shared_ptr<TCommandBar> Item(const std::vector<std::shared_ptr<TCommandBar>>& ABars,
                                           const TArgs& AArgs) {
    // The unwrapped argument's type picks the lookup: a BSTR is a name, and anything else is
    // converted to an index. With the four default bars, Item("Standard") and Item(3) return the
    // same bar.
    const TVariant Arg = AArgs.Unwrapped(0);
    if (Arg.Type() == VT_BSTR) {
      const std::wstring Name = TextOf(Arg);
      for (const auto& B : ABars)
        if (B->Name == Name) return B;
      // An unknown name fails instead of being tried as a number, so Item("3") fails unless a bar
      // is actually named "3".
      InvalidCall();
    }
    const int32_t Index = AArgs.Int(0);
    if (Index < 1 || size_t(Index) > ABars.size()) InvalidCall();
    return ABars[size_t(Index) - 1];
  }
};

}  // namespace

std::string TBarControl::CaptionU() const { return WideToUtf8(Caption); }
std::string TBarControl::TagU() const { return WideToUtf8(Tag); }

TCommandBarSet::TCommandBarSet() {
  // These four bars are all visible because AddBar sets Visible.
  for (const char* Name : {"Worksheet Menu Bar", "Chart Menu Bar", "Standard", "Formatting"}) AddBar(Name);
}

TCommandBar& TCommandBarSet::AddBar(std::string_view AName) {
  auto Bar = std::make_shared<TCommandBar>();
  Bar->Name = Utf8ToWide(AName);
  Bar->Visible = true;
  FBars.push_back(Bar);
  return *Bar;
}

size_t TCommandBarSet::CountNamed(std::string_view AName) const {
  const std::wstring Name = Utf8ToWide(AName);
  size_t Count = 0;
  // The comparison adds 0 or 1 to the count.
  for (const auto& B : FBars) Count += B->Name == Name;
  return Count;
}

TCommandBar* TCommandBarSet::Find(std::string_view AName) const {
  const std::wstring Name = Utf8ToWide(AName);
  for (const auto& B : FBars)
    if (B->Name == Name) return B.get();
  return nullptr;
}

size_t TCommandBarSet::AdvisedSinks() const {
  size_t Count = 0;
  // FAllControls includes deleted controls and controls of deleted bars, so their sinks are
  // counted too.
  for (const auto& C : FAllControls) Count += C->Sinks.size();
  return Count;
}

std::shared_ptr<TBarControl> TCommandBarSet::NewControl(int32_t AType) {
  auto Control = std::make_shared<TBarControl>();
  Control->Type = AType;
  FAllControls.push_back(Control);
  return Control;
}

int TCommandBarSet::Fire(std::string_view ABar, size_t AIndex, DISPID ADispID) {
  const TCommandBar* Bar = Find(ABar);
  const std::shared_ptr<TWorkbook> TheBook = Book.lock();
  // AIndex is 0-based over all of the bar's controls, deleted ones included, unlike Item, which is
  // 1-based over live ones. The result is also -1 when Book was never set or the workbook is gone.
  if (!Bar || AIndex >= Bar->Controls.size() || !TheBook) return -1;
  const std::shared_ptr<TBarControl> Control = Bar->Controls[AIndex];
  // A sink may unadvise (or the whole bar go) while it is called.
  const auto Sinks = Control->Sinks;
  // One button object, owned through Attach, is passed to every sink.
  const TComPtr<IDispatch> ControlObject = TComPtr<IDispatch>::Attach(NewButtonObject(TheBook, Control));
  int Called = 0;
  for (const auto& Sink : Sinks) {
    VARIANT_BOOL Cancel = VARIANT_FALSE;
    // Arguments travel last first: Args[0] is the cancel flag by reference, and Args[1] is the
    // button.
    VARIANT Args[2];
    V_VT(&Args[0]) = VT_BYREF | VT_BOOL;
    V_BOOLREF(&Args[0]) = &Cancel;
    V_VT(&Args[1]) = VT_DISPATCH;
    V_DISPATCH(&Args[1]) = ControlObject.Get();
    DISPPARAMS Params{Args, nullptr, 2, 0};
    // Called counts the Invoke calls made, whatever each one returns.
    Sink.second->Invoke(ADispID, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &Params, nullptr, nullptr, nullptr);
    ++Called;
  }
  return Called;
}

TCommandBarSet& TWorkbook::CommandBars() {
  // The set is created on first use.
  if (!FCommandBars) FCommandBars = std::make_shared<TCommandBarSet>();
  return *FCommandBars;
}

IDispatch* CreateCommandBarsObject(std::shared_ptr<TWorkbook> ABook) {
  // Book is a weak_ptr, so the set stored in the workbook does not keep its own workbook alive.
  ABook->CommandBars().Book = ABook;
  return new TCommandBarsObject(std::move(ABook));
}

}  // namespace mvn::fake
