/*
 * Serves HTTP on a loopback port from in-memory state that a test edits between requests. The
 * libsoup callback flattens the query into a map and passes it to handle, which logs the request,
 * runs a one-shot hook and then picks the first that applies of a 401, the blanket denial, a
 * scripted answer and the route's own answer. Event stream responses stay open: their messages sit
 * in streams_, each with a reference, where the send and end calls find them until they finish.
 */
#include "support/probe_api_stand_in.h"

#include <libsoup/soup.h>

#include <algorithm>

#include "support/loopback_soup_server.h"

namespace vessa::test {

// Nested and befriended so that its static callbacks can reach the private handle and streams_,
// while the header names no libsoup type.
struct ProbeApiStandIn::Server {
  SoupServer* soup = nullptr;

  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer data) {
    std::map<std::string, std::string> values;
    if (query != nullptr) {
      GHashTableIter iter;
      gpointer key = nullptr;
      gpointer value = nullptr;
      g_hash_table_iter_init(&iter, query);
      while (g_hash_table_iter_next(&iter, &key, &value)) {
        values[static_cast<const char*>(key)] = static_cast<const char*>(value);
      }
    }
    static_cast<ProbeApiStandIn*>(data)->handle(message, path, values);
  }

  // Drops the reference streams_ held once libsoup is done with the message. One no longer listed
  // is left alone, so the reference is not released twice.
  static void onFinished(SoupServerMessage* message, gpointer data) {
    auto& streams = static_cast<ProbeApiStandIn*>(data)->streams_;
    const auto found = std::find(streams.begin(), streams.end(), message);
    if (found == streams.end()) return;
    streams.erase(found);
    g_object_unref(message);
  }
};

namespace {

// The body is copied because callers pass strings that die soon after the call.
void respond(SoupServerMessage* message, int status, const std::string& body) {
  soup_server_message_set_status(message, static_cast<guint>(status), nullptr);
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
}

}  // namespace

ProbeApiStandIn::ProbeApiStandIn(std::string token, std::string accountId)
    : token_(std::move(token)), accountId_(std::move(accountId)), server_(std::make_unique<Server>()) {
  const auto listening = listenOnLoopback(&Server::onRequest, this, "probe stand-in");
  server_->soup = listening.soup;
  port_ = listening.port;
}

ProbeApiStandIn::~ProbeApiStandIn() {
  // Disconnecting comes first: closing the server may finish open messages, and onFinished would
  // then run on an object being destroyed.
  for (void* stream : streams_) {
    g_signal_handlers_disconnect_by_data(stream, this);
    g_object_unref(stream);
  }
  streams_.clear();
  closeLoopbackServer(server_->soup);
}

void ProbeApiStandIn::resetJournal(std::string epoch) {
  epoch_ = std::move(epoch);
  batches_.clear();
}

std::int64_t ProbeApiStandIn::appendBatch(Json changes) {
  // Sequences count from 1, so a batch's sequence is its index plus one; page relies on this to
  // use a cursor as an index.
  const auto seq = static_cast<std::int64_t>(batches_.size()) + 1;
  for (auto& change : changes) change["row"]["host_revision"] = std::to_string(seq);
  batches_.push_back(Json{{"seq", std::to_string(seq)}, {"changes", std::move(changes)}});
  return seq;
}

// The version is the sequence the next appendBatch will give: with two batches stored it is "3".
// The host_revision of "0" is overwritten when the row is appended.
Json ProbeApiStandIn::renderRow(const std::string& snapshotId, const std::string& sourceId, Json payload) const {
  return Json{{"table", "chat_render_snapshots"},
              {"op", "upsert"},
              {"row",
               {{"user_id", accountId_},
                {"snapshot_id", snapshotId},
                {"source_id", sourceId},
                {"source_hash", std::string(64, 'c')},
                {"harness", "claude"},
                {"session_id", "session-" + snapshotId},
                {"parser_version", "1"},
                {"version", std::to_string(batches_.size() + 1)},
                {"payload", std::move(payload)},
                {"updated_at", "2026-12-18T08:00:00Z"},
                {"host_revision", "0"}}}};
}

void ProbeApiStandIn::denyWith(int status, std::string body) { denial_ = Answer{status, std::move(body)}; }

// Answers for one path queue up and are used in the order given, one per request.
void ProbeApiStandIn::answerNext(const std::string& path, int status, std::string body) {
  scripted_[path].push_back(Answer{status, std::move(body)});
}

void ProbeApiStandIn::sendRaw(const std::string& text) {
  for (void* stream : streams_) {
    auto* message = static_cast<SoupServerMessage*>(stream);
    soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY, text.data(),
                             text.size());
    // A stream that has sent all its body data sits idle; unpausing makes libsoup write the piece
    // just appended.
    soup_server_message_unpause(message);
  }
}

// An empty name or data leaves its line out, and the blank line ends the event: "tick" and "1"
// give "event: tick\ndata: 1\n\n".
void ProbeApiStandIn::sendEvent(const std::string& name, const std::string& data) {
  std::string text;
  if (!name.empty()) text += "event: " + name + "\n";
  if (!data.empty()) text += "data: " + data + "\n";
  sendRaw(text + "\n");
}

void ProbeApiStandIn::endEventStreams() {
  // Loops over a copy, so an onFinished that fires meanwhile can erase from streams_ without
  // breaking the iteration.
  const auto open = streams_;
  for (void* stream : open) {
    auto* message = static_cast<SoupServerMessage*>(stream);
    soup_message_body_complete(soup_server_message_get_response_body(message));
    soup_server_message_unpause(message);
  }
}

int ProbeApiStandIn::requestsTo(const std::string& path) const {
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [&path](const std::string& request) {
    // Matches the path alone or followed by a query, so "/account/sync" counts
    // "/account/sync?after=1" but not "/account/sync2".
    return request.rfind(path + "?", 0) == 0 || request == path;
  }));
}

// The cursor is the sequence of the last batch seen, which is also the index of the next. With
// three batches, after=1 returns the batch of sequence 2, next_cursor "2" and has_more true;
// after=3 returns no batch, the same cursor and has_more false.
ProbeApiStandIn::Answer ProbeApiStandIn::page(const std::map<std::string, std::string>& query) const {
  std::int64_t after = 0;
  if (const auto found = query.find("after"); found != query.end()) after = std::stoll(found->second);
  Json batches = Json::array();
  std::int64_t next = after;
  if (after < static_cast<std::int64_t>(batches_.size())) {
    batches.push_back(batches_[static_cast<std::size_t>(after)]);
    next = after + 1;
  }
  Json body{{"scope", "account"},
            {"account_id", accountId_},
            {"schema_version", 2},
            {"epoch", epoch_},
            {"batches", std::move(batches)},
            {"has_more", next < static_cast<std::int64_t>(batches_.size())},
            {"next_cursor", std::to_string(next)}};
  return Answer{200, toJsonText(body)};
}

void ProbeApiStandIn::handle(void* raw, const std::string& path, const std::map<std::string, std::string>& query) {
  auto* message = static_cast<SoupServerMessage*>(raw);
  std::string logged = path;
  // Only the first parameter finds the log still equal to the path and gets "?". The map sorts by
  // name, so the logged order does not depend on the order sent.
  for (const auto& [name, value] : query) logged += (logged == path ? "?" : "&") + name + "=" + value;
  requests_.push_back(logged);
  if (auto hook = hooks_.find(path); hook != hooks_.end()) {
    // Taken out of the map before it runs, so the action can set a new hook for the same path.
    // Whatever it changes, such as the denial or the journal, already shapes this answer.
    auto action = std::move(hook->second);
    hooks_.erase(hook);
    action();
  }
  const char* authorization =
      soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Authorization");
  // Checked before the scripted answers, so a request with a wrong token does not use one up.
  if (authorization == nullptr || authorization != "Bearer " + token_) {
    respond(message, 401, R"({"error":"unauthorized"})");
    return;
  }
  // Scripted answers stay queued during a denial and apply again once it is cleared.
  if (denial_) {
    respond(message, denial_->status, denial_->body);
    return;
  }
  if (auto scripted = scripted_.find(path); scripted != scripted_.end() && !scripted->second.empty()) {
    // Copied, since pop_front destroys the element.
    const auto answer = scripted->second.front();
    scripted->second.pop_front();
    respond(message, answer.status, answer.body);
    return;
  }
  if (path == "/account/identity") {
    Json body{{"schema_version", 2}, {"account_id", accountId_}, {"authority_id", authorityId_}};
    respond(message, 200, toJsonText(body));
  } else if (path == "/account/sync") {
    const auto answer = page(query);
    respond(message, answer.status, answer.body);
  } else if (path == "/account/events") {
    soup_server_message_set_status(message, 200, nullptr);
    auto* headers = soup_server_message_get_response_headers(message);
    // Chunked, because the length is unknown while the test may still write; the body is not
    // completed here, which keeps the response open.
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_headers_replace(headers, "Content-Type", "text/event-stream");
    streams_.push_back(g_object_ref(message));
    g_signal_connect(message, "finished", G_CALLBACK(&Server::onFinished), this);
  } else {
    respond(message, 404, R"({"error":"not_found"})");
  }
}

}  // namespace vessa::test
