#pragma once
// TLS over a blocking socket with Schannel, driven by hand as a browser's
// own HTTP stack drives it: the handshake through InitializeSecurityContext,
// offering ALPN protocols, then application data through EncryptMessage and
// DecryptMessage. secur32.dll is loaded on first use, as WinINet loads it,
// and its functions are called through their exports (the ones tesmo.dll
// intercepts). The server's certificate is not checked: test servers make
// their own.
#include <winsock2.h>
#include <windows.h>
#define SECURITY_WIN32
// after windows.h, which they need
#include <schannel.h>
#include <sspi.h>

#include <string>

// A connection's bytes, in the clear or through TLS.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Sends all of `bytes`.
  virtual bool Send(const char* bytes, std::size_t count) = 0;
  // Appends what comes next to `bytes`; false once the stream has ended or failed.
  virtual bool Receive(std::string& bytes) = 0;
};

class SchannelStream final : public ByteStream {
 public:
  SchannelStream() = default;
  ~SchannelStream() override;
  SchannelStream(const SchannelStream&) = delete;
  SchannelStream& operator=(const SchannelStream&) = delete;

  // Connects and shakes hands offering `alpn` (the protocol list in its wire
  // form); "" on success, else what failed.
  std::string Open(const sockaddr_in& address, const std::string& host, const std::string& alpn,
                   int receiveSize);
  // The protocol the server chose ("" when none).
  std::string Negotiated() const { return negotiated_; }
  // Encrypts and sends all of `bytes`, one EncryptMessage per record.
  bool Send(const char* bytes, std::size_t count) override;
  // Appends the plaintext of the next record.
  bool Receive(std::string& plaintext) override;

 private:
  bool ReceiveMore();
  bool SendRaw(const char* bytes, std::size_t count);

  SOCKET socket_ = INVALID_SOCKET;
  CredHandle credentials_{};
  CtxtHandle context_{};
  bool haveCredentials_ = false, haveContext_ = false;
  std::string incoming_;         // ciphertext not decrypted yet
  std::string negotiated_;
  unsigned long header_ = 0, trailer_ = 0, maximumMessage_ = 0;
  int receiveSize_ = 65536;
};
