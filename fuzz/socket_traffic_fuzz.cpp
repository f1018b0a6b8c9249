// One socket's traffic through the replacement functions, with doubles behind
// the Real_ pointers that answer as the input says. After every call: the
// caller got the real result and error number, the record stays within its
// bounds, and every record that reached the ring reads back as a JSON object
// of exactly the five members.
//
// Input: operations until the input ends, each an operation byte (kind = byte
// % 7: connect, WSAConnect, send, recv, WSASend, WSARecv, closesocket; bit 4:
// two buffers; bit 5: no received-count variable), an outcome byte (% 5: the
// double takes or hands out everything, a part, would block, is pending,
// fails; bits 3 to 5: the part's size; bits 6 and 7: the error number left
// after a call that worked), then per kind:
//   send, WSASend: payload, u16 split point of the two buffers
//   recv, WSARecv: payload (what arrives), u16 first-buffer length (0: the payload's size)
// A payload is a u16 length, those bytes, and a u8 repeat count (sent 1 + count times).
#include <json/json.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "byte_reader.h"
#include "check.h"
#include "http/request_analysis.h"
#include "intercept/winsock/connection_table.h"
#include "intercept/winsock/replacements.h"
#include "marker_reference.h"
#include "report_capture.h"

namespace {

constexpr SOCKET Socket = 0x5eed;
constexpr std::size_t MaxPayload = 256 * 1024;
constexpr char TaskId[] = "fuzz-task";

// What the double does on its call, and what it saw.
struct Answer {
  enum Kind { Whole, Part, WouldBlock, Pending, Failure };
  Kind kind = Whole;
  std::size_t part = 0;  // for Part: the most bytes taken or handed out
  int errorAfter = 0;    // the error number reported after a call that worked
  int error = 0;         // the error number the double left, as the caller must see it
  bool called = false;
  int result = 0;
  std::string incoming;  // what a receive hands out
  std::string seen;      // what a send put on the wire
  const void* buffer = nullptr;
};
Answer answer;

bool Fails() { return answer.kind >= Answer::WouldBlock; }

int Finish(int result) {
  answer.called = true;
  if (Fails()) {
    answer.error = answer.kind == Answer::WouldBlock ? WSAEWOULDBLOCK
                   : answer.kind == Answer::Pending  ? WSA_IO_PENDING
                                                     : 10054;
    result = SOCKET_ERROR;
  } else {
    answer.error = answer.errorAfter;
  }
  answer.result = result;
  WSASetLastError(answer.error);
  return result;
}

std::size_t Taken(std::size_t length) { return answer.kind == Answer::Part ? std::min(length, answer.part) : length; }

int WSAAPI DoubleConnect(SOCKET, const sockaddr*, int) { return Finish(0); }
int WSAAPI DoubleWSAConnect(SOCKET, const sockaddr*, int, LPWSABUF, LPWSABUF, LPQOS, LPQOS) { return Finish(0); }
int WSAAPI DoubleCloseSocket(SOCKET) { return Finish(0); }

int WSAAPI DoubleSend(SOCKET, const char* buffer, int length, int) {
  answer.buffer = buffer;
  answer.seen.assign(buffer, static_cast<std::size_t>(length));
  return Finish(Fails() ? 0 : static_cast<int>(Taken(static_cast<std::size_t>(length))));
}

int WSAAPI DoubleRecv(SOCKET, char* buffer, int length, int) {
  answer.buffer = buffer;
  std::size_t given =
      Fails() ? 0 : Taken(std::min(answer.incoming.size(), static_cast<std::size_t>(std::max(length, 0))));
  std::memcpy(buffer, answer.incoming.data(), given);
  return Finish(static_cast<int>(given));
}

int WSAAPI DoubleWSASend(SOCKET, LPWSABUF buffers, DWORD count, DWORD* sent, DWORD, LPWSAOVERLAPPED,
                         LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  answer.buffer = buffers;
  DWORD total = 0;
  for (DWORD i = 0; i < count; ++i) total += buffers[i].len;
  if (sent && !Fails()) *sent = static_cast<DWORD>(Taken(total));
  return Finish(0);
}

int WSAAPI DoubleWSARecv(SOCKET, LPWSABUF buffers, DWORD count, DWORD* received, DWORD*, LPWSAOVERLAPPED,
                         LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  answer.buffer = buffers;
  if (Fails()) return Finish(0);
  std::size_t left = Taken(answer.incoming.size()), at = 0;
  for (DWORD i = 0; i < count && left > 0; ++i) {
    std::size_t given = std::min<std::size_t>(left, buffers[i].len);
    std::memcpy(buffers[i].buf, answer.incoming.data() + at, given);
    at += given;
    left -= given;
  }
  if (received) *received = static_cast<DWORD>(at);
  return Finish(0);
}

// Every record waiting in the run's own ring (report_capture.h), each checked.
std::size_t recordsRead = 0;
void CheckRecords(ReportCapture& capture) {
  for (const std::string& text : capture.TakeAll()) {
    Json::Value record;
    FUZZ_CHECK(ParseRecord(text, record));
    FUZZ_CHECK(record["TaskID"].asString() == TaskId);
    const std::string fileSize = record["FileSize"].asString();
    FUZZ_CHECK(fileSize == "-1" ||
               (!fileSize.empty() && fileSize.find_first_not_of("0123456789") == std::string::npos));
    const std::string url = record["DownloadUrl"].asString();
    FUZZ_CHECK(url.empty() || url.compare(0, 4, "GET ") == 0);
    ++recordsRead;
  }
}

std::size_t peakFootprint = 0;

// The response side (parser, header text) lives inside the entry; only the strings reach the heap.
std::size_t Footprint(const ConnectionEntry& entry) {
  const ConnectionRecord& record = entry.record;
  return sizeof entry + record.exchange.requestText.capacity() + record.pendingText.capacity();
}

void CheckRecordBounds() {
  EntryRef entry = connectionTable.Find(Socket);
  if (!entry) return;
  const ConnectionRecord& record = entry->record;
  FUZZ_CHECK(record.exchange.requestText.capacity() <= kMaxRequestTextLength);
  FUZZ_CHECK(record.pendingText.capacity() <= kMaxRequestTextLength);
  FUZZ_CHECK(record.response.Body().size() <= ResponseReader::kBodyLimit);
  peakFootprint = std::max(peakFootprint, Footprint(*entry));
}

void ReportFigures() {
  std::fprintf(stderr, "figures: %zu records read back; peak record footprint %zu bytes\n", recordsRead, peakFootprint);
}

std::string Payload(ByteReader& input) {
  std::string piece = input.Bytes(input.U16());
  std::size_t repeats = 1 + input.U8();
  std::string payload;
  while (repeats-- > 0 && payload.size() + piece.size() <= MaxPayload) payload += piece;
  return payload;
}

// What the socket sent so far, as the marker's removal must see it, and
// whether its first bytes made it a TLS socket, whose sends go out as they are.
struct Sending {
  MarkerReference marker;
  bool sentBefore = false;
  bool ciphertext = false;

  void WentOut(const std::string& bytes, std::size_t count) {
    if (count == 0) return;
    if (!sentBefore)
      ciphertext = count >= 3 && bytes[0] == 0x16 && bytes[1] == 0x03 && static_cast<unsigned char>(bytes[2]) <= 4;
    sentBefore = true;
    marker.WentOut(bytes, count);
  }
};
Sending sending;

void Call(ByteReader& input) {
  const std::uint8_t operation = input.U8();
  const std::uint8_t outcome = input.U8();
  answer = Answer();
  answer.kind = static_cast<Answer::Kind>(outcome % 5);
  answer.part = 1 + (outcome >> 3) % 8 * 193;
  static const int ErrorsAfter[] = {0, 0, WSAEWOULDBLOCK, 10054};
  answer.errorAfter = ErrorsAfter[outcome >> 6];
  const bool twoBuffers = operation & 0x10;
  WSASetLastError(0x7e57);  // what the caller's thread held before: never what it reads after

  static const sockaddr address{};
  int result = 0;
  switch (operation % 7) {
    case 0:
      result = Hook_connect(Socket, &address, sizeof address);
      break;
    case 1:
      result = Hook_WSAConnect(Socket, &address, sizeof address, nullptr, nullptr, nullptr, nullptr);
      break;
    case 2: {
      const std::string bytes = Payload(input);
      input.U16();
      const std::string expected = sending.ciphertext ? bytes : sending.marker.Expected(bytes);
      result = Hook_send(Socket, bytes.data(), static_cast<int>(bytes.size()), 0);
      // Every send reaches Winsock, an empty one too, with the marker lines of its header blocks taken out.
      FUZZ_CHECK(answer.called);
      FUZZ_CHECK(answer.seen == expected);
      if (answer.seen == bytes) {
        FUZZ_CHECK(result == answer.result);
      } else if (answer.result == SOCKET_ERROR) {
        FUZZ_CHECK(result == SOCKET_ERROR);
      } else if (static_cast<std::size_t>(answer.result) == answer.seen.size()) {
        // A marked request: the caller learns it in its own bytes.
        FUZZ_CHECK(result == static_cast<int>(bytes.size()));
      } else {
        FUZZ_CHECK(result >= answer.result && result <= static_cast<int>(bytes.size()));
      }
      FUZZ_CHECK(WSAGetLastError() == answer.error);
      sending.WentOut(bytes, result > 0 ? static_cast<std::size_t>(result) : 0);
      return;
    }
    case 3: {
      answer.incoming = Payload(input);
      std::size_t length = input.U16();
      std::string buffer(length ? length : answer.incoming.size(), '\0');
      result = Hook_recv(Socket, &buffer[0], static_cast<int>(buffer.size()), 0);
      FUZZ_CHECK(answer.buffer == buffer.data());
      break;
    }
    case 4: {
      std::string bytes = Payload(input);
      std::size_t split = std::min<std::size_t>(input.U16(), bytes.size());
      WSABUF buffers[2] = {{static_cast<ULONG>(twoBuffers ? split : bytes.size()), &bytes[0]},
                           {static_cast<ULONG>(bytes.size() - split), &bytes[split]}};
      DWORD sent = 0;
      result = Hook_WSASend(Socket, buffers, twoBuffers ? 2 : 1, &sent, 0, nullptr, nullptr);
      FUZZ_CHECK(answer.buffer == buffers);
      // The first buffer is what the analysis follows of a WSASend.
      if (!sending.ciphertext && (result == 0 || answer.error == WSA_IO_PENDING))
        sending.WentOut(bytes, buffers[0].len);
      break;
    }
    case 5: {
      answer.incoming = Payload(input);
      std::size_t length = input.U16();
      std::string first(length ? length : answer.incoming.size(), '\0');
      std::string second(answer.incoming.size(), '\0');
      WSABUF buffers[2] = {{static_cast<ULONG>(first.size()), &first[0]},
                           {static_cast<ULONG>(second.size()), &second[0]}};
      DWORD received = 0, flags = 0;
      result = Hook_WSARecv(Socket, buffers, twoBuffers ? 2 : 1, operation & 0x20 ? nullptr : &received, &flags,
                            nullptr, nullptr);
      FUZZ_CHECK(answer.buffer == buffers);
      break;
    }
    default:
      result = Hook_closesocket(Socket);
      FUZZ_CHECK(!connectionTable.Find(Socket));
      sending = Sending();
      break;
  }
  FUZZ_CHECK(answer.called);
  FUZZ_CHECK(result == answer.result);
  FUZZ_CHECK(WSAGetLastError() == answer.error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Real_connect = DoubleConnect;
  Real_send = DoubleSend;
  Real_recv = DoubleRecv;
  Real_closesocket = DoubleCloseSocket;
  Real_WSAConnect = DoubleWSAConnect;
  Real_WSASend = DoubleWSASend;
  Real_WSARecv = DoubleWSARecv;
  std::atexit(ReportFigures);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ReportCapture capture(TaskId);
  connectionTable.Remove(Socket);  // each input starts on a socket never seen
  sending = Sending();
  CheckRecords(capture);
  ByteReader input(data, size);
  while (!input.AtEnd()) {
    Call(input);
    CheckRecordBounds();
    CheckRecords(capture);
  }
  return 0;
}
