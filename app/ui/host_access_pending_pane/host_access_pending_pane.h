#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <vector>

#include "core/providers/provider_container.h"
#include "state/host_access_pending_pane/host_access_pending_pane_model.h"
#include "state/host_access_pending_pane/host_access_refresh.h"

namespace vessa::ui {

struct FrameContext;
class AppActionButton;
class CenteredList;
class PulseSpinner;

// Shown in the list slot while this device waits for its computers' sealed
// connection details: why it waits, the account's computers with their
// state, a manual refresh and the way to the account settings. Built again
// from the account's device list whenever it changes.
class HostAccessPendingPane : public Gtk::Box {
 public:
  explicit HostAccessPendingPane(FrameContext& context);
  ~HostAccessPendingPane() override;
  HostAccessPendingPane(const HostAccessPendingPane&) = delete;
  HostAccessPendingPane& operator=(const HostAccessPendingPane&) = delete;

  const HostAccessPendingPaneModel& model() const { return model_; }
  AppActionButton& refreshButton() { return *refresh_; }
  AppActionButton& accountSettingsButton() { return *accountSettings_; }
  // The spinner while syncing, else null.
  PulseSpinner* spinner() { return spinner_; }
  // The column holding every line, for a view of the pane's drawn area.
  Gtk::Widget& column();

 private:
  void rebuild();
  void showRefreshing();

  FrameContext& context_;
  HostAccessPendingPaneModel model_;
  HostAccessRefresh refreshState_;
  CenteredList* list_ = nullptr;
  PulseSpinner* spinner_ = nullptr;
  std::unique_ptr<AppActionButton> refresh_;
  std::unique_ptr<AppActionButton> accountSettings_;
  Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, 8};
  ProviderSubscription hosts_;
};

}  // namespace vessa::ui
