// A loopback HTTP server run by a test: a Winsock thread bound to 127.0.0.1
// on a free port that answers each path with a reply the test set, one
// connection at a time, and records what it was asked.
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mvn::test {

struct THttpReply {
  int Status = 200;
  std::string Body;
  std::string ContentType = "application/json; charset=utf-8";
  bool SendLength = true;     // a Content-Length header
  size_t CutAfter = SIZE_MAX;  // close the connection after this many body bytes
  int DelayMs = 0;            // before the answer
  size_t TrickleBytes = 0;    // when set: the body in pieces of this size...
  int TrickleMs = 0;          // ...this far apart
  std::string Headers{};      // more header lines, each ending in "\r\n"
  long long AnnouncedLength = -1;  // when set: the Content-Length sent, whatever the body
  size_t StallAfter = SIZE_MAX;    // after this many body bytes, hold the connection until Release
};

class TTestHttpServer {
 public:
  TTestHttpServer();
  ~TTestHttpServer();
  TTestHttpServer(const TTestHttpServer&) = delete;
  TTestHttpServer& operator=(const TTestHttpServer&) = delete;

  int Port() const { return FPort; }
  // "http://127.0.0.1:<port>"
  std::string Url() const;
  // The reply for a path (the request target without its query). Paths
  // without one get a 404 page.
  void Route(const std::string& APath, THttpReply AReply);
  // Request targets (path and query) in the order they came.
  std::vector<std::string> Requests();
  // The whole head (request line and header lines) of each request.
  std::vector<std::string> RequestHeads();
  // Ends the stall of the connection being served.
  void Release() { FReleased = true; }
  // Connections that began with a TLS handshake and were refused.
  int TlsAttempts() const { return FTlsAttempts; }
  // Body bytes sent so far, over all replies.
  size_t BytesSent() const { return FBytesSent; }

 private:
  void Run();
  void Serve(uintptr_t ASocket);

  uintptr_t FListener;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FReleased{false};
  std::atomic<int> FTlsAttempts{0};
  std::atomic<size_t> FBytesSent{0};
  std::mutex FLock;
  std::map<std::string, THttpReply> FRoutes;
  std::vector<std::string> FRequests;
  std::vector<std::string> FHeads;
  std::thread FThread;
};

// A port on 127.0.0.1 where nothing listens.
int UnusedLoopbackPort();

}  // namespace mvn::test
