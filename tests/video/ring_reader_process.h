#pragma once
// The ring reader tool, run in a process of its own as the main application would be.
#include <cstdio>
#include <string>
#include <vector>

class RingReaderProcess {
 public:
  // Starts `ringreader` with these arguments (the video ring by default).
  explicit RingReaderProcess(const std::string& arguments);
  ~RingReaderProcess();
  RingReaderProcess(const RingReaderProcess&) = delete;
  RingReaderProcess& operator=(const RingReaderProcess&) = delete;

  // Waits for the reader to end; its exit status, -1 if it could not be run.
  int Finish();
  // Each message it printed, as the exact record text (ending in its line feed).
  const std::vector<std::string>& Records() const { return records; }

 private:
  std::FILE* pipe = nullptr;
  std::vector<std::string> records;
};

// Every record waiting in the ring of this suffix, taken by a reader in another process.
std::vector<std::string> TakeRecordsInOtherProcess(const std::string& suffix);

// Runs a program of this build's tests folder with arguments; its exit status.
int RunHelper(const std::string& program, const std::string& arguments);
