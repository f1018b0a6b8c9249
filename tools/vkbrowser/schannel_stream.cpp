#include "schannel_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// secur32's exports, found once its module is loaded.
struct Secur32 {
  ACQUIRE_CREDENTIALS_HANDLE_FN_W acquireCredentials = nullptr;
  FREE_CREDENTIALS_HANDLE_FN freeCredentials = nullptr;
  INITIALIZE_SECURITY_CONTEXT_FN_W initializeContext = nullptr;
  QUERY_CONTEXT_ATTRIBUTES_FN_W queryAttributes = nullptr;
  FREE_CONTEXT_BUFFER_FN freeBuffer = nullptr;
  ENCRYPT_MESSAGE_FN encrypt = nullptr;
  DECRYPT_MESSAGE_FN decrypt = nullptr;
  DELETE_SECURITY_CONTEXT_FN deleteContext = nullptr;
  bool loaded = false;
};

template <class Function>
void Find(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Secur32& Functions() {
  static const Secur32 functions = [] {
    Secur32 f;
    HMODULE module = LoadLibraryA("secur32.dll");
    if (!module) return f;
    Find(module, "AcquireCredentialsHandleW", f.acquireCredentials);
    Find(module, "FreeCredentialsHandle", f.freeCredentials);
    Find(module, "InitializeSecurityContextW", f.initializeContext);
    Find(module, "QueryContextAttributesW", f.queryAttributes);
    Find(module, "FreeContextBuffer", f.freeBuffer);
    Find(module, "EncryptMessage", f.encrypt);
    Find(module, "DecryptMessage", f.decrypt);
    Find(module, "DeleteSecurityContext", f.deleteContext);
    f.loaded = f.acquireCredentials && f.freeCredentials && f.initializeContext && f.queryAttributes &&
               f.freeBuffer && f.encrypt && f.decrypt && f.deleteContext;
    return f;
  }();
  return functions;
}

std::string Failure(const char* what, long code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(code));
  return std::string(what) + " status=" + hex;
}

// SEC_APPLICATION_PROTOCOLS with one ALPN list, as the bytes Schannel reads.
std::vector<unsigned char> AlpnBuffer(const std::string& protocols) {
  const std::size_t listOffset = offsetof(SEC_APPLICATION_PROTOCOL_LIST, ProtocolList);
  const std::size_t listsSize = listOffset + protocols.size();
  std::vector<unsigned char> bytes(offsetof(SEC_APPLICATION_PROTOCOLS, ProtocolLists) + listsSize);
  auto* all = reinterpret_cast<SEC_APPLICATION_PROTOCOLS*>(bytes.data());
  all->ProtocolListsSize = static_cast<unsigned long>(listsSize);
  all->ProtocolLists[0].ProtoNegoExt = SecApplicationProtocolNegotiationExt_ALPN;
  all->ProtocolLists[0].ProtocolListSize = static_cast<unsigned short>(protocols.size());
  std::memcpy(all->ProtocolLists[0].ProtocolList, protocols.data(), protocols.size());
  return bytes;
}

constexpr unsigned long kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                        ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

}  // namespace

SchannelStream::~SchannelStream() {
  const Secur32& sspi = Functions();
  if (haveContext_) sspi.deleteContext(&context_);
  if (haveCredentials_) sspi.freeCredentials(&credentials_);
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
}

bool SchannelStream::SendRaw(const char* bytes, std::size_t count) {
  while (count > 0) {
    int sent = send(socket_, bytes, static_cast<int>(std::min<std::size_t>(count, 1 << 20)), 0);
    if (sent <= 0) return false;
    bytes += sent;
    count -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool SchannelStream::ReceiveMore() {
  std::vector<char> buffer(static_cast<std::size_t>(receiveSize_));
  int got = recv(socket_, buffer.data(), static_cast<int>(buffer.size()), 0);
  if (got <= 0) return false;
  incoming_.append(buffer.data(), static_cast<std::size_t>(got));
  return true;
}

std::string SchannelStream::Open(const sockaddr_in& address, const std::string& host, const std::string& alpn,
                                 int receiveSize) {
  receiveSize_ = receiveSize;
  const Secur32& sspi = Functions();
  if (!sspi.loaded) return "secur32-missing";
  socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET || connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return "connect error=" + std::to_string(WSAGetLastError());

  SCHANNEL_CRED credentials{};
  credentials.dwVersion = SCHANNEL_CRED_VERSION;
  credentials.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  TimeStamp expiry;
  SECURITY_STATUS status = sspi.acquireCredentials(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                                   nullptr, &credentials, nullptr, nullptr, &credentials_, &expiry);
  if (status != SEC_E_OK) return Failure("acquire-credentials", status);
  haveCredentials_ = true;

  std::wstring target(host.begin(), host.end());
  std::vector<unsigned char> protocols = AlpnBuffer(alpn);
  bool first = true;
  for (;;) {
    SecBuffer in[2] = {{0, SECBUFFER_EMPTY, nullptr}, {0, SECBUFFER_EMPTY, nullptr}};
    if (first) {
      in[0] = {static_cast<unsigned long>(protocols.size()), SECBUFFER_APPLICATION_PROTOCOLS, protocols.data()};
    } else {
      in[0] = {static_cast<unsigned long>(incoming_.size()), SECBUFFER_TOKEN, incoming_.data()};
    }
    SecBufferDesc inDesc{SECBUFFER_VERSION, first ? 1ul : 2ul, in};
    SecBuffer out = {0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    unsigned long attributes = 0;
    status = sspi.initializeContext(&credentials_, first ? nullptr : &context_, target.data(), kContextFlags, 0, 0,
                                    &inDesc, 0, &context_, &outDesc, &attributes, &expiry);
    first = false;
    haveContext_ = true;
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      if (!ReceiveMore()) return "handshake-closed";
      continue;
    }
    if (out.pvBuffer) {
      const bool sent = SendRaw(static_cast<const char*>(out.pvBuffer), out.cbBuffer);
      sspi.freeBuffer(out.pvBuffer);
      if (!sent) return "handshake-send";
    }
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) return Failure("handshake", status);
    // What the call left unread is the start of the next message.
    if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 && inDesc.cBuffers == 2)
      incoming_.erase(0, incoming_.size() - in[1].cbBuffer);
    else if (inDesc.cBuffers == 2)
      incoming_.clear();
    if (status == SEC_E_OK) break;
    if (incoming_.empty() && !ReceiveMore()) return "handshake-closed";
  }

  SecPkgContext_ApplicationProtocol chosen{};
  if (sspi.queryAttributes(&context_, SECPKG_ATTR_APPLICATION_PROTOCOL, &chosen) == SEC_E_OK &&
      chosen.ProtoNegoStatus == SecApplicationProtocolNegotiationStatus_Success)
    negotiated_.assign(reinterpret_cast<const char*>(chosen.ProtocolId), chosen.ProtocolIdSize);
  SecPkgContext_StreamSizes sizes{};
  status = sspi.queryAttributes(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes);
  if (status != SEC_E_OK) return Failure("stream-sizes", status);
  header_ = sizes.cbHeader;
  trailer_ = sizes.cbTrailer;
  maximumMessage_ = sizes.cbMaximumMessage;
  return "";
}

bool SchannelStream::Send(const char* bytes, std::size_t count) {
  const Secur32& sspi = Functions();
  std::vector<char> record;
  while (count > 0) {
    const unsigned long size = static_cast<unsigned long>(std::min<std::size_t>(count, maximumMessage_));
    record.assign(header_ + size + trailer_, '\0');
    std::memcpy(record.data() + header_, bytes, size);
    SecBuffer buffers[4] = {{header_, SECBUFFER_STREAM_HEADER, record.data()},
                            {size, SECBUFFER_DATA, record.data() + header_},
                            {trailer_, SECBUFFER_STREAM_TRAILER, record.data() + header_ + size},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
    if (sspi.encrypt(&context_, 0, &message, 0) != SEC_E_OK) return false;
    if (!SendRaw(record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer)) return false;
    bytes += size;
    count -= size;
  }
  return true;
}

bool SchannelStream::Receive(std::string& plaintext) {
  const Secur32& sspi = Functions();
  for (;;) {
    if (!incoming_.empty()) {
      SecBuffer buffers[4] = {{static_cast<unsigned long>(incoming_.size()), SECBUFFER_DATA, incoming_.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = sspi.decrypt(&context_, &message, 0, nullptr);
      if (status == SEC_E_OK) {
        std::size_t extra = 0;
        for (const SecBuffer& buffer : buffers) {
          if (buffer.BufferType == SECBUFFER_DATA)
            plaintext.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
          if (buffer.BufferType == SECBUFFER_EXTRA) extra = buffer.cbBuffer;
        }
        incoming_.erase(0, incoming_.size() - extra);
        return true;
      }
      if (status != SEC_E_INCOMPLETE_MESSAGE) return false;  // closed (SEC_I_CONTEXT_EXPIRED) or broken
    }
    if (!ReceiveMore()) return false;
  }
}
