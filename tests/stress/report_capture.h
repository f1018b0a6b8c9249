#pragma once
// Points the controller's report ring and notify event at objects of this run
// alone, so that no other program on the machine sees its records or they its,
// and reads that ring as the main application does.
#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "channel/ring_layout.h"
#include "channel/share_memory.h"

class ReportCapture {
 public:
  explicit ReportCapture(const std::string& taskId);
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // Every record waiting, oldest first.
  std::vector<std::string> TakeAll();
  std::uint32_t Waiting() const;

 private:
  std::string suffix;
  zublib::ShareMemory block;
  zublib::ring::RingView view;
};

// A record as the main application reads it: one line, a JSON object of
// exactly the five members with their types. False for anything else.
bool ParseRecord(const std::string& text, Json::Value& record);
