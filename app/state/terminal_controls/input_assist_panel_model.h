#pragma once

// The strip under the terminal that helps typing without a keyboard: which
// tool it shows for the current tab and input assist mode, and the bytes
// each tool's keys write into the tab's terminal session. Main loop only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/providers/providers.h"
#include "domain/agent_cli/agent_kind.h"
#include "domain/settings/device_prefs_enums.h"
#include "domain/terminal/semantic_action.h"
#include "state/terminal/quick_keys_model.h"

namespace vessa {

class TerminalSessionController;

enum class InputAssistTool { none, keys, actions, keyboard };

// None unless the panel is visible, a tab is current, the mode is not
// hidden and the tab's detail view resolves to the terminal.
InputAssistTool inputAssistToolFor(bool visible, bool hasTab, InputAssistMode mode,
                                   std::optional<DetailViewMode> tabView);

// What of the application state the panel follows. A tab is compared by
// what the tools use of it, so a new title does not rebuild them.
struct InputAssistTarget {
  std::optional<std::string> tabId;
  std::shared_ptr<TerminalSessionController> session;
  // The agent of the tab's agent session; none for a plain terminal.
  std::optional<AgentKind> agent;
  InputAssistMode mode = InputAssistMode::hidden;
  // None without a current tab.
  std::optional<DetailViewMode> tabView;

  bool operator==(const InputAssistTarget&) const = default;
};
std::shared_ptr<const InputAssistTarget> buildInputAssistTarget(Ref ref);
extern const Provider<const InputAssistTarget> inputAssistTargetProvider;

// What the panel draws; a change rebuilds its tool.
struct InputAssistContent {
  InputAssistTool tool = InputAssistTool::none;
  std::optional<std::string> tabId;
  std::optional<AgentKind> agent;

  bool operator==(const InputAssistContent&) const = default;
};

inline constexpr Duration kStrokeGap = milliseconds(120);

// Writes the strokes in order, kStrokeGap apart: a text stroke as itself,
// any other as encodeVt. A stroke with no bytes, or met while the session
// has no channel (or is gone), is skipped; the gap before the next one is
// still kept.
Task<void> sendStrokes(std::weak_ptr<TerminalSessionController> session, std::vector<KeyStroke> strokes);

class InputAssistPanelModel {
 public:
  // The on-screen keyboard's callbacks.
  struct KeyboardHandlers {
    std::function<void(const std::string& text)> onText;
    std::function<void(const std::string& key, const std::vector<std::string>& modifiers)> onKey;
    std::function<void()> onSwap;
  };

  // `changed` runs after content() changed.
  InputAssistPanelModel(ProviderContainer& container, std::function<void()> changed);
  InputAssistPanelModel(const InputAssistPanelModel&) = delete;
  InputAssistPanelModel& operator=(const InputAssistPanelModel&) = delete;

  // False while another pane covers the terminal; true at first.
  void setVisible(bool visible);
  bool visible() const { return visible_; }
  const InputAssistContent& content() const { return content_; }

  // Each writes to the session of the tab current when it is called.
  QuickKeysModel::Handlers quickKeysHandlers();
  KeyboardHandlers keyboardHandlers();
  void sendAction(const SemanticAction& action);
  // The next mode: keys, actions, keyboard, then keys again.
  Future<void> swap();

 private:
  void refresh();
  void writeText(const std::string& text);
  void sendStroke(KeyStroke stroke);

  ProviderContainer& container_;
  std::function<void()> changed_;
  bool visible_ = true;
  InputAssistTarget target_;
  InputAssistContent content_;
  ProviderSubscription targetChanged_;
};

}  // namespace vessa
