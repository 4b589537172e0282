/*
 * Drives the bootstrap card through install, sign-in, provider choice, cancelling and the
 * foreground refresh, against a host whose home directory the tests fill and inspect. The fixture
 * puts the card in a window inside the overlay that also carries its dialogs, and listens to the
 * provider for the card's brand and host. Each state change is recorded both as the state and as
 * the body shown at that moment, so the tests can check passing stages as well as the end result.
 * A press first waits for its button to be on screen, which makes it also the wait for the step
 * before it.
 */
#include "ui/agent_cli/agent_bootstrap_card.h"

#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/window.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/agent_cli/agent_bootstrap.h"
#include "state/app_core/app_visibility.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/agent_cli_stand_ins.h"
#include "support/clipboard_lock.h"
#include "support/file_helpers.h"
#include "support/real_time_run.h"
#include "ui/kit/frame_context.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/copy_feedback_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "../kit/overlays/overlay_panel_lookup.h"
#include "../../state/agent_cli/agent_cli_host_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::StandInCli;

// The overlay's button of that label, the plain text ones included.
Gtk::Button* overlayButton(ui::UnifiedOverlay& overlay, const std::string& label) {
  // Walks the panel depth first with its own stack. The child pushed last is looked at first, so
  // of two buttons with the same label the later sibling is found. A null panel fails both casts
  // and the search ends with null.
  std::vector<Gtk::Widget*> pending{overlay.topPanel()};
  while (!pending.empty()) {
    auto* widget = pending.back();
    pending.pop_back();
    if (auto* button = dynamic_cast<Gtk::Button*>(widget);
        button && (button->get_label() == label || button->get_accessible()->get_name() == label)) {
      return button;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
      for (auto* child : container->get_children()) pending.push_back(child);
    }
  }
  return nullptr;
}

// The card in a window with the frame's overlay, for the stand-in host.
class AgentBootstrapCardOverSshd : public test::AgentCliHostFixture {
 protected:
  void SetUp() override {
    // Checked before the host fixture is set up, so that without a display none of that work
    // starts.
    if (!test::GtkTest::displayReady()) GTEST_SKIP() << "no display";
    runOverrides_.push_back(appVisibleProvider.overrideWithValue(visible_));
    AgentCliHostFixture::SetUp();
    // A skip inside the base SetUp returns from that function alone, so it has to be checked again
    // here before real_ is used.
    if (IsSkipped()) return;
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*real_->read(snackBarSlotProvider), theme_, "OK");
    context_.emplace(ui::FrameContext{*real_, L10nContext{}, theme_, *overlay_, [] { return true; }});
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(420, 600);
    column_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    overlay_->add(*column_);
    window_->add(*overlay_);
    window_->show_all();
  }
  void TearDown() override {
    // The subscription goes first because its callback reads card_. The window goes before the
    // card and the overlay it displays, and the context before the overlay it was built from.
    // After a skipped SetUp these members are still empty, hence the check on overlay_.
    shownBodies_.reset();
    if (overlay_) overlay_->closeAll();
    window_.reset();
    card_.reset();
    context_.reset();
    overlay_.reset();
    AgentCliHostFixture::TearDown();
  }

  // A card for the brand; every body it shows, or none while hidden, is
  // recorded as the state moves.
  ui::AgentBootstrapCard& showCard(AgentBrand brand, std::function<bool(const std::string&)> openAddress = {}) {
    // The test owns the card through card_; the column merely displays it. The card has to exist
    // before followBodies, whose callback reads it.
    card_ = std::make_unique<ui::AgentBootstrapCard>(*context_, "h1", brand, "", std::move(openAddress));
    column_->pack_start(*card_, Gtk::PACK_SHRINK);
    followBodies(brand);
    return *card_;
  }
  void followBodies(AgentBrand brand) {
    // Replaces any earlier subscription, so after a change of brand the old key's states are no
    // longer recorded. A test that gives the card another key has to call this again, as the
    // listener is bound to one key.
    shownBodies_.emplace(real_->listen(agentBootstrapProvider(AgentBrandProfileKey{brand, "h1", ""}),
                                       [this](const auto&, const auto& state) {
                                         states_.push_back(*state);
                                         // A hidden card is recorded as no body, whatever its view
                                         // still holds.
                                         seen_.push_back(card_->get_visible() ? card_->view().body() : std::nullopt);
                                       }));
  }
  // With a condition that is false throughout and a short limit this serves as a plain wait,
  // giving something unwanted the time to happen.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return test::runUntilRealTime(loop(), clock(), done, limit);
  }
  // Null while the card is hidden; a visible card is relied on to have a body. The pointer leads
  // into the view's current body, so call this again after each wait instead of keeping the
  // result.
  const BootstrapCardBody* body() const { return card_->get_visible() ? &*card_->view().body() : nullptr; }
  bool showsAction(BootstrapCardAction action) {
    // The button must be mapped, not just exist, so a hidden one does not count as offered.
    return body() && card_->view().button(action) && card_->view().button(action)->get_mapped();
  }
  void press(BootstrapCardAction action) {
    // A failed wait ends this helper, not the calling test, which goes on to its next check.
    ASSERT_TRUE(runUntil([&] { return showsAction(action); })) << "no button " << static_cast<int>(action);
    card_->view().button(action)->clicked();
  }
  const AgentBootstrapState& state(AgentBrand brand) {
    return *real_->read(agentBootstrapProvider(AgentBrandProfileKey{brand, "h1", ""}));
  }
  bool anyShown() const {
    return std::any_of(seen_.begin(), seen_.end(), [](const auto& body) { return body.has_value(); });
  }

  std::shared_ptr<ValueNotifier<bool>> visible_ = std::make_shared<ValueNotifier<bool>>(true);
  std::function<AppTheme()> theme_ = [] { return AppTheme::light(0xFF4682B4); };
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::optional<ui::FrameContext> context_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Box* column_ = nullptr;
  std::unique_ptr<ui::AgentBootstrapCard> card_;
  std::optional<ProviderSubscription> shownBodies_;
  // Gains one entry per state change, together with seen_; tests clear either list to look only at
  // what follows.
  std::vector<AgentBootstrapState> states_;
  std::vector<std::optional<BootstrapCardBody>> seen_;
};

TEST_F(AgentBootstrapCardOverSshd, install_steps_through_its_stages_then_a_pasted_code_signs_in) {
  // The clipboard belongs to the display and not to this process, so the lock is held until the
  // test ends.
  const test::ClipboardLock clipboardLock;
  std::vector<std::string> opened;
  auto& card = showCard(AgentBrand::claude, [&](const std::string& address) {
    opened.push_back(address);
    // Reports the address as not opened; the test then expects the link on the clipboard and a
    // snack bar saying so.
    return false;
  });
  press(BootstrapCardAction::install);
  ASSERT_TRUE(body()->commandBox.has_value());
  EXPECT_NE(body()->commandBox->find(https_->url("/install.sh")), std::string::npos) << "the command is shown first";
  EXPECT_EQ(body()->texts, std::vector<std::string>{"Claude CLI is not installed on this computer."});

  // Root gets a confirmation dialog before the install; other users go straight on, so the steps
  // after this block are common to both.
  if (::geteuid() == 0) {
    ASSERT_TRUE(runUntil([&] { return overlay_->routeCount() == 1; })) << "a root host user is asked first";
    EXPECT_TRUE(test::showsLabel(overlay_->topPanel(), "Install Claude CLI as root?"));
    // Leaves an install that wrongly skipped the question 300 ms to change the state.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(std::holds_alternative<BootstrapNotInstalled>(state(AgentBrand::claude))) << "nothing runs meanwhile";
    auto* confirm = test::overlayAction(*overlay_, "Install");
    ASSERT_NE(confirm, nullptr);
    confirm->clicked();
  }
  // This button appears after the install has finished, so the binary can be checked right away.
  press(BootstrapCardAction::startLogin);
  EXPECT_TRUE(fs::exists(home() / ".local/bin/claude"));
  std::vector<std::size_t> stages;
  for (const auto& seen : seen_) {
    // Bodies without a stage strip are passed over. Index 1 is not reported on this route, so the
    // list reads 0, 2, 3; a stage reported twice would appear twice and fail the comparison.
    if (seen && seen->stages) stages.push_back(*seen->stages->current);
  }
  EXPECT_EQ(stages, (std::vector<std::size_t>{0, 2, 3})) << "Preflight, Install and Verify";
  EXPECT_EQ(body()->texts.front(), "Installed (v2.1.3 (Claude Code)) \u2014 sign in to continue.");

  press(BootstrapCardAction::openBrowser);
  auto slot = real_->read(snackBarSlotProvider);
  ASSERT_TRUE(runUntil([&] { return slot->current() != nullptr; }));
  const std::string address = "https://claude.example.test/oauth/authorize?code=true&state=s1";
  EXPECT_EQ(opened, std::vector<std::string>{address});
  // Finding the text at position 0 makes this a prefix check, leaving the rest of the message
  // free.
  EXPECT_EQ(slot->current()->message.rfind("Sign-in link copied", 0), 0u) << slot->current()->message;
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), address);

  ASSERT_NE(card.view().codeField(), nullptr);
  // The blanks around the code must be gone when it reaches the CLI: its recorded input is the
  // bare code and a newline.
  card.view().codeField()->set_text(" code-5f3a9c ");
  card.view().codeField()->activate();
  ASSERT_TRUE(runUntil([&] { return body() && body()->readyLine.has_value(); }));
  EXPECT_EQ(*body()->readyLine, "Claude ready (v2.1.3 (Claude Code)) \u2014 dev@example.com");
  EXPECT_EQ(test::readWholeFile(home() / ".stand-in/claude.input"), "code-5f3a9c\n");
}

TEST_F(AgentBootstrapCardOverSshd, a_root_install_the_user_cancels_never_runs) {
  if (::geteuid() != 0) GTEST_SKIP() << "the host user is not root";
  showCard(AgentBrand::claude);
  press(BootstrapCardAction::install);
  ASSERT_TRUE(runUntil([&] { return overlay_->routeCount() == 1; }));
  auto* cancel = overlayButton(*overlay_, "Cancel");
  ASSERT_NE(cancel, nullptr);
  cancel->clicked();
  ASSERT_TRUE(runUntil([&] { return overlay_->routeCount() == 0; }));
  // The dialog is already closed, so this second is for an install that would start in spite of
  // the cancel.
  runUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_TRUE(std::holds_alternative<BootstrapNotInstalled>(state(AgentBrand::claude)));
  EXPECT_FALSE(fs::exists(home() / ".local/bin/claude"));
  EXPECT_TRUE(showsAction(BootstrapCardAction::install)) << "Install is offered again";
}

TEST_F(AgentBootstrapCardOverSshd, another_brand_starts_over_and_a_ready_host_never_shows_a_card) {
  test::installStandIn(home(), StandInCli::claude);
  fs::create_directories(home() / ".claude");
  // With the CLI installed and this file present the host counts as signed in, so the claude key
  // can reach ready without any press.
  std::ofstream(home() / ".claude/.credentials.json") << "{}";
  auto& card = showCard(AgentBrand::codex);
  ASSERT_TRUE(runUntil([&] { return showsAction(BootstrapCardAction::install); })) << "codex is missing";

  // Drops the bodies of the codex card, which did show, so that anyShown speaks for the new key
  // alone.
  seen_.clear();
  card.setKey("h1", AgentBrand::claude, "");
  followBodies(AgentBrand::claude);
  ASSERT_TRUE(runUntil([&] { return std::holds_alternative<BootstrapReady>(state(AgentBrand::claude)); }));
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(card.get_visible());
  EXPECT_FALSE(anyShown()) << "neither during nor after the probe";
  EXPECT_TRUE(std::any_of(states_.begin(), states_.end(),
                          [](const auto& seen) { return std::holds_alternative<BootstrapProbing>(seen); }))
      << "the new key was probed";
}

TEST_F(AgentBootstrapCardOverSshd, pi_offers_its_other_providers_in_a_picker_that_starts_the_sign_in) {
  test::installStandIn(home(), StandInCli::pi);
  auto& card = showCard(AgentBrand::pi);
  ASSERT_TRUE(runUntil([&] { return showsAction(BootstrapCardAction::openProviderPicker); }));
  EXPECT_EQ(card.view().button(BootstrapCardAction::startLogin)->paintState().label, "Sign in with Claude (Pro/Max)");
  press(BootstrapCardAction::openProviderPicker);
  ASSERT_TRUE(runUntil([&] { return overlay_->routeCount() == 1; }));
  EXPECT_TRUE(test::showsLabel(overlay_->topPanel(), "Choose a provider"));
  std::vector<std::string> rows;
  // Every provider in the list must have its row. The rows found are kept, and the first one is
  // pressed below.
  for (const auto& provider : bootstrapOtherLoginProviders(AgentBrand::pi)) {
    auto* row = test::overlayAction(*overlay_, provider.label);
    EXPECT_NE(row, nullptr) << provider.label;
    if (row) rows.push_back(provider.label);
  }
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_EQ(test::overlayAction(*overlay_, "Claude (Pro/Max)"), nullptr) << "the main button's provider is not listed";

  // Cleared so that a sign-in state found below comes from the choice in the picker.
  states_.clear();
  test::overlayAction(*overlay_, rows.front())->clicked();
  ASSERT_TRUE(runUntil([&] { return overlay_->routeCount() == 0; }));
  ASSERT_TRUE(runUntil([&] {
    // Searches the recorded states because the sign-in may already have moved past this one when
    // the condition is checked.
    return std::any_of(states_.begin(), states_.end(),
                       [](const auto& seen) { return std::holds_alternative<BootstrapAuthenticating>(seen); });
  })) << "the chosen provider's sign-in starts";
}

TEST_F(AgentBootstrapCardOverSshd, a_codex_device_code_is_shown_copied_and_cancel_returns_to_sign_in) {
  const test::ClipboardLock clipboardLock;
  test::installStandIn(home(), StandInCli::codex);
  auto& card = showCard(AgentBrand::codex);
  press(BootstrapCardAction::startLogin);
  // Waits for the button as well as the code, since the next step presses it.
  ASSERT_TRUE(runUntil([&] { return body() && body()->codeDisplay.has_value() && card.view().copyCodeButton(); }));
  EXPECT_EQ(*body()->codeDisplay, "ABCD-EFGHI");
  card.view().copyCodeButton()->clicked();
  auto slot = real_->read(snackBarSlotProvider);
  ASSERT_TRUE(runUntil([&] { return slot->current() != nullptr; }));
  EXPECT_EQ(slot->current()->message.rfind("Code copied", 0), 0u) << slot->current()->message;
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "ABCD-EFGHI");
  EXPECT_TRUE(card.view().copyCodeButton()->copied());

  press(BootstrapCardAction::cancelLogin);
  ASSERT_TRUE(runUntil([&] { return std::holds_alternative<BootstrapNeedsLogin>(state(AgentBrand::codex)); }));
  ASSERT_TRUE(runUntil([&] { return showsAction(BootstrapCardAction::startLogin); })) << "Sign in is offered again";
}

TEST_F(AgentBootstrapCardOverSshd, coming_back_to_the_foreground_refreshes_quietly) {
  test::installStandIn(home(), StandInCli::codex);
  showCard(AgentBrand::codex);
  ASSERT_TRUE(runUntil([&] { return showsAction(BootstrapCardAction::startLogin); }));
  // The sign-in file appears after the card has offered to sign in, as if the user had signed in
  // elsewhere; the card has to find it by asking the host again.
  fs::create_directories(home() / ".codex");
  std::ofstream(home() / ".codex/auth.json") << "{}";
  // From here on any recorded state comes from the change of visibility.
  states_.clear();
  visible_->setValue(false);
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(states_.empty()) << "going away asks nothing";

  visible_->setValue(true);
  ASSERT_TRUE(runUntil([&] { return body() && body()->readyLine.has_value(); }));
  EXPECT_EQ(*body()->readyLine, "Codex ready (codex-cli 0.50.0)");
  // The whole way from sign-in to ready is searched, so even a brief probing state, which would
  // show the busy row, fails the test.
  EXPECT_FALSE(std::any_of(states_.begin(), states_.end(),
                           [](const auto& seen) { return std::holds_alternative<BootstrapProbing>(seen); }))
      << "no busy row on the way";
}

}  // namespace
}  // namespace vessa
