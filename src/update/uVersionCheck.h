// The client of the vendor's version service: asks for the newest version,
// compares it with the running one, and downloads a file with progress.
// Everything here blocks, runs on the calling thread (a worker's), shares
// nothing and shows nothing: failures come back through the results.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace mvn {

inline constexpr char PRODUCT_VERSION[] = "1.0.1.26";
inline constexpr char PRODUCT_NAME[] = "Morvane";
inline constexpr char PRODUCT_NAME_ZH[] = "Morvane";
inline constexpr char PRODUCT_SLUG[] = "morvane";
inline constexpr char SUPPORT_EMAIL[] = "support@morvane.com";
// The vendor's update service and web site share one address. The REG_SZ
// value ServiceURL under HKCU\SOFTWARE\Morvane replaces it when it begins
// with http:// or https:// (mirrors, and the tests' loopback server).
inline constexpr char SERVICE_URL[] = "https://www.morvane.com";

// The service and web-site address in force, without a trailing "/".
std::string ServiceBaseUrl();

// The largest installer accepted.
inline constexpr uint64_t MAX_INSTALLER_BYTES = uint64_t{512} << 20;
// Redirects followed by one request, each within the first address's scheme,
// host and port.
inline constexpr int MAX_REDIRECTS = 5;
// Connect, send and receive timeouts of every request.
inline constexpr unsigned long NET_TIMEOUT_MS = 30000;

// The service's answer. All texts UTF-8.
struct TVersionInfo {
  std::string Product;
  std::string CurrentVersion;  // the newest version the service offers
  std::string ReleaseDate;
  std::string ReleaseNotes;
  std::string DownloadUrl;  // a path on the web site
  std::string Sha256;       // optional digest of the installer, hexadecimal
  bool HasUpdate = false;
  std::string ErrorMessage;  // empty on success
  // The answer came over plain HTTP across a network (an http:// address
  // not on this machine's loopback, or the plain-HTTP retry of an https
  // address, wherever it points): anyone on the way may have written it, so
  // it must not lead to a download.
  bool OverPlainHttp = false;
};

// One complete check with the locale code ("zh" or "en"); never raises for
// network or format problems.
TVersionInfo CheckForUpdate(const std::string& ALocale);

// The answer of the version service parsed into a record, HasUpdate
// included; ErrorMessage tells why it is not usable.
TVersionInfo ParseVersionAnswer(const std::string& ABody);

// Every request: no cookies, no cache, no authentication and no dialog of
// WinINet's own, 30 s timeouts; a redirect is followed only within the
// address's scheme, host and port, at most MAX_REDIRECTS times, and any
// other makes the request fail.

// One GET request, the whole body in memory (at most 1 MiB). False and an
// empty body when the request fails.
bool HttpGet(const std::string& AUrl, std::string& AResponse);

// Percentage done, 0 to 100, on the downloading thread.
using TProgressProc = std::function<void(int APercent)>;

// One GET request streamed into ADestFile. True only for a whole 2xx body
// (as long as its Content-Length, when one was sent; not empty; at most
// AMaxBytes, a longer announced length refused before anything is written)
// whose SHA-256 matches ASha256 when that is not empty, and while *AStop
// stayed false; AStop is read between pieces. On false nothing is left at
// ADestFile. A file that cannot be created or written raises the general
// error class with the system's message, also leaving nothing behind.
// AReceivedSha256, when given, gets the digest of the bytes received (lower
// case hexadecimal): what the file must still hold when it is used.
bool DownloadFileEx(const std::string& AUrl, const std::string& ADestFile, const TProgressProc& AProgress,
                    const std::atomic<bool>* AStop = nullptr, const std::string& ASha256 = {},
                    uint64_t AMaxBytes = MAX_INSTALLER_BYTES, std::string* AReceivedSha256 = nullptr);

// 1 when ARemote is newer, -1 when ALocal is, 0 when equal: four dotted
// numbers, an optional leading "v", anything unreadable counting as 0.
int CompareVersions(const std::string& ARemote, const std::string& ALocal);

// True when AUrl names a host on this machine's loopback: localhost, an
// address in 127.0.0.0/8 or ::1. No network lies between it and us, so a
// plain-HTTP answer from there is as good as the server that gave it.
bool IsLoopbackUrl(const std::string& AUrl);

// The installer's address: the web site, the path from the answer and the
// locale. Empty when the path is empty, or when the joined address would
// leave the web site's own scheme, host and port.
std::string BuildDownloadUrl(const std::string& ADownloadPath, const std::string& ALocale);

// The system's text for an error code, never empty.
std::string SystemMessage(unsigned long ACode);

}  // namespace mvn
