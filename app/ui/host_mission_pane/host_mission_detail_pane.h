#pragma once

#include <gtkmm/box.h>

#include <memory>

#include "core/providers/provider_container.h"
#include "state/host_mission_pane/host_mission_mode.h"

namespace vessa::ui {

struct FrameContext;

// The mission's detail half: the overview, the pairing code or the waiting
// room, as the mode says. A new pairing code view, and so a new code, each
// time the mode becomes `code` anew.
class HostMissionDetailPane : public Gtk::Box {
 public:
  explicit HostMissionDetailPane(FrameContext& context);
  ~HostMissionDetailPane() override;

  HostMissionMode shownMode() const { return shown_; }

 private:
  void show(HostMissionMode mode);

  FrameContext& context_;
  HostMissionMode shown_ = HostMissionMode::overview;
  std::unique_ptr<Gtk::Widget> content_;
  ProviderSubscription mode_;
};

}  // namespace vessa::ui
