/*
 * Plays the same request on a local backend and then on a hosted one, and rewrites both answers
 * into a common form so that they can be compared for equality. Table requests and function calls
 * pass through timed, which normalises both replies and gathers the hosted change notices sent on
 * the way. Normalising relies on labels_, which signUp and signInAgain fill, so an id turns into a
 * label only after its user or session was made here. A user needs listen before noticesSame,
 * which reads the socket that listen stored.
 */
#include "backend/support/side_by_side.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "backend/backend_time.h"
#include "core/text/base64.h"

namespace vessa::backend_test {

namespace {

// The session id in the claims of a local access token.
std::string sessionOfToken(const std::string& token) {
  // The claims stand between the first two dots: in "aa.bbb.cc" first is 2 and second is 6, so
  // substr(3, 3) takes "bbb".
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  const auto payload = base64UrlDecodeUnpadded(token.substr(first + 1, second - first - 1));
  // A payload that does not decode gives an empty id, as do claims without a session_id.
  if (!payload) return {};
  return parseJson(*payload).value("session_id", "");
}

// A cheap filter before the real parse. The size is tested first, which keeps the indexes below in
// bounds: "2024-01-02T03:04:05Z" has exactly 20 characters and passes, a bare date has 10 and does
// not.
bool looksLikeTime(const std::string& text) {
  return text.size() >= 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
         std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
}

// The result has all three keys, with null for what the body lacks, so a side that leaves out
// details equals one that sends null. A body that is no object gives three nulls.
Json failureBody(const Json& body) {
  Json failure = Json::object();
  for (const char* key : {"code", "message", "details"}) {
    failure[key] = body.is_object() && body.contains(key) ? body[key] : Json(nullptr);
  }
  // PostgreSQL names which expression of a policy refused an upsert's
  // update; the local backend refuses the same row without saying.
  if (failure["message"].is_string()) {
    // The space before the bracket goes too, so "policy (USING expression) for table" becomes
    // "policy for table" with single spaces.
    std::string message = failure["message"].get<std::string>();
    constexpr std::string_view kNamed = " (USING expression)";
    if (const auto at = message.find(kNamed); at != std::string::npos) message.erase(at, kNamed.size());
    failure["message"] = message;
  }
  return failure;
}

// The HTTP status is reduced to ok, so two failures with different statuses still match when their
// code, message and details agree.
Json replyOf(bool ok, const Json& body) {
  return Json{{"ok", ok}, {"body", ok ? body : failureBody(body)}};
}

Json localReply(const HttpReply& reply) {
  const bool ok = reply.status >= 200 && reply.status < 300;
  // An empty body, as a 204 has, is not JSON text and becomes null instead of being parsed.
  return replyOf(ok, reply.body.empty() ? Json(nullptr) : parseJson(reply.body));
}

Json hostedReply(const GatewayReply& reply) { return replyOf(reply.ok(), reply.body); }

// Rows of a table come in no particular order.
Json sortedRows(Json reply) {
  Json& body = reply["body"];
  if (reply["ok"].get<bool>() && body.is_array()) {
    // Rows are ordered by their text. Callers pass replies that are already normalised, so equal
    // rows have equal text on both sides and end at the same index; raw ids would order each side
    // differently.
    std::sort(body.begin(), body.end(), [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
  }
  return reply;
}

// {"id": "x", "revision": 2} gives "?id=eq.x&revision=eq.2": strings lose their JSON quotes, other
// values are dumped. Nothing is percent-encoded, so the values must be fit for a URL as they
// stand.
std::string eqQuery(const Json& match) {
  std::string query;
  for (const auto& [column, value] : match.items()) {
    query += (query.empty() ? "?" : "&") + column + "=eq." + (value.is_string() ? value.get<std::string>() : value.dump());
  }
  return query;
}

}  // namespace

// The mark lies 60 seconds before construction, so a time from a server clock up to a minute
// behind this one still counts as written by the server.
SideBySide::SideBySide()
    : startedAt_(backend::formatTimestamp(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count() -
                                          60'000'000)) {}

TwinUser SideBySide::signUp(const std::string& label, const std::string& email) {
  const Json session = local.signIn(email);
  TwinUser user;
  user.label = label;
  user.email = email;
  user.localToken = accessTokenOf(session);
  user.localUserId = session["user"]["id"].get<std::string>();
  user.localSessionId = sessionOfToken(user.localToken);
  user.hosted = hosted.signUp(email);
  // Both sides' ids map to one text, so an answer naming the user reads alike on each side.
  // sideIds_ is the way back, which patch uses to address the user.
  labels_[user.localUserId] = "<user " + label + ">";
  sideIds_["<user " + label + ">"] = {user.localUserId, user.hosted.id};
  labels_[user.hosted.id] = "<user " + label + ">";
  labels_[user.localSessionId] = "<session " + label + ">";
  labels_[user.hosted.sessionId] = "<session " + label + ">";
  return user;
}

// The copy keeps the label and the local user id, whose entry in labels_ still holds. Only the new
// sessions need labels, and those of the first session stay valid beside them.
TwinUser SideBySide::signInAgain(const TwinUser& user, const std::string& sessionLabel) {
  TwinUser again = user;
  again.localToken = accessTokenOf(local.signIn(user.email));
  again.localSessionId = sessionOfToken(again.localToken);
  again.hosted = hosted.signInAgain(user.hosted);
  labels_[again.localSessionId] = "<session " + sessionLabel + ">";
  labels_[again.hosted.sessionId] = "<session " + sessionLabel + ">";
  return again;
}

std::string SideBySide::mailReauthenticationCode(const TwinUser& user) {
  // The auth service mails one code a minute.
  local.advanceClock(61);
  const HttpReply sent = local.call("GET", "/auth/v1/reauthenticate", std::nullopt, user.localToken);
  EXPECT_EQ(sent.status, 200) << sent.body;
  // The code is read from the local mail and then handed to the hosted side, so one code can be
  // sent to both in later calls.
  const std::string code = local.lastCode(user.email);
  hosted.mailReauthenticationCode(user.hosted, code);
  return code;
}

// The local call always runs first. Each measured span includes normalising that side's answer,
// not the call alone.
TwinReply SideBySide::timed(const std::string& what, const std::function<Json()>& onLocal,
                            const std::function<Json()>& onHosted) {
  SideTimes& times = times_[what];
  auto started = std::chrono::steady_clock::now();
  TwinReply reply;
  reply.local = normalised(onLocal());
  times.local += std::chrono::steady_clock::now() - started;
  started = std::chrono::steady_clock::now();
  reply.hosted = normalised(onHosted());
  times.hosted += std::chrono::steady_clock::now() - started;
  // Notices of all users share this one list; noticesSame later picks out its user's by topic.
  for (const Json& notice : hosted.notices()) hostedNotices_.push_back(notice);
  ++times.calls;
  return reply;
}

TwinReply SideBySide::rpc(const TwinUser& as, const std::string& name, const Json& params) {
  return timed(
      name, [&] { return localReply(local.rpc(name, params, as.localToken)); },
      [&] { return hostedReply(hosted.rpc(as.hosted, name, params)); });
}

TwinReply SideBySide::read(const TwinUser& as, const std::string& table) {
  TwinReply reply = timed(
      "read " + table,
      [&] { return localReply(local.call("GET", "/rest/v1/" + table + "?select=*", std::nullopt, as.localToken)); },
      [&] { return hostedReply(hosted.read(as.hosted, table)); });
  return TwinReply{sortedRows(reply.local), sortedRows(reply.hosted)};
}

TwinReply SideBySide::upsert(const TwinUser& as, const std::string& table, const Json& rows) {
  TwinReply reply = timed(
      "upsert " + table,
      [&] {
        // Without return=representation the reply would carry no rows to compare; merge-duplicates
        // is what turns the insert into an upsert.
        return localReply(local.call("POST", "/rest/v1/" + table, rows, as.localToken,
                                     {{"Prefer", "resolution=merge-duplicates,return=representation"}}));
      },
      [&] { return hostedReply(hosted.upsert(as.hosted, table, rows)); });
  return TwinReply{sortedRows(reply.local), sortedRows(reply.hosted)};
}

TwinReply SideBySide::patch(const TwinUser& as, const std::string& table, const Json& match, const Json& values) {
  // A user's label in the match stands for that side's id of the user.
  const auto sideMatch = [&](bool onLocal) {
    // Works on a copy, so the other side can still translate the labels of the same match. Only
    // the match is translated: values reach both sides as given.
    Json side = match;
    for (auto& [column, value] : side.items()) {
      if (const auto found = sideIds_.find(value.is_string() ? value.get<std::string>() : ""); found != sideIds_.end()) {
        value = onLocal ? found->second.first : found->second.second;
      }
    }
    return side;
  };
  TwinReply reply = timed(
      "patch " + table,
      [&] {
        return localReply(local.call("PATCH", "/rest/v1/" + table + eqQuery(sideMatch(true)), values, as.localToken,
                                     {{"Prefer", "return=representation"}}));
      },
      [&] { return hostedReply(hosted.patch(as.hosted, table, sideMatch(false), values)); });
  return TwinReply{sortedRows(reply.local), sortedRows(reply.hosted)};
}

// The check does not end the test, so the caller still gets the local answer and can go on.
Json SideBySide::same(const TwinReply& reply) {
  EXPECT_EQ(reply.hosted, reply.local) << "hosted: " << reply.hosted.dump(1) << "\nlocal: " << reply.local.dump(1);
  return reply.local;
}

Json SideBySide::rpcSame(const TwinUser& as, const std::string& name, const Json& params) {
  SCOPED_TRACE(name);
  return same(rpc(as, name, params));
}

Json SideBySide::readSame(const TwinUser& as, const std::string& table) {
  SCOPED_TRACE(table);
  return same(read(as, table));
}

void SideBySide::listen(const TwinUser& user) {
  auto socket = std::make_unique<RealtimeSocket>(local.url(), local.publishableKey());
  const Json joined = socket->join(navTopic(user.localUserId), user.localToken);
  EXPECT_EQ(joined.value("status", ""), "ok") << joined;
  // Sockets are kept by label, so listening again for the same user, also through a TwinUser from
  // signInAgain, replaces the earlier socket.
  sockets_[user.label] = std::move(socket);
  const std::string topic = "nav:" + user.hosted.id;
  // The new socket hears only what is sent after its join, so the hosted notices gathered before
  // it are dropped to give both sides the same starting point.
  std::erase_if(hostedNotices_, [&](const Json& notice) { return notice["topic"] == topic; });
}

Json SideBySide::noticesSame(const TwinUser& user) {
  // Only neighbours are merged: x, x, y, x becomes x, y, x, so the order of changes is still
  // compared.
  const auto once = [](const Json& notices) {
    Json kept = Json::array();
    for (const Json& notice : notices) {
      if (kept.empty() || kept.back() != notice) kept.push_back(notice);
    }
    return kept;
  };
  // Hides the member of the same name for the rest of this method.
  Json local = Json::array();
  RealtimeSocket& socket = *sockets_.at(user.label);
  // Reading ends once 300 milliseconds bring no further broadcast, so even a call with nothing to
  // read takes that long.
  while (const auto frame = socket.nextOf(navTopic(user.localUserId), "broadcast", std::chrono::milliseconds(300))) {
    local.push_back(normalised((*frame)["payload"]["payload"]));
  }
  Json hostedSent = Json::array();
  const std::string topic = "nav:" + user.hosted.id;
  std::vector<Json> others;
  for (const Json& notice : hostedNotices_) {
    if (notice["topic"] == topic && notice["event"] == "nav") {
      hostedSent.push_back(normalised(notice["payload"]));
    } else {
      // Other users' notices go back to the list for their own comparison.
      others.push_back(notice);
    }
  }
  hostedNotices_ = std::move(others);
  // Repeats are merged after normalising, so notices that differ only in a server time count as
  // one.
  local = once(local);
  hostedSent = once(hostedSent);
  EXPECT_EQ(hostedSent, local) << "hosted: " << hostedSent.dump(1) << "\nlocal: " << local.dump(1);
  return local;
}

Json SideBySide::normalised(const Json& value) const {
  if (value.is_object()) {
    // Keys in one order: the hosted side's JSON keeps no order of its own.
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    Json object = Json::object();
    for (const std::string& key : keys) object[key] = normalised(value[key]);
    return object;
  }
  if (value.is_array()) {
    Json array = Json::array();
    for (const Json& member : value) array.push_back(normalised(member));
    return array;
  }
  if (!value.is_string()) return value;
  const std::string& text = value.get_ref<const std::string&>();
  // Only a whole string is replaced; an id inside a longer text stays as it is.
  if (const auto label = labels_.find(text); label != labels_.end()) return label->second;
  if (looksLikeTime(text)) {
    if (const auto micros = backend::parseTimestamp(text)) {
      // Writing the time anew makes two spellings of one instant equal. startedAt_ came from the
      // same function, so the two compare as text. Earlier times, such as those a test supplied,
      // keep their value and must match; text that fails to parse is returned unchanged.
      const std::string canonical = backend::formatTimestamp(*micros);
      return canonical >= startedAt_ ? Json("<server time>") : Json(canonical);
    }
  }
  return value;
}

}  // namespace vessa::backend_test
