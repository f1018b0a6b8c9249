#pragma once
// HTTP/1.1 GET over one of the socket transports, with connection reuse
// when asked, and WinINet and WinHTTP as clients nobody here wrote (also over TLS).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "transports.h"

struct FetchResult {
  int status = 0;
  std::int64_t size = 0;  // body bytes received
  std::string sha256;
  int sent = 0;           // what the send calls reported for the request
  int requestLength = 0;  // the request's own length
  std::string failure;    // empty on success, else what went wrong
};

// The request text the socket clients send.
std::string BuildRequest(const Options& options, const std::string& hostPort, const std::string& path);

class SocketFetcher {
 public:
  SocketFetcher(const Options& options, CallCounts& counts);
  ~SocketFetcher();
  FetchResult Fetch(const std::string& url);
  // POSTs `size` bytes to /upload on the URL's server (sends that fill the socket).
  FetchResult Upload(const std::string& url, int size);

 private:
  struct Connection;
  FetchResult Exchange(const std::string& url, const std::string& method, const std::string& body);
  const Options& options_;
  CallCounts& counts_;
  std::unique_ptr<Connection> connection_;
};

FetchResult FetchWithWinInet(const Options& options, const std::string& url, void* session);
// The WinINet session shared by every fetch of a run; null on failure.
void* OpenWinInet();
void CloseWinInet(void* session);

// HTTP/2 (over TLS for https:// URLs), all at once over options.connections
// connections, one result per URL in order; `pushedLines` gets a line per
// response the servers pushed.
std::vector<FetchResult> FetchWithHttp2(const Options& options, const std::vector<std::string>& urls,
                                        std::string& pushedLines);

FetchResult FetchWithWinHttp(const Options& options, const std::string& url, void* session);
void* OpenWinHttp();
void CloseWinHttp(void* session);
