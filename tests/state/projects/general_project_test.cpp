/*
 * Checks that each tested host gets one General project, stored under VessaLink/General in its
 * home, with an id derived from the host or, for this computer, from the installation. Explicit
 * creation goes through ensure and failureOf, which call ensureGeneralProject while a listener
 * holds the project list; automatic creation starts as soon as a test listens to
 * generalAutoCreateProvider. Results are read back from that list, so a test often has to wait
 * until a database write has reached it. A second run is played by a new container over the same
 * database, a second device by a container over another one.
 */
#include "state/projects/general_project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/base/errors.h"
#include "domain/projects/general_project.h"
#include "domain/projects/project_rules.h"
#include "state/hosts/hosts_provider.h"
#include "state/projects/projects_provider.h"
#include "support/private_keyring.h"
#include "support/temp_paths.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class GeneralProjectTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    // This computer's shell works in a home of the test's own.
    fs::create_directories(directory_ / "local-home");
    // Set before the base SetUp, so whatever that builds already sees this HOME. The path of the
    // local General is later expected below it.
    home_.set("HOME", (directory_ / "local-home").string());
    SshdHostsFixture::SetUp();
  }

  // Waits for the first loaded value and returns a copy, so the result stays usable after the
  // listener and the list behind it have moved on.
  std::vector<ProjectConfig> projectsOf(ProviderContainer& container) {
    auto keep = container.listen(projectsProvider, [](const auto&, const auto&) {});
    EXPECT_TRUE(runUntil([&] { return container.read(projectsProvider).hasValue(); }));
    return *container.read(projectsProvider).valueOrNull();
  }
  // This listener outlives the one inside projectsOf, so the list stays watched from the moment it
  // is loaded until creation has finished.
  ProjectConfig ensure(ProviderContainer& container, const std::string& hostId, bool pin = false) {
    auto keep = container.listen(projectsProvider, [](const auto&, const auto&) {});
    projectsOf(container);
    return run(ensureGeneralProject(container, hostId, pin), minutes(5));
  }
  // Gives the message of the StateError, or "no failure" when creation succeeds, so an unexpected
  // success shows up as a plain text mismatch. Other exception types pass through and fail the
  // test.
  std::string failureOf(const std::string& hostId) {
    auto keep = real_->listen(projectsProvider, [](const auto&, const auto&) {});
    projectsOf(*real_);
    try {
      run(ensureGeneralProject(*real_, hostId), minutes(5));
    } catch (const StateError& error) {
      return error.message();
    }
    return "no failure";
  }
  // Selects by path, not by name or host, so a General that belongs to another computer counts
  // too.
  std::vector<ProjectConfig> generalsOf(ProviderContainer& container) {
    std::vector<ProjectConfig> generals;
    for (const auto& project : projectsOf(container)) {
      if (project_rules::isGeneralProjectPath(project.path)) generals.push_back(project);
    }
    return generals;
  }

  // A new application run over the same database, told of the account by
  // streams of its own as a new run would be.
  void restartRun() {
    // The old run ends before its replacement is built. The key store and database come from
    // container_ and not from real_, so the new run finds the rows and the installation id of the
    // old one.
    endRun();
    // The overrides below capture both controllers by value, because a provider may ask for its
    // stream after this function has returned.
    StreamController<std::optional<AuthUser>> users;
    StreamController<std::vector<AccountHost>> machines;
    users.add(AuthUser{"user-1"});
    machines.add({});
    real_.emplace(std::vector<ProviderOverride>{
        pathsInsideOverride(directory_),
        keyStoreProvider.overrideWithValue(container_->read(keyStoreProvider)),
        databaseProvider.overrideWithValue(container_->read(databaseProvider)),
        authUserProvider.overrideWith([users](Ref) { return users.stream(); }),
        accountHostsProvider.overrideWith([machines](Ref) { return machines.stream(); }),
        hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()),
    });
  }

  test::ScopedEnvironment home_;
};

TEST_F(GeneralProjectTest, a_home_behind_a_symbolic_link_keeps_the_printed_directory_and_is_found_again) {
  fs::create_directories(directory_ / "real-home");
  fs::create_directory_symlink(directory_ / "real-home", directory_ / "linked-home");
  // The host's shell starts in the link, not in its target, which is what makes the two spellings
  // of the path differ.
  addHost("box", {.sessionHome = directory_ / "linked-home"});

  const auto created = ensure(*real_, "box");
  EXPECT_EQ(created.id, generalProjectId("box"));
  EXPECT_EQ(created.name, "General");
  // ensure was called with its default pin = false, so the project has no rank.
  EXPECT_EQ(created.pinRank, std::nullopt);
  // The shell's own $PWD, through the link as it entered it.
  EXPECT_EQ(created.path, (directory_ / "linked-home/VessaLink/General").string());
  EXPECT_TRUE(fs::is_directory(directory_ / "real-home/VessaLink/General"));

  // The second ensure can find the project without the host only once the stored row has reached
  // the list.
  ASSERT_TRUE(runUntil([&] { return generalsOf(*real_).size() == 1; }));
  // With the folder gone, another visit to the host would leave a trace: its mkdir would bring the
  // folder back.
  fs::remove_all(directory_ / "real-home/VessaLink");
  // Found in the list: the host is not asked again.
  EXPECT_EQ(ensure(*real_, "box"), created);
  EXPECT_FALSE(fs::exists(directory_ / "real-home/VessaLink"));
}

TEST_F(GeneralProjectTest, failures_name_what_went_wrong_and_store_nothing) {
  // The fixture keeps the shell's own start files out, so the banner comes
  // from a program the script runs first, just as early.
  const auto tools = directory_ / "banner-tools";
  fs::create_directories(tools);
  { std::ofstream(tools / "mkdir") << "#!/bin/sh\necho 'Welcome to the build box'\nexec /bin/mkdir \"$@\"\n"; }
  // Without the execute permission the shell could not run the script.
  fs::permissions(tools / "mkdir", fs::perms::owner_all);
  // The tools directory stands first in PATH, so its mkdir is found before the system's.
  addHost("banner", {.path = tools.string() + ":/usr/local/bin:/usr/bin:/bin"});
  // A plain file named VessaLink in the home makes it impossible to create a directory below that
  // name.
  auto& blocked = addHost("blocked");
  { std::ofstream(blocked.home() / "VessaLink") << "a file where the folder should be"; }
  addHost("stopped").stop();

  // A host that is configured but stopped and one that was never added give the same message; a
  // host that answers but fails gives the other.
  const std::pair<const char*, const char*> cases[] = {
      {"banner", "Could not create General project"},
      {"blocked", "Could not create General project"},
      {"stopped", "Host not connected"},
      {"never-configured", "Host not connected"},
  };
  for (const auto& [hostId, message] : cases) EXPECT_EQ(failureOf(hostId), message) << hostId;
  EXPECT_TRUE(generalsOf(*real_).empty());
}

TEST_F(GeneralProjectTest, one_host_gives_one_id_on_every_device_and_this_computer_one_per_installation) {
  auto& box = addHost("box");
  const auto first = ensure(*real_, "box");
  const auto firstLocal = ensure(*real_, "local");

  // Another installation: its own database (and so its own installation id),
  // the same host.
  test::TempDir other;
  // The General's id is derived from the host id, so the second device must know the host as "box"
  // too.
  auto host = box.hostConfig();
  host.id = "box";
  // The same account, told to this device by streams of its own.
  StreamController<std::optional<AuthUser>> deviceUsers;
  StreamController<std::vector<AccountHost>> deviceMachines;
  deviceUsers.add(AuthUser{"user-1"});
  deviceMachines.add({});
  ProviderContainer device({
      pathsInsideOverride(other),
      keyStoreProvider.overrideWithValue(container_->read(keyStoreProvider)),
      test::databaseInsideOverride(other),
      authUserProvider.overrideWith([deviceUsers](Ref) { return deviceUsers.stream(); }),
      accountHostsProvider.overrideWith([deviceMachines](Ref) { return deviceMachines.stream(); }),
      hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()),
  });
  // This database starts without hosts, so the row has to be there before ensure asks for "box".
  run(device.read(databaseProvider)->upsertSshHost(host));
  const auto second = ensure(device, "box");
  const auto secondLocal = ensure(device, "local");

  EXPECT_EQ(first.id, second.id);
  EXPECT_EQ(first.id, generalProjectId("box"));
  // Both projects sit on a host called "local", yet their ids differ, because the installation id
  // is used in place of that name.
  EXPECT_NE(firstLocal.id, secondLocal.id);
  EXPECT_EQ(firstLocal.id, generalProjectId(await(real_->read(installationIdProvider.future()))));
  EXPECT_EQ(secondLocal.id, generalProjectId(await(device.read(installationIdProvider.future()))));
  EXPECT_EQ(firstLocal.path, (directory_ / "local-home/VessaLink/General").string());
  // This container belongs to the test and not to the fixture, so its connections are ended here,
  // before it and its directory go out of scope.
  device.read(connectionManagerProvider)->disposeAll();
}

TEST_F(GeneralProjectTest, this_computer_gets_a_pinned_general_once_and_never_again_after_its_deletion) {
  run(database()->upsertProject({"", "api", "local", "/src/api", 1000.0, std::nullopt}, "user-1", true));
  // Another computer of the account brought its own General along: this
  // computer still gets one.
  run(database()->upsertProject({"", "General", "machine-2", "/home/b/VessaLink/General", std::nullopt, std::nullopt},
                                "user-1", true));
  auto keep = real_->listen(generalAutoCreateProvider, [](const auto&, const auto&) {});
  // Two are expected: the one of machine-2 stored above and the one created for this computer.
  ASSERT_TRUE(runUntil([&] { return generalsOf(*real_).size() == 2; }, minutes(5)));
  const auto generals = generalsOf(*real_);
  const auto own = std::find_if(generals.begin(), generals.end(),
                                [](const ProjectConfig& project) { return project.hostId == "local"; });
  ASSERT_NE(own, generals.end());
  const auto general = *own;
  EXPECT_EQ(general.hostId, "local");
  // Half of the 1000.0 stored for "api", which gives General a lower rank and leaves the other
  // project's number alone.
  EXPECT_EQ(general.pinRank, 500.0);
  EXPECT_EQ(general.id, generalProjectId(await(real_->read(installationIdProvider.future()))));

  // A soft delete keeps the row with its deletion time, and that row is what a later run can still
  // find.
  run(database()->softDeleteProject(general.id));
  ASSERT_TRUE(runUntil([&] { return generalsOf(*real_).size() == 1; }));
  restartRun();
  auto again = real_->listen(generalAutoCreateProvider, [](const auto&, const auto&) {});
  auto connected = await(real_->read(connectionManagerProvider)->get("local"));
  // Waiting for a ready local connection gives the new run its chance to create the project. An
  // earlier check could pass merely because nothing had been tried yet.
  ASSERT_NE(await(connected->readyHandle(seconds(20)).start()), nullptr);
  // Let every trigger of the new run (hosts, projects, the local phase) pass.
  runUntilIdle();
  ASSERT_EQ(generalsOf(*real_).size(), 1U);
  EXPECT_EQ(generalsOf(*real_).front().hostId, "machine-2") << "this computer's own is not created again";
  // The id is the same for each run of an installation, so a repeated creation would land on this
  // row. The deletion time still being set shows that it was left alone.
  EXPECT_TRUE(run(database()->projectRowUnscoped(general.id))->deletedAt.has_value());
}

TEST_F(GeneralProjectTest, changes_during_an_attempt_start_no_second_one) {
  auto keep = real_->listen(generalAutoCreateProvider, [](const auto&, const auto&) {});
  // Each of these changes the project list while the first attempt runs.
  for (int i = 0; i < 3; ++i) {
    run(database()->upsertProject({"", "p" + std::to_string(i), "local", "/src/p" + std::to_string(i), std::nullopt,
                                   std::nullopt},
                                  "user-1", true));
  }
  ASSERT_TRUE(runUntil([&] { return generalsOf(*real_).size() == 1; }, minutes(5)));
  // The first success already meets the wait above, so a second attempt needs this time to show
  // itself.
  runUntilIdle();
  // A second attempt would have stored the project again, raising its version.
  EXPECT_EQ(run(database()->projectRowUnscoped(generalsOf(*real_).front().id))->version, 1);
}

}  // namespace
}  // namespace vessa
