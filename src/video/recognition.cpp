#include "video/recognition.h"

#include <array>
#include <string_view>

namespace {

// Searched anywhere in the sniff; the main application relies on this list.
constexpr std::string_view VideoSignatures[] = {
    "ftypmp4", "ftypisom", "ftypqt", "ftypMSNV", "ftyp3gp4", "ftypdash", "M4V", "HDV", "FLV", "mdat",
};

// The bytes a signature starts with: the window is walked once, and only at
// those bytes are the signatures compared.
constexpr std::array<bool, 256> SignatureStarts() {
  std::array<bool, 256> starts{};
  for (std::string_view signature : VideoSignatures) starts[static_cast<unsigned char>(signature[0])] = true;
  return starts;
}
constexpr std::array<bool, 256> kStartsASignature = SignatureStarts();

bool HasSignature(std::string_view window) {
  for (std::size_t at = 0; at < window.size(); ++at) {
    if (!kStartsASignature[static_cast<unsigned char>(window[at])]) continue;
    const std::string_view rest = window.substr(at);
    for (std::string_view signature : VideoSignatures)
      if (rest[0] == signature[0] && rest.substr(0, signature.size()) == signature) return true;
  }
  return false;
}

bool IsVideo(const Exchange& exchange) {
  return exchange.response.videoContentType || HasSignature(std::string_view(exchange.sniff.data(), kSniffSize));
}

}  // namespace

std::int32_t RecognizeVideo(Exchange& exchange) {
  if (exchange.sniff.size() < kSniffSize) return -1;
  exchange.videoChecked = true;
  return IsVideo(exchange) ? 1 : -1;
}

void Recognition::Judge(Exchange& exchange) {
  // A response whose request was not seen (the connection was first seen in
  // its midst) has no address to report: it is judged, never reported.
  if (RecognizeVideo(exchange) == 1 && !exchange.requestText.empty()) found.push_back(ReportOf(exchange));
}

void Recognition::Report() {
  for (const VideoReport& video : found) ReportVideo(video);
  found.clear();
}
