#pragma once
// Socket calls that fail, so that runs with and without the DLL can compare
// the results and error numbers the caller sees.
#include <cstdio>

void RunFailingCalls(unsigned short closedPort, std::FILE* out);
