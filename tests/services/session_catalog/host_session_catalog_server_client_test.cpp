/*
 * Tests the catalog server and its client against each other over real connections: through a
 * forward of a private sshd, or straight to the loopback port where the cap is tested. The client
 * learns port and token from the endpoint file, so a test starts the server, which writes it, or
 * writes the file by hand. Three sessions are stored beforehand, and the device's link counts file
 * reads and forwards, so a test can check what a call cost as well as what it returned. Time is
 * real here, so durations are checked as bounds, not as exact values.
 */
#include "services/session_catalog/host_session_catalog_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "domain/session_catalog/host_session_catalog_endpoint.h"
#include "services/local_host/local_channels.h"
#include "services/session_catalog/host_catalog_sshd_test.h"
#include "support/file_helpers.h"
#include "support/intercepting_link.h"
#include "support/log_capture.h"
#include "support/session_index_entries.h"

namespace vessa {
namespace {

constexpr std::int64_t kBase = 1700000000000;
const std::string kProject = "/w/app";

using test::idsOf;

// A loopback port that takes connections into its backlog and never answers.
class SilentPort {
 public:
  SilentPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // The port stays zero, which lets the kernel pick a free one; getsockname then tells which it
    // was. No accept is needed, as the kernel completes connections up to the backlog by itself,
    // so a client connects and then waits.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw StateError("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

struct RawReply {
  std::string text;
  // Set when the stream ends, whether cleanly or with an error.
  bool closed = false;
  // From before the forward was opened until the reply line came or the wait for it ran out.
  Duration after{};
};

// The device side counts what its link is asked: reads of the endpoint file
// and forwards.
class HostSessionCatalogWireTest : public test::HostCatalogSshdTest {
 protected:
  void SetUp() override {
    test::HostCatalogSshdTest::SetUp();
    if (IsSkipped()) return;
    // A page lists the latest moment first, so the order is c, b, a.
    store_->upsertProjectEntries(kProject, {test::indexEntryAt(AgentKind::claude, "a", kBase),
                                            test::indexEntryAt(AgentKind::codex, "b", kBase + 1000),
                                            test::indexEntryAt(AgentKind::claude, "c", kBase + 2000)});
    // Only calls through link_ are counted. rawExchange uses handle_ and leaves both counters
    // alone.
    link_ = std::make_shared<test::InterceptingHandle>(handle_);
    link_->beforeRun = [this](const std::string& command) {
      if (command == hostSessionCatalogEndpointReadCommand()) ++probes_;
    };
    link_->beforeForward = [this](const std::string&, int) { ++forwards_; };
  }

  std::optional<HostSessionCatalogEndpoint> endpointOnFile() const {
    return HostSessionCatalogEndpoint::tryParse(test::readWholeFile(endpointPath()));
  }

  void writeEndpointFile(int port, const std::string& token) {
    // The folder may be missing, as a test can write this file without ever starting the server.
    std::filesystem::create_directories(endpointPath().parent_path());
    std::ofstream(endpointPath()) << toJsonText(HostSessionCatalogEndpoint{port, token}.toJson());
  }

  // Sends `bytes` on a forward of its own and collects the reply line. The
  // forward ends only once both sides have ended their output, so ending
  // ours after the reply shows whether the server ended its own.
  RawReply rawExchange(const std::string& bytes) {
    const auto startedAt = clock().monotonicNow();
    auto channel = awaitReal(handle_->forward("127.0.0.1", server_->port()));
    RawReply reply;
    auto subscription = channel->stream().listen(
        [&](const Bytes& chunk) { reply.text.append(chunk.begin(), chunk.end()); },
        [&](std::exception_ptr) { reply.closed = true; }, [&] { reply.closed = true; });
    channel->sink().add(Bytes(bytes.begin(), bytes.end()));
    // A wait that runs out is not reported here: the text then lacks its line feed, or closed
    // stays false, and the caller's checks fail on that.
    test::runUntilRealTime(loop(), clock(), [&] { return reply.text.find('\n') != std::string::npos; },
                           std::chrono::seconds(15));
    // Taken before our side closes, so the wait for the server's end is not part of it.
    reply.after = clock().monotonicNow() - startedAt;
    channel->sink().close();
    test::runUntilRealTime(loop(), clock(), [&] { return reply.closed; }, std::chrono::seconds(5));
    channel->close();
    return reply;
  }

  // A new client on each call, but on the endpoints_ of that moment, so what one client has learnt
  // serves the next until a test replaces endpoints_.
  HostSessionCatalogClient client() const { return HostSessionCatalogClient(link_, "host-1", endpoints_); }

  std::shared_ptr<test::InterceptingHandle> link_;
  int probes_ = 0;
  int forwards_ = 0;
};

TEST_F(HostSessionCatalogWireTest, a_device_pages_looks_up_touches_and_follows_the_catalog_through_the_forward) {
  awaitReal(server_->start());
  const auto catalog = client();

  const auto first = awaitReal(catalog.page(kProject, 2));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(idsOf(first->entries), (std::vector<std::string>{"c", "b"}));
  ASSERT_TRUE(first->next.has_value());
  const auto second = awaitReal(catalog.page(kProject, 2, first->next));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(idsOf(second->entries), (std::vector<std::string>{"a"}));
  EXPECT_FALSE(second->next.has_value());

  // Empty ids go, "a" counts once, so "b" is the 200th id and still asked for.
  std::vector<std::string> ids = {"", "a", "a"};
  for (int i = 0; i < 198; ++i) ids.push_back("unknown-" + std::to_string(i));
  ids.push_back("b");
  // This is the 201st distinct id. The session c is stored, yet the result holds only a and b.
  ids.push_back("c");
  const auto found = awaitReal(catalog.lookup(kProject, ids));
  ASSERT_TRUE(found.has_value());
  auto foundIds = idsOf(found->entries);
  std::sort(foundIds.begin(), foundIds.end());
  EXPECT_EQ(foundIds, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(found->revision, store_->revision());
  EXPECT_FALSE(found->next.has_value());

  const int forwardsBefore = forwards_;
  EXPECT_FALSE(awaitReal(catalog.lookup(kProject, {"", ""})).has_value());
  EXPECT_EQ(forwards_, forwardsBefore) << "only empty ids ask nothing";

  const auto touched = awaitReal(catalog.touchPrompt({kProject, AgentKind::claude, std::nullopt, "a"}));
  ASSERT_TRUE(touched.has_value());
  EXPECT_EQ(touched->ref.id, "a");
  EXPECT_FALSE(awaitReal(catalog.touchPrompt({kProject, AgentKind::claude, std::nullopt, "gone"})).has_value());

  // Counted from revision 0, all three sessions are changes. The session a was touched just now as
  // well and still comes only once.
  const auto changes = awaitReal(catalog.delta(std::nullopt, 0));
  ASSERT_TRUE(changes.has_value());
  EXPECT_EQ(changes->entries.size(), 3u);
  EXPECT_EQ(changes->revision, store_->revision());

  const auto projects = awaitReal(catalog.projects());
  ASSERT_TRUE(projects.has_value());
  ASSERT_EQ(projects->projects.size(), 1u);
  EXPECT_EQ(projects->projects[0].projectPath, kProject);
  EXPECT_EQ(probes_, 1) << "the endpoint is read once while it works";
}

TEST_F(HostSessionCatalogWireTest, a_request_needs_the_token_and_a_whole_line_of_at_most_65536_bytes) {
  test::LogCapture log;
  awaitReal(server_->start());
  const auto token = endpointOnFile()->token;
  std::string wrongToken = token;
  // Changes one character and keeps the length, so the token differs whatever its first character
  // is.
  wrongToken[0] = wrongToken[0] == 'A' ? 'B' : 'A';
  const std::string head = R"({"v":1,"token":")" + token + R"(","op":"projects","pad":")";
  // Fills the line to an exact size: the head, then bytes - head.size() - 2 letters, then the two
  // closing characters. The line feed is added when the line is sent, so it does not count towards
  // the 65536.
  const auto sized = [&](std::size_t bytes) { return head + std::string(bytes - head.size() - 2, 'x') + "\"}"; };
  const std::string failure = R"({"v":1,"ok":false})"
                              "\n";

  struct RequestCase {
    std::string name;
    std::string line;
    bool served;
  };
  // The two sized lines differ by one byte, so only the limit can part them. The first being
  // served also shows that the extra pad member does no harm.
  const std::vector<RequestCase> cases = {
      {"the token", R"({"v":1,"token":")" + token + R"(","op":"projects"})", true},
      {"another token", R"({"v":1,"token":")" + wrongToken + R"(","op":"projects"})", false},
      {"65536 bytes", sized(65536), true},
      {"65537 bytes", sized(65537), false},
      {"broken JSON", R"({"v":1,"token":")" + token + R"(","op":)", false},
  };
  for (const auto& each : cases) {
    const auto reply = rawExchange(each.line + "\n");
    EXPECT_TRUE(reply.closed) << each.name;
    if (each.served) {
      // Searching backwards from position 0 can only match at the start, so this checks the
      // prefix.
      EXPECT_EQ(reply.text.rfind(R"({"v":1,"ok":true,"kind":"projects")", 0), 0u) << each.name << ": " << reply.text;
      EXPECT_EQ(reply.text.back(), '\n') << each.name;
    } else {
      // The whole reply is compared, so a wrong token, a line too long and broken JSON must look
      // the same to the caller.
      EXPECT_EQ(reply.text, failure) << each.name;
    }
  }
  // The capture began before the server started, and most of the requests above carried the real
  // token, so it must stay out of the log on starting, serving and refusing alike.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST_F(HostSessionCatalogWireTest, a_request_without_its_line_feed_is_answered_with_failure_after_5_seconds) {
  awaitReal(server_->start());
  // The JSON is whole, but only a line feed ends a request, so the server reads on until its
  // limit. The measured time starts before the forward is opened and so cannot fall short of that
  // limit.
  const auto reply = rawExchange(R"({"v":1,"token":")" + endpointOnFile()->token + R"(","op":"projects"})");
  EXPECT_TRUE(reply.closed);
  EXPECT_EQ(reply.text, "{\"v\":1,\"ok\":false}\n");
  EXPECT_GE(reply.after, HostSessionCatalogServer::kRequestLimit);
}

// Plain loopback connections, as many as the cap needs; the server cannot
// tell them from forwarded ones.
TEST_F(HostSessionCatalogWireTest, connections_past_the_cap_are_refused_at_once_until_open_ones_end) {
  awaitReal(server_->start());
  const auto startedAt = clock().monotonicNow();
  std::vector<std::shared_ptr<ForwardChannel>> held;
  for (std::size_t i = 0; i < HostSessionCatalogServer::kMaxOpenConnections; ++i) {
    held.push_back(awaitReal(connectLocalForward("127.0.0.1", server_->port())));
    // One byte without a line feed leaves the request unfinished, so the connection keeps its
    // place.
    held.back()->sink().add(Bytes{'{'});
  }
  const auto replyOn = [&](const std::shared_ptr<ForwardChannel>& channel, const std::string& request) {
    std::string text;
    auto subscription = channel->stream().listen([&](const Bytes& chunk) { text.append(chunk.begin(), chunk.end()); });
    channel->sink().add(Bytes(request.begin(), request.end()));
    test::runUntilRealTime(loop(), clock(), [&] { return text.find('\n') != std::string::npos; },
                           std::chrono::seconds(10));
    return text;
  };
  const std::string request = R"({"v":1,"token":")" + endpointOnFile()->token + R"(","op":"projects"})" "\n";

  auto extra = awaitReal(connectLocalForward("127.0.0.1", server_->port()));
  EXPECT_EQ(replyOn(extra, request), "{\"v\":1,\"ok\":false}\n");
  // Counted from before the first held connection, so none of those has reached its own limit yet:
  // the cap was still full, and the refusal is no timeout either.
  EXPECT_LT(clock().monotonicNow() - startedAt, HostSessionCatalogServer::kRequestLimit) << "refused at once";

  // An end of input fails a held request at once and frees its place.
  held.back()->sink().close();
  EXPECT_EQ(replyOn(held.back(), ""), "{\"v\":1,\"ok\":false}\n");
  // One place is free now and the other connections are still held, so this one fits exactly.
  auto next = awaitReal(connectLocalForward("127.0.0.1", server_->port()));
  EXPECT_EQ(replyOn(next, request).rfind(R"({"v":1,"ok":true,"kind":"projects")", 0), 0u);
  for (const auto& channel : held) channel->close();
}

TEST_F(HostSessionCatalogWireTest, the_endpoint_file_is_private_from_the_first_start_and_goes_only_with_its_server) {
  ASSERT_FALSE(std::filesystem::exists(endpointPath().parent_path()));
  awaitReal(server_->start());
  EXPECT_EQ(test::permissionBits(endpointPath().parent_path()), 0700u);
  EXPECT_EQ(test::permissionBits(endpointPath()), 0600u);
  const auto first = endpointOnFile();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->port, server_->port());
  EXPECT_EQ(first->token.size(), 44u);
  EXPECT_EQ(std::filesystem::directory_iterator(endpointPath().parent_path())->path(), endpointPath())
      << "no temporary file is left beside it";

  // Starts on the same path while the first server still runs. Both ports are open at once, so
  // they have to differ.
  HostSessionCatalogServer newer(*store_, endpointPath());
  awaitReal(newer.start());
  const auto second = endpointOnFile();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->token, first->token);
  EXPECT_NE(second->port, first->port);

  // The older server goes first, while the file names the newer one. In the other order the test
  // could not show that a server leaves a file that is not its own.
  awaitReal(server_->dispose());
  EXPECT_EQ(server_->port(), 0);
  EXPECT_EQ(endpointOnFile(), second) << "the newer server's file stays";
  awaitReal(newer.dispose());
  EXPECT_FALSE(std::filesystem::exists(endpointPath()));
}

TEST_F(HostSessionCatalogWireTest, calls_at_once_share_one_read_of_the_endpoint_and_no_file_opens_no_forward) {
  awaitReal(server_->start());
  const auto catalog = client();
  // Both calls are started before the loop is run to their end, so they overlap and one read
  // serves both. Each still opens its own forward.
  auto one = catalog.projects().start();
  auto other = catalog.page(kProject, 10).start();
  test::runUntilRealTime(loop(), clock(), [&] { return one.isCompleted() && other.isCompleted(); });
  EXPECT_TRUE(one.value().has_value());
  EXPECT_TRUE(other.value().has_value());
  EXPECT_EQ(probes_, 1);
  EXPECT_EQ(forwards_, 2);

  // Disposal takes the endpoint file away, so from here a read finds nothing and forwards_ stays
  // at 2.
  awaitReal(server_->dispose());
  // A device that has not learnt the endpoint yet.
  endpoints_ = std::make_shared<HostCatalogEndpoints>();
  const auto afresh = client();
  EXPECT_FALSE(awaitReal(afresh.projects()).has_value());
  EXPECT_EQ(probes_, 2);
  EXPECT_EQ(forwards_, 2);
  EXPECT_FALSE(awaitReal(afresh.projects()).has_value());
  EXPECT_EQ(probes_, 3) << "a missing file is read again on the next call";
}

TEST_F(HostSessionCatalogWireTest, clients_of_one_owner_share_what_they_read_and_another_owner_reads_its_own) {
  awaitReal(server_->start());
  EXPECT_TRUE(awaitReal(client().projects()).has_value());
  EXPECT_TRUE(awaitReal(client().page(kProject, 10)).has_value());
  EXPECT_EQ(probes_, 1) << "the second client of the owner used the endpoint the first one read";
  // The link and the host id are the same as before. Only the endpoints object differs, so that
  // object alone decides who shares a read.
  const HostSessionCatalogClient stranger(link_, "host-1", std::make_shared<HostCatalogEndpoints>());
  EXPECT_TRUE(awaitReal(stranger.projects()).has_value());
  EXPECT_EQ(probes_, 2);
  // One forward for each of the three calls, whether the endpoint was shared or read afresh.
  EXPECT_EQ(forwards_, 3);
}

TEST_F(HostSessionCatalogWireTest, a_restarted_server_costs_one_failed_attempt_and_a_fresh_read_of_its_file) {
  awaitReal(server_->start());
  const auto catalog = client();
  ASSERT_TRUE(awaitReal(catalog.projects()).has_value());
  // The client still holds the endpoint from before the restart. Its next call fails on that one,
  // reads the file again and succeeds on the new one: 1 + 1 reads and 1 + 2 forwards in all.
  awaitReal(server_->dispose());
  awaitReal(server_->start());

  EXPECT_TRUE(awaitReal(catalog.page(kProject, 10)).has_value());
  EXPECT_EQ(probes_, 2);
  EXPECT_EQ(forwards_, 3) << "the old port once, the new one once";
}

TEST_F(HostSessionCatalogWireTest, a_failure_reply_is_final_and_keeps_the_endpoint) {
  awaitReal(server_->start());
  // The port is right but the token is not the server's, so an answer comes and it is a failure.
  // That differs from a connection that fails or stays silent, which does lead to a second read
  // and a second try.
  writeEndpointFile(server_->port(), std::string(44, 'w'));
  const auto catalog = client();
  EXPECT_FALSE(awaitReal(catalog.projects()).has_value());
  EXPECT_EQ(forwards_, 1) << "a refusal is not tried again";
  EXPECT_FALSE(awaitReal(catalog.projects()).has_value());
  EXPECT_EQ(probes_, 1) << "nor does it send the device back to the file";
}

TEST_F(HostSessionCatalogWireTest, a_server_that_never_answers_costs_two_attempts_of_3_seconds) {
  SilentPort silent;
  // The connection opens but no reply comes, so only the step limit ends an attempt. After the
  // first one the client reads the file again, finds the same port and waits once more: at least 2
  // * 3 = 6 s, well within the 20 s that awaitReal allows.
  writeEndpointFile(silent.port(), std::string(44, 's'));
  const auto startedAt = clock().monotonicNow();
  EXPECT_FALSE(awaitReal(client().projects()).has_value());
  EXPECT_GE(clock().monotonicNow() - startedAt, 2 * HostSessionCatalogClient::kStepLimit);
  EXPECT_EQ(probes_, 2);
  EXPECT_EQ(forwards_, 2);
}

}  // namespace
}  // namespace vessa
