// Compiled by clang as Microsoft's compiler would, for the build's Windows
// (32-bit or 64-bit), so that the test reads the member names such a client
// imports from the real header.
#define TESMO_BUILDING_DLL
#include "entry/tesmo.h"

Ctesmo::Ctesmo() {}
Ctesmo& Ctesmo::operator=(const Ctesmo&) { return *this; }
