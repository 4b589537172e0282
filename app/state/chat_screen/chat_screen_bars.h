#pragma once

// The faces of the two bars that take the composer's place: the search bar
// while the user walks a session search's matches, the back button while a
// sub-agent is drilled into.

#include <optional>
#include <string>

#include "state/session_search/chat_search_maps.h"

namespace vessa {

class AppLocalizations;

struct ChatSearchBarFace {
  // "2/5": the current match counted from 1, and the matches.
  std::string counter;
  // The text around the match, or "Match in original text" without one.
  std::string context;
  bool contextIsPlaceholder = false;
  bool hasPrevious = false;
  bool hasNext = false;
  bool operator==(const ChatSearchBarFace&) const = default;
};

ChatSearchBarFace chatSearchBarFace(const ChatSearchNav& nav, const AppLocalizations& texts);

// The cursor the arrows move to; none where an arrow is inactive.
std::optional<std::int64_t> previousSearchCursor(const ChatSearchNav& nav);
std::optional<std::int64_t> nextSearchCursor(const ChatSearchNav& nav);

// "Main task" with one drill-down level open, "Back" with more.
std::string backToMainTaskLabel(bool firstLevel, const AppLocalizations& texts);

}  // namespace vessa
