#include "http/request_start_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

struct Search {
  const char* name;
  std::size_t (*find)(const char*, std::size_t);
};

const Search searches[] = {
    {"FindRequestStart", FindRequestStart},
    {"Portable", FindRequestStartPortable},
#ifdef TESMO_SSE2_REQUEST_START_SEARCH
    {"Sse2", FindRequestStartSse2},
#endif
};

std::size_t Expected(const char* bytes, std::size_t count) {
  std::size_t position = std::string_view(bytes, count).find("GET ");
  return position == std::string_view::npos ? count : position;
}

// Every search gives std::string_view::find's answer for bytes[0, count).
void ExpectAllAgree(const char* bytes, std::size_t count, const std::string& what) {
  const std::size_t expected = Expected(bytes, count);
  for (const Search& search : searches)
    ASSERT_EQ(search.find(bytes, count), expected) << search.name << ", " << what << ", count " << count;
}

std::string Repeated(const std::string& piece) {
  std::string bytes;
  while (bytes.size() < 80) bytes += piece;
  return bytes.substr(0, 80);
}

// Backgrounds of 80 bytes full of near misses: each is a "GET " with something wrong.
const std::string falseStarts[] = {
    Repeated("G"),
    Repeated("GE "),
    Repeated(std::string("G\0ET ", 5)),
    Repeated("GET"),
    Repeated("GeT GET\tGET_Get get gET G ET G  T GGT  GEE  GTT  GE T GETT GE  "),
    Repeated("G   "),
    Repeated(" "),
    Repeated(std::string(1, '\0')),
    Repeated("\xC7"),              // 'G' with the high bit set
    Repeated("\xC7\xC5\xD4\xA0"),  // "GET " with every high bit set
};

TEST(FindRequestStart, NamedCases) {
  struct Case {
    std::string bytes;
    std::size_t position;
  } cases[] = {
      {"", 0},
      {"GET", 3},
      {"GET ", 0},
      {"xGET ", 1},
      {"GGET /", 1},
      {"GEGET ", 2},
      {"GET GET ", 0},
      {std::string("G\0ET GET ", 9), 5},
      {"POST /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n", 20},
      {std::string(100, 'x') + "GET", 103},
      {std::string(100, 'x') + "GE", 102},
      {std::string(100, 'x') + "G", 101},
      {std::string(100, 'x') + "GET ", 100},
      {std::string(15, 'x') + "GET ", 15},
      {std::string(16, 'x') + "GET ", 16},
      {std::string(17, 'x') + "GET ", 17},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Expected(c.bytes.data(), c.bytes.size()), c.position) << c.bytes;
    ExpectAllAgree(c.bytes.data(), c.bytes.size(), "[" + c.bytes + "]");
  }
}

// A "GET " at every offset of every length up to 64, over each background, from
// every alignment of the first byte; and a "GET" cut short at the end.
TEST(FindRequestStart, MatchAtEveryOffsetLengthAndAlignment) {
  std::vector<char> buffer(16 + 64);
  for (const std::string& background : falseStarts) {
    for (std::size_t alignment = 0; alignment < 16; ++alignment) {
      char* bytes = buffer.data() + alignment;
      for (std::size_t count = 0; count <= 64; ++count) {
        std::memcpy(bytes, background.data(), count);
        ExpectAllAgree(bytes, count, "background only");
        for (std::size_t partial = 1; partial < 4 && partial <= count; ++partial) {
          std::memcpy(bytes + count - partial, "GET", partial);
          ExpectAllAgree(bytes, count, "partial at the end");
          std::memcpy(bytes, background.data(), count);
        }
        for (std::size_t at = 0; at + 4 <= count; ++at) {
          std::memcpy(bytes + at, "GET ", 4);
          ExpectAllAgree(bytes, count, "match at " + std::to_string(at));
          std::memcpy(bytes, background.data(), count);
        }
      }
    }
  }
}

// Lengths past the four-block steps of the vector search: a "GET " in each
// block of a step, in the single blocks after the steps and in the last block.
TEST(FindRequestStart, MatchAtEveryOffsetOfLongerBytes) {
  std::vector<char> buffer(4 + 200);
  for (const std::string& background : {falseStarts[1], falseStarts[4], falseStarts[8]}) {
    const std::string longer = background + background + background;
    for (std::size_t alignment = 0; alignment < 4; ++alignment) {
      char* bytes = buffer.data() + alignment;
      for (std::size_t count = 65; count <= 200; ++count) {
        std::memcpy(bytes, longer.data(), count);
        ExpectAllAgree(bytes, count, "background only");
        for (std::size_t at = 0; at + 4 <= count; ++at) {
          std::memcpy(bytes + at, "GET ", 4);
          ExpectAllAgree(bytes, count, "match at " + std::to_string(at));
          std::memcpy(bytes + at, longer.data() + at, 4);
        }
      }
    }
  }
}

// Random bytes drawn mostly from the letters of "GET " and NUL, so that
// matches, near misses and several matches in one block all come up.
TEST(FindRequestStart, AgreesOnRandomAndBiasedInputs) {
  std::mt19937 random(20241222);
  const std::string biased = std::string("GGGGEEETT   \0x", 15);
  std::vector<char> bytes(4096 + 16);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t count = random() % (round < 15000 ? 200 : 4096);
    const std::size_t alignment = random() % 16;
    const bool fromBias = round % 3 != 0;
    for (std::size_t i = 0; i < count; ++i)
      bytes[alignment + i] = fromBias ? biased[random() % biased.size()] : static_cast<char>(random());
    ExpectAllAgree(bytes.data() + alignment, count, "round " + std::to_string(round));
  }
}

// Bytes that end where a readable page ends, an inaccessible page behind it:
// any read past the count faults.
class GuardedPage {
 public:
  GuardedPage() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    size = info.dwPageSize;
    base = static_cast<char*>(VirtualAlloc(nullptr, 2 * size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD previous;
    if (base && !VirtualProtect(base + size, size, PAGE_NOACCESS, &previous)) base = nullptr;
#else
    size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    if (base && mprotect(base + size, size, PROT_NONE) != 0) base = nullptr;
#endif
  }
  ~GuardedPage() {
    if (!base) return;
#ifdef _WIN32
    VirtualFree(base, 0, MEM_RELEASE);
#else
    munmap(base, 2 * size);
#endif
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  bool Usable() const { return base != nullptr; }
  std::size_t Size() const { return size; }
  // The last `count` readable bytes.
  char* Tail(std::size_t count) const { return base + size - count; }

 private:
  char* base = nullptr;
  std::size_t size = 0;
};

TEST(FindRequestStart, ReadsNothingPastTheCount) {
  GuardedPage page;
  ASSERT_TRUE(page.Usable());
  std::vector<std::size_t> counts;
  for (std::size_t count = 0; count <= 64; ++count) counts.push_back(count);
  for (std::size_t count : {255, 256, 257, 1000, 4095}) counts.push_back(count);
  counts.push_back(page.Size());
  for (const std::string& background : falseStarts) {
    for (std::size_t count : counts) {
      char* bytes = page.Tail(count);
      for (std::size_t i = 0; i < count; ++i) bytes[i] = background[i % background.size()];
      ExpectAllAgree(bytes, count, "background only");
      for (std::size_t partial = 1; partial < 4 && partial <= count; ++partial) {
        std::memcpy(bytes + count - partial, "GET", partial);
        ExpectAllAgree(bytes, count, "partial at the page end");
      }
      if (count >= 4) {
        std::memcpy(bytes + count - 4, "GET ", 4);
        ExpectAllAgree(bytes, count, "match at the page end");
      }
    }
  }
}

}  // namespace

namespace {

// What a byte-by-byte look gives: the longest proper start of "GET " the bytes end with.
std::size_t TailOneByOne(std::string_view bytes) {
  for (std::size_t length = std::min<std::size_t>(bytes.size(), 3); length > 0; --length)
    if (bytes.substr(bytes.size() - length) == std::string_view("GET ").substr(0, length)) return length;
  return 0;
}

TEST(RequestStartTail, NamedCases) {
  const struct {
    std::string_view bytes;
    std::size_t tail;
  } cases[] = {
      {"", 0},          {"G", 1},        {"GE", 2},      {"GET", 3},    {"GET ", 0},  {"xGET", 3},
      {"E", 0},         {"T", 0},        {"ET", 0},      {"xET", 0},    {"GxT", 0},   {"xGE", 2},
      {"GEG", 1},       {"GGE", 2},      {"GETG", 1},    {"GEET", 0},   {"get", 0},   {"\xC7\xC5\xD4", 0},
      {"GET GET", 3},   {" T", 0},       {"GE T", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestStartTail(c.bytes), c.tail) << '"' << c.bytes << '"';
}

// Every string of up to five bytes over the letters of "GET " and one other.
TEST(RequestStartTail, AgreesWithAByteByByteLookOnEveryShortString) {
  const std::string_view alphabet = "GET x";
  std::string bytes;
  const auto all = [&](auto&& self, std::size_t left) -> void {
    ASSERT_EQ(RequestStartTail(bytes), TailOneByOne(bytes)) << '"' << bytes << '"';
    if (left == 0) return;
    for (char c : alphabet) {
      bytes.push_back(c);
      self(self, left - 1);
      bytes.pop_back();
    }
  };
  all(all, 5);
}

}  // namespace
