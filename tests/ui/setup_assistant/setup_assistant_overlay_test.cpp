/*
 * Tests the setup assistant's overlay on its own, without the app shell: its buttons, a jump to a
 * requested check, the code field of the sign-in step and its look in each theme. open() builds a
 * signed-out computer with a locked keyring, puts the overlay on a painted surface and returns
 * when the first step has settled, so tests call it before any of the helpers that look into the
 * overlay. The test of the code field needs no overlay and builds its own container and window.
 * The golden tests reuse the same fixture with a theme as parameter.
 */
#include "ui/setup_assistant/setup_assistant_overlay.h"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/auth/auth_providers.h"
#include "state/setup_assistant/host_setup_actions.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/host_setup/setup_assistant.h"
#include "state/sign_in/auth_form.h"
#include "test_paths.h"
#include "ui/kit/action_button.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/setup_assistant/other_platform_steps_fixture.h"
#include "ui/setup_assistant/check_steps.h"
#include "ui/setup_assistant/sign_in_step.h"

namespace vessa {
namespace {

using Status = SetupCheckStatus;

// The assistant over a window of the frame's colour, on a computer whose
// probes answer `answers`: the keyring locked, the rest in place.
class SetupAssistantOverlayTest : public test::OnGoldenDisplay<test::GtkTest> {
 protected:
  // By default the steps are those of the platform the test runs on; the labels checked below
  // count five of them.
  void open(bool dark = false, std::vector<SetupAssistantStep> steps = setupAssistantStepsFor()) {
    answers_->secureStorage = "keyringLocked";
    answers_->autostart = "enabled";
    answers_->remoteLogin = true;
    answers_->tmux = "installed";
    const AppTheme theme = test::goldenAppTheme(dark);
    themed_ = [theme] { return theme; };
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        hostSetupProbeProvider.overrideWith([answers = answers_](Ref) {
          return std::make_shared<const HostSetupProbe>(
              [answers](const Ref&) -> Task<HostSetupProbeAnswers> { co_return *answers; });
        }),
        hostSetupActionsProvider.overrideWithValue(std::make_shared<const HostSetupActions>()),
        linuxInstallCommandProvider.overrideWith(
            [](Ref, const std::string& package) -> Task<std::optional<std::string>> {
              co_return "sudo apt install " + package;
            }),
        authUserProvider.overrideWith(
            [](Ref) { return Stream<std::optional<AuthUser>>::fromValues({std::nullopt}); })});
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(800, 640);
    surface_ = std::make_unique<test::StepSurface>(themed_);
    const ui::SetupStepContext context{themed_, L10nContext(), nullptr, container_.get()};
    overlay_ = std::make_unique<ui::SetupAssistantOverlay>(*container_, context, std::move(steps));
    // Replaces the surface's own border of 24, so the overlay reaches the window's edges.
    surface_->set_border_width(0);
    surface_->pack_start(*overlay_, Gtk::PACK_EXPAND_WIDGET);
    window_->add(*surface_);
    window_->show_all();
    // Takes the focus away so that no focus mark or caret gets into the pictures.
    window_->unset_focus();
    // The keyring's check starts as "checking"; waiting for its result keeps tests and pictures
    // from seeing the state in between.
    ASSERT_TRUE(pumpUntil([&] {
      return overlay_->get_mapped() && model().check("secureStorage")->status != Status::checking &&
             !overlay_->changingStep();
    }));
  }
  void TearDown() override {
    // A test that never called open() has no window. The overlay is destroyed before the loop runs
    // dry, and the container outlives both, as leftover tasks may still read from it.
    if (window_) window_->remove();
    overlay_.reset();
    runUntilIdle();
  }
  SetupAssistantModel& model() { return overlay_->model(); }
  std::string stepLabel() {
    return dynamic_cast<Gtk::Label*>(test::namedWidget(overlay_.get(), "setup-step-label"))->get_text();
  }
  // Null when the current step has no such button, which tests use to check that it is absent. Ask
  // again after a step change instead of keeping the pointer.
  ui::AppActionButton* button(const char* name) {
    return dynamic_cast<ui::AppActionButton*>(test::namedWidget(overlay_.get(), name));
  }
  // The label alone is not enough: it can name the new step while the change is still under way.
  bool settledAt(const char* label) { return stepLabel() == label && !overlay_->changingStep(); }

  std::shared_ptr<HostSetupProbeAnswers> answers_ = std::make_shared<HostSetupProbeAnswers>();
  std::function<AppTheme()> themed_;
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<test::StepSurface> surface_;
  std::unique_ptr<ui::SetupAssistantOverlay> overlay_;
};

TEST_F(SetupAssistantOverlayTest, walks_the_steps_with_its_buttons) {
  ASSERT_TRUE(readyForPictures());
  open();
  EXPECT_EQ(stepLabel(), "Step 1 of 5");
  // The first step has nothing to go back to.
  EXPECT_EQ(button("setup-back"), nullptr);
  EXPECT_NE(test::namedWidget(overlay_->stepBody(), "setup-secure-storage-open-keyring"), nullptr)
      << "the locked keyring offers its manager";
  ASSERT_NE(button("setup-advance"), nullptr);
  EXPECT_EQ(button("setup-advance")->paintState().label, "Continue");
  button("setup-advance")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return settledAt("Step 2 of 5"); }));
  ASSERT_NE(button("setup-back"), nullptr);
  EXPECT_NE(test::namedWidget(overlay_->stepBody(), "setup-autostart-switch"), nullptr);
  button("setup-back")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return settledAt("Step 1 of 5"); }));
  // Walking forward and back builds the first step again; a count of one shows that the earlier
  // instance was destroyed and not merely hidden.
  EXPECT_EQ(test::descendants<ui::SecureStorageStep>(overlay_.get()).size(), 1u) << "the left step is dropped";
}

TEST_F(SetupAssistantOverlayTest, a_request_while_open_moves_to_the_sign_in_step) {
  ASSERT_TRUE(readyForPictures());
  open();
  // Set while the overlay is already open, so it must watch the provider and not just read it at
  // the start.
  container_->read(setupAssistantRequestedCheckProvider.notifier())->set("signedIn");
  ASSERT_TRUE(pumpUntil([&] { return settledAt("Step 5 of 5"); }));
  EXPECT_EQ(button("setup-advance")->paintState().label, "Skip for now");
  EXPECT_NE(test::namedWidget(overlay_->stepBody(), "pairing-code-entry"), nullptr) << "pairing first";
  // The overlay clears the request once it has followed it, so that asking for the same check
  // again counts as a change.
  EXPECT_EQ(*container_->read(setupAssistantRequestedCheckProvider), std::nullopt);
}

TEST_F(SetupAssistantOverlayTest, the_sign_in_code_field_takes_six_digits_and_verifies_the_sixth) {
  ASSERT_TRUE(readyForPictures());
  ProviderContainer container(
      {authUserProvider.overrideWith([](Ref) { return Stream<std::optional<AuthUser>>::fromValues({std::nullopt}); })});
  auto form = container.read(authFormProvider.notifier());
  // Past the e-mail: the form waits for the mailed code.
  form->setState(AuthFormState{AuthStep::enterCode, "ada@example.com", "", "", false, std::nullopt});
  std::vector<SignInStepAction> ran;
  const AppTheme theme = test::goldenAppTheme(false);
  const ui::SetupStepContext context{[theme] { return theme; }, L10nContext(), nullptr, &container};
  Gtk::Window window;
  display_->take(window);
  ui::SignInStep step(context, container, [&](SignInStepAction action) { ran.push_back(action); });
  window.add(step);
  window.show_all();
  auto* code = dynamic_cast<Gtk::Entry*>(test::namedWidget(&step, "setup-code-field"));
  ASSERT_NE(code, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return code->get_mapped(); }));
  // GTK takes the position in characters and moves it past the inserted text. The digits are one
  // byte each, so bytes() gives the end of the field.
  int position = 0;
  code->insert_text("a1", 2, position);
  EXPECT_EQ(code->get_text(), "1") << "the letter is refused";
  position = code->get_text().bytes();
  // "1" plus "2345" makes five digits, one short of a code, so no action may have run yet.
  code->insert_text("2345", 4, position);
  EXPECT_EQ(form->state().code, "12345");
  EXPECT_TRUE(ran.empty());
  position = code->get_text().bytes();
  // Of "67" the 6 completes the code and the 7 is dropped. The list holds a single action, so the
  // refused digit does not verify a second time.
  code->insert_text("67", 2, position);
  EXPECT_EQ(code->get_text(), "123456") << "a seventh digit is refused";
  EXPECT_EQ(ran, std::vector<SignInStepAction>{SignInStepAction::verifyCode}) << "the sixth digit verifies at once";
  // Both are locals; the step is taken out of the window before they are destroyed.
  window.remove();
}

struct OverlayPicture {
  const char* name;
  bool dark;
};
void PrintTo(const OverlayPicture& picture, std::ostream* out) { *out << picture.name; }

class SetupAssistantOverlayGoldensTest : public SetupAssistantOverlayTest,
                                         public ::testing::WithParamInterface<test::GoldenTheme> {};

TEST_P(SetupAssistantOverlayGoldensTest, the_overlay_paints_as_its_golden) {
  const auto golden = GetParam();
  ASSERT_TRUE(readyForPictures());
  open(golden.dark);
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  // The whole surface is compared, with the overlay filling it, so a change to any visible part of
  // the first step alters this picture too.
  EXPECT_TRUE(test::widgetMatchesGolden(*surface_, VESSA_TESTS_DIR +
                                                       "/ui/setup_assistant/goldens/setup_assistant_overlay_" +
                                                       golden.name + ".png"));
}

// Names each case after its theme, so a failing case tells which golden it belongs to.
INSTANTIATE_TEST_SUITE_P(Themes, SetupAssistantOverlayGoldensTest, ::testing::ValuesIn(test::kGoldenThemes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa
