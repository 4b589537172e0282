// Two peer processes over the app's QUIC transport and the real native
// library: on 127.0.0.1, and in two network namespaces joined by a veth pair
// where nftables thins or cuts the path. What one process cannot show: the
// handshake, the bytes and the path events crossing a real socket pair, and
// a peer that dies.
//
// Operations the library does not offer yet answer "Not supported by this
// build yet"; a case that meets that answer skips, so it runs as soon as
// the library has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/iroh_peer/namespace_pair.h"
#include "support/iroh_peer/peer_bytes.h"
#include "support/iroh_peer/peer_process.h"

namespace vessa::iroh_peer_test {
namespace {

using namespace std::chrono_literals;
using peer::NamespacePair;
using peer::PeerProcess;
using peer::valueAfter;
using peer::wordsOf;

// Hang guards only: every wait ends on an event of the peer.
constexpr auto kStartLimit = 20s;
constexpr auto kTransferLimit = 150s;
// A dead peer is noticed by the library's idle timeout, well within this.
constexpr auto kIdleLimit = 90s;

constexpr const char* kNotSupported = "Not supported by this build yet";

enum class Path { loopback, namespaces };

// Where the two peers run: both on this host, or the server in namespace
// "a" and the client in "b".
class Scene {
 public:
  explicit Scene(Path path) {
    if (path == Path::namespaces) pair_ = std::make_unique<NamespacePair>();
  }
  std::vector<std::string> server(std::vector<std::string> args) const { return command(0, std::move(args)); }
  std::vector<std::string> client(std::vector<std::string> args) const { return command(1, std::move(args)); }
  NamespacePair& pair() { return *pair_; }
  bool onThisHost() const { return pair_ == nullptr; }

 private:
  std::vector<std::string> command(int side, std::vector<std::string> args) const {
    args.insert(args.begin(), peer::peerProgramBeside());
    return pair_ ? pair_->inside(side, std::move(args)) : args;
  }
  std::unique_ptr<NamespacePair> pair_;
};

// A serving peer, up once it printed its ticket and node id.
struct Server {
  Server(const Scene& scene, std::vector<std::string> flags = {})
      : process([&] {
          std::vector<std::string> args{"serve"};
          args.insert(args.end(), flags.begin(), flags.end());
          return scene.server(args);
        }()) {
    const auto ticketLine = process.waitFor("ticket ", kStartLimit);
    const auto nodeLine = process.waitFor("node ", kStartLimit);
    if (ticketLine) ticket = ticketLine->substr(7);
    if (nodeLine) node = nodeLine->substr(5);
    if (scene.onThisHost()) ticket = onLoopback(ticket);
  }

  // The ticket names the machine's interface addresses; on one host the
  // peers talk over 127.0.0.1 alone, at the port the ticket gives.
  static std::string onLoopback(const std::string& ticket) {
    const std::size_t at = ticket.find('@');
    if (at == std::string::npos) return ticket;
    const std::string first = ticket.substr(at + 1, ticket.find(',', at) - at - 1);
    const std::size_t colon = first.rfind(':');
    if (colon == std::string::npos) return ticket;
    return ticket.substr(0, at) + "@127.0.0.1:" + first.substr(colon + 1);
  }
  bool up() const { return !ticket.empty() && !node.empty(); }

  PeerProcess process;
  std::string ticket;
  std::string node;
};

// The operation a peer was refused as not built yet, if it was.
std::optional<std::string> notBuiltYet(const PeerProcess& process) {
  for (const std::string& line : process.lines()) {
    if (line.find(kNotSupported) == std::string::npos) continue;
    if (line.rfind("failed ", 0) == 0) return "dial";
    if (line.rfind("status ", 0) == 0) return "datagrams";
    if (line.rfind("openBi", 0) == 0 || line.rfind("write", 0) == 0) return "streams";
    return wordsOf(line).front();
  }
  return std::nullopt;
}

#define SKIP_IF_NOT_BUILT(process)                                                              \
  if (const auto missing = notBuiltYet(process)) {                                              \
    GTEST_SKIP() << "needs " << *missing << " in the native library (" << kNotSupported << ")"; \
  }

// Skips a namespace case where namespaces cannot be made.
#define SKIP_WITHOUT_NAMESPACES(path)                                        \
  if ((path) == Path::namespaces) {                                          \
    if (const auto why = NamespacePair::unavailable()) GTEST_SKIP() << *why; \
  }

std::string withAnotherNode(const std::string& ticket) {
  // "vlt1:<64 hex>@...": one digit changed names another key.
  std::string other = ticket;
  const std::size_t first = other.find(':') + 1;
  other[first] = other[first] == '0' ? '1' : '0';
  return other;
}

long long number(const std::optional<std::string>& word) { return word ? std::stoll(*word) : -1; }

// ---- dialling

enum class TicketUsed { own, anotherNode };
enum class Cut { none, allUdp };

struct DialCase {
  const char* name;
  Path path;
  TicketUsed ticket;
  Cut cut;
  // Empty: the dial connects.
  const char* failureKind;
};
void PrintTo(const DialCase& c, std::ostream* os) { *os << c.name; }

class IrohPeerDialTest : public ::testing::TestWithParam<DialCase> {};

TEST_P(IrohPeerDialTest, connects_to_the_node_its_ticket_names_or_fails_with_the_kind) {
  const DialCase& c = GetParam();
  SKIP_WITHOUT_NAMESPACES(c.path);
  Scene scene(c.path);
  Server server(scene);
  ASSERT_TRUE(server.up()) << server.process.transcript();
  if (c.cut == Cut::allUdp) scene.pair().filter(1, "meta l4proto udp drop");
  const std::string ticket = c.ticket == TicketUsed::own ? server.ticket : withAnotherNode(server.ticket);

  PeerProcess dialler(scene.client({"dial", ticket, "--timeout", "3000"}));
  const auto outcome = dialler.waitFor(*c.failureKind ? "failed " : "connected ", kStartLimit);
  SKIP_IF_NOT_BUILT(dialler);
  ASSERT_TRUE(outcome) << dialler.transcript();

  if (*c.failureKind) {
    EXPECT_EQ(wordsOf(*outcome).at(1), c.failureKind) << *outcome;
    EXPECT_EQ(dialler.wait(kStartLimit), 1);
    server.process.closeInput();
    server.process.wait(kStartLimit);
    for (const std::string& line : server.process.lines()) {
      EXPECT_NE(line.rfind("stream accepted", 0), 0u) << "a stream before the node was checked";
    }
    return;
  }
  ASSERT_EQ(server.ticket.rfind("vlt1:" + server.node + "@", 0), 0u) << "the ticket names its node: " << server.ticket;
  EXPECT_EQ(wordsOf(*outcome).at(1), server.node) << *outcome;
  EXPECT_EQ(valueAfter(*outcome, "state"), "directReady") << *outcome;
  EXPECT_GT(number(valueAfter(*outcome, "connect_us")), 0) << *outcome;
  EXPECT_GT(number(valueAfter(*outcome, "direct_us")), 0) << *outcome;
  EXPECT_GE(number(valueAfter(*outcome, "resolve_us")), 0) << *outcome;

  // The acceptor names the dialler by the dialler's own key.
  const auto accepted = server.process.waitFor("accepted ", kStartLimit);
  ASSERT_TRUE(accepted) << server.process.transcript();
  const auto local = std::find_if(dialler.lines().begin(), dialler.lines().end(),
                                  [](const std::string& line) { return line.rfind("local ", 0) == 0; });
  ASSERT_NE(local, dialler.lines().end()) << dialler.transcript();
  EXPECT_EQ(accepted->substr(9), local->substr(6));

  // Closed by the dialler, the connection's events end in closed at the acceptor.
  dialler.closeInput();
  EXPECT_EQ(dialler.wait(kStartLimit), 0) << dialler.transcript();
  EXPECT_TRUE(server.process.waitFor("event closed", kIdleLimit)) << server.process.transcript();
}

INSTANTIATE_TEST_SUITE_P(Cases, IrohPeerDialTest, ::testing::Values(
  DialCase{"by_its_ticket_on_loopback", Path::loopback, TicketUsed::own, Cut::none, ""},
  DialCase{"by_its_ticket_across_namespaces", Path::namespaces, TicketUsed::own, Cut::none, ""},
  DialCase{"a_ticket_naming_another_node_fails_before_any_stream", Path::loopback, TicketUsed::anotherNode,
           Cut::none, "authRejected"},
  DialCase{"all_udp_dropped_fails_with_path_timeout", Path::namespaces, TicketUsed::own, Cut::allUdp,
           "pathTimeout"}),
  [](const auto& info) { return std::string(info.param.name); });

// ---- one stream, echoed

struct EchoCase {
  const char* name;
  Path path;
  int mebibytes;
  // nftables statement on both directions of the client's side; empty: none.
  const char* loss;
};
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class IrohPeerEchoTest : public ::testing::TestWithParam<EchoCase> {};

TEST_P(IrohPeerEchoTest, every_byte_comes_back_in_order) {
  const EchoCase& c = GetParam();
  SKIP_WITHOUT_NAMESPACES(c.path);
  Scene scene(c.path);
  Server server(scene);
  ASSERT_TRUE(server.up()) << server.process.transcript();
  if (*c.loss) scene.pair().filter(1, c.loss);

  PeerProcess client(scene.client({"echo", server.ticket, std::to_string(c.mebibytes)}));
  const auto digests = client.waitFor("sha ", kTransferLimit);
  SKIP_IF_NOT_BUILT(client);
  ASSERT_TRUE(digests) << client.transcript() << server.process.transcript();
  const std::vector<std::string> words = wordsOf(*digests);
  ASSERT_EQ(words.size(), 4u) << *digests;
  EXPECT_EQ(words[1], words[2]) << "the echo differs from what was sent";
  EXPECT_EQ(words[3], std::to_string(static_cast<long long>(c.mebibytes) << 20));
  EXPECT_EQ(client.wait(kStartLimit), 0) << client.transcript();
  const auto echoed = server.process.waitFor("echoed ", kStartLimit);
  ASSERT_TRUE(echoed) << server.process.transcript();
  EXPECT_EQ(*echoed, "echoed " + words[3]);
}

INSTANTIATE_TEST_SUITE_P(Cases, IrohPeerEchoTest, ::testing::Values(
  EchoCase{"sixteen_mib_on_loopback", Path::loopback, 16, ""},
  EchoCase{"a_hundred_mib_across_namespaces", Path::namespaces, 100, ""},
  EchoCase{"a_hundred_mib_with_five_percent_of_packets_dropped", Path::namespaces, 100,
           "numgen random mod 100 < 5 drop"}),
  [](const auto& info) { return std::string(info.param.name); });

// ---- a reader that grants nothing

TEST(IrohPeerStallTest, a_reader_that_grants_nothing_stops_the_writer_after_a_bounded_amount) {
  constexpr long long kWritten = 64;                   // MiB the writer tries to send
  constexpr long long kAcceptedBound = 4ll << 20;      // window plus send buffer, with room
  constexpr long long kResidentGrowthKib = 32 * 1024;  // far below what was offered
  Scene scene(Path::loopback);
  Server server(scene, {"--pause-reads"});
  ASSERT_TRUE(server.up()) << server.process.transcript();
  const long serverBefore = peer::residentKib(std::to_string(server.process.pid()));

  PeerProcess writer(scene.client({"stall", server.ticket, std::to_string(kWritten)}));
  const auto before = writer.waitFor("rss_kib ", kStartLimit);
  SKIP_IF_NOT_BUILT(writer);
  ASSERT_TRUE(before) << writer.transcript();
  const auto stalled = writer.waitFor("stalled ", kTransferLimit);
  ASSERT_TRUE(stalled) << writer.transcript();
  const auto after = writer.waitFor("rss_kib ", kStartLimit);
  ASSERT_TRUE(after) << writer.transcript();

  EXPECT_GT(number(wordsOf(*stalled).at(1)), 0) << "nothing was accepted at all";
  EXPECT_LT(number(wordsOf(*stalled).at(1)), kAcceptedBound) << *stalled;
  EXPECT_LT(number(wordsOf(*after).at(1)) - number(wordsOf(*before).at(1)), kResidentGrowthKib);
  const long serverAfter = peer::residentKib(std::to_string(server.process.pid()));
  EXPECT_LT(serverAfter - serverBefore, kResidentGrowthKib);
  // The first chunk needs no credit; nothing after it came.
  const auto paused = server.process.waitFor("reads paused after ", kStartLimit);
  ASSERT_TRUE(paused) << server.process.transcript();
  EXPECT_LE(number(wordsOf(*paused).at(3)), 64 * 1024) << *paused;
}

// ---- the peer goes away

struct GoneCase {
  const char* name;
  // The server ends as the app does, its library closing what is open at
  // exit; else it is killed.
  bool endsAsTheAppDoes;
  std::vector<std::string> lastEvents;
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class IrohPeerGoneTest : public ::testing::TestWithParam<GoneCase> {};

// A peer that ended says so on the way out, so the dialler hears "closed"
// at once rather than "failed" at its idle timeout, and can move on to the
// peer's next endpoint.
TEST_P(IrohPeerGoneTest, a_peer_that_goes_ends_the_diallers_connection) {
  const GoneCase& c = GetParam();
  Scene scene(Path::loopback);
  Server server(scene, c.endsAsTheAppDoes ? std::vector<std::string>{"--leave-at-input-end"} : std::vector<std::string>{});
  ASSERT_TRUE(server.up()) << server.process.transcript();
  PeerProcess dialler(scene.client({"dial", server.ticket}));
  const auto connected = dialler.waitFor("connected ", kStartLimit);
  SKIP_IF_NOT_BUILT(dialler);
  ASSERT_TRUE(connected) << dialler.transcript();
  ASSERT_TRUE(server.process.waitFor("accepted ", kStartLimit)) << server.process.transcript();

  if (c.endsAsTheAppDoes) {
    server.process.closeInput();
    EXPECT_EQ(server.process.wait(kStartLimit), 0) << server.process.transcript();
  } else {
    server.process.kill();
  }
  // The dialler leaves once its events end; its last state tells how.
  EXPECT_EQ(dialler.wait(kIdleLimit), 0) << dialler.transcript();
  std::string last;
  for (const std::string& line : dialler.lines()) {
    if (line.rfind("event ", 0) == 0) last = line;
  }
  EXPECT_NE(std::find(c.lastEvents.begin(), c.lastEvents.end(), last), c.lastEvents.end()) << dialler.transcript();
}

INSTANTIATE_TEST_SUITE_P(Cases, IrohPeerGoneTest, ::testing::Values(
    GoneCase{"ended as the app ends", true, {"event closed"}},
    GoneCase{"killed", false, {"event closed", "event failed"}}));

struct CloseCase {
  const char* name;
  bool withConnection;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class IrohPeerCloseEndpointTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(IrohPeerCloseEndpointTest, closing_the_endpoint_ends_its_accept_stream) {
  Scene scene(Path::loopback);
  Server server(scene);
  ASSERT_TRUE(server.up()) << server.process.transcript();
  std::optional<PeerProcess> dialler;
  if (GetParam().withConnection) {
    dialler.emplace(scene.client({"dial", server.ticket}));
    const auto connected = dialler->waitFor("connected ", kStartLimit);
    SKIP_IF_NOT_BUILT(*dialler);
    ASSERT_TRUE(connected) << dialler->transcript();
    ASSERT_TRUE(server.process.waitFor("accepted ", kStartLimit)) << server.process.transcript();
  }

  server.process.closeInput();
  EXPECT_EQ(server.process.wait(kStartLimit), 0) << server.process.transcript();
  const std::vector<std::string>& lines = server.process.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "endpoint closed"), lines.end()) << server.process.transcript();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "accepts ended"), lines.end()) << server.process.transcript();
  if (dialler) {
    // Its connections close with it, and the dialler hears of it.
    EXPECT_EQ(dialler->wait(kIdleLimit), 0) << dialler->transcript();
    const std::vector<std::string>& events = dialler->lines();
    EXPECT_TRUE(std::find(events.begin(), events.end(), "event closed") != events.end() ||
                std::find(events.begin(), events.end(), "event failed") != events.end())
        << dialler->transcript();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IrohPeerCloseEndpointTest, ::testing::Values(
  CloseCase{"with_no_connection", false},
  CloseCase{"with_a_connected_dialler", true}),
  [](const auto& info) { return std::string(info.param.name); });

// ---- datagrams

TEST(IrohPeerDatagramTest, come_back_in_order_and_one_too_large_fails_in_the_status) {
  constexpr int kCount = 20;
  Scene scene(Path::loopback);
  Server server(scene);
  ASSERT_TRUE(server.up()) << server.process.transcript();
  PeerProcess sender(scene.client({"datagrams", server.ticket, std::to_string(kCount), "200"}));
  const auto received = sender.waitFor("received ", kTransferLimit);
  SKIP_IF_NOT_BUILT(sender);
  ASSERT_TRUE(received) << sender.transcript();

  long long dropped = 0;
  int statuses = 0;
  bool oversizeFailed = false;
  for (const std::string& line : sender.lines()) {
    if (line.rfind("status ", 0) != 0) continue;
    ++statuses;
    const std::string label = wordsOf(line).at(1);
    const long long now = number(valueAfter(line, "dropped"));
    EXPECT_GE(now, dropped) << "the drop count fell: " << line;
    dropped = now;
    const bool failed = valueAfter(line, "failure") != "-";
    if (label == "oversize") {
      oversizeFailed = failed;
    } else {
      EXPECT_FALSE(failed) << line;
      EXPECT_GT(number(valueAfter(line, "max")), 200) << line;
    }
  }
  EXPECT_EQ(statuses, kCount + 2) << sender.transcript();  // the initial one, each datagram, the oversize one
  EXPECT_TRUE(oversizeFailed) << sender.transcript();
  std::string inOrder;
  for (int i = 0; i < kCount; ++i) inOrder += (i ? "," : "") + std::to_string(i);
  EXPECT_EQ(*received, "received " + std::to_string(kCount) + " " + inOrder);
  EXPECT_EQ(sender.wait(kStartLimit), 0) << sender.transcript();
}

#undef SKIP_IF_NOT_BUILT
#undef SKIP_WITHOUT_NAMESPACES

}  // namespace
}  // namespace vessa::iroh_peer_test
