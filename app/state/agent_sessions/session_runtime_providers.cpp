#include "state/agent_sessions/session_runtime_providers.h"

namespace vessa {

const Provider<SessionRuntimeProber> sessionRuntimeProberProvider(
    "sessionRuntimeProber", [](Ref) { return std::make_shared<SessionRuntimeProber>(); });
const Provider<CodexSpawnIndexFetcher> codexSpawnIndexFetcherProvider(
    "codexSpawnIndexFetcher", [](Ref) { return std::make_shared<CodexSpawnIndexFetcher>(); });

}  // namespace vessa
