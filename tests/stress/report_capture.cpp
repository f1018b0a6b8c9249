#include "report_capture.h"

#include <memory>

#include "channel/video_channel.h"
#include "support/uuid.h"
#include "video/report.h"

namespace ring = zublib::ring;

namespace {

constexpr std::uint32_t SlotCount = ring::SlotCountFor(zublib::channel::VideoCapacity);
constexpr std::uint32_t BlockSize = ring::BlockSizeFor(SlotCount);

}  // namespace

ReportCapture::ReportCapture(const std::string& taskId)
    : taskId(taskId),
      suffix("tesmo_capture_" + NewUuidText()),
      ring(zublib::channel::VideoCapacity, suffix.c_str()),
      notify(false, ("tesmo_capture_notify_" + suffix).c_str()),
      block((ring::kBlockPrefix + suffix).c_str(), BlockSize),
      view(block.Data(), BlockSize, SlotCount) {
  ConnectReports({&this->taskId, &ring, &notify});
}

ReportCapture::~ReportCapture() { ConnectReports({}); }

std::vector<std::string> ReportCapture::TakeAll() {
  std::vector<std::string> texts;
  std::string text;
  while (view.Take(text) == ring::RingView::TakeResult::kTaken) texts.push_back(text);
  return texts;
}

std::uint32_t ReportCapture::Waiting() const { return (view.WriteIndex() + SlotCount - view.ReadIndex()) % SlotCount; }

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
