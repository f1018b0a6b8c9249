#include "http2/client_preface.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClientPreface, ThreeAnswers) {
  const std::string preface(kClientPreface);
  struct Case {
    std::string bytes;
    PrefaceMatch match;
  };
  const Case cases[] = {
      {preface, PrefaceMatch::Full},
      {preface + "\x00\x00\x00\x04", PrefaceMatch::Full},
      {"P", PrefaceMatch::Partial},
      {preface.substr(0, 23), PrefaceMatch::Partial},
      {"", PrefaceMatch::Partial},
      {"POST / HTTP/1.1\r\n", PrefaceMatch::No},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", PrefaceMatch::No},
      {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r", PrefaceMatch::Partial},
      {"PRI * HTTP/2.0\r\n\r\nSM\r\n\n\n", PrefaceMatch::No},
      {"pri * HTTP/2.0\r\n\r\nSM\r\n\r\n", PrefaceMatch::No},
      {"PRI * HTTP/2.0", PrefaceMatch::Partial},
      {"PRI * HTTP/1.1\r\n", PrefaceMatch::No},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchClientPreface(c.bytes), c.match) << ::testing::PrintToString(c.bytes);
}

}  // namespace
