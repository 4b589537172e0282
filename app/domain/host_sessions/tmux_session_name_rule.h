#pragma once

#include <string>
#include <string_view>

namespace vessa {

enum class TmuxSessionNameVerdict { accepted, blank, refused };

struct TmuxSessionNameCheck {
  TmuxSessionNameVerdict verdict = TmuxSessionNameVerdict::blank;
  // Trimmed; the name to create when accepted.
  std::string name;

  bool operator==(const TmuxSessionNameCheck&) const = default;
};

// tmux silently turns ":" and "." into "_" when it creates a session, so a
// session given such a name would be missed by every later exact target;
// control characters would reach the host's shell and terminal. Blank means
// the user changed their mind.
TmuxSessionNameCheck checkTmuxSessionName(std::string_view typed);
bool isAcceptableTmuxSessionName(std::string_view typed);

}  // namespace vessa
