#pragma once
// Tests of recognised videos into a ring: each starts from an empty ring of
// the run's own and a reset notify event, and looks at exactly the records it caused.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "record_json.h"
#include "report_capture.h"

// A record as the main application's JSON reader sees it.
inline Json::Value Parse(const std::string& json) {
  Json::Value value;
  EXPECT_TRUE(ParseRecord(json, value)) << json;
  return value;
}

class VideoFlowTest : public ::testing::Test {
 protected:
  ReportCapture capture{"task-42"};
};
