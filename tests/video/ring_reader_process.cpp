#include "ring_reader_process.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

std::FILE* OpenPipe(const std::string& command) {
#ifdef _WIN32
  // cmd.exe drops the outer quotes of a command line that starts with one.
  return _popen(("\"" + command + "\"").c_str(), "rb");
#else
  return popen(command.c_str(), "r");
#endif
}

int ClosePipe(std::FILE* pipe) {
#ifdef _WIN32
  return _pclose(pipe);
#else
  const int status = pclose(pipe);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

RingReaderProcess::RingReaderProcess(const std::string& arguments)
    : pipe(OpenPipe(Quoted(TESMO_RINGREADER) + " " + arguments)) {}

RingReaderProcess::~RingReaderProcess() { Finish(); }

int RingReaderProcess::Finish() {
  if (pipe == nullptr) return -1;
  std::string output;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  const int status = ClosePipe(pipe);
  pipe = nullptr;
  // The reader prints each message on one line, its final line feed turned into a blank.
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == ' ') line.back() = '\n';
    records.push_back(line);
  }
  return status;
}

std::vector<std::string> TakeRecordsInOtherProcess(const std::string& suffix) {
  RingReaderProcess reader("--once --suffix " + suffix);
  reader.Finish();
  return reader.Records();
}

int RunHelper(const std::string& program, const std::string& arguments) {
  std::FILE* pipe = OpenPipe(Quoted(std::string(TESMO_TEST_BIN_DIR) + program) + " " + arguments);
  if (pipe == nullptr) return -1;
  char buffer[256];
  while (std::fread(buffer, 1, sizeof buffer, pipe) > 0) {
  }
  return ClosePipe(pipe);
}
