// The main application's record parser against any text: records are bytes
// that any process with access to the ring can write. The C++ face and the C
// face (which copies into fixed arrays) must agree, and say only what the
// text shows.
//
// Input: the record's text, as a slot would hold it (a NUL ends it for the C face).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "check.h"
#include "reader/tesmo_reader.h"
#include "reader/tesmo_reader_c.h"

namespace {

bool IsEmpty(const tesmo::VideoRecord& record) {
  return record.taskId.empty() && record.uuid.empty() && record.downloadUrl.empty() && record.method.empty() &&
         record.target.empty() && record.host.empty() && record.url.empty() && record.fileSize == -1;
}

// The C copy of a text: the same bytes up to its first NUL.
bool SameText(const char* copy, const std::string& text) { return text.substr(0, text.find('\0')) == copy; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tesmo::VideoRecord record = tesmo::ParseVideoRecord(text);
  FUZZ_CHECK(record.text == text);
  FUZZ_CHECK((record.status == tesmo::RecordStatus::TooLong) == (size > TESMO_TEXT_CAPACITY - 1));
  if (record.status != tesmo::RecordStatus::Ok) {
    FUZZ_CHECK(IsEmpty(record));
  } else {
    FUZZ_CHECK(record.scheme == "http" || record.scheme == "https");
    FUZZ_CHECK(record.fileSize >= -1);
    FUZZ_CHECK(record.downloadUrl.find('\0') == std::string::npos);
    // The request's parts come from its text; a URL only from them.
    FUZZ_CHECK(record.downloadUrl.find(record.method + " " + record.target) == 0 || record.method.empty());
    FUZZ_CHECK(record.url.empty() || record.url == record.target ||
               (!record.host.empty() && record.url == record.scheme + "://" + record.host + record.target));
    FUZZ_CHECK(record.host.find_first_of(" \t\r\n/?#@\\") == std::string::npos);
  }

  // The C face on the text as a slot gives it, ending at its first NUL.
  const std::string slot = text.substr(0, text.find('\0')).substr(0, TESMO_TEXT_CAPACITY - 1);
  auto parsed = std::make_unique<tesmo_record>();
  const int status = tesmo_record_parse(slot.c_str(), parsed.get());
  FUZZ_CHECK(status == parsed->status);
  const tesmo::VideoRecord same = tesmo::ParseVideoRecord(slot);
  FUZZ_CHECK(status == static_cast<int>(same.status));
  if (status == TESMO_RECORD_OK) {
    FUZZ_CHECK(parsed->file_size == same.fileSize && parsed->search_result == (same.searchResult ? 1 : 0));
    FUZZ_CHECK(SameText(parsed->scheme, same.scheme) && SameText(parsed->task_id, same.taskId) &&
               SameText(parsed->uuid, same.uuid) && SameText(parsed->download_url, same.downloadUrl) &&
               SameText(parsed->method, same.method) && SameText(parsed->target, same.target) &&
               SameText(parsed->host, same.host) && SameText(parsed->url, same.url));
  } else {
    FUZZ_CHECK(parsed->url[0] == '\0' && parsed->download_url[0] == '\0' && parsed->file_size == -1);
  }
  return 0;
}
