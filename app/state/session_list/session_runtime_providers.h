#pragma once

// The host probes every session list shares: one prober and one spawn
// index fetcher for the application, so their single flights and reuse
// windows span every project and caller.

#include <memory>

#include "core/providers.h"
#include "services/session_list/codex_spawn_index_fetch.h"
#include "services/session_list/session_runtime_prober.h"

namespace vessa {

inline const Provider<SessionRuntimeProber> sessionRuntimeProberProvider(
    "sessionRuntimeProber", [](Ref) { return std::make_shared<SessionRuntimeProber>(); });

inline const Provider<CodexSpawnIndexFetcher> codexSpawnIndexFetcherProvider(
    "codexSpawnIndexFetcher", [](Ref) { return std::make_shared<CodexSpawnIndexFetcher>(); });

}  // namespace vessa
