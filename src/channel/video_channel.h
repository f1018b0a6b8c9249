#pragma once
// The product's channel to the main application: the ring the video reports
// go into, and the event that announces them beside the ring's own.
#include <cstdint>

#include "channel/ring_layout.h"

namespace zublib {
namespace channel {

// 32 messages waiting at most, in 33 slots.
constexpr char kVideoSuffix[] = "DazaVid_VideoInfo_v1.0";
constexpr std::uint32_t kVideoCapacity = 32;
constexpr char kDataNotifyEventName[] = "VARKO_ZUB_DAZAVID_DATA_NOTIFY_EVENT";

static_assert(ring::BlockSizeFor(ring::SlotCountFor(kVideoCapacity)) == 135180, "video ring block size");

}  // namespace channel
}  // namespace zublib
