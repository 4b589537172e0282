/*
 * Shows the bootstrap card's view alone in a window, without a host or provider behind it. The
 * tests turn a state into a body with the same function for every case, set it on the view, wait
 * for the layout and then compare the drawing with a golden image or operate the controls.
 * Presses, submitted codes and copy requests arrive through three handlers that merely record
 * them. One view is reused for several bodies within a test, so replacing a body is exercised as
 * well.
 */
#include "ui/agent_cli/agent_bootstrap_card_view.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "support/clipboard_lock.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/agent_cli/install_stage_strip.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/copy_feedback_button.h"

namespace vessa {
namespace {

constexpr int kWidth = 360;

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

// One card body alone in a test window, with every press it reports.
class AgentBootstrapCardViewTest : public test::GtkTest {
 protected:
  void SetUp() override {
    test::GtkTest::SetUp();
    if (IsSkipped()) return;
    // Fonts are pinned before the view is built, since text widths, line breaks and so the card's
    // height depend on them.
    ASSERT_TRUE(test::pinTestFonts());
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(kWidth, 100);
    // The window owns the view through the managed column, so view_ is valid until TearDown resets
    // the window.
    view_ = Gtk::make_managed<ui::AgentBootstrapCardView>(
        english_, lightTheme,
        ui::AgentBootstrapCardView::Handlers{
            .onAction = [this](const BootstrapCardButton& button) { pressed_.push_back(button); },
            .onSubmitCode = [this](std::string code) { codes_.push_back(std::move(code)); },
            .onCopyCode = [this] { ++codeCopies_; }});
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    column->pack_start(*view_, Gtk::PACK_SHRINK);
    window_->add(*column);
    window_->show_all();
  }
  void TearDown() override { window_.reset(); }

  void show(AgentBrand brand, const AgentBootstrapState& state) {
    view_->setBody(bootstrapCardBody(*english_, brand, state));
    // Setting a body only queues a layout, so the size is awaited before anything is drawn or
    // measured. A failure here ends show, not the calling test.
    ASSERT_TRUE(pumpUntil([&] { return view_->get_allocated_width() == kWidth && view_->get_allocated_height() > 20; }));
    // A second layout pass settles the wrapped texts' heights.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  }
  ::testing::AssertionResult drawsGolden(const std::string& name) {
    // The image height is taken from the view itself, so a body that grows or shrinks changes the
    // size of the picture compared.
    return test::matchesGolden(std::string(VESSA_TESTS_DIR + "/ui/agent_cli/goldens/") + name, kWidth,
                               view_->get_allocated_height(),
                               [&](cairo_t* cr) { gtk_widget_draw(GTK_WIDGET(view_->gobj()), cr); }, 8);
  }

  std::shared_ptr<const AppLocalizations> english_ = lookupAppLocalizations(AppLocale{"en"});
  std::unique_ptr<Gtk::Window> window_;
  ui::AgentBootstrapCardView* view_ = nullptr;
  std::vector<BootstrapCardButton> pressed_;
  std::vector<std::string> codes_;
  int codeCopies_ = 0;
};

TEST_F(AgentBootstrapCardViewTest, each_main_body_draws_as_its_golden) {
  const std::string command = "(umask 077; f=$(mktemp) && curl --proto '=https' -fsSL https://claude.example.test/install.sh -o \"$f\" && bash \"$f\"; rm -f \"$f\")";
  struct Case {
    const char* golden;
    AgentBrand brand;
    AgentBootstrapState state;
  };
  // All cases go through the same view in turn, so a part left over from the previous body would
  // show up in the next picture. Authenticating comes three times because a device code, a code to
  // paste and plain waiting draw differently.
  for (const auto& testCase : std::vector<Case>{
           {"not_installed.png", AgentBrand::claude, BootstrapNotInstalled{command, false}},
           {"installing.png", AgentBrand::claude, BootstrapInstalling{AgentCliInstallStage::install, command}},
           {"needs_sign_in.png", AgentBrand::pi, BootstrapNeedsLogin{"/h/.pi/agent/bin/pi", "0.85.0"}},
           {"device_code.png", AgentBrand::codex,
            BootstrapAuthenticating{LoginAwaitingUser{"https://auth.example.test/codex/device", "ABCD-EFGHI", false, {}}}},
           {"paste_code.png", AgentBrand::claude,
            BootstrapAuthenticating{LoginAwaitingUser{"https://claude.example.test/oauth", {}, true, {}}}},
           {"waiting.png", AgentBrand::claude, BootstrapAuthenticating{LoginWaitingForAuthorization{}}},
           {"failed.png", AgentBrand::codex,
            BootstrapFailed{"Remote host needs curl or wget.", std::string("curl -fsSL https://x.test/install.sh")}},
           {"offline.png", AgentBrand::claude, BootstrapOffline{}},
           {"ready.png", AgentBrand::claude, BootstrapReady{"/h/.local/bin/claude", "2.1.3", "dev@example.com"}},
       }) {
    show(testCase.brand, testCase.state);
    EXPECT_TRUE(drawsGolden(testCase.golden)) << testCase.golden;
  }
}

TEST_F(AgentBootstrapCardViewTest, the_stage_strip_marks_the_reported_stage) {
  show(AgentBrand::claude, BootstrapInstalling{AgentCliInstallStage::verify, "cmd"});
  ASSERT_NE(view_->stageStrip(), nullptr);
  // Stages count from 0, so verify is the fourth.
  EXPECT_EQ(view_->stageStrip()->stages().current, 3u);
  EXPECT_GT(view_->stageStrip()->get_allocated_height(), 20);
  // Going back to a body without stages must remove the strip from the same view.
  show(AgentBrand::claude, BootstrapNotInstalled{"cmd", false});
  EXPECT_EQ(view_->stageStrip(), nullptr) << "only an install shows the strip";
}

TEST_F(AgentBootstrapCardViewTest, a_press_reports_its_button_once_the_press_is_over) {
  show(AgentBrand::pi, BootstrapNeedsLogin{"/p", "0.85.0"});
  auto* signIn = view_->button(BootstrapCardAction::startLogin);
  ASSERT_NE(signIn, nullptr);
  // The press is reported from the main loop and not from within clicked(), so a handler that
  // replaces the body does not destroy the button while it is still emitting. The list is
  // therefore empty until the loop is pumped.
  signIn->clicked();
  EXPECT_TRUE(pressed_.empty()) << "the body may change under the pressed button";
  ASSERT_TRUE(pumpUntil([&] { return !pressed_.empty(); }));
  EXPECT_EQ(pressed_.back().providerId, "anthropic");
  EXPECT_EQ(pressed_.back().label, "Sign in with Claude (Pro/Max)");

  show(AgentBrand::claude, BootstrapOffline{});
  auto* retry = view_->button(BootstrapCardAction::probe);
  ASSERT_NE(retry, nullptr) << "the status row's own button";
  retry->clicked();
  // The count has to reach 2 because the first press is still in the list.
  ASSERT_TRUE(pumpUntil([&] { return pressed_.size() == 2; }));
  EXPECT_EQ(pressed_.back().action, BootstrapCardAction::probe);
}

TEST_F(AgentBootstrapCardViewTest, a_pasted_code_goes_trimmed_and_the_field_is_cleared) {
  show(AgentBrand::claude, BootstrapAuthenticating{LoginAwaitingUser{"https://x.test", {}, true, {}}});
  auto* field = view_->codeField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->get_placeholder_text(), "Paste code…");
  EXPECT_EQ(field->get_accessible()->get_name(), "Authorization code");

  struct Case {
    const char* typed;
    bool byKeyboard;
    // All codes reported so far, not just this case's: the third case lists the second one's code
    // again before its own.
    std::vector<std::string> codes;
  };
  // Three blanks trim to nothing, so no code is sent and the field keeps them. The second case
  // loses its blanks and newline and goes by the button, the third goes by the Enter key.
  for (const auto& testCase : std::vector<Case>{{"   ", false, {}},
                                                {"  code-5f3a9c \n", false, {"code-5f3a9c"}},
                                                {"4/0AgyCode", true, {"code-5f3a9c", "4/0AgyCode"}}}) {
    field->set_text(testCase.typed);
    if (testCase.byKeyboard) {
      field->activate();
    } else {
      view_->submitCodeButton()->clicked();
    }
    pumpUntil([&] { return codes_.size() == testCase.codes.size(); }, std::chrono::milliseconds(300));
    EXPECT_EQ(codes_, testCase.codes) << testCase.typed;
    // An empty expected list marks the blank case, where the typed text must stay; after a sent
    // code the field must be empty.
    EXPECT_EQ(field->get_text(), std::string(testCase.codes.empty() ? testCase.typed : "")) << testCase.typed;
  }
}

TEST_F(AgentBootstrapCardViewTest, the_code_display_copies_and_confirms_with_a_check) {
  const test::ClipboardLock clipboardLock;
  // The blanks around the code are there to be trimmed: the shown text must be the bare code.
  show(AgentBrand::codex, BootstrapAuthenticating{LoginAwaitingUser{"https://x.test", " ABCD-EFGHI ", false, {}}});
  const auto texts = view_->shownTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "ABCD-EFGHI"), texts.end());
  EXPECT_EQ(view_->codeField(), nullptr) << "a device code needs no paste field";
  auto* copy = view_->copyCodeButton();
  ASSERT_NE(copy, nullptr);
  copy->clicked();
  // Unlike the action buttons, copying reports at once, so no pumping comes between the click and
  // this check.
  EXPECT_EQ(codeCopies_, 1);
  EXPECT_TRUE(copy->copied());
  EXPECT_EQ(copy->paintState().icon, KitIcon::check) << "the check mark confirms in place";
}

}  // namespace
}  // namespace vessa
