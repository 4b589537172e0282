#pragma once

// What carries a search hit into a session's chat: the chat's place among
// its own matches, and the hit to jump to when the chat opens.

#include <cstdint>
#include <map>
#include <string>

#include "core/providers/providers.h"
#include "domain/discovery/agent_session_key.h"

namespace vessa {

// How many open chats show each session: a chat going away clears the
// session's search entries only when no other chat of it is still open, so
// a chat torn down late cannot take the hit its successor was opened for.
class SessionViewHolds {
 public:
  void hold(const AgentSessionKey& key) { ++counts_[key]; }
  // True when this was the last hold.
  bool release(const AgentSessionKey& key);

 private:
  std::map<AgentSessionKey, int> counts_;
};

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
  // A chat of the session opens or goes; the last to go clears the entry.
  void hold(const AgentSessionKey& key) { holds_.hold(key); }
  void release(const AgentSessionKey& key);

 private:
  bool disposed() const { return !ref().mounted(); }
  SessionViewHolds holds_;
};
extern const NotifierProvider<ChatSearchNavNotifier> chatSearchNavProvider;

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
  // A chat of the session opens or goes; the last to go clears the jump.
  void hold(const AgentSessionKey& key) { holds_.hold(key); }
  void release(const AgentSessionKey& key);

 private:
  bool disposed() const { return !ref().mounted(); }
  SessionViewHolds holds_;
};
extern const NotifierProvider<SessionSearchJumpNotifier> sessionSearchJumpProvider;

}  // namespace vessa
