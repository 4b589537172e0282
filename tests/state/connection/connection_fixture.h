#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/providers/provider_container.h"
#include "data/keyring/secret_file_fallback.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/connection/connection_manager.h"
#include "state/app_core/core_providers.h"
#include "state/device_keys/device_key_providers.h"
#include "state/hosts/hosts_provider.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa::test {

// Between attempts, where a nudge can wake it.
inline bool isWaiting(const HostConnection& connection) {
  const auto& state = connection.currentState();
  return state.phase == ConnPhase::gaveUp ||
         (state.phase == ConnPhase::reconnecting && state.nextRetryIn.has_value());
}

// A link that stays up until closed. Its kind is the SSH session's, so that
// the connection keeps it checked with "true" as it would a network link.
class TestLink final : public SshHandle {
 public:
  SshHandleKind kind() const override { return SshHandleKind::session; }
  Future<void> done() const override { return ended_.future(); }
  void close() override { ended_.tryComplete(); }
  // The link dies under the connection, as when the network goes away.
  void drop() { ended_.tryCompleteError(std::make_exception_ptr(SshSocketError("Connection reset by peer"))); }

  Task<std::string> run(std::string command) override {
    commands.push_back(command);
    if (answer) co_return answer(command);
    co_return std::string();
  }
  Task<RunWithInputResult> runWithInput(std::string, std::string) override { throw unused(); }
  Task<std::shared_ptr<ExecStream>> openExecStream(std::string) override { throw unused(); }
  Task<std::shared_ptr<TerminalChannel>> openPtyExec(std::string, TerminalSize) override { throw unused(); }
  Task<std::shared_ptr<UploadSink>> openUploadSink(std::string) override { throw unused(); }
  Task<std::shared_ptr<ForwardChannel>> forward(std::string, int) override { throw unused(); }

  std::vector<std::string> commands;
  // What `run` prints for a command (it may throw instead); nothing when unset.
  std::function<std::string(const std::string& command)> answer;

 private:
  static SshChannelError unused() { return SshChannelError("not offered by the test link"); }
  Completer<void> ended_;
};

// Answers each connect as told: with a new link, a refusal, or not at all
// until released. Remembers what it was asked and why.
class TestConnector final : public SshConnector {
 public:
  enum class Answer { link, refuse, hang };
  struct Call {
    HostConfig host;
    std::string credential;
    std::string source;  // the retry source the connection gave the attempt
  };

  Task<std::shared_ptr<SshHandle>> connect(HostConfig host, std::string credential) override {
    auto context = ConnectionRetryContext::current();
    calls.push_back(Call{host, credential, context ? context->source : std::string("none")});
    auto given = answers.find(host.id);
    auto now = given == answers.end() ? answer : given->second;
    if (now == Answer::refuse) throw SshSocketError("Connection refused");
    if (now == Answer::hang) co_await hanging_.future();
    auto link = std::make_shared<TestLink>();
    links.push_back(link);
    co_return link;
  }

  // Lets hanging attempts end (with an error), so that no frame outlives the test.
  void release() {
    hanging_.tryCompleteError(std::make_exception_ptr(SshSocketError("released")));
    // Nobody may have been hanging: the release is not an error to report.
    (void)hanging_.future().error();
  }

  // The answer for every host, unless `answers` names the host.
  Answer answer = Answer::link;
  std::map<std::string, Answer> answers;
  std::vector<Call> calls;
  std::vector<std::shared_ptr<TestLink>> links;

  // The retry sources of the attempts for `hostId`, in order.
  std::vector<std::string> sourcesFor(const std::string& hostId) const {
    std::vector<std::string> sources;
    for (const auto& call : calls) {
      if (call.host.id == hostId) sources.push_back(call.source);
    }
    return sources;
  }

 private:
  Completer<void> hanging_;
};

// A container over a real database and a real secret store (a keyring of
// its own and the private files) in a temporary directory. The signed-in user
// and the account's machines come from the test; both connectors answer as
// the test tells them.
class ConnectionFixture : public LoopTest {
 protected:
  void SetUp() override {
    auto secrets = directory_ / "support";
    auto keys = std::make_shared<const KeyStore>(
        std::make_shared<LinuxSecretFallbackStore>([secrets] { return secrets; }),
        std::make_shared<SecretServiceKeyring>());
    std::vector<ProviderOverride> overrides = extraOverrides();
    overrides.push_back(pathsInsideOverride(directory_));
    overrides.push_back(keyStoreProvider.overrideWithValue(keys));
    overrides.push_back(test::databaseInsideOverride(directory_));
    overrides.push_back(authUserProvider.overrideWith([this](Ref) { return users_.stream(); }));
    overrides.push_back(accountHostsProvider.overrideWith([this](Ref) { return machines_.stream(); }));
    overrides.push_back(localConnectorProvider.overrideWithValue(local_));
    overrides.push_back(sshConnectorProvider.overrideWithValue(ssh_));
    overrides.push_back(relayTransportConnectorProvider.overrideWithValue(relayTransport_));
    container_.emplace(std::move(overrides));
    // The host list waits for the account's first machine list.
    machines_.add({});
  }

  void TearDown() override {
    local_->release();
    ssh_->release();
    relayTransport_->release();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  virtual std::vector<ProviderOverride> extraOverrides() { return {}; }

  // For a second container with the real connectors over this fixture's
  // directories, secrets, database, user and machines.
  std::vector<ProviderOverride> realConnectorOverrides() {
    return {
        pathsInsideOverride(directory_),
        keyStoreProvider.overrideWithValue(container_->read(keyStoreProvider)),
        databaseProvider.overrideWithValue(container_->read(databaseProvider)),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
        accountHostsProvider.overrideWith([this](Ref) { return machines_.stream(); }),
    };
  }

  std::shared_ptr<ConnectionManager> manager() { return container_->read(connectionManagerProvider); }
  std::shared_ptr<AppDatabase> database() { return container_->read(databaseProvider); }

  std::vector<HostConfig> hostList() {
    auto keep = container_->listen(hostsProvider, [](const auto&, const auto&) {});
    return await(container_->read(hostsProvider.future()));
  }

  // Saves a manual host, with its secret when given.
  void saveHost(const HostConfig& host, std::optional<std::string> secret) {
    if (secret) run(container_->read(keyStoreProvider)->write(host.id, *secret));
    run(database()->upsertSshHost(host));
  }
  static HostConfig manualHost(std::string id, std::string address) {
    return HostConfig{.id = id, .name = id, .address = std::move(address), .username = "root"};
  }

  // The connection once created, or the creation's error.
  std::shared_ptr<HostConnection> connection(const std::string& hostId) { return await(manager()->get(hostId)); }
  std::string creationError(const std::string& hostId) {
    auto future = manager()->get(hostId);
    if (!runUntil([&] { return future.isCompleted(); })) return "still pending";
    if (!future.hasError()) return "created";
    const std::exception_ptr error = future.error();
    const auto* appError = errorAs<AppError>(error);
    return appError != nullptr ? appError->message() : "not an AppError: " + describeError(error);
  }
  bool reaches(const std::shared_ptr<HostConnection>& connection, ConnPhase phase, Duration within = minutes(5)) {
    return runUntil([&] { return connection->currentState().phase == phase; }, within);
  }

  // A manual host whose connection is waiting between failed attempts.
  std::shared_ptr<HostConnection> waitingConnection(const std::string& hostId) {
    saveHost(manualHost(hostId, "192.168.1.20"), "secret");
    ssh_->answers[hostId] = TestConnector::Answer::refuse;
    auto waiting = connection(hostId);
    EXPECT_TRUE(runUntil([&] { return isWaiting(*waiting); }, seconds(5)));
    return waiting;
  }

  TempDir directory_;
  PrivateKeyring keyring_;
  StreamController<std::optional<AuthUser>> users_;
  StreamController<std::vector<AccountHost>> machines_;
  std::shared_ptr<TestConnector> local_ = std::make_shared<TestConnector>();
  std::shared_ptr<TestConnector> ssh_ = std::make_shared<TestConnector>();
  std::shared_ptr<TestConnector> relayTransport_ = std::make_shared<TestConnector>();
  std::optional<ProviderContainer> container_;
};

}  // namespace vessa::test
