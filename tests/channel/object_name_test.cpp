#include "platform/posix/object_name.h"

#include <gtest/gtest.h>

namespace {

TEST(ObjectNameTest, PlainNamesKeepTheirCharacters) {
  EXPECT_EQ(platform::ObjectNameOf(L"VARKO_ZUB_SHARE_MEM_DazaVid_VideoInfo_v1.0"),
            "/tesmo.VARKO_ZUB_SHARE_MEM_DazaVid_VideoInfo_v1.0");
}

TEST(ObjectNameTest, OtherCharactersAreEscapedSoNamesStayApartAndInOneFolder) {
  EXPECT_EQ(platform::ObjectNameOf(L"a/b"), "/tesmo.a%2Fb");
  EXPECT_EQ(platform::ObjectNameOf(L"a%2Fb"), "/tesmo.a%252Fb");
  EXPECT_EQ(platform::ObjectNameOf(L"Local\\x y"), "/tesmo.Local%5Cx%20y");
  EXPECT_EQ(platform::ObjectNameOf(L"\u00e9"), "/tesmo.%C3%A9");
  EXPECT_EQ(platform::ObjectNameOf(L""), "/tesmo.");
}

}  // namespace
