#pragma once

// What the realtime channels must hear of a request's writes: change notices
// to a user's devices and sessions that ended. Recorded on the store thread
// while a request runs and kept only once its writes are committed, so a
// rolled-back write tells nobody anything; the server hands them to the
// channels from its loop, in commit order.

#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"

namespace vessa::backend {

struct RealtimeEvent {
  enum class Kind { notice, sessionsEnded };
  Kind kind = Kind::notice;
  std::string userId;
  // A notice: the "nav" broadcast's payload, its "scope" first.
  Json payload;
  // Sessions that ended: their channels close.
  std::vector<std::string> sessionIds;
};

class RealtimeNotices {
 public:
  // `scope` names what changed ("downlink", "active", "project", "draft",
  // "idea"); `fields` what the listeners need beside it.
  void userChanged(const std::string& userId, std::string_view scope, const Json& fields = Json::object());
  void sessionsEnded(const std::string& userId, std::vector<std::string> sessionIds);

  // The request's savepoint was released: its events join the transaction's.
  void keepRequest();
  // The request's writes were undone.
  void dropRequest();
  // The transaction committed or rolled back.
  void committed();
  void rolledBack();
  // The committed events not handed out yet, oldest first.
  std::vector<RealtimeEvent> takeCommitted();

 private:
  std::vector<RealtimeEvent> request_;
  std::vector<RealtimeEvent> transaction_;
  std::vector<RealtimeEvent> committed_;
};

}  // namespace vessa::backend
