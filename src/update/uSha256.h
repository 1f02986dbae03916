// SHA-256 over Windows' own hashing service (CNG), fed piece by piece, for
// checking a downloaded file against the digest the version service gave.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace mvn {

class TSha256 {
 public:
  // Raises the general error class when the system offers no SHA-256.
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Update(const void* AData, size_t ASize);
  // The digest as 64 lower-case hexadecimal digits; the object is spent.
  std::string HexDigest();

 private:
  void* FAlgorithm = nullptr;
  void* FHash = nullptr;
};

// SHA-256 of a whole text, hexadecimal.
std::string Sha256Hex(std::string_view AData);

// True when AExpected (hexadecimal, either case, surrounding blanks ignored)
// names the digest AActual.
bool SameDigest(std::string_view AExpected, std::string_view AActual);

}  // namespace mvn
