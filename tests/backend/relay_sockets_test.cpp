/*
 * Runs real relay sockets against a backend process: an agent socket over which a host learns of
 * sessions, a connect socket for the client and an accept socket for the host. A client's connect
 * makes the session, the agent is sent its id, and the host opens the accept socket with that id;
 * from then on the two data sockets mirror each other's frames and closes. Callers without the
 * right to connect are refused with an HTTP status, whereas conditions of the service show as
 * close codes after a successful upgrade. Every server started logs to a file of its own, which
 * the fixture searches at the end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/support/backend_server.h"
#include "backend/support/json_socket.h"
#include "backend/support/relay_socket.h"

namespace vessa::backend_test {
namespace {

// The largest data frame the relay carries. A frame of exactly this size must arrive, and one byte
// more closes the session with 1009.
constexpr std::size_t kFrameLimit = 64 * 1024;

// Every byte value, in an order that shifts with `seed`, so that frames
// swapped, cut or merged on the way do not compare equal.
std::string patterned(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // The multiplier 131 is odd, so 256 consecutive positions give 256 different values. The i / 256
  // term shifts each further block by one: with seed 1, position 0 holds 7 and position 256 holds
  // 8, so a shift by a whole block is noticed too.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 256) & 0xff);
  return bytes;
}

bool isBase64UrlUnpadded(const std::string& text) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // An '=' is outside the alphabet and fails the check. Empty text passes, so callers check the
  // length separately.
  return text.find_first_not_of(kAlphabet) == std::string::npos;
}

class RelaySockets : public ::testing::Test {
 protected:
  // The identity a socket is opened with. Both values are needed, as the relay checks the token
  // and then whether the installation belongs to that user.
  struct Device {
    std::string token;
    std::string installation;
  };
  using Socket = std::unique_ptr<RelaySocket>;
  // Owns both ends of one session, so the sockets stay alive for as long as the caller keeps this
  // value.
  struct Joined {
    Socket client;
    Socket accept;
  };

  // Gives each test a server with default settings; a test that needs others calls startServer
  // again before it creates devices.
  void SetUp() override { startServer({}); }

  // Whatever ran, the server's log names no access token.
  void TearDown() override {
    // The server is destroyed before its logs are read, so that what it writes while ending is
    // searched as well.
    server.reset();
    for (const std::string& file : logFiles) {
      const std::string text = readLog(file);
      // Guards the searches below, which would all pass on an empty or absent log.
      EXPECT_NE(text.find("backend: listening"), std::string::npos) << "the log was not captured";
      // The child's sanitizer reports land in this log, not in the test's.
      EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
      EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
      for (const std::string& token : tokens) {
        // Looks for the part after the last dot only, so "a.b.c" is searched as "c". That also
        // finds a token logged without its beginning. Had a token no dot, rfind would give npos,
        // adding one would wrap to 0, and the whole text would be searched.
        EXPECT_EQ(text.find(token.substr(token.rfind('.') + 1)), std::string::npos) << "a token in " << file;
      }
    }
    // The directory name is empty if none was made, and then there is nothing to remove.
    if (!logDir.empty()) std::filesystem::remove_all(logDir);
  }

  void startServer(std::vector<std::string> environment) {
    // Any earlier server is gone before the next one starts. Devices made on it have to be made
    // again, since they were reported to that process.
    server.reset();
    if (logDir.empty()) {
      char pattern[] = "/tmp/vessa-relay-log-XXXXXX";
      // mkdtemp writes the final name over the X characters, which is why the pattern is a
      // writable array and not a literal pointer.
      ASSERT_NE(::mkdtemp(pattern), nullptr);
      logDir = pattern;
    }
    // The number of logs so far names the file: server-0.log for the one from SetUp, server-1.log
    // after a restart. A second start therefore overwrites nothing, and TearDown checks both.
    logFiles.push_back(logDir + "/server-" + std::to_string(logFiles.size()) + ".log");
    // Has to stand before the server is constructed, as the server's first line, the one TearDown
    // looks for, is written while it starts.
    CapturedLog log(logFiles.back());
    server = std::make_unique<BackendServer>(std::vector<std::string>{}, std::move(environment));
  }

  static std::string readLog(const std::string& file) {
    // A file that cannot be opened yields empty text, which TearDown then reports as a log not
    // captured.
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A new session of the account, reported as this installation.
  Device device(const std::string& email, const std::string& installation, bool canHost) {
    // Signs in anew on every call, so two devices under one email share the account but hold
    // separate sessions and tokens. The token is remembered for the log search in TearDown.
    const std::string token = accessTokenOf(server->signIn(email));
    tokens.push_back(token);
    server->rpcOk("report_device",
                  Json{{"device_installation_id", installation}, {"device_platform", "linux"},
                       {"device_can_host", canHost}},
                  token);
    return Device{token, installation};
  }

  void setPolicy(const std::string& policy) {
    // Sets the policy for the whole server, not for one account, and it holds until the next call.
    // A failed assertion here leaves only this helper; the calling test goes on.
    const HttpReply reply =
        httpRequest("PUT", server->url() + "/_test/relay_policy", {}, toJsonText(Json{{"policy", policy}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
  }

  std::string agentUrl() const { return server->url() + "/relay/v1/agent"; }
  std::string connectUrl(const std::string& target) const {
    return server->url() + "/relay/v1/connect?target=" + target;
  }
  std::string acceptUrl(const std::string& session) const {
    return server->url() + "/relay/v1/accept?session=" + session;
  }

  Socket open(const std::string& url, const Device& as) {
    // Does not check the outcome. A refused upgrade still returns a socket, and the caller asks it
    // for isOpen, refusedStatus or closeWith.
    return std::make_unique<RelaySocket>(url, as.token, as.installation);
  }
  Socket agent(const Device& host) { return open(agentUrl(), host); }

  // The session the agent is told of next; fails the test without one.
  std::string incomingSession(RelaySocket& agentSocket, const std::string& from) {
    // Takes the next text frame whatever it is. A pong not yet read would be taken for the notice
    // and fail the type check, so tests that ping must read the answer first.
    const auto frame = agentSocket.nextText();
    if (!frame) {
      ADD_FAILURE() << "no incoming frame";
      return "";
    }
    EXPECT_EQ(frame->value("type", ""), "incoming");
    EXPECT_EQ(frame->value("from_installation_id", ""), from);
    return frame->value("session", "");
  }

  // A client socket joined to the host's accept socket.
  Joined join(RelaySocket& agentSocket, const Device& host, const Device& client) {
    Joined joined;
    // The client must come first, because its connect is what creates the session and makes the
    // agent hear of it. The agent socket passed in has to be open and belong to the host, or no id
    // arrives for the accept.
    joined.client = open(connectUrl(host.installation), client);
    EXPECT_TRUE(joined.client->isOpen());
    joined.accept = open(acceptUrl(incomingSession(agentSocket, client.installation)), host);
    EXPECT_TRUE(joined.accept->isOpen());
    return joined;
  }

  std::unique_ptr<BackendServer> server;
  std::string logDir;
  std::vector<std::string> logFiles;
  std::vector<std::string> tokens;
};

TEST_F(RelaySockets, refuses_the_upgrade_to_callers_that_may_not_use_the_relay) {
  const Device host = device("ann@example.com", "ann-host", true);
  const Device laptop = device("ann@example.com", "ann-laptop", false);
  const Device old = device("ann@example.com", "ann-old", true);
  const Device bob = device("bob@example.com", "bob-host", true);
  // Revokes ann-old after it was reported as able to host, so its refusals below come from the
  // revocation and not from a missing ability.
  ASSERT_EQ(httpRequest("PATCH", server->url() + "/_test/device_data_route", {},
                        toJsonText(Json{{"installation_id", "ann-old"},
                                        {"data_route", "legacy"},
                                        {"data_route_min_build", 261},
                                        {"revoked", true}}))
                .status,
            204);
  // Signing in and out again gives a token that is correctly signed but whose session has ended.
  // It joins the list as well, since the log must not name it either.
  const std::string leaving = accessTokenOf(server->signIn("ann@example.com"));
  tokens.push_back(leaving);
  ASSERT_EQ(server->call("POST", "/auth/v1/logout", std::nullopt, leaving).status, 204);
  std::string forged = host.token;
  forged.back() = forged.back() == 'A' ? 'B' : 'A';

  struct Case {
    std::string name;
    std::string url;
    std::optional<std::string> token;
    std::optional<std::string> installation;
    int status;
  };
  // 401 stands for the token, 403 for the installation or target, 400 for a missing target and 404
  // for an unknown session. The checks run in that sense of order: Bob accepting the unknown
  // session "AAAA" as ann-host gets 403, while ann-host itself gets 404.
  const std::vector<Case> cases = {
      {"an agent without a token", agentUrl(), std::nullopt, "ann-host", 401},
      {"an agent with a forged token", agentUrl(), forged, "ann-host", 401},
      {"an agent with a signed-out session's token", agentUrl(), leaving, "ann-host", 401},
      {"an agent for another user's installation", agentUrl(), host.token, "bob-host", 403},
      {"an agent for a revoked installation", agentUrl(), old.token, "ann-old", 403},
      {"an agent for an installation that cannot host", agentUrl(), laptop.token, "ann-laptop", 403},
      {"an agent naming no installation", agentUrl(), host.token, std::nullopt, 403},
      {"a client without a token", connectUrl("ann-host"), std::nullopt, "ann-laptop", 401},
      {"a client of an unknown installation", connectUrl("ann-host"), laptop.token, "ann-desk", 403},
      {"a client to another user's host", connectUrl("bob-host"), laptop.token, "ann-laptop", 403},
      {"a client to a revoked host", connectUrl("ann-old"), laptop.token, "ann-laptop", 403},
      {"a client to an installation that cannot host", connectUrl("ann-laptop"), host.token, "ann-host", 403},
      {"a client to an unknown installation", connectUrl("ann-nas"), laptop.token, "ann-laptop", 403},
      {"a client naming no target", server->url() + "/relay/v1/connect", laptop.token, "ann-laptop", 400},
      {"an accept without a token", acceptUrl("AAAA"), std::nullopt, "ann-host", 401},
      {"an accept for another user's installation", acceptUrl("AAAA"), bob.token, "ann-host", 403},
      {"an accept of a session never made", acceptUrl("AAAA"), host.token, "ann-host", 404},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RelaySocket socket(test.url, test.token, test.installation);
    EXPECT_EQ(socket.refusedStatus(), test.status);
    EXPECT_FALSE(socket.isOpen());
  }
  // Not an upgrade at all.
  EXPECT_EQ(httpRequest("GET", agentUrl(), {{"Authorization", "Bearer " + host.token},
                                            {"x-vessa-installation-id", "ann-host"}})
                .status,
            400);
}

TEST_F(RelaySockets, sockets_the_relay_cannot_serve_close_once_open) {
  const Device host = device("ann@example.com", "ann-host", true);
  const Device laptop = device("ann@example.com", "ann-laptop", false);
  // These callers are entitled to connect, so the upgrade succeeds and the reason comes as a close
  // code with text, which a client can tell apart from a refusal.
  struct Case {
    std::string name;
    std::string policy;
    std::string url;
    Device as;
    int code;
    std::string reason;
  };
  // No agent is connected during any of these cases. The first therefore gets 4404 under the
  // normal policy, while the later clients get 4405 or 4406, which shows that the policy is judged
  // before the agent is looked for.
  const std::vector<Case> cases = {
      {"a client while no agent is there", "ok", connectUrl("ann-host"), laptop, 4404, "no_agent"},
      {"an agent while suspended", "suspended", agentUrl(), host, 4405, "service_suspended"},
      {"a client while suspended", "suspended", connectUrl("ann-host"), laptop, 4405, "service_suspended"},
      {"an agent while the policy is unavailable", "unavailable", agentUrl(), host, 4406, "policy_unavailable"},
      {"a client while the policy is unavailable", "unavailable", connectUrl("ann-host"), laptop, 4406,
       "policy_unavailable"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    setPolicy(test.policy);
    Socket socket = open(test.url, test.as);
    EXPECT_EQ(socket->refusedStatus(), 0);
    EXPECT_EQ(socket->closeWith(), std::make_pair(test.code, test.reason));
  }

  // Back to normal the agent stays, and a host joining a session once the
  // relay is suspended takes its waiting client down with it.
  setPolicy("ok");
  Socket agentSocket = agent(host);
  agentSocket->sendText(R"({"type":"ping"})");
  // The pong shows that the agent socket is being served, and reading it clears the way for the
  // incoming notice.
  EXPECT_EQ(agentSocket->nextText(), Json({{"type", "pong"}}));
  Socket client = open(connectUrl("ann-host"), laptop);
  const std::string session = incomingSession(*agentSocket, "ann-laptop");
  // The change comes between the connect and the accept, so it meets a session already made. The
  // agent socket, opened under the old policy, is expected to stay.
  setPolicy("suspended");
  Socket accept = open(acceptUrl(session), host);
  EXPECT_EQ(accept->closeWith(), std::make_pair(4405, std::string("service_suspended")));
  EXPECT_EQ(client->closeWith(), std::make_pair(4405, std::string("service_suspended")));
  EXPECT_TRUE(agentSocket->isOpen());
}

TEST_F(RelaySockets, a_joined_session_carries_bytes_both_ways_exactly) {
  const Device host = device("ann@example.com", "ann-host", true);
  const Device spare = device("ann@example.com", "ann-spare", true);
  const Device laptop = device("ann@example.com", "ann-laptop", false);
  const Device bob = device("bob@example.com", "bob-host", true);
  Socket agentSocket = agent(host);
  Socket client = open(connectUrl("ann-host"), laptop);
  ASSERT_TRUE(client->isOpen());
  // What the client sends before the host joins waits for it.
  const std::string early = patterned(300, 99);
  // Sent before the session id is even read, so no accept socket can exist yet and the relay has
  // to hold these bytes.
  client->sendBinary(early);
  const std::string session = incomingSession(*agentSocket, "ann-laptop");
  // 32 bytes are 256 bits, which take 43 characters of six bits each when unpadded.
  EXPECT_EQ(session.size(), 43u);
  EXPECT_TRUE(isBase64UrlUnpadded(session)) << session;

  // Only the installation the session was made for joins it, and only once.
  EXPECT_EQ(RelaySocket(acceptUrl(session), spare.token, "ann-spare").refusedStatus(), 403);
  EXPECT_EQ(RelaySocket(acceptUrl(session), bob.token, "bob-host").refusedStatus(), 403);
  Socket accept = open(acceptUrl(session), host);
  ASSERT_TRUE(accept->isOpen());
  EXPECT_EQ(RelaySocket(acceptUrl(session), host.token, "ann-host").refusedStatus(), 404);
  // Reads the early frame out first, so that it is not counted among the frames sent below.
  EXPECT_EQ(accept->nextBinary(1), std::vector<std::string>{early});

  // Starts with the two extremes, a frame of the full limit and a single zero byte, which would be
  // lost if the data were handled as C text. The 300 that follow have 1 to 500 bytes: number 13
  // has 482, number 14 has 19, so large and small ones alternate irregularly.
  std::vector<std::string> frames = {patterned(kFrameLimit, 1), std::string(1, '\0')};
  for (unsigned i = 0; i < 300; ++i) frames.push_back(patterned(1 + (i * 37) % 500, i));
  struct Direction {
    std::string name;
    RelaySocket* from;
    RelaySocket* to;
  };
  for (const Direction& direction : {Direction{"client to host", client.get(), accept.get()},
                                     Direction{"host to client", accept.get(), client.get()}}) {
    SCOPED_TRACE(direction.name);
    // All 302 frames go out before the first is read, so the relay has to keep their order and
    // boundaries under a backlog.
    for (const std::string& frame : frames) direction.from->sendBinary(frame);
    const std::vector<std::string> received = direction.to->nextBinary(frames.size(), 20s);
    // Stops here on a missing frame, since the loop below indexes both lists by the same number.
    ASSERT_EQ(received.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(received[i], frames[i]) << "frame " << i;
  }
}

TEST_F(RelaySockets, either_side_closing_closes_the_other_with_its_close) {
  const Device host = device("ann@example.com", "ann-host", true);
  const Device laptop = device("ann@example.com", "ann-laptop", false);
  Socket agentSocket = agent(host);
  struct Case {
    std::string name;
    bool clientCloses;
    int code;
    std::string reason;
  };
  // Code and reason must reach the other side unchanged, whether standard, like 1000 with no text,
  // or the application's own in the 4000 range.
  const std::vector<Case> cases = {
      {"the client closes normally", true, 1000, ""},
      {"the host closes with its own code", false, 4000, "host_shutting_down"},
      {"the client closes with its own code", true, 4001, "user_left"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Joined joined = join(*agentSocket, host, laptop);
    RelaySocket& closing = test.clientCloses ? *joined.client : *joined.accept;
    RelaySocket& other = test.clientCloses ? *joined.accept : *joined.client;
    closing.close(test.code, test.reason);
    EXPECT_EQ(other.closeWith(), std::make_pair(test.code, test.reason));
  }
  // The same agent socket announced all three sessions; ending a session must not end it.
  EXPECT_TRUE(agentSocket->isOpen());
}

TEST_F(RelaySockets, a_frame_past_64_kib_closes_both_sides_with_1009) {
  const Device host = device("ann@example.com", "ann-host", true);
  const Device laptop = device("ann@example.com", "ann-laptop", false);
  Socket agentSocket = agent(host);
  // Each round joins a fresh session, because the oversized frame ends the previous one for both
  // sides. Only the code is compared, which leaves the reason text open.
  for (const bool fromClient : {true, false}) {
    SCOPED_TRACE(fromClient ? "from the client" : "from the host");
    Joined joined = join(*agentSocket, host, laptop);
    (fromClient ? joined.client : joined.accept)->sendBinary(patterned(kFrameLimit + 1, 3));
    EXPECT_EQ(joined.client->closeWith().first, 1009);
    EXPECT_EQ(joined.accept->closeWith().first, 1009);
  }
}

TEST_F(RelaySockets, frames_of_the_wrong_kind_close_with_1003) {
  const Device host = device("ann@example.com", "ann-host", true);
  const Device laptop = device("ann@example.com", "ann-laptop", false);
  Socket agentSocket = agent(host);
  struct Case {
    std::string name;
    bool onAgent;
    bool binary;
    std::string frame;
  };
  // The two flags are onAgent and binary. The agent socket takes JSON objects as text, so even the
  // list, which is valid JSON, is refused; data sockets take bytes only, so a well-formed ping is
  // wrong there.
  const std::vector<Case> cases = {
      {"bytes on the agent socket", true, true, "ping"},
      {"text that is no JSON on the agent socket", true, false, "ping"},
      {"a JSON list on the agent socket", true, false, R"(["ping"])"},
      {"text on a data socket", false, false, R"({"type":"ping"})"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The cases on the agent socket close it, so the next case needs a new one before it can join
    // a session.
    if (!agentSocket->isOpen()) agentSocket = agent(host);
    Joined joined = join(*agentSocket, host, laptop);
    RelaySocket& sender = test.onAgent ? *agentSocket : *joined.client;
    if (test.binary) {
      sender.sendBinary(test.frame);
    } else {
      sender.sendText(test.frame);
    }
    EXPECT_EQ(sender.closeWith().first, 1003);
    // A session outlives its agent socket; a data socket takes its peer along.
    EXPECT_EQ(joined.accept->isOpen(), test.onAgent);
  }
}

TEST_F(RelaySockets, an_account_holds_eight_sessions_at_once) {
  const Device host = device("ann@example.com", "ann-host", true);
  const Device laptop = device("ann@example.com", "ann-laptop", false);
  const Device bobHost = device("bob@example.com", "bob-host", true);
  const Device bobLaptop = device("bob@example.com", "bob-laptop", false);
  Socket agentSocket = agent(host);
  Socket bobAgent = agent(bobHost);
  // Keeping the sockets in this list is what keeps the eight places taken.
  std::vector<Joined> sessions;
  for (int i = 0; i < 8; ++i) sessions.push_back(join(*agentSocket, host, laptop));
  Socket ninth = open(connectUrl("ann-host"), laptop);
  // The limit shows as a close after the upgrade, not as an HTTP refusal.
  EXPECT_EQ(ninth->refusedStatus(), 0);
  EXPECT_EQ(ninth->closeWith(), std::make_pair(4429, std::string("too_many_sessions")));

  // Another account is not held back, and a session ended makes room.
  Joined bobs = join(*bobAgent, bobHost, bobLaptop);
  bobs.client->sendBinary("hello");
  EXPECT_EQ(bobs.accept->nextBinary(1), std::vector<std::string>{"hello"});
  sessions.front().client->close();
  // Waiting for the host's side to close makes sure the relay has dealt with the end of the
  // session before the tenth client asks for its place.
  ASSERT_EQ(sessions.front().accept->closeWith().first, 1000);
  Socket tenth = open(connectUrl("ann-host"), laptop);
  EXPECT_FALSE(incomingSession(*agentSocket, "ann-laptop").empty());
  EXPECT_TRUE(tenth->isOpen());
  // Compares addresses to single out the first session, the one closed above; the other seven must
  // still be open.
  for (const Joined& joined : sessions) EXPECT_EQ(joined.client->isOpen(), &joined != &sessions.front());
}

TEST_F(RelaySockets, a_newer_agent_socket_replaces_the_older) {
  const Device host = device("ann@example.com", "ann-host", true);
  const Device laptop = device("ann@example.com", "ann-laptop", false);
  Socket older = agent(host);
  Socket newer = agent(host);
  // Waiting for the older socket's close first means the replacement is complete before a client
  // connects, so the notice has just the newer socket to go to.
  EXPECT_EQ(older->closeWith(), std::make_pair(4409, std::string("replaced")));
  Socket client = open(connectUrl("ann-host"), laptop);
  EXPECT_FALSE(incomingSession(*newer, "ann-laptop").empty());
  EXPECT_TRUE(client->isOpen());
}

TEST_F(RelaySockets, sockets_silent_for_the_idle_time_close_as_idle) {
  // Replaces the server from SetUp with one that idles out after two seconds. It has to come
  // before the devices, which must be known to the server that will check them.
  startServer({"VESSA_BACKEND_RELAY_IDLE_SECONDS=2"});
  const Device host = device("ann@example.com", "ann-host", true);
  // Reported as able to host, as otherwise its agent socket would be refused with 403 and never
  // get to be idle.
  const Device quiet = device("ann@example.com", "ann-quiet", true);
  const Device laptop = device("ann@example.com", "ann-laptop", false);
  Socket pinging = agent(host);
  Socket silent = agent(quiet);
  Joined joined = join(*pinging, host, laptop);
  // The agent that pings as agents do stays while the silent ones go.
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (silent->isOpen() || joined.client->isOpen() || joined.accept->isOpen()) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the silent sockets stayed open";
    pinging->sendText(R"({"type":"ping"})");
    ASSERT_EQ(pinging->nextText(), Json({{"type", "pong"}}));
    // The condition is never true, so this runs the event loop for the full 200 ms. The pinging
    // agent thus speaks about five times a second, far inside the two-second limit, while the
    // others send nothing.
    pumpDefaultContext([] { return false; }, 200ms);
  }
  const auto idle = std::make_pair(4408, std::string("idle"));
  EXPECT_EQ(silent->closeWith(), idle);
  EXPECT_EQ(joined.client->closeWith(), idle);
  EXPECT_EQ(joined.accept->closeWith(), idle);
  EXPECT_TRUE(pinging->isOpen());
}

}  // namespace
}  // namespace vessa::backend_test
