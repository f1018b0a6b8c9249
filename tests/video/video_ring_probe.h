#pragma once
// The reading side of the video ring and the data-notify event, in the test process, so that
// every test starts from an empty ring and sees exactly the records it caused.
#include <cstdint>
#include <string>
#include <vector>

#include "channel/ring_layout.h"
#include "channel/share_memory.h"
#include "channel/threading.h"

class VideoRingProbe {
 public:
  VideoRingProbe();

  // Takes every waiting record; with the data-notify event's signal, if any.
  std::vector<std::string> TakeAll();
  std::uint32_t Waiting() const;
  // True when the data-notify event was signalled since the last call (and resets it).
  bool NotifiedSinceLastLook();

 private:
  zublib::ShareMemory block;
  zublib::ring::RingView view;
  Threading::AutoResetEvent dataNotify;
};
