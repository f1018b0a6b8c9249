#pragma once
// How a system object's name becomes a POSIX shared-memory name: "/tesmo."
// followed by the name's UTF-8 bytes, where every byte other than an ASCII
// letter, digit, '.', '_' or '-' is written as '%' and two upper-case hex
// digits. Distinct names stay distinct, and no name can reach another folder.
#include <string>

namespace platform {

std::string ObjectNameOf(const std::wstring& name);

}  // namespace platform
