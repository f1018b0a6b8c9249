#pragma once
#include <string>

// A fresh random (version 4) UUID as 36 lower-case characters, from a new
// generator on every call. May throw if the system's entropy source fails.
std::string NewUuidText();
