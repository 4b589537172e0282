#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.h"
#include "state/virtual_display/display_mac_actions.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

class UnifiedOverlay;

// One obscured line for a Mac password, labelled "Mac password". The
// callbacks see the text only as a view of the field's own buffer; the
// field empties itself when it leaves the screen and when it goes away, so
// no keystroke of it outlives the dialog.
class PasswordField : public Gtk::Box {
 public:
  PasswordField(const AppLocalizations& texts, std::function<AppTheme()> theme,
                std::function<void(std::string_view)> onChanged, std::function<void(std::string_view)> onSubmitted);
  ~PasswordField() override;

  Gtk::Entry& entry() { return entry_; }
  void clear();

 private:
  Gtk::Label label_;
  Gtk::Entry entry_;
  std::function<void(std::string_view)> onChanged_;
  std::function<void(std::string_view)> onSubmitted_;
};

// Asks for the Mac password in a dialog over `overlay`, dismissible by a tap
// outside. Yields the text when the action or the keyboard's Enter is
// pressed with a text, none when dismissed; an empty field submits nothing.
Task<std::optional<std::string>> requestMacPassword(UnifiedOverlay& overlay, const AppLocalizations& texts,
                                                    std::function<AppTheme()> theme, MacPasswordPrompt prompt);

}  // namespace vessa::ui
