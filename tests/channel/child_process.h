#pragma once
// Starting programs as child processes, for the cross-process tests: this
// test program again in a child mode, or the ring reader.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChildProcess {
 public:
  // Null when the program cannot be started. With `outputPath`, its standard output goes to that file.
  static std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& arguments,
                                             const std::string& outputPath = "");
  ~ChildProcess();

  // The exit code once the child has ended within `milliseconds`, else -1.
  int WaitFor(std::uint32_t milliseconds);
  bool Running();
  void Kill();

 private:
  ChildProcess() = default;
#ifdef _WIN32
  void* process = nullptr;
#else
  int pid = -1;
#endif
  int exitCode = -1;
};

// The path of the running test program.
std::string SelfPath();
// A path for the program built at `buildPath`, as this platform starts it.
std::string ProgramPath(const std::string& buildPath);
// A text unique to this process, for names that must not meet other runs.
std::string UniqueTag();
// A process id far above those the system gives, different at every call and
// from other runs', for status blocks a test makes of its own.
std::uint32_t UnusedProcessId();
std::string ReadFile(const std::string& path);
