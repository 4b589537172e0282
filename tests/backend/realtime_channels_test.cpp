/*
 * Signs accounts in over HTTP, joins sockets to per-user nav and device-routes topics, and checks
 * which frames arrive after writes, broadcasts, presence changes and ended sessions. Several
 * sign-ins with one email give separate sessions of one account, and most tests play such sessions
 * against each other. That nothing was sent is checked by waiting a short while for a frame, so
 * expected frames have to be read off the socket first. A frame's payload holds a broadcast
 * envelope, whose own payload holds the row or signal.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "backend/support/backend_server.h"
#include "backend/support/realtime_socket.h"

namespace vessa::backend_test {
namespace {

// Asks for the written row in the reply, so a notice can be compared with what was stored.
const Headers kReturn = {{"Prefer", "return=representation"}};
// Adds an upsert: a row that collides on the on_conflict columns is merged instead of refused.
const Headers kMerge = {{"Prefer", "resolution=merge-duplicates,return=representation"}};

// The payload a device tracks on "device-routes:".
Json routesPayload(const std::string& installation) {
  // The installation_id is what the presence tests vary to provoke a refusal, and lan_ips is what
  // a late joiner reads back.
  return Json{{"installation_id", installation}, {"lan_ips", Json::array({"192.168.1.20"})}, {"route_v", 2},
              {"reachable_endpoints", Json::array()}};
}

// The server has to match from_installation_id with the sending session, so swapping the two
// arguments turns a valid signal into a forged one.
Json revealSignal(const std::string& from, const std::string& to) {
  return Json{{"v", 1},           {"kind", "request"},         {"request_id", "r-1"}, {"from_installation_id", from},
              {"to_installation_id", to}, {"issued_at_ms", 1766000000000}};
}

// The envelope inside a "broadcast" frame. A receiver gets it back whole, so the event name is at
// payload.event and the data at payload.payload.
Json broadcastOf(const std::string& event, const Json& payload) {
  return Json{{"type", "broadcast"}, {"event", event}, {"payload", payload}};
}

// The key is the name under which a tracked presence appears in "joins", "leaves" and the state.
// With "self" off the sender gets no copy of its broadcast, and with "ack" off no reply to an
// accepted one, which the no-echo check relies on.
Json presenceConfig(const std::string& key) {
  return Json{{"broadcast", Json{{"ack", false}, {"self", false}}},
              {"presence", Json{{"key", key}, {"enabled", true}}},
              {"private", true}};
}

// A missing status reads as empty and so matches neither "ok" nor "error".
std::string statusOf(const Json& reply) { return reply.value("status", ""); }
// The reason sits one level down, in "response"; if either level is missing the result is empty,
// so a reply without a reason fails a comparison with an expected one.
std::string reasonOf(const Json& reply) { return reply.value("response", Json::object()).value("reason", ""); }

// GoogleTest builds a new fixture for each test, so each test constructs its own server and can
// reuse the same emails and installation names.
class RealtimeChannels : public ::testing::Test {
 protected:
  struct Device {
    // The whole sign-in reply, kept because the refresh tests take the refresh_token from it.
    Json session;
    std::string token;
    std::string userId;
    // Empty for a session that never reported an installation.
    std::string installation;
  };

  // A signed-in session, reported as `installation` when one is given.
  Device signIn(const std::string& email, const std::string& installation = {}) {
    Device device;
    // Calling this again with the same email opens another session with its own token, not a
    // second account.
    device.session = server.signIn(email);
    device.token = accessTokenOf(device.session);
    device.userId = device.session["user"]["id"].get<std::string>();
    device.installation = installation;
    if (!installation.empty()) {
      // Ties the installation to the session behind this token. Device broadcasts and presence
      // tracking are accepted only for that installation, so tests that need them must pass one.
      server.rpcOk("report_device", Json{{"device_installation_id", installation}, {"device_platform", "linux"}},
                   device.token);
    }
    return device;
  }

  // Connected but joined to nothing. Ownership goes to the test, which can drop the connection
  // early by resetting the pointer.
  std::unique_ptr<RealtimeSocket> socket() {
    return std::make_unique<RealtimeSocket>(server.url(), server.publishableKey());
  }

  // A socket joined to the channel; fails the test when the join is refused.
  std::unique_ptr<RealtimeSocket> joined(const Device& device, const std::string& topic,
                                         const Json& config = Json::object()) {
    auto opened = socket();
    const Json reply = opened->join(topic, device.token, config);
    // A function that returns a value cannot use ASSERT_*, so a refused join is recorded here and
    // the socket is handed back all the same.
    EXPECT_EQ(statusOf(reply), "ok") << topic << ": " << reply;
    return opened;
  }

  HttpReply patchProfile(const Device& device, const Json& body) {
    // The filter names the caller's own row and the select trims the reply to nav_version; the
    // reply is an array, so callers read the version from element 0.
    return server.call("PATCH", "/rest/v1/profiles?id=eq." + device.userId + "&select=nav_version", body,
                       device.token, kReturn);
  }

  // Sockets are locals of the test bodies, so they are destroyed before this server is.
  BackendServer server;
};

TEST_F(RealtimeChannels, joins_only_the_callers_own_channels_with_a_live_token) {
  const Device alice = signIn("alice@example.com");
  const Device bob = signIn("bob@example.com");
  // A second session of alice's account. Logging it out must leave alice.token usable, which the
  // first two cases below confirm.
  const Device leaving = signIn("alice@example.com");
  ASSERT_EQ(server.call("POST", "/auth/v1/logout", std::nullopt, leaving.token).status, 204);
  std::string forged = alice.token;
  // An 'A' at the end becomes 'B' and anything else becomes 'A', so the result always differs from
  // the real token in exactly its last character.
  forged.back() = forged.back() == 'A' ? 'B' : 'A';

  struct Case {
    std::string name;
    std::string topic;
    std::string token;
    // The exact reason expected in the reply; empty means the join has to succeed.
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"own nav", navTopic(alice.userId), alice.token, ""},
      {"own device routes", routesTopic(alice.userId), alice.token, ""},
      {"another user's", navTopic(bob.userId), alice.token, "not allowed"},
      {"another user's routes", routesTopic(bob.userId), alice.token, "not allowed"},
      {"unknown topic", "realtime:presence:" + alice.userId, alice.token, "unknown topic"},
      {"no user in topic", "realtime:nav:", alice.token, "unknown topic"},
      {"forged", navTopic(alice.userId), forged, "invalid token"},
      {"signed out", navTopic(alice.userId), leaving.token, "session_revoked"},
      {"no token", navTopic(alice.userId), "", "access_token required"},
  };
  // One socket serves all the cases, so this also shows that a refused join leaves the connection
  // usable for the next one.
  auto opened = socket();
  for (const Case& test : cases) {
    const Json reply = opened->join(test.topic, test.token);
    if (test.refusal.empty()) {
      EXPECT_EQ(statusOf(reply), "ok") << test.name << ": " << reply;
    } else {
      EXPECT_EQ(statusOf(reply), "error") << test.name;
      EXPECT_EQ(reasonOf(reply), test.refusal) << test.name;
    }
  }

  // Moving the server's clock lets the same token that joined above expire without a real wait. It
  // comes last because alice.token is needed alive by the cases before.
  server.advanceClock(3601);
  const Json expired = socket()->join(navTopic(alice.userId), alice.token);
  EXPECT_EQ(reasonOf(expired), "token expired");
}

TEST_F(RealtimeChannels, the_upgrade_needs_the_publishable_key_on_either_route) {
  // A missing key and a wrong key are both turned away with 401 at the upgrade, before any channel
  // can be joined.
  EXPECT_EQ(RealtimeSocket(server.url(), std::nullopt).refusedStatus(), 401);
  EXPECT_EQ(RealtimeSocket(server.url(), "not-the-key").refusedStatus(), 401);
  const Device alice = signIn("alice@example.com");
  // The same key through the proxy address. The join and the heartbeat each need an answer, so
  // frames must pass in both directions and not just the upgrade.
  RealtimeSocket proxied(server.proxyUrl(), server.publishableKey());
  ASSERT_TRUE(proxied.isOpen());
  EXPECT_EQ(statusOf(proxied.join(navTopic(alice.userId), alice.token)), "ok");
  EXPECT_EQ(statusOf(proxied.heartbeat()), "ok");
}

TEST_F(RealtimeChannels, a_profile_write_reaches_the_accounts_other_sessions_with_the_stored_row) {
  // The writer opens no socket: the notice has to come from the HTTP write itself.
  const Device writer = signIn("alice@example.com");
  const Device reader = signIn("alice@example.com");
  const Device stranger = signIn("bob@example.com");
  auto readerSocket = joined(reader, navTopic(reader.userId));
  auto strangerSocket = joined(stranger, navTopic(stranger.userId));

  const HttpReply written = patchProfile(writer, Json{{"active_nav_item_kind", "project"},
                                                      {"active_project_id", "p1"},
                                                      {"nav_origin_installation_id", "inst-w"}});
  ASSERT_EQ(written.status, 200) << written.body;
  const auto notice = readerSocket->nextOf(navTopic(reader.userId), "broadcast");
  ASSERT_TRUE(notice.has_value());
  // The frame's payload is the broadcast envelope; the row is one level further in.
  const Json& message = (*notice)["payload"];
  EXPECT_EQ(message["type"], "broadcast");
  EXPECT_EQ(message["event"], "nav");
  const Json& payload = message["payload"];
  EXPECT_EQ(payload["scope"], "active");
  // Compared with the version the write returned, so the notice must describe the same stored
  // state as the HTTP reply.
  EXPECT_EQ(payload["nav_version"], written.json().at(0)["nav_version"]);
  EXPECT_EQ(payload["active_project_id"], "p1");
  EXPECT_EQ(payload["nav_origin_installation_id"], "inst-w");
  // The patch did not mention this column, so its presence shows that the notice carries the
  // stored row and not just the fields that were sent.
  EXPECT_EQ(payload["active_profile_section"], "devices");
  EXPECT_TRUE(payload["nav_updated_at"].is_string());

  // Nothing for another account, and nothing for a write that was refused.
  EXPECT_FALSE(strangerSocket->next(300ms).has_value());
  // An unknown column gives 400 and changing the row's id gives 403. The one notice due was
  // already read above, so any further frame on the reader's socket would come from these refused
  // writes.
  EXPECT_EQ(patchProfile(writer, Json{{"no_such_column", 1}}).status, 400);
  EXPECT_EQ(patchProfile(writer, Json{{"id", "someone-else"}}).status, 403);
  EXPECT_FALSE(readerSocket->next(300ms).has_value());
}

TEST_F(RealtimeChannels, project_and_draft_notices_carry_every_column_of_the_row_nulls_included) {
  const Device writer = signIn("alice@example.com");
  const Device reader = signIn("alice@example.com");
  auto readerSocket = joined(reader, navTopic(reader.userId));
  const std::string topic = navTopic(reader.userId);

  // The conflict columns make this an upsert on the user and project pair; here no such row exists
  // yet, hence the 201.
  const HttpReply project = server.call("POST", "/rest/v1/navigation_project_states?on_conflict=user_id,project_id",
                                        Json{{"user_id", writer.userId},
                                             {"project_id", "p1"},
                                             {"selected_session_kind", "agent"},
                                             {"selected_session_id", "s1"},
                                             {"creating_session_idea_id", nullptr},
                                             {"file_browser_state", Json{{"path", "/src"}}},
                                             {"origin_installation_id", "inst-w"}},
                                        writer.token, kMerge);
  ASSERT_EQ(project.status, 201) << project.body;
  const auto projectNotice = readerSocket->nextOf(topic, "broadcast");
  ASSERT_TRUE(projectNotice.has_value());
  const Json& row = (*projectNotice)["payload"]["payload"];
  EXPECT_EQ(row["scope"], "project");
  EXPECT_EQ(row["project_id"], "p1");
  EXPECT_EQ(row["selected_session_id"], "s1");
  // Checked before the value is read: the column was sent as null, and a notice that left it out
  // would not tell a client to clear it. The row is const, so indexing a missing key would not
  // create it either.
  ASSERT_TRUE(row.contains("creating_session_idea_id"));
  EXPECT_TRUE(row["creating_session_idea_id"].is_null());
  EXPECT_EQ(row["file_browser_state"], (Json{{"path", "/src"}}));
  // This column was not part of the request, yet the notice must still have it.
  EXPECT_TRUE(row.contains("file_browser_state_sealed"));
  EXPECT_EQ(row["version"], project.json().at(0)["version"]);
  EXPECT_EQ(row["updated_at"], project.json().at(0)["updated_at"]);

  // Stands in the draft as an opaque object; the notice has to return it unchanged.
  const Json content = {{"n", "nonce"}, {"c", "cipher"}, {"v", 1}};
  server.rpcOk("put_composer_draft",
               Json{{"p_machine_id", "m1"}, {"p_draft_key", "p1/agent/s1"}, {"p_content_sealed", content},
                    {"p_sealed_key_version", 2}, {"p_origin_installation_id", "inst-w"}, {"p_expected_version", 0},
                    {"p_mutation_id", "mutation-1"}},
               writer.token);
  const auto draftNotice = readerSocket->nextOf(topic, "broadcast");
  ASSERT_TRUE(draftNotice.has_value());
  const Json& draft = (*draftNotice)["payload"]["payload"];
  EXPECT_EQ(draft["scope"], "draft");
  EXPECT_EQ(draft["machine_id"], "m1");
  EXPECT_EQ(draft["draft_key"], "p1/agent/s1");
  // The first write expected version 0, meaning no draft yet, and stores version 1.
  EXPECT_EQ(draft["version"], 1);
  EXPECT_EQ(draft["content_sealed"], content);
  EXPECT_EQ(draft["sealed_key_version"], 2);
  EXPECT_EQ(draft["origin_installation_id"], "inst-w");
  EXPECT_TRUE(draft["updated_at"].is_string());

  // A conflicting draft write changes nothing and tells nobody.
  server.rpcOk("put_composer_draft",
               Json{{"p_machine_id", "m1"}, {"p_draft_key", "p1/agent/s1"}, {"p_content_sealed", content},
                    {"p_sealed_key_version", 2}, {"p_origin_installation_id", "inst-w"}, {"p_expected_version", 0},
                    {"p_mutation_id", "mutation-2"}},
               writer.token);
  // The second call again expects version 0 while the stored draft is at 1, so it conflicts. Its
  // new mutation id makes it a separate write and not a repeat of the first.
  EXPECT_FALSE(readerSocket->next(300ms).has_value());
}

TEST_F(RealtimeChannels, notices_arrive_in_the_order_the_writes_committed) {
  const Device writer = signIn("alice@example.com");
  // The socket belongs to the writing session itself, so a session also receives the notices of
  // its own writes.
  auto readerSocket = joined(writer, navTopic(writer.userId));
  // The value is the same each time, yet every write still raises nav_version by one and sends a
  // notice. The writes run one after the other, which fixes the commit order.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(patchProfile(writer, Json{{"active_project_id", "p"}}).status, 200);
  // Reads the five notices in arrival order; a lost, repeated or swapped one breaks the run 1, 2,
  // 3, 4, 5.
  for (int expected = 1; expected <= 5; ++expected) {
    const auto notice = readerSocket->nextOf(navTopic(writer.userId), "broadcast");
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ((*notice)["payload"]["payload"]["nav_version"], expected);
  }
}

TEST_F(RealtimeChannels, clients_cannot_broadcast_on_nav) {
  const Device alice = signIn("alice@example.com");
  const Device other = signIn("alice@example.com");
  auto sender = joined(alice, navTopic(alice.userId));
  auto listener = joined(other, navTopic(other.userId));
  // Shaped like a notice of the server's own, with a version far ahead of the real one; a client
  // that received it could take it for the account's newest state.
  const Json forgedNotice = {{"scope", "active"}, {"nav_version", 99}};
  const std::string ref = sender->push(navTopic(alice.userId), "broadcast", broadcastOf("nav", forgedNotice));
  // Matched by the ref that push returned, so the error belongs to this broadcast and not to the
  // join.
  const auto reply = sender->replyTo(ref);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(statusOf((*reply)["payload"]), "error");
  // The listener is joined to the same topic and would get the frame if the server relayed it in
  // spite of the error.
  EXPECT_FALSE(listener->next(300ms).has_value());
}

TEST_F(RealtimeChannels, device_broadcasts_reach_the_other_devices_not_the_sender_and_need_the_senders_own_id) {
  const Device laptop = signIn("alice@example.com", "inst-laptop");
  const Device desktop = signIn("alice@example.com", "inst-desktop");
  const std::string topic = routesTopic(laptop.userId);
  auto laptopSocket = joined(laptop, topic, presenceConfig("inst-laptop"));
  auto desktopSocket = joined(desktop, topic, presenceConfig("inst-desktop"));
  // A join on this topic is followed by a presence_state frame. It has to be taken off both
  // sockets here, or the later next() checks for silence would find it.
  ASSERT_TRUE(laptopSocket->nextOf(topic, "presence_state").has_value());
  ASSERT_TRUE(desktopSocket->nextOf(topic, "presence_state").has_value());

  laptopSocket->push(topic, "broadcast", broadcastOf("hidden-reveal-v1", revealSignal("inst-laptop", "inst-desktop")));
  const auto received = desktopSocket->nextOf(topic, "broadcast");
  ASSERT_TRUE(received.has_value());
  // The envelope must arrive exactly as it was sent, with no field added or dropped.
  EXPECT_EQ((*received)["payload"], broadcastOf("hidden-reveal-v1", revealSignal("inst-laptop", "inst-desktop")));
  EXPECT_FALSE(laptopSocket->next(300ms).has_value()) << "no echo to the sender";

  // A session may speak only for the installation it reported, on every
  // event: a forged WebRTC offer would have the host answer the wrong peer.
  const Json forgedOffer = {{"v", 1},
                            {"kind", "offer"},
                            {"session_id", "s"},
                            {"from_installation_id", "inst-desktop"},
                            {"to_installation_id", "inst-laptop"},
                            {"endpoint_epoch", "e"},
                            {"sdp", "v=0"}};
  // Two messages name another installation as the sender, and the last names none. An absent id
  // must be refused like a wrong one.
  for (const Json& message : {broadcastOf("hidden-reveal-v1", revealSignal("inst-desktop", "inst-laptop")),
                              broadcastOf("webrtc-p3-v1", forgedOffer),
                              broadcastOf("webrtc-p3-v1", Json{{"v", 1}, {"kind", "close"}})}) {
    const std::string forged = laptopSocket->push(topic, "broadcast", message);
    // Accepted broadcasts get no reply under this config, but a refused one is still answered with
    // an error.
    const auto refused = laptopSocket->replyTo(forged);
    ASSERT_TRUE(refused.has_value()) << message;
    EXPECT_EQ(statusOf((*refused)["payload"]), "error") << message;
    EXPECT_FALSE(desktopSocket->next(300ms).has_value()) << message;
  }

  // A WebRTC offer near its size limit passes whole.
  const Json offer = {{"v", 1},
                      {"kind", "offer"},
                      {"session_id", "s"},
                      {"from_installation_id", "inst-laptop"},
                      {"to_installation_id", "inst-desktop"},
                      {"endpoint_epoch", "e"},
                      {"sdp", std::string(200 * 1024, 'x')}};
  laptopSocket->push(topic, "broadcast", broadcastOf("webrtc-p3-v1", offer));
  const auto big = desktopSocket->nextOf(topic, "broadcast");
  ASSERT_TRUE(big.has_value());
  // 200 * 1024 is 204800 characters; checking the length on arrival rules out a truncated offer.
  EXPECT_EQ((*big)["payload"]["payload"]["sdp"].get<std::string>().size(), 200u * 1024);

  // One past the frame limit ends the sender's socket.
  Json huge = offer;
  // 513 * 1024 characters in the sdp alone, so the frame as a whole is larger still.
  huge["sdp"] = std::string(513 * 1024, 'x');
  laptopSocket->push(topic, "broadcast", broadcastOf("webrtc-p3-v1", huge));
  // Unlike a refused broadcast, which gets an error reply and leaves the channel joined, an
  // oversized frame costs the sender its connection. This must stay the last step for the laptop's
  // socket.
  EXPECT_TRUE(laptopSocket->waitClosed());
  EXPECT_FALSE(desktopSocket->nextOf(topic, "broadcast", 300ms).has_value());
}

TEST_F(RealtimeChannels, presence_is_seen_by_every_device_and_leaves_with_its_socket) {
  const Device laptop = signIn("alice@example.com", "inst-laptop");
  const Device desktop = signIn("alice@example.com", "inst-desktop");
  const std::string topic = routesTopic(laptop.userId);
  auto laptopSocket = joined(laptop, topic, presenceConfig("inst-laptop"));
  auto desktopSocket = joined(desktop, topic, presenceConfig("inst-desktop"));

  // The reply is awaited first, so the diffs below follow from a track that the server accepted.
  const auto tracked =
      laptopSocket->replyTo(laptopSocket->push(topic, "presence", Json{{"type", "presence"},
                                                                       {"event", "track"},
                                                                       {"payload", routesPayload("inst-laptop")}}));
  ASSERT_TRUE(tracked.has_value());
  EXPECT_EQ(statusOf((*tracked)["payload"]), "ok");
  // The tracking device gets the diff too: presence, unlike a broadcast with "self" off, comes
  // back to its sender.
  for (auto* observer : {laptopSocket.get(), desktopSocket.get()}) {
    const auto diff = observer->nextOf(topic, "presence_diff");
    ASSERT_TRUE(diff.has_value());
    // Grouped by the presence key from the join config, with a list of entries per key; one socket
    // tracked once, so the list has one entry.
    const Json& metas = (*diff)["payload"]["joins"]["inst-laptop"]["metas"];
    ASSERT_EQ(metas.size(), 1u);
    EXPECT_EQ(metas[0]["installation_id"], "inst-laptop");
    // Not part of the tracked payload, so the server must have added it.
    EXPECT_TRUE(metas[0]["phx_ref"].is_string());
  }
  // A device that joins later is told who is there.
  auto late = socket();
  // Another socket of the desktop's session, joining after the laptop's track and therefore too
  // late for the diff.
  late->push(topic, "phx_join", Json{{"config", presenceConfig("inst-desktop")}, {"access_token", desktop.token}});
  const auto state = late->nextOf(topic, "presence_state");
  ASSERT_TRUE(state.has_value());
  // The state maps each key straight to its metas, without the "joins" level of a diff, and hands
  // out the tracked payload.
  EXPECT_EQ((*state)["payload"]["inst-laptop"]["metas"][0]["lan_ips"], Json::array({"192.168.1.20"}));

  // Destroys the client's connection without an untrack message, so the server has to announce the
  // departure because the socket went away.
  laptopSocket.reset();
  const auto left = desktopSocket->nextOf(topic, "presence_diff");
  ASSERT_TRUE(left.has_value());
  EXPECT_TRUE((*left)["payload"]["leaves"].contains("inst-laptop"));
}

TEST_F(RealtimeChannels, presence_is_only_tracked_under_the_sessions_own_installation) {
  const Device laptop = signIn("alice@example.com", "inst-laptop");
  // Same account, so it may join the topic, but no installation is tied to this session.
  const Device unreported = signIn("alice@example.com");
  const std::string topic = routesTopic(laptop.userId);
  struct Case {
    std::string name;
    const Device* device;
    // The key given in the join config, chosen separately from the id in the payload so that each
    // can be wrong alone.
    std::string key;
    Json payload;
  };
  // The first case agrees with itself but names the other device, the second has the right key and
  // a wrong payload id, the third has no id, and the fourth uses an existing installation that
  // another session reported.
  const std::vector<Case> cases = {
      {"another device's key", &laptop, "inst-desktop", routesPayload("inst-desktop")},
      {"payload naming another device", &laptop, "inst-laptop", routesPayload("inst-desktop")},
      {"payload without an id", &laptop, "inst-laptop", Json{{"lan_ips", Json::array()}}},
      {"a session that never reported", &unreported, "inst-laptop", routesPayload("inst-laptop")},
  };
  for (const Case& test : cases) {
    // The join must succeed in every case, even with another device's key; the refusal comes when
    // the socket tries to track.
    auto opened = joined(*test.device, topic, presenceConfig(test.key));
    const auto reply = opened->replyTo(
        opened->push(topic, "presence", Json{{"type", "presence"}, {"event", "track"}, {"payload", test.payload}}));
    ASSERT_TRUE(reply.has_value()) << test.name;
    EXPECT_EQ(statusOf((*reply)["payload"]), "error") << test.name;
    // Waits for a presence_diff by name because the join also brings a presence_state, which is no
    // sign of a failure.
    EXPECT_FALSE(opened->nextOf(topic, "presence_diff", 200ms).has_value()) << test.name;
  }
  // The payload is one this session may track on the routes topic, so the error here is due to the
  // nav topic alone.
  auto navSocket = joined(laptop, navTopic(laptop.userId));
  const auto onNav = navSocket->replyTo(navSocket->push(
      navTopic(laptop.userId), "presence",
      Json{{"type", "presence"}, {"event", "track"}, {"payload", routesPayload("inst-laptop")}}));
  ASSERT_TRUE(onNav.has_value());
  EXPECT_EQ(statusOf((*onNav)["payload"]), "error");
}

TEST(RealtimeHeartbeat, a_socket_silent_past_the_heartbeat_timeout_is_closed_and_its_presence_leaves) {
  // Needs its own server with a short timeout, which is why this test does not use the fixture.
  BackendServer server({"--realtime-heartbeat-timeout", "2"});
  const Json laptop = server.signIn("alice@example.com");
  const Json desktop = server.signIn("alice@example.com");
  // Only the laptop tracks a presence, so only its session has to report an installation.
  server.rpcOk("report_device", Json{{"device_installation_id", "inst-laptop"}}, accessTokenOf(laptop));
  const std::string topic = routesTopic(laptop["user"]["id"].get<std::string>());
  RealtimeSocket silent(server.url(), server.publishableKey());
  RealtimeSocket talking(server.url(), server.publishableKey());
  ASSERT_EQ(statusOf(silent.join(topic, accessTokenOf(laptop), presenceConfig("inst-laptop"))), "ok");
  ASSERT_EQ(statusOf(talking.join(topic, accessTokenOf(desktop), presenceConfig("inst-desktop"))), "ok");
  silent.push(topic, "presence",
              Json{{"type", "presence"}, {"event", "track"}, {"payload", routesPayload("inst-laptop")}});
  // Makes sure the laptop's presence was announced before its end is awaited. It also takes the
  // join diff off the socket, leaving the loop to look for the leave.
  ASSERT_TRUE(talking.nextOf(topic, "presence_diff").has_value());

  bool left = false;
  // Up to 12 rounds with at most 500 ms of waiting for a diff in each, about 6 seconds, and the
  // loop stops at the first diff that reports the laptop gone. The heartbeat in each round keeps
  // this socket alive while the silent one sends nothing.
  for (int i = 0; i < 12 && !left; ++i) {
    EXPECT_EQ(statusOf(talking.heartbeat()), "ok");
    if (const auto diff = talking.nextOf(topic, "presence_diff", 500ms)) {
      left = (*diff)["payload"]["leaves"].contains("inst-laptop");
    }
  }
  EXPECT_TRUE(left);
  // The silent side never closes its own connection, so the close has to come from the server,
  // while the socket that kept its heartbeat stays open.
  EXPECT_TRUE(silent.waitClosed());
  EXPECT_TRUE(talking.isOpen());
}

TEST_F(RealtimeChannels, device_logout_closes_the_other_sessions_channels_and_a_refreshed_token_keeps_them) {
  const Device laptop = signIn("alice@example.com", "inst-laptop");
  const Device desktop = signIn("alice@example.com", "inst-desktop");
  const std::string nav = navTopic(laptop.userId);
  const std::string routes = routesTopic(laptop.userId);

  auto desktopSocket = joined(desktop, nav);
  // A second topic on the same socket, so that the logout has two channels to close.
  EXPECT_EQ(statusOf(desktopSocket->join(routes, desktop.token, presenceConfig("inst-desktop"))), "ok");
  // The desktop's refreshed token keeps its channels.
  const HttpReply refreshed = server.call("POST", "/auth/v1/token?grant_type=refresh_token",
                                          Json{{"refresh_token", desktop.session["refresh_token"]}});
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  // Hands the new token to a channel that is already joined, with no new join.
  const auto kept = desktopSocket->replyTo(
      desktopSocket->push(nav, "access_token", Json{{"access_token", accessTokenOf(refreshed.json())}}));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(statusOf((*kept)["payload"]), "ok");
  // The reply alone would not show that the channel still works, so a write from the laptop has to
  // reach it.
  ASSERT_EQ(patchProfile(laptop, Json{{"active_project_id", "p2"}}).status, 200);
  EXPECT_TRUE(desktopSocket->nextOf(nav, "broadcast").has_value());

  // The laptop signs the desktop out with a confirmation code.
  ASSERT_EQ(server.call("GET", "/auth/v1/reauthenticate", std::nullopt, laptop.token).status, 200);
  // The reauthenticate call above must come first, since it issues the code that lastCode reads.
  const Json outcome = server.rpcOk(
      "logout_device", Json{{"target_installation_id", "inst-desktop"}, {"code", server.lastCode("alice@example.com")}},
      laptop.token);
  ASSERT_EQ(outcome, (Json{{"ok", true}}));
  // A set, because the two closes may come in either order and a topic closed twice must count
  // once.
  std::set<std::string> closedTopics;
  // Ends once two different topics have closed. If the frames run out earlier, the assertion
  // leaves the test, so the loop cannot wait forever.
  while (closedTopics.size() < 2) {
    const auto frame = desktopSocket->next();
    ASSERT_TRUE(frame.has_value()) << "closed so far: " << closedTopics.size();
    if ((*frame)["event"] != "phx_close") continue;
    EXPECT_EQ((*frame)["payload"]["reason"], "session ended");
    closedTopics.insert((*frame)["topic"].get<std::string>());
  }
  EXPECT_EQ(closedTopics, (std::set<std::string>{nav, routes}));
  ASSERT_EQ(patchProfile(laptop, Json{{"active_project_id", "p3"}}).status, 200);
  // The write would have produced a nav notice, as the one before the logout did; now the channel
  // has to stay silent.
  EXPECT_FALSE(desktopSocket->next(300ms).has_value());
  // The socket still answers, but the refreshed token is refused as well: logging out ends the
  // session and with it every token it was given, not just the first.
  EXPECT_EQ(reasonOf(desktopSocket->join(nav, accessTokenOf(refreshed.json()))), "session_revoked");
}

TEST_F(RealtimeChannels, a_token_of_another_session_closes_the_channel) {
  const Device laptop = signIn("alice@example.com");
  const Device desktop = signIn("alice@example.com");
  auto desktopSocket = joined(desktop, navTopic(desktop.userId));
  // The laptop's token is valid and of the same account, so it could join this topic by itself. A
  // joined channel belongs to one session, however, and a token from another must end it instead
  // of moving it over.
  desktopSocket->push(navTopic(desktop.userId), "access_token", Json{{"access_token", laptop.token}});
  const auto closed = desktopSocket->nextOf(navTopic(desktop.userId), "phx_close");
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ((*closed)["payload"]["reason"], "token of another session");
}

TEST_F(RealtimeChannels, sign_out_and_refresh_token_reuse_close_the_sessions_channels) {
  const Device signingOut = signIn("alice@example.com");
  const Device reused = signIn("alice@example.com");
  // Same account as the other two and left alone, to show that each close is limited to the
  // session concerned.
  const Device bystander = signIn("alice@example.com");
  auto signingOutSocket = joined(signingOut, navTopic(signingOut.userId));
  auto reusedSocket = joined(reused, navTopic(reused.userId));
  auto bystanderSocket = joined(bystander, navTopic(bystander.userId));

  ASSERT_EQ(server.call("POST", "/auth/v1/logout", std::nullopt, signingOut.token).status, 204);
  // Ending the session over HTTP must reach a channel that was joined earlier.
  EXPECT_TRUE(signingOutSocket->nextOf(navTopic(signingOut.userId), "phx_close").has_value());

  const Json refresh = {{"refresh_token", reused.session["refresh_token"]}};
  // The first use spends the refresh token, so the same request again gets 400. That reuse ends
  // the whole session and its channels, though the access token itself had not expired.
  ASSERT_EQ(server.call("POST", "/auth/v1/token?grant_type=refresh_token", refresh).status, 200);
  ASSERT_EQ(server.call("POST", "/auth/v1/token?grant_type=refresh_token", refresh).status, 400);
  EXPECT_TRUE(reusedSocket->nextOf(navTopic(reused.userId), "phx_close").has_value());

  // Filtered by event, with a short wait, since only a close would be wrong here.
  EXPECT_FALSE(bystanderSocket->nextOf(navTopic(bystander.userId), "phx_close", 300ms).has_value());
}

TEST_F(RealtimeChannels, retirement_revocation_and_account_deletion_close_the_sessions_channels) {
  struct Case {
    std::string name;
    // Gets both devices because the cases differ in who acts: the laptop ends the desktop's
    // session in two of them, and in the other the desktop revokes itself.
    std::function<void(const Device& laptop, const Device& desktop)> end;
  };
  // A fresh account per case: a retired installation cannot report again.
  std::string email;
  // Captures email by reference, so the code is looked up for the account of the case now running.
  const auto reauthCode = [&](const Device& device) {
    EXPECT_EQ(server.call("GET", "/auth/v1/reauthenticate", std::nullopt, device.token).status, 200);
    return server.lastCode(email);
  };
  const std::vector<Case> cases = {
      {"retire_host",
       [&](const Device& laptop, const Device&) {
         EXPECT_EQ(server.rpcOk("retire_host",
                                Json{{"target_installation_id", "inst-desktop"},
                                     {"code", reauthCode(laptop)}},
                                laptop.token),
                   (Json{{"ok", true}}));
       }},
      {"revoke_current_device",
       [&](const Device&, const Device& desktop) {
         server.rpcOk("revoke_current_device", Json{{"target_installation_id", "inst-desktop"}}, desktop.token);
       }},
      {"account deletion",
       [&](const Device& laptop, const Device&) {
         EXPECT_EQ(server
                       .call("POST", "/functions/v1/vessa_link-account-deletion",
                             Json{{"code", reauthCode(laptop)}}, laptop.token)
                       .status,
                   200);
       }},
  };
  for (const Case& test : cases) {
    email = std::to_string(&test - cases.data()) + "@example.com";
    const Device laptop = signIn(email, "inst-laptop");
    const Device desktop = signIn(email, "inst-desktop");
    // Joined before the session ends, so each case acts on a live channel.
    auto desktopSocket = joined(desktop, navTopic(desktop.userId));
    test.end(laptop, desktop);
    const auto closed = desktopSocket->nextOf(navTopic(desktop.userId), "phx_close");
    ASSERT_TRUE(closed.has_value()) << test.name;
    EXPECT_EQ((*closed)["payload"]["reason"], "session ended") << test.name;
    // Only the status is compared. The close ended the channel but not the socket, which still
    // answers, and the old token must not bring the channel back.
    EXPECT_EQ(statusOf(desktopSocket->join(navTopic(desktop.userId), desktop.token)), "error") << test.name;
  }
}

TEST_F(RealtimeChannels, a_token_that_expires_unrenewed_ends_its_channels) {
  const Device alice = signIn("alice@example.com");
  auto opened = joined(alice, navTopic(alice.userId));
  // The channel is already joined when the clock moves, so the server has to notice the expiry by
  // itself, without a request from the client.
  server.advanceClock(3601);
  // An expired token ends the channel with phx_error, where an ended session gives phx_close. The
  // longer wait leaves the server time to notice.
  const auto ended = opened->nextOf(navTopic(alice.userId), "phx_error", 5s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ((*ended)["payload"]["reason"], "token expired");
  // Only the channel ends, so the client can keep its connection and join again with a fresh
  // token.
  EXPECT_TRUE(opened->isOpen());
}

TEST_F(RealtimeChannels, a_frame_that_is_not_a_realtime_frame_closes_the_socket) {
  // Text that is not JSON, JSON that is not an object, an object with just a topic, and a complete
  // object whose payload is an array.
  for (const std::string text : {"not json", "[1,2]", R"({"topic":"phoenix"})", R"({"topic":"t","event":"e","payload":[]})"}) {
    // A new socket for each text, as each one costs the connection.
    auto opened = socket();
    opened->sendText(text);
    EXPECT_TRUE(opened->waitClosed()) << text;
    // 1008 is the WebSocket close code for a policy violation.
    EXPECT_EQ(opened->closeCode(), 1008) << text;
  }
}

}  // namespace
}  // namespace vessa::backend_test

namespace vessa::backend_test {
namespace {

TEST(RealtimeLog, tokens_stay_out_of_the_log) {
  char pattern[] = "/tmp/vessa-realtime-log-XXXXXX";
  // mkdtemp overwrites the X's in place, so pattern must be a writable array, and from here on it
  // holds the real directory name.
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string logFile = std::string(pattern) + "/server.log";
  // Set up before the server is constructed, so that its startup line lands in the file.
  CapturedLog log(logFile);
  auto server = std::make_unique<BackendServer>();
  log.restore();

  const Json session = server->signIn("log@example.com");
  const std::string token = accessTokenOf(session);
  const std::string userId = session["user"]["id"].get<std::string>();
  std::string forged = token;
  // Swaps the last character for a different one, giving a second token string to search the log
  // for.
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  {
    RealtimeSocket opened(server->url(), server->publishableKey());
    EXPECT_EQ(statusOf(opened.join(navTopic(userId), forged)), "error");
    EXPECT_EQ(statusOf(opened.join(navTopic(userId), token)), "ok");
    // A bad token sent as a renewal closes the channel, not the socket, which is why the next text
    // can still be sent on it.
    opened.push(navTopic(userId), "access_token", Json{{"access_token", forged}});
    EXPECT_TRUE(opened.nextOf(navTopic(userId), "phx_close").has_value());
    // The closing brace is left out, so the text does not parse although it contains a live token.
    // This covers the path where a server might log the input it could not read.
    opened.sendText("{\"access_token\":\"" + token + "\"");
    EXPECT_TRUE(opened.waitClosed());
  }
  // Brings the forged token in through an HTTP header as well, since requests could be logged
  // separately from socket frames.
  EXPECT_EQ(httpRequest("POST", server->url() + "/notify", {{"Authorization", "Bearer " + forged}}, "{}").status, 401);
  // Stopped before the log is read, so that no more lines are added while it is searched.
  server->stop();

  const std::string text = log.text();
  // Removed once the text is in memory and before the assertions, so a failure does not leave the
  // directory behind.
  std::filesystem::remove_all(pattern);
  // Shows that the log was really captured; on an empty text the two searches below would succeed
  // without proving anything.
  ASSERT_NE(text.find("backend: listening"), std::string::npos) << text;
  EXPECT_EQ(text.find(token), std::string::npos);
  EXPECT_EQ(text.find(forged), std::string::npos);
}

}  // namespace
}  // namespace vessa::backend_test
