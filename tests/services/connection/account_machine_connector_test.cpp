/*
 * Runs AccountMachineConnector against loopback servers (an sshd, silent or hanging-up listeners,
 * a closed port) while it ranks addresses that look like LAN or tailnet ones. Fixtures build the
 * connector's inputs as callbacks, which lead each address to a loopback port and note in shared
 * members what the connector did. A test starts one attempt, pumps the loop until its future
 * completes, then checks the result, the channel, the recorded addresses and the diagnostics. The
 * callbacks hold references to the fixture or to test locals, so those must outlive the connector.
 * Members keep their values between attempts, so loops over cases reset what they check.
 */
#include "services/connection/account_machine_connector.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "domain/devices/device_keys.h"
#include "services/connection/account_relay_health.h"
#include "services/connection/connection_diagnostics.h"
#include "services/connection/reachability_probe.h"
#include "services/connection/preboot_unlock.h"
#include "services/reachable/app_auth_connect.h"
#include "services/reachable/reachable_listener_host.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/closed_port.h"
#include "support/loop_test.h"
#include "support/password_ssh_server.h"
#include "support/real_time_run.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::SshdFixture;

// The name the host key is pinned under instead of an address, so one pin can serve every route to
// the machine; the pin test looks for it at the start of the known_hosts line.
constexpr const char* kPinName = "0b7e6f7a-3c2d-4e5f-8a9b-1c2d3e4f5a6b";

// Takes the port in host byte order. Port 0 asks the kernel for a free port when the address is
// bound.
sockaddr_in loopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Accepts TCP on 127.0.0.1 and never says a word (or, hanging up, closes
// each connection at once); tells how many of its connections the client
// still holds open.
class MuteListener {
 public:
  // Binds and listens before the thread starts, so a client can connect as soon as the constructor
  // returns: the kernel queues connections until the acceptor takes them.
  explicit MuteListener(bool hangUp = false) : hangUp_(hangUp) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopbackAddress(0);
    socklen_t length = sizeof(address);
    // The calls run left to right and stop at the first failure, so getsockname asks only about a
    // bound, listening socket. It overwrites the port 0 in address with the port the kernel chose.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the mute listener could not listen on 127.0.0.1");
    }
    // Set before the thread exists and never changed afterwards, which is why port() can read it
    // without the lock.
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      while (true) {
        // Blocks without holding the mutex, so accepted() and open() stay callable while no client
        // comes. A failed accept ends the thread; the destructor brings that about on purpose.
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        ++accepted_;
        // A descriptor closed here is not stored, so the destructor does not close it a second
        // time and open() stays 0 for a listener that hangs up. It still counts as accepted.
        if (hangUp_) {
          close(fd);
        } else {
          connections_.push_back(fd);
        }
      }
    });
  }
  // The order matters. shutdown wakes the blocked accept4 so that join can return; after join
  // nothing else touches connections_, so the last loop needs no lock. Closing listener_ before
  // the join could let its number be reused while the acceptor still passes it to accept4.
  ~MuteListener() {
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    close(listener_);
    for (int fd : connections_) close(fd);
  }

  int port() const { return port_; }
  int accepted() {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  // Connections whose client end has not closed (what the client sent, such
  // as its SSH banner, is read and dropped).
  int open() {
    std::lock_guard lock(mutex_);
    int count = 0;
    // Ended connections stay in the list with their descriptor open until the destructor. A later
    // call finds them ended again, so the count can be polled.
    for (int fd : connections_) {
      char buffer[512];
      ssize_t got = 0;
      // Reads until nothing is waiting, because the end of a stream shows only after the bytes
      // before it are consumed. If a client sent a banner and closed, the first recv returns the
      // banner and the next returns 0.
      while ((got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0) {
      }
      // EAGAIN or EWOULDBLOCK means the client is still there but quiet. Zero is an orderly close,
      // and other errors, such as a reset, count as ended too.
      const bool ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
      if (!ended) ++count;
    }
    return count;
  }

 private:
  bool hangUp_;
  int listener_ = -1;
  int port_ = 0;
  // Started in the constructor body, when the members declared below it, which the thread uses,
  // are already built.
  std::thread acceptor_;
  // Guards accepted_ and connections_, which the acceptor thread writes while the test thread
  // reads them. The other members are set before the thread starts and keep their value while it
  // runs.
  std::mutex mutex_;
  int accepted_ = 0;
  std::vector<int> connections_;
};

// What an address leads to. The values fail at different depths: refused already fails the probe,
// hangUp passes the probe and fails the login, and mute takes the connection and leaves the client
// waiting.
enum class Endpoint { sshd, mute, refused, hangUp };

struct Route {
  std::string address;
  Endpoint endpoint;
};

// Holds the servers and collects what the connector reports. Several connectors may run one after
// another in a test and share the channel, the host key files and the records.
class AccountMachineConnectorTest : public test::LoopTest {
 protected:
  // Both paths lie in the test's own directory, so a pin written by one connector is found by the
  // next one in the same test, but not by another test.
  HostKeyFiles hostKeys() const { return {dir_.path() / "ssh" / "known_hosts", dir_.path() / "app" / "known_hosts"}; }

  // Connector inputs whose probe dials the endpoint each address stands for
  // on 127.0.0.1, so that LAN and tailnet addresses can both be raced here.
  AccountMachineConnectorInputs inputsFor(std::vector<Route> routes, std::vector<Route> known = {}) {
    // Entries are added or overwritten, never removed. An address in both lists gets the endpoint
    // given in known, and a later call can give the same address a new endpoint.
    for (const auto& route : routes) endpointOf_[route.address] = route.endpoint;
    for (const auto& route : known) endpointOf_[route.address] = route.endpoint;
    AccountMachineConnectorInputs inputs;
    inputs.machineId = "machine-1";
    inputs.channel = channel_;
    AccountMachineRouteInputs route;
    for (const auto& entry : routes) route.addresses.push_back(entry.address);
    route.sshPort = 22;
    // Tests whose routes never reach a login can run without sshd_, and then any user name will
    // do.
    route.sshUsername = sshd_ ? sshd_->user() : "nobody";
    // Captured by value, so the inputs own their route. Tests that need another route call
    // routeInputs(), change the copy they get and install a new callback.
    inputs.routeInputs = [route] { return std::optional(route); };
    std::vector<DirectAddressEntry> knownEntries;
    // Every entry gets the same instant, so no known address counts as fresher than another.
    for (const auto& entry : known) knownEntries.push_back({entry.address, Instant::fromMicrosecondsSinceEpoch(0, true)});
    inputs.knownDirectAddresses = [knownEntries] { return knownEntries; };
    // The connector must ask for port 22 as published, although the dial goes to a loopback port.
    // An address the test never declared makes at() throw instead of reaching a real network.
    inputs.probe = [this](std::string address, int port, Duration limit) {
      EXPECT_EQ(port, 22);
      // Noted at the call, before the probe can finish, and on the loop's clock, so the
      // differences between entries are the gaps between starts.
      probeStarts_.emplace_back(address, clock().monotonicNow());
      return probeReachable("127.0.0.1", portFor(endpointOf_.at(address)), limit);
    };
    // Each set of inputs gets a new SSH connector over the same two files, so what a later one
    // knows of a host key comes from disk.
    inputs.sshConnector = std::make_shared<SshSessionConnector>(hostKeys());
    // Reads the member at the time of the call, so a test chooses between a published fingerprint
    // and a pin by assigning hostKey_ before it connects.
    inputs.hostKey = [this] { return hostKey_; };
    // Finds no further addresses and only counts its runs, so recorded_ can hold nothing but
    // addresses that won a connect.
    inputs.discoverHostAddresses = [this](std::shared_ptr<SshHandle>) -> Task<std::vector<std::string>> {
      ++discoveries_;
      co_return std::vector<std::string>{};
    };
    inputs.recordDirectAddress = [this](std::string address) { recorded_.push_back(std::move(address)); };
    // Copies the pointer. A test that wants a new log must assign diagnostics_ before it calls
    // inputsFor.
    inputs.diagnostics = diagnostics_;
    return inputs;
  }

  // Endpoint::sshd dereferences sshd_, so a test must create the server before such an address is
  // probed. The refused value leaves the switch and takes the return at the end.
  int portFor(Endpoint endpoint) {
    switch (endpoint) {
      case Endpoint::sshd:
        return sshd_->port();
      case Endpoint::mute:
        return mute_.port();
      case Endpoint::hangUp:
        return hangUp_.port();
      case Endpoint::refused:
        break;
    }
    return refusedPort_;
  }

  // The id equals the machineId in the inputs. Key authentication matches the private key that
  // connectOnce hands over.
  HostConfig machineHost() const {
    HostConfig host;
    host.id = "machine-1";
    host.name = "Studio";
    host.auth = HostAuth::key;
    return host;
  }

  // Runs one connect with the loop clock following real time, since the
  // stagger and grace timers race real logins.
  Future<std::shared_ptr<SshHandle>> connectOnce(AccountMachineConnector& connector) {
    // The key is empty when there is no sshd; those tests end at a refused port, at a hang-up or
    // before any dial. If 40 seconds run out the expectation fails, and the future is returned
    // incomplete.
    auto future = connector.connect(machineHost(), sshd_ ? sshd_->privateKey() : "").start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }, std::chrono::seconds(40)));
    return future;
  }

  std::optional<MonoTime> probeStartOf(const std::string& address) const {
    for (const auto& [probed, at] : probeStarts_) {
      if (probed == address) return at;
    }
    return std::nullopt;
  }

  test::TempDir dir_;
  // Null until a test creates it, since sshd may not be installed; tests that need it skip
  // themselves first.
  std::unique_ptr<SshdFixture> sshd_;
  MuteListener mute_;
  MuteListener hangUp_{true};
  // One closed port, picked once per fixture; all refused addresses lead to it.
  int refusedPort_ = test::closedLoopbackPort();
  std::map<std::string, Endpoint> endpointOf_;
  std::shared_ptr<ChannelNotifier> channel_ = std::make_shared<ChannelNotifier>(std::nullopt);
  std::shared_ptr<ConnectionDiagnostics> diagnostics_ = std::make_shared<ConnectionDiagnostics>();
  // No published fingerprint, so the key is trusted on first use and pinned under kPinName.
  AccountMachineHostKey hostKey_{std::nullopt, kPinName};
  // Address and start time of each probe, in the order the connector made them.
  std::vector<std::pair<std::string, MonoTime>> probeStarts_;
  std::vector<std::string> recorded_;
  int discoveries_ = 0;
};

// One race and what must come of it. Fields left out of a case keep their default, and the default
// turns the matching check off or makes it hold trivially.
struct RaceCase {
  const char* name;
  std::vector<Route> routes;
  std::vector<Route> known;
  // The one address that must end up in recorded_, and it must be there exactly once.
  std::string winner;
  ConnectionChannel channel;
  // Addresses probed, in order; empty to skip the check.
  std::vector<std::string> probed;
  // When the second candidate's probe started after the first one's.
  std::optional<Duration> secondStartsBefore;
  std::optional<Duration> secondStartsNoEarlierThan;
  // The whole connect took at least this much loop time.
  Duration atLeast{0};
};

// Two timers are at work. The stagger delays the next candidate while the one before it is
// undecided, and the grace holds back a tailnet login so that a LAN login can still overtake it.
TEST_F(AccountMachineConnectorTest, races_routes_and_keeps_only_the_winner) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  sshd_ = std::make_unique<SshdFixture>();
  // The gaps show the stagger: after a refused first address the second probe must start in under
  // 300 ms, after a mute one no sooner than 300 ms. The grace shows in the VPN case with a hanging
  // LAN, where the connect must take at least 1 s although the tailnet address reaches a working
  // sshd.
  const RaceCase cases[] = {
      {"first address answers", {{"192.168.1.20", Endpoint::sshd}, {"192.168.1.21", Endpoint::mute}}, {},
       "192.168.1.20", ConnectionChannel::lan},
      {"first refused, second starts at once",
       {{"192.168.1.20", Endpoint::refused}, {"192.168.1.21", Endpoint::sshd}}, {}, "192.168.1.21",
       ConnectionChannel::lan, {"192.168.1.20", "192.168.1.21"}, milliseconds(300)},
      {"first never speaks, second starts after the stagger",
       {{"192.168.1.20", Endpoint::mute}, {"192.168.1.21", Endpoint::sshd}}, {}, "192.168.1.21",
       ConnectionChannel::lan, {"192.168.1.20", "192.168.1.21"}, std::nullopt, milliseconds(300)},
      {"LAN beats a VPN login inside the grace",
       {{"100.64.0.5", Endpoint::sshd}, {"192.168.1.21", Endpoint::sshd}}, {}, "192.168.1.21",
       ConnectionChannel::lan},
      {"VPN wins after the grace while LAN hangs",
       {{"100.64.0.5", Endpoint::sshd}, {"192.168.1.21", Endpoint::mute}}, {}, "100.64.0.5",
       ConnectionChannel::tailscale, {"100.64.0.5", "192.168.1.21"}, std::nullopt, std::nullopt, seconds(1)},
      {"known direct addresses follow, without repeats",
       {{"192.168.1.20", Endpoint::refused}}, {{"10.0.0.7", Endpoint::sshd}, {"192.168.1.20", Endpoint::refused}},
       "10.0.0.7", ConnectionChannel::lan, {"192.168.1.20", "10.0.0.7"}},
  };
  for (const auto& race : cases) {
    SCOPED_TRACE(race.name);
    // The fixture outlives each case. Without these resets the first four cases, which all end on
    // lan, could pass on a channel left by the one before.
    probeStarts_.clear();
    recorded_.clear();
    discoveries_ = 0;
    channel_->setValue(std::nullopt);
    AccountMachineConnector connector(inputsFor(race.routes, race.known));
    // Loop time follows real time here, so the difference covers the real logins as well as the
    // timers.
    const auto began = clock().monotonicNow();
    auto connected = connectOnce(connector);
    ASSERT_FALSE(connected.hasError()) << errorMessage(connected.error());
    const auto took = clock().monotonicNow() - began;
    auto handle = connected.value();
    // A command that answers shows that the returned handle is a live login, not one that was
    // closed along with the losers.
    EXPECT_EQ(run(handle->run("echo in")), "in\n");
    EXPECT_EQ(recorded_, std::vector<std::string>{race.winner});
    EXPECT_EQ(channel_->value(), race.channel);
    EXPECT_GE(took, race.atLeast);
    if (!race.probed.empty()) {
      std::vector<std::string> probed;
      for (const auto& [address, at] : probeStarts_) probed.push_back(address);
      EXPECT_EQ(probed, race.probed);
    }
    if (race.secondStartsBefore || race.secondStartsNoEarlierThan) {
      // Must stop the test, since the next line indexes the second entry.
      ASSERT_GE(probeStarts_.size(), 2u);
      const auto gap = probeStarts_[1].second - probeStarts_[0].second;
      if (race.secondStartsBefore) EXPECT_LT(gap, *race.secondStartsBefore);
      if (race.secondStartsNoEarlierThan) EXPECT_GE(gap, *race.secondStartsNoEarlierThan);
    }
    // Losers let go of their sockets; the discovery for later attempts runs once.
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return mute_.open() == 0 && discoveries_ == 1; },
                                       std::chrono::seconds(10)))
        << mute_.open() << " silent connections still open";
    handle->close();
  }
}

// Needs no sshd, since no route here gets as far as a login. The error message names an address,
// but the exported diagnostics must contain none.
TEST_F(AccountMachineConnectorTest, all_routes_failing_report_the_furthest_best_ranked_error_without_addresses) {
  AccountMachineConnector connector(inputsFor({{"192.168.1.20", Endpoint::refused},
                                               {"192.168.1.21", Endpoint::hangUp},
                                               {"100.64.0.9", Endpoint::hangUp}}));
  auto failed = connectOnce(connector);
  ASSERT_TRUE(failed.hasError());
  // A failed login beats a refused probe; of two failed logins the better
  // ranked one speaks.
  const auto message = errorMessage(failed.error());
  EXPECT_NE(message.find("192.168.1.21"), std::string::npos) << message;
  EXPECT_TRUE(recorded_.empty());
  EXPECT_EQ(channel_->value(), std::nullopt);

  const auto events = diagnostics_->snapshot();
  // With at least two events, the front and back checked below are different entries.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().stage, ConnectionDiagnosticStage::candidates);
  // Candidates are described by kind, source and port but not by address, so the two LAN entries
  // look the same.
  EXPECT_EQ(events.front().candidates,
            (std::vector<ConnectionDiagnosticCandidate>{{"lan", "ssh", "presence_lan", 22},
                                                        {"lan", "ssh", "presence_lan", 22},
                                                        {"tailscale", "ssh", "presence_tailscale", 22}}));
  EXPECT_EQ(events.back().stage, ConnectionDiagnosticStage::fail);
  // Per candidate: probe, then (when reachable) probeOk, dial, and its failure.
  std::map<std::int64_t, std::vector<ConnectionDiagnosticStage>> stagesOf;
  // Candidates may overlap in time, so the order across all events is not fixed. Grouped by rank,
  // each candidate's own steps are in a fixed order; events without a rank are left out.
  for (const auto& event : events) {
    if (event.details.contains("rank")) stagesOf[event.details["rank"].get<std::int64_t>()].push_back(event.stage);
  }
  using S = ConnectionDiagnosticStage;
  // The start and the failure of a step carry the same stage, hence the pairs. Rank 0 ends in its
  // probe, while ranks 1 and 2 pass the probe and end in the dial.
  EXPECT_EQ(stagesOf[0], (std::vector<S>{S::probe, S::probe}));
  EXPECT_EQ(stagesOf[1], (std::vector<S>{S::probe, S::probeOk, S::dial, S::dial}));
  EXPECT_EQ(stagesOf[2], (std::vector<S>{S::probe, S::probeOk, S::dial, S::dial}));
  const auto exported = diagnostics_->exportText();
  for (const char* address : {"192.168.", "100.64.", "127.0.0.1"}) {
    EXPECT_EQ(exported.find(address), std::string::npos) << exported;
  }
}

// Tells apart two states that both leave nothing to dial: route details that have not arrived
// (nullopt) and details that arrived but list no address.
TEST_F(AccountMachineConnectorTest, refuses_without_routes_and_without_candidates) {
  struct Case {
    const char* name;
    bool routeInputs;
    std::string message;
  };
  for (const auto& check : {Case{"details still awaited", false, "Waiting for a trusted device to share connection details"},
                            Case{"nothing to dial", true, "No route to this machine"}}) {
    SCOPED_TRACE(check.name);
    auto inputs = inputsFor({});
    // inputsFor({}) already provides details with an empty list, so only the first case has to
    // replace them.
    if (!check.routeInputs) inputs.routeInputs = [] { return std::optional<AccountMachineRouteInputs>(); };
    AccountMachineConnector connector(std::move(inputs));
    auto failed = connectOnce(connector);
    ASSERT_TRUE(failed.hasError());
    EXPECT_NE(errorMessage(failed.error()).find(check.message), std::string::npos) << errorMessage(failed.error());
  }
}

// Both attempts go through one connector, because it is the connector that remembers the previous
// id. A failed attempt counts as a previous one too.
TEST_F(AccountMachineConnectorTest, each_attempt_reports_its_id_the_previous_one_and_the_trigger) {
  std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> started;
  auto inputs = inputsFor({{"192.168.1.20", Endpoint::refused}});
  inputs.telemetry = [&](std::string id, std::optional<std::string> previous, std::string trigger) {
    started.emplace_back(std::move(id), std::move(previous), std::move(trigger));
    // The null pointer means this attempt has no telemetry; it must run to its normal failure all
    // the same.
    return std::shared_ptr<ConnectionAttemptTelemetry>();
  };
  AccountMachineConnector connector(std::move(inputs));
  EXPECT_TRUE(connectOnce(connector).error());
  EXPECT_TRUE(connectOnce(connector).error());
  ASSERT_EQ(started.size(), 2u);
  // With ids A and B, the calls are (A, none, manual) and then (B, A, reconnect).
  EXPECT_EQ(std::get<1>(started[0]), std::nullopt);
  EXPECT_EQ(std::get<2>(started[0]), "manual");
  EXPECT_EQ(std::get<1>(started[1]), std::get<0>(started[0]));
  EXPECT_EQ(std::get<2>(started[1]), "reconnect");
  EXPECT_NE(std::get<0>(started[0]), std::get<0>(started[1]));
}

// What the connector handed one attempt's telemetry; a record may be made
// to fail at the given event.
class RecordingTelemetry final : public ConnectionAttemptTelemetry {
 public:
  explicit RecordingTelemetry(std::optional<std::size_t> failAtEvent) : failAtEvent_(failAtEvent) {}

  // Stores the event before throwing, so with a limit of 2 the second event is kept and then
  // refused. The test is for equality, so later events would be stored without a throw; a list
  // that stays at 2 shows that nothing more was sent.
  void record(const ConnectionDiagnosticEvent& event) override {
    events.push_back(event);
    if (failAtEvent_ && events.size() == *failAtEvent_) throw StateError("the collector refused the event");
  }
  // Kept as a list rather than a flag, so that a second finish would show. An empty winner means
  // that the attempt failed.
  void finishOnce(const std::optional<ConnectionDiagnosticCandidate>& winner) override { finishes.push_back(winner); }
  void discard() override { ++discards; }

  std::vector<ConnectionDiagnosticEvent> events;
  std::vector<std::optional<ConnectionDiagnosticCandidate>> finishes;
  int discards = 0;

 private:
  std::optional<std::size_t> failAtEvent_;
};

using StageResult = std::pair<ConnectionDiagnosticStage, ConnectionDiagnosticResult>;
// Reduces events to stage and result, so that the telemetry's list and the connector's log can be
// compared step by step without the remaining fields.
std::vector<StageResult> stagesOf(const std::vector<ConnectionDiagnosticEvent>& events) {
  std::vector<StageResult> stages;
  for (const auto& event : events) stages.emplace_back(event.stage, event.result);
  return stages;
}

// Telemetry must not change the outcome of an attempt: a collector that throws is dropped, while
// the connect and the connector's log carry on.
TEST_F(AccountMachineConnectorTest, an_attempt_with_telemetry_records_into_its_own_log_and_ends_it_once) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  sshd_ = std::make_unique<SshdFixture>();
  struct Case {
    const char* name;
    std::vector<Route> routes;
    std::optional<std::size_t> failAtEvent;
    bool connects;
    // Each finishOnce's winner; a discarded attempt is never finished.
    std::vector<std::optional<ConnectionDiagnosticCandidate>> finishes;
    int discards;
  };
  const ConnectionDiagnosticCandidate second{"lan", "ssh", "presence_lan", 22};
  // In the last case the throw at event 2 must give one discard and no finish, yet the connect
  // still succeeds. The other two each give one finish, with the winner or with none.
  const Case cases[] = {
      {"the second address wins", {{"192.168.1.20", Endpoint::refused}, {"192.168.1.21", Endpoint::sshd}},
       std::nullopt, true, {second}, 0},
      {"every route fails", {{"192.168.1.20", Endpoint::refused}, {"100.64.0.9", Endpoint::hangUp}}, std::nullopt,
       false, {std::nullopt}, 0},
      {"a record that throws discards, the attempt goes on",
       {{"192.168.1.20", Endpoint::refused}, {"192.168.1.21", Endpoint::sshd}}, 2, true, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new log for each case, so that its first event belongs to this attempt. It has to be
    // replaced before inputsFor copies the pointer.
    diagnostics_ = std::make_shared<ConnectionDiagnostics>();
    auto telemetry = std::make_shared<RecordingTelemetry>(c.failAtEvent);
    auto inputs = inputsFor(c.routes);
    inputs.telemetry = [telemetry](std::string, std::optional<std::string>, std::string) { return telemetry; };
    // Code inside the attempt finds the attempt's log, not the connector's.
    std::vector<ConnectionDiagnostics*> currentLogs;
    // Wraps the fixture's probe; the capture copies the old callback before the assignment
    // replaces it. The noted log pointers are only compared later, never followed, since an
    // attempt's log need not outlive the attempt.
    inputs.probe = [&currentLogs, dial = inputs.probe](std::string address, int port, Duration limit) {
      currentLogs.push_back(ConnectionDiagnostics::current());
      return dial(std::move(address), port, limit);
    };
    AccountMachineConnector connector(std::move(inputs));
    auto connected = connectOnce(connector);
    ASSERT_EQ(!connected.hasError(), c.connects) << (connected.hasError() ? errorMessage(connected.error()) : "");
    if (c.connects) {
      connected.value()->close();
    } else {
      // The attempt fails with the race's own error.
      const auto message = errorMessage(connected.error());
      // The LAN address was refused at the probe and the tailnet one failed at the login, so the
      // tailnet error speaks although it ranks lower.
      EXPECT_NE(message.find("100.64.0.9"), std::string::npos) << message;
    }

    EXPECT_EQ(telemetry->finishes, c.finishes);
    EXPECT_EQ(telemetry->discards, c.discards);
    ASSERT_FALSE(currentLogs.empty());
    // A probe must run with a current log, and that log must be the attempt's own. The events
    // still arrive in the connector's log, as checked below.
    for (auto* log : currentLogs) {
      EXPECT_NE(log, nullptr);
      EXPECT_NE(log, diagnostics_.get());
    }
    // Every event of the attempt reached the connector's log, in order; the
    // telemetry got them until it was discarded.
    const auto logged = stagesOf(diagnostics_->snapshot());
    const auto recorded = stagesOf(telemetry->events);
    ASSERT_FALSE(recorded.empty());
    // std::equal below takes no end for logged and reads as many entries as recorded has, so this
    // check must stop the test first.
    ASSERT_LE(recorded.size(), logged.size());
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), logged.begin()));
    EXPECT_EQ(logged.front().first, ConnectionDiagnosticStage::candidates);
    if (c.failAtEvent) {
      EXPECT_EQ(recorded.size(), *c.failAtEvent);
      EXPECT_EQ(logged.back().first, ConnectionDiagnosticStage::finalWinner) << "the log keeps every event";
    } else {
      EXPECT_EQ(recorded.back().first,
                c.connects ? ConnectionDiagnosticStage::finalWinner : ConnectionDiagnosticStage::fail);
    }
  }
}

// Counts how often sshd's log names the publickey method. Only the difference between two counts
// matters, and the caller first checks that the count is not 0, since a quieter log would make the
// comparison meaningless.
std::size_t publicKeyOffers(const std::string& log) {
  std::size_t count = 0;
  for (auto at = log.find("method publickey"); at != std::string::npos; at = log.find("method publickey", at + 1)) {
    ++count;
  }
  return count;
}

// Returns an empty string when the file cannot be opened, so a missing pin file shows up as a
// failed content check.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One listener serves both cases and proves itself with machineKey each time. Only the key that
// the account lists for the machine changes.
TEST_F(AccountMachineConnectorTest, a_published_listener_endpoint_is_dialled_through_its_handshake_after_the_addresses) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  sshd_ = std::make_unique<SshdFixture>();
  const DeviceKeyPair machineKey = generateEd25519KeyPair();
  const DeviceKeyPair clientKey = generateEd25519KeyPair();
  const DeviceKeyPair strangerKey = generateEd25519KeyPair();
  const int sshPort = sshd_->port();
  ReachableListenerHost listener("machine-1", machineKey, [sshPort] { return sshPort; });
  listener.start();
  // Both values are optional and are dereferenced below, so the test cannot go on without them.
  ASSERT_TRUE(listener.port() && listener.epoch());
  // Admits the client's key to the listener, so that only the machine's proof decides between the
  // cases.
  listener.setAuthorizedInstallations({{"client-1", clientKey.publicKey}});
  struct Case {
    const char* name;
    std::string keyLine;  // what the account lists as the machine's key
    bool connects;
  };
  for (const auto& c : {Case{"the listener proves the machine's key", machineKey.publicKey, true},
                        Case{"a listener proving another key is left", strangerKey.publicKey, false}}) {
    SCOPED_TRACE(c.name);
    recorded_.clear();
    channel_->setValue(std::nullopt);
    auto inputs = inputsFor({{"192.168.1.20", Endpoint::refused}});
    // Starts from the fixture's route, which has the refused LAN address, and adds the key and the
    // endpoint. The race then has one candidate of each kind.
    AccountMachineRouteInputs route = *inputs.routeInputs();
    route.publicKey = c.keyLine;
    route.reachableEndpoints = Json::array({Json{{"host", "127.0.0.1"},
                                                 {"port", *listener.port()},
                                                 {"transport", "app_auth_tcp_v1"},
                                                 {"route_class", "public_direct"},
                                                 {"listener_epoch", *listener.epoch()}}});
    inputs.routeInputs = [route] { return std::optional(route); };
    std::vector<std::pair<std::string, int>> probed;
    // Port 22 means an address that has to be led to its endpoint. Any other port is the
    // listener's own and is dialled as it is.
    inputs.probe = [this, &probed](std::string address, int port, Duration limit) {
      probed.emplace_back(address, port);
      const int target = port == 22 ? portFor(endpointOf_.at(address)) : port;
      return probeReachable("127.0.0.1", target, limit);
    };
    std::vector<AppAuthEndpointTarget> dialled;
    // Gets a socket that is already connected and runs the handshake on it. The id, key and epoch
    // to prove come from the target the connector built, so the checks on dialled show what it
    // took from the route.
    inputs.endpointConnector = [&dialled, clientKey](int socket, AppAuthEndpointTarget target,
                                                     CancellationToken cancel) {
      dialled.push_back(target);
      AppAuthClientRequest request;
      request.clientInstallationId = "client-1";
      request.clientKey = clientKey;
      request.targetInstallationId = target.installationId;
      request.targetKeyLine = target.keyLine;
      request.listenerEpoch = target.listenerEpoch;
      return authenticateAppAuthSocket(socket, std::move(request), std::move(cancel));
    };
    AccountMachineConnector connector(std::move(inputs));
    auto connected = connectOnce(connector);
    const std::vector<std::pair<std::string, int>> order = {{"192.168.1.20", 22}, {"127.0.0.1", *listener.port()}};
    EXPECT_EQ(probed, order) << "the machine's addresses come before its endpoints";
    // One handshake only: the refused address never reaches this step, and a listener with the
    // wrong proof is not tried again.
    ASSERT_EQ(dialled.size(), 1u);
    EXPECT_EQ(dialled[0].installationId, "machine-1");
    EXPECT_EQ(dialled[0].listenerEpoch, *listener.epoch());
    if (!c.connects) {
      ASSERT_TRUE(connected.hasError());
      const auto message = errorMessage(connected.error());
      // The handshake gets further than the refused probe, so its error is the one reported.
      EXPECT_NE(message.find("bad_proof"), std::string::npos) << "the furthest candidate speaks: " << message;
      EXPECT_EQ(channel_->value(), std::nullopt);
      continue;
    }
    ASSERT_FALSE(connected.hasError()) << errorMessage(connected.error());
    auto handle = connected.value();
    EXPECT_EQ(run(handle->run("echo through the listener")), "through the listener\n");
    EXPECT_EQ(channel_->value(), ConnectionChannel::publicDirect);
    EXPECT_TRUE(recorded_.empty()) << "an endpoint is not one of the machine's direct addresses";
    handle->close();
  }
  listener.stop();
}

// Relaying devices of the account, each a listener that hops to the
// machine's sshd; the machine has no address of its own, so only hops are
// left.
class AccountRelayHopTest : public AccountMachineConnectorTest {
 protected:
  // One relaying device. Its key is both what its listener proves itself with and what
  // deviceKeyLine reports for its id.
  struct Relay {
    std::string id;
    DeviceKeyPair key = generateEd25519KeyPair();
    std::unique_ptr<ReachableListenerHost> listener;
    int hopsAsked = 0;
  };

  // The relays are held by pointer, so the returned reference and the one inside the hop router
  // stay valid when further relays make the vector grow.
  Relay& addRelay(const std::string& id, bool reachesMachine = true) {
    auto& relay = *relays_.emplace_back(std::make_unique<Relay>());
    relay.id = id;
    // The relay's own SSH port is closed, so a session can reach the machine's sshd only through a
    // hop.
    relay.listener = std::make_unique<ReachableListenerHost>(id, relay.key, [] { return test::closedLoopbackPort(); });
    relay.listener->start();
    relay.listener->setAuthorizedInstallations({{"client-1", clientKey_.publicKey}});
    // A relay that cannot reach the machine still accepts the handshake and the hop request; its
    // hop then runs into a closed port.
    const int sshPort = reachesMachine ? sshd_->port() : refusedPort_;
    relay.listener->setRelayHopRouter([&relay, sshPort](const std::string&, const std::string& target) {
      // Counts a request before looking at its target, so refused targets count too.
      ++relay.hopsAsked;
      return target == "machine-1" ? RelayHopRoute{{"127.0.0.1"}, sshPort, std::nullopt}
                                   : RelayHopRoute{{}, 22, "RELAY_TARGET_UNAUTHORIZED"};
    });
    return relay;
  }

  // Starts with no address at all. Tests that want a direct route next to the relays add one to
  // what this returns.
  AccountMachineConnectorInputs hopInputs() {
    auto inputs = inputsFor({});
    inputs.probe = [this](std::string address, int port, Duration limit) {
      const int target = port == 22 ? portFor(endpointOf_.at(address)) : port;
      return probeReachable("127.0.0.1", target, limit);
    };
    // Built from relays_ at each call, so relays added after the inputs exist are offered too.
    // port() is dereferenced because addRelay has already started the listener.
    inputs.accountRelayCandidates = [this] {
      std::vector<AccountRelayCandidate> candidates;
      for (const auto& relay : relays_) {
        ReachableEndpoint ingress{"127.0.0.1", *relay->listener->port(), "app_auth_tcp_v1", "user_relay",
                                  ReachableEndpointSource::presenceGua, relay->listener->epoch()};
        candidates.push_back(AccountRelayCandidate{relay->id, "machine-1", ingress, Duration::zero()});
      }
      return candidates;
    };
    inputs.deviceKeyLine = [this](const std::string& id) -> std::optional<std::string> {
      for (const auto& relay : relays_) {
        if (relay->id == id) return relay->key.publicKey;
      }
      return std::nullopt;
    };
    // Read at the call, so a test can open the host between races or in the middle of one.
    inputs.relayAllowed = [this] { return relayAllowed_; };
    inputs.relayHealth = health_;
    inputs.relayHopChanged = [this](std::optional<std::string> relay) {
      // The channel still holds the route before this win.
      hopsTold_.push_back({std::move(relay), channel_->value()});
    };
    // For a hop the target names two installations: the relay, which proves its key, and the
    // machine behind it, passed on as relayTargetInstallationId.
    inputs.endpointConnector = [this](int socket, AppAuthEndpointTarget target, CancellationToken cancel) {
      dialled_.push_back(target);
      AppAuthClientRequest request;
      request.clientInstallationId = "client-1";
      request.clientKey = clientKey_;
      request.targetInstallationId = target.installationId;
      request.targetKeyLine = target.keyLine;
      request.listenerEpoch = target.listenerEpoch;
      request.relayTargetInstallationId = target.relayTargetInstallationId;
      request.ingress = target.ingress;
      return authenticateAppAuthSocket(socket, std::move(request), std::move(cancel));
    };
    return inputs;
  }

  DeviceKeyPair clientKey_ = generateEd25519KeyPair();
  std::vector<std::unique_ptr<Relay>> relays_;
  std::vector<AppAuthEndpointTarget> dialled_;
  // Each relay announced, with the channel's value at that moment, which shows whether the
  // announcement came before the change of channel.
  std::vector<std::pair<std::optional<std::string>, std::optional<ConnectionChannel>>> hopsTold_;
  bool relayAllowed_ = true;
  // Shared by all connectors of a test, so what one attempt learns about a relay, or what a test
  // records by hand, affects the order in the next.
  std::shared_ptr<AccountRelayHealth> health_ = std::make_shared<AccountRelayHealth>("user-1");
};

// Runs the same inputs twice, first with the host not opened and then opened, so the permission
// alone makes the difference.
TEST_F(AccountRelayHopTest, a_machine_without_a_direct_route_is_reached_through_a_relaying_device_once_opened) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  sshd_ = std::make_unique<SshdFixture>();
  auto& relay = addRelay("relay-1");

  relayAllowed_ = false;
  {
    AccountMachineConnector connector(hopInputs());
    auto refused = connectOnce(connector);
    ASSERT_TRUE(refused.hasError());
    EXPECT_NE(errorMessage(refused.error()).find("Relay starts when the host is opened"), std::string::npos)
        << errorMessage(refused.error());
    // Nothing may happen behind the refusal: neither a hop request nor an entry in the relay's
    // health.
    EXPECT_EQ(relay.hopsAsked, 0) << "no relay is dialled for a machine not opened";
    EXPECT_EQ(health_->size(), 0u);
  }

  relayAllowed_ = true;
  AccountMachineConnector connector(hopInputs());
  auto connected = connectOnce(connector);
  ASSERT_FALSE(connected.hasError()) << errorMessage(connected.error());
  auto handle = connected.value();
  EXPECT_EQ(run(handle->run("echo through the relay")), "through the relay\n");
  EXPECT_EQ(channel_->value(), ConnectionChannel::userRelay);
  ASSERT_EQ(dialled_.size(), 1u);
  EXPECT_EQ(dialled_[0].installationId, "relay-1") << "the relay proves itself";
  EXPECT_EQ(dialled_[0].relayTargetInstallationId, std::optional<std::string>("machine-1"));
  EXPECT_EQ(health_->successesOf("relay-1"), 1u);
  EXPECT_TRUE(recorded_.empty()) << "a relay's address is not the machine's";
  ASSERT_EQ(hopsTold_.size(), 1u);
  EXPECT_EQ(hopsTold_[0].first, std::optional<std::string>("relay-1"));
  // Whoever hears of the relay first must still see the old channel; otherwise the channel would
  // say relay before its id is known.
  EXPECT_NE(hopsTold_[0].second, ConnectionChannel::userRelay) << "the relay is known before the channel says so";
  handle->close();
}

// The candidates are settled when a race begins, so a permission given later has no effect on that
// race.
TEST_F(AccountRelayHopTest, a_host_opened_while_a_race_runs_gets_its_relays_in_the_next_race_not_that_one) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  sshd_ = std::make_unique<SshdFixture>();
  auto& relay = addRelay("relay-1");
  int hostedDials = 0;
  auto inputsOpenedMidRace = [&] {
    auto inputs = hopInputs();
    // A mute direct route keeps the first race busy without letting it win. That race can only
    // fail, even though the flag turns true in the middle of it.
    endpointOf_["192.168.1.20"] = Endpoint::mute;
    AccountMachineRouteInputs route = *inputs.routeInputs();
    route.addresses = {"192.168.1.20"};
    inputs.routeInputs = [route] { return std::optional(route); };
    auto probe = inputs.probe;
    inputs.probe = [this, probe](std::string address, int port, Duration limit) {
      // The user opens the host while its direct route is being probed.
      relayAllowed_ = true;
      return probe(std::move(address), port, limit);
    };
    // Offers the hosted relay as a rival to the hop and counts any use of it.
    inputs.hostedRelayDial = [&](CancellationToken) -> Task<int> {
      ++hostedDials;
      throw StateError("the hosted relay is not used here");
    };
    return inputs;
  };

  relayAllowed_ = false;
  {
    AccountMachineConnector connector(inputsOpenedMidRace());
    auto failed = connectOnce(connector);
    ASSERT_TRUE(failed.hasError());
    EXPECT_EQ(relay.hopsAsked, 0) << "the race began before the host was opened";
    EXPECT_EQ(hostedDials, 0);
  }
  // relayAllowed_ is still true from the first race's probe, so this race may use the relay from
  // its start.
  AccountMachineConnector connector(inputsOpenedMidRace());
  auto connected = connectOnce(connector);
  ASSERT_FALSE(connected.hasError()) << errorMessage(connected.error());
  EXPECT_EQ(channel_->value(), ConnectionChannel::userRelay) << "the hop ranks above the hosted relay";
  EXPECT_EQ(relay.hopsAsked, 1);
  connected.value()->close();
}

// The relays are offered as a, b, c. The recent failure moves a to the back, while c's has
// expired, so b comes first. Its hop fails, and c is dialled as well.
TEST_F(AccountRelayHopTest, a_relay_that_failed_the_machine_a_moment_ago_is_tried_after_the_others) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  sshd_ = std::make_unique<SshdFixture>();
  addRelay("relay-a");
  addRelay("relay-b", false);
  addRelay("relay-c");
  // The failures are dated back on the loop's clock instead of being waited for. At 30 s one still
  // counts as recent; at 90 s it no longer does.
  const MonoTime now = clock().monotonicNow();
  health_->record("relay-a", "machine-1", false, now - seconds(30));
  health_->record("relay-c", "machine-1", false, now - seconds(90));
  AccountMachineConnector connector(hopInputs());
  auto connected = connectOnce(connector);
  ASSERT_FALSE(connected.hasError()) << errorMessage(connected.error());
  std::vector<std::string> order;
  for (const auto& target : dialled_) order.push_back(target.installationId);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "relay-b") << "relay-a failed 30 s ago; relay-c's failure is older than a minute";
  EXPECT_NE(std::find(order.begin(), order.end(), "relay-c"), order.end());
  // relay-b's hop was refused downstream: its failure is recorded.
  EXPECT_EQ(health_->attemptsOf("relay-b"), 1u);
  EXPECT_EQ(health_->successesOf("relay-b"), 0u);
  // The attempt must have entered relay-b's failure itself, since the test recorded none for it.
  // The handshake with relay-b worked, so a failure behind the relay counts against the relay for
  // this machine.
  EXPECT_TRUE(health_->failedRecently("relay-b", "machine-1", clock().monotonicNow()));
  connected.value()->close();
}

// The hosted relay stands in for the probe: here a socket pair whose far
// end the machine's listener takes over, as its relay agent hands it one.
TEST_F(AccountRelayHopTest, the_hosted_relay_carries_the_handshake_to_the_machine_once_it_is_opened) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  sshd_ = std::make_unique<SshdFixture>();
  const DeviceKeyPair machineKey = generateEd25519KeyPair();
  const int sshPort = sshd_->port();
  // Declared before the connectors and stopped after the last check, because the dial callback
  // hands it one end of each socket pair.
  ReachableListenerHost machine("machine-1", machineKey, [sshPort] { return sshPort; });
  machine.start();
  machine.setAuthorizedInstallations({{"client-1", clientKey_.publicKey}});
  int dials = 0;
  auto inputsWithRelay = [&] {
    auto inputs = hopInputs();
    AccountMachineRouteInputs route = *inputs.routeInputs();
    // The relay only carries bytes, so the client needs the machine's own key to check the proof
    // that comes through it.
    route.publicKey = machineKey.publicKey;
    inputs.routeInputs = [route] { return std::optional(route); };
    inputs.hostedRelayDial = [&](CancellationToken) -> Task<int> {
      ++dials;
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw StateError("no socket pair");
      // The listener is told that this end came in by relay, just as the client's request carries
      // the relay ingress from its target. The other end goes to the connector as if it had been
      // dialled.
      machine.acceptConnection(pair[0], AppAuthIngress::relay, "relay");
      co_return pair[1];
    };
    return inputs;
  };

  relayAllowed_ = false;
  {
    AccountMachineConnector connector(inputsWithRelay());
    auto refused = connectOnce(connector);
    ASSERT_TRUE(refused.hasError());
    EXPECT_NE(errorMessage(refused.error()).find("Relay starts when the host is opened"), std::string::npos);
    EXPECT_EQ(dials, 0);
  }
  relayAllowed_ = true;
  AccountMachineConnector connector(inputsWithRelay());
  auto connected = connectOnce(connector);
  ASSERT_FALSE(connected.hasError()) << errorMessage(connected.error());
  EXPECT_EQ(run(connected.value()->run("echo through the hosted relay")), "through the hosted relay\n");
  EXPECT_EQ(channel_->value(), ConnectionChannel::relay);
  ASSERT_EQ(dialled_.size(), 1u);
  // Unlike on a hop, the machine itself is the target of the handshake here, not a relaying
  // device.
  EXPECT_EQ(dialled_[0].installationId, "machine-1");
  EXPECT_EQ(dialled_[0].ingress, AppAuthIngress::relay);
  EXPECT_TRUE(recorded_.empty());
  connected.value()->close();
  machine.stop();
}

// An upgrade looks for a route better than the current one and returns it without touching shared
// state. Finding none is an empty result, not an error.
TEST_F(AccountRelayHopTest, an_upgrade_races_only_better_routes_and_leaves_the_channel_to_the_takeover) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  sshd_ = std::make_unique<SshdFixture>();
  // A relay that could be used, so that its absence from dialled_ is the connector's choice.
  addRelay("relay-1");
  struct Case {
    const char* name;
    ConnectionChannel current;
    Endpoint lan;
    std::optional<ConnectionChannel> moved;
    bool lanProbed;
  };
  // On either relay the LAN is probed, and the upgrade is empty if it refuses. On the LAN nothing
  // ranks higher, so the address is not even probed, although sshd would answer there.
  const std::vector<Case> cases = {
      {"on a relay, the LAN answers", ConnectionChannel::userRelay, Endpoint::sshd, ConnectionChannel::lan, true},
      {"on the hosted relay, the LAN answers", ConnectionChannel::relay, Endpoint::sshd, ConnectionChannel::lan, true},
      {"on a relay, the LAN still refuses", ConnectionChannel::userRelay, Endpoint::refused, std::nullopt, true},
      {"already on the LAN", ConnectionChannel::lan, Endpoint::sshd, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto inputs = hopInputs();
    endpointOf_["192.168.1.20"] = c.lan;
    AccountMachineRouteInputs route = *inputs.routeInputs();
    route.addresses = {"192.168.1.20"};
    inputs.routeInputs = [route] { return std::optional(route); };
    bool lanProbed = false;
    inputs.probe = [this, &lanProbed](std::string address, int port, Duration limit) {
      lanProbed = lanProbed || address == "192.168.1.20";
      return probeReachable("127.0.0.1", portFor(endpointOf_.at(address)), limit);
    };
    // Set to the route in use, so that the check at the end can show that the upgrade left it
    // alone.
    channel_->setValue(c.current);
    dialled_.clear();
    AccountMachineConnector connector(std::move(inputs));
    auto upgrading = connector.upgradeFrom(c.current, machineHost(), sshd_->privateKey()).start();
    ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return upgrading.isCompleted(); }, std::chrono::seconds(40)));
    ASSERT_FALSE(upgrading.hasError()) << errorMessage(upgrading.error());
    const auto& upgrade = upgrading.value();
    EXPECT_EQ(upgrade.has_value(), c.moved.has_value());
    if (upgrade) {
      EXPECT_EQ(upgrade->channel, *c.moved);
      EXPECT_EQ(run(upgrade->handle->run("echo moved")), "moved\n");
      upgrade->handle->close();
    }
    EXPECT_EQ(lanProbed, c.lanProbed);
    EXPECT_TRUE(dialled_.empty()) << "an upgrade never dials a relay";
    EXPECT_TRUE(hopsTold_.empty()) << "the takeover tells, not the upgrade";
    EXPECT_EQ(channel_->value(), c.current) << "the takeover sets the channel, not the upgrade";
  }
}

// Connects over the tailnet, then over the LAN, then over the LAN with a new host key. All three
// share the pin file but use separate connectors.
TEST_F(AccountMachineConnectorTest, machine_key_pinned_by_installation_id_refuses_a_changed_key_before_login) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  sshd_ = std::make_unique<SshdFixture>();
  {
    AccountMachineConnector overVpn(inputsFor({{"100.64.0.5", Endpoint::sshd}}));
    auto first = connectOnce(overVpn);
    ASSERT_FALSE(first.hasError()) << errorMessage(first.error());
    first.value()->close();
  }
  // One pin under the installation id, whatever address reached the machine.
  const auto pins = readFile(hostKeys().trustedOnFirstUse);
  // rfind with position 0 matches only at the start, so the line must begin with the pin name and
  // the key type. The newline count below makes sure it is the only line.
  EXPECT_EQ(pins.rfind(std::string(kPinName) + " ssh-ed25519 ", 0), 0u) << pins;
  EXPECT_EQ(std::count(pins.begin(), pins.end(), '\n'), 1);
  {
    AccountMachineConnector overLan(inputsFor({{"192.168.1.20", Endpoint::sshd}}));
    auto again = connectOnce(overLan);
    ASSERT_FALSE(again.hasError()) << errorMessage(again.error());
    again.value()->close();
  }
  // The second login found its key under the same name, so it added no line for the LAN address.
  EXPECT_EQ(readFile(hostKeys().trustedOnFirstUse), pins);
  const auto offersBefore = publicKeyOffers(sshd_->log());
  ASSERT_GT(offersBefore, 0u) << "the server log does not show key offers";

  // The new key is in place before the restart, so the restarted server presents it.
  sshd_->replaceHostKey();
  sshd_->restart();
  AccountMachineConnector changed(inputsFor({{"192.168.1.20", Endpoint::sshd}}));
  auto refused = connectOnce(changed);
  ASSERT_TRUE(refused.hasError());
  const auto error = refused.error();
  EXPECT_NE(errorAs<SshHostKeyError>(error), nullptr) << errorMessage(error);
  // The count must not move: the host key has to be refused before the client offers its own key.
  EXPECT_EQ(publicKeyOffers(sshd_->log()), offersBefore) << "the device key was offered to a changed host key";
  // Two logins succeeded, one over each route; the refused one must not record its address.
  EXPECT_EQ(recorded_.size(), 2u);
}

TEST_F(AccountMachineConnectorTest, published_fingerprint_decides_the_machine_key) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  sshd_ = std::make_unique<SshdFixture>();
  // Drops the four-character prefix and then the colons, so that MD5:ab:12 becomes ab12, the bare
  // hex form used for a published fingerprint.
  auto md5 = sshd_->hostKeyFingerprint("md5").substr(4);
  md5.erase(std::remove(md5.begin(), md5.end(), ':'), md5.end());
  struct Case {
    const char* name;
    std::string published;
    bool connects;
  };
  for (const auto& check : {Case{"matching fingerprint", md5, true},
                            Case{"different fingerprint", std::string(32, '0'), false}}) {
    SCOPED_TRACE(check.name);
    // Takes effect for the connector built below, whose hostKey callback reads this member. The
    // pin name stays set, which lets the last check show that it goes unused next to a
    // fingerprint.
    hostKey_ = AccountMachineHostKey{check.published, kPinName};
    AccountMachineConnector connector(inputsFor({{"192.168.1.20", Endpoint::sshd}}));
    auto outcome = connectOnce(connector);
    if (check.connects) {
      ASSERT_FALSE(outcome.hasError()) << errorMessage(outcome.error());
      outcome.value()->close();
    } else {
      ASSERT_TRUE(outcome.hasError());
      const auto error = outcome.error();
      EXPECT_NE(errorAs<SshHostKeyError>(error), nullptr) << errorMessage(error);
    }
  }
  // A published fingerprint is checked alone: nothing is recorded on first use.
  EXPECT_FALSE(std::filesystem::exists(hostKeys().trustedOnFirstUse));
}

using test::PasswordSshServer;

constexpr const char* kUser = "filevault-user";
constexpr const char* kPassword = "correct horse battery";

// "ab12cd..." as "AB:12:CD:...", as fingerprints are often written.
std::string colonUpper(const std::string& hex) {
  std::string written;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (i > 0) written += ':';
    written += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
    written += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i + 1])));
  }
  return written;
}

// A smaller fixture for the preboot unlock alone: it has no routes, probe or SSH session
// connector, so unlockFileVault must work without them.
class AccountMachineFileVaultUnlockTest : public test::LoopTest {
 protected:
  // The target is a callback, so a test can change or withhold it. The unlock itself is the real
  // SSH one unless the test replaces it.
  AccountMachineConnectorInputs inputsWith(std::function<std::optional<Json>()> target) {
    AccountMachineConnectorInputs inputs;
    inputs.machineId = "machine-1";
    inputs.channel = channel_;
    inputs.prebootUnlockTarget = std::move(target);
    inputs.prebootUnlock = [](PrebootUnlockRequest request, std::string password) {
      return unlockFileVaultOverSsh(std::move(request), std::move(password));
    };
    return inputs;
  }

  // Nothing but the attempts' own worker threads to wait for, in real time.
  Future<void> unlock(AccountMachineConnector& connector, std::string password) {
    auto unlocking = connector.unlockFileVault(std::move(password)).start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return unlocking.isCompleted(); },
                                       std::chrono::seconds(30)));
    return unlocking;
  }

  // Starts as the other channel, so that a success visibly sets it.
  std::shared_ptr<ChannelNotifier> channel_ = std::make_shared<ChannelNotifier>(ConnectionChannel::tailscale);
};

// Which host key pins the target carries. The two mixed values give one right and one wrong
// digest, to show which of them decides.
enum class Pins { none, md5, md5Written, sha256WithWrongMd5, wrongMd5, wrongSha256WithRightMd5 };

struct UnlockCase {
  const char* name;
  PasswordSshServer::Method method;
  // When false the target callback returns nothing, whatever pins says.
  bool target;
  Pins pins;
  std::string password;
  // Empty when the unlock succeeds.
  std::string error;
  // Whether any password reached the server.
  bool passwordSent;
};

// Returns only the pin fields, to be merged into a target. The wrong digests have the full 32 and
// 64 digits, so it is the comparison that has to turn them down, not a check of the length.
Json pinsFor(Pins pins, const PasswordSshServer& server) {
  const std::string wrongMd5(32, '0');
  const std::string wrongSha256(64, 'f');
  switch (pins) {
    case Pins::none:
      return Json::object();
    case Pins::md5:
      return Json{{"host_key_md5", server.hostKeyMd5()}};
    case Pins::md5Written:
      return Json{{"host_key_md5", colonUpper(server.hostKeyMd5())}};
    case Pins::sha256WithWrongMd5:
      return Json{{"host_key_md5", wrongMd5}, {"host_key_sha256", server.hostKeySha256()}};
    case Pins::wrongMd5:
      return Json{{"host_key_md5", wrongMd5}};
    case Pins::wrongSha256WithRightMd5:
      return Json{{"host_key_md5", server.hostKeyMd5()}, {"host_key_sha256", wrongSha256}};
  }
  return Json::object();
}

// Only 127.0.0.1 is dialed: the name is empty, so no ".local" lookup follows.
TEST_F(AccountMachineFileVaultUnlockTest, unlocks_only_a_server_whose_key_matches_the_pin) {
  using Method = PasswordSshServer::Method;
  // The first text means that nothing was attempted. The second covers every failed attempt alike,
  // so a wrong key and a wrong password read the same.
  constexpr const char* notConfigured = "FileVault SSH unlock is not configured";
  constexpr const char* failed = "Could not unlock FileVault over verified SSH";
  // The passwordSent column shows the order of steps: with a wrong pin no password may reach the
  // server, while a wrong password under the right pin does. Where both digests are given, SHA-256
  // decides in either direction.
  const UnlockCase cases[] = {
      {"no target", Method::password, false, Pins::md5, kPassword, notConfigured, false},
      {"a target without a pinned key", Method::password, true, Pins::none, kPassword, notConfigured, false},
      {"right MD5 pin", Method::password, true, Pins::md5, kPassword, "", true},
      {"right MD5 pin in capitals with colons", Method::password, true, Pins::md5Written, kPassword, "", true},
      {"SHA-256 pin decides over a wrong MD5 one", Method::password, true, Pins::sha256WithWrongMd5, kPassword, "",
       true},
      {"password through keyboard-interactive", Method::keyboardInteractive, true, Pins::md5, kPassword, "", true},
      {"wrong MD5 pin", Method::password, true, Pins::wrongMd5, kPassword, failed, false},
      {"wrong SHA-256 pin beside the right MD5 one", Method::password, true, Pins::wrongSha256WithRightMd5, kPassword,
       failed, false},
      {"wrong password", Method::password, true, Pins::md5, "not the password", failed, true},
      {"wrong password through keyboard-interactive", Method::keyboardInteractive, true, Pins::md5,
       "not the password", failed, true},
  };
  for (const auto& check : cases) {
    SCOPED_TRACE(check.name);
    // A new server for each case, so its list of attempts holds this case's alone.
    PasswordSshServer server(kUser, kPassword, check.method);
    channel_->setValue(ConnectionChannel::tailscale);
    Json target{{"lan_ips", {"127.0.0.1"}}, {"name", ""}, {"ssh_port", server.port()}, {"ssh_username", kUser}};
    target.update(pinsFor(check.pins, server));
    AccountMachineConnector connector(inputsWith([&]() -> std::optional<Json> {
      if (!check.target) return std::nullopt;
      return target;
    }));
    // The expected error doubles as the marker here: a target counts as present only if it exists
    // and has a pin.
    EXPECT_EQ(connector.hasFileVaultUnlockTarget(), check.error != notConfigured);

    auto outcome = unlock(connector, check.password);
    ASSERT_TRUE(outcome.isCompleted());
    const auto attempts = server.attempts();
    std::string seen;
    for (const auto& line : attempts) seen += line + "; ";
    // The server's own record is used, since the client's result cannot tell whether a password
    // was sent before the failure.
    const bool passwordSent = std::any_of(attempts.begin(), attempts.end(), [](const std::string& line) {
      return line.find("password=yes") != std::string::npos;
    });
    EXPECT_EQ(passwordSent, check.passwordSent) << seen;
    if (check.error.empty()) {
      ASSERT_FALSE(outcome.hasError()) << errorMessage(outcome.error());
      // 127.0.0.1 is no tailnet address.
      EXPECT_EQ(channel_->value(), ConnectionChannel::lan);
      EXPECT_TRUE(std::any_of(attempts.begin(), attempts.end(),
                              [](const std::string& line) { return line.find("accepted") != std::string::npos; }))
          << seen;
    } else {
      ASSERT_TRUE(outcome.hasError());
      const auto error = outcome.error();
      const auto message = errorMessage(error);
      EXPECT_NE(message.find(check.error), std::string::npos) << message;
      // The caller gets a StateError with the general text, not the SSH error of an attempt.
      EXPECT_NE(errorAs<StateError>(error), nullptr) << message;
      EXPECT_EQ(channel_->value(), ConnectionChannel::tailscale);
    }
  }
}

// The loop's limit on the attempt ends a login stuck on a server that takes
// the connection and never speaks.
TEST_F(AccountMachineFileVaultUnlockTest, a_server_that_never_answers_ends_the_attempt_at_its_limit) {
  MuteListener mute;
  // The pin is never compared, because the server does not get as far as showing a key.
  PrebootUnlockRequest request{"127.0.0.1", mute.port(), kUser, {PrebootHostKeyPin::Hash::md5, std::string(32, '0')}};
  auto attempt = unlockFileVaultOverSsh(std::move(request), kPassword).start();
  ASSERT_TRUE(
      test::runUntilRealTime(loop(), clock(), [&] { return attempt.isCompleted(); }, std::chrono::seconds(40)));
  ASSERT_TRUE(attempt.hasError());
  const auto error = attempt.error();
  // The attempt has to end by its own limit, which must be shorter than the 40 seconds allowed
  // above. One accepted connection then shows that it did not retry.
  EXPECT_NE(errorAs<TimeoutError>(error), nullptr) << errorMessage(error);
  EXPECT_EQ(mute.accepted(), 1);
  // Waited for separately, because the login can let go of its socket a little after the future
  // has completed.
  EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return mute.open() == 0; }, std::chrono::seconds(5)))
      << "the stuck connection is still open";
}

// The target's addresses and name, with the attempts that must follow. The list in tried is exact:
// it covers the order, the dropped repeats and the stop after a success.
struct RouteOrderCase {
  const char* name;
  std::vector<std::string> lanIps;
  std::string machineName;
  // The address whose attempt succeeds; none when every attempt fails.
  std::optional<std::string> unlocksAt;
  std::vector<std::string> tried;
  std::optional<ConnectionChannel> channel;
};

// The order and the channel, with a stand-in attempt that dials nothing.
TEST_F(AccountMachineFileVaultUnlockTest, tries_each_address_then_the_local_name_and_keeps_the_winners_channel) {
  const RouteOrderCase cases[] = {
      {"a tailnet address unlocks first", {"100.64.0.5", "192.168.1.20"}, "Studio", "100.64.0.5", {"100.64.0.5"},
       ConnectionChannel::tailscale},
      {"the second address unlocks", {"100.64.0.5", " 192.168.1.20 "}, "Studio", "192.168.1.20",
       {"100.64.0.5", "192.168.1.20"}, ConnectionChannel::lan},
      {"the name under .local comes last", {"100.64.0.5", "100.64.0.5"}, "Studio", "Studio.local",
       {"100.64.0.5", "Studio.local"}, ConnectionChannel::lan},
      {"a name already under .local is kept", {}, "Studio.Local", "Studio.Local", {"Studio.Local"},
       ConnectionChannel::lan},
      {"a display name that is no host name is not looked up", {"192.168.1.20"}, "Jane's Mac", std::nullopt,
       {"192.168.1.20"}, std::nullopt},
      {"every attempt fails", {"192.168.1.20"}, "Studio", std::nullopt, {"192.168.1.20", "Studio.local"},
       std::nullopt},
  };
  for (const auto& check : cases) {
    SCOPED_TRACE(check.name);
    channel_->setValue(std::nullopt);
    std::vector<std::string> tried;
    std::vector<std::string> passwords;
    std::vector<PrebootUnlockRequest> requests;
    // Port 0 stands for a port that is not given; the requests must then ask for 22, as checked
    // below.
    const Json target{{"lan_ips", check.lanIps},
                      {"host_key_md5", "00112233445566778899aabbccddeeff"},
                      {"name", check.machineName},
                      {"ssh_port", 0},
                      {"ssh_username", kUser}};
    auto inputs = inputsWith([&]() -> std::optional<Json> { return target; });
    // Notes each request, then succeeds or fails by its address. A refused password is thrown here
    // and must not keep the next address from being tried.
    inputs.prebootUnlock = [&](PrebootUnlockRequest request, std::string password) -> Task<void> {
      tried.push_back(request.address);
      passwords.push_back(password);
      requests.push_back(request);
      // An empty unlocksAt equals no address, so every attempt fails in those cases.
      if (check.unlocksAt != request.address) throw SshAuthenticationError("The server refused the password");
      co_return;
    };
    AccountMachineConnector connector(std::move(inputs));
    auto outcome = connector.unlockFileVault(kPassword).start();
    // No thread or socket is involved, so the loop can run without following real time.
    ASSERT_TRUE(runUntil([&] { return outcome.isCompleted(); }));
    EXPECT_EQ(tried, check.tried);
    EXPECT_EQ(channel_->value(), check.channel);
    if (check.unlocksAt) {
      EXPECT_FALSE(outcome.hasError()) << errorMessage(outcome.error());
    } else {
      ASSERT_TRUE(outcome.hasError());
      EXPECT_NE(errorMessage(outcome.error()).find("Could not unlock FileVault over verified SSH"), std::string::npos)
          << errorMessage(outcome.error());
    }
    // Each attempt gets the whole password, whatever the ones before did with theirs.
    EXPECT_EQ(passwords, std::vector<std::string>(tried.size(), kPassword));
    for (const auto& request : requests) {
      EXPECT_EQ(request.port, 22);
      EXPECT_EQ(request.username, kUser);
      EXPECT_EQ(request.pin.hash, PrebootHostKeyPin::Hash::md5);
    }
  }
}

}  // namespace
}  // namespace vessa
