#include "update/uVersionCheck.h"

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/uExcept.h"
#include "base/uHandles.h"
#include "base/uText.h"
#include "base/uUnicode.h"
#include "update/uSha256.h"

namespace mvn {

namespace {

constexpr DWORD kPieceBytes = 16384;
// The version answer is a few hundred bytes; a body beyond this is not one.
constexpr size_t kMaxAnswerBytes = 1 << 20;

struct TInternetTraits {
  using THandleType = HINTERNET;
  static HINTERNET Invalid() noexcept { return nullptr; }
  static bool Close(HINTERNET AHandle) noexcept { return InternetCloseHandle(AHandle) != 0; }
};
using TInternetHandle = TUniqueHandle<TInternetTraits>;

// The parts of an address that the request needs.
struct TUrlParts {
  INTERNET_SCHEME Scheme = INTERNET_SCHEME_UNKNOWN;
  std::wstring Host;
  INTERNET_PORT Port = 0;
  std::wstring Object;  // path and query
};

bool CrackUrl(const std::string& AUrl, TUrlParts& AParts) {
  const std::wstring Url = Utf8ToWide(AUrl);
  // Control characters and blanks never belong in an address; passed on they
  // could split the request line.
  for (wchar_t C : Url)
    if (C <= 32 || C == 127) return false;
  URL_COMPONENTSW C{};
  C.dwStructSize = sizeof(C);
  // Non-zero lengths with no buffers: the parts point into Url.
  C.dwSchemeLength = C.dwHostNameLength = C.dwUrlPathLength = C.dwExtraInfoLength = 1;
  if (!InternetCrackUrlW(Url.c_str(), static_cast<DWORD>(Url.size()), 0, &C)) return false;
  if (C.nScheme != INTERNET_SCHEME_HTTP && C.nScheme != INTERNET_SCHEME_HTTPS) return false;
  if (!C.lpszHostName || C.dwHostNameLength == 0) return false;
  AParts.Scheme = C.nScheme;
  AParts.Host.assign(C.lpszHostName, C.dwHostNameLength);
  AParts.Port = C.nPort != 0 ? C.nPort
                             : (C.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_DEFAULT_HTTPS_PORT
                                                                   : INTERNET_DEFAULT_HTTP_PORT);
  AParts.Object.clear();
  if (C.lpszUrlPath) AParts.Object.assign(C.lpszUrlPath, C.dwUrlPathLength);
  if (C.lpszExtraInfo) AParts.Object.append(C.lpszExtraInfo, C.dwExtraInfoLength);
  if (AParts.Object.empty()) AParts.Object = L"/";
  return true;
}

// Four decimal numbers of at most 255, the first 127; nothing else is read
// as an address in 127.0.0.0/8 (a name such as 127.0.0.1.example is not).
bool IsLoopbackIpv4(std::wstring_view AHost) {
  int Parts = 0;
  size_t Start = 0;
  for (;;) {
    const size_t Dot = AHost.find(L'.', Start);
    const std::wstring_view Part = AHost.substr(Start, Dot == std::wstring_view::npos ? std::wstring_view::npos : Dot - Start);
    if (Part.empty() || Part.size() > 3) return false;
    int Value = 0;
    for (wchar_t C : Part) {
      if (C < L'0' || C > L'9') return false;
      Value = Value * 10 + (C - L'0');
    }
    if (Value > 255 || (Parts == 0 && Value != 127)) return false;
    ++Parts;
    if (Dot == std::wstring_view::npos) break;
    Start = Dot + 1;
  }
  return Parts == 4;
}

bool IsLoopbackHost(const std::wstring& AHost) {
  return SameTextAscii(WideToUtf8(AHost), "localhost") || AHost == L"::1" || AHost == L"[::1]" ||
         IsLoopbackIpv4(AHost);
}

bool SameOrigin(const TUrlParts& A, const TUrlParts& B) {
  return A.Scheme == B.Scheme && A.Port == B.Port && SameTextAscii(WideToUtf8(A.Host), WideToUtf8(B.Host));
}

// The three handles of one sent GET request, closed in reverse order.
struct TRequest {
  TInternetHandle Session;
  TInternetHandle Connection;
  TInternetHandle Request;
};

DWORD StatusCode(HINTERNET ARequest);

bool IsRedirect(DWORD AStatus) {
  return AStatus == 301 || AStatus == 302 || AStatus == 303 || AStatus == 307 || AStatus == 308;
}

// The address a redirect names, made absolute against ABase; empty when the
// answer names none.
std::string RedirectTarget(HINTERNET ARequest, const std::string& ABase) {
  std::wstring Location(512, L'\0');
  for (;;) {
    DWORD Size = static_cast<DWORD>(Location.size() * sizeof(wchar_t));
    if (HttpQueryInfoW(ARequest, HTTP_QUERY_LOCATION, Location.data(), &Size, nullptr)) {
      Location.resize(Size / sizeof(wchar_t));
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || Location.size() >= 16384) return {};
    Location.resize(Location.size() * 2);
  }
  Location = std::wstring(TrimView(std::wstring_view(Location)));
  if (Location.empty()) return {};
  const std::wstring Base = Utf8ToWide(ABase);
  std::wstring Joined(4096, L'\0');
  DWORD Len = static_cast<DWORD>(Joined.size());
  // Not re-encoded: a blank or control character in the target stays and is
  // refused by CrackUrl.
  if (!InternetCombineUrlW(Base.c_str(), Location.c_str(), Joined.data(), &Len, ICU_NO_ENCODE)) return {};
  Joined.resize(Len);
  return WideToUtf8(Joined);
}

// Opens, sends and, within the first address's scheme, host and port,
// follows redirects. True with the final answer's request in AReq.
bool SendGet(const std::string& AUrl, TRequest& AReq) {
  TUrlParts First;
  if (!CrackUrl(AUrl, First)) return false;
  // A loopback address is asked directly: through a proxy, its answer would
  // cross a network after all.
  const DWORD Access = IsLoopbackHost(First.Host) ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PRECONFIG;
  AReq.Session = TInternetHandle(InternetOpenW(L"Morvane", Access, nullptr, nullptr, 0));
  if (!AReq.Session.Valid()) return false;
  // Inherited by the connection and request handles made from the session.
  DWORD Timeout = NET_TIMEOUT_MS;
  for (DWORD Option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionW(AReq.Session.Get(), Option, &Timeout, sizeof Timeout);
  // Always from the server, never into the cache; nothing of the user's
  // browsing (cookies, credentials) goes along, and WinINet never asks
  // anything of the user from this thread; redirects are checked here.
  DWORD Flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI |
                INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (First.Scheme == INTERNET_SCHEME_HTTPS) Flags |= INTERNET_FLAG_SECURE;
  TUrlParts Parts = First;
  std::string Url = AUrl;
  for (int Hop = 0;; ++Hop) {
    AReq.Request.Close();
    AReq.Connection = TInternetHandle(InternetConnectW(AReq.Session.Get(), Parts.Host.c_str(), Parts.Port, nullptr,
                                                      nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!AReq.Connection.Valid()) return false;
    AReq.Request = TInternetHandle(
        HttpOpenRequestW(AReq.Connection.Get(), L"GET", Parts.Object.c_str(), nullptr, nullptr, nullptr, Flags, 0));
    if (!AReq.Request.Valid()) return false;
    if (!HttpSendRequestW(AReq.Request.Get(), nullptr, 0, nullptr, 0)) return false;
    if (!IsRedirect(StatusCode(AReq.Request.Get()))) return true;
    if (Hop == MAX_REDIRECTS) return false;
    Url = RedirectTarget(AReq.Request.Get(), Url);
    if (Url.empty() || !CrackUrl(Url, Parts) || !SameOrigin(Parts, First)) return false;
  }
}

DWORD StatusCode(HINTERNET ARequest) {
  DWORD Code = 0;
  DWORD Size = sizeof(Code);
  if (!HttpQueryInfoW(ARequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &Code, &Size, nullptr)) return 0;
  return Code;
}

// The announced body length; 0 when none was sent or it does not read as a
// number.
uint64_t ContentLength(HINTERNET ARequest) {
  wchar_t Buffer[32] = {};
  DWORD Size = sizeof(Buffer) - sizeof(wchar_t);
  if (!HttpQueryInfoW(ARequest, HTTP_QUERY_CONTENT_LENGTH, Buffer, &Size, nullptr)) return 0;
  const std::wstring_view Text = TrimView(std::wstring_view(Buffer, Size / sizeof(wchar_t)));
  if (Text.empty()) return 0;
  uint64_t Value = 0;
  for (wchar_t C : Text) {
    if (C < L'0' || C > L'9') return 0;
    if (Value > (std::numeric_limits<uint64_t>::max() - 9) / 10) return 0;
    Value = Value * 10 + static_cast<uint64_t>(C - L'0');
  }
  return Value;
}

std::string JsonObjStr(const nlohmann::json& AObj, const char* AName) {
  const auto It = AObj.find(AName);
  return It != AObj.end() && It->is_string() ? It->get<std::string>() : std::string();
}

// The leading decimal digits of one component; 0 without any, or beyond a
// signed 32-bit number.
int64_t ComponentValue(std::string_view APart) {
  int64_t Value = 0;
  for (char C : APart) {
    if (C < '0' || C > '9') break;
    Value = Value * 10 + (C - '0');
    if (Value > std::numeric_limits<int32_t>::max()) return 0;
  }
  return Value;
}

// A file being written that is deleted again unless the download completes.
class TPartialFile {
 public:
  explicit TPartialFile(std::wstring APath) : FPath(std::move(APath)) {}
  ~TPartialFile() {
    FFile.Close();
    if (!FKeep) DeleteFileW(FPath.c_str());
  }
  void Create() {
    DeleteFileW(FPath.c_str());
    FFile = TFileHandle(CreateFileW(FPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!FFile.Valid()) throw Exception(SystemMessage(GetLastError()));
  }
  void Write(const char* AData, DWORD ASize) {
    while (ASize > 0) {
      DWORD Written = 0;
      if (!WriteFile(FFile.Get(), AData, ASize, &Written, nullptr) || Written == 0)
        throw Exception(SystemMessage(GetLastError()));
      AData += Written;
      ASize -= Written;
    }
  }
  void Finish() {
    if (!FFile.Close()) throw Exception(SystemMessage(GetLastError()));
    FKeep = true;
  }

 private:
  std::wstring FPath;
  TFileHandle FFile;
  bool FKeep = false;
};

bool Stopped(const std::atomic<bool>* AStop) { return AStop && AStop->load(); }

}  // namespace

std::string SystemMessage(unsigned long ACode) {
  wchar_t* Buffer = nullptr;
  const DWORD Len = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ACode, 0,
      reinterpret_cast<LPWSTR>(&Buffer), 0, nullptr);
  std::wstring Text(Buffer ? Buffer : L"", Len);
  if (Buffer) LocalFree(Buffer);
  const std::string Result = Trim(WideToUtf8(Text));
  return Result.empty() ? "System error " + std::to_string(ACode) : Result;
}

bool IsLoopbackUrl(const std::string& AUrl) {
  TUrlParts Parts;
  return CrackUrl(AUrl, Parts) && IsLoopbackHost(Parts.Host);
}

std::string ServiceBaseUrl() {
  std::string Url = SERVICE_URL;
  TRegKey Key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Morvane", 0, KEY_READ, Key.Put()) == ERROR_SUCCESS) {
    wchar_t Buffer[2048] = {};
    DWORD Size = sizeof(Buffer) - sizeof(wchar_t);
    DWORD Type = 0;
    if (RegQueryValueExW(Key.Get(), L"ServiceURL", nullptr, &Type, reinterpret_cast<BYTE*>(Buffer), &Size) ==
            ERROR_SUCCESS &&
        Type == REG_SZ) {
      const std::string Value = Trim(WideToUtf8(std::wstring_view(Buffer, wcsnlen(Buffer, Size / sizeof(wchar_t)))));
      const std::string_view V(Value);
      if (SameTextAscii(V.substr(0, 7), "http://") || SameTextAscii(V.substr(0, 8), "https://")) Url = Value;
    }
  }
  while (!Url.empty() && Url.back() == '/') Url.pop_back();
  return Url;
}

bool HttpGet(const std::string& AUrl, std::string& AResponse) {
  AResponse.clear();
  TRequest Req;
  if (!SendGet(AUrl, Req)) return false;
  char Piece[kPieceBytes];
  for (;;) {
    DWORD Read = 0;
    if (!InternetReadFile(Req.Request.Get(), Piece, sizeof Piece, &Read) ||
        AResponse.size() + Read > kMaxAnswerBytes) {
      AResponse.clear();
      return false;
    }
    if (Read == 0) return true;
    AResponse.append(Piece, Read);
  }
}

TVersionInfo ParseVersionAnswer(const std::string& ABody) {
  TVersionInfo Info;
  // The parser decodes every escape itself, surrogate pairs included; the
  // body is never rewritten before it sees it.
  nlohmann::json Answer;
  try {
    Answer = nlohmann::json::parse(ABody);
  } catch (const nlohmann::json::exception& E) {
    Info.ErrorMessage = E.what();
    return Info;
  }
  if (!Answer.is_object()) {
    Info.ErrorMessage = "bad json";
    return Info;
  }
  Info.Product = JsonObjStr(Answer, "product");
  Info.CurrentVersion = JsonObjStr(Answer, "current_version");
  Info.ReleaseDate = JsonObjStr(Answer, "release_date");
  Info.ReleaseNotes = JsonObjStr(Answer, "release_notes");
  Info.DownloadUrl = JsonObjStr(Answer, "download_url");
  Info.Sha256 = JsonObjStr(Answer, "sha256");
  Info.ErrorMessage = JsonObjStr(Answer, "error");
  if (Info.ErrorMessage.empty()) Info.HasUpdate = CompareVersions(Info.CurrentVersion, PRODUCT_VERSION) > 0;
  return Info;
}

TVersionInfo CheckForUpdate(const std::string& ALocale) {
  try {
    std::string Url = ServiceBaseUrl() + "/api/" + PRODUCT_SLUG + "/version?locale=" + ALocale;
    std::string Body;
    bool Retried = false;
    if (!HttpGet(Url, Body)) {
      // Some networks let only plain HTTP through. So does one that breaks
      // TLS on purpose: what comes back this way may say that a version
      // exists, never where to get it.
      if (SameTextAscii(std::string_view(Url).substr(0, 8), "https://")) {
        Url = "http://" + Url.substr(8);
        Retried = true;
      }
      if (!HttpGet(Url, Body)) {
        TVersionInfo Info;
        Info.ErrorMessage = "Network error";
        return Info;
      }
    }
    TVersionInfo Info = ParseVersionAnswer(Body);
    // Redirects stay within the first address's scheme and host, so the
    // address asked is the one that answered.
    const bool PlainHttp = SameTextAscii(std::string_view(Url).substr(0, 7), "http://");
    Info.OverPlainHttp = PlainHttp && (Retried || !IsLoopbackUrl(Url));
    return Info;
  } catch (const std::exception& E) {
    TVersionInfo Info;
    Info.ErrorMessage = E.what();
    return Info;
  }
}

bool DownloadFileEx(const std::string& AUrl, const std::string& ADestFile, const TProgressProc& AProgress,
                    const std::atomic<bool>* AStop, const std::string& ASha256, uint64_t AMaxBytes,
                    std::string* AReceivedSha256) {
  TRequest Req;
  if (!SendGet(AUrl, Req)) return false;
  // An error page is not an installer.
  const DWORD Status = StatusCode(Req.Request.Get());
  if (Status < 200 || Status > 299) return false;
  const uint64_t Expected = ContentLength(Req.Request.Get());
  // Refused from the header, before a byte is written.
  if (Expected > AMaxBytes) return false;

  TPartialFile File(Utf8ToWide(ADestFile));
  File.Create();
  TSha256 Hash;
  uint64_t Received = 0;
  std::string Piece(kPieceBytes, '\0');
  for (;;) {
    if (Stopped(AStop)) return false;
    DWORD Read = 0;
    if (!InternetReadFile(Req.Request.Get(), Piece.data(), kPieceBytes, &Read)) return false;
    if (Read == 0) break;
    // A body without a length (or longer than it said) is cut off here.
    if (Read > AMaxBytes - Received) return false;
    File.Write(Piece.data(), Read);
    Hash.Update(Piece.data(), Read);
    Received += Read;
    if (Expected != 0 && AProgress) AProgress(static_cast<int>(Received >= Expected ? 100 : Received * 100 / Expected));
  }
  // A connection that ends early looks like the end of the body.
  if (Received == 0 || (Expected != 0 && Received != Expected)) return false;
  const std::string Digest = Hash.HexDigest();
  if (!ASha256.empty() && !SameDigest(ASha256, Digest)) return false;
  if (Stopped(AStop)) return false;
  File.Finish();
  if (AReceivedSha256) *AReceivedSha256 = Digest;
  if (AProgress) AProgress(100);
  return true;
}

int CompareVersions(const std::string& ARemote, const std::string& ALocal) {
  auto Strip = [](std::string_view V) {
    if (!V.empty() && (V[0] == 'v' || V[0] == 'V')) V.remove_prefix(1);
    return V;
  };
  std::string_view Remote = Strip(ARemote), Local = Strip(ALocal);
  auto NextComponent = [](std::string_view& ARest) {
    const size_t Dot = ARest.find('.');
    const std::string_view Part = ARest.substr(0, Dot);
    ARest = Dot == std::string_view::npos ? std::string_view() : ARest.substr(Dot + 1);
    return ComponentValue(Part);
  };
  for (int I = 0; I < 4; ++I) {
    const int64_t R = NextComponent(Remote), L = NextComponent(Local);
    if (R != L) return R > L ? 1 : -1;
  }
  return 0;
}

std::string BuildDownloadUrl(const std::string& ADownloadPath, const std::string& ALocale) {
  if (ADownloadPath.empty()) return {};
  const std::string Site = ServiceBaseUrl();
  std::string Url = Site + (ADownloadPath[0] == '/' ? "" : "/") + ADownloadPath;
  Url += (Url.find('?') == std::string::npos ? "?locale=" : "&locale=") + ALocale;
  // The answer names a path on the web site, never another server.
  TUrlParts SiteParts, UrlParts;
  if (!CrackUrl(Site, SiteParts) || !CrackUrl(Url, UrlParts)) return {};
  if (UrlParts.Scheme != SiteParts.Scheme || UrlParts.Port != SiteParts.Port ||
      !SameTextAscii(WideToUtf8(UrlParts.Host), WideToUtf8(SiteParts.Host)))
    return {};
  return Url;
}

}  // namespace mvn
