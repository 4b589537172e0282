/*
 * Events wait in three queues: those of the running request, those the open transaction has kept,
 * and those committed but not yet taken. keepRequest moves the first into the second and committed
 * the second into the third, so a request's events must be kept before the commit or they are
 * dropped.
 */
#include "backend/realtime_notices.h"

#include <iterator>
#include <utility>

namespace vessa::backend {

namespace {

void moveAppend(std::vector<RealtimeEvent>& from, std::vector<RealtimeEvent>& to) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

}  // namespace

void RealtimeNotices::userChanged(const std::string& userId, std::string_view scope, const Json& fields) {
  Json payload = Json::object();
  payload["scope"] = scope;
  // A "scope" among the fields replaces the one set above.
  for (const auto& [key, value] : fields.items()) payload[key] = value;
  request_.push_back(RealtimeEvent{RealtimeEvent::Kind::notice, userId, std::move(payload), {}});
}

void RealtimeNotices::sessionsEnded(const std::string& userId, std::vector<std::string> sessionIds) {
  if (sessionIds.empty()) return;
  request_.push_back(RealtimeEvent{RealtimeEvent::Kind::sessionsEnded, userId, nullptr, std::move(sessionIds)});
}

void RealtimeNotices::keepRequest() { moveAppend(request_, transaction_); }

void RealtimeNotices::dropRequest() { request_.clear(); }

void RealtimeNotices::committed() {
  request_.clear();
  // Appends, so two commits before one takeCommitted come out in commit order.
  moveAppend(transaction_, committed_);
}

void RealtimeNotices::rolledBack() {
  request_.clear();
  transaction_.clear();
}

std::vector<RealtimeEvent> RealtimeNotices::takeCommitted() { return std::exchange(committed_, {}); }

}  // namespace vessa::backend
