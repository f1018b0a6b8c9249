#include "record_json.h"

#include <memory>

#include "channel/ring_layout.h"

namespace ring = zublib::ring;

bool ParseRecord(const std::string& text, Json::Value& record) {
  if (text.empty() || text.size() > ring::kMaxTextLength || text.find('\n') != text.size() - 1) return false;
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &record, &errors)) return false;
  const Json::Value& read = record;  // const access: a missing member reads as null
  return read.isObject() && read.size() == 5 && read["DownloadUrl"].isString() && read["FileSize"].isString() &&
         read["SearchResult"].isBool() && !read["SearchResult"].asBool() && read["TaskID"].isString() &&
         read["UUID"].isString() && read["UUID"].asString().size() == 36;
}
