// WinHTTP: the other system HTTP client (it sends with WSASend and connects
// non-blocking). A server's self-signed test certificate is accepted.
#include <windows.h>
#include <winhttp.h>

#include "digest.h"
#include "http_fetch.h"

void* OpenWinHttp() {
  return WinHttpOpen(L"vkbrowser/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

void CloseWinHttp(void* session) {
  if (session) WinHttpCloseHandle(session);
}

namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string Failure(const char* what) { return std::string(what) + " error=" + std::to_string(GetLastError()); }

}  // namespace

FetchResult FetchWithWinHttp(const Options& options, const std::string& url, void* session) {
  FetchResult result;
  if (!session) {
    result.failure = Failure("winhttp-open");
    return result;
  }
  std::wstring wideUrl = Wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256], path[2048];
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host / sizeof host[0];
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof path / sizeof path[0];
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) {
    result.failure = Failure("winhttp-crack");
    return result;
  }
  HINTERNET connection = WinHttpConnect(session, host, parts.nPort, 0);
  if (!connection) {
    result.failure = Failure("winhttp-connect");
    return result;
  }
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  HINTERNET request = WinHttpOpenRequest(connection, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
  if (!request) {
    result.failure = Failure("winhttp-open-request");
    WinHttpCloseHandle(connection);
    return result;
  }
  if (secure) {
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                  SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }
  // One connection per request: WinHTTP then keeps none for a later one.
  if (!options.keepAlive) {
    DWORD feature = WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
  }
  std::string headers;
  if (options.marker) headers += "Filter_Zub_Tags_Control: Yen_Vmmn\r\n";
  for (const std::string& header : options.headers) headers += header + "\r\n";
  std::wstring wideHeaders = Wide(headers);
  if (!WinHttpSendRequest(request, wideHeaders.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : wideHeaders.c_str(),
                          static_cast<DWORD>(wideHeaders.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request, nullptr)) {
    result.failure = Failure("winhttp-send");
  } else {
    DWORD status = 0, size = sizeof status;
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &status, &size, WINHTTP_NO_HEADER_INDEX))
      result.status = static_cast<int>(status);
    Sha256 digest;
    std::string buffer(static_cast<std::size_t>(options.recvSize), '\0');
    for (;;) {
      DWORD got = 0;
      if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
        result.failure = Failure("winhttp-read");
        break;
      }
      if (got == 0) break;
      result.size += got;
      if (options.hash) digest.Add(buffer.data(), got);
    }
    result.sha256 = options.hash ? digest.HexDigest() : "-";
  }
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  return result;
}
