/*
 * Checks the rules that turn dock state into what the view draws, as plain function calls without
 * a container or a loop. The layer order decides which instance lies on top, the look decides
 * whether it is shown, and the pane inputs decide what its browser may do. `FileDockRectRule` is
 * the one piece with memory: it keeps track of a rebuild it has asked for until it is told that
 * the rebuild took place.
 */
#include "state/files/file_dock_view_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vessa {
namespace {

// The serial is passed in, so that a test can set the order of creation apart from the place in
// the list.
FileDockInstance instance(FileDockOrigin origin, std::int64_t serial,
                          FileDockGeometry geometry = FileDockGeometry::sheet) {
  FileDockInstance made{std::move(origin)};
  made.hostId = "local";
  made.rootPath = "/w/app";
  made.projectId = "p1";
  made.seed = FileBrowserSeed{.dirPath = "/w/app/src"};
  made.pinContext = FilePinContext{"p1"};
  made.geometry = geometry;
  made.serial = serial;
  // Each instance gets a slot of its own, which lets a pointer comparison show that the pane was
  // handed this very slot.
  made.barSlot = std::make_shared<FileDockBarSlot>();
  return made;
}

TEST(FileDockViewModelTest, the_presented_instance_is_stacked_last_and_the_rest_by_serial) {
  FileDockState state;
  // Listed with serials 3, 1, 2, so an answer that merely kept the list order would fail in each
  // case.
  state.instances = {instance(RootOrigin{"b"}, 3), instance(RootOrigin{"a"}, 1), instance(PinOrigin{"x", "a"}, 2)};
  const struct {
    const char* name;
    std::optional<FileDockOrigin> presented;
    // The presented one leaves its place and goes to the end: with serial 1 presented, 1, 2, 3
    // becomes 2, 3, 1.
    std::vector<std::int64_t> order;
  } cases[] = {
      {"nothing presented", std::nullopt, {1, 2, 3}},
      {"the lowest serial presented", RootOrigin{"a"}, {2, 3, 1}},
      {"a middle one presented", PinOrigin{"x", "a"}, {1, 3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.presented = c.presented;
    std::vector<std::int64_t> order;
    for (const auto& entry : fileDockLayerOrder(state)) {
      order.push_back(entry.instance->serial);
      // With nothing presented the right side is false for each instance, as an empty optional
      // never equals an origin.
      EXPECT_EQ(entry.presented, state.presented == entry.instance->origin);
    }
    EXPECT_EQ(order, c.order);
  }
}

TEST(FileDockViewModelTest, an_instance_is_hidden_unless_presented_and_beside_chat_parks_without_a_composer) {
  const struct {
    const char* name;
    FileDockGeometry geometry;
    bool presented;
    bool composer;
    bool exiting;
    // The first flag hides the instance. The second holds for one that is presented, shown and not
    // fading out. The third asks for it to be parked and is set just for a presented stack without
    // a composer; one that is parked already is hidden but not parked again.
    FileDockInstanceLook look;
  } cases[] = {
      {"a presented sheet", FileDockGeometry::sheet, true, false, false, {false, true, false}},
      {"a parked sheet", FileDockGeometry::sheet, false, true, false, {true, false, false}},
      {"a sheet fading out", FileDockGeometry::sheet, true, true, true, {false, false, false}},
      {"beside chat over a composer", FileDockGeometry::stack, true, true, false, {false, true, false}},
      {"beside chat without a composer", FileDockGeometry::stack, true, false, false, {true, false, true}},
      {"parked beside chat without a composer", FileDockGeometry::stack, false, false, false, {true, false, false}},
      {"parked beside chat", FileDockGeometry::stack, false, true, false, {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fileDockInstanceLook(instance(RootOrigin{"p1"}, 1, c.geometry), c.presented, c.composer, c.exiting),
              c.look);
  }
}

TEST(FileDockViewModelTest, the_composer_rectangle_moves_into_the_dock_and_waits_one_rebuild_for_its_layout) {
  FileDockRectRule rule;
  const KitRect composer{10, 500, 700, 160};
  auto noRect = rule.resolve(std::nullopt, std::nullopt);
  EXPECT_FALSE(noRect.rect);
  EXPECT_FALSE(noRect.scheduleRebuild) << "nothing to convert";

  // The composer is known but the dock's own origin is not, as before its first layout. There is
  // nothing to subtract yet, so the rule asks for one more rebuild instead of giving a rectangle.
  auto unlaid = rule.resolve(composer, std::nullopt);
  EXPECT_FALSE(unlaid.rect);
  EXPECT_TRUE(unlaid.scheduleRebuild);
  EXPECT_FALSE(rule.resolve(composer, std::nullopt).scheduleRebuild) << "one rebuild waits at a time";
  rule.rebuilt();
  EXPECT_TRUE(rule.resolve(composer, std::nullopt).scheduleRebuild);
  // Clears the pending request first, so that the false below comes from the known origin and not
  // from a rebuild that is still waiting.
  rule.rebuilt();

  // The dock's origin is subtracted from the composer's corner and the size is kept: 10 - 10 = 0
  // and 500 - 40 = 460.
  const auto laid = rule.resolve(composer, FileDockRectRule::Origin{10, 40});
  EXPECT_EQ(laid.rect, (KitRect{0, 460, 700, 160}));
  EXPECT_FALSE(laid.scheduleRebuild);
}

TEST(FileDockViewModelTest, each_instance_hands_its_pane_what_its_kind_and_geometry_allow) {
  const struct {
    const char* name;
    FileDockInstance instance;
    bool presented;
    bool exiting;
    // What is asked for, as against `fullscreenShown`, which is what the pane gets. A root beside
    // chat asks for full screen and is refused, and it is not offered the toggle either.
    bool fullscreen;
    bool writesProject;
    bool fullscreenShown;
    bool offersFullscreen;
    bool barSlot;
    std::optional<std::string> pinId;
    // Holds when the instance is presented and not exiting, so a link sheet that is fading out has
    // already lost it.
    bool active;
  } cases[] = {
      {"a root sheet", instance(RootOrigin{"p1"}, 1), true, false, true, true, true, true, false, std::nullopt, true},
      {"a root beside chat", instance(RootOrigin{"p1"}, 1, FileDockGeometry::stack), true, false, true, true, false,
       false, true, std::nullopt, true},
      {"a pin beside chat", instance(PinOrigin{"pin-1", "p1"}, 2, FileDockGeometry::stack), true, false, false, false,
       false, false, true, "pin-1", true},
      {"a link sheet fading out", instance(LinkOrigin{"session:a", 1}, 3), true, true, false, false, false, true,
       false, std::nullopt, false},
      {"a parked root", instance(RootOrigin{"p1"}, 1), false, false, false, true, false, true, false, std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inputs = fileDockPaneInputs(c.instance, c.presented, c.exiting, c.fullscreen);
    // The helper gives a project to pins and links too, so its absence here is a choice made by
    // kind: a root alone is handed the project.
    EXPECT_EQ(inputs.projectId.has_value(), c.writesProject);
    EXPECT_EQ(inputs.fullscreen, c.fullscreenShown);
    EXPECT_EQ(inputs.offersFullscreenToggle, c.offersFullscreen);
    EXPECT_EQ(inputs.barSlot != nullptr, c.barSlot);
    // Inserting a path goes with the bar slot: both are offered beside chat and neither in a
    // sheet.
    EXPECT_EQ(inputs.offersInsertPath, c.barSlot);
    if (c.barSlot) {
      EXPECT_EQ(inputs.barSlot, c.instance.barSlot);
    }
    EXPECT_EQ(inputs.pinId, c.pinId);
    EXPECT_EQ(inputs.active, c.active);
    // The guard key is the origin itself, the same kind of key under which an editor's save is
    // armed and later found by a close.
    EXPECT_EQ(inputs.guardKey, c.instance.origin);
    EXPECT_EQ(inputs.seed, c.instance.seed);
    EXPECT_TRUE(inputs.keepFullscreenOwned);
  }
}

TEST(FileDockViewModelTest, only_a_root_browser_starts_full_screen_from_its_stored_presentation) {
  // The same stored value is tried on each kind, so the false for the pin and the link comes from
  // the kind and not from what was stored.
  const FileBrowserPresentation stored{.fullscreen = true, .geometry = FileDockGeometry::sheet, .open = true};
  EXPECT_TRUE(fileDockInitialFullscreen(instance(RootOrigin{"p1"}, 1), stored));
  EXPECT_FALSE(fileDockInitialFullscreen(instance(RootOrigin{"p1"}, 1), FileBrowserPresentation{}));
  EXPECT_FALSE(fileDockInitialFullscreen(instance(PinOrigin{"x", "p1"}, 2), stored));
  EXPECT_FALSE(fileDockInitialFullscreen(instance(LinkOrigin{"s", 1}, 3), stored));

  const FileBrowserSeed seed{.dirPath = "/w/app/src", .filePath = "/w/app/src/a.ts", .fileLine = 12,
                             .diff = "@@", .fileSourceOnly = true, .showHidden = true,
                             .selectedPath = "/w/app/src/a.ts"};
  const auto state = fileDockFullscreenNavState(seed, true);
  EXPECT_TRUE(state.open);
  EXPECT_TRUE(state.fullscreen);
  // Goes from seed to navigation state and back. The expected seed leaves out `diff`, as that is
  // the one field given above that does not survive the trip.
  EXPECT_EQ(FileBrowserSeed::fromState(state), (FileBrowserSeed{.dirPath = seed.dirPath, .filePath = seed.filePath,
                                                                .fileLine = 12, .fileSourceOnly = true,
                                                                .showHidden = true,
                                                                .selectedPath = seed.selectedPath}))
      << "the seed's place without its diff";
}

}  // namespace
}  // namespace vessa
