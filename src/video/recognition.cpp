#include "video/recognition.h"

#include <string_view>

#include "http/connection_record.h"
#include "video/report.h"

namespace {

// Searched anywhere in the sniff, in this order; the main application relies on this list.
constexpr std::string_view VideoSignatures[] = {
    "ftypmp4", "ftypisom", "ftypqt", "ftypMSNV", "ftyp3gp4", "ftypdash", "M4V", "HDV", "FLV", "mdat",
};

bool IsVideo(const ConnectionRecord& record) {
  if (record.headerText.HasVideoMarker()) return true;
  const std::string_view window(record.sniff.data(), kSniffSize);
  for (std::string_view signature : VideoSignatures)
    if (window.find(signature) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::int32_t RecognizeVideo(ConnectionRecord* record) {
  if (record == nullptr || record->sniff.size() < kSniffSize) return -1;
  const bool video = IsVideo(*record);
  if (video) ReportVideo(record);
  // The one verdict per response: the driver hands this response on no more.
  record->videoChecked = true;
  return video ? 1 : -1;
}
