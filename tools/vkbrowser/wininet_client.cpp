// WinINet: the system's own HTTP client, as an embedded browser engine uses it.
#include <windows.h>
#include <wininet.h>

#include "digest.h"
#include "http_fetch.h"

void* OpenWinInet() { return InternetOpenA("vkbrowser/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0); }

void CloseWinInet(void* session) {
  if (session) InternetCloseHandle(session);
}

FetchResult FetchWithWinInet(const Options& options, const std::string& url, void* session) {
  FetchResult result;
  if (!session) {
    result.failure = "wininet-open error=" + std::to_string(GetLastError());
    return result;
  }
  std::string headers;
  if (options.marker) headers += "Filter_Zub_Tags_Control: Yen_Vmmn\r\n";
  if (!options.keepAlive) headers += "Connection: close\r\n";
  for (const std::string& header : options.headers) headers += header + "\r\n";
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;
  if (options.keepAlive) flags |= INTERNET_FLAG_KEEP_CONNECTION;
  HINTERNET request = InternetOpenUrlA(session, url.c_str(), headers.empty() ? nullptr : headers.c_str(),
                                       static_cast<DWORD>(headers.size()), flags, 0);
  if (!request) {
    result.failure = "wininet-open-url error=" + std::to_string(GetLastError());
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
  return result;
}
