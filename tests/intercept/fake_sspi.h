#pragma once
// Test doubles behind the Real_ SSPI pointers. EncryptMessage records the
// plaintext it was handed and scrambles the data buffer in place, as the real
// call does; DecryptMessage leaves the message as the script says the real
// call leaves it. Both answer the scripted status and error number.
#include <string>
#include <vector>

#include "intercept/tls/real_calls.h"

class FakeSspi {
 public:
  FakeSspi();
  ~FakeSspi();
  FakeSspi(const FakeSspi&) = delete;
  FakeSspi& operator=(const FakeSspi&) = delete;

  SECURITY_STATUS status = SEC_E_OK;  // what the next calls answer
  DWORD errorAfter = 0;               // the error number the calls leave
  // EncryptMessage answers without looking at the message, as the real one
  // does for a handle it does not know.
  bool refuses = false;
  // DecryptMessage: the buffers it leaves in the message (as many as the
  // caller gave); while empty, the message stays as it is.
  std::vector<SecBuffer> decrypted;

  bool recordCalls = true;             // false: records nothing, and so allocates nothing
  std::vector<std::string> encrypted;  // plaintext handed to each EncryptMessage
  std::vector<CtxtHandle> deleted;

  static FakeSspi* current;

 private:
  EncryptMessageFunction savedEncrypt;
  DecryptMessageFunction savedDecrypt;
  DeleteSecurityContextFunction savedDelete;
};
