// Ctesmo and the exported data as a client uses them, built with either
// compiler against the package's import library: constructed, assigned, and
// the constructor of Microsoft's name called as that ABI calls one (on x86
// `this` in ECX and back in EAX, on x64 in RCX and back in RAX). Exit code 0
// when all holds.
#include <stddef.h>

#include "tesmo.h"

#ifdef _WIN64
#define SYSTEM_CALL
using Constructor = Ctesmo* (*)(void*);
const char kMsvcConstructor[] = "??0Ctesmo@@QEAA@XZ";
#else
#define SYSTEM_CALL __stdcall
using Constructor = Ctesmo*(__thiscall*)(void*);
const char kMsvcConstructor[] = "??0Ctesmo@@QAE@XZ";
#endif

extern "C" void* SYSTEM_CALL GetModuleHandleA(const char* name);
extern "C" void* SYSTEM_CALL GetProcAddress(void* module, const char* name);

int main() {
  Ctesmo first;
  Ctesmo second;
  if (&(second = first) != &second) return 1;
  alignas(Ctesmo) unsigned char storage[8];
  auto construct = reinterpret_cast<Constructor>(GetProcAddress(GetModuleHandleA("tesmo.dll"), kMsvcConstructor));
  if (!construct) return 2;
  if (construct(storage) != reinterpret_cast<Ctesmo*>(storage)) return 3;
  return fntesmo() == 42 && ntesmo == 0 ? 0 : 4;
}
