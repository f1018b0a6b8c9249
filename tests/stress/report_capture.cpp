#include "report_capture.h"

#include <memory>

#include "channel/circular_buffer.h"
#include "channel/threading.h"
#include "entry/tesmo_factory.h"
#include "support/uuid.h"

namespace ring = zublib::ring;

namespace {

constexpr std::uint32_t SlotCount = ring::SlotCountFor(ring::kVideoCapacity);
constexpr std::uint32_t BlockSize = ring::BlockSizeFor(SlotCount);

}  // namespace

ReportCapture::ReportCapture(const std::string& taskId)
    : suffix("tesmo_capture_" + NewUuidText()),
      block((ring::kBlockPrefix + suffix).c_str(), BlockSize),
      view(block.Data(), BlockSize, SlotCount) {
  TesmoFactory& factory = TesmoFactory::instance();
  factory.taskId = taskId;
  factory.videoRing = std::make_unique<zublib::CircularBuffer<tagShareMemData>>(ring::kVideoCapacity, suffix.c_str());
  factory.dataNotifyEvent =
      std::make_unique<Threading::AutoResetEvent>(false, ("tesmo_capture_notify_" + suffix).c_str());
}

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
