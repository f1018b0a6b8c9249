#pragma once
// Tests that report through the real controller start from an empty video ring and a reset
// data-notify event, and look at exactly the records they caused.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "entry/tesmo_factory.h"
#include "video_ring_probe.h"

// A record as the main application's JSON reader sees it.
inline Json::Value Parse(const std::string& json) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  EXPECT_TRUE(reader->parse(json.data(), json.data() + json.size(), &value, &errors)) << json;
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

  VideoRingProbe probe;
};
