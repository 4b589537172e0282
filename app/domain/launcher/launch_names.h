#pragma once

// Names a launch gives its tmux session before and after it knows the
// agent's own session, and how it recognises the session the agent opened.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

// The name trimmed, or the prefix and the local time: "codex-093015".
std::string generatedSessionName(std::string_view name, std::string_view prefix, Instant now);
// "pi-<launch id>" or "omp-<launch id>" while the Pi session is unknown.
std::string piPendingSessionName(PiFlavor flavor, std::string_view launchId);
// "pi:<id>" or "omp:<id>"; a file without a flavour counts as pi.
std::string piFileKey(const ListedFile& file);

// The session id in a Codex rollout's file name
// ("rollout-2026-12-21T09-30-15-<uuid>.jsonl"); none for any other name.
std::optional<std::string> codexRolloutSessionId(std::string_view path);

// Of the launch's flavour: the file at the OMP session path, else the one
// the chosen id names, else the newest file not seen before the launch.
std::optional<ListedFile> pickLaunchedPiSession(const std::vector<ListedFile>& files, PiFlavor flavor,
                                                const std::set<std::string>& keysBefore,
                                                const std::optional<std::string>& chosenSessionId,
                                                const std::optional<std::string>& ompSessionPath);

}  // namespace vessa
