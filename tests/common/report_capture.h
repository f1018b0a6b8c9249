#pragma once
// Points the reports at a ring and notify event of this run alone, so that no
// other program on the machine sees its records or they its, and reads that
// ring as the main application does.
#include <cstdint>
#include <string>
#include <vector>

#include "channel/circular_buffer.h"
#include "channel/threading.h"
#include "record_json.h"
#include "ring_probe.h"

class ReportCapture {
 public:
  explicit ReportCapture(const std::string& taskId);
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // Every record waiting, oldest first.
  std::vector<std::string> TakeAll() { return probe.TakeAll(); }
  std::uint32_t Waiting() const { return probe.Waiting(); }
  // True when the data-notify event was signalled since the last call (and resets it).
  bool NotifiedSinceLastLook() { return probe.NotifiedSinceLastLook(); }
  void SetTaskId(const std::string& id) { taskId = id; }
  // The ring's name suffix, for a reader in another process.
  const std::string& Suffix() const { return suffix; }
  const std::string& NotifyEventName() const { return notifyName; }

 private:
  std::string taskId;
  std::string suffix;
  std::string notifyName;
  zublib::CircularBuffer<tagShareMemData> ring;
  Threading::AutoResetEvent notify;
  RingProbe probe;
};
