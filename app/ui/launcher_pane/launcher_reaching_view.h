#pragma once

// What the launcher shows while its launch starts the agent: the prompt as a
// pending bubble at the bottom, "Connecting to AI…", or, for a launch
// without a prompt, a spinner over "Starting session…".

#include <gtkmm/box.h>

#include <functional>
#include <string>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class LauncherReachingView : public Gtk::Box {
 public:
  // `container` outlives the view.
  LauncherReachingView(ProviderContainer& container, L10nContext l10n, std::function<AppTheme()> theme,
                       std::string hostId, std::string prompt);

  const std::string& prompt() const { return prompt_; }

 private:
  std::string prompt_;
};

}  // namespace vessa::ui
