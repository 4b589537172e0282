#pragma once

// When the composer's field may hold the keyboard focus. It never takes the
// focus by itself: it starts read-only and unfocusable, and is engaged by a
// tap on it, the dictation shortcut or the host's focus request. A request
// is pushed through on the following frames and by nudges at 50, 220 and
// 400 ms, because panes and sheets animating in take the focus back for a
// moment; losing the focus otherwise disengages the field again. Main loop
// only; the view reports focus changes and carries out the requests.

#include <functional>
#include <memory>
#include <vector>

#include "core/async/timer.h"
#include "core/memory/weak_ref.h"

namespace vessa {

// What the focus rules act on: the real field and its window's frames.
class ComposerFocusField {
 public:
  virtual ~ComposerFocusField() = default;
  virtual bool hasFocus() const = 0;
  // Able to take the focus, editable, with a cursor; or none of these.
  virtual void setEngaged(bool engaged) = 0;
  virtual void requestFocus() = 0;
  // Gives the focus up and hides the system keyboard.
  virtual void dropFocus() = 0;
  // Runs `step` after the next painted frame, asking for one.
  virtual void afterNextFrame(std::function<void()> step) = 0;
};

class ComposerFocus {
 public:
  static constexpr int kFrameRetries = 20;

  explicit ComposerFocus(ComposerFocusField& field) : field_(field) {}
  ~ComposerFocus() { dispose(); }
  ComposerFocus(const ComposerFocus&) = delete;
  ComposerFocus& operator=(const ComposerFocus&) = delete;

  bool engaged() const { return engaged_; }
  bool held() const { return held_; }

  // `hold`: the host asked; losing the focus within the next 450 ms retries
  // instead of disengaging.
  void enableUserFocus(bool hold = false);
  // The view tells every focus change of the field.
  void focusChanged();
  void dismiss();
  void setPickerOpen(bool open) { pickerOpen_ = open; }
  // After a file picker the composer opened closed.
  void refocusAfterPicker();
  // The host passed another session's text: back to unengaged and unfocused.
  void reset();
  // Nothing runs after this.
  void dispose();

 private:
  void disengage();
  void armHold();
  void scheduleRetry();
  void retry();
  void nudge();
  void cancelNudges();

  ComposerFocusField& field_;
  bool engaged_ = false;
  bool held_ = false;
  bool pickerOpen_ = false;
  bool hadFocus_ = false;
  int retriesLeft_ = 0;
  bool retryPending_ = false;
  std::vector<Timer> nudges_;
  bool disposed_ = false;
  WeakRefFactory<ComposerFocus> weak_{this};
};

}  // namespace vessa
