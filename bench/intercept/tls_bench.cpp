// What the TLS interception adds to a DecryptMessage call on a security
// context whose response has been checked (the whole cost of a large HTTPS
// download), over a stand-in that decrypts at once, and through the hook
// installed on secur32.dll itself. Prints medians of seven rounds.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "entry/tesmo_factory.h"
#include "intercept/tls/context_table.h"
#include "intercept/tls/real_calls.h"
#include "intercept/tls/replacements.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rounds = 7, Calls = 2000000;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string record(16384, 'v');

// Leaves one TLS record's plaintext in the data buffer, as a successful call does.
SECURITY_STATUS SEC_ENTRY InstantDecrypt(PCtxtHandle, PSecBufferDesc message, ULONG, ULONG*) {
  message->pBuffers[1].BufferType = SECBUFFER_DATA;
  message->pBuffers[1].cbBuffer = static_cast<ULONG>(record.size());
  message->pBuffers[1].pvBuffer = &record[0];
  return SEC_E_OK;
}

template <class Decrypt>
double TimeCalls(Decrypt decrypt, CtxtHandle context, int calls) {
  SecBuffer buffers[4] = {};
  SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) decrypt(&context, &message, 0, nullptr);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

void MarkChecked(CtxtHandle context) {
  ConnectionRecord& record = contextTable.GetOrCreate(KeyOf(context))->record;
  record.exchange.requestText = "GET /big.mp4 HTTP/1.1\r\nHost: a\r\n\r\n";
  record.exchange.videoChecked = true;
  record.state = Idle;
}

}  // namespace

int main() {
  const CtxtHandle context{0x1234, 0x5678};
  DecryptMessageFunction saved = Real_DecryptMessage;
  Real_DecryptMessage = InstantDecrypt;
  MarkChecked(context);
  std::vector<double> instant, intercepted;
  for (int round = 0; round < Rounds; ++round) {
    instant.push_back(TimeCalls(InstantDecrypt, context, Calls));
    intercepted.push_back(TimeCalls(Hook_DecryptMessage, context, Calls));
  }
  Real_DecryptMessage = saved;
  std::printf("DecryptMessage replacement over an instant function, checked context: %.1f ns added per call\n",
              Median(intercepted) - Median(instant));

  // The real function answers an empty handle at once; through the installed
  // hook that call also pays the jump, the trampoline and the status check.
  const CtxtHandle empty{0, 0};
  HMODULE secur32 = LoadLibraryA("secur32.dll");
  auto decrypt = reinterpret_cast<DecryptMessageFunction>(
      reinterpret_cast<void*>(GetProcAddress(secur32, "DecryptMessage")));
  TesmoFactory& factory = TesmoFactory::instance();
  std::vector<double> plain, hooked;
  for (int round = 0; round < Rounds; ++round) {
    plain.push_back(TimeCalls(decrypt, empty, Calls / 10));
    factory.StartHook();
    hooked.push_back(TimeCalls(decrypt, empty, Calls / 10));
    factory.StopHook();
  }
  std::printf("secur32 DecryptMessage, empty handle: %.1f ns unhooked, %.1f ns hooked, %.1f ns added\n",
              Median(plain), Median(hooked), Median(hooked) - Median(plain));
  return 0;
}
