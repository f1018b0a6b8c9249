#include "video/recognition.h"

#include "video/video_signature.h"

namespace {

bool IsVideo(const Exchange& exchange) {
  return exchange.response.videoContentType || HasVideoSignature(exchange.sniff.View().data());
}

}  // namespace

std::int32_t RecognizeVideo(Exchange& exchange) {
  if (exchange.sniff.View().size() < kSniffSize) return -1;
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
