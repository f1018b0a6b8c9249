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
  // Five members, and "Scheme" only for a video seen over TLS.
  const bool https = read.isObject() && read.isMember("Scheme");
  if (https && !(read["Scheme"].isString() && read["Scheme"].asString() == "https")) return false;
  return read.isObject() && read.size() == (https ? 6u : 5u) && read["DownloadUrl"].isString() && read["FileSize"].isString() &&
         read["SearchResult"].isBool() && !read["SearchResult"].asBool() && read["TaskID"].isString() &&
         read["UUID"].isString() && read["UUID"].asString().size() == 36;
}
