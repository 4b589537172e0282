#include "ui/settings/profile_pane.h"

#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "state/host_setup/host_edit.h"
#include "state/navigation/shell_nav.h"
#include "ui/account_detail/account_detail.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/settings/profile_detail_pane.h"
#include "ui/settings/section_card.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {

AccountHost device(std::string id, std::string name) {
  AccountHost host;
  host.id = std::move(id);
  host.name = std::move(name);
  host.platform = "linux";
  return host;
}

// The settings pane and its detail side in a window, over the real
// navigation and database; the account's devices and the computers retired
// this run come from the test.
class ProfilePaneTest : public test::ProjectsTest<test::GtkTest> {
 protected:
  void SetUp() override {
    ProjectsTest::SetUp();
    if (IsSkipped()) return;
    watched(shellNavProvider);
    ui::RetiredHostsSource retired{
        .read = [this] { return retired_; },
        .watch =
            [this](std::function<void()> changed) {
              retiredChanged_.push_back(std::move(changed));
              return ProviderSubscription();
            },
    };
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(900, 700);
    // Made once GTK is up: a widget made with the fixture has no display.
    row_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    row_->set_homogeneous(true);
    pane_ = std::make_unique<ui::ProfilePane>(*container_, L10nContext(), [] { return AppTheme::light(0xFF4682B4); },
                                              retired, [this](const std::string& id) { selected_.push_back(id); });
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme_, "OK");
    context_.emplace(ui::FrameContext{*container_, L10nContext{}, theme_, *overlay_, [] { return true; }});
    detail_ = std::make_unique<ui::ProfileDetailPane>(*context_, retired);
    row_->pack_start(*pane_);
    row_->pack_start(*detail_);
    window_->add(*row_);
    window_->show_all();
    pumpUntil([&] { return pane_->get_mapped(); });
  }
  void TearDown() override {
    if (window_) {
      row_->remove(*pane_);
      row_->remove(*detail_);
    }
    pane_.reset();
    detail_.reset();
    window_.reset();
    row_.reset();
    overlay_.reset();
    context_.reset();
    ProjectsTest::TearDown();
  }

  void signIn() {
    users_.add(AuthUser{"user-1", "ana@example.com"});
    ASSERT_TRUE(pumpUntil([&] { return pane_->card("devices") != nullptr; }));
  }
  void retire(std::string id) {
    retired_.insert(std::move(id));
    for (const auto& changed : retiredChanged_) changed();
  }
  std::vector<std::string> cardIds() {
    std::vector<std::string> ids;
    for (auto* card : pane_->cards()) ids.push_back(card->model().section.id);
    return ids;
  }
  std::string devicesSubtitle() {
    auto* card = pane_->card("devices");
    return card != nullptr ? card->model().section.subtitle : "no devices card";
  }
  std::string section() { return container_->read(shellNavProvider)->profileSection; }
  void tapCard(const std::string& id) {
    auto* card = pane_->card(id);
    ASSERT_NE(card, nullptr) << id;
    ASSERT_TRUE(pumpUntil([&] { return card->get_allocated_height() > 1; }));
    tapWidget(*card);
  }

  std::set<std::string> retired_;
  std::vector<std::function<void()>> retiredChanged_;
  std::vector<std::string> selected_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<Gtk::Box> row_;
  std::unique_ptr<ui::ProfilePane> pane_;
  std::unique_ptr<ui::ProfileDetailPane> detail_;
  std::function<AppTheme()> theme_ = [] { return AppTheme::light(0xFF4682B4); };
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::optional<ui::FrameContext> context_;
};

TEST_F(ProfilePaneTest, signed_out_the_account_cards_hide_and_the_detail_side_offers_the_sign_in) {
  EXPECT_EQ(cardIds(), (std::vector<std::string>{"account", "appearance", "keyboard", "about"}));
  EXPECT_EQ(section(), "devices") << "nothing recorded: the devices section";
  EXPECT_FALSE(pane_->card("account")->model().selected);
  EXPECT_EQ(detail_->shown(), ProfileDetailView::account);
  ASSERT_NE(detail_->account(), nullptr);
  EXPECT_TRUE(detail_->account()->showsSignIn());
  EXPECT_TRUE(detail_->account()->get_mapped());

  signIn();
  EXPECT_EQ(cardIds(), (std::vector<std::string>{"account", "devices", "appearance", "keyboard", "sessions", "about"}));
  EXPECT_TRUE(pane_->card("devices")->model().selected);
  EXPECT_TRUE(pumpUntil([&] { return detail_->shown() == ProfileDetailView::devices; }));
}

TEST_F(ProfilePaneTest, the_devices_card_counts_the_devices_still_signed_in_and_drops_one_retired_at_once) {
  signIn();
  EXPECT_EQ(devicesSubtitle(), "Signed-in devices") << "while the devices load";
  machines_.add({device("a", "Studio"), device("b", "Attic"), device("c", "Phone")});
  ASSERT_TRUE(pumpUntil([&] { return devicesSubtitle() == "3 signed-in devices"; })) << devicesSubtitle();
  retire("b");
  EXPECT_EQ(devicesSubtitle(), "2 signed-in devices");
  retire("a");
  retire("c");
  EXPECT_EQ(devicesSubtitle(), "Signed-in devices");
  EXPECT_EQ(std::string(pane_->card("devices")->get_accessible()->get_description()), "Signed-in devices");
}

TEST_F(ProfilePaneTest, a_tap_records_the_section_and_ends_a_host_edit_unless_it_is_the_devices_card) {
  signIn();
  auto edit = container_->read(hostEditProvider.notifier());
  edit->startEdit(HostConfig{.id = "nas", .name = "NAS", .address = "10.0.0.2", .username = "ana"});

  tapCard("devices");
  EXPECT_TRUE(container_->read(hostEditProvider)->has_value()) << "the edit goes on in the devices section";

  tapCard("account");
  EXPECT_FALSE(container_->read(hostEditProvider)->has_value());
  ASSERT_TRUE(pumpUntil([&] { return section() == "account"; }));
  EXPECT_EQ(selected_, (std::vector<std::string>{"devices", "account"}));
  EXPECT_TRUE(pumpUntil([&] { return pane_->card("account")->model().selected; }));
  EXPECT_FALSE(pane_->card("devices")->model().selected);
  EXPECT_EQ(detail_->shown(), ProfileDetailView::account);
  EXPECT_FALSE(detail_->account()->showsSignIn());
}

TEST_F(ProfilePaneTest, each_section_of_this_device_shows_its_own_view_signed_in_or_out_and_a_recorded_one_stays) {
  const std::vector<std::pair<std::string, ProfileDetailView>> sections = {
      {"appearance", ProfileDetailView::appearance},
      {"keyboard", ProfileDetailView::keyboard},
      {"about", ProfileDetailView::about},
  };
  for (const auto& [id, view] : sections) {
    tapCard(id);
    ASSERT_TRUE(pumpUntil([&] { return detail_->shown() == view; })) << id;
    ASSERT_NE(detail_->sectionView(view), nullptr) << id;
    EXPECT_TRUE(pumpUntil([&] { return detail_->sectionView(view)->get_mapped(); })) << id;
  }
  // Sessions has no card signed out, yet a recorded one keeps its view.
  spawn(container_->read(shellNavProvider.notifier())->selectProfileSection("sessions"), "record a section");
  EXPECT_TRUE(pumpUntil([&] { return detail_->shown() == ProfileDetailView::sessions; }));
  EXPECT_EQ(pane_->card("sessions"), nullptr);
}

}  // namespace
}  // namespace vessa
