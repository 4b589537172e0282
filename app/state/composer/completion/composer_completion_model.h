#pragma once

// What the completion overlay above the composer shows for the word under
// the caret.

#include <optional>
#include <string>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/composer/composer_completion.h"

namespace vessa {

class AppLocalizations;

enum class CompletionOverlayShows { nothing, loading, entries };

struct CompletionOverlayPlan {
  CompletionOverlayShows shows = CompletionOverlayShows::nothing;
  std::vector<CompletionEntry> entries;

  bool operator==(const CompletionOverlayPlan&) const = default;
};

// Whether the overlay needs the project's file listing at all.
bool completionListsFiles(const ActiveToken& token, const std::optional<std::string>& projectPath);

// `files` is null while the listing has not come yet. No match, like no
// project folder for a file word, shows nothing and takes no space.
CompletionOverlayPlan planCompletionOverlay(const ActiveToken& token, AgentKind agent,
                                            const std::optional<std::string>& projectPath,
                                            const std::vector<std::string>* files, const AppLocalizations& texts);

}  // namespace vessa
