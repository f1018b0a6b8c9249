#include "video/recognition.h"

#include <string_view>

#include "http/connection_record.h"
#include "video/report.h"

namespace {

constexpr std::string_view VideoHeaderMarker = "Content-Type: video/";

// Searched anywhere in the sniff, in this order; the main application relies on this list.
constexpr std::string_view VideoSignatures[] = {
    "ftypmp4", "ftypisom", "ftypqt", "ftypMSNV", "ftyp3gp4", "ftypdash", "M4V", "HDV", "FLV", "mdat",
};

bool IsVideo(const ConnectionRecord& record) {
  if (std::string_view(record.headerText).find(VideoHeaderMarker) != std::string_view::npos) return true;
  const std::string_view window(record.sniff.data(), SniffSize);
  for (std::string_view signature : VideoSignatures)
    if (window.find(signature) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::int32_t RecognizeVideo(ConnectionRecord* record) {
  if (record == nullptr || record->sniff.size() < SniffSize) return -1;
  if (!IsVideo(*record)) {
    record->videoChecked = true;
    return -1;
  }
  ReportVideo(record);
  record->videoChecked = true;
  return 1;
}
