/*
 * Drives the file dock's notifier through a provider container and checks what becomes of its
 * instances when they are presented, parked, toggled, morphed or closed. The instances stay in one
 * list, and `presented` names the one on screen, if there is one. Presenting and parking show in
 * the state at once, while a close ends later, so the tests run the loop or await the future
 * before they look for a removal. A save armed under an origin holds back both closing and
 * morphing, and completing it lets them go on.
 */
#include "state/files/file_dock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/composer/attachments/composer_image_preview.h"
#include "state/composer/composer_file_dock.h"
#include "state/composer/composer_path_insert.h"
#include "state/files/editor_leave_guard.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// The dock of a container that has the composer as the application has it;
// time is virtual, so `lastUsedAt` moves only when a test advances it.
class FileDockTest : public test::LoopTest {
 protected:
  // Arming goes through static functions, and each armed callback holds `this` and a completer
  // owned by `saves_`. The destructor body runs while the members still exist, so no callback
  // stays armed with pointers into a fixture that is gone.
  ~FileDockTest() override {
    for (const auto& [origin, save] : armed_) EditorLeaveGuard::disarm(origin, save);
  }

  std::shared_ptr<FileDockNotifier> dock() { return container_.read(fileDockProvider.notifier()); }
  const FileDockState& state() { return *container_.read(fileDockProvider); }

  // The paths follow from the project: "a" gives the root /src/a and the seed folder /src/a/lib.
  // Tests rely on these to tell the first request's values from a later one's.
  FileDockRequest request(const std::string& project, const std::string& host = "local",
                          FileDockGeometry geometry = FileDockGeometry::sheet) {
    FileDockRequest request;
    request.geometry = geometry;
    request.hostId = host;
    request.pinContext = FilePinContext{project};
    request.projectId = project;
    request.rootPath = "/src/" + project;
    request.seed = FileBrowserSeed{.dirPath = "/src/" + project + "/lib"};
    return request;
  }
  FileDockInstance root(const std::string& project, const std::string& host = "local",
                        FileDockGeometry geometry = FileDockGeometry::sheet) {
    return dock()->present(RootOrigin{project}, request(project, host, geometry));
  }
  // The origins in the dock, in their text form.
  std::vector<std::string> origins() {
    std::vector<std::string> texts;
    for (const auto& instance : state().instances) texts.push_back(instance.origin.text());
    return texts;
  }
  // Goes by the phase alone, so a link that is closing but still in the list is not reported here.
  std::vector<std::string> parked() {
    std::vector<std::string> texts;
    for (const auto& instance : state().instances) {
      if (instance.phase == FileDockPhase::parked) texts.push_back(instance.origin.text());
    }
    return texts;
  }
  // An editor's save under the origin that ends when the test says so.
  Completer<void>& slowSave(const FileDockOrigin& origin) {
    // Each completer has its own heap allocation because the save callback and the returned
    // reference both point at it, and those pointers must hold when `saves_` grows.
    saves_.push_back(std::make_unique<Completer<void>>());
    auto* completer = saves_.back().get();
    auto save = std::make_shared<const EditorLeaveGuard::Save>([this, completer] {
      // Counts the runs, so that a test can tell one shared save from a second one.
      ++saveCalls_;
      return completer->future();
    });
    // `disarm` needs the origin together with the callback that `arm` returned, so the two are
    // kept as a pair until the destructor.
    armed_.emplace_back(origin, EditorLeaveGuard::arm(origin, save));
    return *completer;
  }
  // The rectangle is reported under `this`, and the same pointer has to be passed to `release` to
  // take the composer away again.
  void showComposer() { container_.read(composerContentRectProvider)->report(this, KitRect{0, 600, 800, 120}); }

  ProviderContainer container_{{composerFileDockOverride()}};
  std::vector<std::unique_ptr<Completer<void>>> saves_;
  std::vector<std::pair<FileDockOrigin, EditorLeaveGuard::Callback>> armed_;
  int saveCalls_ = 0;
};

// Presenting e parks d, which makes a, b, c and d four parked instances against a limit of three,
// so one has to go. In the third case a is presented a second time after c, which leaves b as the
// one used longest ago.
TEST_F(FileDockTest, a_new_root_parks_the_presented_one_and_closes_the_least_recently_used_of_four_parked) {
  struct Step {
    std::string project;
    // False presents the project at the same virtual time as the step before it. In the second
    // case a, b and c share one time, and a goes because it was made first and has the lowest
    // serial.
    bool later = true;
  };
  const struct {
    const char* name;
    std::vector<Step> presents;
    std::vector<std::string> left;
  } cases[] = {
      {"the oldest goes", {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}},
       {"RootOrigin(b)", "RootOrigin(c)", "RootOrigin(d)", "RootOrigin(e)"}},
      {"a tie goes to the lower serial", {{"a"}, {"b", false}, {"c", false}, {"d"}, {"e"}},
       {"RootOrigin(b)", "RootOrigin(c)", "RootOrigin(d)", "RootOrigin(e)"}},
      {"coming back counts as use", {{"a"}, {"b"}, {"c"}, {"a"}, {"d"}, {"e"}},
       {"RootOrigin(a)", "RootOrigin(c)", "RootOrigin(d)", "RootOrigin(e)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A container for each case starts with an empty dock, so instances of one case can't count
    // against the limit in the next.
    ProviderContainer fresh{{composerFileDockOverride()}};
    auto notifier = fresh.read(fileDockProvider.notifier());
    for (const auto& step : c.presents) {
      if (step.later) advance(seconds(1));
      notifier->present(RootOrigin{step.project}, request(step.project));
    }
    // Read before the loop runs: the new instance is presented at once, and does not wait for the
    // close of the old one.
    EXPECT_EQ(fresh.read(fileDockProvider)->presented, FileDockOrigin(RootOrigin{"e"}));
    runUntilIdle();
    std::vector<std::string> left;
    for (const auto& instance : fresh.read(fileDockProvider)->instances) left.push_back(instance.origin.text());
    // The cases state which instances are left, not where they stand. An instance that comes back
    // keeps its old place in the list, so the order of use can't be read from it.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(fresh.read(fileDockProvider)->parkedCount(), FileDockNotifier::kParkedLimit);
  }
}

TEST_F(FileDockTest, a_link_is_closed_by_the_next_present_and_never_parked) {
  root("a");
  const auto link = dock()->openLink("session:h|claude||s1", request("a"));
  EXPECT_EQ(link.origin.text(), "LinkOrigin(session:h|claude||s1, 1)");
  EXPECT_TRUE(link.ephemeral);
  EXPECT_EQ(state().presented, link.origin);

  root("b");
  EXPECT_EQ(parked(), (std::vector<std::string>{"RootOrigin(a)"})) << "the link is closing, not parked";
  runUntilIdle();
  EXPECT_EQ(origins(), (std::vector<std::string>{"RootOrigin(a)", "RootOrigin(b)"}));

  // Parking a link closes it too, and a new link never meets the old one.
  const auto second = dock()->openLink("session:h|claude||s1", request("a"));
  // The number in the origin went from 1 to 2 although the owner is the same, which makes the two
  // links unequal as keys.
  EXPECT_EQ(second.origin.text(), "LinkOrigin(session:h|claude||s1, 2)");
  dock()->parkPresented();
  runUntilIdle();
  EXPECT_EQ(state().find(second.origin), nullptr);
  EXPECT_EQ(state().presented, std::nullopt);
}

TEST_F(FileDockTest, presenting_an_instance_again_keeps_its_seed_and_takes_the_new_geometry) {
  const auto first = root("a");
  // Parks a, so that the next present has to bring back a parked instance.
  root("b");
  // The second request differs in root path, seed and geometry. Only the geometry may reach the
  // instance, since the other two say where its browser was first opened.
  auto again = request("a", "local", FileDockGeometry::stack);
  again.rootPath = "/elsewhere";
  again.seed = FileBrowserSeed{.dirPath = "/elsewhere/docs"};
  const auto shown = dock()->present(RootOrigin{"a"}, again);
  EXPECT_EQ(shown.serial, first.serial);
  EXPECT_EQ(shown.rootPath, "/src/a");
  EXPECT_EQ(shown.seed.dirPath, "/src/a/lib");
  EXPECT_EQ(shown.geometry, FileDockGeometry::stack);
  EXPECT_EQ(shown.barSlot, first.barSlot) << "the same instance, not a copy";
  EXPECT_EQ(origins(), (std::vector<std::string>{"RootOrigin(a)", "RootOrigin(b)"})) << "keeps its place";
}

TEST_F(FileDockTest, toggling_a_pin_twice_parks_it_and_brings_back_its_folder_and_file) {
  const PinOrigin origin{"pin-1", "a"};
  auto pinRequest = request("a");
  pinRequest.rootPath = "/src/a/docs";
  pinRequest.seed = FileBrowserSeed{.filePath = "/src/a/docs/guide.md", .fileLine = 7};
  const auto shown = dock()->toggle(origin, pinRequest);
  // `request` asks for a sheet by default, so the stack geometry comes from the toggle and not
  // from the request.
  EXPECT_EQ(shown.geometry, FileDockGeometry::stack) << "pins open beside chat";
  EXPECT_FALSE(shown.ephemeral);

  // Without this step both toggles would carry the same time and the strict comparison below would
  // fail. `shown` is a copy from the first toggle, so its time does not move along.
  advance(seconds(1));
  const auto parkedPin = dock()->toggle(origin, pinRequest);
  EXPECT_EQ(parkedPin.phase, FileDockPhase::parked);
  EXPECT_GT(parkedPin.lastUsedAt, shown.lastUsedAt) << "a toggle counts as use";
  EXPECT_EQ(state().presented, std::nullopt);

  auto elsewhere = pinRequest;
  elsewhere.seed = FileBrowserSeed{};
  const auto back = dock()->toggle(origin, elsewhere);
  EXPECT_EQ(back.serial, shown.serial);
  EXPECT_EQ(back.seed, shown.seed);
  EXPECT_EQ(back.phase, FileDockPhase::presented);
}

TEST(PinInitialSeed, reopens_where_the_user_was_only_inside_the_pin) {
  PinnedPath folder;
  folder.path = "/src/a/docs";
  folder.isDir = true;
  PinnedPath file;
  file.path = "/src/a/docs/guide.md";
  const FileBrowserSeed given{.dirPath = "/src/a/docs"};
  // Its folder, its file and its selected path all lie below the folder pin. For the file pin it
  // is a stay elsewhere, because x.md is not the pinned guide.md.
  const FileBrowserNavState inside{false, false, "/src/a/docs/api", "/src/a/docs/api/x.md", 4, true, true,
                                   "/src/a/docs/api/y.md"};
  FileBrowserNavState outside = inside;
  // "/src/a/docsy" starts with the text "/src/a/docs", so a plain prefix comparison would take it
  // for a path inside the pin. The folder and file are still inside, which shows that one path
  // outside is enough to fall back to the given seed.
  outside.selectedPath = "/src/a/docsy";
  FileBrowserNavState onTheFile;
  onTheFile.filePath = "/src/a/docs/guide.md";
  onTheFile.fileLine = 30;
  const struct {
    const char* name;
    PinnedPath pin;
    std::optional<FileBrowserNavState> nav;
    FileBrowserSeed seed;
  } cases[] = {
      {"nothing stored", folder, std::nullopt, given},
      {"a folder pin, inside", folder, inside, FileBrowserSeed::fromState(inside)},
      {"a sibling named like the pin is outside", folder, outside, given},
      {"a file pin on its file", file, onTheFile, FileBrowserSeed::fromState(onTheFile)},
      {"a file pin showing another file", file, inside, given},
  };
  for (const auto& c : cases) {
    auto pin = c.pin;
    pin.nav = c.nav;
    EXPECT_EQ(pinInitialSeed(pin, given, "/src/a/docs"), c.seed) << c.name;
  }
}

TEST_F(FileDockTest, two_closes_during_a_slow_save_share_one_future_and_the_instance_goes_once) {
  const auto shown = root("a");
  auto& save = slowSave(shown.origin);
  int removals = 0;
  // Counts only the change from there to gone, so other state changes during the close add
  // nothing. `previous` can be empty and is tested before it is used.
  auto watch = container_.listen(fileDockProvider, [&](const auto& previous, const auto& next) {
    if (previous && (*previous)->find(shown.origin) != nullptr && next->find(shown.origin) == nullptr) ++removals;
  });
  auto first = dock()->close(shown.origin);
  auto second = dock()->close(shown.origin);
  // Lets both closes get as far as they can while the save is still open: it has been started
  // once, and neither the future nor the list may have moved on.
  runUntilIdle();
  EXPECT_EQ(saveCalls_, 1);
  EXPECT_FALSE(first.isCompleted());
  EXPECT_NE(state().find(shown.origin), nullptr) << "the editor saves first";

  save.complete();
  runUntilIdle();
  EXPECT_TRUE(first.isCompleted());
  EXPECT_TRUE(second.isCompleted());
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(state().presented, std::nullopt);
  // `shown` shares the bar slot with the instance, so the slot can still be looked at after the
  // instance has left the state.
  EXPECT_TRUE(shown.barSlot->disposed());
  EXPECT_TRUE(dock()->close(shown.origin).isCompleted()) << "nothing left to close";
}

TEST_F(FileDockTest, a_parked_only_close_leaves_an_instance_presented_again_during_the_save) {
  const auto oldest = root("a");
  // Armed before the other roots come, so that the eviction of a stops at its save and stays
  // pending for the rest of the test.
  auto& save = slowSave(oldest.origin);
  for (const char* project : {"b", "c", "d", "e"}) {
    advance(seconds(1));
    root(project);
  }
  runUntilIdle();
  EXPECT_EQ(saveCalls_, 1) << "the least recently used one is closing";
  EXPECT_TRUE(dock()->closing(oldest.origin));

  // The one closing counts against the limit: one more goes, not two.
  advance(seconds(1));
  // Parked are now a, b, c, d and e, five against a limit of three. As a is already on its way
  // out, b alone is closed, and having no save armed it is gone while a still waits.
  root("f");
  runUntilIdle();
  EXPECT_EQ(origins(), (std::vector<std::string>{"RootOrigin(a)", "RootOrigin(c)", "RootOrigin(d)", "RootOrigin(e)",
                                                 "RootOrigin(f)"}));
  // The second eviction did not start the save of a again.
  EXPECT_EQ(saveCalls_, 1);

  // The close of a is still waiting for its save at this point. Once the save ends, the phase has
  // to be looked at again, since a close meant for a parked instance must not take away one the
  // user has brought back.
  dock()->present(oldest.origin, request("a"));
  save.complete();
  runUntilIdle();
  const auto* kept = state().find(oldest.origin);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->phase, FileDockPhase::presented);
  EXPECT_FALSE(kept->barSlot->disposed());
}

TEST_F(FileDockTest, closing_a_host_closes_its_root_pin_and_link_instances_and_no_others) {
  root("a", "box");
  dock()->toggle(PinOrigin{"pin-1", "a"}, request("a", "box"));
  root("b", "local");
  dock()->openLink("tab:t1", request("a", "box"));
  // Three parked instances and the presented link stay within the limit. This makes sure that none
  // was evicted earlier, so the removals below are the work of `closeForHost`.
  ASSERT_EQ(origins().size(), 4u);
  await(dock()->closeForHost("box"));
  EXPECT_EQ(origins(), (std::vector<std::string>{"RootOrigin(b)"}));
  EXPECT_EQ(state().presented, std::nullopt) << "the presented link was the host's";
  // A host without instances is no error: the future completes and the list stays as it was.
  await(dock()->closeForHost("nowhere"));
  EXPECT_EQ(origins(), (std::vector<std::string>{"RootOrigin(b)"}));
}

TEST_F(FileDockTest, beside_chat_without_a_composer_is_hidden_then_parked_after_the_frame) {
  const auto stacked = root("a", "local", FileDockGeometry::stack);
  // The flags say whether the instance is presented and whether a composer is on screen.
  EXPECT_TRUE(fileDockInstanceHidden(stacked, true, false));
  EXPECT_FALSE(fileDockInstanceHidden(stacked, true, true));
  EXPECT_TRUE(fileDockInstanceHidden(stacked, false, true)) << "not presented";
  EXPECT_FALSE(fileDockInstanceHidden(root("b"), true, false)) << "a sheet needs no composer";

  const auto besideChat = root("c", "local", FileDockGeometry::stack);
  showComposer();
  // The composer is looked up again at the time of this call, because one may have appeared since
  // the frame in which it was missing.
  dock()->parkWithoutComposer(besideChat.origin);
  EXPECT_EQ(state().presented, besideChat.origin) << "a composer came meanwhile";

  container_.read(composerContentRectProvider)->release(this);
  dock()->parkWithoutComposer(besideChat.origin);
  EXPECT_EQ(state().presented, std::nullopt);
  EXPECT_EQ(state().find(besideChat.origin)->phase, FileDockPhase::parked);
}

TEST_F(FileDockTest, morphing_waits_for_the_save_needs_a_composer_beside_chat_and_hands_the_bar_back) {
  const auto shown = root("a");
  // A refused morph answers false and leaves the geometry alone. The same call succeeds further
  // down once a composer has been reported.
  EXPECT_FALSE(await(dock()->morphGeometry(shown.origin, FileDockGeometry::stack))) << "no composer on screen";
  EXPECT_EQ(state().find(shown.origin)->geometry, FileDockGeometry::sheet);

  showComposer();
  ComposerImagePreview image;
  image.owner = "session:local|claude||s1";
  image.hostId = "local";
  image.path = "/tmp/a.png";
  container_.read(composerImagePreviewProvider.notifier())->toggle(image);
  ASSERT_TRUE(container_.read(composerImagePreviewProvider)->has_value());
  EXPECT_TRUE(await(dock()->morphGeometry(shown.origin, FileDockGeometry::stack)));
  EXPECT_EQ(state().find(shown.origin)->geometry, FileDockGeometry::stack);
  EXPECT_FALSE(container_.read(composerImagePreviewProvider)->has_value()) << "the file takes the image's place";

  // Puts a view in the slot, so that the null after the switch to a sheet shows it was cleared and
  // not merely empty from the start.
  shown.barSlot->set(std::make_shared<int>(1));
  EXPECT_TRUE(await(dock()->morphGeometry(shown.origin, FileDockGeometry::sheet)));
  EXPECT_EQ(shown.barSlot->view(), nullptr);

  // Another instance presented while the editor saves: nothing switches.
  auto& save = slowSave(shown.origin);
  auto morphed = dock()->morphGeometry(shown.origin, FileDockGeometry::stack);
  // The composer is still reported, so the false below is due to b having taken the screen.
  // `shown` was last a sheet, which means finding a sheet proves that the pending switch to a
  // stack was dropped.
  root("b");
  save.complete();
  EXPECT_FALSE(await(morphed));
  EXPECT_EQ(state().find(shown.origin)->geometry, FileDockGeometry::sheet);
}

TEST_F(FileDockTest, the_providers_follow_the_presented_the_alive_and_the_parked_root) {
  const FileDockOrigin a = RootOrigin{"a"};
  const FileDockOrigin pin = PinOrigin{"pin-1", "a"};
  auto alive = [&](const FileDockOrigin& origin) { return *container_.read(fileDockOriginAliveProvider(origin)); };
  auto parkedAny = [&](const std::string& project) { return *container_.read(fileDockParkedAnyProvider(project)); };
  EXPECT_FALSE(alive(a));
  root("a");
  EXPECT_EQ(*container_.read(fileDockPresentedOriginProvider), a);
  EXPECT_TRUE(alive(a));
  EXPECT_FALSE(parkedAny("a"));
  // Presenting the pin parks the root of the same project, which turns `parkedAny("a")` from false
  // to true.
  dock()->toggle(PinOrigin{"pin-1", "a"}, request("a"));
  EXPECT_EQ(*container_.read(fileDockPresentedOriginProvider), pin);
  EXPECT_TRUE(parkedAny("a"));
  // The root is parked already since the toggle, so this also covers parking an instance twice.
  dock()->park(a);
  dock()->park(pin);
  EXPECT_EQ(*container_.read(fileDockPresentedOriginProvider), std::nullopt);
  EXPECT_TRUE(parkedAny("a"));
  EXPECT_FALSE(parkedAny("b"));
}

}  // namespace
}  // namespace vessa
