/*
 * Runs one launch from its checks to its cleanup. launchNewSession validates the id and kind, adds
 * the in-progress entry, saves the defaults and hands over to startOfKind, which picks the start
 * by kind. Whatever fails after the entry was added is held until the entry and the draft have
 * been dealt with, then thrown on.
 */
#include "state/launcher/launch_dispatch.h"

#include <exception>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/text/text_trim.h"
#include "domain/launcher/launch_plan.h"
#include "domain/launcher/new_session_defaults.h"
#include "domain/projects/project_entry.h"
#include "state/app_core/core_providers.h"
#include "state/launcher/found_session_starts.h"
#include "state/launcher/known_id_starts.h"
#include "state/launcher/new_session_reaching.h"
#include "state/navigation/active_navigation_writer.h"

namespace vessa {
namespace {

Task<void> startOfKind(ProviderContainer& container, const ProjectEntry& entry, const NewSessionDefaults& defaults,
                       std::string prompt, std::string launchId, const AppLocalizations& texts,
                       std::string sessionId) {
  // Claude with zai, and Codex with deepseek, share a start and differ by a flag.
  switch (defaults.kind) {
    case NewSessionKind::claude:
    case NewSessionKind::zai:
      co_await startNewClaudeSession(container, entry, defaults, std::move(prompt), std::move(launchId),
                                     std::move(sessionId), defaults.kind == NewSessionKind::zai);
      co_return;
    case NewSessionKind::grok:
      co_await startNewGrokSession(container, entry, defaults, std::move(prompt), std::move(launchId),
                                   std::move(sessionId));
      co_return;
    case NewSessionKind::antigravity:
      co_await startNewAntigravitySession(container, entry, defaults, std::move(prompt), std::move(launchId),
                                          std::move(sessionId));
      co_return;
    case NewSessionKind::codex:
    case NewSessionKind::deepseek:
      // No session id is passed on: this start has to find its session on the host afterwards.
      co_await startNewCodexSession(container, entry, defaults, std::move(prompt), texts, std::move(launchId),
                                    defaults.kind == NewSessionKind::deepseek);
      co_return;
    case NewSessionKind::pi:
      co_await startNewPiSession(container, entry, defaults, defaults.piFlavor, std::move(prompt), texts,
                                 std::move(launchId), std::move(sessionId));
      co_return;
    // These kinds run no agent, so they leave the switch and reach the throw below.
    case NewSessionKind::terminal:
    case NewSessionKind::custom:
      break;
  }
  throw ArgumentError("a launch needs an agent kind");
}

}  // namespace

Task<void> launchNewSession(ProviderContainer& container, const ProjectEntry& entry,
                            const NewSessionDefaults& defaults, std::string prompt, std::string launchId,
                            const AppLocalizations& texts, std::string sessionId) {
  // The launch id names the tmux binding and the in-progress entry.
  requireLaunchUuid(launchId, "launch id");
  // Resolved before begin, so a kind without an agent throws while there is no entry to remove.
  const auto agent = launchAgentOf(defaults.kind, defaults.piFlavor);
  if (!agent) throw ArgumentError("a launch needs an agent kind");
  const std::string trimmed(trimWhiteSpace(prompt));
  container.read(newSessionReachingProvider.notifier())
      ->begin(launchId, entry, agent->agent, agent->brand, trimmed);
  std::exception_ptr failure;
  try {
    // Saved before the start, so the choices are kept even if the start fails. A failed save skips
    // the start and takes the same cleanup path.
    co_await container.read(configStoreProvider)->saveNewSessionDefaults(defaults);
    // The launch id is copied, not moved, because the cleanup below still needs it.
    co_await startOfKind(container, entry, defaults, trimmed, launchId, texts, std::move(sessionId));
  } catch (...) {
    // The error is stored because C++ does not allow co_await inside a catch handler, and the
    // cleanup has to await.
    failure = std::current_exception();
  }
  if (!failure) co_return;
  container.read(newSessionReachingProvider.notifier())->remove(launchId);
  try {
    co_await container.read(activeNavigationWriterProvider)->clearNewSessionDraftIfCurrent(launchId, entry.project.id);
  } catch (const AppError& error) {
    // Logged and not thrown, so the caller still gets the launch's own error.
    logFailure("launcher", "clearing the draft of a failed launch", error.what());
  }
  std::rethrow_exception(failure);
}

}  // namespace vessa
