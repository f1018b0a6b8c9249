#include "http_fetch.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "digest.h"

namespace {

constexpr std::size_t kMaxHeaderBlock = 256 * 1024;

struct Url {
  std::string host, hostPort, path;
  unsigned short port = 80;
};

bool ParseUrl(const std::string& text, Url& url) {
  const std::string scheme = "http://";
  if (text.rfind(scheme, 0) != 0) return false;
  std::size_t slash = text.find('/', scheme.size());
  url.hostPort = text.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
  url.path = slash == std::string::npos ? "/" : text.substr(slash);
  std::size_t colon = url.hostPort.rfind(':');
  url.host = url.hostPort.substr(0, colon);
  if (colon != std::string::npos) {
    int port = std::atoi(url.hostPort.c_str() + colon + 1);
    if (port <= 0 || port > 65535) return false;
    url.port = static_cast<unsigned short>(port);
  }
  return !url.host.empty();
}

bool Resolve(const Url& url, sockaddr_in& address) {
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(url.host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  address.sin_port = htons(url.port);
  freeaddrinfo(found);
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Value of a header in a header block (name compared without case), or "".
std::string HeaderValue(const std::string& block, const std::string& name) {
  std::string lower = Lower(block);
  std::string key = "\r\n" + Lower(name) + ":";
  std::size_t at = lower.find(key);
  if (at == std::string::npos) return {};
  std::size_t start = at + key.size();
  std::size_t end = block.find("\r\n", start);
  std::string value = block.substr(start, end - start);
  value.erase(0, value.find_first_not_of(" \t"));
  value.erase(value.find_last_not_of(" \t") + 1);
  return value;
}

}  // namespace

std::string BuildRequest(const Options& options, const std::string& hostPort, const std::string& path) {
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostPort + "\r\n";
  if (options.marker) request += "Filter_Zub_Tags_Control: Yen_Vmmn\r\n";
  request += "User-Agent: vkbrowser/1.0\r\nAccept: */*\r\n";
  request += options.keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  for (const std::string& header : options.headers) request += header + "\r\n";
  return request + "\r\n";
}

struct SocketFetcher::Connection {
  std::string hostPort;
  std::unique_ptr<Transport> transport;
  std::string pending;  // bytes received beyond what was consumed
  bool used = false;    // has carried a response already
};

SocketFetcher::SocketFetcher(const Options& options, CallCounts& counts) : options_(options), counts_(counts) {}
SocketFetcher::~SocketFetcher() = default;

FetchResult SocketFetcher::Fetch(const std::string& url) { return Exchange(url, "GET", {}); }

FetchResult SocketFetcher::Upload(const std::string& url, int size) {
  return Exchange(url, "POST", std::string(static_cast<std::size_t>(size), 'u'));
}

FetchResult SocketFetcher::Exchange(const std::string& urlText, const std::string& method, const std::string& body) {
  FetchResult result;
  Url url;
  sockaddr_in address{};
  if (!ParseUrl(urlText, url)) {
    result.failure = "bad-url";
    return result;
  }
  std::string path = method == "GET" ? url.path : "/upload";
  std::string request = BuildRequest(options_, url.hostPort, path);
  if (method != "GET") {
    request = "POST /upload HTTP/1.1\r\nHost: " + url.hostPort + "\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: keep-alive\r\n\r\n" + body;
  }
  result.requestLength = static_cast<int>(request.size());

  // A reused connection the server has closed meanwhile gets one fresh try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (connection_ && connection_->hostPort != url.hostPort) connection_.reset();
    if (!connection_) {
      if (!Resolve(url, address)) {
        result.failure = "resolve";
        return result;
      }
      auto fresh = std::make_unique<Connection>();
      fresh->hostPort = url.hostPort;
      fresh->transport = MakeTransport(options_.client, counts_);
      if (int error = fresh->transport->Connect(address)) {
        result.failure = "connect error=" + std::to_string(error);
        return result;
      }
      connection_ = std::move(fresh);
    }
    Connection& connection = *connection_;
    bool reused = connection.used;
    int error = 0;
    result.sent = connection.transport->SendAll(request.data(), static_cast<int>(request.size()), error);
    if (result.sent < 0) {
      connection_.reset();
      if (reused) continue;
      result.failure = "send error=" + std::to_string(error);
      return result;
    }

    std::vector<char> buffer(static_cast<std::size_t>(options_.recvSize));
    auto receiveMore = [&]() -> int {
      int got = connection.transport->Receive(buffer.data(), static_cast<int>(buffer.size()), error);
      if (got > 0) connection.pending.append(buffer.data(), static_cast<std::size_t>(got));
      return got;
    };

    // Header block, after any stray line ends before the status line.
    std::size_t headerEnd;
    for (;;) {
      std::size_t skip = connection.pending.find_first_not_of("\r\n");
      connection.pending.erase(0, skip == std::string::npos ? connection.pending.size() : skip);
      headerEnd = connection.pending.find("\r\n\r\n");
      if (headerEnd != std::string::npos) break;
      if (connection.pending.size() > kMaxHeaderBlock) {
        result.failure = "header-too-long";
        connection_.reset();
        return result;
      }
      int got = receiveMore();
      if (got <= 0) break;
    }
    if (headerEnd == std::string::npos) {
      bool nothing = connection.pending.empty();
      connection_.reset();
      if (reused && nothing) continue;
      result.failure = nothing ? "no-response" : "truncated-header";
      return result;
    }
    std::string header = connection.pending.substr(0, headerEnd + 2);
    connection.pending.erase(0, headerEnd + 4);
    if (header.rfind("HTTP/1.", 0) != 0 || header.size() < 12) {
      result.failure = "broken-status-line";
      connection_.reset();
      return result;
    }
    result.status = std::atoi(header.c_str() + 9);

    Sha256 digest;
    auto take = [&](const char* bytes, std::size_t count) {
      result.size += static_cast<std::int64_t>(count);
      if (options_.hash) digest.Add(bytes, count);
    };
    bool closeAfter = Lower(HeaderValue(header, "Connection")) == "close" || !options_.keepAlive;
    std::string lengthText = HeaderValue(header, "Content-Length");
    bool chunked = Lower(HeaderValue(header, "Transfer-Encoding")).find("chunked") != std::string::npos;
    bool noBody = result.status == 204 || result.status == 304 || (result.status >= 100 && result.status < 200);

    if (noBody) {
    } else if (chunked) {
      // One line of the chunk framing, without its CR LF.
      auto readLine = [&](std::string& line) {
        std::size_t lineEnd;
        while ((lineEnd = connection.pending.find("\r\n")) == std::string::npos) {
          if (receiveMore() <= 0) return false;
        }
        line = connection.pending.substr(0, lineEnd);
        connection.pending.erase(0, lineEnd + 2);
        return true;
      };
      std::string line;
      for (;;) {
        if (!readLine(line)) {
          result.failure = "truncated-chunk";
          break;
        }
        std::int64_t chunk = std::strtoll(line.c_str(), nullptr, 16);
        if (chunk < 0 || line.find_first_not_of("0123456789abcdefABCDEF") == 0) {
          result.failure = "bad-chunk";
          break;
        }
        if (chunk == 0) {
          while (readLine(line) && !line.empty()) {
          }
          break;
        }
        while (static_cast<std::int64_t>(connection.pending.size()) < chunk + 2) {
          if (receiveMore() <= 0) break;
        }
        if (static_cast<std::int64_t>(connection.pending.size()) < chunk + 2) {
          result.failure = "truncated-chunk";
          break;
        }
        take(connection.pending.data(), static_cast<std::size_t>(chunk));
        connection.pending.erase(0, static_cast<std::size_t>(chunk) + 2);
      }
    } else if (!lengthText.empty()) {
      std::int64_t remaining = std::strtoll(lengthText.c_str(), nullptr, 10);
      std::size_t first = static_cast<std::size_t>(std::min<std::int64_t>(remaining, connection.pending.size()));
      take(connection.pending.data(), first);
      connection.pending.erase(0, first);
      remaining -= static_cast<std::int64_t>(first);
      while (remaining > 0) {
        int want = static_cast<int>(std::min<std::int64_t>(remaining, static_cast<std::int64_t>(buffer.size())));
        int got = connection.transport->Receive(buffer.data(), want, error);
        if (got <= 0) {
          result.failure = "short-body";
          break;
        }
        take(buffer.data(), static_cast<std::size_t>(got));
        remaining -= got;
      }
    } else {
      closeAfter = true;
      take(connection.pending.data(), connection.pending.size());
      connection.pending.clear();
      int got;
      while ((got = connection.transport->Receive(buffer.data(), static_cast<int>(buffer.size()), error)) > 0) {
        take(buffer.data(), static_cast<std::size_t>(got));
      }
    }
    result.sha256 = options_.hash ? digest.HexDigest() : "-";
    connection.used = true;
    if (closeAfter || !result.failure.empty()) connection_.reset();
    return result;
  }
  result.failure = "no-response";
  return result;
}
