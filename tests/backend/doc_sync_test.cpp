/*
 * Drives the live-document sockets and seed requests of a running backend from the client's side,
 * with raw WebSocket frames and real text documents. A Replica makes updates and applies received
 * ones, a DocClient carries them as frames and queues what the service sends, and the tests join
 * the two to check syncing, presence, seeding, the writer's lease, access and durability. The
 * service speaks first on an opened socket, with a step 1, so a test that reads from a socket
 * takes that frame first. Frames arrive only while the default main context is pumped, which
 * DocClient's waiting methods do.
 */
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/support/backend_server.h"
#include "backend/support/json_socket.h"
#include "crdt/text_doc.h"
#include "domain/vessa_crdt/y_protocol.h"

namespace vessa::backend_test {
namespace {

using namespace std::chrono_literals;

// Close codes of the WebSocket protocol. In these tests 1002 answers a frame that cannot be read,
// 1008 the sign-out of the socket's session, and 1009 a frame or a document past its cap.
constexpr int kProtocolError = 1002;
constexpr int kPolicyViolation = 1008;
constexpr int kMessageTooBig = 1009;

// A state vector starts with its number of clients, so one zero byte describes a document without
// edits. Building the string by count keeps that zero, which a plain literal would lose.
const std::string kNoStateVector(1, '\0');

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
// The view does not own the bytes, so the string must live for as long as the view is used.
ByteView asView(const std::string& bytes) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string step1Frame(const std::string& stateVector) {
  return asText(YProtocol::encodeSyncStep1(asView(stateVector)));
}
// A step 2 and an update carry the same kind of payload and differ in their sync type alone, 1
// against 2, so the tests can send an edit as either.
std::string step2Frame(const std::string& update) { return asText(YProtocol::encodeSyncStep2(asView(update))); }
std::string updateFrame(const std::string& update) { return asText(YProtocol::encodeUpdate(asView(update))); }

// One client's entry in an awareness message. The state is JSON text, where null says that the
// client has left, and a higher clock marks the newer of two entries for the same client.
struct Presence {
  std::uint64_t client = 0;
  std::uint64_t clock = 0;
  std::string state;
  friend bool operator==(const Presence&, const Presence&) = default;
};

// Lets a failed comparison print an entry as 77@4 null instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const Presence& presence) {
  return out << presence.client << "@" << presence.clock << " " << presence.state;
}

std::string awarenessFrame(const std::vector<Presence>& entries) {
  // The order is a count, then client, clock and state for each entry. presencesOf() reads the
  // same order, so the two must change together.
  YProtocolWriter body;
  body.writeVarUint(static_cast<std::int64_t>(entries.size()));
  for (const Presence& entry : entries) {
    body.writeVarUint(static_cast<std::int64_t>(entry.client));
    body.writeVarUint(static_cast<std::int64_t>(entry.clock));
    body.writeBytes(asView(entry.state));
  }
  return asText(YProtocol::encodeAwareness(body.takeBytes()));
}

std::vector<Presence> presencesOf(const YProtocolMessage& message) {
  YProtocolReader reader(message.payload);
  std::vector<Presence> entries(reader.readVarUint());
  for (Presence& entry : entries) {
    entry.client = reader.readVarUint();
    entry.clock = reader.readVarUint();
    const ByteView state = reader.readBytes();
    // The entry takes a copy, because the view does not keep the bytes alive and the message ends
    // with nextAwareness().
    entry.state.assign(state.begin(), state.end());
  }
  return entries;
}

// One editing device's copy of a document, as the app's library keeps it.
class Replica {
 public:
  // Replicas that edit the same document need different client ids, since an edit is identified by
  // its client and a running count. That is why the tests use 11, 22 and so on.
  explicit Replica(std::uint64_t client) : doc_("markdown", {}, client) {
    // The callback holds this object's address, so a Replica must stay where it was built.
    doc_.onLocalUpdate = [this](const std::string& update) { lastUpdate_ = update; };
  }
  // The update of typing `text` at the end.
  std::string type(const std::string& text) {
    // Positions count UTF-16 units, so length() is the end of the text and the new text is
    // converted first. The callback has to run before insert() returns, or the next line would
    // hand out the previous edit.
    doc_.insert(doc_.length(), crdt::utf8ToUtf16(text), "local");
    return lastUpdate_;
  }
  void apply(const YProtocolMessage& message) { doc_.applyUpdate(asText(message.payload)); }
  std::string text() const { return crdt::utf16ToUtf8(doc_.text()); }
  std::string stateVector() const { return doc_.encodeStateVector(); }

 private:
  crdt::TextDoc doc_;
  std::string lastUpdate_;
};

// A raw socket of a live document: binary frames in and out, read with a
// bound on real time, on the test thread's default main context.
class DocClient {
 public:
  // A refused upgrade leaves the connection null and its HTTP status in refusedStatus_, so a test
  // can examine the refusal; the status stays 0 when the socket opened.
  DocClient(const BackendServer& server, const std::string& docId, const std::optional<std::string>& token,
            const std::string& baseUrl = {}) {
    // Without a base URL the socket goes to the server's own origin; passing proxyUrl() takes it
    // through the proxy route.
    std::string url = (baseUrl.empty() ? server.url() : baseUrl) + "/doc/" + docId;
    if (token) url += "?token=" + *token;
    session_ = soup_session_new();
    // A first sync of a document near its cap comes as one frame.
    connection_ = backend_test::connectTestSocket(session_, url, {}, 64 * 1024 * 1024, refusedStatus_);
    // The handler gets this object as a bare pointer, so the object must not move or be copied
    // while connected, and the destructor drops the connection before the members go.
    if (connection_ != nullptr) g_signal_connect(connection_, "message", G_CALLBACK(&DocClient::onMessage), this);
  }

  ~DocClient() {
    close();
    backend_test::dropTestSocket(connection_, this);
    g_object_unref(session_);
  }

  DocClient(const DocClient&) = delete;
  DocClient& operator=(const DocClient&) = delete;

  // A close by the service is noticed only while the main context runs, so a test that expects one
  // calls waitClosed() before looking here.
  bool isOpen() const {
    return connection_ != nullptr && soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN;
  }
  int refusedStatus() const { return refusedStatus_; }

  void send(const std::string& frame) {
    // A failed ASSERT returns from this helper alone: the failure is recorded and the test itself
    // goes on.
    ASSERT_TRUE(isOpen());
    // The size is passed along because frames contain zero bytes, at which a C string would end.
    soup_websocket_connection_send_binary(connection_, frame.data(), frame.size());
  }
  void sendText(const std::string& text) {
    ASSERT_TRUE(isOpen());
    soup_websocket_connection_send_text(connection_, text.c_str());
  }

  // The next message within `wait`, decoded; none when none came.
  std::optional<YProtocolMessage> next(std::chrono::milliseconds wait = 5s) {
    // The result is not needed, as the inbox tells whether a message came. A frame that an earlier
    // pump left there meets the condition already.
    pumpUntil([&] { return !inbox_.empty(); }, wait);
    if (inbox_.empty()) return std::nullopt;
    // Taken out of the queue into a local string first, because decode() reads it through a view
    // that the pop would leave dangling.
    const std::string frame = std::move(inbox_.front());
    inbox_.pop_front();
    return YProtocol::decode(asView(frame));
  }

  // The next sync message of that type, failing the test when another
  // message or none comes first.
  YProtocolMessage nextSync(int syncType, std::chrono::milliseconds wait = 5s) {
    auto message = next(wait);
    if (!message) {
      ADD_FAILURE() << "no sync message of type " << syncType;
      // An empty message lets the test run on after a timeout, so its later checks report as well.
      return {};
    }
    // Message type 0 is sync and 1 is awareness. Within sync, type 0 is a step 1, 1 is the step 2
    // that answers it, and 2 is an update.
    EXPECT_EQ(message->messageType, 0);
    EXPECT_EQ(message->syncType, std::optional<int>(syncType));
    return *message;
  }

  std::vector<Presence> nextAwareness() {
    auto message = next();
    if (!message || message->messageType != 1) {
      ADD_FAILURE() << "no awareness message";
      return {};
    }
    return presencesOf(*message);
  }

  // Sends a step 1 and waits for its answer: what the socket sent before
  // has been handled then.
  void settle(const Replica& replica) {
    send(step1Frame(replica.stateVector()));
    // The inbox must be empty beforehand: a frame still waiting there, such as the service's own
    // step 1, would be taken for the answer and fail the test.
    nextSync(1);
  }

  // The service's step 1 on open, then the whole document for `replica`.
  void syncInto(Replica& replica) {
    nextSync(0);
    send(step1Frame(replica.stateVector()));
    // A fresh replica's state vector names no edits, so the answer holds everything; a replica
    // with edits would get just what it lacks.
    replica.apply(nextSync(1));
  }

  bool waitClosed(std::chrono::milliseconds wait = 5s) {
    // A socket that was refused counts as closed, with close code 0.
    if (connection_ == nullptr) return true;
    return pumpUntil(
        [&] { return soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_CLOSED; }, wait);
  }
  int closeCode() const { return connection_ != nullptr ? soup_websocket_connection_get_close_code(connection_) : 0; }
  void close() {
    // This only starts the closing handshake; waitClosed() pumps until it is done. A connection
    // that is null, closing or closed is left alone, so the destructor can call this after a test
    // already did.
    if (isOpen()) soup_websocket_connection_close(connection_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
  }

 private:
  static void onMessage(SoupWebsocketConnection*, int type, GBytes* message, void* data) {
    if (type != SOUP_WEBSOCKET_DATA_BINARY) {
      ADD_FAILURE() << "a text frame from the service";
      return;
    }
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    // GLib may return null for an empty message, and a string cannot be built from null. The bytes
    // are copied because the message is only lent for the duration of the signal.
    static_cast<DocClient*>(data)->inbox_.emplace_back(bytes != nullptr ? bytes : "", size);
  }

  static bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds wait) {
    return backend_test::pumpDefaultContext(done, wait);
  }

  SoupSession* session_ = nullptr;
  SoupWebsocketConnection* connection_ = nullptr;
  int refusedStatus_ = 0;
  std::deque<std::string> inbox_;
};

// Gives each test a server of its own with Alice signed in, so document ids and clock changes do
// not carry over between tests.
class DocSync : public ::testing::Test {
 protected:
  HttpReply seed(const std::string& docId, const std::string& query, const std::optional<std::string>& token) const {
    std::string url = server.url() + "/seed/" + docId + "?" + query;
    if (token) url += "&token=" + *token;
    return httpRequest("POST", url);
  }

  Json seedOk(const std::string& docId, const std::string& query, const std::string& token) const {
    const HttpReply reply = seed(docId, query, token);
    EXPECT_EQ(reply.status, 200) << query << ": " << reply.body;
    return reply.json();
  }

  // The ids the service has open, once they are `expected`; closes are told
  // to the store after the socket is gone, so the list may lag behind.
  Json openDocsOnceThey(const Json& expected) const {
    Json ids;
    // Up to 100 tries 20 ms apart, about two seconds. The last list is returned even when it never
    // matched, so the caller's comparison shows the difference.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const HttpReply reply = httpRequest("GET", server.url() + "/_test/docs");
      EXPECT_EQ(reply.status, 200) << reply.body;
      ids = reply.json();
      if (ids == expected) break;
      // This sleep does not run the main context, so a test that closes sockets first lets
      // waitClosed() finish the handshake.
      g_usleep(20 * 1000);
    }
    return ids;
  }

  BackendServer server;
  // Members are built in the order they are declared, so the server must stay above the token it
  // issues.
  const std::string alice = accessTokenOf(server.signIn("alice@example.com"));
};

TEST_F(DocSync, answers_step_1_with_the_missing_updates_and_passes_updates_between_the_documents_sockets) {
  DocClient first(server, "notes-1", alice);
  ASSERT_TRUE(first.isOpen());
  Replica writer(11);
  first.syncInto(writer);
  EXPECT_EQ(writer.text(), "");
  first.send(updateFrame(writer.type("hello")));

  DocClient second(server, "notes-1", alice);
  ASSERT_TRUE(second.isOpen());
  // The service's own step 1 names what it holds: the first client's edit.
  const YProtocolMessage serviceStep1 = second.nextSync(0);
  // With a single client in it a state vector has only one encoding, so the bytes can be compared
  // directly.
  EXPECT_EQ(asText(serviceStep1.payload), writer.stateVector());
  Replica reader(22);
  second.send(step1Frame(reader.stateVector()));
  reader.apply(second.nextSync(1));
  EXPECT_EQ(reader.text(), "hello");
  EXPECT_EQ(openDocsOnceThey(Json::array({"notes-1"})), Json::array({"notes-1"}));

  // Each socket's edits reach the other, as updates; step 2 answers too.
  first.send(updateFrame(writer.type(" world")));
  reader.apply(second.nextSync(2));
  EXPECT_EQ(reader.text(), "hello world");
  second.send(step2Frame(reader.type("!")));
  // The edit went in as a step 2 but comes out to the other socket as an update, type 2.
  writer.apply(first.nextSync(2));
  EXPECT_EQ(writer.text(), "hello world!");
  // A sender hears nothing of its own edits.
  EXPECT_FALSE(second.next(200ms).has_value());

  first.close();
  second.close();
  ASSERT_TRUE(first.waitClosed());
  ASSERT_TRUE(second.waitClosed());
  EXPECT_EQ(openDocsOnceThey(Json::array()), Json::array());
}

TEST_F(DocSync, keeps_each_accounts_documents_apart_under_the_same_id) {
  const std::string bob = accessTokenOf(server.signIn("bob@example.com"));
  DocClient alices(server, "shared-id", alice);
  Replica aliceCopy(11);
  alices.syncInto(aliceCopy);
  alices.send(updateFrame(aliceCopy.type("alice's text")));
  // The seed request travels over another connection, so the edit must be known to be handled
  // first; otherwise the answer could still say that nothing is seeded.
  alices.settle(aliceCopy);
  ASSERT_EQ(seedOk("shared-id", "client=c1&load=l1", alice)["seeded"], true);

  DocClient bobs(server, "shared-id", bob);
  ASSERT_TRUE(bobs.isOpen());
  EXPECT_EQ(asText(bobs.nextSync(0).payload), kNoStateVector);
  Replica bobCopy(22);
  bobs.send(step1Frame(bobCopy.stateVector()));
  bobCopy.apply(bobs.nextSync(1));
  EXPECT_EQ(bobCopy.text(), "");
  alices.send(updateFrame(aliceCopy.type(", more")));
  // A leak between the accounts would show up as a frame here, and its absence can only be seen by
  // waiting a while.
  EXPECT_FALSE(bobs.next(300ms).has_value());

  // Alice's document of this id is claimed and has text, yet Bob's load becomes the seed of an
  // empty one. Below, both accounts hold the writer's lease for the same id at once.
  EXPECT_EQ(seedOk("shared-id", "client=c2&load=l2", bob), (Json{{"role", "seed"}, {"seeded", false}}));
  EXPECT_EQ(seedOk("shared-id", "client=b&lease=1", bob)["writer"], true);
  EXPECT_EQ(seedOk("shared-id", "client=a&lease=1", alice)["writer"], true);
}

TEST_F(DocSync, the_first_load_to_claim_an_empty_document_seeds_it_and_later_loads_join) {
  DocClient socket(server, "notes-2", alice);
  Replica device(11);
  socket.syncInto(device);

  struct Claim {
    std::string name;
    std::function<void()> before;
    std::string load;
    std::string role;
    bool seeded;
  };
  // The rows run in order against one document. load-a claims it and stays "seed" throughout, even
  // after the text arrives, while load-b and load-c join; only the update with text turns seeded
  // to true.
  const std::vector<Claim> claims = {
      {"first load of an empty document", {}, "load-a", "seed", false},
      {"the same load again", {}, "load-a", "seed", false},
      {"another load", {}, "load-b", "joiner", false},
      // A device that lacks nothing answers the service's step 1 with an
      // empty update: that seeds nothing.
      {"after an empty update", [&] { socket.send(step2Frame(std::string("\x00\x00", 2))); }, "load-b", "joiner",
       false},
      {"after the seed's text", [&] { socket.send(updateFrame(device.type("# Title"))); }, "load-b", "joiner", true},
      {"the seeder once seeded", {}, "load-a", "seed", true},
      {"a new load once seeded", {}, "load-c", "joiner", true},
  };
  for (const Claim& claim : claims) {
    SCOPED_TRACE(claim.name);
    if (claim.before) {
      claim.before();
      // The frame and the claim below use different connections, so the claim waits until the
      // frame has been handled.
      socket.settle(device);
    }
    // The client is the same in every row and only the load changes, which shows that the role
    // follows the load.
    EXPECT_EQ(seedOk("notes-2", "client=session-1&load=" + claim.load, alice),
              (Json{{"role", claim.role}, {"seeded", claim.seeded}}));
  }
}

TEST_F(DocSync, one_writer_holds_the_lease_until_it_releases_it_or_stops_beating_for_30_seconds) {
  const std::string bob = accessTokenOf(server.signIn("bob@example.com"));
  // Sixty-four hex digits pass as a digest, while the short "abc" is refused in the test of bad
  // requests. What matters here is only that the three values differ.
  const std::string base(64, 'a');
  const std::string saved(64, 'b');
  const std::string other(64, 'c');
  const Json none = nullptr;

  struct Step {
    std::string name;
    double secondsBefore;
    std::string query;
    // The answer, or {} for a release.
    Json answer;
    bool asBob = false;
  };
  // held means that another client has the lease, so it is false for the writer itself.
  // needsRebase is true for a beater that names content other than what was committed before its
  // beat, or names none; while nothing is committed it is false.
  const auto beat = [](bool writer, bool held, bool needsRebase, const Json& committed, int epoch) {
    return Json{{"writer", writer}, {"needsRebase", needsRebase}, {"held", held}, {"committed", committed},
                {"epoch", epoch}};
  };
  // The epoch goes up with each new holder: 1 for a, 2 for b after the timeout, 3 for c after the
  // release. Beats and releases by a client without the lease leave it unchanged, and Bob's
  // document starts again at 1.
  const std::vector<Step> steps = {
      {"the first beater becomes the writer", 0, "client=a&container=" + base + "&seeded=1&seedClient=load-a",
       beat(true, false, false, none, 1)},
      {"a second beater finds it held", 0, "client=b&container=" + base, beat(false, true, false, none, 1)},
      {"the writer's advance is committed", 0, "client=a&container=" + base + "&advance=" + saved,
       beat(true, false, false, saved, 1)},
      {"a beater from older content must rebase", 0, "client=b&container=" + base, beat(false, true, true, saved, 1)},
      {"a beater from the committed content need not", 0, "client=c&container=" + saved,
       beat(false, true, false, saved, 1)},
      {"a beater naming no content must rebase", 0, "client=c", beat(false, true, true, saved, 1)},
      {"an advance from another client is not committed", 0, "client=b&container=" + base + "&advance=" + other,
       beat(false, true, true, saved, 1)},
      {"the writer keeps it while it beats", 20, "client=a&container=" + saved, beat(true, false, false, saved, 1)},
      {"20 s after the writer's beat", 20, "client=b&container=" + saved, beat(false, true, false, saved, 1)},
      {"29.5 s after the writer's beat", 9.5, "client=b&container=" + saved, beat(false, true, false, saved, 1)},
      {"30 s after the writer's beat another takes over", 0.5, "client=b&container=" + saved,
       beat(true, false, false, saved, 2)},
      {"the old writer finds it held", 0, "client=a&container=" + saved, beat(false, true, false, saved, 2)},
      {"a release by a client that does not hold it", 0, "client=a&release=1", Json::object()},
      {"changes nothing", 0, "client=b&container=" + saved, beat(true, false, false, saved, 2)},
      {"a release by the writer", 0, "client=b&release=1", Json::object()},
      {"frees it at once", 0, "client=c&container=" + saved, beat(true, false, false, saved, 3)},
      {"another account's lease of the same id is its own", 0, "client=z", beat(true, false, false, none, 1), true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Moves the server's clock rather than waiting. The steps add up from a's last beat: 20 s,
    // then 29.5 s, both still held, then 30 s, when b takes over. The beats b made in between did
    // not extend a's lease.
    if (step.secondsBefore > 0) server.advanceClock(step.secondsBefore);
    EXPECT_EQ(seedOk("notes-3", "lease=1&" + step.query, step.asBob ? bob : alice), step.answer);
  }
}

TEST_F(DocSync, refuses_seed_requests_it_cannot_read_and_tokens_of_no_live_session) {
  // A second session of the same account, so that signing it out leaves the fixture's own token
  // valid.
  const std::string leaving = accessTokenOf(server.signIn("alice@example.com"));
  ASSERT_EQ(server.call("POST", "/auth/v1/logout", std::nullopt, leaving).status, 204);
  std::string forged = alice;
  // Whatever the token ended in, the last character changes, so the forged token is never equal to
  // the real one.
  forged.back() = forged.back() == 'A' ? 'B' : 'A';

  struct Case {
    std::string name;
    std::string method;
    std::string docId;
    std::string query;
    std::optional<std::string> token;
    int status;
  };
  // The first row succeeds, which shows that the refusals after it come from what those rows
  // change and not from the account or the document.
  const std::vector<Case> cases = {
      {"a claim", "POST", "notes-4", "client=c&load=l", alice, 200},
      {"not a POST", "GET", "notes-4", "client=c&load=l", alice, 405},
      {"no load", "POST", "notes-4", "client=c", alice, 400},
      {"a load id of other characters", "POST", "notes-4", "client=c&load=a%2Fb", alice, 400},
      {"a beat without a client", "POST", "notes-4", "lease=1", alice, 400},
      {"a container that is no digest", "POST", "notes-4", "lease=1&client=c&container=abc", alice, 400},
      {"a document id of other characters", "POST", "no%20such", "client=c&load=l", alice, 400},
      {"no token", "POST", "notes-4", "client=c&load=l", std::nullopt, 401},
      {"a forged token", "POST", "notes-4", "client=c&load=l", forged, 401},
      {"a signed-out session's token", "POST", "notes-4", "lease=1&client=c", leaving, 401},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::string url = server.url() + "/seed/" + test.docId + "?" + test.query;
    if (test.token) url += "&token=" + *test.token;
    EXPECT_EQ(httpRequest(test.method, url).status, test.status);
  }
}

TEST(DocSyncAccess, the_upgrade_needs_a_live_sessions_token_and_tokens_stay_out_of_the_log) {
  // mkdtemp writes the final name into this array, so it must be writable; the same array names
  // the directory to remove at the end.
  char pattern[] = "/tmp/vessa-doc-log-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  // The capture begins before the server does, because the line that the server prints on
  // listening is looked for at the end.
  CapturedLog log(std::string(pattern) + "/server.log");
  auto server = std::make_unique<BackendServer>(std::vector<std::string>{"--proxy-port", "0"});
  log.restore();
  const std::string token = accessTokenOf(server->signIn("alice@example.com"));
  const std::string leaving = accessTokenOf(server->signIn("alice@example.com"));
  ASSERT_EQ(server->call("POST", "/auth/v1/logout", std::nullopt, leaving).status, 204);
  std::string forged = token;
  forged.back() = forged.back() == 'A' ? 'B' : 'A';

  struct Case {
    std::string name;
    std::string baseUrl;
    std::string docId;
    std::optional<std::string> token;
    // The HTTP status of the refusal, or 0 when the socket is expected to open.
    int refusedStatus;
  };
  const std::vector<Case> cases = {
      {"direct", server->url(), "notes-5", token, 0},
      {"proxy", server->proxyUrl(), "notes-5", token, 0},
      {"no token", server->url(), "notes-5", std::nullopt, 401},
      {"a forged token", server->proxyUrl(), "notes-5", forged, 401},
      {"a signed-out session's token", server->url(), "notes-5", leaving, 401},
      {"a document id of other characters", server->url(), "a%2Fb", token, 400},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    DocClient client(*server, test.docId, test.token, test.baseUrl);
    EXPECT_EQ(client.refusedStatus(), test.refusedStatus);
    EXPECT_EQ(client.isOpen(), test.refusedStatus == 0);
  }
  // Not an upgrade at all, and a body past the limit refused before it is read.
  EXPECT_EQ(httpRequest("GET", server->url() + "/doc/notes-5?token=" + token).status, 400);
  // No token is sent either, so 413 instead of 401 shows that the size is judged before access.
  EXPECT_EQ(httpRequest("POST", server->url() + "/doc/notes-5", {}, std::string(5 * 1024 * 1024, 'x')).status, 413);

  // Signing out closes that session's sockets only.
  const std::string staying = accessTokenOf(server->signIn("alice@example.com"));
  // Both sockets belong to the same account and the same document and differ only in session, so
  // closing one of them shows that sign-out goes by session.
  DocClient closing(*server, "notes-5", token);
  DocClient open(*server, "notes-5", staying);
  ASSERT_TRUE(closing.isOpen());
  ASSERT_TRUE(open.isOpen());
  ASSERT_EQ(server->call("POST", "/auth/v1/logout", std::nullopt, token).status, 204);
  ASSERT_TRUE(closing.waitClosed());
  EXPECT_EQ(closing.closeCode(), kPolicyViolation);
  // The wait above pumped the context that this socket uses too, so a close that had arrived by
  // then would show here.
  EXPECT_TRUE(open.isOpen());

  // One second more than an hour later the same token is refused, although its session was not
  // signed out.
  server->advanceClock(3601);
  EXPECT_EQ(DocClient(*server, "notes-5", staying).refusedStatus(), 401);
  // Stopped before the log is read, so that everything the server wrote by its end is in the text.
  server->stop();
  const std::string text = log.text();
  // Proves the capture saw the server at all.
  ASSERT_NE(text.find("backend: listening"), std::string::npos) << text;
  // All three tokens were sent in the query of a socket URL, so logging such a URL would put them
  // in this text.
  for (const std::string& secret : {token, leaving, staying}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  server.reset();
  std::filesystem::remove_all(pattern);
}

TEST_F(DocSync, tells_the_others_that_a_closed_sockets_awareness_clients_left) {
  const std::string cursor = R"({"user":{"name":"Linux"},"cursor":null})";
  DocClient leaving(server, "notes-6", alice);
  DocClient staying(server, "notes-6", alice);
  leaving.nextSync(0);
  staying.nextSync(0);
  // One socket can speak for several clients, here 77 and 78.
  leaving.send(awarenessFrame({{77, 3, cursor}, {78, 1, cursor}}));
  EXPECT_EQ(staying.nextAwareness(), (std::vector<Presence>{{77, 3, cursor}, {78, 1, cursor}}));
  // The device behind client 78 reconnected: its new socket speaks for it.
  DocClient reconnected(server, "notes-6", alice);
  reconnected.nextSync(0);
  // A new socket is told the presences that are already known, without asking, after the service's
  // step 1.
  EXPECT_EQ(reconnected.nextAwareness(), (std::vector<Presence>{{77, 3, cursor}, {78, 1, cursor}}));
  // Clock 2 is newer than the 1 sent before, so the entry counts and client 78 now belongs to this
  // socket.
  reconnected.send(awarenessFrame({{78, 2, cursor}}));
  EXPECT_EQ(staying.nextAwareness(), (std::vector<Presence>{{78, 2, cursor}}));
  EXPECT_EQ(leaving.nextAwareness(), (std::vector<Presence>{{78, 2, cursor}}));

  leaving.close();
  // Only 77 is announced as gone, with its clock raised from 3 to 4 and a null state. Client 78
  // was last heard through the other socket, so it stays.
  EXPECT_EQ(staying.nextAwareness(), (std::vector<Presence>{{77, 4, "null"}}));
  EXPECT_EQ(reconnected.nextAwareness(), (std::vector<Presence>{{77, 4, "null"}}));
  reconnected.close();
  // Now 78 leaves as well, its clock going from 2 to 3. The silence checked next shows that no
  // departure is told twice.
  EXPECT_EQ(staying.nextAwareness(), (std::vector<Presence>{{78, 3, "null"}}));
  EXPECT_FALSE(staying.next(200ms).has_value());
}

TEST_F(DocSync, closes_with_1002_on_a_frame_it_cannot_read_and_ignores_text_and_unknown_messages) {
  DocClient writer(server, "notes-7", alice);
  Replica device(11);
  writer.syncInto(device);
  writer.send(updateFrame(device.type("kept")));

  // Text frames and message types it does not know pass without an answer.
  writer.sendText("hello");
  // The first byte is neither 0 for sync nor 1 for awareness. The explicit length keeps the zero
  // at the end in the string.
  writer.send(std::string("\x02\x01\x00", 3));
  writer.send(step1Frame(device.stateVector()));
  // A client that lacks nothing is told so.
  EXPECT_EQ(asText(writer.nextSync(1).payload), std::string("\x00\x00", 2));
  EXPECT_TRUE(writer.isOpen());

  // Each of these frames makes the service close the socket, so each gets a new one. In the third,
  // the length byte 0x0a promises 10 bytes while only two follow.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"an empty frame", ""},
      {"a sync message without its type", std::string("\x00", 1)},
      {"a payload shorter than its length", std::string("\x00\x00\x0a\x01\x02", 5)},
      {"bytes after the payload", updateFrame(Replica(33).type("x")) + std::string("\x00", 1)},
      {"an update the document refuses", updateFrame(std::string("\x05", 1))},
      {"a state vector that does not read", step1Frame(std::string("\x03", 1))},
      {"an awareness state that is no object", awarenessFrame({{5, 1, "[1]"}})},
  };
  for (const auto& [name, frame] : cases) {
    SCOPED_TRACE(name);
    DocClient client(server, "notes-7", alice);
    client.nextSync(0);
    client.send(frame);
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.closeCode(), kProtocolError);
  }

  // A fresh replica shows that no refused frame changed the document. The one with bytes after its
  // payload held a readable "x", which must not have been applied either.
  Replica later(44);
  DocClient reader(server, "notes-7", alice);
  reader.syncInto(later);
  EXPECT_EQ(later.text(), "kept");
}

TEST_F(DocSync, closes_with_1009_past_the_frame_cap_and_refuses_an_update_that_would_pass_the_document_cap) {
  {
    DocClient client(server, "notes-8", alice);
    client.nextSync(0);
    // One byte over 4 MiB. It is filled with the message type that the service otherwise ignores,
    // so the close comes from the size alone.
    client.send(std::string(4 * 1024 * 1024 + 1, '\x02'));
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.closeCode(), kMessageTooBig);
  }

  // Four updates of 3.9 MB fit in 16 MiB; a fifth does not.
  const std::string chunk(3900000, 'x');
  DocClient writer(server, "notes-8", alice);
  Replica device(11);
  writer.syncInto(device);
  DocClient watcher(server, "notes-8", alice);
  watcher.nextSync(0);
  // Each chunk of 3,900,000 bytes stays below the frame cap of 4,194,304. Four of them make
  // 15,600,000, under the document cap of 16,777,216, and a fifth would make 19,500,000.
  for (int i = 0; i < 4; ++i) {
    writer.send(updateFrame(device.type(chunk)));
    // Seeing each update arrive at the watcher proves that it was accepted before the next one is
    // sent.
    ASSERT_EQ(watcher.nextSync(2).messageType, 0) << i;
  }
  writer.send(updateFrame(device.type(chunk)));
  ASSERT_TRUE(writer.waitClosed(30s));
  EXPECT_EQ(writer.closeCode(), kMessageTooBig);
  // The refused update must not reach the other sockets, or their copies would hold text that the
  // service does not keep.
  EXPECT_FALSE(watcher.next(200ms).has_value());

  // The writing device keeps its fifth chunk locally, so what the service stored is read into a
  // fresh replica.
  Replica later(22);
  DocClient reader(server, "notes-8", alice);
  reader.syncInto(later);
  EXPECT_EQ(later.text().size(), 4 * chunk.size());
}

TEST_F(DocSync, keeps_every_update_passed_on_across_a_crash_and_restart) {
  std::string expected;
  {
    DocClient writer(server, "notes-9", alice);
    DocClient watcher(server, "notes-9", alice);
    Replica device(11);
    writer.syncInto(device);
    watcher.nextSync(0);
    // Past the bytes after which updates are merged, and some beyond.
    const std::string line(1000, 'a');
    for (int i = 0; i < 100; ++i) {
      const std::string typed = line + std::to_string(i) + "\n";
      writer.send(updateFrame(device.type(typed)));
      expected += typed;
    }
    // The kill has to wait for all hundred: only an update that the watcher received counts as
    // passed on, and one still under way could rightly be lost.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(watcher.nextSync(2).messageType, 0) << i;
    ASSERT_EQ(device.text(), expected);
    // Passed on means on disk: no shutdown of the server's own comes.
    server.kill();
  }
  server.restart();

  Replica later(22);
  DocClient reader(server, "notes-9", alice);
  // The token was issued before the crash, so the socket opening shows that the session survived
  // as well.
  ASSERT_TRUE(reader.isOpen());
  reader.syncInto(later);
  EXPECT_EQ(later.text(), expected);
  // No load claimed this document before, yet the new one is a joiner, because a document that
  // already has text needs no seed.
  EXPECT_EQ(seedOk("notes-9", "client=c&load=new", alice), (Json{{"role", "joiner"}, {"seeded", true}}));

  // Merged when the last socket closes, and read back whole after that too.
  reader.send(updateFrame(later.type("end")));
  reader.close();
  ASSERT_TRUE(reader.waitClosed());
  // The service has let the document go once the list is empty, so the restart and the read after
  // it start from what closing left on disk.
  EXPECT_EQ(openDocsOnceThey(Json::array()), Json::array());
  server.restart();
  Replica last(33);
  DocClient again(server, "notes-9", alice);
  again.syncInto(last);
  EXPECT_EQ(last.text(), expected + "end");
}

}  // namespace
}  // namespace vessa::backend_test
