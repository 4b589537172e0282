/*
 * Checks how navFinalProvider puts one navigation value together from the boot snapshot, the
 * active row, the active project's row and the rail preference. The first fixture replaces the
 * account and both row sources by streams the tests feed, so a stage of the start can be held
 * still: no answer, the active row alone, or both rows. A test calls start first, then adds
 * answers, then reads context, which lets the loop settle. The second fixture uses the real store
 * and writer to show how preferences act on the result.
 */
#include "state/navigation/nav_context.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "state/app_core/boot_snapshots.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/settings/device_preferences.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

constexpr const char* kUser = "user-1";

// The store's two answers for a case: none yet (loading), or a row or the
// answer that there is none.
using Answer = std::optional<std::optional<Profile>>;
using ProjectAnswer = std::optional<std::optional<NavigationProjectState>>;

Profile activeRow(std::optional<std::string> kind, std::optional<std::string> projectId, std::string section) {
  return Profile{.id = kUser,
                 .activeNavItemKind = std::move(kind),
                 .activeProjectId = std::move(projectId),
                 .activeProfileSection = std::move(section)};
}

// The filter and pinned defaults equal those of expected, so a case names them only when it is
// about them, as the starred one is.
NavigationProjectState projectRow(std::string projectId, std::optional<std::string> kind,
                                  std::optional<std::string> sessionId, std::string filter = "all",
                                  bool pinned = false) {
  return NavigationProjectState{.profileId = kUser,
                                .projectId = std::move(projectId),
                                .selectedSessionKind = std::move(kind),
                                .selectedSessionId = std::move(sessionId),
                                .localSessionListFilter = std::move(filter),
                                .localPinnedExpanded = pinned,
                                .updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true)};
}

NavBootSnapshot snapshotOf(std::optional<std::string> profile, std::optional<std::string> kind,
                           std::optional<std::string> projectId) {
  NavBootSnapshot snapshot;
  snapshot.profileId = std::move(profile);
  snapshot.activeNavItemKind = std::move(kind);
  snapshot.activeProjectId = std::move(projectId);
  // The section and the session id are values that no row in these tests uses: rows say devices or
  // account, and T, A or S2. The result thus shows which source a field came from.
  snapshot.profileSection = "appearance";
  snapshot.selectedSessionKind = "agent";
  snapshot.selectedSessionId = "S";
  return snapshot;
}

// The resolution over the store's answers as the test gives them, with the
// real profile and preference providers beside them.
class NavContextResolutionTest : public test::LoopTest {
 protected:
  void start(const NavBootSnapshot& boot, bool userKnown) {
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_),
        test::databaseInsideOverride(directory_),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
        authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
        navBootSnapshotProvider.overrideWithValue(std::make_shared<const NavBootSnapshot>(boot)),
        activeNavigationStateProvider.overrideWith([this](Ref) { return active_.stream(); }),
        projectNavigationStateProvider.overrideWith(
            [this](Ref, const std::string& projectId) { return project(projectId).stream(); }),
    });
    // With userKnown false nothing is added, so the account is still loading, which is not the
    // same as an answer of no user.
    if (userKnown) users_.add(AuthUser{kUser});
    // The preferences come from the database: let it open before a case ends.
    await(container_->read(databaseProvider)->ready());
    watching_ = container_->listen(navFinalProvider, [](const auto&, const auto&) {});
    runUntilIdle();
  }
  // The container goes before the loop is drained, so its outstanding work can end while
  // directory_ still exists. The table test also calls this after each case, so it has to bear a
  // second call when gtest runs it at the end.
  void TearDown() override {
    watching_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }
  // Whoever asks first, the override or a test, creates the stream, and try_emplace gives the
  // other the same one. Map elements do not move, so the reference stays good when further
  // projects are added.
  StreamController<std::optional<NavigationProjectState>>& project(const std::string& projectId) {
    return projects_.try_emplace(projectId, StreamController<std::optional<NavigationProjectState>>::broadcast())
        .first->second;
  }
  NavContext context() {
    runUntilIdle();
    return *container_->read(navFinalProvider);
  }

  test::TempDir directory_;
  StreamController<std::optional<AuthUser>> users_;
  StreamController<std::optional<Profile>> active_ = StreamController<std::optional<Profile>>::broadcast();
  std::map<std::string, StreamController<std::optional<NavigationProjectState>>> projects_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription watching_;
};

// The fourth value is the rail, true in these cases because they leave the preference at its
// default.
NavContext expected(std::optional<std::string> projectId, std::optional<std::string> kind, std::string section,
                    std::optional<std::string> sessionKind, std::optional<std::string> sessionId,
                    std::string filter = "all", bool pinned = false) {
  return NavContext{std::move(projectId), std::move(kind),      std::move(section), true,
                    std::move(sessionKind), std::move(sessionId), std::move(filter),  pinned};
}

TEST_F(NavContextResolutionTest, shows_the_snapshot_of_this_profile_until_the_store_answers_then_the_rows) {
  struct Case {
    const char* name;
    bool userKnown;
    NavBootSnapshot boot;
    Answer active;
    ProjectAnswer projectP;
    NavContext want;
  };
  // Both a snapshot that may not be used and an answer of no row lead to this default value.
  const NavContext none;
  // In active and projectP an empty outer optional means the store gives no answer in that case; a
  // filled one with nothing inside is the answer that no row exists. After the active row has
  // answered, the snapshot's session fills in only while the row of the same project is loading:
  // with P in both, the active row gives devices and the snapshot gives S; with Q in the snapshot
  // and P in the row, the session stays empty. Once P's row or its absence is known, S is no
  // longer used.
  const std::vector<Case> cases = {
      {"before the account and the store answer, the snapshot of the last profile", false,
       snapshotOf(kUser, "project", "P"), std::nullopt, std::nullopt,
       expected("P", "project", "appearance", "agent", "S")},
      {"before the store answers, the snapshot of the signed-in profile", true, snapshotOf(kUser, "project", "P"),
       std::nullopt, std::nullopt, expected("P", "project", "appearance", "agent", "S")},
      {"a snapshot of another profile", true, snapshotOf("someone-else", "project", "P"), std::nullopt,
       std::nullopt, none},
      {"a snapshot without a kind", true, snapshotOf(kUser, std::nullopt, "P"), std::nullopt, std::nullopt, none},
      {"the store answers that there is no row", true, snapshotOf(kUser, "project", "P"),
       Answer(std::optional<Profile>()), std::nullopt, none},
      {"P's row still loading takes the session from the snapshot", true, snapshotOf(kUser, "project", "P"),
       Answer(activeRow("project", "P", "devices")), std::nullopt, expected("P", "project", "devices", "agent", "S")},
      {"P's row answers with its own selection", true, snapshotOf(kUser, "project", "P"),
       Answer(activeRow("project", "P", "devices")), ProjectAnswer(projectRow("P", "tmux", "T", "starred", true)),
       expected("P", "project", "devices", "tmux", "T", "starred", true)},
      {"P's row without a selection", true, snapshotOf(kUser, "project", "P"),
       Answer(activeRow("project", "P", "devices")), ProjectAnswer(projectRow("P", std::nullopt, std::nullopt)),
       expected("P", "project", "devices", std::nullopt, std::nullopt)},
      {"P without a project row", true, snapshotOf(kUser, "project", "P"),
       Answer(activeRow("project", "P", "devices")), ProjectAnswer(std::optional<NavigationProjectState>()),
       expected("P", "project", "devices", std::nullopt, std::nullopt)},
      {"a snapshot of project Q while the row names P", true, snapshotOf(kUser, "project", "Q"),
       Answer(activeRow("project", "P", "devices")), std::nullopt,
       expected("P", "project", "devices", std::nullopt, std::nullopt)},
      {"the profile pane keeps the remembered project", true, snapshotOf(kUser, "project", "P"),
       Answer(activeRow("profile", "P", "account")), ProjectAnswer(projectRow("P", "agent", "A")),
       expected("P", "profile", "account", "agent", "A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.boot, c.userKnown);
    if (c.active) active_.add(*c.active);
    // Settles first, so the resolution knows that P is active before P's own row arrives.
    runUntilIdle();
    if (c.projectP) project("P").add(*c.projectP);
    EXPECT_EQ(context(), c.want);
    TearDown();
    // New streams keep one case's answers from the next. They are replaced only after the
    // container is gone, since its overrides reach them through this.
    users_ = StreamController<std::optional<AuthUser>>();
    active_ = StreamController<std::optional<Profile>>::broadcast();
    projects_.clear();
  }
}

TEST_F(NavContextResolutionTest, follows_the_project_row_once_it_arrives_after_the_snapshot) {
  start(snapshotOf(kUser, "project", "P"), true);
  active_.add(activeRow("project", "P", "devices"));
  // S comes from the snapshot, which stands in until P's row brings S2.
  EXPECT_EQ(context().selectedSessionId, "S");
  project("P").add(projectRow("P", "agent", "S2"));
  EXPECT_EQ(context(), expected("P", "project", "devices", "agent", "S2"));
  active_.add(std::nullopt);
  EXPECT_EQ(context(), NavContext{}) << "the row went away: the default, not the snapshot";
}

class NavContextTest : public test::ProjectsTest<> {
 protected:
  NavContext context() { return *watched(navFinalProvider); }
};

TEST_F(NavContextTest, a_rail_change_alone_changes_only_the_rail_and_other_preferences_none) {
  const auto prefs = container_->read(devicePreferencesProvider.notifier());
  watched(devicePreferencesProvider);
  EXPECT_TRUE(context().railExpanded);
  const auto project = store("api", "local", "/srv/api");
  run(container_->read(activeNavigationWriterProvider)->record(project.id, "agent", "s1"));
  ASSERT_TRUE(runUntil([&] { return context().selectedSessionId == "s1"; }));
  // A pointer to the current value, so the comparison after the theme change is one of identity.
  const auto before = watched(navFinalProvider);
  ASSERT_TRUE(before->railExpanded);

  await(prefs->setThemeMode(ThemeMode::dark));
  ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->themeMode == ThemeMode::dark; }));
  // Gives a rebuild caused by the theme the time to happen before the value is compared.
  runUntilIdle();
  EXPECT_EQ(container_->read(navFinalProvider), before) << "the same value, not an equal copy";

  await(prefs->setRailExpanded());
  ASSERT_TRUE(runUntil([&] { return !context().railExpanded; }));
  // Starting from the earlier value and changing one field shows that the others stayed as they
  // were.
  NavContext collapsed = *before;
  collapsed.railExpanded = false;
  EXPECT_EQ(context(), collapsed);
}

}  // namespace
}  // namespace vessa
