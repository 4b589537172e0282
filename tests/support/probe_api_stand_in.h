#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"

namespace vessa::test {

// A host's probe API on 127.0.0.1, answering from a scripted journal on the
// test's own main loop: the account identity, journal pages of one batch
// each, and an event stream the test writes to. Requests must carry the
// bearer token, else they get 401.
class ProbeApiStandIn {
 public:
  ProbeApiStandIn(std::string token, std::string accountId);
  ~ProbeApiStandIn();
  ProbeApiStandIn(const ProbeApiStandIn&) = delete;
  ProbeApiStandIn& operator=(const ProbeApiStandIn&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void setAuthorityId(std::string id) { authorityId_ = std::move(id); }
  // Starts a new journal generation with no batches.
  void resetJournal(std::string epoch);
  // Appends one batch of `changes` (a JSON array); returns its sequence.
  std::int64_t appendBatch(Json changes);
  // A render snapshot row of the account for `sourceId` at the next batch.
  Json renderRow(const std::string& snapshotId, const std::string& sourceId, Json payload) const;

  // Every later request on any path gets this answer, until cleared.
  void denyWith(int status, std::string body);
  void clearDenial() { denial_.reset(); }
  // The next request to `path` gets this answer instead of its own.
  void answerNext(const std::string& path, int status, std::string body);
  // Runs `action` when the next request to `path` arrives, before answering.
  void beforeAnswering(const std::string& path, std::function<void()> action) { hooks_[path] = std::move(action); }

  // Writes to every open event stream.
  void sendEvent(const std::string& name, const std::string& data);
  void sendRaw(const std::string& text);
  // Ends every open event stream.
  void endEventStreams();
  int openEventStreams() const { return static_cast<int>(streams_.size()); }

  // Paths of the requests received, in order, with their query.
  const std::vector<std::string>& requests() const { return requests_; }
  int requestsTo(const std::string& path) const;

  struct Server;

 private:
  struct Answer {
    int status = 200;
    std::string body;
  };
  friend struct Server;
  void handle(void* message, const std::string& path, const std::map<std::string, std::string>& query);
  Answer page(const std::map<std::string, std::string>& query) const;

  std::string token_;
  std::string accountId_;
  std::string authorityId_ = "probe-authority-1";
  std::string epoch_ = "epoch-1";
  std::vector<Json> batches_;
  std::optional<Answer> denial_;
  std::map<std::string, std::deque<Answer>> scripted_;
  std::map<std::string, std::function<void()>> hooks_;
  std::vector<std::string> requests_;
  std::vector<void*> streams_;
  std::unique_ptr<Server> server_;
  int port_ = 0;
};

}  // namespace vessa::test
