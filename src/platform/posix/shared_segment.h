#pragma once
// A named POSIX shared-memory object with the lifetime of a Windows named
// object: every holder keeps a shared flock on it, and the last one to close
// removes the name. A dead process's locks go with it, so it never keeps a
// name from being removed; but when the last holder dies, nobody removes the
// name, and the next opener finds the object as that holder left it (a mutex
// it held is then taken as abandoned). An opener re-checks that the name
// still refers to the object it locked, so it never joins one that a closer
// just removed.
// Descriptors are close-on-exec: a child started with exec holds nothing.
#include <sys/types.h>

#include <memory>
#include <string>

namespace platform {

// What a Handle points to on POSIX.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

class SharedSegment {
 public:
  // Null when the object is absent (and not `create`) or cannot be opened; errno tells why.
  static std::unique_ptr<SharedSegment> OpenNamed(const std::string& posixName, bool create);
  // An object without a name, for unnamed events, mutexes and blocks.
  static std::unique_ptr<SharedSegment> CreateUnnamed();
  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  int Descriptor() const { return fd; }
  // Serialises setting up the contents between processes; released by a dying holder too.
  bool LockSetup();
  void UnlockSetup();
  // Current size in bytes; -1 on failure.
  off_t Size() const;

 private:
  SharedSegment(int fd, std::string posixName) : fd(fd), posixName(std::move(posixName)) {}
  int fd;
  std::string posixName;
};

}  // namespace platform
