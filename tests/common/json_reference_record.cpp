#include "json_reference_record.h"

#include <json/json.h>

#include <memory>
#include <sstream>

#include "channel/record_names.h"
#include "video/video_record.h"

namespace {

std::string UpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

// Length of one byte inside a written string: the two-character escapes, \u00XX for the
// other control bytes, the byte itself for everything else.
std::size_t EscapedLength(unsigned char byte) {
  switch (byte) {
    case '"':
    case '\\':
    case '\b':
    case '\t':
    case '\n':
    case '\f':
    case '\r':
      return 2;
    default:
      return byte < 0x20 ? 6 : 1;
  }
}

// jsoncpp writes the hexadecimal digits of \u escapes in lower case; the record has them in
// upper case. An escaped backslash is stepped over so that a literal "\u00ab" in a text stays.
void UpperCaseHexEscapes(std::string& json) {
  for (std::size_t i = 0; i + 1 < json.size(); ++i) {
    if (json[i] != '\\') continue;
    if (json[i + 1] == 'u') {
      for (std::size_t d = i + 2; d < i + 6 && d < json.size(); ++d)
        if (json[d] >= 'a' && json[d] <= 'f') json[d] = static_cast<char>(json[d] - 'a' + 'A');
    }
    ++i;
  }
}

std::string WriteRecord(const std::string& taskId, const std::string& uuid, const std::string& downloadUrl,
                        std::int64_t fileSize, bool https) {
  Json::Value record(Json::objectValue);
  record[tesmo::kTaskIdMember] = taskId;
  record[tesmo::kUuidMember] = uuid;
  record[tesmo::kDownloadUrlMember] = downloadUrl;
  record[tesmo::kFileSizeMember] = std::to_string(fileSize);
  record[tesmo::kSearchResultMember] = false;
  if (https) record[tesmo::kSchemeMember] = tesmo::kTlsScheme;

  // Compact, with bytes above 0x7F copied as they are: no character set is checked.
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["commentStyle"] = "None";
  builder["emitUTF8"] = true;
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  std::ostringstream out;
  // A stream swallows a failed allocation and keeps a cut text: let it throw instead.
  out.exceptions(std::ios::badbit | std::ios::failbit);
  writer->write(record, &out);
  std::string json = out.str();
  UpperCaseHexEscapes(json);
  json += '\n';
  return json;
}

}  // namespace

std::string JsonLibraryRecordText(const std::string& taskId, const std::string& uuid, const std::string& requestText,
                            std::int64_t fileSize, bool https) {
  const std::string task = UpToNul(taskId);
  const std::string id = UpToNul(uuid);
  // Every byte takes at least one character, so no more than this much of the request can fit.
  std::string downloadUrl = UpToNul(requestText).substr(0, kMaxRecordLength);

  std::string json = WriteRecord(task, id, downloadUrl, fileSize, https);
  while (json.size() > kMaxRecordLength && !downloadUrl.empty()) {
    // The request line is at the start: cut from the end, by the bytes' written lengths.
    std::size_t excess = json.size() - kMaxRecordLength;
    std::size_t keep = downloadUrl.size();
    std::size_t removed = 0;
    while (keep > 0 && removed < excess) removed += EscapedLength(static_cast<unsigned char>(downloadUrl[--keep]));
    downloadUrl.resize(keep);
    json = WriteRecord(task, id, downloadUrl, fileSize, https);
  }
  if (json.size() > kMaxRecordLength) return std::string();
  return json;
}
