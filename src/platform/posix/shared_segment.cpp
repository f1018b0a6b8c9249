#include "platform/posix/shared_segment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Opening races with a closer only while the closer removes the name, so a
// few rounds always settle it.
constexpr int kOpenAttempts = 64;

template <class Call>
int Retry(Call call) {
  int result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

bool NameStillRefersTo(const std::string& posixName, int fd) {
  int probe = shm_open(posixName.c_str(), O_RDONLY, 0);
  if (probe < 0) return false;
  struct stat held, named;
  bool same =
      fstat(fd, &held) == 0 && fstat(probe, &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  close(probe);
  return same;
}

}  // namespace

std::unique_ptr<SharedSegment> SharedSegment::OpenNamed(const std::string& posixName, bool create) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = shm_open(posixName.c_str(), O_RDWR | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return nullptr;
    if (Retry([fd] { return flock(fd, LOCK_SH); }) != 0) {
      int error = errno;
      close(fd);
      errno = error;
      return nullptr;
    }
    if (NameStillRefersTo(posixName, fd)) return std::unique_ptr<SharedSegment>(new SharedSegment(fd, posixName));
    close(fd);
    if (!create) {
      errno = ENOENT;
      return nullptr;
    }
  }
  errno = EAGAIN;
  return nullptr;
}

std::unique_ptr<SharedSegment> SharedSegment::CreateUnnamed() {
  int fd = memfd_create("tesmo", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::unique_ptr<SharedSegment>(new SharedSegment(fd, std::string()));
}

SharedSegment::~SharedSegment() {
  // Only a holder that finds no other holder may remove the name.
  if (!posixName.empty() && flock(fd, LOCK_EX | LOCK_NB) == 0) shm_unlink(posixName.c_str());
  close(fd);
}

bool SharedSegment::LockSetup() {
  struct flock range = {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_len = 1;
  return Retry([&] { return fcntl(fd, F_OFD_SETLKW, &range); }) == 0;
}

void SharedSegment::UnlockSetup() {
  struct flock range = {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_len = 1;
  fcntl(fd, F_OFD_SETLK, &range);
}

off_t SharedSegment::Size() const {
  struct stat status;
  return fstat(fd, &status) == 0 ? status.st_size : -1;
}

}  // namespace platform
