#pragma once

// Interactive choices an agent shows in its tmux pane, read from the captured
// text, and the keys that answer them. Pure functions of their arguments.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"

namespace vessa {

struct AgentPromptOption {
  // 0-based position as the detector or the prompt file counted it.
  int index = 0;
  std::string label;
  // The agent's cursor is on it.
  bool selected = false;
  std::optional<std::string> description;

  bool operator==(const AgentPromptOption&) const = default;
};

// The tab bar of a form that asks several questions in turn.
struct AgentPromptProgress {
  std::vector<std::string> labels;
  // Parallel to labels: the tab's box is ticked or crossed.
  std::vector<bool> answered;

  // First tab not answered; the label count when all are.
  std::size_t currentIndex() const;

  bool operator==(const AgentPromptProgress&) const = default;
};

struct AgentPromptMenu {
  std::optional<std::string> question;
  std::vector<AgentPromptOption> options;
  std::optional<AgentPromptProgress> progress;
  // Approval menus of the prompt file channel: the request to answer.
  std::optional<std::string> hookRequestId;
  // Question menus of the prompt file channel: where and when it was asked.
  std::optional<std::string> sourceRequestId;
  std::optional<Instant> sourceCreatedAt;

  // Position of the first selected option; 0 when none is.
  std::size_t selectedIndex() const;

  bool operator==(const AgentPromptMenu&) const = default;
};

enum class AgentPromptOptionRole { normal, typeText, chat };

AgentPromptOptionRole promptOptionRole(std::string_view label);

// Pane text may still hold ANSI escapes: they are stripped, and a bold or
// reverse line counts as highlighted.
std::optional<AgentPromptMenu> detectAgentPrompt(std::string_view paneText, int maxScanLines = 60);

// A menu, or a hook trust screen, blocks the pane.
bool paneShowsBlockingDialog(std::string_view paneText);

// Output of a multi-pane capture: every captured id maps to its menu, or to
// nothing when its pane shows none.
std::map<std::string, std::optional<AgentPromptMenu>> parsePromptProbeOutput(std::string_view output);

// tmux key names that move the cursor from `current` to `chosen` and confirm.
std::vector<std::string> keysToSelect(std::size_t current, std::size_t chosen);

std::string liveQuestionBlockId(const std::optional<std::string>& requestId);

std::string stripAnsi(std::string_view text);

// Internal steps, exposed for their tests.
std::optional<AgentPromptProgress> parsePromptProgress(const std::vector<std::string>& lines);

}  // namespace vessa
