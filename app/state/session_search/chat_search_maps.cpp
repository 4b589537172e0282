/*
 * Holds two maps keyed by session. Each change copies the current map, edits the copy and hands it
 * to setState, leaving the current one untouched. Chats call hold when they open and release when
 * they go; each notifier counts in its own SessionViewHolds and drops the session's entry once the
 * count is used up. Changes are skipped after disposal.
 */
#include "state/session_search/chat_search_maps.h"

namespace vessa {

namespace {

template <class Map>
Map with(const Map& map, const typename Map::key_type& key, const typename Map::mapped_type& value) {
  Map next = map;
  next.insert_or_assign(key, value);
  return next;
}

template <class Map>
Map without(const Map& map, const typename Map::key_type& key) {
  Map next = map;
  next.erase(key);
  return next;
}

}  // namespace

// Two holds go from 2 to 1 (false), then from 1 to 0 (true, count erased). A key without a hold
// also gives true, so the caller clears it.
bool SessionViewHolds::release(const AgentSessionKey& key) {
  const auto found = counts_.find(key);
  if (found == counts_.end()) return true;
  if (--found->second > 0) return false;
  counts_.erase(found);
  return true;
}

void ChatSearchNavNotifier::release(const AgentSessionKey& key) {
  if (holds_.release(key)) clear(key);
}

void SessionSearchJumpNotifier::release(const AgentSessionKey& key) {
  if (holds_.release(key)) clear(key);
}

void ChatSearchNavNotifier::publish(const AgentSessionKey& key, const ChatSearchNav& nav) {
  if (disposed()) return;
  if (const auto found = state().find(key); found != state().end() && found->second == nav) return;
  setState(with(state(), key, nav));
}

void ChatSearchNavNotifier::setCursor(const AgentSessionKey& key, std::int64_t cursor) {
  if (disposed()) return;
  const auto found = state().find(key);
  if (found == state().end() || found->second.cursor == cursor) return;
  ChatSearchNav moved = found->second;
  moved.cursor = cursor;
  setState(with(state(), key, moved));
}

void ChatSearchNavNotifier::clear(const AgentSessionKey& key) {
  if (!disposed() && state().contains(key)) setState(without(state(), key));
}

// Unlike publish, this doesn't compare with the present entry, so asking for the same hit twice
// still reaches setState.
void SessionSearchJumpNotifier::set(const AgentSessionKey& key, const SessionSearchJump& jump) {
  if (!disposed()) setState(with(state(), key, jump));
}

void SessionSearchJumpNotifier::clear(const AgentSessionKey& key) {
  if (!disposed() && state().contains(key)) setState(without(state(), key));
}

const NotifierProvider<ChatSearchNavNotifier> chatSearchNavProvider("chatSearchNav");
const NotifierProvider<SessionSearchJumpNotifier> sessionSearchJumpProvider("sessionSearchJump");

}  // namespace vessa
