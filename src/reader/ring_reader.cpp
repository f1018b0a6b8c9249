#include "reader/tesmo_reader.h"

#include "channel/ring_layout.h"
#include "channel/ring_state.h"
#include "channel/share_memory.h"
#include "channel/threading.h"
#include "channel/video_channel.h"

namespace tesmo {

namespace ring = zublib::ring;

namespace {

constexpr std::uint32_t kSlotCount = ring::SlotCountFor(zublib::channel::kVideoCapacity);
// How long one wait on the wrote event lasts before the data-notify event is looked at.
constexpr std::uint32_t kSliceMilliseconds = 50;

}  // namespace

struct RingReader::Parts {
  explicit Parts(const std::string& suffix)
      : blockName(ring::kBlockPrefix + suffix),
        block(blockName.c_str(), ring::BlockSizeFor(kSlotCount)),
        readLock((ring::kReadLockPrefix + suffix).c_str()),
        wroteEvent(false, (ring::kWroteEventPrefix + suffix).c_str()),
        notifyEvent(false, zublib::channel::kDataNotifyEventName),
        view(block.Data(), block.Size(), kSlotCount) {}

  std::string blockName;
  zublib::ShareMemory block;
  Threading::Mutex readLock;
  Threading::AutoResetEvent wroteEvent;
  Threading::AutoResetEvent notifyEvent;
  ring::RingView view;
};

RingReader::RingReader(const std::string& suffix)
    : parts(std::make_unique<Parts>(suffix.empty() ? std::string(zublib::channel::kVideoSuffix) : suffix)) {}

RingReader::~RingReader() = default;

bool RingReader::Usable() const {
  std::uint32_t detail = 0;
  return State(detail) == RingState::Usable;
}

RingState RingReader::State(std::uint32_t& detail) const {
  return static_cast<RingState>(ring::StateOf(&parts->block, kSlotCount, detail));
}

const std::string& RingReader::BlockName() const { return parts->blockName; }

bool RingReader::Wait(std::uint32_t milliseconds) {
  for (;;) {
    std::uint32_t slice = milliseconds < kSliceMilliseconds ? milliseconds : kSliceMilliseconds;
    if (parts->wroteEvent.WaitOne(slice) == 0) return true;
    if (parts->notifyEvent.WaitOne(0) == 0) return true;
    if (milliseconds <= slice) return false;
    milliseconds -= slice;
  }
}

RingReader::TakeResult RingReader::TakeTexts(std::vector<std::string>& texts, std::size_t limit) {
  TakeResult result = TakeResult::Empty;
  ring::RingView::TakeResult taken = ring::RingView::TakeResult::Taken;
  parts->readLock.Lock();
  try {
    std::string text;
    for (std::size_t count = 0; limit == 0 || count < limit; ++count) {
      taken = parts->view.Take(text);
      if (taken != ring::RingView::TakeResult::Taken) break;
      texts.push_back(text);
      result = TakeResult::Taken;
    }
  } catch (...) {
    parts->readLock.Unlock();
    throw;
  }
  parts->readLock.Unlock();
  return taken == ring::RingView::TakeResult::Corrupt ? TakeResult::Corrupt : result;
}

RingReader::TakeResult RingReader::TakeRecords(std::vector<VideoRecord>& records, std::size_t limit) {
  std::vector<std::string> texts;
  TakeResult result = TakeTexts(texts, limit);
  for (const std::string& text : texts) records.push_back(ParseVideoRecord(text));
  return result;
}

}  // namespace tesmo
