// Heap bytes attributable to one HTTP/2 security context under hostile
// traffic fed through the TLS replacements, for each bound the HTTP/2 reader
// keeps: live bytes are counted by this program's own global operator new
// and delete, taken before the context's first call and after each
// EncryptMessage or DecryptMessage. The real calls are stand-ins that leave
// the plaintext as it is, so only the interception's own memory shows.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "counting_heap.h"
#include "frames.h"
#include "http2/client_preface.h"
#include "http2/connection.h"
#include "intercept/tls/context_table.h"
#include "intercept/tls/real_calls.h"
#include "intercept/tls/replacements.h"

namespace {

SECURITY_STATUS SEC_ENTRY Encrypted(PCtxtHandle, ULONG, PSecBufferDesc, ULONG) { return SEC_E_OK; }
// The data buffer already holds the plaintext "decrypted".
SECURITY_STATUS SEC_ENTRY Decrypted(PCtxtHandle, PSecBufferDesc, ULONG, ULONG*) { return SEC_E_OK; }
SECURITY_STATUS SEC_ENTRY Deleted(PCtxtHandle) { return SEC_E_OK; }

constexpr std::size_t kChunk = 16 * 1024;
constexpr std::size_t kTotal = 4u << 20;  // per class: far past every bound the reader has

void Call(CtxtHandle context, std::string& plaintext, bool encrypt) {
  SecBuffer buffer{static_cast<ULONG>(plaintext.size()), SECBUFFER_DATA, &plaintext[0]};
  SecBufferDesc message{SECBUFFER_VERSION, 1, &buffer};
  if (encrypt)
    Hook_EncryptMessage(&context, 0, &message, 0);
  else
    Hook_DecryptMessage(&context, &message, 0, nullptr);
}

// A literal field with incremental indexing and a new name: it goes into the table.
std::string Indexed(const std::string& name, const std::string& value) {
  return std::string(1, '\x40') + HpackInteger(static_cast<std::uint32_t>(name.size()), 7, 0) + name +
         HpackInteger(static_cast<std::uint32_t>(value.size()), 7, 0) + value;
}

// Fields of about 100 bytes, without indexing, to fill `size` bytes of a block.
std::string Fields(std::size_t size) {
  std::string block;
  while (block.size() + 110 < size) block += HpackLiteral("x-field", std::string(100, 'v'));
  return block;
}

// The n-th step of a class: the client's plaintext, then the server's (either may be empty).
struct Step {
  std::string sent, received;
};

struct Peers {
  HpackEncoder client, server;
  std::string Request(std::uint32_t stream, std::size_t padding = 0) {
    return HeadersFrame(stream, client.Block(GetFields("/stream/" + std::to_string(stream), "media.example",
                                                       {{"x-pad", std::string(padding, 'p')}})),
                        true);
  }
};

struct TrafficClass {
  const char* name;
  std::function<Step(std::size_t, Peers&)> step;
};

const std::string kOpening = std::string(kClientPreface) + SettingsFrame();
const std::string kServerOpening = SettingsFrame() + SettingsAck();

const TrafficClass kClasses[] = {
    {"request block in endless CONTINUATION frames",
     [](std::size_t n, Peers& peers) {
       if (n == 0)
         return Step{kOpening + HeadersFrame(1, peers.client.Block(GetFields("/a")), true, false), kServerOpening};
       return Step{ContinuationFrame(1, Fields(kChunk - 9), false), ""};
     }},
    {"response block in endless CONTINUATION frames",
     [](std::size_t n, Peers& peers) {
       if (n == 0)
         return Step{kOpening + peers.Request(1),
                     kServerOpening + HeadersFrame(1, peers.server.Block(StatusFields(200)), false, false)};
       return Step{"", ContinuationFrame(1, Fields(kChunk - 9), false)};
     }},
    {"4 GiB table setting, table filled forever",
     [](std::size_t n, Peers& peers) {
       if (n == 0)
         return Step{std::string(kClientPreface) + SettingsFrame({{1, 0xFFFFFFFFu}}) + peers.Request(1),
                     kServerOpening};
       std::string blocks;
       std::string block = n == 1 ? HpackTableSizeUpdate(HeaderBlockDecoder::kMaxTableSize) : "";
       for (std::size_t i = 0; block.size() + 200 < kChunk - 9; ++i)
         block += Indexed("x-fill-" + std::to_string(n) + "-" + std::to_string(i), std::string(90, 'f'));
       return Step{"", HeadersFrame(1, block)};
     }},
    {"table packed with the smallest entries",
     [](std::size_t n, Peers& peers) {
       if (n == 0)
         return Step{std::string(kClientPreface) + SettingsFrame({{1, 65536}}) + peers.Request(1), kServerOpening};
       std::string block = n == 1 ? HpackTableSizeUpdate(HeaderBlockDecoder::kMaxTableSize) : "";
       while (block.size() < kChunk - 9) block += std::string("\x41\x00", 2);
       return Step{"", HeadersFrame(1, block)};
     }},
    {"streams never answered (a 1 KiB request each)",
     [](std::size_t n, Peers& peers) {
       std::string requests = n == 0 ? kOpening : "";
       for (std::uint32_t i = 0; requests.size() < kChunk; ++i)
         requests += peers.Request(static_cast<std::uint32_t>(1 + 2 * (n * 16 + i)), 1000);
       return Step{requests, n == 0 ? kServerOpening : ""};
     }},
    {"pushed streams never answered",
     [](std::size_t n, Peers& peers) {
       std::string promises = n == 0 ? kServerOpening : "";
       for (std::uint32_t i = 0; promises.size() < kChunk; ++i) {
         const std::uint32_t promised = static_cast<std::uint32_t>(2 * (n * 64 + i + 1));
         const std::string id = {static_cast<char>(promised >> 24), static_cast<char>(promised >> 16),
                                 static_cast<char>(promised >> 8), static_cast<char>(promised)};
         promises += FrameBytes(FrameType::PushPromise, kEndHeaders, 1,
                                id + peers.server.Block(GetFields("/pushed/" + std::to_string(promised))));
       }
       return Step{n == 0 ? kOpening + peers.Request(1) : "", promises};
     }},
    {"frames of the largest size (16 MiB DATA, unknown)",
     [](std::size_t n, Peers& peers) {
       if (n == 0)
         return Step{kOpening + peers.Request(1),
                     kServerOpening + HeadersFrame(1, peers.server.Block(StatusFields(200)))};
       // A DATA frame of the followed stream, then a frame of an unknown type, each 2^24 - 1 bytes long.
       constexpr std::size_t kFrame = (1u << 24) - 1;
       const std::string headers[2] = {std::string("\xFF\xFF\xFF\x00\x00\x00\x00\x00\x01", 9),
                                       std::string("\xFF\xFF\xFF\xFA\x00\x00\x00\x00\x00", 9)};
       std::string piece;
       for (std::size_t at = (n - 1) * kChunk, end = at + kChunk; at < end; ++at) {
         const std::size_t frame = at / (9 + kFrame), offset = at % (9 + kFrame);
         if (frame > 1) break;
         piece += offset < 9 ? headers[frame][offset] : frame == 0 ? 'd' : 'u';
       }
       return Step{"", piece.empty() ? DataFrame(3, std::string(kChunk - 9, 'x')) : piece};
     }},
};

struct Figures {
  long long peak = 0;      // at most, within a call
  long long mostHeld = 0;  // at most, between calls
  long long held = 0;      // after the last call
  long long afterDelete = 0;
  bool abandoned = false;
};

// Feeds one class to a fresh context; bytes counted from just before its first call.
Figures Measure(const TrafficClass& traffic, CtxtHandle context) {
  Figures figures;
  Peers peers;  // the peers' encoders allocate with malloc: not counted
  const long long before = liveBytes;
  for (std::size_t n = 0; n * kChunk < kTotal; ++n) {
    const long long held = liveBytes - before;
    Step step = traffic.step(n, peers);  // the caller's bytes, not the context's
    const long long withStep = liveBytes;
    peakBytes = withStep;
    if (!step.sent.empty()) Call(context, step.sent, true);
    if (!step.received.empty()) Call(context, step.received, false);
    figures.peak = std::max(figures.peak, held + peakBytes - withStep);
    figures.held = held + liveBytes - withStep;
    figures.mostHeld = std::max(figures.mostHeld, figures.held);
  }
  SharedContext entry = contextTable.Find(KeyOf(context));
  figures.abandoned = entry && entry->protocol == ContextEntry::Protocol::Http2 && !entry->http2;
  entry.reset();
  Hook_DeleteSecurityContext(&context);
  figures.afterDelete = liveBytes - before;
  return figures;
}

}  // namespace

int main() {
  Real_EncryptMessage = Encrypted;
  Real_DecryptMessage = Decrypted;
  Real_DeleteSecurityContext = Deleted;
  // Once-only allocations (the advertising-host list, the marker name) are made here, not charged to a class.
  {
    Peers peers;
    CtxtHandle warmUp{1, 1};
    std::string sent = kOpening + peers.Request(1);
    std::string received = kServerOpening;
    Call(warmUp, sent, true);
    Call(warmUp, received, false);
    Hook_DeleteSecurityContext(&warmUp);
  }

  std::printf("heap bytes of one HTTP/2 context, %zu KiB fed per class in %zu KiB calls\n", kTotal >> 10,
              kChunk >> 10);
  std::printf("%-50s %10s %10s %10s %12s %s\n", "traffic", "peak", "most held", "held", "after delete", "");
  std::uintptr_t lower = 100;
  for (const TrafficClass& traffic : kClasses) {
    const Figures figures = Measure(traffic, CtxtHandle{++lower, 7});
    std::printf("%-50s %10lld %10lld %10lld %12lld %s\n", traffic.name, figures.peak, figures.mostHeld, figures.held,
                figures.afterDelete, figures.abandoned ? "abandoned" : "followed");
  }

  // Per stream: a connection with every stream it may follow waiting.
  Peers peers;
  CtxtHandle context{999, 7};
  const long long before = liveBytes;
  std::string start = kOpening, received = kServerOpening;
  Call(context, start, true);
  Call(context, received, false);
  const long long connection = liveBytes - before;
  long long held = connection;
  for (std::uint32_t i = 0; i < kMaxFollowedStreams; ++i) {
    std::string request = peers.Request(1 + 2 * i, 1000);
    const long long withRequest = liveBytes;
    Call(context, request, true);
    held += liveBytes - withRequest;
  }
  const long long full = held;
  Hook_DeleteSecurityContext(&context);
  std::printf("\none context: %lld bytes once both sides opened (the two decoders: the most of it);\n", connection);
  std::printf("%zu streams waiting with a request of about 1.1 KiB each: %lld bytes, %lld per stream\n",
              kMaxFollowedStreams, full, (full - connection) / static_cast<long long>(kMaxFollowedStreams));
  std::printf("bounds: %zu streams, %u-byte tables, %zu-byte decoder budget, %zu unacknowledged SETTINGS\n",
              kMaxFollowedStreams, HeaderBlockDecoder::kMaxTableSize, HeaderBlockDecoder::kMemoryBudget,
              kMaxPendingSettings);
  return 0;
}
