// WinINet: the system's own HTTP client, as an embedded browser engine uses it.
// http:// URLs go through InternetOpenUrl; https:// ones through a request
// handle, so that a server's self-signed test certificate can be accepted.
#include <windows.h>
#include <wininet.h>

#include "digest.h"
#include "http_fetch.h"

void* OpenWinInet() { return InternetOpenA("vkbrowser/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0); }

void CloseWinInet(void* session) {
  if (session) InternetCloseHandle(session);
}

namespace {

std::string RequestHeaders(const Options& options) {
  std::string headers;
  if (options.marker) headers += "Filter_Zub_Tags_Control: Yen_Vmmn\r\n";
  if (!options.keepAlive) headers += "Connection: close\r\n";
  for (const std::string& header : options.headers) headers += header + "\r\n";
  return headers;
}

DWORD RequestFlags(const Options& options) {
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;
  if (options.keepAlive) flags |= INTERNET_FLAG_KEEP_CONNECTION;
  return flags;
}

void AcceptTestCertificate(HINTERNET request) {
  DWORD flags = 0, size = sizeof flags;
  InternetQueryOptionA(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, &size);
  flags |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
           SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_REVOCATION;
  InternetSetOptionA(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
}

// A request handle that has been sent, or null with `failure` set. The first
// send to a server with an unknown certificate fails; it is retried once the
// certificate errors are ignored.
HINTERNET OpenSecure(HINTERNET session, const Options& options, const std::string& url, std::string& failure,
                     HINTERNET& connection) {
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  char host[256], path[2048];
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof path;
  if (!InternetCrackUrlA(url.c_str(), 0, 0, &parts)) {
    failure = "wininet-crack error=" + std::to_string(GetLastError());
    return nullptr;
  }
  connection = InternetConnectA(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  if (!connection) {
    failure = "wininet-connect error=" + std::to_string(GetLastError());
    return nullptr;
  }
  HINTERNET request = HttpOpenRequestA(connection, "GET", path, nullptr, nullptr, nullptr,
                                       RequestFlags(options) | INTERNET_FLAG_SECURE, 0);
  if (!request) {
    failure = "wininet-open-request error=" + std::to_string(GetLastError());
    return nullptr;
  }
  const std::string headers = RequestHeaders(options);
  for (int attempt = 0;; ++attempt) {
    if (HttpSendRequestA(request, headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(headers.size()),
                         nullptr, 0))
      return request;
    DWORD error = GetLastError();
    if (attempt > 0 || (error != ERROR_INTERNET_INVALID_CA && error != ERROR_INTERNET_SEC_CERT_CN_INVALID &&
                        error != ERROR_INTERNET_SEC_CERT_DATE_INVALID && error != ERROR_INTERNET_SEC_INVALID_CERT)) {
      failure = "wininet-send error=" + std::to_string(error);
      InternetCloseHandle(request);
      return nullptr;
    }
    AcceptTestCertificate(request);
  }
}

}  // namespace

FetchResult FetchWithWinInet(const Options& options, const std::string& url, void* session) {
  FetchResult result;
  if (!session) {
    result.failure = "wininet-open error=" + std::to_string(GetLastError());
    return result;
  }
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  if (url.rfind("https://", 0) == 0) {
    request = OpenSecure(session, options, url, result.failure, connection);
  } else {
    const std::string headers = RequestHeaders(options);
    request = InternetOpenUrlA(session, url.c_str(), headers.empty() ? nullptr : headers.c_str(),
                               static_cast<DWORD>(headers.size()), RequestFlags(options), 0);
    if (!request) result.failure = "wininet-open-url error=" + std::to_string(GetLastError());
  }
  if (!request) {
    if (connection) InternetCloseHandle(connection);
    return result;
  }
  DWORD status = 0, size = sizeof status;
  if (HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
    result.status = static_cast<int>(status);
  }
  Sha256 digest;
  std::string buffer(static_cast<std::size_t>(options.recvSize), '\0');
  for (;;) {
    DWORD got = 0;
    if (!InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      result.failure = "wininet-read error=" + std::to_string(GetLastError());
      break;
    }
    if (got == 0) break;
    result.size += got;
    if (options.hash) digest.Add(buffer.data(), got);
  }
  result.sha256 = options.hash ? digest.HexDigest() : "-";
  InternetCloseHandle(request);
  if (connection) InternetCloseHandle(connection);
  return result;
}
