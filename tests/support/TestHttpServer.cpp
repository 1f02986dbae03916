/*
 * A loopback HTTP server for tests: the constructor binds to port 0 so that the system picks a
 * free port, then starts Run on its own thread. Run polls for connections and serves each one to
 * its end before accepting the next. Serve reads the request head, records it under FLock, looks
 * up the reply by path, and writes the status, headers and body as the THttpReply fields ask
 * (delay, cut, trickle, stall). Route, Requests and RequestHeads share the route map and request
 * lists with the server thread under the same lock; the counters and flags are atomics.
 */
#include "support/TestHttpServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>

namespace mvn::test {

namespace {

struct TWinsock {
  TWinsock() {
    WSADATA Data;
    WSAStartup(MAKEWORD(2, 2), &Data);
  }
  ~TWinsock() { WSACleanup(); }
};

// The function-local static starts Winsock once per process, on first use, and cleans it up at
// exit.
void EnsureWinsock() { static TWinsock GWinsock; }

SOCKET ListenOnLoopback(int& APort) {
  EnsureWinsock();
  SOCKET S = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (S == INVALID_SOCKET) throw std::runtime_error("socket failed");
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below reads the chosen port back into APort.
  Addr.sin_port = 0;
  if (bind(S, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0 || listen(S, 8) != 0) {
    closesocket(S);
    throw std::runtime_error("bind/listen failed");
  }
  int Len = sizeof Addr;
  getsockname(S, reinterpret_cast<sockaddr*>(&Addr), &Len);
  APort = ntohs(Addr.sin_port);
  return S;
}

// send may take fewer bytes than asked, so it repeats until all are gone; an error or zero gives
// false.
bool SendAll(SOCKET S, const char* AData, size_t ASize) {
  while (ASize > 0) {
    const int N = send(S, AData, static_cast<int>(ASize), 0);
    if (N <= 0) return false;
    AData += N;
    ASize -= static_cast<size_t>(N);
  }
  return true;
}

const char* Reason(int AStatus) {
  switch (AStatus) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Codes not listed still get a phrase, so the status line keeps its three parts.
    default: return "Status";
  }
}

}  // namespace

TTestHttpServer::TTestHttpServer() {
  // The listener exists before the thread starts, so Run never polls an unset socket.
  FListener = ListenOnLoopback(FPort);
  FThread = std::thread([this] { Run(); });
}

TTestHttpServer::~TTestHttpServer() {
  FStop = true;
  // Joined before the listener closes, since Run polls it; the join waits at most one 20 ms poll,
  // plus a reply in progress, whose loops also check FStop.
  FThread.join();
  closesocket(FListener);
}

std::string TTestHttpServer::Url() const { return "http://127.0.0.1:" + std::to_string(FPort); }

void TTestHttpServer::Route(const std::string& APath, THttpReply AReply) {
  std::lock_guard<std::mutex> Guard(FLock);
  FRoutes[APath] = std::move(AReply);
}

std::vector<std::string> TTestHttpServer::Requests() {
  std::lock_guard<std::mutex> Guard(FLock);
  return FRequests;
}

std::vector<std::string> TTestHttpServer::RequestHeads() {
  std::lock_guard<std::mutex> Guard(FLock);
  return FHeads;
}

void TTestHttpServer::Run() {
  while (!FStop) {
    fd_set Read;
    FD_ZERO(&Read);
    FD_SET(FListener, &Read);
    timeval Wait{0, 20000};
    // The 20 ms timeout lets the loop notice FStop; Winsock ignores select's first argument.
    if (select(0, &Read, nullptr, nullptr, &Wait) <= 0) continue;
    const SOCKET Client = accept(FListener, nullptr, nullptr);
    if (Client == INVALID_SOCKET) continue;
    Serve(Client);
    closesocket(Client);
  }
}

void TTestHttpServer::Serve(uintptr_t ASocket) {
  const SOCKET S = ASocket;
  // Cleared per connection, so a Release made before this connection began does not end its stall.
  FReleased = false;
  DWORD Timeout = 5000;
  setsockopt(S, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&Timeout), sizeof Timeout);
  // A client that stopped reading (a refused body) must not hold up the
  // connections after it.
  setsockopt(S, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&Timeout), sizeof Timeout);
  std::string Head;
  char Buf[4096];
  while (Head.find("\r\n\r\n") == std::string::npos) {
    const int N = recv(S, Buf, sizeof Buf, 0);
    if (N <= 0) return;
    // A TLS handshake: this server speaks plain HTTP only.
    if (Head.empty() && static_cast<unsigned char>(Buf[0]) == 0x16) {
      ++FTlsAttempts;
      return;
    }
    Head.append(Buf, static_cast<size_t>(N));
  }
  const size_t Sp1 = Head.find(' ');
  const size_t Sp2 = Head.find(' ', Sp1 + 1);
  if (Sp1 == std::string::npos || Sp2 == std::string::npos) return;
  // "GET /a?b=1 HTTP/1.1" gives the target "/a?b=1" and the path "/a".
  const std::string Target = Head.substr(Sp1 + 1, Sp2 - Sp1 - 1);
  const std::string Path = Target.substr(0, Target.find('?'));
  THttpReply Reply;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FRequests.push_back(Target);
    FHeads.push_back(Head.substr(0, Head.find("\r\n\r\n")));
    const auto It = FRoutes.find(Path);
    if (It != FRoutes.end()) {
      // Copied under the lock, so a Route call made during the reply does not change it.
      Reply = It->second;
    } else {
      Reply.Status = 404;
      Reply.ContentType = "text/html";
      Reply.Body = "<html><body><h1>404 Not Found</h1></body></html>";
    }
  }
  // The request is recorded before the delay, so Requests already shows it while the reply waits.
  if (Reply.DelayMs > 0) Sleep(static_cast<DWORD>(Reply.DelayMs));

  std::string Out = "HTTP/1.1 " + std::to_string(Reply.Status) + " " + Reason(Reply.Status) + "\r\n";
  Out += "Content-Type: " + Reply.ContentType + "\r\nConnection: close\r\n";
  // AnnouncedLength wins over SendLength: with the body "abc" and AnnouncedLength 10, the header
  // says 10 while only 3 bytes are sent.
  if (Reply.AnnouncedLength >= 0)
    Out += "Content-Length: " + std::to_string(Reply.AnnouncedLength) + "\r\n";
  else if (Reply.SendLength)
    Out += "Content-Length: " + std::to_string(Reply.Body.size()) + "\r\n";
  // The extra header lines end with their own CR LF; this one adds the blank line that ends the
  // head.
  Out += Reply.Headers + "\r\n";
  if (!SendAll(S, Out.data(), Out.size())) return;

  const size_t Total = std::min(Reply.Body.size(), Reply.CutAfter);
  const size_t Piece = Reply.TrickleBytes ? Reply.TrickleBytes : Total;
  for (size_t Done = 0; Done < Total && !FStop;) {
    if (Done >= Reply.StallAfter) {
      // A peer that stops sending without closing: only the test ends it.
      while (!FStop && !FReleased) Sleep(20);
      break;
    }
    // With a 10-byte body, TrickleBytes 4 and StallAfter 6, the loop sends 4 bytes, then 2 (capped
    // by the stall point), and then stalls at 6.
    const size_t N = std::min({Piece, Total - Done, Reply.StallAfter - Done});
    if (!SendAll(S, Reply.Body.data() + Done, N)) return;
    Done += N;
    FBytesSent += N;
    if (Reply.TrickleMs > 0 && Done < Total) Sleep(static_cast<DWORD>(Reply.TrickleMs));
  }
  // Ending the send direction marks the end of the body; the reads below drain the client until it
  // closes or one second passes.
  shutdown(S, SD_SEND);
  // Lets the client read everything before the socket goes.
  Timeout = 1000;
  setsockopt(S, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&Timeout), sizeof Timeout);
  while (recv(S, Buf, sizeof Buf, 0) > 0) {
  }
}

int UnusedLoopbackPort() {
  int Port = 0;
  const SOCKET S = ListenOnLoopback(Port);
  // The port was free a moment ago, and nothing listens on it once the socket is closed.
  closesocket(S);
  return Port;
}

}  // namespace mvn::test
