/*
 * Sets a registry string value under HKCU to an address for the life of an object and deletes that
 * value again when the object goes, or whenever ClearServiceUrl is called.
 */
#include "support/UpdateTestSupport.h"

#include <windows.h>

#include "base/uUnicode.h"

namespace mvn::test {

TServiceUrlOverride::TServiceUrlOverride(const std::string& AValue) {
  HKEY Key = nullptr;
  // If the key can't be created, the constructor does nothing.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Morvane", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &Key, nullptr) !=
      ERROR_SUCCESS)
    return;
  const std::wstring Value = Utf8ToWide(AValue);
  RegSetValueExW(Key, L"ServiceURL", 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                 static_cast<DWORD>((Value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(Key);
}

TServiceUrlOverride::~TServiceUrlOverride() { ClearServiceUrl(); }

void ClearServiceUrl() {
  HKEY Key = nullptr;
  // A missing key means nothing to delete; the key itself is kept.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Morvane", 0, KEY_SET_VALUE, &Key) != ERROR_SUCCESS) return;
  RegDeleteValueW(Key, L"ServiceURL");
  RegCloseKey(Key);
}

}  // namespace mvn::test
