#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "state/files/pin_scope_choice.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

class UnifiedOverlay;

// The choices of the shortcut dialog as tiles, the project's first; the
// chosen tile is marked and outlined in the primary colour.
class PinScopeOptions : public Gtk::Box {
 public:
  PinScopeOptions(std::function<AppTheme()> theme, const AppLocalizations& texts, std::vector<PinScopeOption> options);
  PinScope chosen() const { return chosen_; }
  void choose(PinScope scope);
  // The tile of each option, in order.
  const std::vector<Gtk::Button*>& tiles() const { return tiles_; }

 private:
  void refresh();

  std::function<AppTheme()> theme_;
  std::vector<PinScopeOption> options_;
  std::vector<Gtk::Button*> tiles_;
  PinScope chosen_ = PinScope::project;
};

// "Create shortcut" for `path`: the scope confirmed with "Pin", none when
// the dialog went any other way.
Task<std::optional<PinScope>> askPinScope(UnifiedOverlay& overlay, const AppLocalizations& texts,
                                          std::function<AppTheme()> theme, std::vector<PinScopeOption> options,
                                          std::string path, bool isDirectory);

}  // namespace vessa::ui
