#include "state/launcher/found_session_starts.h"

#include <stdexcept>

namespace vessa {

Task<void> startNewCodexSession(ProviderContainer&, const ProjectEntry&, const NewSessionDefaults&, std::string,
                                const AppLocalizations&, std::string, bool) {
  throw std::logic_error("Codex and Pi starts are not built on this branch");
  co_return;
}

Task<void> startNewPiSession(ProviderContainer&, const ProjectEntry&, const NewSessionDefaults&, PiFlavor,
                             std::string, const AppLocalizations&, std::string, std::string) {
  throw std::logic_error("Codex and Pi starts are not built on this branch");
  co_return;
}

}  // namespace vessa
