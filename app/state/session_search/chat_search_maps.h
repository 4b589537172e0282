#pragma once

// What carries a search hit into a session's chat: the chat's place among
// its own matches, and the hit to jump to when the chat opens.

#include <cstdint>
#include <map>
#include <string>

#include "core/providers.h"
#include "domain/discovery/agent_session_key.h"

namespace vessa {

struct ChatSearchNav {
  std::string context;
  std::int64_t cursor = 0;
  std::int64_t total = 0;

  bool operator==(const ChatSearchNav&) const = default;
};

class ChatSearchNavNotifier : public Notifier<std::map<AgentSessionKey, ChatSearchNav>> {
 public:
  std::map<AgentSessionKey, ChatSearchNav> build() override { return {}; }
  // A view may still hold the notifier after the container is gone, so
  // every change does nothing once it is disposed.
  void publish(const AgentSessionKey& key, const ChatSearchNav& nav);
  // Only a session that has an entry.
  void setCursor(const AgentSessionKey& key, std::int64_t cursor);
  void clear(const AgentSessionKey& key);

 private:
  bool disposed() const { return !ref().mounted(); }
};
inline const NotifierProvider<ChatSearchNavNotifier> chatSearchNavProvider("chatSearchNav");

struct SessionSearchJump {
  std::int64_t lineOffset = 0;
  std::int64_t offset = 0;
  std::string query;
  std::int64_t size = 0;
  std::string snippet;

  bool operator==(const SessionSearchJump&) const = default;
};

class SessionSearchJumpNotifier : public Notifier<std::map<AgentSessionKey, SessionSearchJump>> {
 public:
  std::map<AgentSessionKey, SessionSearchJump> build() override { return {}; }
  // Nothing once disposed.
  void set(const AgentSessionKey& key, const SessionSearchJump& jump);
  void clear(const AgentSessionKey& key);

 private:
  bool disposed() const { return !ref().mounted(); }
};
inline const NotifierProvider<SessionSearchJumpNotifier> sessionSearchJumpProvider("sessionSearchJump");

}  // namespace vessa
