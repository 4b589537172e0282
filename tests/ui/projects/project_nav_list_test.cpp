/*
 * Tests the rail of project tiles against a real database and the real projects notifier. Each
 * test stores its projects, then opens the window, which subscribes to the order and host label
 * providers; a change in either feeds the list its whole input again. Pinning goes through the
 * notifier and comes back by that same path, while selecting, removing, adding and opening the
 * profile are only recorded.
 */
#include "ui/projects/project_nav_list.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "state/kit/overlays/snack_bars.h"
#include "state/session_list/project_nav_providers.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "../kit/overlays/overlay_panel_lookup.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {


// The rail in a window under the window's overlay, fed as the frame feeds
// it: the order and host labels from their providers, pins and the General
// slot through the projects notifier, the rest recorded.
class ProjectNavListTest : public test::ProjectsTest<test::GtkTest> {
 protected:
  void SetUp() override {
    ProjectsTest::SetUp();
    if (IsSkipped()) return;
    // The projects are stored for this user id, so the two must agree for the rail to list them.
    // The host row gives "box" the label "Build box" that the tiles are checked for.
    users_.add(AuthUser{"user-1"});
    run(database().upsertSshHost(HostConfig{.id = "box", .name = "Build box", .address = "10.0.0.7", .username = "me"}));
  }
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    window_.reset();
    // The list is managed and goes with its parents, so the pointer is cleared along with them.
    list_ = nullptr;
    overlay_.reset();
    // A closed sheet is freed as an event of its own, which must run while
    // the snack-bar slot its bar registered with is still there.
    runUntilIdle();
    // Both subscriptions came from the base fixture's container, so they end before its teardown.
    order_.close();
    labels_.close();
    ProjectsTest::TearDown();
  }

  // Stored for the signed-in user, as the rail lists it.
  ProjectConfig stored(std::string name, std::string hostId, std::string path, std::optional<double> pin = {}) {
    // The id is passed in empty; the tests take the project's id from the config that comes back.
    // Leaving out pin stores an unpinned project.
    return run(database().upsertProject({"", std::move(name), std::move(hostId), std::move(path), pin, std::nullopt},
                                        "user-1", false));
  }

  // Call it once, after storing what the rail should show at first. signedOut is kept in a member
  // because each later feed() passes it on again.
  void open(int height, bool signedOut = false) {
    signedOut_ = signedOut;
    auto theme = [] { return AppTheme::light(0xFF4682B4); };
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme, "OK");
    ui::ProjectNavCallbacks callbacks;
    callbacks.select = [this](const ProjectConfig& project) { selected_.push_back(project.id); };
    callbacks.togglePin = [this](const ProjectConfig& project) {
      spawn(container_->read(projectsNotifierProvider)->toggleProjectPin(project));
    };
    callbacks.toggleGeneralSlot = [this](const ProjectConfig& project) {
      spawn(container_->read(projectsNotifierProvider)->toggleGeneralSlot(project));
    };
    callbacks.remove = [this](const ProjectConfig& project) { removed_.push_back(project.id); };
    callbacks.addProject = [this] { ++added_; };
    callbacks.profile = [this] { ++profiles_; };
    list_ = Gtk::make_managed<ui::ProjectNavList>(*container_, L10nContext{}, theme, *overlay_, callbacks);
    overlay_->add(*list_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(200, height);
    window_->add(*overlay_);
    window_->show_all();
    // Subscribed only after the list exists, since feed() dereferences list_.
    order_ = container_->listen(projectNavOrderProvider, [this](const auto&, const auto&) { feed(); }, true);
    labels_ = container_->listen(projectNavHostLabelsProvider, [this](const auto&, const auto&) { feed(); }, true);
    // Which layout the rail takes depends on its height, so the tests start only when the window
    // has exactly the height asked for.
    ASSERT_TRUE(pumpUntil([&] { return window_->get_allocated_height() == height; }));
  }
  // Reads both providers afresh each time, so it does not matter which of them changed or in what
  // order.
  void feed() {
    list_->setInputs({*container_->read(projectNavOrderProvider), selectedId_,
                      *container_->read(projectNavHostLabelsProvider), profileSelected_, signedOut_});
  }
  // The project ids of the built tiles from the bottom of the rail up.
  std::vector<std::string> railOrder() {
    std::vector<std::string> ids;
    // In a short window the buttons are list items too, so everything that is not a project is
    // left out.
    for (const auto& item : list_->layout().listItems) {
      if (item.kind == ProjectNavItemKind::project) ids.push_back(item.projectId);
    }
    return ids;
  }
  // False for a null widget as well, so a check that something is outside the list needs its own
  // check that it exists.
  bool inList(Gtk::Widget* widget) { return widget != nullptr && widget->is_ancestor(list_->list()); }
  ui::AppActionButton* action(const std::string& label) { return test::overlayAction(*overlay_, label); }
  static std::string accessibleName(Gtk::Widget& widget) { return widget.get_accessible()->get_name(); }
  // The names of the marks and lines the tile's painter draws.
  static std::vector<std::string> standInNames(ui::ProjectNavTileView& tile) {
    std::vector<std::string> names;
    auto* fixed = dynamic_cast<Gtk::Container*>(tile.get_child());
    for (auto* child : fixed->get_children()) names.push_back(accessibleName(*child));
    return names;
  }

  ui::ProjectNavList* list_ = nullptr;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  ProviderSubscription order_, labels_;
  std::optional<std::string> selectedId_;
  bool profileSelected_ = false;
  bool signedOut_ = false;
  std::vector<std::string> selected_, removed_;
  int added_ = 0, profiles_ = 0;
};

TEST_F(ProjectNavListTest, at_499_px_the_buttons_scroll_with_the_tiles_and_at_500_they_stand_below_the_list) {
  const auto api = stored("api", "local", "/src/api");
  open(499);
  ASSERT_TRUE(pumpUntil([&] { return list_->tileOf(api.id) != nullptr; }));
  EXPECT_FALSE(list_->tall());
  for (auto kind : {ProjectNavItemKind::profile, ProjectNavItemKind::addProject}) {
    EXPECT_TRUE(inList(list_->buttonOf(kind))) << static_cast<int>(kind);
  }
  // Rows are counted from the bottom of the rail, so row 0 is the lowest one.
  EXPECT_EQ(list_->buttonOf(ProjectNavItemKind::profile)->get_parent(), list_->list().builtRow(0))
      << "the profile button is the bottom item";

  // The same window grows by one pixel, which makes the list change its layout while it is shown.
  // The wait also asks for the profile button, whose new place is checked next.
  window_->resize(200, 500);
  ASSERT_TRUE(pumpUntil([&] { return list_->tall() && list_->buttonOf(ProjectNavItemKind::profile) != nullptr; }));
  auto* profile = list_->buttonOf(ProjectNavItemKind::profile);
  EXPECT_FALSE(inList(profile));
  ASSERT_TRUE(pumpUntil([&] { return profile->get_allocated_height() > 1; }));
  int x = 0, y = 0;
  // y becomes the button's top edge in the coordinates of the whole rail. With a list 380 px high,
  // say, it must be at least 380 to stand below it.
  profile->translate_coordinates(*list_, 0, 0, x, y);
  EXPECT_GE(y, list_->list().get_allocated_height()) << "fixed below the scrolling tiles";
  EXPECT_TRUE(list_->tileOf(api.id) != nullptr && inList(list_->tileOf(api.id)));
}

TEST_F(ProjectNavListTest, tiles_follow_their_projects_and_name_title_availability_pin_and_host_line) {
  // Two projects share the name "api" on different hosts, which is what makes the tiles show a
  // host line.
  const auto here = stored("api", "local", "/src/api", 100.0);
  const auto there = stored("api", "box", "/srv/api");
  open(800);
  ASSERT_TRUE(pumpUntil([&] {
    auto* tile = list_->tileOf(there.id);
    // Waits for the host line and not just the tile, since the labels come from a provider of
    // their own.
    return tile != nullptr && tile->tile().hostLine.has_value();
  }));
  EXPECT_EQ(railOrder(), (std::vector<std::string>{here.id, there.id})) << "the pinned project nearest the buttons";
  auto& pinned = *list_->tileOf(here.id);
  auto& other = *list_->tileOf(there.id);
  EXPECT_EQ(accessibleName(pinned), "api");
  EXPECT_EQ(std::string(pinned.get_accessible()->get_description()), "Connected");
  EXPECT_EQ(std::string(other.get_accessible()->get_description()), "Status unknown");
  EXPECT_EQ(standInNames(pinned), (std::vector<std::string>{"Pinned", "api on This computer"}));
  EXPECT_EQ(standInNames(other), (std::vector<std::string>{"api on Build box"}));
  EXPECT_EQ(other.get_margin_bottom(), 4);
  EXPECT_EQ(pinned.get_margin_bottom(), 0) << "no gap below the first tile";

  // Renaming one takes both host lines away.
  auto renamed = there;
  // The copy keeps its id, so the upsert changes the stored project and adds no second one.
  renamed.name = "api-old";
  run(database().upsertProject(renamed, "user-1", false));
  // The names now differ, so the tile that was not renamed loses its host line too.
  ASSERT_TRUE(pumpUntil([&] { return !list_->tileOf(here.id)->tile().hostLine; }));
  EXPECT_EQ(accessibleName(*list_->tileOf(there.id)), "api-old");
  EXPECT_EQ(standInNames(*list_->tileOf(here.id)), (std::vector<std::string>{"Pinned"}));
  EXPECT_EQ(standInNames(*list_->tileOf(there.id)), std::vector<std::string>{});
}

TEST_F(ProjectNavListTest, enter_selects_and_shift_f10_offers_the_actions_whose_answer_pins_the_project) {
  const auto docs = stored("docs", "local", "/src/docs", 100.0);
  const auto api = stored("api", "box", "/srv/api");
  open(800);
  ASSERT_TRUE(pumpUntil([&] { return list_->tileOf(api.id) != nullptr && window_->get_mapped(); }));
  ASSERT_EQ(railOrder(), (std::vector<std::string>{docs.id, api.id}));
  auto* tile = list_->tileOf(api.id);
  tile->grab_focus();
  // The keys below go to the focused widget, so a tile without the focus would make the test fail
  // in a misleading place.
  ASSERT_TRUE(tile->is_focus());
  sendKey(*window_, GDK_KEY_Return);
  EXPECT_EQ(selected_, std::vector<std::string>{api.id});

  sendKey(*window_, GDK_KEY_F10, GDK_SHIFT_MASK);
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1 && action("Pin project") != nullptr; }));
  ASSERT_NE(action("Remove project"), nullptr);
  EXPECT_EQ(action("Remove project")->paintState().style, ActionStyle::destructive);
  action("Pin project")->clicked();
  // Among the pinned, by name.
  ASSERT_TRUE(pumpUntil([&] { return railOrder() == std::vector<std::string>{api.id, docs.id}; }));
  // Both projects are pinned now, and -1 stands for no unpinned one.
  EXPECT_EQ(container_->read(projectNavOrderProvider)->firstUnpinnedIndex, -1);
  // "api" sorts before "docs", whose rank is 100, so its rank has to be lower; halfway down to
  // zero gives 50.
  EXPECT_EQ(current(api.id)->pinRank, 50.0);

  // A secondary click offers them too; removing goes to the frame.
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));
  GdkEventButton press{};
  press.type = GDK_BUTTON_PRESS;
  press.button = GDK_BUTTON_SECONDARY;
  press.window = list_->tileOf(api.id)->get_window()->gobj();
  gtk_widget_event(GTK_WIDGET(list_->tileOf(api.id)->gobj()), reinterpret_cast<GdkEvent*>(&press));
  ASSERT_TRUE(pumpUntil([&] { return action("Unpin project") != nullptr; }));
  // The callback only records the id; the project stays in the database.
  action("Remove project")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return !removed_.empty(); }));
  EXPECT_EQ(removed_, std::vector<std::string>{api.id});
}

// Through the window system's path: a click selects the project and never
// turns into a long press, however long after; a held press offers the
// actions once and its release selects nothing.
TEST_F(ProjectNavListTest, a_click_selects_and_a_held_press_only_offers_the_actions) {
  const auto api = stored("api", "local", "/src/api");
  open(800);
  ASSERT_TRUE(pumpUntil([&] { return list_->tileOf(api.id) && list_->tileOf(api.id)->get_allocated_width() > 1; }));
  tapWidget(*list_->tileOf(api.id));
  EXPECT_EQ(selected_, std::vector<std::string>{api.id});
  // Meant to time out: for 1200 ms after the click no sheet may open.
  EXPECT_FALSE(pumpUntil([&] { return overlay_->routeCount() > 0; }, std::chrono::milliseconds(1200)))
      << "a click also offered the actions";

  holdWidget(*list_->tileOf(api.id), std::chrono::milliseconds(1200));
  // Gives the release time to arrive before the selection is checked to be unchanged.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(overlay_->routeCount(), 1) << "a held press offers the actions once";
  EXPECT_NE(action("Pin project"), nullptr);
  EXPECT_EQ(selected_, std::vector<std::string>{api.id}) << "the held press's release selected the project";
}

TEST_F(ProjectNavListTest, signed_out_the_rail_is_the_sign_in_tile_alone_which_opens_the_profile) {
  // Stored although nobody is signed in, so that its missing tile below is due to the signed-out
  // state and not to an empty database.
  const auto api = stored("api", "local", "/src/api");
  open(800, true);
  // Lets both providers deliver first; a tile that wrongly appeared late would otherwise be
  // missed.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_EQ(list_->layout().listItems.size(), 1u);
  EXPECT_EQ(list_->tileOf(api.id), nullptr);
  EXPECT_EQ(list_->buttonOf(ProjectNavItemKind::profile), nullptr);
  EXPECT_FALSE(list_->layout().fixedItems.size());
  auto* signIn = list_->buttonOf(ProjectNavItemKind::signIn);
  ASSERT_NE(signIn, nullptr);
  EXPECT_EQ(accessibleName(*signIn), "Sign in");
  signIn->clicked();
  // Signing in has no callback of its own: the tile calls the profile one, once for the click.
  EXPECT_EQ(profiles_, 1);
}

}  // namespace
}  // namespace vessa
