#pragma once
// The process's command line, split into arguments by the Windows rule.
//
// Windows: CommandLineToArgvW over GetCommandLineW. POSIX: the arguments the
// process was started with (/proc/self/cmdline), each byte one code unit.
#include <string>
#include <vector>

namespace platform {

// Argument 0 first; empty when the command line cannot be read or split.
std::vector<std::wstring> ProcessArguments();

}  // namespace platform
