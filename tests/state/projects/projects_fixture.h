#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "database/app_database.h"
#include "domain/hosts/account_host.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"
#include "state/projects/projects_provider.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa::test {

// What providers are handed, for the functions that take one.
inline const Provider<const Ref> testRefProvider("testRef", [](Ref ref) { return std::make_shared<const Ref>(ref); });

// The real providers over a real database, told of the account by the
// test's streams; signed out (profile "local") until a test signs in.
// `Base` is the loop test the suite runs on.
template <class Base = LoopTest>
class ProjectsTest : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped()) return;
    std::vector<ProviderOverride> overrides{
        pathsInsideOverride(directory_),
        databaseInsideOverride(directory_),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
        authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
        accountHostsProvider.overrideWith([this](Ref) { return machines_.stream(); }),
    };
    for (auto& extra : extraOverrides()) overrides.push_back(std::move(extra));
    container_.emplace(std::move(overrides));
    users_.add(std::nullopt);
    machines_.add({});
    // Watched before any wait, so that the loop has its first read to run.
    watched(projectsProvider);
  }
  void TearDown() override {
    subscriptions_.clear();
    container_.reset();
    this->runUntil([&] { return this->loop().externalWork() == 0; });
  }

  // What a suite puts beside the fixture's own overrides.
  virtual std::vector<ProviderOverride> extraOverrides() { return {}; }

  AppDatabase& database() { return *container_->read(databaseProvider); }
  // Stored under the signed-out profile.
  ProjectConfig store(std::string name, std::string hostId, std::string path, std::optional<double> pin = {}) {
    return this->run(database().upsertProject(
        {"", std::move(name), std::move(hostId), std::move(path), pin, std::nullopt}, "local", false));
  }
  // The provider's value, kept watched for the rest of the test so that it
  // follows its inputs.
  template <class P>
  auto watched(const P& provider) {
    subscriptions_.push_back(container_->listen(provider, [](const auto&, const auto&) {}));
    return container_->read(provider);
  }
  // The project as the list of the profile shows it now.
  std::optional<ProjectConfig> current(const std::string& id) {
    const auto listed = watched(projectsProvider);
    const auto* projects = listed.valueOrNull();
    if (projects == nullptr) return std::nullopt;
    for (const auto& project : *projects) {
      if (project.id == id) return project;
    }
    return std::nullopt;
  }
  std::string installationId() { return this->await(container_->read(installationIdProvider.future())); }

  TempDir directory_;
  StreamController<std::optional<AuthUser>> users_;
  StreamController<std::vector<AccountHost>> machines_;
  std::optional<ProviderContainer> container_;
  std::vector<ProviderSubscription> subscriptions_;
};

}  // namespace vessa::test
