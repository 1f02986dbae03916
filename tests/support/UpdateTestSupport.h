// What the update tests share: the service address pointed at a loopback
// server for the life of an object, and the harmless program served as the
// installer.
#pragma once
#include <string>

namespace mvn::test {

// Sets HKCU\SOFTWARE\Morvane\ServiceURL (REG_SZ) to AValue; the value is
// removed again when the object goes.
class TServiceUrlOverride {
 public:
  explicit TServiceUrlOverride(const std::string& AValue);
  ~TServiceUrlOverride();
  TServiceUrlOverride(const TServiceUrlOverride&) = delete;
  TServiceUrlOverride& operator=(const TServiceUrlOverride&) = delete;
};

// Removes the ServiceURL value, also one a test killed at its timeout left
// behind in the shared prefix.
void ClearServiceUrl();

}  // namespace mvn::test
