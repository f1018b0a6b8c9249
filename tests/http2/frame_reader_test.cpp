// The frame reader over sequences of frames cut at every point: the same
// frames, fixed fields and content come out however the bytes arrive, and a
// frame that breaks the framing stops it for good.
#include "http2/frame_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frames.h"

namespace {

// Writes down what the reader tells, content merged per frame, so that
// every cut of the same bytes gives the same list.
class RecordingSink final : public FrameSink {
 public:
  Want Begin(const Frame& frame) override {
    events.push_back("begin " + std::to_string(frame.type) + "/" + std::to_string(frame.flags) + " stream " +
                     std::to_string(frame.streamId) + " promised " + std::to_string(frame.promisedStreamId) +
                     " length " + std::to_string(frame.length));
    contentTaken = 0;
    return frame.streamId == skippedStream ? Want::Skip : Want::Content;
  }
  Want Content(std::string_view bytes) override {
    if (events.back().rfind("content ", 0) != 0) events.push_back("content ");
    const std::size_t room = contentLimit - contentTaken;
    events.back().append(bytes.substr(0, room));
    contentTaken += bytes.size();
    return contentTaken >= contentLimit ? Want::Skip : Want::Content;
  }
  Want Setting(std::uint16_t id, std::uint32_t value) override {
    events.push_back("setting " + std::to_string(id) + "=" + std::to_string(value));
    return Want::Content;
  }
  bool End(const Frame& frame) override {
    events.push_back("end " + std::to_string(frame.type));
    return true;
  }

  std::vector<std::string> events;
  std::uint32_t skippedStream = 0xFFFFFFFF;  // content of this stream is not asked for
  std::size_t contentLimit = 1000;           // after this many content bytes of a frame, Skip
  std::size_t contentTaken = 0;
};

struct Played {
  std::vector<std::string> events;
  bool stopped;
};

Played Play(const std::vector<std::string>& pieces, RecordingSink sink = RecordingSink()) {
  FrameReader reader;
  bool going = true;
  for (const std::string& piece : pieces) going = reader.Feed(piece, sink) && going;
  EXPECT_EQ(going, !reader.Stopped());
  return {sink.events, reader.Stopped()};
}

void ExpectSameAtEveryCut(const std::string& bytes, const Played& expected, const RecordingSink& sink) {
  Played whole = Play({bytes}, sink);
  ASSERT_EQ(whole.events, expected.events);
  ASSERT_EQ(whole.stopped, expected.stopped);
  for (std::size_t p = 0; p <= bytes.size(); ++p)
    for (std::size_t q = p; q <= bytes.size(); q += (bytes.size() > 200 ? 7 : 1)) {
      Played cut = Play({bytes.substr(0, p), bytes.substr(p, q - p), bytes.substr(q)}, sink);
      ASSERT_EQ(cut.events, expected.events) << "cut at " << p << " and " << q;
      ASSERT_EQ(cut.stopped, expected.stopped) << "cut at " << p << " and " << q;
    }
}

TEST(FrameReader, FixedFieldsAreTakenAndPaddingIsLeftOut) {
  const std::string bytes =
      SettingsFrame({{1, 65536}, {4, 0x7FFFFFFF}}) + SettingsAck() +
      // HEADERS padded, with a priority: pad length, 5 priority bytes, fragment, padding.
      FrameBytes(FrameType::Headers, kPadded | kPriority, 1, std::string("\x02\x80\x00\x00\x03\xFF", 6) + "frag" + "PP") +
      ContinuationFrame(1, "ment", true) +
      FrameBytes(FrameType::PushPromise, kPadded | kEndHeaders, 1, std::string("\x01\x80\x00\x00\x04", 5) + "push" + "P") +
      PaddedDataFrame(3, "body", 5, true) + PaddedDataFrame(3, "", 0) + DataFrame(5, "") +
      RawFrame(0x42, 0xFF, 9, "an extension") + FrameBytes(FrameType::Ping, 0, 0, "12345678");
  RecordingSink sink;
  ExpectSameAtEveryCut(bytes,
                       {{"begin 4/0 stream 0 promised 0 length 12", "setting 1=65536", "setting 4=2147483647",
                         "end 4", "begin 4/1 stream 0 promised 0 length 0", "end 4",
                         "begin 1/40 stream 1 promised 0 length 12", "content frag", "end 1",
                         "begin 9/4 stream 1 promised 0 length 4", "content ment", "end 9",
                         "begin 5/12 stream 1 promised 4 length 10", "content push", "end 5",
                         "begin 0/9 stream 3 promised 0 length 10", "content body", "end 0",
                         "begin 0/8 stream 3 promised 0 length 1", "end 0", "begin 0/0 stream 5 promised 0 length 0",
                         "end 0", "begin 66/255 stream 9 promised 0 length 12", "end 66",
                         "begin 6/0 stream 0 promised 0 length 8", "end 6"},
                        false},
                       sink);
}

TEST(FrameReader, ContentNotAskedForIsSkipped) {
  const std::string bytes = PaddedDataFrame(1, std::string(300, 'x'), 9) + DataFrame(3, "0123456789") +
                            DataFrame(1, "also skipped") + DataFrame(5, "abc");
  RecordingSink sink;
  sink.skippedStream = 1;
  sink.contentLimit = 4;  // and of the others only the first 4 bytes
  ExpectSameAtEveryCut(bytes,
                       {{"begin 0/8 stream 1 promised 0 length 310", "end 0", "begin 0/0 stream 3 promised 0 length 10",
                         "content 0123", "end 0", "begin 0/0 stream 1 promised 0 length 12", "end 0",
                         "begin 0/0 stream 5 promised 0 length 3", "content abc", "end 0"},
                        false},
                       sink);
}

TEST(FrameReader, BrokenFramingStopsForGood) {
  const std::string fragment = "\x82";
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t eventsBefore;  // events told before the broken frame
  };
  const std::string settings = SettingsFrame();  // two events
  const Case cases[] = {
      {"CONTINUATION without a block", ContinuationFrame(1, fragment, true), 0},
      {"another frame inside a block", HeadersFrame(1, fragment, false, false) + SettingsFrame(), 3},
      {"CONTINUATION of another stream",
       HeadersFrame(1, fragment, false, false) + ContinuationFrame(3, fragment, true), 3},
      {"padding beyond the frame", FrameBytes(FrameType::Data, kPadded, 1, "\x04" "abc"), 0},
      {"HEADERS too short for its priority", FrameBytes(FrameType::Headers, kPriority | kEndHeaders, 1, "abcd"), 0},
      {"PUSH_PROMISE too short for its stream", FrameBytes(FrameType::PushPromise, kEndHeaders, 1, "abc"), 0},
      {"SETTINGS not whole entries", FrameBytes(FrameType::Settings, 0, 0, "1234567"), 0},
      {"SETTINGS acknowledgement with entries", FrameBytes(FrameType::Settings, kAck, 0, "123456"), 0},
      {"SETTINGS on a stream", FrameBytes(FrameType::Settings, 0, 3, ""), 0},
      {"DATA on stream 0", DataFrame(0, "x"), 0},
      {"HEADERS on stream 0", HeadersFrame(0, fragment), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    const std::string bytes = c.bytes + settings + DataFrame(1, "after");
    Played whole = Play({bytes}, sink);
    EXPECT_TRUE(whole.stopped);
    EXPECT_EQ(whole.events.size(), c.eventsBefore);
    // Stopped for good: more frames, even good ones, tell nothing.
    FrameReader reader;
    reader.Feed(bytes, sink);
    const std::size_t told = sink.events.size();
    EXPECT_FALSE(reader.Feed(settings, sink));
    EXPECT_FALSE(reader.Feed("", sink));
    EXPECT_EQ(sink.events.size(), told);
  }
}

// A sink that stops at the first frame of a kind.
class StoppingSink final : public FrameSink {
 public:
  explicit StoppingSink(int where) : where(where) {}
  Want Begin(const Frame&) override { return where == 0 ? Want::Stop : Want::Content; }
  Want Content(std::string_view) override { return where == 1 ? Want::Stop : Want::Content; }
  Want Setting(std::uint16_t, std::uint32_t) override { return where == 2 ? Want::Stop : Want::Content; }
  bool End(const Frame&) override {
    ++ends;
    return where != 3;
  }
  int where;
  int ends = 0;
};

TEST(FrameReader, SinkCanStopTheReaderAtEachStep) {
  const std::string frames[] = {DataFrame(1, "abc"), DataFrame(1, "abc"), SettingsFrame({{1, 2}}), DataFrame(1, "")};
  for (int where = 0; where < 4; ++where) {
    SCOPED_TRACE(where);
    StoppingSink sink(where);
    FrameReader reader;
    EXPECT_FALSE(reader.Feed(frames[where] + DataFrame(1, "more"), sink));
    EXPECT_TRUE(reader.Stopped());
    EXPECT_EQ(sink.ends, where == 3 ? 1 : 0);
  }
}

TEST(SkipDataFrames, TakesTheFrameUnderWayAndWholeDataFramesOnly) {
  struct Case {
    const char* name;
    std::uint32_t left;
    std::string bytes;
    bool taken;
    std::uint32_t leftAfter;  // when taken
  };
  const std::string header = DataFrame(1, "").substr(0, FrameReader::kHeaderSize);
  const Case cases[] = {
      {"inside the frame under way", 100, std::string(40, 'x'), true, 60},
      {"to its end", 40, std::string(40, 'x'), true, 0},
      {"nothing", 7, "", true, 7},
      {"then whole frames", 3, "xyz" + DataFrame(3, "abc") + DataFrame(1, "") + DataFrame(5, "end", true), true, 0},
      {"then one cut by the end", 0, DataFrame(1, "abc") + DataFrame(1, std::string(50, 'd')).substr(0, 20), true, 39},
      {"reserved bit of the stream", 0, RawFrame(0, 0, 0x80000001u, "ab"), true, 0},
      {"a frame header cut", 2, "ab" + header.substr(0, 8), false, 0},
      {"END_STREAM going on past the bytes", 0, DataFrame(1, "abcdef", true).substr(0, 12), false, 0},
      {"padded", 0, PaddedDataFrame(1, "ab", 1), false, 0},
      {"on stream 0", 0, DataFrame(0, "ab"), false, 0},
      {"another frame after the run", 1, "x" + DataFrame(1, "ab") + SettingsAck(), false, 0},
      {"HEADERS", 0, HeadersFrame(1, "\x88"), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t left = c.left;
    EXPECT_EQ(SkipDataFrames(left, c.bytes), c.taken);
    EXPECT_EQ(left, c.taken ? c.leftAfter : c.left);
  }
}

// Tells only of the frames that are not DATA, content merged per frame: DATA
// it skips all, as a connection does whose streams are all judged.
class DataSkippingSink final : public FrameSink {
 public:
  Want Begin(const Frame& frame) override {
    if (frame.Is(FrameType::Data)) return Want::Skip;
    events.push_back("begin " + std::to_string(frame.type) + "/" + std::to_string(frame.flags) + " stream " +
                     std::to_string(frame.streamId));
    return Want::Content;
  }
  Want Content(std::string_view bytes) override {
    if (events.back().rfind("content ", 0) != 0) events.push_back("content ");
    events.back().append(bytes);
    return Want::Content;
  }
  Want Setting(std::uint16_t, std::uint32_t) override { return Want::Content; }
  bool End(const Frame& frame) override {
    if (!frame.Is(FrameType::Data)) events.push_back("end " + std::to_string(frame.type));
    return true;
  }
  std::vector<std::string> events;
};

// The reader fed every piece, or only those SkipDataFrames cannot take from
// where DataSkip says it may start, the reader then told where it left off.
Played PlaySkipping(const std::vector<std::string>& pieces, bool skipWhereItCan) {
  FrameReader reader;
  DataSkippingSink sink;
  for (const std::string& piece : pieces) {
    std::optional<std::uint32_t> left;
    if (skipWhereItCan) left = reader.DataSkip();
    if (left && SkipDataFrames(*left, piece))
      reader.DataSkipped(*left);
    else
      reader.Feed(piece, sink);
  }
  return {sink.events, reader.Stopped()};
}

TEST(SkipDataFrames, LeavesTheReaderWhereReadingWouldHave) {
  const std::string run = DataFrame(1, std::string(300, 'a')) + DataFrame(3, "") +
                          DataFrame(1, std::string(20, 'b'), true) + DataFrame(5, std::string(90, 'c'));
  const std::string cases[] = {
      run + SettingsFrame() + DataFrame(5, "more") + RawFrame(0x42, 0, 5, "x") + DataFrame(5, "end", true),
      run + PaddedDataFrame(5, "padded", 3) + FrameBytes(FrameType::Ping, 0, 0, "12345678") + run,
      run + HeadersFrame(7, "block", false, false) + ContinuationFrame(7, "rest", true) + run,
      run + RstStreamFrame(5) + run + DataFrame(0, "on stream 0") + SettingsAck(),
      run + FrameBytes(FrameType::Data, kPadded, 5, std::string("\x09", 1) + "abc") + run,
      run + HeadersFrame(7, "block", false, false) + DataFrame(7, "inside a block"),
  };
  for (const std::string& bytes : cases) {
    const Played expected = PlaySkipping({bytes}, false);
    for (std::size_t p = 0; p <= bytes.size(); p += 3)
      for (std::size_t q = p; q <= bytes.size(); q += 5) {
        const Played cut = PlaySkipping({bytes.substr(0, p), bytes.substr(p, q - p), bytes.substr(q)}, true);
        ASSERT_EQ(cut.events, expected.events) << "cut at " << p << " and " << q;
        ASSERT_EQ(cut.stopped, expected.stopped) << "cut at " << p << " and " << q;
      }
  }
}

}  // namespace
