#pragma once

// The rows of a folder list that are not entries: the error with its retry,
// the line that loads older entries, "Empty folder", and the spinner shown
// before anything arrived.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "theme/app_theme.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

// The pulse spinner at 16 px turning once in 1.2 s.
class Spinner : public PulseSpinner {
 public:
  explicit Spinner(std::function<AppTheme()> theme);
};

// An error glyph, the message in the error colour and a retry button. The
// message says what the error was (levelListErrorText) unless one is given.
class ErrorRow : public Gtk::Box {
 public:
  ErrorRow(std::function<AppTheme()> theme, const AppLocalizations& texts, const std::exception_ptr& error,
           std::function<void()> retry, std::optional<std::string> message = std::nullopt);

  const Gtk::Label& message() const { return message_; }
  Gtk::Button& retry() { return retry_; }

 private:
  Gtk::Label glyph_;
  Gtk::Label message_;
  Gtk::Button retry_;
};

// "Load older items" as a tappable line, or while loading the spinner and
// "Loading older items…", which takes no taps.
class LoadMoreRow : public Gtk::Box {
 public:
  LoadMoreRow(std::function<AppTheme()> theme, const AppLocalizations& texts, bool loading, std::function<void()> action);

  bool loading() const { return button_ == nullptr; }
  // None while loading.
  Gtk::Button* button() { return button_; }

 private:
  Gtk::Button* button_ = nullptr;
};

class EmptyRow : public Gtk::Label {
 public:
  EmptyRow(std::function<AppTheme()> theme, const AppLocalizations& texts);
};

}  // namespace vessa::ui
