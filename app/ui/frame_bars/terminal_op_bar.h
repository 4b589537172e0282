#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "domain/frame/razu_layout.h"
#include "domain/projects/project_entry.h"
#include "domain/session_list/project_key.h"
#include "state/frame_bars/terminal_op_bar_model.h"
#include "ui/kit/frame_context.h"

namespace vessa {
struct OpenTab;
struct AppUpdateNotice;
}  // namespace vessa

namespace vessa::ui {

class AppActionButton;
class NavSyncButton;
class OpBarGroup;
class RazuFocusButton;
class SessionSearchField;
class TooltipFlash;

// What the frame knows and hands the bar on every build.
struct TerminalOpBarFrameState {
  std::optional<std::shared_ptr<const OpenTab>> tab;
  std::optional<ProjectEntry> entry;
  bool newSessionOpen = false;
  bool displayOpen = false;
  std::optional<std::string> foreignDisplayHostName;
  // None hides the focus button (the narrow layout has no razu).
  std::optional<RazuFocus> razuFocus;
  bool sessionSelected = false;
  // The file and browser docks' presentation.
  bool filesParked = false;
  bool hasLandingAddress = false;
};

// The frame's and the sheets' operations the buttons run; an unset one does
// nothing.
struct TerminalOpBarOperations {
  std::function<void(std::optional<std::string> hostId)> openWebBrowser;
  std::function<void()> closeVirtualDisplay;
  // The apps and displays sheet, which opens displays through the frame.
  std::function<void(std::string hostId)> showMacAppsSheet;
  std::function<void(std::string hostId, std::string projectId, std::string path)> presentProjectFilesSheet;
  std::function<void(std::string hostId, std::string projectPath)> showAgentExtensionsSheet;
  std::function<void(std::string hostId)> showRateLimitSheet;
  std::function<void(const AppUpdateNotice&)> showAppUpdateSheet;
};

// The operation bar's content outside the account surface: the actions
// around the selected project and the open session, in groups, scrolling
// along the bar when they do not fit.
class TerminalOpBarButtons : public Gtk::ScrolledWindow {
 public:
  // `focusButton` (managed) is placed in the bar; the frame keeps setting it.
  TerminalOpBarButtons(FrameContext& context, RazuFocusButton& focusButton);
  ~TerminalOpBarButtons() override;

  void setFrameState(TerminalOpBarFrameState state);
  TerminalOpBarOperations& operations() { return operations_; }

  const TerminalOpBarModel& model() const { return model_; }
  // The button of an item key ("new-session-entry", ...), or null.
  AppActionButton* button(const std::string& key) const;
  SessionSearchField* searchField() const { return searchField_; }
  NavSyncButton& navSyncButton() const { return *navSync_; }
  const TooltipFlash& newSessionFlash() const { return *flash_; }
  // Files, when the host, path and project are all known.
  void openFiles();

 private:
  AppActionButton& makeButton(OpBarGroup& group, const std::string& key);
  void refresh();
  void run(TerminalOpBarAction action);

  FrameContext& context_;
  TerminalOpBarFrameState frame_;
  TerminalOpBarOperations operations_;
  TerminalOpBarModel model_;
  std::vector<ProviderSubscription> watched_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  std::vector<std::pair<std::string, AppActionButton*>> buttons_;
  AppActionButton* update_ = nullptr;
  Gtk::Box* updateGap_ = nullptr;
  RazuFocusButton& focusButton_;
  Gtk::Box* searchSlot_ = nullptr;
  SessionSearchField* searchField_ = nullptr;
  NavSyncButton* navSync_ = nullptr;
  std::unique_ptr<TooltipFlash> flash_;
};

}  // namespace vessa::ui
