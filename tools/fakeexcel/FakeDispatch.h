// The automation base shared by the stand-in's objects: a member table
// answered through IDispatch only, argument access in the caller's order, the
// call log and fault checks, and the helpers that fill results. Not for users
// of the stand-in.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base/uComPtr.h"
#include "base/uDispatchObject.h"
#include "base/uUnicode.h"
#include "fakeexcel/FakeInternal.h"

namespace mvn::fake {

// Automation objects alive now; LiveObjectCount reads it.
std::atomic<long>& LiveObjectCounter();

// Invoke flags a member accepts.
enum : unsigned { acGet = 1, acPut = 2, acMethod = 4 };

struct TMember {
  const char* Name;  // as the call log spells it
  DISPID Id;
  unsigned Access;
  UINT MinArgs;  // positional arguments of a get or method call
  UINT MaxArgs;
};

inline bool SameNameNoCase(const wchar_t* AName, const char* AMember) {
  for (; *AName && *AMember; ++AName, ++AMember) {
    wchar_t X = *AName;
    char Y = *AMember;
    if (X >= L'A' && X <= L'Z') X = wchar_t(X + 32);
    if (Y >= 'A' && Y <= 'Z') Y = char(Y + 32);
    if (X != wchar_t(Y)) return false;
  }
  return *AName == 0 && *AMember == 0;
}

// The positional arguments of one Invoke in the caller's order: COM passes
// them last first.
class TArgs {
 public:
  explicit TArgs(const DISPPARAMS& AParams) : FParams(AParams) {}

  UINT Count() const { return FParams.cArgs; }
  // An optional argument the caller left out, or passed as "missing".
  bool Missing(UINT AIndex) const {
    if (AIndex >= Count()) return true;
    const VARIANT& V = FParams.rgvarg[RawIndex(AIndex)];
    const VARIANT& Inner =
        V_VT(&V) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&V) ? *V_VARIANTREF(&V) : V;
    return V_VT(&Inner) == VT_ERROR && V_ERROR(&Inner) == DISP_E_PARAMNOTFOUND;
  }
  int32_t Int(UINT AIndex) const {
    TVariant V = Coerced(AIndex, VT_I4);
    return V_I4(V.Raw());
  }
  // The argument with any VT_BYREF removed, converted to AType.
  TVariant Coerced(UINT AIndex, VARTYPE AType) const {
    TVariant Plain = Unwrapped(AIndex);
    TVariant Result;
    if (FAILED(VariantChangeType(Result.Put(), Plain.Raw(), 0, AType)))
      throw TFail{DISP_E_TYPEMISMATCH, L"", false, RawIndex(AIndex)};
    return Result;
  }
  TVariant Unwrapped(UINT AIndex) const {
    TVariant Plain;
    if (FAILED(VariantCopyInd(Plain.Put(), &FParams.rgvarg[RawIndex(AIndex)])))
      throw TFail{DISP_E_TYPEMISMATCH, L"", false, RawIndex(AIndex)};
    return Plain;
  }
  UINT RawIndex(UINT AIndex) const { return FParams.cArgs - 1 - AIndex; }

 private:
  const DISPPARAMS& FParams;
};

inline HRESULT ReportFailure(const TFail& AFail, EXCEPINFO* AExcepInfo, UINT* AArgErr) {
  if (!AFail.AsException) {
    if (AArgErr && AFail.ArgErr != UINT(-1)) *AArgErr = AFail.ArgErr;
    return AFail.Code;
  }
  if (!AExcepInfo) return AFail.Code;
  *AExcepInfo = EXCEPINFO{};
  AExcepInfo->bstrSource = SysAllocString(ExceptionSource);
  AExcepInfo->bstrDescription =
      SysAllocStringLen(AFail.Message.data(), UINT(AFail.Message.size()));
  AExcepInfo->scode = AFail.Code;
  return DISP_E_EXCEPTION;
}

class TDispObject : public TDispatchObject<IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** AInfo) override {
    if (!AInfo) return E_POINTER;
    *AInfo = nullptr;
    return DISP_E_BADINDEX;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID AIid, LPOLESTR* ANames, UINT ACount, LCID ALcid,
                                          DISPID* AIds) override {
    if (!IsEqualIID(AIid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!ANames || !AIds || ACount == 0) return E_INVALIDARG;
    if (const HRESULT Refused = TBookAccess::SeeLocale(*FBook, ALcid); FAILED(Refused)) return Refused;
    HRESULT Result = DISP_E_UNKNOWNNAME;
    AIds[0] = DISPID_UNKNOWN;
    if (ANames[0]) {
      for (const TMember& M : FMembers)
        if (SameNameNoCase(ANames[0], M.Name) && !TBookAccess::Lacks(*FBook, FKind, M.Name)) {
          AIds[0] = M.Id;
          Result = S_OK;
          break;
        }
    }
    // No member takes named arguments.
    for (UINT I = 1; I < ACount; ++I) {
      AIds[I] = DISPID_UNKNOWN;
      Result = DISP_E_UNKNOWNNAME;
    }
    return Result;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID AId, REFIID AIid, LCID ALcid, WORD AFlags,
                                   DISPPARAMS* AParams, VARIANT* AResult, EXCEPINFO* AExcepInfo,
                                   UINT* AArgErr) override {
    if (AResult) VariantInit(AResult);
    try {
      if (!IsEqualIID(AIid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
      if (!AParams || (AParams->cArgs && !AParams->rgvarg) ||
          (AParams->cNamedArgs && !AParams->rgdispidNamedArgs) ||
          AParams->cNamedArgs > AParams->cArgs)
        return E_INVALIDARG;
      if (const HRESULT Refused = TBookAccess::SeeLocale(*FBook, ALcid); FAILED(Refused)) return Refused;
      const TMember* M = Find(AId);
      if (!M || TBookAccess::Lacks(*FBook, FKind, M->Name)) return DISP_E_MEMBERNOTFOUND;
      const bool IsPut = (AFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
      TCallKind Kind;
      if (IsPut) {
        if (!(M->Access & acPut)) return DISP_E_MEMBERNOTFOUND;
        Kind = TCallKind::Put;
      } else {
        const bool Fits = ((AFlags & DISPATCH_PROPERTYGET) && (M->Access & acGet)) ||
                          ((AFlags & DISPATCH_METHOD) && (M->Access & acMethod));
        if (!Fits) return DISP_E_MEMBERNOTFOUND;
        Kind = (M->Access & acMethod) ? TCallKind::Method : TCallKind::Get;
      }
      TCall Call{FKind, M->Name, Kind, LogArea(), S_OK, 0};
      if (const TSheet* Sheet = LogSheet()) Call.Sheet = TBookAccess::IndexOf(*FBook, *Sheet);
      try {
        TBookAccess::CheckNotBusy(*FBook, Call);
        const VARIANT* PutValue = CheckParams(*M, IsPut, *AParams);
        TBookAccess::CheckFaults(*FBook, Call);
        Do(*M, Kind, TArgs(*AParams), PutValue, AResult);
      } catch (const TFail& F) {
        if (AResult) VariantClear(AResult);
        Call.Result = ReportFailure(F, AExcepInfo, AArgErr);
      }
      TBookAccess::Log(*FBook, Call);
      return Call.Result;
    } catch (const std::bad_alloc&) {
      if (AResult) VariantClear(AResult);
      return E_OUTOFMEMORY;
    } catch (const std::exception& E) {
      if (AResult) VariantClear(AResult);
      try {
        return ReportFailure(TFail{E_UNEXPECTED, Utf8ToWide(E.what())}, AExcepInfo, AArgErr);
      } catch (...) {
        return E_UNEXPECTED;
      }
    } catch (...) {
      if (AResult) VariantClear(AResult);
      return E_UNEXPECTED;
    }
  }

 protected:
  TDispObject(std::shared_ptr<TWorkbook> ABook, const char* AKind,
              std::span<const TMember> AMembers)
      : FBook(std::move(ABook)), FKind(AKind), FMembers(AMembers) {
    ++LiveObjectCounter();
  }
  virtual ~TDispObject() { --LiveObjectCounter(); }

  // Carries out a call whose flags and argument count have been checked.
  // APutValue is the value of a put. AResult may be null. Throws TFail.
  virtual void Do(const TMember& AMember, TCallKind AKind, const TArgs& AArgs,
                  const VARIANT* APutValue, VARIANT* AResult) = 0;
  // The area the call log records for calls on this object.
  virtual TArea LogArea() const { return TArea{0, 0, 0, 0}; }
  // The sheet the object belongs to, if any.
  virtual const TSheet* LogSheet() const { return nullptr; }

  TWorkbook& Book() const { return *FBook; }
  const std::shared_ptr<TWorkbook>& BookPtr() const { return FBook; }

 private:
  const TMember* Find(DISPID AId) const {
    for (const TMember& M : FMembers)
      if (M.Id == AId) return &M;
    return nullptr;
  }

  // Checks the argument block; answers the value of a put.
  static const VARIANT* CheckParams(const TMember& AMember, bool AIsPut, const DISPPARAMS& AParams) {
    if (AIsPut) {
      // A put passes its value as the one named argument DISPID_PROPERTYPUT;
      // no property here takes an index.
      if (AParams.cNamedArgs != 1 || AParams.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        throw TFail{DISP_E_PARAMNOTFOUND, L"", false};
      if (AParams.cArgs != 1) throw TFail{DISP_E_BADPARAMCOUNT, L"", false};
      return &AParams.rgvarg[0];
    }
    if (AParams.cNamedArgs != 0) throw TFail{DISP_E_NONAMEDARGS, L"", false};
    if (AParams.cArgs < AMember.MinArgs || AParams.cArgs > AMember.MaxArgs)
      throw TFail{DISP_E_BADPARAMCOUNT, L"", false};
    const TArgs Args(AParams);
    for (UINT I = 0; I < AMember.MinArgs; ++I)
      if (Args.Missing(I)) throw TFail{DISP_E_PARAMNOTOPTIONAL, L"", false, Args.RawIndex(I)};
    return nullptr;
  }

  std::shared_ptr<TWorkbook> FBook;
  const char* FKind;
  std::span<const TMember> FMembers;
};

// --- Results ----------------------------------------------------------------

inline void ReturnInt(VARIANT* AResult, int32_t AValue) {
  if (!AResult) return;
  V_VT(AResult) = VT_I4;
  V_I4(AResult) = AValue;
}

inline void ReturnText(VARIANT* AResult, std::wstring_view AText) {
  if (!AResult) return;
  BSTR S = SysAllocStringLen(AText.data(), UINT(AText.size()));
  if (!S) throw std::bad_alloc();
  V_VT(AResult) = VT_BSTR;
  V_BSTR(AResult) = S;
}

// Takes over the reference of a new object.
inline void ReturnObject(VARIANT* AResult, IDispatch* AObject) {
  if (!AResult) {
    AObject->Release();
    return;
  }
  V_VT(AResult) = VT_DISPATCH;
  V_DISPATCH(AResult) = AObject;
}

}  // namespace mvn::fake
