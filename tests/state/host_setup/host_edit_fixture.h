#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/providers/provider_container.h"
#include "data/keyring/key_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_manager.h"
#include "state/host_setup/host_edit.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa::test {

// The edit over a real database file and a keyring of the test's own, as the
// program has them: secrets staged in private files under the support
// directory and promoted into the keyring. A signed-in user without account
// machines; the connectors are the real ones.
class HostEditFixture : public LoopTest {
 protected:
  // The key store the program uses; a test may ask for another before start().
  std::shared_ptr<const KeyStore> programKeys() {
    auto secrets = directory_ / "support";
    return std::make_shared<const KeyStore>(
        std::make_shared<LinuxSecretFallbackStore>([secrets] { return secrets; }),
        std::make_shared<SecretServiceKeyring>());
  }

  void start(std::shared_ptr<const KeyStore> keys = nullptr) {
    std::vector<ProviderOverride> overrides;
    overrides.push_back(pathsInsideOverride(directory_));
    overrides.push_back(databaseInsideOverride(directory_));
    overrides.push_back(keyStoreProvider.overrideWithValue(keys ? std::move(keys) : programKeys()));
    overrides.push_back(authUserProvider.overrideWith([this](Ref) { return users_.stream(); }));
    overrides.push_back(accountHostsProvider.overrideWith([this](Ref) { return machines_.stream(); }));
    container_.emplace(std::move(overrides));
    keepHosts_ = container_->listen(hostsProvider, [](const auto&, const auto&) {});
    machines_.add({});
    users_.add(AuthUser{"user-1", "ana@example.com"});
  }

  void TearDown() override {
    keepHosts_.close();
    if (container_) container_->read(connectionManagerProvider)->disposeAll();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  std::shared_ptr<AppDatabase> database() { return container_->read(databaseProvider); }
  std::shared_ptr<const KeyStore> keys() { return container_->read(keyStoreProvider); }
  std::shared_ptr<HostEditNotifier> edit() { return container_->read(hostEditProvider.notifier()); }
  std::optional<HostDraft> draft() { return *container_->read(hostEditProvider); }
  std::shared_ptr<ConnectionManager> connections() { return container_->read(connectionManagerProvider); }

  // The settled host list.
  std::vector<HostConfig> hosts() { return await(container_->read(hostsProvider.future())); }
  std::vector<std::string> manualHostIds() {
    std::vector<std::string> ids;
    for (const auto& host : hosts()) {
      if (host.id != "local") ids.push_back(host.id);
    }
    return ids;
  }
  bool waitForManualHosts(const std::vector<std::string>& ids) {
    return runUntil([&] {
      const auto state = container_->read(hostsProvider);
      const auto* list = state.valueOrNull();
      if (list == nullptr) return false;
      std::vector<std::string> shown;
      for (const auto& host : *list) {
        if (host.id != "local") shown.push_back(host.id);
      }
      return shown == ids;
    }, seconds(30));
  }

  std::vector<SshHost> rows() { return run(database()->store().select(database()->sshHosts())); }
  std::optional<HostConfig> storedHost(const std::string& id) {
    for (const auto& row : rows()) {
      if (row.id == id) return SshHostQueries::toHostConfig(row);
    }
    return std::nullopt;
  }

  // Starts editing a host typed in as a user adds one, and saves it.
  HostConfig addHost(const std::string& address, int port, const std::string& user, HostAuth auth,
                     const std::string& secret) {
    auto id = edit()->startNew().id;
    edit()->patch([&](HostDraft draft) {
      return draft.copyWith(
          {.address = address, .auth = auth, .port = std::to_string(port), .secret = secret, .username = user});
    });
    run(edit()->save());
    EXPECT_EQ(draft(), std::nullopt) << "a saved host ends the edit";
    auto stored = storedHost(id);
    EXPECT_TRUE(stored.has_value()) << "no row for the new host";
    return stored.value_or(HostConfig{});
  }

  // Every file of the database (the main file and its journal).
  std::string databaseBytes() {
    std::string bytes;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.path())) {
      if (!entry.path().filename().string().starts_with(AppDatabase::fileName)) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
  }

  TempDir directory_;
  PrivateKeyring keyring_;
  StreamController<std::optional<AuthUser>> users_;
  StreamController<std::vector<AccountHost>> machines_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepHosts_;
};

}  // namespace vessa::test
