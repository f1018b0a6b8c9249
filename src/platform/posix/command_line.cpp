#include "platform/command_line.h"

#include <fstream>
#include <iterator>

namespace platform {

std::vector<std::wstring> ProcessArguments() {
  std::vector<std::wstring> arguments;
  try {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < bytes.size()) {
      std::size_t end = bytes.find('\0', start);
      if (end == std::string::npos) end = bytes.size();
      std::wstring argument;
      for (std::size_t i = start; i < end; ++i) argument.push_back(static_cast<unsigned char>(bytes[i]));
      arguments.push_back(std::move(argument));
      start = end + 1;
    }
  } catch (...) {
    arguments.clear();
  }
  return arguments;
}

}  // namespace platform
