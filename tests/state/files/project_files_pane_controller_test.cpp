/*
 * Drives the controller of a files pane and checks what it stores, when it stores it, and which
 * stored places it takes over from elsewhere. The first fixture opens a pane on a project, whose
 * place goes into the project's navigation state; the second opens one on a pin, whose place is
 * sealed into the pin. A folder step is stored after a quiet time, so tests advance the clock to
 * let it through or leave it standing to show that it waits. States of other devices are written
 * to the database past the pane, which then follows them or keeps its own place.
 */
#include "state/files/project_files_pane_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "domain/devices/pinned_path_meta.h"
#include "state/device_keys/device_key_providers.h"
#include "state/files/editor_leave_guard.h"
#include "state/files/file_browser_nav_writer.h"
#include "state/files/pinned_nav_writer.h"
#include "state/files/pinned_paths_provider.h"
#include "state/files/pinned_paths_store.h"
#include "state/navigation/active_navigation_writer.h"
#include "../connection/connection_fixture.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// Builds the entry from the path alone, so a test can open a file that no listing has returned.
ProjectFileEntry fileEntry(const std::string& path) { return ProjectFilesPaneState::syntheticEntry(path); }

// A project's root browser over a real database: what the pane stores is
// read back through the project's navigation provider, and another device's
// state arrives as a merge would leave it, through the navigation writer.
class ProjectFilesPaneControllerTest : public test::ProjectsTest<> {
 protected:
  void SetUp() override {
    ProjectsTest::SetUp();
    project_ = store("app", "local", "/srv/app").id;
    subscriptions_.push_back(container_->listen(
        fileBrowserNavStateProvider(project_),
        [this](const auto&, const std::shared_ptr<const std::optional<FileBrowserNavState>>& next) {
          // Empty values are skipped, so stored_ stays empty until a place has really been stored.
          if (*next) stored_.push_back(**next);
        },
        true));
    subscriptions_.push_back(container_->listen(localFileBrowserPresentationProvider(project_),
                                                [](const auto&, const auto&) {}));
    runUntilIdle();
  }
  void TearDown() override {
    // A pane that goes away stores its pending step through the container it was given, so it has
    // to go before the base class takes the fixture down.
    pane_.reset();
    ProjectsTest::TearDown();
  }

  // The returned reference is valid until pane_ is reset or open is called again.
  ProjectFilesPaneController& open(FileBrowserSeed seed = {}) {
    FileDockPaneInputs inputs;
    inputs.projectId = project_;
    inputs.hostId = "local";
    inputs.rootPath = "/srv/app";
    inputs.seed = std::move(seed);
    inputs.active = true;
    // The same origin that tests use to arm the leave guard, which is how the pane finds out about
    // the editor's unsaved text.
    inputs.guardKey = RootOrigin{project_};
    pane_ = std::make_unique<ProjectFilesPaneController>(*container_, inputs);
    // Set after the controller is built, so changes_ does not count what happens during
    // construction.
    pane_->setOnChanged([this] { ++changes_; });
    settle();
    return *pane_;
  }
  void settle() {
    // Work outside the loop comes first, because its completion can queue more work in the loop,
    // which the second step then finishes. This does not let a quiet time run out: a folder step
    // is still unstored after it.
    EXPECT_TRUE(runUntil([&] { return loop().externalWork() == 0; }));
    runUntilIdle();
  }
  std::optional<FileBrowserNavState> lastStored() {
    return stored_.empty() ? std::nullopt : std::optional(stored_.back());
  }
  // Stored as another device's merge leaves it.
  void arriveFromElsewhere(FileBrowserNavState state) {
    run(container_->read(activeNavigationWriterProvider)->setFileBrowserState(project_, std::move(state)));
    settle();
  }
  std::shared_ptr<FileBrowserNavWriter> writer() { return container_->read(fileBrowserNavWriterProvider); }

  std::string project_;
  std::vector<FileBrowserNavState> stored_;
  std::unique_ptr<ProjectFilesPaneController> pane_;
  int changes_ = 0;
};

TEST_F(ProjectFilesPaneControllerTest, steps_store_after_a_quiet_second_and_hidden_entries_and_back_at_once) {
  auto& pane = open();
  pane.enterFolder("/srv/app/src");
  settle();
  EXPECT_EQ(lastStored(), std::nullopt) << "a folder step waits for quiet";
  advance(seconds(2));
  settle();
  ASSERT_TRUE(lastStored());
  EXPECT_EQ(lastStored()->dirPath, "/srv/app/src");

  // The clock is not advanced between the toggle and the check, so a toggle that waited like a
  // folder step would fail here.
  pane.toggleHidden();
  settle();
  ASSERT_TRUE(lastStored());
  EXPECT_TRUE(lastStored()->showHidden) << "the hidden toggle is stored without waiting";

  pane.openFile(fileEntry("/srv/app/src/main.c"));
  advance(seconds(2));
  settle();
  ASSERT_EQ(lastStored()->filePath, "/srv/app/src/main.c");
  // Back with a file open closes it and stores that at once, after the
  // editor's save.
  EXPECT_TRUE(pane.back([] {}, false));
  settle();
  EXPECT_FALSE(pane.state().openEntry());
  EXPECT_EQ(lastStored()->filePath, std::nullopt);
  EXPECT_EQ(lastStored()->dirPath, "/srv/app/src");
  // The write made by going back must leave no older step waiting, which could otherwise be stored
  // after it and bring the closed file back.
  EXPECT_FALSE(writer()->waiting(project_));
}

TEST_F(ProjectFilesPaneControllerTest, back_at_the_root_of_an_active_pane_with_minimize_and_close_minimizes_after_the_save) {
  auto& pane = open();
  bool saved = false;
  auto save = EditorLeaveGuard::arm(RootOrigin{project_}, std::make_shared<const EditorLeaveGuard::Save>([&saved] {
                                      saved = true;
                                      return Future<void>::fromValue();
                                    }));
  int minimized = 0;
  // The pane is at its root with nothing open, so there is no step to undo. Without a close the
  // call is turned down and the callback must not run, which the count of 1 below confirms for
  // both calls together.
  EXPECT_FALSE(pane.back([&] { ++minimized; }, false)) << "without a close it is the window's back";
  EXPECT_TRUE(pane.back([&] { ++minimized; }, true));
  settle();
  EXPECT_TRUE(saved);
  EXPECT_EQ(minimized, 1);
  // The guard is reached through static calls and does not belong to the fixture, and the armed
  // save refers to a local variable of this test. It must be disarmed before that variable is
  // gone.
  EditorLeaveGuard::disarm(RootOrigin{project_}, save);
}

TEST_F(ProjectFilesPaneControllerTest, follows_other_devices_but_not_its_own_echo_nor_over_unsaved_text) {
  auto& pane = open();
  pane.enterFolder("/srv/app/docs");
  advance(seconds(2));
  settle();
  ASSERT_EQ(lastStored()->dirPath, "/srv/app/docs");
  // Taken after the pane's own step has been stored and read back, so the count covers just the
  // arrivals that follow.
  const int before = changes_;
  // Its own write read back changes nothing.
  arriveFromElsewhere(*writer()->lastWritten(project_));
  EXPECT_EQ(changes_, before);
  EXPECT_EQ(pane.state().currentPath(), "/srv/app/docs");

  arriveFromElsewhere(FileBrowserNavState{.open = true, .dirPath = "/srv/app/src"});
  EXPECT_EQ(pane.state().currentPath(), "/srv/app/src");
  EXPECT_GT(changes_, before);

  // While the editor holds unsaved text the user's place wins.
  auto save = EditorLeaveGuard::arm(RootOrigin{project_}, std::make_shared<const EditorLeaveGuard::Save>([] {
                                      return Future<void>::fromValue();
                                    }));
  arriveFromElsewhere(FileBrowserNavState{.open = true, .dirPath = "/srv/app/tests"});
  EXPECT_EQ(pane.state().currentPath(), "/srv/app/src");
  EditorLeaveGuard::disarm(RootOrigin{project_}, save);
}

TEST_F(ProjectFilesPaneControllerTest, a_pending_step_is_stored_when_the_pane_goes) {
  auto& pane = open();
  pane.enterFolder("/srv/app/lib");
  settle();
  EXPECT_EQ(lastStored(), std::nullopt);
  // No time has been advanced since the step, so what gets stored comes from the pane's end and
  // not from the quiet time running out.
  pane_.reset();
  settle();
  ASSERT_TRUE(lastStored());
  EXPECT_EQ(lastStored()->dirPath, "/srv/app/lib");
}

}  // namespace
}  // namespace vessa

namespace vessa {
namespace {

constexpr char kPinMachine[] = "machine-1";

// A pin's pane over a real database: a folder pin and a file pin of one
// project, sealed under a host key this device holds, so that the pins list
// and their places can be stored.
class PinnedFilesPaneTest : public test::ConnectionFixture {
 protected:
  void SetUp() override {
    ConnectionFixture::SetUp();
    users_.add(std::nullopt);
    // The key is in place before the pins are, so the store can open and seal them from the start.
    // It is stored under the same host name that the pins and the pane use.
    run(container_->read(semanticKeyCacheProvider)->write(kPinMachine, encodeSemanticKeyJson(key_)));
    insert("pin-dir", "/srv/app", true);
    insert("pin-file", "/srv/app/README.md", false);
    pins_ = container_->listen(pinnedPathsProvider(PinnedPathsQuery{"project-1"}), [](const auto&, const auto&) {});
    ASSERT_TRUE(runUntil([&] { return listed("pin-dir") && listed("pin-file"); }));
  }
  void TearDown() override {
    // The pane goes first while the container and the pins list still work, then the subscription
    // that keeps the list alive, and the base class last.
    pane_.reset();
    pins_.close();
    ConnectionFixture::TearDown();
  }
  void insert(const std::string& id, const std::string& path, bool isDir) {
    NewPinnedPath pin{.userId = "local",
                      .id = id,
                      .projectId = "project-1",
                      .hostId = kPinMachine,
                      .scope = "project",
                      .isDir = isDir,
                      .path = path,
                      .sealedMeta = sealPinnedPathMeta({.path = path}, key_),
                      .sealedKeyVersion = key_.version};
    // A failed assertion ends just this helper and not SetUp, whose wait for both pins then fails
    // too.
    ASSERT_TRUE(run(database()->insertPinnedPath(pin)));
  }
  std::optional<PinnedPath> listed(const std::string& id) {
    for (const auto& pin : *container_->read(pinnedPathsProvider(PinnedPathsQuery{"project-1"}))) {
      if (pin.id == id) return pin;
    }
    return std::nullopt;
  }
  ProjectFilesPaneController& open(const std::string& pinId, FileBrowserSeed seed = {}) {
    FileDockPaneInputs inputs;
    inputs.hostId = kPinMachine;
    inputs.rootPath = "/srv/app";
    inputs.seed = std::move(seed);
    inputs.active = true;
    // The pin id makes the place belong to the pin. The project is given through the pin context,
    // and projectId is left unset, unlike in the pane of a project's root.
    inputs.pinId = pinId;
    inputs.pinContext = FilePinContext{"project-1"};
    inputs.guardKey = PinOrigin{pinId, "project-1"};
    pane_ = std::make_unique<ProjectFilesPaneController>(*container_, inputs);
    settle();
    return *pane_;
  }
  void settle() {
    EXPECT_TRUE(runUntil([&] { return loop().externalWork() == 0; }));
    runUntilIdle();
  }
  std::optional<std::string> storedFolder(const std::string& id) {
    const auto pin = listed(id);
    // Gives nothing for an unlisted pin, for a pin without a stored place and for a place without
    // a folder, so a test can wait on it from the start.
    return pin && pin->nav ? pin->nav->dirPath : std::nullopt;
  }
  // Another device's place for the pin, as its sync stores it.
  void arriveFromElsewhere(const std::string& id, FileBrowserNavState state) {
    // Calls the store directly and not the writer that the pane uses, so the place reaches the
    // pane as a change it did not make itself.
    run(container_->read(pinnedPathsStoreProvider.notifier())->updateNav(id, std::move(state)));
    settle();
  }

  SemanticKey key_ = newSemanticKey(3);
  ProviderSubscription pins_;
  std::unique_ptr<ProjectFilesPaneController> pane_;
};

TEST_F(PinnedFilesPaneTest, a_pins_place_is_stored_on_the_pin_and_followed_only_inside_it) {
  auto& pane = open("pin-dir");
  pane.enterFolder("/srv/app/src");
  advance(seconds(2));
  settle();
  ASSERT_TRUE(runUntil([&] { return storedFolder("pin-dir") == "/srv/app/src"; }));

  arriveFromElsewhere("pin-dir", FileBrowserNavState{.dirPath = "/srv/app/docs"});
  EXPECT_EQ(pane.state().currentPath(), "/srv/app/docs");
  // The pane's root is /srv/app. The folder docs lies below it and was followed; /etc does not, so
  // the pane stays in docs although the pin's stored place has changed.
  arriveFromElsewhere("pin-dir", FileBrowserNavState{.dirPath = "/etc"});
  EXPECT_EQ(pane.state().currentPath(), "/srv/app/docs") << "a place outside the pin is not followed";
}

TEST_F(PinnedFilesPaneTest, a_file_pins_pane_stores_nothing_once_another_file_is_open) {
  auto& pane = open("pin-file", FileBrowserSeed{.filePath = "/srv/app/README.md"});
  pane.openFile(fileEntry("/srv/app/other.txt"));
  // The same two seconds are enough for a folder pin's step to be stored, so a place still missing
  // after them means that nothing was written, not that it is late.
  advance(seconds(2));
  settle();
  EXPECT_FALSE(listed("pin-file")->nav) << "the other file is the project's, not the pin's";
  EXPECT_EQ(container_->read(pinnedNavWriterProvider)->lastWritten("pin-file"), std::nullopt);
}

}  // namespace
}  // namespace vessa
