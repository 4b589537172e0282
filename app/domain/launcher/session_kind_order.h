#pragma once

#include <array>
#include <vector>

#include "domain/launcher/new_session_defaults.h"

namespace vessa {

// The seven agent kinds in the order chips list them before any was used.
inline constexpr std::array<NewSessionKind, 7> kCanonicalAgentKinds = {
    NewSessionKind::claude,      NewSessionKind::codex, NewSessionKind::deepseek, NewSessionKind::grok,
    NewSessionKind::antigravity, NewSessionKind::pi,    NewSessionKind::zai};

bool isAgentSessionKind(NewSessionKind kind);

// The recent kinds first, then the others in canonical order: always each of
// the seven agent kinds once, never terminal or custom.
std::vector<NewSessionKind> orderSessionKinds(const std::vector<NewSessionKind>& recentKinds);

}  // namespace vessa
