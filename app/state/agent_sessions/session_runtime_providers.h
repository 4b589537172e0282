#pragma once

// The host probes every session list shares: one prober and one spawn
// index fetcher for the application, so their single flights and reuse
// windows span every project and caller.

#include <memory>

#include "core/providers/providers.h"
#include "services/session_list/codex_spawn_index_fetch.h"
#include "services/session_list/session_runtime_prober.h"

namespace vessa {

extern const Provider<SessionRuntimeProber> sessionRuntimeProberProvider;

extern const Provider<CodexSpawnIndexFetcher> codexSpawnIndexFetcherProvider;

}  // namespace vessa
