#pragma once
// Points the reports at a ring and notify event of this run alone, so that no
// other program on the machine sees its records or they its, and reads that
// ring as the main application does.
#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "channel/circular_buffer.h"
#include "channel/ring_layout.h"
#include "channel/share_memory.h"
#include "channel/threading.h"

class ReportCapture {
 public:
  explicit ReportCapture(const std::string& taskId);
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // Every record waiting, oldest first.
  std::vector<std::string> TakeAll();
  std::uint32_t Waiting() const;

 private:
  std::string taskId;
  std::string suffix;
  zublib::CircularBuffer<tagShareMemData> ring;
  Threading::AutoResetEvent notify;
  zublib::ShareMemory block;
  zublib::ring::RingView view;
};

// A record as the main application reads it: one line, a JSON object of
// exactly the five members with their types. False for anything else.
bool ParseRecord(const std::string& text, Json::Value& record);
