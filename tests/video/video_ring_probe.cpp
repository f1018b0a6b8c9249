#include "video_ring_probe.h"

#include "channel/video_channel.h"

namespace {

constexpr std::uint32_t SlotCount = zublib::ring::SlotCountFor(zublib::channel::VideoCapacity);
constexpr std::uint32_t BlockSize = zublib::ring::BlockSizeFor(SlotCount);

std::string BlockName() { return std::string(zublib::ring::kBlockPrefix) + zublib::channel::VideoSuffix; }

}  // namespace

VideoRingProbe::VideoRingProbe()
    : block(BlockName().c_str(), BlockSize),
      view(block.Data(), BlockSize, SlotCount),
      dataNotify(false, zublib::channel::DataNotifyEventName) {}

std::vector<std::string> VideoRingProbe::TakeAll() {
  std::vector<std::string> texts;
  std::string text;
  while (view.Take(text) == zublib::ring::RingView::TakeResult::kTaken) texts.push_back(text);
  return texts;
}

std::uint32_t VideoRingProbe::Waiting() const { return (view.WriteIndex() + SlotCount - view.ReadIndex()) % SlotCount; }

bool VideoRingProbe::NotifiedSinceLastLook() { return dataNotify.WaitOne(0) == 0; }
