#include "platform/command_line.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

namespace platform {

std::vector<std::wstring> ProcessArguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return arguments;
  try {
    arguments.assign(argv, argv + count);
  } catch (...) {
    arguments.clear();
  }
  LocalFree(argv);
  return arguments;
}

}  // namespace platform
