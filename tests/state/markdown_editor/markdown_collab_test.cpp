/*
 * Drives MarkdownCollabSession through seeding, editing, saving, reconnecting and refusal. One
 * fixture joins sessions through a real backend process and saves their file over sshd; the other
 * talks to a scripted loopback server whose frames and seed answers are set by the test. Time runs
 * on two tracks: real(), online() and inStep() wait in real time for network traffic, while
 * advance() moves the virtual clock that the save and retry timers use. Sessions should be online
 * before a test edits and listens, or start-up events would mix with the ones it checks. The
 * backend is shared by the suite, so SetUp() signs in a fresh account to keep documents apart.
 */
#include <gtest/gtest.h>

#include <libsoup/soup.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_inner_client_io.h"
#include "core/text/utf16.h"
#include "services/files/file_transfer_service.h"
#include "state/file_preview/editor_file_gateway.h"
#include "state/markdown_editor/editor_write_lease.h"
#include "state/markdown_editor/markdown_collab.h"
#include "support/backend_process.h"
#include "support/loopback_soup_server.h"
#include "support/real_time_run.h"
#include "support/signed_in_client.h"
#include "../../crdt/yjs_peer.h"
#include "../../services/files/transfer_host_fixture.h"

namespace vessa {
namespace {

using State = MarkdownCollabConnectionState;

// Equals 16777216 bytes, the most that currentSha256 lets the gateway read. The operand is widened
// to 64 bits before the shift.
constexpr std::int64_t kReadLimit = std::int64_t{16} << 20;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string wsBaseOf(const std::string& httpUrl) {
  return "ws" + httpUrl.substr(httpUrl.find(':')) + "/doc";
}

// What one session told its editor.
struct Heard {
  std::vector<std::vector<RemoteTextEdit>> edits;
  std::vector<State> states;
  std::vector<std::vector<RemotePeer>> peers;
  int history = 0;
  std::vector<StreamSubscription> subscriptions;

  // The callbacks capture this, so a Heard that follows a session must stay at its address: do not
  // copy or move it. Tests call this once the session is online, so the lists hold what came
  // afterwards.
  void follow(const MarkdownCollabSession& session) {
    subscriptions.push_back(session.remoteEdits().listen([this](const auto& list) { edits.push_back(list); }));
    subscriptions.push_back(session.connectionStates().listen([this](State state) { states.push_back(state); }));
    subscriptions.push_back(session.peers().listen([this](const auto& list) { peers.push_back(list); }));
    subscriptions.push_back(session.historyChanges().listen([this](std::monostate) { ++history; }));
  }
};

// Devices of one account editing one host file, read and written over sshd
// through the editor gateway, with the local backend as the sync service.
class MarkdownCollabTest : public test::TransferHostTest {
 protected:
  // One process serves the whole suite, so a test that stops it has to restart it before it ends.
  static void SetUpTestSuite() { backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY); }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  void SetUp() override {
    TransferHostTest::SetUp();
    // A skip in the base SetUp() returns only from that function, so it is checked again here
    // before handle_ and the backend are used. TearDown() still runs after a skip and then finds
    // sessions_ empty.
    if (IsSkipped()) return;
    // The counter lives across tests, giving collab1, collab2 and so on. All tests use the same
    // host key and mostly the same path, so a new account is what gives each one a new document.
    static int accounts = 0;
    client_ = test::backendClientOf(driver_, *backend_, "collab" + std::to_string(++accounts) + "@example.org");
    token_ = client_->currentSession()->accessToken;
    // A local copy lets the lambda capture the handle itself instead of the fixture.
    auto handle = handle_;
    gateway_ = std::make_shared<EditorFileGateway>(
        [handle](std::string, bool) -> Task<std::shared_ptr<SshHandle>> { co_return handle; });
  }
  void TearDown() override {
    // Sessions are disposed while the loop and the host still work, hence before the base
    // TearDown(). Those a test has already disposed are passed over.
    for (auto& session : sessions_) {
      if (!session->disposed()) run(session->dispose());
    }
    sessions_.clear();
    TransferHostTest::TearDown();
  }

  std::filesystem::path file() const { return home() / "notes.md"; }
  std::string onHost() const { return test::readWholeFile(file()); }

  // Builds the two file operations a session gets: a write conditional on an expected digest, and
  // a digest of what the host holds now. Both lambdas are coroutines whose captures live in the
  // function object, so the object that was called must outlive its running task.
  MarkdownCollabFile fileAccess() {
    auto gateway = gateway_;
    const std::string path = "~/notes.md";
    MarkdownCollabFile access;
    access.write = [this, gateway, path](Bytes bytes, std::string expected) -> Task<MarkdownSaveResult> {
      // Recorded before the write starts, so expectedShas_ counts attempts, including one that
      // ends in a conflict. Tests use its size to prove how often a session tried to save.
      expectedShas_.push_back(expected);
      auto write = gateway->writeBytes(std::move(bytes), std::move(expected), "h", path);
      co_return co_await markdownSaveResultOf(std::move(write), path);
    };
    access.currentSha256 = [gateway, path]() -> Task<std::optional<std::string>> {
      Bytes bytes = co_await gateway->readBytes("h", kReadLimit, path);
      std::string digest = co_await FileTransferService::computeSha256(std::move(bytes));
      co_return digest;
    };
    return access;
  }

  // An empty token or base selects the fixture's own. The host key is constant, so sessions of one
  // account meet in the same document exactly when path_ is the same.
  MarkdownCollabConnect request(const std::string& bytes, std::string token = {}, std::string base = {}) {
    MarkdownCollabConnect out;
    out.file = fileAccess();
    out.hostKey = "me@host.example:22";
    out.path = path_;
    out.bytes = bytes;
    out.accessToken = token.empty() ? token_ : token;
    out.userLabel = "Linux";
    out.syncBaseUrl = base.empty() ? wsBaseOf(backend_->url()) : base;
    return out;
  }
  std::shared_ptr<MarkdownCollabSession> connect(const std::string& bytes) {
    // The session is kept in sessions_ so that TearDown() disposes it even when an assertion ends
    // the test early.
    auto session = run(MarkdownCollabSession::connect(request(bytes)));
    sessions_.push_back(session);
    return session;
  }
  // Frames between the devices and the service take real time, which a
  // jump of the virtual clock would skip over (firing the save timers).
  bool real(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return test::runUntilRealTime(loop(), clock(), done, limit);
  }
  bool online(const MarkdownCollabSession& session, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return real([&] { return session.connectionState() == State::online; }, limit);
  }
  // Until both hold the same text.
  bool inStep(const MarkdownCollabSession& a, const MarkdownCollabSession& b) {
    // Equal texts show agreement, not arrival: two sessions that both lack an edit are in step as
    // well. Apply the edit on one of them before waiting here.
    return real([&] { return a.textUtf16() == b.textUtf16(); });
  }
  void backendClock(int seconds) {
    HttpRequest request;
    request.method = "POST";
    request.url = backend_->url() + "/_test/clock";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = "{\"seconds\":" + std::to_string(seconds) + "}";
    ASSERT_EQ(run(createSupabaseInnerClient()->send(std::move(request))).status, 200);
  }

  static test::BackendProcess* backend_;
  std::shared_ptr<SupabaseClient> client_;
  std::string token_;
  std::shared_ptr<EditorFileGateway> gateway_;
  std::vector<std::shared_ptr<MarkdownCollabSession>> sessions_;
  std::vector<std::string> expectedShas_;
  std::string path_ = "~/notes.md";
};

test::BackendProcess* MarkdownCollabTest::backend_ = nullptr;

TEST_P(MarkdownCollabTest, a_keystroke_on_one_device_reaches_the_other_as_one_remote_edit_and_undo_as_another) {
  test::writeBytes(file(), bytesOf("# Notes\n"));
  auto desk = connect("# Notes\n");
  auto laptop = connect("# Notes\n");
  ASSERT_TRUE(online(*desk) && online(*laptop));
  ASSERT_TRUE(inStep(*desk, *laptop));
  EXPECT_EQ(laptop->text(), "# Notes\n") << "the joiner takes the seeded text, not a second copy";
  Heard desks;
  Heard laptops;
  desks.follow(*desk);
  laptops.follow(*laptop);

  // The arguments are position, number of units deleted and text inserted. Position 8 is the end
  // of "# Notes\n", which is seven characters and a newline.
  desk->applyLocalEdit(8, 0, u"x");
  runUntilIdle();
  EXPECT_EQ(desks.history, 1);
  ASSERT_TRUE(real([&] { return !laptops.edits.empty(); }));
  EXPECT_EQ(laptops.edits, (std::vector<std::vector<RemoteTextEdit>>{{{8, 0, u"x"}}}));
  EXPECT_TRUE(desks.edits.empty()) << "a device does not hear its own edit back";

  const auto undone = desk->undo();
  // Undoing the insertion at 8 is a deletion of one unit at 8. undo() returns it for the desk's
  // own editor, while the laptop receives the same change as a remote edit.
  EXPECT_EQ(undone, (std::vector<RemoteTextEdit>{{8, 1, u""}}));
  ASSERT_TRUE(real([&] { return laptops.edits.size() == 2; }));
  EXPECT_EQ(laptops.edits[1], (std::vector<RemoteTextEdit>{{8, 1, u""}}));
  EXPECT_TRUE(desk->undo().empty()) << "nothing more to undo";
  EXPECT_TRUE(laptop->undo().empty()) << "the other device's undo history holds none of the desk's edits";

  // An edit that changes nothing tells nobody.
  const int history = desks.history;
  // Deletes nothing and inserts nothing, so the history count must stay where it was.
  desk->applyLocalEdit(3, 0, u"");
  runUntilIdle();
  EXPECT_EQ(desks.history, history);
}

TEST_P(MarkdownCollabTest, two_devices_opening_a_new_document_at_once_seed_it_once) {
  // Each path is a new document under the same account. The second one covers a seed that has no
  // text at all.
  for (const std::string path : {"~/shared.md", "~/empty.md"}) {
    const std::string text = path == "~/shared.md" ? "shared\n" : "";
    SCOPED_TRACE(path);
    path_ = path;
    // Both connects are started before either is awaited, so their seed claims overlap. Awaited
    // one after the other, the second would find the document already seeded.
    auto first = MarkdownCollabSession::connect(request(text)).start();
    auto second = MarkdownCollabSession::connect(request(text)).start();
    auto a = await(first);
    auto b = await(second);
    sessions_.push_back(a);
    sessions_.push_back(b);
    ASSERT_TRUE(online(*a) && online(*b));
    // Leaves time for a late second seed to show, which would turn the text into
    // "shared\nshared\n".
    advance(seconds(1));
    ASSERT_TRUE(inStep(*a, *b));
    EXPECT_EQ(a->text(), text) << "seeded once";
    // A later device finds it seeded and joins, whatever its copy holds.
    auto later = connect("");
    ASSERT_TRUE(online(*later));
    // This device was opened with empty bytes, so whatever text it shows came from the document.
    ASSERT_TRUE(inStep(*a, *later));
    EXPECT_EQ(later->text(), text);
  }
}

TEST_P(MarkdownCollabTest, only_the_writer_saves_once_per_burst_and_the_other_takes_over_without_a_conflict) {
  test::writeBytes(file(), bytesOf("start\n"));
  auto a = connect("start\n");
  auto b = connect("start\n");
  ASSERT_TRUE(online(*a) && online(*b));
  ASSERT_TRUE(inStep(*a, *b));
  // Comparing two booleans with != holds only when one is true and the other false, so neither two
  // writers nor none will pass.
  ASSERT_TRUE(real([&] { return a->lease().isWriter() != b->lease().isWriter(); }))
      << "exactly one device writes";
  auto writer = a->lease().isWriter() ? a : b;
  auto reader = writer == a ? b : a;

  // A burst as the writer hears it: a key every 300 ms.
  for (int i = 0; i < 5; ++i) {
    // "start\n" is six units long, so the keys land at 6 to 10 and each follows the one before,
    // giving "start\nrrrrr". The reader types, yet the writer has to save.
    reader->applyLocalEdit(6 + i, 0, u"r");
    ASSERT_TRUE(inStep(*a, *b));
    advance(milliseconds(300));
  }
  // The keys came 300 ms apart, too close for a save between them. This longer pause lets the save
  // timer fire once for the whole burst, which the single recorded digest confirms.
  advance(milliseconds(2600));
  ASSERT_TRUE(runUntil([&] { return onHost() == "start\nrrrrr"; }, seconds(30)));
  EXPECT_EQ(expectedShas_, std::vector<std::string>{run(FileTransferService::computeSha256(bytesOf("start\n")))})
      << "one write, by the writer, against the digest of the loaded bytes";

  // The writer leaves: the other device takes the lease at its next beat
  // and saves against the digest the writer committed.
  run(writer->dispose());
  // At its next beat once the release arrived; a release lost under load
  // leaves the service's 30 s takeover, which is right too.
  ASSERT_TRUE(real([&] { return reader->lease().isWriter(); }, std::chrono::seconds(60)));
  reader->applyLocalEdit(0, 0, u"> ");
  advance(milliseconds(2600));
  const std::string saved = run(FileTransferService::computeSha256(bytesOf("> start\nrrrrr")));
  // The baseline is the digest the next write will expect, so this waits until the session has
  // adopted the saved text, not merely until the file has changed.
  ASSERT_TRUE(runUntil([&] { return reader->baselineSha() == saved; }, seconds(30)));
  EXPECT_EQ(onHost(), "> start\nrrrrr");
  EXPECT_NE(reader->connectionState(), State::degraded);
  EXPECT_EQ(expectedShas_.back(), run(FileTransferService::computeSha256(bytesOf("start\nrrrrr"))))
      << "saved against the digest the writer committed, not the one this device loaded";
}

TEST_P(MarkdownCollabTest, a_change_on_the_host_stops_the_saving_for_good) {
  test::writeBytes(file(), bytesOf("mine\n"));
  auto a = connect("mine\n");
  ASSERT_TRUE(online(*a));
  Heard heard;
  heard.follow(*a);
  // Replaces the file behind the session, which still holds the digest of "mine\n". The save of
  // "mine!\n" then expects a digest the host no longer has, and the file must be left alone.
  test::writeBytes(file(), bytesOf("theirs\n"));
  a->applyLocalEdit(4, 0, u"!");
  advance(milliseconds(2600));
  ASSERT_TRUE(runUntil([&] { return a->connectionState() == State::degraded; }, seconds(30)));
  EXPECT_EQ(onHost(), "theirs\n");
  // A reconnect and a further edit are the two things that might revive saving. Both get time to
  // act, and afterwards there must still be one state change and one write attempt.
  backend_->restart();
  advance(seconds(40));
  a->applyLocalEdit(0, 0, u"again ");
  advance(seconds(10));
  EXPECT_EQ(heard.states, std::vector<State>{State::degraded}) << "nothing after the conflict, reconnects included";
  EXPECT_EQ(onHost(), "theirs\n");
  EXPECT_EQ(expectedShas_.size(), 1u);
}

// Two devices that each wrote on their own while the service was away end
// with the same text: the second finds the host already holding it.
TEST_P(MarkdownCollabTest, a_host_file_already_holding_the_text_is_no_conflict) {
  test::writeBytes(file(), bytesOf("base\n"));
  auto a = connect("base\n");
  ASSERT_TRUE(online(*a));
  test::writeBytes(file(), bytesOf("base!\n"));
  // The host was set to "base!\n" beforehand, and this edit brings the session to the same text.
  // The loaded digest no longer matches the file, but the contents agree, so the session adopts
  // the host's digest instead of degrading.
  a->applyLocalEdit(4, 0, u"!");
  advance(milliseconds(2600));
  const std::string same = run(FileTransferService::computeSha256(bytesOf("base!\n")));
  ASSERT_TRUE(runUntil([&] { return a->baselineSha() == same; }, seconds(30)));
  EXPECT_NE(a->connectionState(), State::degraded);
  a->applyLocalEdit(0, 0, u"> ");
  advance(milliseconds(2600));
  ASSERT_TRUE(runUntil([&] { return onHost() == "> base!\n"; }, seconds(30))) << "saving goes on";
  // The next write expects the digest of "base!\n", which shows that the adopted baseline is
  // really used and not the one from loading.
  EXPECT_EQ(expectedShas_.back(), same);
}

TEST_P(MarkdownCollabTest, an_edit_undone_before_the_save_writes_nothing) {
  test::writeBytes(file(), bytesOf("base\n"));
  auto a = connect("base\n");
  ASSERT_TRUE(online(*a));
  a->applyLocalEdit(4, 0, u"x");
  // Removes the x again with an ordinary edit, not with undo(). The text is back to "base\n" when
  // the save timer fires, so there is nothing to write.
  a->applyLocalEdit(4, 1, u"");
  advance(milliseconds(2600));
  a->applyLocalEdit(0, 0, u"> ");
  advance(milliseconds(2600));
  ASSERT_TRUE(runUntil([&] { return onHost() == "> base\n"; }, seconds(30)));
  EXPECT_EQ(expectedShas_.size(), 1u) << "only the real change is written";
}

TEST_P(MarkdownCollabTest, a_stopped_service_is_retried_after_1_2_and_4_s_and_the_handshake_brings_what_was_missed) {
  test::writeBytes(file(), bytesOf("base\n"));
  auto a = connect("base\n");
  auto b = connect("base\n");
  ASSERT_TRUE(online(*a) && online(*b));
  ASSERT_TRUE(inStep(*a, *b));
  Heard heard;
  heard.follow(*a);
  Heard bs;
  bs.follow(*b);
  backend_->stop();
  // Runs on the virtual clock because no service is left to answer. The edit after it is made only
  // once the loss has been noticed, so it is truly an offline edit.
  ASSERT_TRUE(runUntil([&] { return a->connectionState() == State::offlineRetrying; }, seconds(60)));
  a->applyLocalEdit(0, 0, u"offline ");
  // The attempts: offline, then connecting after 1 s, 2 s and 4 s.
  std::vector<MonoTime> attempts;
  const MonoTime down = now();
  // Records when each connecting state begins. The subscription is stored with the others in heard
  // so that it stays in force for the rest of the test.
  heard.subscriptions.push_back(a->connectionStates().listen([&](State state) {
    if (state == State::connecting) attempts.push_back(now());
  }));
  ASSERT_TRUE(runUntil([&] { return attempts.size() == 3; }, seconds(60)));
  // Measures from the previous attempt, or from the moment the session was seen offline for the
  // first one. Attempts 1, 3 and 7 s after that moment give gaps of 1000, 2000 and 4000 ms.
  const auto gap = [&](std::size_t i) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(attempts[i] - (i == 0 ? down : attempts[i - 1]))
        .count();
  };
  EXPECT_NEAR(gap(0), 1000, 150);
  EXPECT_NEAR(gap(1), 2000 + 0, 300);
  EXPECT_NEAR(gap(2), 4000, 300);
  backend_->restart();
  // The next attempts come 8 s and 16 s apart; a loaded machine may need both.
  ASSERT_TRUE(online(*a, std::chrono::seconds(60)) && online(*b, std::chrono::seconds(60)))
      << toString(a->connectionState()) << " and " << toString(b->connectionState());
  ASSERT_TRUE(inStep(*a, *b));
  // The edit was made while both devices were cut off, so b can only have it from the exchange
  // after reconnecting.
  EXPECT_EQ(b->text(), "offline base\n");
  // The handshake repeated what the other side already held: no edit.
  EXPECT_EQ(bs.edits, (std::vector<std::vector<RemoteTextEdit>>{{{0, 0, u"offline "}}}));
}

TEST_P(MarkdownCollabTest, another_accounts_token_never_reaches_the_document) {
  test::writeBytes(file(), bytesOf("private\n"));
  auto mine = connect("private\n");
  ASSERT_TRUE(online(*mine));
  mine->applyLocalEdit(0, 0, u"secret ");
  auto other = test::backendClientOf(driver_, *backend_, "intruder@example.org");
  // Same host key and path as the first session but another account's token. Its own bytes are
  // empty, so any text that appeared would have come from the first account's document.
  auto theirs = run(MarkdownCollabSession::connect(request("", other->currentSession()->accessToken)));
  sessions_.push_back(theirs);
  ASSERT_TRUE(online(*theirs));
  advance(seconds(2));
  EXPECT_EQ(theirs->text(), "") << "the same id names another document for another account";

  // A token whose session ended is refused: the device edits alone.
  const std::string ended = other->currentSession()->accessToken;
  // The token was copied out before this call, since signing out ends the session it is read from.
  run(other->signOut());
  auto revoked = run(MarkdownCollabSession::connect(request("", ended)));
  sessions_.push_back(revoked);
  advance(seconds(10));
  // Ten seconds of virtual time leave room for retries, none of which may bring the session
  // online.
  EXPECT_NE(revoked->connectionState(), State::online);
  EXPECT_EQ(revoked->text(), "");
}

TEST_P(MarkdownCollabTest, a_node_peer_sees_this_device_as_Linux_and_its_edits_and_caret_arrive) {
  if (!test::crdt::YjsPeer::available()) GTEST_SKIP() << "node or the pinned packages are missing";
  test::writeBytes(file(), bytesOf("hello\n"));
  auto a = connect("hello\n");
  ASSERT_TRUE(online(*a));
  Heard heard;
  heard.follow(*a);
  test::crdt::YjsPeer peer("collab_peer.js");
  // The peer is a separate process driven by JSON requests. It is given this session's document id
  // and token, so both join the same document.
  peer.request({{"op", "setup"},
                {"base", wsBaseOf(backend_->url())},
                {"doc", a->docId()},
                {"token", token_},
                {"name", "Peer"},
                {"color", "hsl(120, 70%, 50%)"}});
  peer.request({{"op", "connect"}});
  ASSERT_TRUE(real([&] { return peer.request({{"op", "text"}}) == "hello\n"; }));
  peer.request({{"op", "insert"}, {"index", 0}, {"text", "Hi. "}});
  ASSERT_TRUE(real([&] { return !heard.edits.empty(); }));
  EXPECT_EQ(heard.edits[0], (std::vector<RemoteTextEdit>{{0, 0, u"Hi. "}}));
  ASSERT_TRUE(real([&] { return !heard.peers.empty() && !heard.peers.back().empty(); }));
  EXPECT_EQ(heard.peers.back()[0].name, "Peer");
  EXPECT_EQ(heard.peers.back()[0].color, "hsl(120, 70%, 50%)");

  // Equal ends make a plain caret. Position 4 comes right after the "Hi. " that the peer inserted.
  a->setLocalCursor(4, 4);
  advance(milliseconds(150));
  // Asks the peer afresh on each call and returns null until an entry named Linux has arrived. The
  // wait below therefore checks for null before it looks at the cursor.
  const auto linux = [&]() -> nlohmann::json {
    for (const auto& entry : peer.request({{"op", "peers"}})) {
      if (entry["state"]["user"]["name"] == "Linux") return entry["state"];
    }
    return nullptr;
  };
  ASSERT_TRUE(real([&] { return !linux().is_null() && !linux()["cursor"].is_null(); }));
  EXPECT_EQ(linux()["user"]["color"], "hsl(228, 70%, 50%)");
}

INSTANTIATE_TEST_SUITE_P(Sshd, MarkdownCollabTest, ::testing::Values(test::TransferRoute::sshd));

// The sync service as a scripted socket: the frames it sends, and how the
// session closed it.
struct ScriptedService {
  std::vector<std::string> frames;
  std::vector<int> closeCodes;
  int opened = 0;
  std::vector<SoupWebsocketConnection*> open;
  // The answers to seed claims in turn (status, body), the last one again
  // once they run out; lease beats are always answered writer.
  std::vector<std::pair<int, std::string>> claimAnswers;
  std::vector<MonoTime> claims;
};

void onScriptedSocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection, gpointer data) {
  auto* service = static_cast<ScriptedService*>(data);
  ++service->opened;
  // libsoup drops its own reference when the handler is done, so an extra one keeps the connection
  // alive. TearDown() releases one reference for each entry in open.
  g_object_ref(connection);
  service->open.push_back(connection);
  // The unary plus turns the captureless lambda into the plain function pointer that G_CALLBACK
  // casts. With no capture, the service has to come in through the data argument.
  g_signal_connect(connection, "closed", G_CALLBACK(+[](SoupWebsocketConnection* closed, gpointer data) {
                     auto* service = static_cast<ScriptedService*>(data);
                     service->closeCodes.push_back(soup_websocket_connection_get_close_code(closed));
                   }),
                   service);
  for (const auto& frame : service->frames) {
    // A search that may match only at index 0 is a prefix test. "text:hello" is sent as the text
    // frame "hello"; frames without the prefix go out as binary.
    if (frame.rfind("text:", 0) == 0) {
      soup_websocket_connection_send_text(connection, frame.substr(5).c_str());
    } else {
      // Sent by size because a binary frame may hold zero bytes, at which a C string would end.
      soup_websocket_connection_send_binary(connection, frame.data(), frame.size());
    }
  }
}

// Answers lease beats and seed claims, which share the /seed/ path and differ by the "lease" query
// parameter. With no scripted answers a claim gets 404, which stands for a service without a seed
// endpoint.
void onScriptedControl(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer data) {
  auto* service = static_cast<ScriptedService*>(data);
  const bool beat = query != nullptr && g_hash_table_contains(query, "lease");
  if (std::string_view(path).rfind("/seed/", 0) != 0 || (!beat && service->claimAnswers.empty())) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  std::pair<int, std::string> answer{200, R"({"writer":true})"};
  if (!beat) {
    // Takes the answer for this claim and stays on the last. With three answers, claims get
    // indexes 0, 1, 2, 2 and so on, so it must be read before the claim is recorded. The list is
    // not empty here, so size() - 1 cannot wrap.
    answer = service->claimAnswers[std::min(service->claims.size(), service->claimAnswers.size() - 1)];
    // Uses the loop's own clock, the one the session's timers follow, so a test can require a gap
    // of exactly 400 ms.
    service->claims.push_back(EventLoop::current().clock().monotonicNow());
  }
  soup_server_message_set_status(message, answer.first, nullptr);
  // The body is copied because answer is a local that is gone once this callback returns.
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, answer.second.data(),
                                   answer.second.size());
}

class MarkdownCollabProtocolTest : public test::LoopTest {
 protected:
  void SetUp() override {
    server_ = test::listenOnLoopback(onScriptedControl, &service_, "sync service");
    soup_server_add_websocket_handler(server_.soup, "/doc", nullptr, nullptr, onScriptedSocket, &service_, nullptr);
  }
  void TearDown() override {
    for (auto* connection : service_.open) g_object_unref(connection);
    test::closeLoopbackServer(server_.soup);
  }
  MarkdownCollabConnect request(std::string bytes) {
    MarkdownCollabConnect out;
    // Saving succeeds without storing anything and the host's digest is unknown, so these tests
    // turn on the protocol alone.
    out.file.write = [](Bytes, std::string) -> Task<MarkdownSaveResult> { co_return MarkdownSaveResult::saved; };
    out.file.currentSha256 = []() -> Task<std::optional<std::string>> { co_return std::nullopt; };
    out.hostKey = "k";
    out.path = "/p.md";
    out.bytes = std::move(bytes);
    out.accessToken = "t";
    out.userLabel = "Linux";
    out.syncBaseUrl = "ws://127.0.0.1:" + std::to_string(server_.port) + "/doc";
    return out;
  }

  // Declared before server_ because the server's callbacks hold its address: members are destroyed
  // in reverse order.
  ScriptedService service_;
  test::LoopbackSoupServer server_;
};

TEST_F(MarkdownCollabProtocolTest, the_seed_claim_decides_who_puts_the_file_into_a_new_document) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> answers;
    // What the document holds once connected; none: connect fails.
    std::optional<std::string> text;
    std::size_t claims;
  };
  // Each session brings "text\n", and the scripted socket sends no content. Text "text\n"
  // therefore means the device seeded the document itself, and an empty text means it joined.
  // Failed or unrecognised answers count as permission to seed.
  const std::vector<Case> cases = {
      {"seed", {{200, R"({"role":"seed","seeded":false})"}}, "text\n", 1},
      {"joiner of a seeded document", {{200, R"({"role":"joiner","seeded":true})"}}, "", 1},
      {"joiner until seeded",
       {{200, R"({"role":"joiner","seeded":false})"},
        {200, R"({"role":"joiner","seeded":false})"},
        {200, R"({"role":"joiner","seeded":true})"}},
       "",
       3},
      {"failed claim", {{500, "{}"}}, "text\n", 1},
      {"no object", {{200, "[]"}}, "text\n", 1},
      {"another role", {{200, R"({"role":"writer"})"}}, "text\n", 1},
      {"seeded only as JSON true", {{200, R"({"role":"joiner","seeded":"true"})"}}, std::nullopt, 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    service_.claimAnswers = each.answers;
    // Answers are chosen by the number of claims so far, so a case that kept the old list would
    // start in the middle of its script.
    service_.claims.clear();
    auto connecting = MarkdownCollabSession::connect(request("text\n")).start();
    if (!each.text) {
      // Nobody seeds: the 3 s bound ends the start, claiming every 400 ms.
      const auto error = failureOf(connecting, seconds(30));
      EXPECT_TRUE(error != nullptr);
      // Claims every 400 ms within 3 s fall at 0, 400 and so on up to 2800 ms, which is eight.
      // Seven leaves room for one fewer.
      ASSERT_GE(service_.claims.size(), 7u);
      EXPECT_EQ(service_.claims[1] - service_.claims[0], milliseconds(400));
      continue;
    }
    auto session = await(connecting, seconds(30));
    EXPECT_EQ(session->text(), *each.text);
    EXPECT_EQ(service_.claims.size(), each.claims);
    if (each.claims > 1) EXPECT_EQ(service_.claims[1] - service_.claims[0], milliseconds(400));
    // Ends the session inside its own case, so that it sends nothing while the next case is being
    // counted.
    run(session->dispose());
  }
}

TEST_F(MarkdownCollabProtocolTest, a_start_bounded_out_while_waiting_for_a_seeder_is_disposed_and_claims_no_more) {
  service_.claimAnswers = {{200, R"({"role":"joiner","seeded":false})"}};
  auto connecting = MarkdownCollabSession::connect(request("text\n")).start();
  // A second claim proves that the start has reached its waiting loop before the bound ends it.
  ASSERT_TRUE(runUntil([&] { return service_.claims.size() >= 2; }, seconds(2)));
  const auto error = failureOf(connecting, seconds(30));
  ASSERT_TRUE(error != nullptr);
  const std::size_t claimed = service_.claims.size();
  // At one claim every 400 ms, a loop still running would add about 75 in this time.
  advance(seconds(30));
  EXPECT_EQ(service_.claims.size(), claimed) << "the start stopped with the connect";
}

TEST_F(MarkdownCollabProtocolTest, a_frame_that_does_not_decode_closes_the_socket_with_1002_and_text_frames_are_ignored) {
  // A text frame first, then a sync message cut short.
  service_.frames = {"text:hello", std::string("\x00\x01\x05\x01", 4)};
  // claimAnswers is empty here, so the claim gets 404 and the device starts from its own bytes.
  auto session = run(MarkdownCollabSession::connect(request("text\n")));
  EXPECT_EQ(session->text(), "text\n") << "no seed endpoint: the device seeds itself";
  ASSERT_TRUE(runUntil([&] { return !service_.closeCodes.empty(); }, seconds(30)));
  // 1002 is the WebSocket code for a protocol error. The first close is the one checked, because
  // the same frames are sent again on every new connection.
  EXPECT_EQ(service_.closeCodes[0], 1002);
  ASSERT_TRUE(runUntil([&] { return service_.opened >= 2; }, seconds(30))) << "it connects again";
  EXPECT_EQ(session->text(), "text\n");
  run(session->dispose());
}

}  // namespace
}  // namespace vessa
