#pragma once

// The mission's list half: what it draws for a target and what its six
// actions do. GTK-free; the view passes in what only the desktop can do.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "domain/host_install_target/host_install_target.h"
#include "state/kit/kit_icon.h"
#include "state/kit/overlays/overlay_context.h"

namespace vessa {

class AppLocalizations;
class ProviderContainer;

enum class HostMissionAction { download, email, code, agent, later, account };
// The `action` property of the "activation_action" event.
std::string_view hostMissionActionName(HostMissionAction action);

struct HostMissionActionRow {
  HostMissionAction action = HostMissionAction::download;
  std::string label;
  ActionStyle style = ActionStyle::normal;
  KitIcon icon = KitIcon::info;
  bool enabled = true;
  std::optional<std::string> caption;
  bool operator==(const HostMissionActionRow&) const = default;
};

struct HostMissionListView {
  // A Mac laptop, else a generic computer.
  KitIcon icon = KitIcon::laptop;
  std::string title;
  std::string body;
  std::vector<HostMissionActionRow> actions;
  // Both or neither: an unknown target has no command to offer.
  std::optional<std::string> commandCaption;
  std::optional<std::string> command;
  bool operator==(const HostMissionListView&) const = default;
};

HostMissionListView hostMissionListView(HostInstallTarget target, bool busy, bool copied,
                                        const AppLocalizations& texts);

// What only the desktop does for the list half.
struct HostMissionDesktop {
  std::function<void(std::string address)> openUrl;
  // False when the clipboard could not be written.
  std::function<bool(std::string text)> copy;
};

// The list half's state and actions. Main loop only; an action still running
// when the model goes changes nothing afterwards.
class HostMissionList {
 public:
  static constexpr Duration copiedFor = milliseconds(1400);

  // `changed` after each change of the busy or copied flag.
  HostMissionList(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                  HostMissionDesktop desktop, std::function<void()> onOpenDetail, std::function<void()> changed);
  ~HostMissionList();

  bool busy() const { return busy_; }
  bool copied() const { return copied_; }
  HostMissionListView view() const;

  // Logs "activation_action" first.
  void press(HostMissionAction action);
  // Only the first list half made in the run logs "activation_shown", after
  // its first frame and only if it is still on screen then.
  void firstFrameDrawn(bool shownNow);

 private:
  static Task<void> email(WeakRef<HostMissionList> weak);
  static Task<void> copyForAgent(WeakRef<HostMissionList> weak);
  void setFlags(bool busy, bool copied);
  void logEvent(std::string name, std::optional<std::string> action);

  ProviderContainer& container_;
  HostMissionDesktop desktop_;
  std::function<void()> onOpenDetail_;
  std::function<void()> changed_;
  std::shared_ptr<const AppLocalizations> texts_;
  HostInstallTarget target_;
  bool busy_ = false;
  bool copied_ = false;
  bool firstOfRun_ = false;
  Timer copiedTimer_;
  WeakRefFactory<HostMissionList> weak_{this};
};

}  // namespace vessa
