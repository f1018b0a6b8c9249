#include "http/header_text.h"

#include <cstring>
#include <limits>

#include "http/line_scan.h"
#include "support/text.h"

namespace {

char FoldLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Appends `bytes` and keeps the last `limit` bytes, never holding much more than that.
void AppendKeepingEnd(std::string& text, std::string_view bytes, std::size_t limit) {
  if (bytes.size() >= limit) {
    text.assign(bytes.substr(bytes.size() - limit));
    return;
  }
  text.append(bytes);
  if (text.size() > limit) text.erase(0, text.size() - limit);
}

// Value bytes are never CR or LF, so this is the white space Trim takes off them.
bool IsValueWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

}  // namespace

HeaderLineScanner::HeaderLineScanner(std::string_view name, std::size_t keptValueBytes)
    : name_(name),
      firstByteFolded_(static_cast<char>((name.empty() ? ':' : name[0]) | 0x20)),
      needleLength_(name.size() + 3),
      kept_(keptValueBytes) {
  // Without a CR in the name only the needle's first byte is a CR, so a partial
  // match never ends in a shorter one: every mismatch starts afresh.
  if (name.find('\r') == std::string_view::npos) return;
  // back_[i]: the longest proper border of the needle's first i bytes.
  back_.assign(needleLength_ + 1, 0);
  for (std::uint32_t i = 1, border = 0; i < needleLength_; ++i) {
    // Borders of the folded needle: letters of either case match alike.
    while (border > 0 && NeedleAt(i) != NeedleAt(border)) border = back_[border];
    if (NeedleAt(i) == NeedleAt(border)) ++border;
    back_[i + 1] = border;
  }
}

char HeaderLineScanner::NeedleAt(std::size_t at) const {
  if (at < 2) return "\r\n"[at];
  return at < needleLength_ - 1 ? FoldLower(name_[at - 2]) : ':';
}

void HeaderLineScanner::Restart() {
  matched_ = 0;
  phase_ = Phase::Seeking;
  core_.clear();
  space_.clear();
}

void HeaderLineScanner::StepNeedle(char byte) {
  byte = FoldLower(byte);
  while (matched_ > 0 && NeedleAt(matched_) != byte) matched_ = back_.empty() ? 0 : back_[matched_];
  if (NeedleAt(matched_) == byte) ++matched_;
  if (matched_ < needleLength_) return;
  matched_ = back_.empty() ? 0 : back_[matched_];
  // A line that starts while an earlier one is open ends where that one does, so
  // the earlier one answers for both.
  if (phase_ == Phase::Seeking) StartValue();
}

void HeaderLineScanner::StartValue() {
  phase_ = Phase::Value;
  empty_ = true;
  blanksOnly_ = true;
  lastBlank_ = ' ';
  core_.clear();
  space_.clear();
}

void HeaderLineScanner::StepValue(char byte) {
  if (phase_ == Phase::ValueCr) {
    phase_ = byte == '\n' ? Phase::Found : Phase::Seeking;
    return;
  }
  // Only CR and LF come here: a run of value bytes goes to TakeValue.
  phase_ = byte == '\r' && !empty_ ? Phase::ValueCr : Phase::Seeking;
}

void HeaderLineScanner::TakeValue(std::string_view run) {
  empty_ = empty_ && run.empty();
  if (blanksOnly_) {
    std::size_t blanks = 0;
    while (blanks < run.size() && (run[blanks] == ' ' || run[blanks] == '\t')) ++blanks;
    if (blanks > 0) lastBlank_ = run[blanks - 1];
    run.remove_prefix(blanks);
    if (run.empty()) return;
    blanksOnly_ = false;
  }
  std::size_t end = run.size();
  while (end > 0 && IsValueWhiteSpace(run[end - 1])) --end;
  if (end == 0) {
    AppendKeepingEnd(space_, run, kept_);
    return;
  }
  // White space before the first other byte is what Trim takes off the left.
  std::size_t first = 0;
  if (core_.empty())
    while (IsValueWhiteSpace(run[first])) ++first;
  else
    AppendKeepingEnd(core_, space_, kept_);
  AppendKeepingEnd(core_, run.substr(first, end - first), kept_);
  space_.clear();
  if (end < run.size()) AppendKeepingEnd(space_, run.substr(end), kept_);
}

std::size_t HeaderLineScanner::Feed(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && phase_ != Phase::Found) {
    if (phase_ == Phase::Value) {
      // Value bytes up to the next CR or LF, in one piece; a needle match open
      // over them goes on byte by byte, and none can start among them.
      const std::size_t end = at + FindLineBreak(bytes.data() + at, bytes.size() - at);
      TakeValue(bytes.substr(at, end - at));
      for (; at < end && matched_ > 0; ++at) StepNeedle(bytes[at]);
      at = end;
      if (at == bytes.size()) break;
    } else if (phase_ == Phase::Seeking && matched_ == 0) {
      // Nothing open: no line can start before the next CR (where a request scan's bytes begin).
      if (bytes[at] != '\r') {
        const void* cr = std::memchr(bytes.data() + at, '\r', bytes.size() - at);
        if (cr == nullptr) return bytes.size();
        at = static_cast<const char*>(cr) - bytes.data();
      }
      // A needle with its only CR first either starts at this CR, whole in the
      // bytes, or not at all: compared at once rather than byte by byte.
      if (back_.empty() && bytes.size() - at >= needleLength_) {
        if (!NeedleStartsAt(bytes.data() + at)) {
          ++at;
          continue;
        }
        // The usual line, whole in the bytes with a value: taken at once.
        const std::size_t valueStart = at + needleLength_;
        const std::size_t valueEnd = valueStart + FindLineBreak(bytes.data() + valueStart, bytes.size() - valueStart);
        if (valueEnd > valueStart && valueEnd + 1 < bytes.size() && bytes[valueEnd] == '\r' &&
            bytes[valueEnd + 1] == '\n') {
          StartValue();
          TakeValue(bytes.substr(valueStart, valueEnd - valueStart));
          phase_ = Phase::Found;
          return valueEnd + 2;
        }
        matched_ = static_cast<std::uint32_t>(needleLength_ - 1);
        at += needleLength_ - 1;
      }
    }
    const char byte = bytes[at++];
    if (phase_ != Phase::Seeking) StepValue(byte);
    if (phase_ != Phase::Found) StepNeedle(byte);
  }
  return at;
}

bool HeaderLineScanner::NeedleStartsAt(const char* at) const {
  if (at[1] != '\n' || at[needleLength_ - 1] != ':') return false;
  // Most lines spell the name as it is given.
  if (std::memcmp(at + 2, name_.data(), name_.size()) == 0) return true;
  for (std::size_t i = 0; i < name_.size(); ++i)
    if (FoldLower(at[2 + i]) != FoldLower(name_[i])) return false;
  return true;
}

std::string_view HeaderLineScanner::Value() const {
  if (!core_.empty()) return core_;
  // Only white space: Trim leaves it; only blanks and tabs: the last of them is the value.
  return space_.empty() ? std::string_view(&lastBlank_, 1) : std::string_view(space_);
}
