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

 private:
  std::string taskId;
  std::string suffix;
  zublib::CircularBuffer<tagShareMemData> ring;
  Threading::AutoResetEvent notify;
  RingProbe probe;
};
