#pragma once

namespace vessa::runner {

// Turns what the top-level window reports into the process-wide lifecycle
// value. Once shutting down, later window events (the unmap while the window
// is destroyed) no longer change it.
class WindowLifecycle {
 public:
  void setMapped(bool mapped);
  void setIconified(bool iconified);
  void setFocused(bool focused);
  void shutDown();

 private:
  void publish();

  bool mapped_ = false;
  bool iconified_ = false;
  bool focused_ = false;
  bool shuttingDown_ = false;
};

}  // namespace vessa::runner
