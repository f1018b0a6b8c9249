#include "fake_sspi.h"

#include <algorithm>

FakeSspi* FakeSspi::current = nullptr;

namespace {

SECURITY_STATUS SEC_ENTRY FakeEncrypt(PCtxtHandle, ULONG, PSecBufferDesc message, ULONG) {
  FakeSspi& fake = *FakeSspi::current;
  for (ULONG i = 0; !fake.refuses && message && message->pBuffers && i < message->cBuffers; ++i) {
    SecBuffer& buffer = message->pBuffers[i];
    if ((buffer.BufferType & ~SECBUFFER_ATTRMASK) != SECBUFFER_DATA || !buffer.pvBuffer) continue;
    char* bytes = static_cast<char*>(buffer.pvBuffer);
    if (fake.recordCalls) fake.encrypted.emplace_back(bytes, buffer.cbBuffer);
    std::transform(bytes, bytes + buffer.cbBuffer, bytes, [](char c) { return static_cast<char>(c ^ 0x5A); });
    break;
  }
  SetLastError(fake.errorAfter);
  return fake.status;
}

SECURITY_STATUS SEC_ENTRY FakeDecrypt(PCtxtHandle, PSecBufferDesc message, ULONG, ULONG*) {
  FakeSspi& fake = *FakeSspi::current;
  for (ULONG i = 0; message && message->pBuffers && i < message->cBuffers && i < fake.decrypted.size(); ++i)
    message->pBuffers[i] = fake.decrypted[i];
  SetLastError(fake.errorAfter);
  return fake.status;
}

SECURITY_STATUS SEC_ENTRY FakeDelete(PCtxtHandle context) {
  FakeSspi& fake = *FakeSspi::current;
  if (context && fake.recordCalls) fake.deleted.push_back(*context);
  SetLastError(fake.errorAfter);
  return fake.status;
}

}  // namespace

FakeSspi::FakeSspi()
    : savedEncrypt(Real_EncryptMessage), savedDecrypt(Real_DecryptMessage), savedDelete(Real_DeleteSecurityContext) {
  current = this;
  Real_EncryptMessage = FakeEncrypt;
  Real_DecryptMessage = FakeDecrypt;
  Real_DeleteSecurityContext = FakeDelete;
}

FakeSspi::~FakeSspi() {
  Real_EncryptMessage = savedEncrypt;
  Real_DecryptMessage = savedDecrypt;
  Real_DeleteSecurityContext = savedDelete;
  current = nullptr;
}
