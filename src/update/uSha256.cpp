/*
 * Computes SHA-256 through the Windows CNG service. The constructor opens the algorithm provider
 * and a hash object, Update feeds bytes over any number of calls, and HexDigest finishes the hash
 * once and renders it as lower-case hex. Sha256Hex runs these three steps for one buffer.
 */
#include "update/uSha256.h"

#include <bcrypt.h>

#include "base/uExcept.h"
#include "base/uText.h"

namespace mvn {

namespace {

// Success and informational NTSTATUS values are non-negative; error codes have the top bit set and
// read as negative.
bool Ok(NTSTATUS AStatus) { return AStatus >= 0; }

}  // namespace

TSha256::TSha256() {
  BCRYPT_ALG_HANDLE Algorithm = nullptr;
  if (!Ok(BCryptOpenAlgorithmProvider(&Algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    throw Exception("SHA-256 is not available");
  FAlgorithm = Algorithm;
  BCRYPT_HASH_HANDLE Hash = nullptr;
  if (!Ok(BCryptCreateHash(Algorithm, &Hash, nullptr, 0, nullptr, 0, 0))) {
    // Released here because the destructor does not run when the constructor throws.
    BCryptCloseAlgorithmProvider(Algorithm, 0);
    FAlgorithm = nullptr;
    throw Exception("SHA-256 is not available");
  }
  FHash = Hash;
}

TSha256::~TSha256() {
  if (FHash) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(FHash));
  if (FAlgorithm) BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(FAlgorithm), 0);
}

void TSha256::Update(const void* AData, size_t ASize) {
  const auto* Bytes = static_cast<const unsigned char*>(AData);
  while (ASize > 0) {
    // BCryptHashData takes a ULONG length, so input goes in pieces of at most 0x40000000 bytes; 3
    // GiB becomes three calls.
    const ULONG Piece = ASize > 0x40000000 ? 0x40000000 : static_cast<ULONG>(ASize);
    if (!Ok(BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(FHash), const_cast<PUCHAR>(Bytes), Piece, 0)))
      throw Exception("SHA-256 failed");
    Bytes += Piece;
    ASize -= Piece;
  }
}

std::string TSha256::HexDigest() {
  unsigned char Digest[32];
  if (!Ok(BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(FHash), Digest, sizeof Digest, 0)))
    throw Exception("SHA-256 failed");
  static const char Hex[] = "0123456789abcdef";
  std::string Result;
  for (unsigned char B : Digest) {
    // High nibble first, so the byte 0xA7 gives "a7".
    Result += Hex[B >> 4];
    Result += Hex[B & 15];
  }
  return Result;
}

std::string Sha256Hex(std::string_view AData) {
  TSha256 Hash;
  Hash.Update(AData.data(), AData.size());
  return Hash.HexDigest();
}

bool SameDigest(std::string_view AExpected, std::string_view AActual) {
  return SameTextAscii(TrimView(AExpected), AActual);
}

}  // namespace mvn
