#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <vector>

#include "domain/agent_cli/agent_kind.h"
#include "domain/terminal/semantic_action.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class ActionChipView;

// The agent's, the shell's and tmux's actions under the terminal, one row
// each; a row is centred when it fits and scrolls sideways when it does
// not. The tmux row starts with the input-mode swap chip.
class SemanticActionsPanel : public Gtk::Box {
 public:
  static constexpr int kSwapChipWidth = 90;

  // `agent` is none for a plain terminal.
  SemanticActionsPanel(std::optional<AgentKind> agent, std::function<void()> onSwap,
                       std::function<void(const SemanticAction&)> onAction, std::function<AppTheme()> theme,
                       L10nContext l10n);

  // Top to bottom, each row's chips in order (the swap chip included).
  const std::vector<std::vector<ActionChipView*>>& rows() const { return rows_; }

 private:
  std::function<void()> onSwap_;
  std::function<void(const SemanticAction&)> onAction_;
  // Managed by their rows.
  std::vector<std::vector<ActionChipView*>> rows_;
};

}  // namespace vessa::ui
