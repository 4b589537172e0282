#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <vector>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "domain/reachable/direct_connection.h"
#include "state/reachable/direct_connection_help_model.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class AppActionButton;

// The help on opening direct connections: what the probes found at each
// address, the steps to open the way, and a re-check. It follows the probe
// results while it is open.
class DirectConnectionHelpView : public Gtk::Box {
 public:
  using Recheck = std::function<Task<void>()>;

  DirectConnectionHelpView(FrameContext context, std::vector<ReachableGuaProbeStatus> probes, Recheck recheck);
  ~DirectConnectionHelpView() override;

  const DirectConnectionHelpModel& model() const { return model_; }
  AppActionButton& recheckButton() { return *recheckButton_; }

 private:
  void refresh();
  void recheck();
  static Task<void> runRecheck(Recheck recheck, WeakRef<DirectConnectionHelpView> view);

  FrameContext context_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::vector<ReachableGuaProbeStatus> probes_;
  Recheck recheck_;
  bool running_ = false;
  DirectConnectionHelpModel model_;
  ProviderSubscription probesWatch_;

  Gtk::Label summary_;
  Gtk::Box results_{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Box steps_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Label* routerBody_ = nullptr;
  AppActionButton* recheckButton_ = nullptr;
  Gtk::Label runningText_;
  Gtk::Label limit_;
  Gtk::Label relay_;
  WeakRefFactory<DirectConnectionHelpView> weak_{this};
};

// Opens the help over the frame with this device's probe results;
// "Re-check now" runs `recheck`. Completes once it has closed.
Task<void> showDirectConnectionHelpSheet(FrameContext context, std::vector<ReachableGuaProbeStatus> probes,
                                         DirectConnectionHelpView::Recheck recheck);

}  // namespace vessa::ui
