/*
 * Checks that the pinned paths row shows the bar of the file dock's presented instance, and only
 * when that instance sits stacked beside the chat. Tests present instances through the real dock
 * and publish labels as bars into an instance's slot. The row has to follow both changes: which
 * instance is presented and what its slot holds. The bars are shared and outlive the row, so it
 * must detach each one it stops showing.
 */
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "state/composer/composer_file_dock.h"
#include "state/composer/composer_path_insert.h"
#include "state/files/file_dock.h"
#include "state/settings/device_preferences.h"
#include "ui/composer/pinned_paths_row.h"
#include "ui/files/file_dock_content.h"
#include "ui/gtk_test.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {

// The row over the real file dock, with the composer's rectangle reported
// by the test as a chat's composer would.
class PinnedPathsRowBarSlotTest : public test::ProjectsTest<test::GtkTest> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override { return {composerFileDockOverride()}; }
  void SetUp() override {
    ProjectsTest::SetUp();
    if (IsSkipped()) return;
    project_ = store("Vessa", "box", "/w/vessa");
    watched(devicePreferencesProvider);
    // Stands in for a composer's content area, with the fixture as the owner of the rectangle.
    container_->read(composerContentRectProvider)->report(this, KitRect{0, 100, 360, 100});
    row_ = Gtk::make_managed<ui::PinnedPathsRow>(*container_, project_.id, std::string("agent"), std::string("s1"),
                                                 ui::PinnedPathsRowActions{},
                                                 [] { return AppTheme::light(defaultThemeSeed); }, L10nContext());
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(360, 200);
    window_->add(*row_);
    window_->show_all();
  }
  void TearDown() override {
    // The row was built over the container, so its window goes before the base class takes the
    // container down. A test may have reset it already, which does no harm.
    window_.reset();
    ProjectsTest::TearDown();
  }

  // The origin tells instances apart: presenting the same origin again brings back the parked
  // instance with its bar slot.
  FileDockInstance present(const FileDockOrigin& origin, FileDockGeometry geometry) {
    FileDockRequest request;
    request.geometry = geometry;
    request.hostId = "box";
    request.pinContext = FilePinContext{project_.id};
    request.projectId = project_.id;
    request.rootPath = "/w/vessa";
    return container_->read(fileDockProvider.notifier())->present(origin, std::move(request));
  }
  // Null when the slot is empty, which the tests use to mean that no bar is shown.
  Gtk::Widget* shownBar() {
    const auto children = row_->barSlot().get_children();
    return children.empty() ? nullptr : children.front();
  }

  ProjectConfig project_;
  std::unique_ptr<Gtk::Window> window_;
  ui::PinnedPathsRow* row_ = nullptr;
};

TEST_F(PinnedPathsRowBarSlotTest, the_slot_shows_the_bar_of_the_presented_beside_chat_instance_only) {
  const auto stacked = present(RootOrigin{project_.id}, FileDockGeometry::stack);
  auto bar = std::make_shared<Gtk::Label>("the file's bar");
  ui::publishBar(*stacked.barSlot, bar);
  ASSERT_TRUE(pumpUntil([&] { return bar->get_mapped(); }));
  EXPECT_EQ(shownBar(), bar.get());
  EXPECT_EQ(row_->plan().shows, PinnedPathsRowShows::dockBar);

  // Another instance presented as a sheet: the parked one's bar goes.
  present(PinOrigin{"pin-1", project_.id}, FileDockGeometry::sheet);
  EXPECT_EQ(shownBar(), nullptr);
  // A GTK widget has one parent at a time, so a bar left attached could not be shown again or
  // elsewhere.
  EXPECT_EQ(bar->get_parent(), nullptr);

  present(RootOrigin{project_.id}, FileDockGeometry::stack);
  EXPECT_EQ(shownBar(), bar.get()) << "coming back, its bar comes back";
  auto next = std::make_shared<Gtk::Label>("the folder's bar");
  // Published into the slot of the instance already presented: the row must react without another
  // `present`.
  ui::publishBar(*stacked.barSlot, next);
  EXPECT_EQ(shownBar(), next.get()) << "the row follows what the slot holds";
  EXPECT_EQ(bar->get_parent(), nullptr);
  stacked.barSlot->clear();
  EXPECT_EQ(shownBar(), nullptr);

  ui::publishBar(*stacked.barSlot, next);
  // Destroying the row while it shows a bar must detach the bar, not destroy it; `next` keeps it
  // alive for the check.
  window_.reset();
  EXPECT_EQ(next->get_parent(), nullptr) << "the row lets go of the bar it does not own";
}

}  // namespace
}  // namespace vessa
