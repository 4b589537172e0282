#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "state/host_mission_pane/host_mission_list.h"

namespace vessa::ui {

struct FrameContext;
class AppActionButton;
class MissionSurface;

// The mission's list half: why a computer is needed and the ways to get
// Vessa Link onto one. `onOpenDetail` is given where the detail half is off
// screen (the narrow layout) and brings it into view.
class HostMissionPane : public Gtk::Box {
 public:
  explicit HostMissionPane(FrameContext& context, std::function<void()> onOpenDetail = nullptr);
  ~HostMissionPane() override;

  const HostMissionList& model() const { return *model_; }
  AppActionButton* actionButton(HostMissionAction action) const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void refresh();

  FrameContext& context_;
  std::unique_ptr<HostMissionList> model_;
  std::unique_ptr<MissionSurface> surface_;
  std::vector<std::pair<HostMissionAction, AppActionButton*>> buttons_;
  bool drawn_ = false;
  sigc::connection firstFrame_;
};

}  // namespace vessa::ui
