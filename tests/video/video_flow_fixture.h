#pragma once
// Tests that report through the real controller start from an empty video ring and a reset
// data-notify event, and look at exactly the records they caused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/tesmo_factory.h"
#include "video_ring_probe.h"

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
