#include "options.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>

namespace {

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size > 0 ? size : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  }
  return text;
}

bool PositiveNumber(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::atoi(text.c_str());
  return value > 0;
}

bool ReadUrlFile(const std::string& path, std::vector<std::string>& urls) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) urls.push_back(line);
  }
  return true;
}

}  // namespace

bool ParseOptions(int argc, wchar_t** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    if (i == 1 || i == 2 || i == 10) continue;
    std::wstring wide = argv[i];
    std::string arg = Narrow(wide);
    if (arg == "-") continue;
    if (arg.rfind("http://", 0) == 0 || arg.rfind("https://", 0) == 0) {
      options.urls.push_back(arg);
      continue;
    }
    if (arg.rfind("@", 0) == 0) {
      if (!ReadUrlFile(arg.substr(1), options.urls)) {
        error = "cannot read " + arg.substr(1);
        return false;
      }
      continue;
    }
    std::string name = arg, value;
    std::size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    bool ok = true;
    if (name == "--dll") {
      options.dll = Options::DllChoice::Path;
      options.dllPath = wide.substr(equals + 1);
      ok = !value.empty();
    } else if (name == "--no-dll") {
      options.dll = Options::DllChoice::None;
    } else if (name == "--client") {
      if (value == "plain")
        options.client = Client::Plain;
      else if (value == "wsa")
        options.client = Client::Wsa;
      else if (value == "overlapped")
        options.client = Client::Overlapped;
      else if (value == "nonblocking")
        options.client = Client::NonBlocking;
      else if (value == "wininet")
        options.client = Client::WinInet;
      else if (value == "winhttp")
        options.client = Client::WinHttp;
      else if (value == "h2")
        options.client = Client::Http2;
      else
        ok = false;
    } else if (name == "--keep-alive") {
      options.keepAlive = true;
    } else if (name == "--marker") {
      options.marker = true;
    } else if (name == "--no-hash") {
      options.hash = false;
    } else if (name == "--quiet") {
      options.quiet = true;
    } else if (name == "--prologues") {
      options.prologues = true;
    } else if (name == "--hold") {
      options.hold = true;
    } else if (name == "--switch-threads") {
      options.switchThreads = true;
    } else if (name == "--load-secur32") {
      options.loadSecur32 = true;
    } else if (name == "--stop-first") {
      options.stopFirst = true;
    } else if (name == "--header") {
      options.headers.push_back(value);
      ok = value.find(':') != std::string::npos && value.find_first_of("\r\n") == std::string::npos;
    } else if (name == "--recv-size") {
      ok = PositiveNumber(value, options.recvSize);
    } else if (name == "--connections") {
      ok = PositiveNumber(value, options.connections);
    } else if (name == "--repeat") {
      ok = PositiveNumber(value, options.repeat);
    } else if (name == "--upload") {
      ok = PositiveNumber(value, options.upload);
    } else if (name == "--probe-errors") {
      ok = PositiveNumber(value, options.probePort) && options.probePort < 65536;
    } else {
      ok = false;
    }
    if (!ok) {
      error = "bad argument " + std::to_string(i) + ": " + arg;
      return false;
    }
  }
  return true;
}
