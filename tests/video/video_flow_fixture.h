#pragma once
// Tests that report through the real controller start from an empty video ring and a reset
// data-notify event, and look at exactly the records they caused.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "entry/tesmo_factory.h"
#include "record_json.h"
#include "ring_probe.h"

// A record as the main application's JSON reader sees it.
inline Json::Value Parse(const std::string& json) {
  Json::Value value;
  EXPECT_TRUE(ParseRecord(json, value)) << json;
  return value;
}

class VideoFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TesmoFactory::instance().taskId = "task-42";
    probe.TakeAll();
    probe.NotifiedSinceLastLook();
  }
  void TearDown() override { TesmoFactory::instance().taskId.clear(); }

  RingProbe& probe = VideoRing();
};
