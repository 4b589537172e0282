#pragma once

#include <map>
#include <string>

#include "core/providers/providers.h"

namespace vessa {

// A session the user really had open: "agent" or "tmux", never a draft.
struct LastRealSession {
  std::string id;
  std::string kind;

  bool operator==(const LastRealSession&) const = default;
};

// By project id.
using LastRealSessions = std::map<std::string, LastRealSession>;

// Remembers, per project, the last agent or tmux session the navigation
// selected, so a draft or an empty selection can offer the way back. Kept
// for the run only; it follows the navigation and never writes it.
class LastRealSessionNotifier : public Notifier<LastRealSessions> {
 public:
  LastRealSessions build() override;

  // Only when the project's entry is exactly this session.
  void forget(const std::string& sessionId, const std::string& sessionKind, const std::string& projectId);

 private:
  void remember(const std::string& projectId, const LastRealSession& session);
};

extern const NotifierProvider<LastRealSessionNotifier> lastRealSessionProvider;

}  // namespace vessa
