/*
 * Holds an exclusive flock on a file named after DISPLAY, so test processes on one display take
 * turns. The constructor blocks until the lock is free, and closing the descriptor releases it.
 */
#include "clipboard_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace vessa::test {
namespace {

// One lock file per display; characters a file name cannot hold become "_".
std::filesystem::path lockPath() {
  const char* display = std::getenv("DISPLAY");
  std::string name = "vessa-test-clipboard-";
  for (const char c : std::string(display ? display : "")) name += (c == '/' ? '_' : c);
  return std::filesystem::temp_directory_path() / (name + ".lock");
}

}  // namespace

ClipboardLock::ClipboardLock() {
  // Without O_CLOEXEC a program started by the test would inherit the descriptor and could keep
  // the lock after this object is gone.
  fd_ = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    ADD_FAILURE() << "the clipboard lock file cannot be opened";
    return;
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "the clipboard lock cannot be taken";
      return;
    }
  }
}

ClipboardLock::~ClipboardLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vessa::test
