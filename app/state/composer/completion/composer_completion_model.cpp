/*
 * Plans the completion overlay: the word's kind picks slash commands or project files, the
 * matching filter ranks them, and the plan reports nothing, loading or entries.
 */
#include "state/composer/completion/composer_completion_model.h"

#include "state/composer/completion/slash_commands.h"

namespace vessa {
namespace {

// A path without a slash comes back whole, and one ending in a slash gives an empty string.
std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool completionListsFiles(const ActiveToken& token, const std::optional<std::string>& projectPath) {
  return token.kind == CompletionKind::file && projectPath && !projectPath->empty();
}

CompletionOverlayPlan planCompletionOverlay(const ActiveToken& token, AgentKind agent,
                                            const std::optional<std::string>& projectPath,
                                            const std::vector<std::string>* files, const AppLocalizations& texts) {
  CompletionOverlayPlan plan;
  if (token.kind == CompletionKind::slash) {
    for (auto& command : filterSlash(agent, token.query, texts)) {
      plan.entries.push_back({command.name, command.name, std::move(command.description)});
    }
  } else if (completionListsFiles(token, projectPath)) {
    // Null and an empty listing differ: null shows loading, while an empty list falls through to
    // nothing.
    if (!files) {
      plan.shows = CompletionOverlayShows::loading;
      return plan;
    }
    for (auto& path : filterFiles(*files, token.query)) {
      // The path "src/main.cpp" gives "@src/main.cpp", then "main.cpp", then the full path.
      plan.entries.push_back({"@" + path, lastComponent(path), path});
    }
  }
  if (!plan.entries.empty()) plan.shows = CompletionOverlayShows::entries;
  return plan;
}

}  // namespace vessa
