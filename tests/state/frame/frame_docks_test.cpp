/*
 * Drives FrameDocks against a provider container and a database, and checks what it does to the
 * file dock and the web browser. The fixture feeds project discovery by hand, creates FrameDocks
 * on first use so that a test can prepare stored state before it, and installs a browser presenter
 * that records its calls. Tests change the inputs through reconcileFileBrowser, follow or database
 * rows, then compare the dock's instances, the presented one and what is stored. Much of this
 * finishes on the event loop, so expected changes are awaited with runUntil, while runUntilIdle
 * comes before checks that something did not happen.
 */
#include "state/frame/frame_docks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/browser/browser_dock.h"
#include "state/chat_links/web_link_router.h"
#include "state/browser/web_landing.h"
#include "state/discovery/project_discovery.h"
#include "state/navigation/nav_context.h"
#include "state/settings/device_preferences.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// A presentation as it would be read from storage for a browser left open; the fullscreen flag and
// the geometry keep their defaults.
const FileBrowserPresentation kOpenSheet{.open = true};

// Three projects on two hosts: going from web_ to api_ stays on "local", while going to remote_
// changes the host to "box". Which docks survive a change of project depends on that difference.
class FrameDocksTest : public test::ProjectsTest<> {
 protected:
  // Discovery is a stream the test feeds, so a project can be in the store and still be unknown to
  // discovery until discover() lists it.
  std::vector<ProviderOverride> extraOverrides() override {
    return {discoveryProvider.overrideWith([this](Ref) { return discovered_.stream(); })};
  }
  void SetUp() override {
    ProjectsTest::SetUp();
    watched(discoveryProvider);
    watched(devicePreferencesProvider);
    web_ = store("web", "local", "/src/web");
    api_ = store("api", "local", "/src/api");
    remote_ = store("remote", "box", "/srv/remote");
    discover({web_, api_, remote_});
  }
  void TearDown() override {
    // FrameDocks was built from *container_, so it has to go before the base fixture takes down
    // what it was built on.
    docks_.reset();
    ProjectsTest::TearDown();
  }
  // Hands over the complete list, not an addition to the last one. The wait compares sizes alone,
  // so a later call needs a different number of projects, such as four after the three of SetUp;
  // with the same number it would return before the new list has arrived.
  void discover(const std::vector<ProjectConfig>& projects) {
    std::vector<ProjectEntry> entries;
    for (const auto& project : projects) entries.push_back({.project = project});
    discovered_.add(entries);
    ASSERT_TRUE(runUntil([&] {
      const auto* list = container_->read(discoveryProvider).valueOrNull();
      return list != nullptr && list->size() == entries.size();
    }));
  }
  // Creating the object already has effects: it starts to store dock changes and may bring back a
  // browser left open. Whatever a test wants in place at start must therefore be set before the
  // first call. The focus host is passed as a callback, so focusHost_ is read when it is asked
  // for.
  FrameDocks& docks() {
    if (!docks_) docks_ = std::make_unique<FrameDocks>(*container_, [this] { return focusHost_; });
    return *docks_;
  }
  const FileDockState& dock() { return *container_->read(fileDockProvider); }
  std::vector<std::string> instances() {
    std::vector<std::string> ids;
    for (const auto& instance : dock().instances) ids.push_back(instance.projectId);
    return ids;
  }
  // Nullopt stands both for an empty dock and for one whose instances are parked; instances()
  // tells the two apart.
  std::optional<std::string> presented() {
    const auto* instance = dock().presentedInstance();
    return instance ? std::optional(instance->projectId) : std::nullopt;
  }
  // The window's way of opening the browser, recorded.
  void recordBrowser() {
    // A missing host is recorded as "-", so a link without a known host can be told from one that
    // names its host.
    presenter_->showLink = [this](std::string uri, std::optional<std::string> hostId, bool remember) {
      shown_.push_back("link " + uri + " via " + hostId.value_or("-") + (remember ? " remembered" : ""));
    };
    // The closed callback is kept instead of called, so the browser counts as open until the test
    // calls closeHome_().
    presenter_->showHome = [this](std::string hostId, std::function<void()> closed) {
      shown_.push_back("home on " + hostId);
      closeHome_ = std::move(closed);
    };
    container_->read(webLinkPresenterProvider)->install(presenter_);
  }
  bool storedBrowserOpen() { return container_->read(devicePreferencesProvider)->webBrowserOpen; }

  StreamController<std::vector<ProjectEntry>> discovered_;
  ProjectConfig web_, api_, remote_;
  std::optional<std::string> focusHost_;
  std::unique_ptr<FrameDocks> docks_;
  std::shared_ptr<WebLinkPresenter> presenter_ = std::make_shared<WebLinkPresenter>();
  std::vector<std::string> shown_;
  std::function<void()> closeHome_;
};

// The steps build on each other: each reconcile is judged against the project, host and parked
// docks that the calls before it left behind.
TEST_F(FrameDocksTest, the_file_browser_follows_the_project_parking_it_and_closing_a_left_host) {
  FileBrowserNavState navigation;
  navigation.dirPath = "/src/web/lib";
  // Host and root path come from the discovered project, while the navigation state supplies the
  // seed, here the directory to start in.
  docks().reconcileFileBrowser(web_.id, navigation, kOpenSheet);
  ASSERT_EQ(presented(), web_.id);
  const auto& shown = *dock().presentedInstance();
  EXPECT_EQ(shown.hostId, "local");
  EXPECT_EQ(shown.rootPath, "/src/web");
  EXPECT_EQ(shown.seed.dirPath, "/src/web/lib");
  EXPECT_EQ(shown.pinContext, FilePinContext{web_.id});

  // Parked by the user on the same project: a later change of what it shows
  // does not bring it back.
  container_->read(fileDockProvider.notifier())->parkPresented();
  navigation.dirPath = "/src/web/docs";
  docks().reconcileFileBrowser(web_.id, navigation, kOpenSheet);
  EXPECT_EQ(presented(), std::nullopt);

  // A change of project presents again although the user parked the dock just before: the parking
  // held for web_, and the presentation passed for api_ says open.
  docks().reconcileFileBrowser(api_.id, std::nullopt, kOpenSheet);
  EXPECT_EQ(presented(), api_.id);
  EXPECT_EQ(instances(), (std::vector<std::string>{web_.id, api_.id})) << "the same host keeps the parked one";

  // Back to a project whose browser is stored open: it comes back as it was.
  docks().reconcileFileBrowser(web_.id, navigation, kOpenSheet);
  EXPECT_EQ(presented(), web_.id);
  // The navigation now says /src/web/docs, yet the seed is still /src/web/lib: the parked instance
  // is reused, and its seed dates from when it was first presented.
  EXPECT_EQ(dock().presentedInstance()->seed.dirPath, "/src/web/lib");

  docks().reconcileFileBrowser(remote_.id, std::nullopt, kOpenSheet);
  // Closing the docks of the host that was left may finish on the loop, so the instances are
  // compared after it has run idle.
  runUntilIdle();
  EXPECT_EQ(instances(), (std::vector<std::string>{remote_.id})) << "another host closes the first one's docks";
  EXPECT_EQ(docks().fileBrowserHostId(), "box");

  // Back on this computer with the browser closed: nothing is presented,
  // and the other host's docks go.
  docks().reconcileFileBrowser(web_.id, std::nullopt, FileBrowserPresentation{});
  runUntilIdle();
  EXPECT_EQ(presented(), std::nullopt);
  EXPECT_TRUE(instances().empty());
}

TEST_F(FrameDocksTest, the_presentation_is_stored_as_the_dock_changes_and_leaving_the_project_keeps_it_open) {
  // Geometry 1 is read as stack and other values as sheet. A project without a row reads as a
  // default presentation, which is why the end of the test asks for the row of api_ itself.
  auto stored = [&](const ProjectConfig& project) {
    const auto row = run(database().projectNavigationState("local", project.id));
    return row ? FileBrowserPresentation{row->localFileBrowserFullscreen,
                                         row->localFileBrowserGeometry == 1 ? FileDockGeometry::stack
                                                                            : FileDockGeometry::sheet,
                                         row->localFileBrowserOpen}
               : FileBrowserPresentation{};
  };
  // The result is not needed; the object has to exist before the dock changes, because it is what
  // stores them.
  docks();
  auto notifier = container_->read(fileDockProvider.notifier());
  run(presentProjectFilesSheet(*container_, "local", web_.id, web_.path));
  EXPECT_TRUE(runUntil([&] { return stored(web_).open; }));
  notifier->setGeometry(RootOrigin{web_.id}, FileDockGeometry::stack);
  EXPECT_TRUE(runUntil([&] { return stored(web_).geometry == FileDockGeometry::stack; }));
  notifier->parkPresented();
  EXPECT_TRUE(runUntil([&] { return !stored(web_).open; })) << "parked by the user";

  // The request names just the geometry, since web_ still has its instance in the dock, parked a
  // moment ago.
  notifier->present(RootOrigin{web_.id}, FileDockRequest{.geometry = FileDockGeometry::sheet});
  EXPECT_TRUE(runUntil([&] { return stored(web_).open; }));
  // Two calls are needed: the first makes web_ the project the frame is on, the second leaves it
  // for api_. The closed presentation for api_ keeps another dock from taking its place.
  docks().reconcileFileBrowser(web_.id, std::nullopt, kOpenSheet);
  docks().reconcileFileBrowser(api_.id, std::nullopt, FileBrowserPresentation{});
  EXPECT_EQ(presented(), std::nullopt);
  // The stored value is already open, so waiting for it with runUntil would pass at once. Running
  // idle first gives a mistaken write of "closed" the time to show.
  runUntilIdle();
  EXPECT_TRUE(stored(web_).open) << "parked by the frame as the user left the project";

  // Pins and links are never stored; a root that goes is stored closed.
  notifier->toggle(PinOrigin{"pin-1", api_.id}, FileDockRequest{.hostId = "local", .projectId = api_.id});
  notifier->openLink("tab:t1", FileDockRequest{.hostId = "local", .projectId = api_.id});
  await(notifier->closeForHost("local"));
  EXPECT_TRUE(runUntil([&] { return !stored(web_).open; }));
  EXPECT_EQ(stored(web_).geometry, FileDockGeometry::sheet) << "the geometry as it was";
  // There is no row at all for api_, although a reconcile, a pin and a link have all named it.
  EXPECT_EQ(run(database().projectNavigationState("local", api_.id)), std::nullopt);
}

TEST_F(FrameDocksTest, a_project_discovery_does_not_know_yet_is_presented_once_it_is_found) {
  const auto later = store("later", "local", "/src/later");
  // Reconciling web_ first makes "local" the last known host, which the unknown project then falls
  // back on.
  docks().reconcileFileBrowser(web_.id, std::nullopt, FileBrowserPresentation{});
  docks().reconcileFileBrowser(later.id, std::nullopt, kOpenSheet);
  EXPECT_EQ(presented(), std::nullopt);
  EXPECT_EQ(docks().fileBrowserProjectId(), later.id);
  EXPECT_EQ(docks().fileBrowserHostId(), "local") << "an unknown host keeps the last known one";

  // The frame reconciles again when the entry appears.
  run(database().setLocalFileBrowserPresentation("local", later.id, true, std::nullopt, FileDockGeometry::stack));
  // The second argument differs between this call and the next, so the next is not a repeat of the
  // same inputs, which would present nothing new. The stack geometry checked at the end is the one
  // stored above.
  docks().follow(later.id, false);
  discover({web_, api_, remote_, later});
  docks().follow(later.id, true);
  EXPECT_TRUE(runUntil([&] { return presented() == later.id; }));
  EXPECT_EQ(dock().presentedInstance()->geometry, FileDockGeometry::stack);
}

// At start the selected entry and the stored open browser may come before
// discovery lists the project; its arrival alone presents the browser.
TEST_F(FrameDocksTest, a_browser_stored_open_is_presented_when_discovery_finds_its_project_after_the_entry) {
  const auto later = store("later", "local", "/src/later");
  run(database().setLocalFileBrowserPresentation("local", later.id, true, std::nullopt, FileDockGeometry::sheet));
  watched(localFileBrowserPresentationProvider(later.id));
  // The stored open value is loaded before follow() is called, so the missing discovery entry is
  // the one thing that holds the browser back.
  ASSERT_TRUE(runUntil([&] { return container_->read(localFileBrowserPresentationProvider(later.id))->open; }));
  docks().follow(later.id, true);
  // Leaves time for a first reconcile without the entry. The project id checked below shows that
  // it took place, so the later presentation must come from a further reconcile, set off by
  // discovery.
  advance(milliseconds(10));
  EXPECT_EQ(presented(), std::nullopt);
  EXPECT_EQ(docks().fileBrowserProjectId(), later.id) << "reconciled once already";
  discover({web_, api_, remote_, later});
  EXPECT_TRUE(runUntil([&] { return presented() == later.id; }));
  EXPECT_EQ(dock().presentedInstance()->rootPath, "/src/later");
}

TEST_F(FrameDocksTest, the_frame_reconciles_only_when_an_input_changes_and_parks_a_stacked_dock_for_a_new_session) {
  run(database().setLocalFileBrowserPresentation("local", web_.id, true, std::nullopt, FileDockGeometry::stack));
  docks().follow(web_.id, true);
  ASSERT_TRUE(runUntil([&] { return presented() == web_.id; }));

  // The same inputs again leave a parked dock parked.
  container_->read(fileDockProvider.notifier())->parkPresented();
  docks().follow(web_.id, true);
  runUntilIdle();
  EXPECT_EQ(presented(), std::nullopt);

  // Brings the parked dock back as a stack, so that there is something presented for the new
  // session to park.
  container_->read(fileDockProvider.notifier())
      ->present(RootOrigin{web_.id}, FileDockRequest{.geometry = FileDockGeometry::stack,
                                                     .hostId = "local",
                                                     .pinContext = FilePinContext{web_.id},
                                                     .projectId = web_.id,
                                                     .rootPath = web_.path});
  // No follow() call comes after these writes: the change of session reaches FrameDocks through
  // the stored navigation alone.
  run(database().setActiveNavigation("local", "project", web_.id, "devices", std::nullopt, false));
  run(database().setProjectNavigation("local", web_.id, "agent", "s1", std::nullopt, false));
  EXPECT_TRUE(runUntil([&] { return presented() == std::nullopt; })) << "a new session takes the stack's place";
}

TEST(FilePinContext, names_the_session_only_for_a_real_session_of_the_same_project) {
  struct Case {
    const char* name;
    std::optional<std::string> navProject, kind, session;
    bool named;
  };
  // The launcher draft has an id, "draft-1", and still names no session, because its kind is
  // "new". An empty id counts as no id.
  const Case cases[] = {
      {"a session of the project", "p", "agent", "s1", true},
      {"a tmux session", "p", "tmux", "build", true},
      {"a launcher draft", "p", "new", "draft-1", false},
      {"another project's session", "q", "agent", "s1", false},
      {"no kind", "p", std::nullopt, "s1", false},
      {"an empty id", "p", "agent", "", false},
      {"no id", "p", "agent", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Session id and kind are given together or not at all. The project is the one asked for even
    // when another is active: "p" asked for while "q" is active gives "p" without a session.
    const auto context = filePinContextFor("p", c.navProject, c.kind, c.session);
    EXPECT_EQ(context.projectId, "p");
    EXPECT_EQ(context.sessionId.has_value(), c.named);
    EXPECT_EQ(context.sessionKind.has_value(), c.named);
  }
}

TEST_F(FrameDocksTest, the_files_shortcut_opens_a_listed_project_as_a_sheet_and_nothing_without_a_path) {
  run(docks().openFilesForSelectedProject());
  EXPECT_TRUE(instances().empty()) << "no project selected";

  // Left out of discover(), so the path has to come from the stored project and not from
  // discovery.
  const auto undiscovered = store("undiscovered", "local", "/src/undiscovered");
  FileBrowserNavState navigation;
  navigation.filePath = "/src/undiscovered/README.md";
  run(database().setFileBrowserState("local", undiscovered.id, navigation.encode(), std::nullopt, false));
  run(database().setActiveNavigation("local", "project", undiscovered.id, "devices", std::nullopt, false));
  // The shortcut acts on the active project, so the test waits until navigation shows it; before
  // that the call could end like the one above, with no project selected.
  ASSERT_TRUE(runUntil([&] { return watched(navFinalProvider)->activeProjectId == undiscovered.id; }));
  run(docks().openFilesForSelectedProject());
  ASSERT_EQ(presented(), undiscovered.id);
  EXPECT_EQ(dock().presentedInstance()->geometry, FileDockGeometry::sheet);
  EXPECT_EQ(dock().presentedInstance()->seed.filePath, "/src/undiscovered/README.md");
  // The serial identifies the instance: if it is unchanged after the second opening, the dock was
  // brought back and not built anew.
  const auto serial = dock().presentedInstance()->serial;

  // Opened again: the same instance as it was, whatever is stored now.
  navigation.filePath = "/src/undiscovered/CHANGES.md";
  run(database().setFileBrowserState("local", undiscovered.id, navigation.encode(), std::nullopt, false));
  container_->read(fileDockProvider.notifier())->parkPresented();
  run(docks().openFilesForSelectedProject());
  EXPECT_EQ(dock().presentedInstance()->serial, serial);
  EXPECT_EQ(dock().presentedInstance()->seed.filePath, "/src/undiscovered/README.md");

  const auto pathless = store("pathless", "local", "");
  // An empty path and an unknown id end alike: the dock keeps the instances it had.
  run(docks().presentFilesForProject(pathless.id));
  run(docks().presentFilesForProject("no-such-project"));
  EXPECT_EQ(instances(), (std::vector<std::string>{undiscovered.id}));
}

TEST_F(FrameDocksTest, the_web_browser_opens_once_is_stored_open_and_stored_closed_when_dismissed) {
  recordBrowser();
  // Both are started before either is awaited, so the second request can arrive while the first is
  // under way. One recorded home page shows that they lead to a single browser.
  auto first = docks().openWebBrowser("local").start();
  auto second = docks().openWebBrowser("local").start();
  await(first);
  await(second);
  EXPECT_EQ(shown_, std::vector<std::string>{"home on local"});
  EXPECT_TRUE(docks().webBrowserPresented());
  EXPECT_TRUE(runUntil([&] { return storedBrowserOpen(); }));

  // Calling back is how the presenter reports that the user dismissed the page. The browser counts
  // as not presented at once, while webBrowserClosing() may hold until the closed state is stored.
  closeHome_();
  EXPECT_FALSE(docks().webBrowserPresented());
  EXPECT_TRUE(runUntil([&] { return !storedBrowserOpen() && !docks().webBrowserClosing(); }));
  runUntilIdle();
  EXPECT_EQ(shown_.size(), 1u) << "storing it closed does not bring it back";

  // With a landing address the page opens through the host it was
  // remembered with, and the browser counts as closed at once.
  await(container_->read(devicePreferencesProvider.notifier())->setLastWebUrl("http://127.0.0.1:5173/", "local"));
  // Without this wait openWebBrowser could still find no landing address and show the home page.
  ASSERT_TRUE(runUntil([&] { return container_->read(effectiveWebLandingProvider)->has_value(); }));
  // No host is passed, so the "local" in the recorded link comes from the one stored with the
  // address.
  run(docks().openWebBrowser(std::nullopt));
  EXPECT_EQ(shown_.back(), "link http://127.0.0.1:5173/ via local remembered");
  EXPECT_FALSE(docks().webBrowserPresented());
  // Another loopback address is not the landing: no host is known for it.
  showWebBrowser(*container_, "box", nullptr, "http://127.0.0.1:3000/");
  EXPECT_EQ(shown_.back(), "link http://127.0.0.1:3000/ via - remembered");
  EXPECT_TRUE(runUntil([&] { return !storedBrowserOpen(); }));
}

TEST_F(FrameDocksTest, a_browser_left_open_comes_back_at_start_on_the_focus_host) {
  run(database().setWebBrowserPresentation(true, std::nullopt));
  ASSERT_TRUE(runUntil([&] { return storedBrowserOpen(); }));
  // The focus host and the recording presenter are set before docks(), because creating it is what
  // starts the browser's return.
  focusHost_ = "box";
  recordBrowser();
  docks();
  EXPECT_TRUE(runUntil([&] { return !shown_.empty(); }));
  EXPECT_EQ(shown_, std::vector<std::string>{"home on box"});
  EXPECT_TRUE(docks().webBrowserPresented());
  // Coming back must not pass for a dismissal, which would store the browser closed again.
  EXPECT_FALSE(docks().webBrowserClosing());
}

}  // namespace
}  // namespace vessa
