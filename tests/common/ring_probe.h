#pragma once
// The reading side of a ring in the test process, as the main application
// reads it: the records waiting, oldest first, and whether an event rang.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channel/ring_layout.h"
#include "channel/share_memory.h"
#include "channel/threading.h"

class RingProbe {
 public:
  // The ring of the product's capacity under `suffix`; `notifyEvent`, when
  // given, is the event NotifiedSinceLastLook watches.
  explicit RingProbe(const std::string& suffix, const std::string& notifyEvent = "");

  std::vector<std::string> TakeAll();
  std::uint32_t Waiting() const;
  // True when the event was signalled since the last call (and resets it).
  bool NotifiedSinceLastLook();

 private:
  zublib::ShareMemory block;
  zublib::ring::RingView view;
  std::unique_ptr<Threading::AutoResetEvent> notify;
};
