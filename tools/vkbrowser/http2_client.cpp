// HTTP/2 over TLS as WinINet and WinHTTP speak it on Windows 10 and 11
// (Wine's never negotiate it): a Schannel handshake offering "h2,http/1.1",
// then Debian's nghttp2 client session over EncryptMessage and DecryptMessage.
// http:// URLs get HTTP/2 in the clear on the socket (prior knowledge).
// The URLs of a run are spread over the connections asked for; each
// connection sends all its requests at once and reads the responses as they
// interleave. A URL ending in "#marker" is requested with the marker field;
// pushed responses are read and printed as "pushed" lines.
#include <nghttp2/nghttp2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "digest.h"
#include "http_fetch.h"
#include "schannel_stream.h"

namespace {

constexpr std::int32_t kWindow = 16 << 20;  // per stream and for the connection: no stalls on loopback

struct Url {
  std::string host, authority, path;
  unsigned short port = 443;
  bool tls = true;
  bool marker = false;
};

// HTTP/2 in the clear: the socket's own calls.
class PlainStream final : public ByteStream {
 public:
  ~PlainStream() override {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  std::string Open(const sockaddr_in& address, int receiveSize) {
    buffer_.resize(static_cast<std::size_t>(receiveSize));
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET || connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      return "connect error=" + std::to_string(WSAGetLastError());
    return "";
  }
  bool Send(const char* bytes, std::size_t count) override {
    for (int sent; count > 0; bytes += sent, count -= static_cast<std::size_t>(sent))
      if ((sent = send(socket_, bytes, static_cast<int>(count), 0)) <= 0) return false;
    return true;
  }
  bool Receive(std::string& bytes) override {
    const int got = recv(socket_, buffer_.data(), static_cast<int>(buffer_.size()), 0);
    if (got <= 0) return false;
    bytes.append(buffer_.data(), static_cast<std::size_t>(got));
    return true;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::vector<char> buffer_;
};

bool ParseUrl(const std::string& text, Url& url) {
  url.tls = text.rfind("https://", 0) == 0;
  if (!url.tls && text.rfind("http://", 0) != 0) return false;
  url.port = url.tls ? 443 : 80;
  std::string rest = text.substr(text.find("//") + 2);
  const std::size_t hash = rest.find('#');
  if (hash != std::string::npos) {
    url.marker = rest.substr(hash + 1) == "marker";
    rest.erase(hash);
  }
  const std::size_t slash = rest.find('/');
  url.authority = rest.substr(0, slash);
  url.path = slash == std::string::npos ? "/" : rest.substr(slash);
  const std::size_t colon = url.authority.rfind(':');
  url.host = url.authority.substr(0, colon);
  if (colon != std::string::npos) {
    const int port = std::atoi(url.authority.c_str() + colon + 1);
    if (port <= 0 || port > 65535) return false;
    url.port = static_cast<unsigned short>(port);
  }
  return !url.host.empty();
}

// One response as it comes in.
struct Stream {
  FetchResult pushed;              // a pushed stream's own result
  FetchResult* result = &pushed;  // a requested stream's is the caller's
  std::string pushedPath;         // empty for a requested stream
  Sha256 digest;
  bool closed = false;
};

// Everything one connection's session callbacks see.
struct Session {
  const Options* options;
  std::vector<std::unique_ptr<Stream>> streams;
  std::string pushedLines;  // printed by the caller
  int open = 0;

  static Stream* Of(nghttp2_session* session, std::int32_t id) {
    return static_cast<Stream*>(nghttp2_session_get_stream_user_data(session, id));
  }
};

int OnHeader(nghttp2_session* session, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t nameLength,
             const std::uint8_t* value, std::size_t valueLength, std::uint8_t, void* data) {
  Session& state = *static_cast<Session*>(data);
  const std::string field(reinterpret_cast<const char*>(name), nameLength);
  const std::string text(reinterpret_cast<const char*>(value), valueLength);
  if (frame->hd.type == NGHTTP2_PUSH_PROMISE) {
    const std::int32_t promised = frame->push_promise.promised_stream_id;
    Stream* pushed = Session::Of(session, promised);
    if (!pushed) {
      state.streams.push_back(std::make_unique<Stream>());
      pushed = state.streams.back().get();
      nghttp2_session_set_stream_user_data(session, promised, pushed);
      ++state.open;
    }
    if (field == ":path") pushed->pushedPath = text;
    return 0;
  }
  Stream* stream = Session::Of(session, frame->hd.stream_id);
  // The final status, not an interim one's.
  if (stream && field == ":status" && stream->result->status < 200) stream->result->status = std::atoi(text.c_str());
  return 0;
}

int OnData(nghttp2_session* session, std::uint8_t, std::int32_t id, const std::uint8_t* bytes, std::size_t length,
           void* data) {
  Session& state = *static_cast<Session*>(data);
  if (Stream* stream = Session::Of(session, id)) {
    stream->result->size += static_cast<std::int64_t>(length);
    if (state.options->hash) stream->digest.Add(reinterpret_cast<const char*>(bytes), length);
  }
  return 0;
}

int OnClose(nghttp2_session* session, std::int32_t id, std::uint32_t error, void* data) {
  Session& state = *static_cast<Session*>(data);
  Stream* stream = Session::Of(session, id);
  if (!stream || stream->closed) return 0;
  stream->closed = true;
  --state.open;
  FetchResult& result = *stream->result;
  result.sha256 = state.options->hash ? stream->digest.HexDigest() : "-";
  if (error != NGHTTP2_NO_ERROR) result.failure = "h2-reset error=" + std::to_string(error);
  if (stream->pushedPath.empty()) return 0;
  char line[512];
  std::snprintf(line, sizeof line, "pushed path=%s status=%d size=%lld sha256=%s%s%s\n", stream->pushedPath.c_str(),
                result.status, static_cast<long long>(result.size), result.sha256.c_str(),
                result.failure.empty() ? "" : " failure=", result.failure.c_str());
  state.pushedLines += line;
  return 0;
}

// The bytes must outlive the submission (nghttp2 copies them then).
nghttp2_nv Field(std::string_view name, std::string_view value) {
  return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

// The options' extra headers as HTTP/2 fields: names in lower case.
std::vector<std::pair<std::string, std::string>> ExtraFields(const Options& options, bool marker) {
  std::vector<std::pair<std::string, std::string>> fields = {{"user-agent", "vkbrowser/1.0"}, {"accept", "*/*"}};
  if (marker) fields.emplace_back("filter_zub_tags_control", "Yen_Vmmn");
  for (const std::string& header : options.headers) {
    const std::size_t colon = header.find(':');
    std::string name = header.substr(0, colon), value = header.substr(colon + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    value.erase(0, value.find_first_not_of(' '));
    fields.emplace_back(name, value);
  }
  return fields;
}

void FailAll(const std::vector<FetchResult*>& results, const std::string& failure) {
  for (FetchResult* result : results)
    if (result->failure.empty()) result->failure = failure;
}

// Fetches `urls` (all on one server) over one connection, each into its result.
void FetchOnOneConnection(const Options& options, const std::vector<Url>& urls, const std::vector<FetchResult*>& results,
                          std::string& pushedLines) {
  sockaddr_in address{};
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(urls[0].host.c_str(), nullptr, &hints, &found) != 0 || !found) return FailAll(results, "resolve");
  address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  address.sin_port = htons(urls[0].port);
  freeaddrinfo(found);

  std::unique_ptr<ByteStream> wire;
  if (urls[0].tls) {
    auto tls = std::make_unique<SchannelStream>();
    const std::string failure = tls->Open(address, urls[0].host, std::string("\x02h2\x08http/1.1", 12), options.recvSize);
    if (!failure.empty()) return FailAll(results, failure);
    if (tls->Negotiated() != "h2") return FailAll(results, "alpn=" + (tls->Negotiated().empty() ? "-" : tls->Negotiated()));
    wire = std::move(tls);
  } else {
    auto plain = std::make_unique<PlainStream>();
    const std::string failure = plain->Open(address, options.recvSize);
    if (!failure.empty()) return FailAll(results, failure);
    wire = std::move(plain);
  }

  Session state;
  state.options = &options;
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, OnHeader);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, OnData);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, OnClose);
  nghttp2_session* session = nullptr;
  nghttp2_session_client_new(&session, callbacks, &state);
  nghttp2_session_callbacks_del(callbacks);

  const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kWindow}};
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings, 1);
  nghttp2_session_set_local_window_size(session, NGHTTP2_FLAG_NONE, 0, kWindow);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    std::vector<nghttp2_nv> fields = {Field(":method", "GET"), Field(":scheme", urls[i].tls ? "https" : "http"),
                                      Field(":authority", urls[i].authority), Field(":path", urls[i].path)};
    const auto extra = ExtraFields(options, urls[i].marker);
    for (const auto& [name, value] : extra) fields.push_back(Field(name, value));
    state.streams.push_back(std::make_unique<Stream>());
    state.streams.back()->result = results[i];
    if (nghttp2_submit_request(session, nullptr, fields.data(), fields.size(), nullptr, state.streams.back().get()) < 0)
      results[i]->failure = "h2-submit";
    else
      ++state.open;
  }

  std::string plaintext;
  std::string lost;
  for (;;) {
    // Each piece the session gives goes out in a record of its own: the preface alone first.
    const std::uint8_t* bytes = nullptr;
    for (ssize_t size; (size = nghttp2_session_mem_send(session, &bytes)) > 0;) {
      if (!wire->Send(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size))) lost = "tls-send";
    }
    if (state.open == 0 || !lost.empty()) break;
    plaintext.clear();
    if (!wire->Receive(plaintext)) {
      lost = "tls-closed";
      break;
    }
    if (nghttp2_session_mem_recv(session, reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()) < 0) {
      lost = "h2-protocol";
      break;
    }
  }
  if (lost.empty()) {
    nghttp2_session_terminate_session(session, NGHTTP2_NO_ERROR);
    const std::uint8_t* bytes = nullptr;
    for (ssize_t size; (size = nghttp2_session_mem_send(session, &bytes)) > 0;)
      wire->Send(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  }
  for (const auto& stream : state.streams)
    if (!stream->closed && stream->pushedPath.empty()) stream->result->failure = lost.empty() ? "h2-open" : lost;
  pushedLines += state.pushedLines;
  nghttp2_session_del(session);
}

}  // namespace

std::vector<FetchResult> FetchWithHttp2(const Options& options, const std::vector<std::string>& urls,
                                        std::string& pushedLines) {
  std::vector<FetchResult> results(urls.size());
  const std::size_t connections = std::max<std::size_t>(1, std::min<std::size_t>(options.connections, urls.size()));
  // Connection k gets URLs k, k + n, k + 2n...: all of one server.
  std::vector<std::vector<Url>> parsed(connections);
  std::vector<std::vector<FetchResult*>> slots(connections);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    Url url;
    if (!ParseUrl(urls[i], url)) {
      results[i].failure = "bad-url";
      continue;
    }
    const std::size_t k = i % connections;
    if (!parsed[k].empty() && parsed[k][0].authority != url.authority) {
      results[i].failure = "h2-other-server";
      continue;
    }
    parsed[k].push_back(url);
    slots[k].push_back(&results[i]);
  }
  std::mutex lock;
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < connections; ++k) {
    if (parsed[k].empty()) continue;
    threads.emplace_back([&, k] {
      std::string pushed;
      FetchOnOneConnection(options, parsed[k], slots[k], pushed);
      std::lock_guard<std::mutex> guard(lock);
      pushedLines += pushed;
    });
  }
  for (std::thread& thread : threads) thread.join();
  return results;
}
