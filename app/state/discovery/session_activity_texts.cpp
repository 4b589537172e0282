/*
 * Matches a reason against its stored English wording, first as a whole and then by its leading
 * words, and passes what follows them to the catalogue as an argument. New wording where reasons
 * are written needs the same wording here, or the reason is shown in English. The thinking phrase
 * is a separate lookup by agent brand.
 */
#include "state/discovery/session_activity_texts.h"

#include <string_view>

#include "l10n/gen/app_localizations.h"

namespace vessa {

std::optional<std::string> localizedSessionActivityReason(const AppLocalizations& texts,
                                                          const std::optional<std::string>& reason) {
  if (!reason) return std::nullopt;
  const std::string_view text = *reason;
  if (text == "Thinking") return std::string(texts.chatThinking());
  if (text == "Queuing") return std::string(texts.sessionQueuing());
  if (text == "Stopped") return std::string(texts.sessionStopped());
  if (text == "Waiting on your answer") return std::string(texts.commonWaitingAnswer());
  if (text == "Compacting") return std::string(texts.sessionCompacting());
  if (text == "Updating tasks") return std::string(texts.commonUpdatingTasks());
  if (text == "Searching the web") return std::string(texts.commonSearchingWeb());
  if (text == "Planning") return std::string(texts.commonPlanning());
  if (text == "Scheduling wakeup") return std::string(texts.commonSchedulingWakeup());
  if (text == "Working") return std::string(texts.commonWorking());
  // Each number is the length of its prefix with the space: "Running npm test" gives "npm test".
  // The whole-text matches must come first, or "Searching the web" would end in the "Searching "
  // branch with "the web" as its argument.
  if (text.starts_with("Running ")) return texts.commonRunning(text.substr(8));
  if (text.starts_with("Editing ")) return texts.commonEditing(text.substr(8));
  if (text.starts_with("Reading ")) return texts.commonReading(text.substr(8));
  if (text.starts_with("Searching ")) return texts.commonSearching(text.substr(10));
  if (text.starts_with("Delegating: ")) return texts.commonDelegating(text.substr(12));
  if (text.starts_with("Fetching ")) return texts.commonFetching(text.substr(9));
  if (text.starts_with("Sending ")) return texts.commonSending(text.substr(8));
  // Matching is exact and case-sensitive, so a bare "Running" without the space also lands here.
  return *reason;
}

std::string agentThinkingPhrase(const AppLocalizations& texts, AgentBrand brand) {
  switch (brand) {
    case AgentBrand::claude: return std::string(texts.commonClaudeThinking());
    case AgentBrand::codex: return std::string(texts.commonCodexReasoning());
    case AgentBrand::grok: return std::string(texts.commonGrokThinking());
    case AgentBrand::zai: return std::string(texts.commonZAiThinking());
    case AgentBrand::deepseek: return std::string(texts.commonDeepseekReasoning());
    case AgentBrand::pi: return std::string(texts.commonPiThinking());
    case AgentBrand::omp: return std::string(texts.commonOmpThinking());
    case AgentBrand::antigravity: return std::string(texts.commonAntigravityThinking());
  }
  // Reached only by a value outside the enumerators; without a default case, the compiler can warn
  // when a new brand is not handled.
  return std::string(texts.commonClaudeThinking());
}

}  // namespace vessa
