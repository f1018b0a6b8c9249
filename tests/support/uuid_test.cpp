#include "support/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(NewUuidText, VersionFourTextForm) {
  for (int i = 0; i < 100; ++i) {
    std::string text = NewUuidText();
    ASSERT_EQ(text.size(), 36u);
    for (std::size_t p = 0; p < text.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23)
        EXPECT_EQ(text[p], '-') << text;
      else
        EXPECT_TRUE((text[p] >= '0' && text[p] <= '9') || (text[p] >= 'a' && text[p] <= 'f')) << text;
    }
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
  }
}

TEST(NewUuidText, DifferentEveryCall) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(NewUuidText());
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
