// The common part of our COM objects: the reference count and the interfaces
// offered through QueryInterface; for late-bound ones, no type information and
// the names a caller may bind with GetIDsOfNames.
#pragma once
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <atomic>
#include <cwchar>
#include <span>
#include <type_traits>

namespace mvn {

// A member a caller may name: GetIDsOfNames answers its identifier.
struct TDispName {
  const wchar_t* Name;  // matched case-sensitively, as the callers spell it
  DISPID Id;
};

// A COM object of ours that answers through one interface pointer: the
// reference count and QueryInterface. It starts with one reference, for
// whoever created it, and deletes itself when the last one goes. IUnknown is
// always offered, IDispatch when TInterface derives from it, anything else
// when Offers accepts it.
template <class TInterface>
class TComObject : public TInterface {
 public:
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override {
    if (!AObj) return E_POINTER;
    if (IsEqualIID(AIID, IID_IUnknown) ||
        (std::is_base_of_v<IDispatch, TInterface> && IsEqualIID(AIID, IID_IDispatch)) || Offers(AIID)) {
      *AObj = static_cast<TInterface*>(this);
      AddRef();
      return S_OK;
    }
    *AObj = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefCount; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG Count = --FRefCount;
    if (Count == 0) delete this;
    return Count;
  }

 protected:
  TComObject() = default;
  virtual ~TComObject() = default;

  // Interfaces offered beside IUnknown (and IDispatch).
  virtual bool Offers(REFIID) const { return false; }

 private:
  std::atomic<ULONG> FRefCount{1};
};

// TInterface is IDispatch or an interface derived from it. TName is the row
// of the name table: anything with a Name and an Id, so that an object keeps
// what else it knows of a member in the same row.
template <class TInterface, class TName = TDispName>
class TDispatchObject : public TComObject<TInterface> {
 public:
  // IDispatch: no type information.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* ACount) override {
    if (!ACount) return E_POINTER;
    *ACount = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** AInfo) override {
    if (AInfo) *AInfo = nullptr;
    return E_NOTIMPL;
  }
  // An object without names answers E_NOTIMPL; one with names binds the
  // first name asked (members take no named arguments).
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* ANames, UINT ACount, LCID, DISPID* AIds) override {
    if (FNames.empty()) return E_NOTIMPL;
    if (!ANames || ACount < 1 || !AIds) return E_INVALIDARG;
    const wchar_t* Name = ANames[0] ? ANames[0] : L"";
    try {
      NameAsked(Name);
    } catch (...) {
    }
    for (const TName& Entry : FNames)
      if (std::wcscmp(Name, Entry.Name) == 0) {
        AIds[0] = Entry.Id;
        return S_OK;
      }
    AIds[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

 protected:
  explicit TDispatchObject(std::span<const TName> ANames = {}) : FNames(ANames) {}

  // Sees every name GetIDsOfNames is asked for, before the lookup; what it
  // throws is dropped.
  virtual void NameAsked(const wchar_t*) {}

 private:
  std::span<const TName> FNames;
};

}  // namespace mvn
