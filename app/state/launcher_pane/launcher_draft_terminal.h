#pragma once

// The launcher's draft terminal: a shell in the project directory whose tmux
// session is named "vc-draft-" and 8 hex digits until the user runs a
// command in it, then "term-" and 8 others as an ordinary terminal tab.

#include <memory>
#include <string>
#include <string_view>

#include "state/terminal/open_tabs.h"

namespace vessa {

struct ProjectEntry;

inline constexpr std::string_view kDraftTerminalPrefix = "vc-draft-";
inline constexpr std::string_view kPromotedTerminalPrefix = "term-";

// Each with the first 8 characters of a new version 4 UUID.
std::string newDraftTerminalName();
std::string newPromotedTerminalName();
// The prefix and exactly 8 lower-case hex digits: the only names the
// launcher ever renames or kills.
bool isDraftTerminalName(std::string_view name);
bool isPromotedTerminalName(std::string_view name);

// The tab record the draft terminal's view draws; it is never one of the
// open tabs.
OpenTab draftTerminalTab(const ProjectEntry& entry, const std::string& draftName,
                         std::shared_ptr<TerminalSessionController> controller);

}  // namespace vessa
