#pragma once

namespace vessa::test {

// The X clipboard is one per display, and the window suites run side by
// side on one: a test that copies, or reads back what it copied, holds this
// for its whole run so another's copy never lands in between.
class ClipboardLock {
 public:
  ClipboardLock();
  ~ClipboardLock();
  ClipboardLock(const ClipboardLock&) = delete;
  ClipboardLock& operator=(const ClipboardLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace vessa::test
