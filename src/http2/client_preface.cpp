#include "http2/client_preface.h"

PrefaceMatch MatchClientPreface(std::string_view firstBytes) {
  if (firstBytes.empty()) return PrefaceMatch::Partial;
  if (firstBytes.size() < kClientPreface.size())
    return kClientPreface.substr(0, firstBytes.size()) == firstBytes ? PrefaceMatch::Partial : PrefaceMatch::No;
  return firstBytes.substr(0, kClientPreface.size()) == kClientPreface ? PrefaceMatch::Full : PrefaceMatch::No;
}
