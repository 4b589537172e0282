#pragma once

// What the chat stream publishes for the chat screen beside its data: whether
// the cached chat is still being checked against the host, why a chat shows
// nothing, and the switch that lets streams use the live follower.

#include <map>
#include <memory>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/transcripts/transcript_diagnostic.h"

namespace vessa {

class SshHandle;
struct ChatSessionKey;

// Keyed by raw cache key; an entry stays until a frame of its chat clears it.
using TranscriptDiagnostics = std::map<std::string, TranscriptDiagnostic>;

class TranscriptDiagnosticsNotifier : public Notifier<TranscriptDiagnostics> {
 public:
  TranscriptDiagnostics build() override { return {}; }
  void set(const std::string& cacheKey, TranscriptDiagnostic diagnostic);
  void clear(const std::string& cacheKey);
};

extern const NotifierProvider<TranscriptDiagnosticsNotifier> transcriptDiagnosticsProvider;

// Keyed by raw cache key; a missing key reads as not checking.
using ChatCacheChecking = std::map<std::string, bool>;

class ChatCacheCheckingNotifier : public Notifier<ChatCacheChecking> {
 public:
  ChatCacheChecking build() override { return {}; }
  void set(const std::string& cacheKey, bool checking);
  bool isChecking(const std::string& cacheKey) const;
};

extern const NotifierProvider<ChatCacheCheckingNotifier> chatCacheCheckingProvider;

// Nothing in the app turns following off; the switch exists so it can be.
class ChatStreamFollowEnabledNotifier : public Notifier<bool> {
 public:
  bool build() override { return true; }
  void set(bool enabled) { setState(enabled); }
};

extern const NotifierProvider<ChatStreamFollowEnabledNotifier> chatStreamFollowEnabledProvider;

// Probes the transcript file and, for Claude, the agent's tmux session, and
// publishes what it found under `cacheKey`. A failed probe changes nothing.
Task<void> publishTranscriptDiagnostic(std::string cacheKey, std::shared_ptr<SshHandle> handle, ChatSessionKey key,
                                       std::shared_ptr<TranscriptDiagnosticsNotifier> diagnostics);

}  // namespace vessa
