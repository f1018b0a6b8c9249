// Ctesmo and the exported data as a client uses them, built with either
// compiler against the package's import library: constructed, assigned, and
// the constructor of Microsoft's name called as that ABI calls one, `this` in
// ECX and back in EAX. Exit code 0 when all holds.
#include <stddef.h>

#include "tesmo.h"

extern "C" void* __stdcall GetModuleHandleA(const char* name);
extern "C" void* __stdcall GetProcAddress(void* module, const char* name);

int main() {
  Ctesmo first;
  Ctesmo second;
  if (&(second = first) != &second) return 1;
  alignas(Ctesmo) unsigned char storage[8];
  using Constructor = Ctesmo*(__thiscall*)(void*);
  auto construct = reinterpret_cast<Constructor>(GetProcAddress(GetModuleHandleA("tesmo.dll"), "??0Ctesmo@@QAE@XZ"));
  if (!construct) return 2;
  if (construct(storage) != reinterpret_cast<Ctesmo*>(storage)) return 3;
  return fntesmo() == 42 && ntesmo == 0 ? 0 : 4;
}
