#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <string>

#include "state/kit/copy_feedback.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {

// A spinner and a pending text that turn into a still icon and the stalled
// text 20 s after the text was last changed ("Restoring session…" becomes
// "Host unreachable — still retrying").
class StallAwarePendingLabel : public Gtk::Box {
 public:
  StallAwarePendingLabel(PulseTick* tick, std::function<AppTheme()> theme, std::string label,
                         std::string stalledLabel);
  ~StallAwarePendingLabel() override;
  void setLabel(std::string label, std::string stalledLabel);
  bool stalled() const { return watch_.stalled(); }
  std::string text() const { return text_.get_text(); }

 private:
  void refresh();
  std::string stalledLabel_;
  PulseSpinner spinner_;
  Gtk::Label stalledIcon_;
  Gtk::Label text_;
  StallWatch watch_;
};

// An inline failure line with a retry button.
class InlineRetry : public Gtk::Box {
 public:
  InlineRetry(std::string message, std::string retryLabel, std::function<void()> onRetry);
  Gtk::Button& retryButton() { return retry_; }

 private:
  Gtk::Label message_;
  Gtk::Button retry_;
};

}  // namespace vessa::ui
