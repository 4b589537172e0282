#pragma once

#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "state/sign_in/sign_in_view_model.h"

namespace vessa::ui {

// The sentence under every sign-in form with the terms and privacy links;
// a link opens its page in the browser.
class SignInLegalHint : public Gtk::Label {
 public:
  // `open` receives the address of a followed link.
  explicit SignInLegalHint(const SignInLegalHintText& text,
                           std::function<void(const std::string&)> open = defaultOpen());

 private:
  static std::function<void(const std::string&)> defaultOpen();
};

}  // namespace vessa::ui
