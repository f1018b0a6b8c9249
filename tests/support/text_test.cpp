#include "support/text.h"

#include <gtest/gtest.h>

#include "reference_text.h"

namespace {

TEST(Trim, KeepsAllWhiteSpaceTextsAndStripsBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"   ", "   "},
      {"", ""},
      {"\t\nword\t\n", "word"},
      {" \r\v\fa b\f ", "a b"},
      {"x", "x"},
      {std::string("\0a\0", 3), std::string("\0a\0", 3)},  // NUL is not white space
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(Trim(text), c.out) << '[' << c.in << ']';
  }
}

TEST(IsNumber, AcceptsAsciiDigitsOnly) {
  struct Case {
    const char* text;
    bool number;
  } cases[] = {{"", false},   {"0", true},     {"0001", true}, {"+1", false}, {"-1", false},
               {"1.0", false}, {" 1", false},  {"1 ", false},  {"12a", false}, {"\xd9", false},
               {"18446744073709551616", true}};
  for (const auto& c : cases) EXPECT_EQ(IsNumber(c.text), c.number) << c.text;
  EXPECT_FALSE(IsNumber(std::string("1\0" "2", 3)));
}

TEST(ParseInt64, DecimalValueOrZero) {
  EXPECT_EQ(ParseInt64(nullptr), 0);
  EXPECT_EQ(ParseInt64("12a"), 0);
  EXPECT_EQ(ParseInt64(""), 0);
  EXPECT_EQ(ParseInt64("-5"), 0);
  EXPECT_EQ(ParseInt64("0001048576"), 1048576);
  EXPECT_EQ(ParseInt64("12345678901234"), 12345678901234LL);
  EXPECT_EQ(ParseInt64("9223372036854775807"), INT64_MAX);
}

TEST(CompareNoCase, ThreeResults) {
  struct Case {
    const char *a, *b;
    std::uint32_t n;
    int result;
  } cases[] = {
      {"Host", "hostname", 4, 1},
      {"Date", "Dat", 4, 0},
      {"abc", "ABC", 10, 1},
      {"abc", "abd", 3, 0},
      {"abc", "abcd", 10, 0},
      {"Transfer-Encoding", "TRANSFER-ENCODINGS", 17, 1},
      {"chunked", "Chunked, gzip", 7, 1},
      {"\xe9", "\xc9", 1, 0},  // only ASCII letters fold
      {"a", "a", 0, -1},
      {nullptr, "a", 1, -1},
      {"a", nullptr, 1, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareNoCase(c.a, c.b, c.n), c.result)
        << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null") << " / " << c.n;
}

TEST(CompareNoCase, ReadsNoFurtherThanTheCount) {
  const char field[4] = {'H', 'O', 'S', 'T'};  // no terminator
  EXPECT_EQ(CompareNoCase("Host", field, 4), 1);
}

TEST(ToLower, AsciiLettersOnly) {
  EXPECT_EQ(ToLower("C:\\Apps\\VKBrowser.EXE"), "c:\\apps\\vkbrowser.exe");
  EXPECT_EQ(ToLower("\xc9\xe9Z"), "\xc9\xe9z");
  EXPECT_EQ(ToLower(""), "");
}

TEST(EndsWith, ExactBytes) {
  EXPECT_TRUE(EndsWith("ads.example.com", "example.com"));
  EXPECT_FALSE(EndsWith("ads.example.com", "Example.com"));
  EXPECT_FALSE(EndsWith("com", "example.com"));
  EXPECT_TRUE(EndsWith("abc", ""));
  EXPECT_TRUE(EndsWith("", ""));
  EXPECT_FALSE(EndsWith("example.com.evil", "example.com"));
}

TEST(Split, PiecesAndMisses) {
  struct Case {
    std::string text, separator;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,b", ",", {"a", "b"}},
      {"a,", ",", {"a"}},
      {",a,b,", ",", {"a", "b"}},
      {"one--two--", "--", {"one", "two"}},
      {" a , b ", ",", {" a ", " b "}},
      {",", ",", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> list{"old"};
    EXPECT_EQ(Split(list, c.text, c.separator), static_cast<int>(c.pieces.size())) << c.text;
    EXPECT_EQ(list, c.pieces) << c.text;
  }
}

TEST(Split, MissLeavesTheListAlone) {
  std::vector<std::string> list{"kept", "too"};
  EXPECT_EQ(Split(list, "no separator", ","), 0);
  EXPECT_EQ(Split(list, "", ","), 0);
  EXPECT_EQ(Split(list, "a,b", ""), 0);
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "too"}));
}

TEST(ReplaceAll, NeverRescansWhatItInserted) {
  struct Case {
    std::string text, from, to, out;
  } cases[] = {
      {"a", "a", "aa", "aa"},
      {"abab", "ab", "", ""},
      {"aaa", "aa", "a", "aa"},
      {"x-Marker\r\n-Marker\r\n", "Marker\r\n", "", "x--"},
      {"keep", "", "z", "keep"},
      {"abc", "zz", "y", "abc"},
      {std::string("a\0b\0", 4), std::string("\0", 1), "-", "a-b-"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ReplaceAll(text, c.from, c.to), c.out);
  }
}

TEST(FileNameOf, SeparatorRule) {
  struct Case {
    std::string path, name;
  } cases[] = {
      {"C:\\Apps\\vkbrowser.exe", "vkbrowser.exe"},
      {"C:/Apps/vkbrowser.exe", "vkbrowser.exe"},
      {"vkbrowser.exe", ""},
      {"C:\\Apps\\", ""},
      {"\\vkbrowser.exe", ""},
      {"/vkbrowser.exe", ""},
      {"C:\\a/b\\c.exe", "c.exe"},
      {"C:/a\\b/c.exe", "c.exe"},
      {"", ""},
      {"a\\", ""},
  };
  for (const auto& c : cases) {
    std::string name = "stale";
    EXPECT_EQ(FileNameOf(name, c.path), c.name) << c.path;
  }
}

TEST(CodePage, RoundTripsAsciiAndStopsAtNul) {
  std::wstring wide = L"stale";
  EXPECT_EQ(AnsiToWide(wide, "VARKO_ZUB_SHARE_MEM_x"), L"VARKO_ZUB_SHARE_MEM_x");
  EXPECT_EQ(AnsiToWide(wide, std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(AnsiToWide(wide, ""), L"");

  std::string narrow = "stale";
  EXPECT_EQ(WideToAnsi(narrow, L"vkbrowser.exe"), "vkbrowser.exe");
  EXPECT_EQ(WideToAnsi(narrow, std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(WideToAnsi(narrow, L""), "");
}

TEST(CodePage, LatinLettersBecomeSingleBytes) {
  // Windows-1252 on Windows (Wine's default locale), ISO-8859-1 elsewhere:
  // both give é as the byte 0xE9.
  std::string narrow;
  EXPECT_EQ(WideToAnsi(narrow, L"caf\u00e9"), "caf\xe9");
  std::wstring wide;
  EXPECT_EQ(AnsiToWide(wide, "caf\xe9"), L"caf\u00e9");
}

}  // namespace
