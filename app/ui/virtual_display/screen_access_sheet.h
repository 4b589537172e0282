#pragma once

#include <gtkmm/box.h>
#include <gtkmm/switch.h>

#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "state/virtual_display/host_screen_access_status.h"
#include "theme/app_theme.h"

namespace vessa::ui {

struct FrameContext;

// "Screen access" of a host, or of one agent session on it; completes when
// the sheet closes. The host's status is probed again once it is shown.
Task<void> showScreenAccessSheet(FrameContext& context, ScreenAccessSheetInputs inputs);

class ScreenAccessContentView : public Gtk::Box {
 public:
  ScreenAccessContentView(ProviderContainer& container, std::shared_ptr<ScreenAccessSheetModel> model,
                          std::string hostId, std::function<AppTheme()> theme,
                          std::shared_ptr<const AppLocalizations> texts);
  ~ScreenAccessContentView() override;
  void refresh();
  Gtk::Switch* accessSwitch() const { return switch_; }

 private:
  Gtk::Widget* sheetRow(const std::string& title, std::optional<std::pair<std::string, Argb>> badge,
                        const std::string& description, const std::optional<std::string>& note, Gtk::Widget* control);

  ProviderContainer& container_;
  std::shared_ptr<ScreenAccessSheetModel> model_;
  std::string hostId_;
  std::function<AppTheme()> theme_;
  std::shared_ptr<const AppLocalizations> texts_;
  Gtk::Switch* switch_ = nullptr;
  bool filling_ = false;
  ProviderSubscription status_, defaults_;
};

}  // namespace vessa::ui
