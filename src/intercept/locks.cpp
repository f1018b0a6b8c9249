#include "intercept/locks.h"

namespace Threading {

CriticalSection::CriticalSection() { platform::InitializeSection(section); }

CriticalSection::~CriticalSection() { platform::DeleteSection(section); }

std::int32_t CriticalSection::Lock() {
  platform::EnterSection(section);
  return 1;
}

std::int32_t CriticalSection::Unlock() {
  platform::LeaveSection(section);
  return 1;
}

}  // namespace Threading
