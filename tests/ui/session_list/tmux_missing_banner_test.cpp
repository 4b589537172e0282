/*
 * Drives the banner for one saved host through the provider that lists hosts without tmux and
 * through a test connection, and compares what it draws with stored pictures. The mark alone
 * brings up the text; the install button needs the connection as well, so the order of markMissing
 * and connectHost decides what shows. After each change a test pumps the window until the banner
 * has caught up.
 */
#include "ui/session_list/tmux_missing_banner.h"

#include <gtkmm/clipboard.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "state/discovery/project_discovery.h"
#include "support/clipboard_lock.h"
#include "view_window.h"
#include "../../state/connection/connection_fixture.h"

namespace vessa {
namespace {

constexpr char kHost[] = "box";

// The banner of a saved host whose connection the test's connector links
// at once.
class TmuxMissingBannerTest : public test::ConnectionFixture {
 protected:
  void SetUp() override {
    // Checked ahead of the base set-up, so a skipped test still reaches TearDown, which looks at
    // container_ before calling the base.
    if (!test::GtkTest::displayReady()) GTEST_SKIP() << "no display";
    ConnectionFixture::SetUp();
    users_.add(AuthUser{"user-1"});
    saveHost(manualHost(kHost, "192.168.1.20"), "secret");
    window_.emplace(*container_, [this] { runUntilIdle(); });
    // The raw pointer is taken before the move: the window owns the banner from show() on, and
    // banner_ is good until window_ is reset.
    auto banner = std::make_unique<ui::TmuxMissingBanner>(window_->context(), kHost);
    banner_ = banner.get();
    window_->show(std::move(banner));
  }
  void TearDown() override {
    window_.reset();
    if (container_) ConnectionFixture::TearDown();
  }
  void markMissing() { container_->read(tmuxMissingHostsProvider.notifier())->markMissing(kHost); }
  void connectHost() { ASSERT_TRUE(reaches(connection(kHost), ConnPhase::connected)); }
  bool anythingShown() {
    const auto children = banner_->get_children();
    return std::any_of(children.begin(), children.end(), [](Gtk::Widget* child) { return child->get_visible(); });
  }

  std::optional<test::ViewWindow> window_;
  ui::TmuxMissingBanner* banner_ = nullptr;
};

TEST_F(TmuxMissingBannerTest, draws_the_text_alone_until_the_host_connects_then_the_install_button) {
  EXPECT_FALSE(anythingShown()) << "nothing while the host has tmux";
  markMissing();
  // GTK reports a height of 1 for a widget not yet laid out, so visibility alone could let the
  // picture be taken too early.
  ASSERT_TRUE(window_->pumpUntil([&] { return anythingShown() && banner_->get_allocated_height() > 8; }));
  EXPECT_FALSE(banner_->installButton().get_visible());
  EXPECT_TRUE(window_->drawsGolden("tmux_missing_banner_text.png"));

  connectHost();
  ASSERT_TRUE(window_->pumpUntil([&] { return banner_->installButton().get_mapped(); }));
  EXPECT_TRUE(window_->drawsGolden("tmux_missing_banner_install.png"));
}

TEST_F(TmuxMissingBannerTest, tab_reaches_install_by_its_name_and_a_manual_outcome_copies_the_command) {
  const test::ClipboardLock clipboardLock;
  markMissing();
  connectHost();
  ASSERT_TRUE(window_->pumpUntil([&] { return banner_->installButton().get_mapped(); }));
  ASSERT_TRUE(window_->tabReaches(banner_->installButton()));
  EXPECT_EQ(banner_->installButton().get_accessible()->get_name(), "Install");

  // The test link answers every step with nothing: no package manager.
  window_->press(GDK_KEY_Return);
  auto slot = container_->read(snackBarSlotProvider);
  ASSERT_TRUE(window_->pumpUntil([&] { return slot->current() != nullptr; }));
  EXPECT_EQ(slot->current()->kind, SnackBarKind::warning);
  const std::string advice(kManualTmuxInstallAdvice);
  EXPECT_EQ(slot->current()->message, "Command copied — run it on the host: " + advice);
  // wait_for_text runs the main loop until the clipboard's owner has answered.
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), advice);
  EXPECT_TRUE(banner_->installButton().get_visible()) << "the button is offered again";
}

}  // namespace
}  // namespace vessa
