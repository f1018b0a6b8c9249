#include "support/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(Vsnpf, FitsUpToSizeMinusTwoCharacters) {
  std::vector<char> buffer(512, 'x');
  std::string fits(510, 'a');
  EXPECT_EQ(vsnpf(buffer.data(), 512, "%s", fits.c_str()), 510);
  EXPECT_EQ(std::string(buffer.data()), fits);
  EXPECT_TRUE(std::all_of(buffer.begin() + 510, buffer.end(), [](char c) { return c == 0; }));

  std::string cut(511, 'b');
  EXPECT_EQ(vsnpf(buffer.data(), 512, "%s", cut.c_str()), -1);
  EXPECT_EQ(std::string(buffer.data()), std::string(510, 'b'));
  EXPECT_EQ(buffer[510], 0);
  EXPECT_EQ(buffer[511], 0);
}

TEST(Vsnpf, ZeroFillsBehindTheText) {
  std::vector<char> buffer(32, 'x');
  EXPECT_EQ(vsnpf(buffer.data(), 32, "\r\n%s:[ ]*(.+)\r\n", "Host"), 17);
  EXPECT_EQ(std::string(buffer.data()), "\r\nHost:[ ]*(.+)\r\n");
  EXPECT_TRUE(std::all_of(buffer.begin() + 17, buffer.end(), [](char c) { return c == 0; }));
}

TEST(Vsnpf, UnusableArgumentsLeaveTheBufferUntouched) {
  char buffer[8] = {'k', 'e', 'e', 'p', 0, 0, 0, 0};
  EXPECT_EQ(vsnpf(buffer, 8, "%s", ""), 0);
  EXPECT_EQ(buffer[0], 0);

  std::string kept = "keep";
  std::copy(kept.begin(), kept.end(), buffer);
  EXPECT_EQ(vsnpf(buffer, 8, ""), -1);
  EXPECT_EQ(vsnpf(buffer, 0, "%s", "a"), -1);
  EXPECT_EQ(vsnpf(buffer, 8, nullptr), -1);
  EXPECT_EQ(vsnpf(nullptr, 8, "%s", "a"), -1);
  EXPECT_EQ(std::string(buffer, 4), "keep");
}

TEST(Vsnpf, SizeOneWritesOnlyItsByte) {
  char buffer[2] = {'x', 'y'};
  EXPECT_EQ(vsnpf(buffer, 1, "%d", 7), -1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 'y');
}

}  // namespace
