#include "domain/host_sessions/tmux_session_name_rule.h"

#include <algorithm>

namespace vessa {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

TmuxSessionNameCheck checkTmuxSessionName(std::string_view typed) {
  while (!typed.empty() && isSpace(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && isSpace(typed.back())) typed.remove_suffix(1);
  TmuxSessionNameCheck check{.name = std::string(typed)};
  if (typed.empty()) return check;
  const bool refused = std::any_of(typed.begin(), typed.end(), [](char c) {
    return c == ':' || c == '.' || isControl(static_cast<unsigned char>(c));
  });
  check.verdict = refused ? TmuxSessionNameVerdict::refused : TmuxSessionNameVerdict::accepted;
  return check;
}

bool isAcceptableTmuxSessionName(std::string_view typed) {
  return checkTmuxSessionName(typed).verdict == TmuxSessionNameVerdict::accepted;
}

}  // namespace vessa
