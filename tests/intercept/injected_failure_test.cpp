// Allocation failures injected at every point of the bookkeeping and the
// analysis: each replacement still answers exactly what Winsock answered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "fake_winsock.h"
#include "failing_allocation.h"
#include "intercept/winsock/connection_table.h"
#include "intercept/winsock/replacements.h"
#include "table_entries.h"

namespace {

const std::string Marker = "Filter_Zub_Tags_Control: Yen_Vmmn\r\n";
const std::string Request = "GET /clip.mp4 HTTP/1.1\r\nHost: media.example\r\n\r\n";
const std::string MarkedRequest = "GET /clip.mp4 HTTP/1.1\r\nHost: media.example\r\n" + Marker + "\r\n";
const std::string Response =
    "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 100\r\n\r\n" + std::string(100, '\0');

struct Step {
  const char* name;
  bool sentBefore;  // the socket has a followed request before the step
  int failWith;
  std::function<int(SOCKET)> call;
  int result;
  bool allocates = true;
};

TEST(InjectedFailures, NeverChangeWhatTheCallerSees) {
  static char in[512];
  static WSABUF inBuffer{sizeof in, in};
  static std::string out = Request;
  static WSABUF outBuffer{static_cast<ULONG>(Request.size()), &out[0]};
  static DWORD count = 0, flags = 0;
  static sockaddr address{};
  const int whole = static_cast<int>(Request.size()), marked = static_cast<int>(MarkedRequest.size());
  const int responseSize = static_cast<int>(Response.size());
  const Step steps[] = {
      {"connect", false, 0, [](SOCKET s) { return Hook_connect(s, &address, sizeof address); }, 0},
      {"connect in progress", false, 10035, [](SOCKET s) { return Hook_connect(s, &address, sizeof address); }, -1},
      {"send", false, 0, [](SOCKET s) { return Hook_send(s, Request.data(), static_cast<int>(Request.size()), 0); },
       whole},
      {"send that would block", false, 10035,
       [](SOCKET s) { return Hook_send(s, Request.data(), static_cast<int>(Request.size()), 0); }, -1},
      {"marked send", false, 0,
       [](SOCKET s) { return Hook_send(s, MarkedRequest.data(), static_cast<int>(MarkedRequest.size()), 0); }, marked},
      {"recv", true, 0, [](SOCKET s) { return Hook_recv(s, in, sizeof in, 0); }, responseSize},
      {"WSASend", false, 0, [](SOCKET s) { return Hook_WSASend(s, &outBuffer, 1, &count, 0, nullptr, nullptr); }, 0},
      {"WSARecv", true, 0, [](SOCKET s) { return Hook_WSARecv(s, &inBuffer, 1, &count, &flags, nullptr, nullptr); }, 0},
      {"pending WSARecv", true, WSA_IO_PENDING,
       [](SOCKET s) { return Hook_WSARecv(s, &inBuffer, 1, &count, &flags, nullptr, nullptr); }, -1, false},
      {"closesocket", true, 0, [](SOCKET s) { return Hook_closesocket(s); }, 0, false},
  };
  SOCKET socket = 9000;
  // Every entry made anew, so that each allocation a call can make is met.
  HeldSockets held(connectionTable);
  held.TakeKeptEntries();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    int failures = 0;
    for (int failAt = 1; failAt < 10000; ++failAt) {
      ++socket;
      FakeWinsock fake;
      if (step.sentBefore) Hook_send(socket, Request.data(), static_cast<int>(Request.size()), 0);
      fake.Deliver(Response);
      fake.failWith = step.failWith;
      WSASetLastError(0);
      failing_allocation::FailAt(failAt);
      int result = step.call(socket);
      int error = WSAGetLastError();
      failing_allocation::FailAt(0);
      ASSERT_EQ(result, step.result) << "allocation " << failAt;
      ASSERT_EQ(error, step.failWith) << "allocation " << failAt;
      held.Hold(socket);
      held.TakeKeptEntries();
      if (!failing_allocation::Failed()) break;
      ++failures;
    }
    // Keeps the injection honest: steps that allocate did meet failures.
    EXPECT_EQ(failures > 0, step.allocates);
  }
}

// Calls on a socket whose response is settled, or that is exempted, have
// nothing to do: they allocate nothing, so no allocation can fail them.
TEST(InjectedFailures, CallsWithNothingToDoAllocateNothing) {
  static char in[512];
  static WSABUF inBuffer{sizeof in, in};
  static DWORD count = 0, flags = 0;
  const std::string& checked = Request;
  const struct {
    const char* name;
    const std::string& before;  // sent, and the whole response received, before the call
    std::function<int(SOCKET)> call;
  } cases[] = {
      {"recv, response checked", checked, [](SOCKET s) { return Hook_recv(s, in, sizeof in, 0); }},
      {"WSARecv, response checked", checked,
       [](SOCKET s) { return Hook_WSARecv(s, &inBuffer, 1, &count, &flags, nullptr, nullptr); }},
      {"recv, exempted", MarkedRequest, [](SOCKET s) { return Hook_recv(s, in, sizeof in, 0); }},
  };
  SOCKET socket = 19000;
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    ++socket;
    FakeWinsock fake;
    Hook_send(socket, step.before.data(), static_cast<int>(step.before.size()), 0);
    fake.Deliver(Response);
    Hook_recv(socket, in, sizeof in, 0);
    fake.Deliver(Response);
    failing_allocation::FailAt(1);
    const int result = step.call(socket);
    failing_allocation::FailAt(0);
    EXPECT_GT(result, -1);
    EXPECT_FALSE(failing_allocation::Failed());
    connectionTable.Remove(socket);
  }
}

// A page fetched on a socket after an earlier one closed: its entry is the
// closed socket's, cleared, and nothing of the fetch allocates. The handle
// value comes back, as handles do: a new value may find the table due for the
// rebuild that makes room, which allocates once in a while by design.
TEST(InjectedFailures, AFetchAfterAnEarlierOneAllocatesNothing) {
  static char in[512];
  static sockaddr address{};
  const std::string page = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100\r\n\r\n" +
                           std::string(100, 'p');
  const auto fetch = [&page](SOCKET socket) {
    FakeWinsock fake;
    fake.Deliver(page);
    EXPECT_EQ(Hook_connect(socket, &address, sizeof address), 0);
    EXPECT_EQ(Hook_send(socket, Request.data(), static_cast<int>(Request.size()), 0), static_cast<int>(Request.size()));
    EXPECT_EQ(Hook_recv(socket, in, sizeof in, 0), static_cast<int>(page.size()));
    EXPECT_EQ(Hook_closesocket(socket), 0);
  };
  fetch(29001);
  failing_allocation::FailAt(1);
  fetch(29001);
  failing_allocation::FailAt(0);
  EXPECT_FALSE(failing_allocation::Failed());
  // The request was followed all the same: its entry held the request's text.
  EXPECT_FALSE(connectionTable.Find(29001));
}

}  // namespace
