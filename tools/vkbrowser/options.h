#pragma once
// What one run of the host does, read from its command line. Arguments 1, 2
// and 10 belong to the application that starts the browser (the DLL reads
// them itself); the host skips them and takes every other argument as an
// option "--name[=value]", a URL, "@file" (URLs one per line) or "-" (a
// placeholder that keeps later arguments in their positions).
#include <string>
#include <vector>

enum class Client { Plain, Wsa, Overlapped, NonBlocking, WinInet, WinHttp, Http2 };

struct Options {
  enum class DllChoice { Beside, Path, None } dll = DllChoice::Beside;
  std::wstring dllPath;
  Client client = Client::Plain;
  bool keepAlive = false;  // several requests on one connection
  bool marker = false;     // the main application's own downloads
  bool hash = true;        // SHA-256 of every body
  bool quiet = false;      // summary only
  bool prologues = false;  // first bytes of the socket functions
  bool stopFirst = false;  // StopHook before fetching
  bool hold = false;       // after the work, wait for the end of stdin before exiting
  bool switchThreads = false;  // each fetch on a thread of its own, one after another
  bool loadSecur32 = false;    // secur32.dll loaded before the DLL
  int recvSize = 65536;
  int connections = 1;  // HTTP/2: connections the URLs are spread over, all at once
  int repeat = 1;
  int upload = 0;     // bytes POSTed before the first GET
  int probePort = 0;  // failing calls against this closed port
  std::vector<std::string> headers;
  std::vector<std::string> urls;
};

// Fills `options`; false with a message in `error` when an argument is unusable.
bool ParseOptions(int argc, wchar_t** argv, Options& options, std::string& error);
