#include "ring_probe.h"

#include "channel/video_channel.h"

namespace {

namespace ring = zublib::ring;

constexpr std::uint32_t SlotCount = ring::SlotCountFor(zublib::channel::kVideoCapacity);
constexpr std::uint32_t BlockSize = ring::BlockSizeFor(SlotCount);

}  // namespace

RingProbe::RingProbe(const std::string& suffix, const std::string& notifyEvent)
    : block((ring::kBlockPrefix + suffix).c_str(), BlockSize), view(block.Data(), BlockSize, SlotCount) {
  if (!notifyEvent.empty()) notify = std::make_unique<Threading::AutoResetEvent>(false, notifyEvent.c_str());
}

std::vector<std::string> RingProbe::TakeAll() {
  std::vector<std::string> texts;
  std::string text;
  while (view.Take(text) == ring::RingView::TakeResult::Taken) texts.push_back(text);
  return texts;
}

std::uint32_t RingProbe::Waiting() const { return (view.WriteIndex() + SlotCount - view.ReadIndex()) % SlotCount; }

bool RingProbe::NotifiedSinceLastLook() { return notify && notify->WaitOne(0) == 0; }
