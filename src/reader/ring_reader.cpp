#include "reader/tesmo_reader.h"

#include "channel/ring_layout.h"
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

struct RingReader::State {
  explicit State(const std::string& suffix)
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
    : state(std::make_unique<State>(suffix.empty() ? std::string(zublib::channel::kVideoSuffix) : suffix)) {}

RingReader::~RingReader() = default;

bool RingReader::Usable() const { return state->view.HoldsAllSlots(); }

const std::string& RingReader::BlockName() const { return state->blockName; }

bool RingReader::Wait(std::uint32_t milliseconds) {
  for (;;) {
    std::uint32_t slice = milliseconds < kSliceMilliseconds ? milliseconds : kSliceMilliseconds;
    if (state->wroteEvent.WaitOne(slice) == 0) return true;
    if (state->notifyEvent.WaitOne(0) == 0) return true;
    if (milliseconds <= slice) return false;
    milliseconds -= slice;
  }
}

RingReader::TakeResult RingReader::TakeTexts(std::vector<std::string>& texts, std::size_t limit) {
  TakeResult result = TakeResult::Empty;
  ring::RingView::TakeResult taken = ring::RingView::TakeResult::Taken;
  state->readLock.Lock();
  try {
    std::string text;
    for (std::size_t count = 0; limit == 0 || count < limit; ++count) {
      taken = state->view.Take(text);
      if (taken != ring::RingView::TakeResult::Taken) break;
      texts.push_back(text);
      result = TakeResult::Taken;
    }
  } catch (...) {
    state->readLock.Unlock();
    throw;
  }
  state->readLock.Unlock();
  return taken == ring::RingView::TakeResult::Corrupt ? TakeResult::Corrupt : result;
}

RingReader::TakeResult RingReader::TakeRecords(std::vector<VideoRecord>& records, std::size_t limit) {
  std::vector<std::string> texts;
  TakeResult result = TakeTexts(texts, limit);
  for (const std::string& text : texts) records.push_back(ParseVideoRecord(text));
  return result;
}

}  // namespace tesmo
