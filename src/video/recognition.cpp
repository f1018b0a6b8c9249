#include "video/recognition.h"

#include <string_view>

namespace {

// Searched anywhere in the sniff, in this order; the main application relies on this list.
constexpr std::string_view VideoSignatures[] = {
    "ftypmp4", "ftypisom", "ftypqt", "ftypMSNV", "ftyp3gp4", "ftypdash", "M4V", "HDV", "FLV", "mdat",
};

bool IsVideo(const Exchange& exchange) {
  if (exchange.response.videoContentType) return true;
  const std::string_view window(exchange.sniff.data(), kSniffSize);
  for (std::string_view signature : VideoSignatures)
    if (window.find(signature) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::int32_t RecognizeVideo(Exchange& exchange) {
  if (exchange.sniff.size() < kSniffSize) return -1;
  exchange.videoChecked = true;
  return IsVideo(exchange) ? 1 : -1;
}

void Recognition::Judge(Exchange& exchange) {
  if (RecognizeVideo(exchange) == 1) found.push_back(ReportOf(exchange));
}

void Recognition::Report() {
  for (const VideoReport& video : found) ReportVideo(video);
  found.clear();
}
