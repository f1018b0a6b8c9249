// vkbrowser.exe: a small stand-in for the browser process tesmo.dll lives in.
// It loads the DLL first, before any socket exists, fetches URLs with the
// chosen client, prints what it got (size and SHA-256 per URL) and calls the
// DLL's StopHook before it exits.
#include <fcntl.h>
#include <io.h>
#include <winsock2.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "http_fetch.h"
#include "options.h"
#include "probes.h"
#include "transports.h"

namespace {

struct Intercepted {
  const char* module;
  const char* function;
};
const Intercepted kFunctions[] = {
    {"ws2_32.dll", "connect"},         {"ws2_32.dll", "send"},           {"ws2_32.dll", "recv"},
    {"ws2_32.dll", "closesocket"},     {"ws2_32.dll", "WSAConnect"},     {"ws2_32.dll", "WSASend"},
    {"ws2_32.dll", "WSARecv"},         {"secur32.dll", "EncryptMessage"}, {"secur32.dll", "DecryptMessage"},
    {"secur32.dll", "DeleteSecurityContext"}};
constexpr int kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];
constexpr int kPrologueSize = 8;

// First bytes of each intercepted function as they are in memory now ("-"
// while its module is not loaded).
struct Prologues {
  std::string hex[kFunctionCount];
  void Take() {
    for (int i = 0; i < kFunctionCount; ++i) {
      HMODULE module = GetModuleHandleA(kFunctions[i].module);
      const unsigned char* code =
          reinterpret_cast<const unsigned char*>(module ? GetProcAddress(module, kFunctions[i].function) : nullptr);
      hex[i] = code ? "" : "-";
      char pair[3];
      for (int b = 0; code && b < kPrologueSize; ++b) {
        std::snprintf(pair, sizeof pair, "%02x", code[b]);
        hex[i] += pair;
      }
    }
  }
};

std::wstring BesideExecutable(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path, length);
  std::size_t slash = text.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1)) + name;
}

std::string Narrow(const std::wstring& wide) {
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(size > 1 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
  return text;
}

HMODULE LoadDll(const Options& options) {
  std::wstring path = options.dllPath;
  if (options.dll == Options::DllChoice::None) {
    std::printf("dll none\n");
    return nullptr;
  }
  if (options.dll == Options::DllChoice::Beside) {
    path = BesideExecutable(L"tesmo.dll");
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      std::printf("dll none\n");
      return nullptr;
    }
  }
  HMODULE dll = LoadLibraryW(path.c_str());
  if (dll) {
    std::printf("dll loaded %s\n", Narrow(path).c_str());
  } else {
    std::printf("dll failed %s error=%lu\n", Narrow(path).c_str(), GetLastError());
  }
  return dll;
}

int CallStopHook(HMODULE dll) {
  using StopHookFunction = int (*)();
  auto stop = reinterpret_cast<StopHookFunction>(reinterpret_cast<void*>(GetProcAddress(dll, "StopHook")));
  if (!stop) {
    std::printf("stophook missing\n");
    return -1;
  }
  int result = stop();
  std::printf("stophook %d\n", result);
  return result;
}

// Committed private memory of the process, summed over its address space
// (Wine leaves the private-usage counter of the process at 0).
SIZE_T PrivateBytes() {
  SIZE_T total = 0;
  MEMORY_BASIC_INFORMATION region;
  const char* address = nullptr;
  while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= address) break;
    address = next;
  }
  return total;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  Options options;
  std::string error;
  if (!argv || !ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "vkbrowser: %s\n", argv ? error.c_str() : "cannot read the command line");
    return 2;
  }
  LocalFree(argv);

  if (options.loadSecur32) LoadLibraryA("secur32.dll");
  Prologues original, loaded, fetched, stopped;
  original.Take();
  HMODULE dll = LoadDll(options);
  loaded.Take();
  bool stoppedAlready = false;
  if (dll && options.stopFirst) {
    CallStopHook(dll);
    stoppedAlready = true;
  }

  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  CallCounts counts;
  int failures = 0;
  std::int64_t totalBytes = 0;
  SIZE_T memoryBefore = PrivateBytes();
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);

  if (options.probePort) RunFailingCalls(static_cast<unsigned short>(options.probePort), stdout);

  SocketFetcher fetcher(options, counts);
  void* session = options.client == Client::WinInet ? OpenWinInet()
                  : options.client == Client::WinHttp ? OpenWinHttp()
                                                      : nullptr;
  // What the send calls took is known only where the host makes them itself, in the clear.
  const bool countsSends =
      options.client != Client::WinInet && options.client != Client::WinHttp && options.client != Client::Http2;
  if (options.upload && !options.urls.empty()) {
    FetchResult up = fetcher.Upload(options.urls.front(), options.upload);
    std::printf("upload size=%d status=%d sent=%d/%d%s%s\n", options.upload, up.status, up.sent, up.requestLength,
                up.failure.empty() ? "" : " failure=", up.failure.c_str());
    if (!up.failure.empty()) ++failures;
  }
  auto report = [&](const std::string& url, const FetchResult& got) {
    totalBytes += got.size;
    if (!got.failure.empty()) ++failures;
    if (options.quiet && got.failure.empty()) return;
    std::printf("fetch url=%s status=%d size=%lld sha256=%s", url.c_str(), got.status,
                static_cast<long long>(got.size), got.sha256.empty() ? "-" : got.sha256.c_str());
    if (countsSends) std::printf(" sent=%d/%d", got.sent, got.requestLength);
    if (!got.failure.empty()) std::printf(" failure=%s", got.failure.c_str());
    std::printf("\n");
  };
  for (int round = 0; round < options.repeat; ++round) {
    if (options.client == Client::Http2) {
      // All of a round's URLs at once, as streams of its connections.
      std::string pushed;
      const std::vector<FetchResult> results = FetchWithHttp2(options, options.urls, pushed);
      for (std::size_t i = 0; i < results.size(); ++i) report(options.urls[i], results[i]);
      std::fputs(pushed.c_str(), stdout);
      continue;
    }
    for (const std::string& url : options.urls) {
      FetchResult got;
      auto fetch = [&] {
        got = options.client == Client::WinInet   ? FetchWithWinInet(options, url, session)
              : options.client == Client::WinHttp ? FetchWithWinHttp(options, url, session)
                                                  : fetcher.Fetch(url);
      };
      if (options.switchThreads)
        std::thread(fetch).join();
      else
        fetch();
      report(url, got);
    }
  }
  if (options.client == Client::WinHttp)
    CloseWinHttp(session);
  else
    CloseWinInet(session);
  QueryPerformanceCounter(&end);
  fetched.Take();
  SIZE_T memoryAfter = PrivateBytes();

  std::printf("calls connect-wouldblock=%d send-wouldblock=%d send-pending=%d recv-pending=%d\n",
              counts.connectWouldBlock, counts.sendWouldBlock, counts.sendPending, counts.recvPending);
  std::printf("summary fetches=%d failures=%d bytes=%lld seconds=%.6f private-before=%lu private-after=%lu\n",
              static_cast<int>(options.urls.size()) * options.repeat, failures, static_cast<long long>(totalBytes),
              Seconds(start, end), static_cast<unsigned long>(memoryBefore), static_cast<unsigned long>(memoryAfter));
  WSACleanup();

  if (options.hold) {
    // Keeps the process, and with it the DLL's ring, alive while a reader looks.
    std::printf("holding\n");
    std::fflush(stdout);
    char ignored[256];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), ignored, sizeof ignored, &got, nullptr) && got > 0) {
    }
  }
  if (dll && !stoppedAlready) CallStopHook(dll);
  stopped.Take();
  if (options.prologues) {
    for (int i = 0; i < kFunctionCount; ++i) {
      std::printf("prologue %s original=%s loaded=%s fetched=%s stopped=%s\n", kFunctions[i].function,
                  original.hex[i].c_str(), loaded.hex[i].c_str(), fetched.hex[i].c_str(), stopped.hex[i].c_str());
    }
  }
  std::printf("secur32 %s\n", GetModuleHandleA("secur32.dll") ? "loaded" : "absent");
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}
