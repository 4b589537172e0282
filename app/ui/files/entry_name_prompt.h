#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "state/kit/kit_icon.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

class AppActionButton;
class UnifiedOverlay;

// The name field of the prompt with its icon: "/" cannot be typed, and the
// name is offered only while isValidDirectoryName accepts it.
class EntryNamePrompt : public Gtk::Box {
 public:
  EntryNamePrompt(std::function<AppTheme()> theme, std::string hint, KitIcon icon);

  Gtk::Entry& field() { return field_; }
  // The trimmed name, or none while it is not a valid one.
  std::optional<std::string> acceptedName() const;
  // Runs after every change of the text.
  void setOnChanged(std::function<void()> changed) { changed_ = std::move(changed); }

 protected:
  void on_map() override;

 private:
  Gtk::Label glyph_;
  Gtk::Entry field_;
  std::function<void()> changed_;
  bool filtering_ = false;
};

// A dialog titled `title` with one name field and "Create": answers the
// trimmed name, or none when cancelled.
Future<std::optional<std::string>> promptEntryName(UnifiedOverlay& overlay, const AppLocalizations& texts,
                                                   std::function<AppTheme()> theme, std::string hint, KitIcon icon,
                                                   std::string title);

}  // namespace vessa::ui
