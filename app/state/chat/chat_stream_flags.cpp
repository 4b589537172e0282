/*
 * Keeps the per-chat status maps the stream publishes and runs the remote probe that fills one of
 * them. A change copies the map, edits the copy and hands it to setState. The probe builds a
 * command from the transcript path, runs it over SSH under a time limit and stores the parsed
 * output under the caller's cache key.
 */
#include "state/chat/chat_stream_flags.h"

#include <optional>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "domain/chat/chat_session_key.h"
#include "domain/discovery/transcript_commands.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

constexpr Duration kProbeTimeLimit = seconds(15);

// Only Claude sessions are bound to tmux by their transcript's name.
std::optional<std::string> diagnosticSessionId(const ChatSessionKey& key) {
  if (key.agent != AgentKind::claude) return std::nullopt;
  std::string_view name = key.filePath;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  constexpr std::string_view kSuffix = ".jsonl";
  // A Claude path without the suffix gives an empty string, not nullopt, so it stays distinct from
  // another agent's path. "/p/abc.jsonl" gives "abc".
  if (!name.ends_with(kSuffix)) return std::string();
  name.remove_suffix(kSuffix.size());
  return std::string(name);
}

}  // namespace

void TranscriptDiagnosticsNotifier::set(const std::string& cacheKey, TranscriptDiagnostic diagnostic) {
  auto next = state();
  next.insert_or_assign(cacheKey, std::move(diagnostic));
  setState(std::move(next));
}

void TranscriptDiagnosticsNotifier::clear(const std::string& cacheKey) {
  // An absent key publishes no new state, so repeated clears cost only a lookup.
  if (!state().contains(cacheKey)) return;
  auto next = state();
  next.erase(cacheKey);
  setState(std::move(next));
}

void ChatCacheCheckingNotifier::set(const std::string& cacheKey, bool checking) {
  // A missing key reads as false, so setting false on it returns here and adds no entry.
  if (isChecking(cacheKey) == checking) return;
  auto next = state();
  next.insert_or_assign(cacheKey, checking);
  setState(std::move(next));
}

bool ChatCacheCheckingNotifier::isChecking(const std::string& cacheKey) const {
  auto found = state().find(cacheKey);
  return found != state().end() && found->second;
}

// Arguments are taken by value because the coroutine may outlive the caller's copies while the
// host answers. Only AppError is swallowed; other exceptions reach whoever awaits the task.
Task<void> publishTranscriptDiagnostic(std::string cacheKey, std::shared_ptr<SshHandle> handle, ChatSessionKey key,
                                       std::shared_ptr<TranscriptDiagnosticsNotifier> diagnostics) {
  std::string output;
  try {
    output = co_await withTimeout(handle->run(transcriptDiagnosticCommand(key.filePath, diagnosticSessionId(key))),
                                  kProbeTimeLimit, "transcript diagnostic");
  } catch (const AppError& error) {
    // The card is only a hint for an empty chat; the stream goes on without it.
    logFailure("chat", "probing the transcript " + key.filePath, error.what());
    co_return;
  }
  diagnostics->set(cacheKey, parseTranscriptDiagnostic(output));
}

const NotifierProvider<TranscriptDiagnosticsNotifier> transcriptDiagnosticsProvider("transcriptDiagnostics");
const NotifierProvider<ChatCacheCheckingNotifier> chatCacheCheckingProvider("chatCacheChecking");
const NotifierProvider<ChatStreamFollowEnabledNotifier> chatStreamFollowEnabledProvider(
    "chatStreamFollowEnabled");

}  // namespace vessa
