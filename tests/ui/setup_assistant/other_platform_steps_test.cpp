/*
 * Drives the setup steps as a user would and checks what they show and which platform actions they
 * ask for. SetUp builds a container with fixed probe answers, recorded actions and a fixed pairing
 * code; each test passes a view to show(), which takes ownership and returns once the view has its
 * size. Tests find widgets by name, click them or move the model, then pump the event loop until
 * the expected state appears. Nothing is compared as a picture here. Views depend on the
 * container, so TearDown destroys them and drains the loop while it still exists.
 */
#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/expander.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "data/preferences/preference_store.h"
#include "state/app_core/core_providers.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/setup_assistant/add_phone_section_model.h"
#include "state/setup_assistant/windows_host_step_model.h"
#include "support/clipboard_lock.h"
#include "support/temp_dir.h"
#include "ui/gtk_test.h"
#include "ui/kit/copy_feedback_button.h"
#include "ui/setup_assistant/other_platform_steps_fixture.h"
#include "ui/setup_assistant/qr_code_view.h"
#include "ui/setup_assistant/setup_assistant_overlay.h"

namespace vessa {
namespace {

using Step = SetupAssistantStep;

// The steps of other desktops in a window of this one: a computer whose
// probes pass everything but tmux, the platform's actions written down, and
// a pairing service that always issues the same code.
class OtherPlatformStepsTest : public test::GtkTest {
 protected:
  void SetUp() override {
    test::GtkTest::SetUp();
    // The base may skip the test, and then nothing below is built. TearDown runs all the same,
    // which is why it checks `window_` first.
    if (IsSkipped()) return;
    answers_->signedIn = true;
    answers_->secureStorage = "available";
    answers_->autostart = "enabled";
    answers_->remoteLogin = true;
    answers_->tmux = "provisionable";
    host_.windowsAnswer = test::windowsReadyAnswer();
    // The probe shares `answers_` through the pointer and copies its content at each run, so a
    // change made by a test is seen by the next probe.
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        preferenceStoreProvider.overrideWithValue(store_),
        hostSetupProbeProvider.overrideWith([answers = answers_](Ref) {
          return std::make_shared<const HostSetupProbe>(
              [answers](const Ref&) -> Task<HostSetupProbeAnswers> { co_return *answers; });
        }),
        hostSetupActionsProvider.overrideWithValue(host_.actions()),
        pairingProvider.overrideWithValue(pairing_)});
    // The context keeps a plain pointer to the container, so the container has to be made first
    // and must not be replaced while a view uses it.
    context_ = ui::SetupStepContext{[] { return AppTheme::light(defaultThemeSeed); }, L10nContext(), nullptr,
                                    container_.get()};
    // GTK is set up by the base's SetUp, so the window is made after it.
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(720, 760);
  }
  void TearDown() override {
    // The view is detached, then destroyed, then its window. The loop runs dry last, so work the
    // views left behind ends while the container, the actions and the store are still alive.
    if (window_) window_->remove();
    shown_.reset();
    window_.reset();
    runUntilIdle();
  }

  // Shows `view` alone in the window, once it has its size.
  template <class View>
  View& show(std::unique_ptr<View> view) {
    // Assigning destroys the view shown before, so references from an earlier show() are dead from
    // here on. A test that shows several views must finish with one before it shows the next.
    shown_ = std::move(view);
    window_->remove();
    window_->add(*shown_);
    window_->show_all();
    // EXPECT instead of ASSERT, because ASSERT can't be used in a function that returns a value. A
    // width above 1 means that GTK has laid the view out.
    EXPECT_TRUE(pumpUntil([&] { return shown_->get_mapped() && shown_->get_allocated_width() > 1; }));
    return static_cast<View&>(*shown_);
  }

  // Declared before the store so that it is destroyed after it: the store's file lies in this
  // directory.
  test::TempDir directory_;
  std::shared_ptr<PreferenceStore> store_ = std::make_shared<JsonFilePreferenceStore>(directory_ / "preferences.json");
  std::shared_ptr<HostSetupProbeAnswers> answers_ = std::make_shared<HostSetupProbeAnswers>();
  test::RecordedHostActions host_;
  std::shared_ptr<test::FixedPairing> pairing_ = std::make_shared<test::FixedPairing>("482913");
  std::unique_ptr<ProviderContainer> container_;
  ui::SetupStepContext context_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<Gtk::Widget> shown_;
};

template <class T>
T* named(Gtk::Widget& root, const std::string& name) {
  // Null both when no widget has the name and when it is of another type, so a check for null also
  // passes on a widget of the wrong type.
  return dynamic_cast<T*>(test::namedWidget(&root, name));
}

TEST_F(OtherPlatformStepsTest, the_assistant_walks_through_a_step_list_of_their_own) {
  // A hand-written list, so steps meant for other desktops are walked through whatever platform
  // the test runs on.
  const std::vector<Step> steps = {Step::welcome, Step::keepAvailable, Step::permissions,
                                   Step::connect, Step::windowsHost,   Step::done};
  auto& overlay = show(std::make_unique<ui::SetupAssistantOverlay>(*container_, context_, steps));
  // The argument is a null pointer that serves as a type tag. A step counts as shown when the
  // change has ended, the body has the wanted type and it is mapped; checking the type alone could
  // look at a step still moving in.
  const auto shownAs = [&](auto* kind) {
    using View = std::remove_pointer_t<decltype(kind)>;
    return pumpUntil([&] {
      return !overlay.changingStep() && dynamic_cast<View*>(overlay.stepBody()) != nullptr &&
             overlay.stepBody()->get_mapped();
    });
  };
  ASSERT_TRUE(shownAs(static_cast<ui::WelcomeStep*>(nullptr)));
  overlay.model().next();
  ASSERT_TRUE(shownAs(static_cast<ui::KeepAvailableStep*>(nullptr)));
  auto* loginSwitch = named<Gtk::Switch>(*overlay.stepBody(), "setup-login-item-switch");
  ASSERT_NE(loginSwitch, nullptr);
  EXPECT_FALSE(loginSwitch->get_sensitive()) << "this desktop has no login item";
  overlay.model().next();
  ASSERT_TRUE(shownAs(static_cast<ui::PermissionsStep*>(nullptr)));
  EXPECT_EQ(named<Gtk::Button>(*overlay.stepBody(), "setup-permission-action"), nullptr)
      << "unsupported permissions offer nothing to allow";
  overlay.model().next();
  ASSERT_TRUE(shownAs(static_cast<ui::ConnectStep*>(nullptr)));
  overlay.model().next();
  ASSERT_TRUE(shownAs(static_cast<ui::WindowsHostStep*>(nullptr)));
  overlay.model().next();
  ASSERT_TRUE(shownAs(static_cast<ui::DoneStep*>(nullptr)));
  auto& done = dynamic_cast<ui::DoneStep&>(*overlay.stepBody());
  // The step appears before its code does, since issuing runs as a task, so the QR view needs a
  // wait of its own.
  ASSERT_TRUE(pumpUntil([&] { return done.addPhone().qrCode() != nullptr; }));
  EXPECT_EQ(done.addPhone().digits()->get_text(), "482913");
}

TEST_F(OtherPlatformStepsTest, the_qr_code_and_the_digits_carry_the_same_code) {
  auto& section = show(std::make_unique<ui::AddPhoneSection>(context_, *container_));
  ASSERT_TRUE(pumpUntil([&] { return section.qrCode() != nullptr; }));
  const std::string digits = section.digits()->get_text();
  EXPECT_EQ(digits, "482913");
  // The digits are read from the label and put into the expected text, so this fails if the
  // picture and the label ever carry different codes.
  EXPECT_EQ(section.qrCode()->encodedText(), "https://vessalink.app/pair?c=" + digits);
  // The smallest QR symbol has 21 modules on a side, so a count above 20 tells a real symbol from
  // an empty one.
  EXPECT_GT(section.qrCode()->moduleCount(), 20);
  // One request feeds both the picture and the digits; a second would let them drift apart with a
  // real service.
  EXPECT_EQ(pairing_->issued, 1);
}

TEST_F(OtherPlatformStepsTest, a_failed_issue_leaves_an_empty_section_of_no_size) {
  // A plain function, not a coroutine: the error leaves the call itself, so the section has to
  // cope with a failure before it holds a task. Passing the function directly bypasses the
  // container's pairing service.
  auto failing = []() -> Task<PairingCode> { throw PairingException(PairingFailure::network, "offline"); };
  auto& section = show(std::make_unique<ui::AddPhoneSection>(context_, failing));
  EXPECT_EQ(section.qrCode(), nullptr);
  EXPECT_TRUE(section.get_children().empty());
  // The natural height is asked for because the window may allocate more than that; zero means the
  // section takes no room in a column.
  int minimum = 0, natural = 0;
  section.get_preferred_height(minimum, natural);
  EXPECT_EQ(natural, 0);
}

TEST_F(OtherPlatformStepsTest, the_connect_step_offers_install_only_after_the_automatic_attempt) {
  const SetupCheck ssh{"remoteLogin", SetupCheckStatus::pass, std::nullopt};
  const SetupCheck tmux{"tmux", SetupCheckStatus::fail, std::string("Vessa Link installs its bundled tmux automatically.")};
  int installs = 0;
  // The two flags are "installing" and "already attempted". They go from false, false over true,
  // true to false, true, and the button appears in the last state alone. Each show() destroys the
  // step before it, so its checks come first.
  auto& before = show(std::make_unique<ui::ConnectStep>(context_, ssh, tmux, false, false, [&] { ++installs; }));
  EXPECT_EQ(named<Gtk::Button>(before, "setup-tmux-install"), nullptr);
  auto& installing = show(std::make_unique<ui::ConnectStep>(context_, ssh, tmux, true, true, [&] { ++installs; }));
  EXPECT_EQ(named<Gtk::Button>(installing, "setup-tmux-install"), nullptr);
  EXPECT_NE(test::namedWidget(&installing, "setup-tmux-installing"), nullptr);
  auto& after = show(std::make_unique<ui::ConnectStep>(context_, ssh, tmux, false, true, [&] { ++installs; }));
  auto* install = named<Gtk::Button>(after, "setup-tmux-install");
  ASSERT_NE(install, nullptr);
  install->clicked();
  // The callback may run later than the click, so the count is awaited.
  EXPECT_TRUE(pumpUntil([&] { return installs == 1; }));
  EXPECT_EQ(test::namedWidget(&after, "setup-fix-hint"), nullptr) << "SSH passes: no Remote Login hint";
}

TEST_F(OtherPlatformStepsTest, allow_asks_for_screen_recording_then_opens_its_settings) {
  auto& step = show(std::make_unique<ui::PermissionsStep>(
      context_, *container_, SetupCheck{"screenRecording", SetupCheckStatus::fail, std::nullopt},
      SetupCheck{"accessibility", SetupCheckStatus::pass, std::nullopt},
      SetupCheck{"fullDiskAccess", SetupCheckStatus::pass, std::nullopt}, true, [] {}));
  auto* allow = named<Gtk::Button>(step, "setup-permission-action");
  ASSERT_NE(allow, nullptr);
  EXPECT_EQ(test::namedWidget(&step, "setup-relaunch-card"), nullptr) << "no relaunch before it is allowed";
  allow->clicked();
  // Waiting for two entries lets both tasks finish; the comparison then checks their order.
  EXPECT_TRUE(pumpUntil([&] { return host_.calls.size() == 2; }));
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"requestScreenRecording", "openScreenRecordingSettings"}));
}

TEST_F(OtherPlatformStepsTest, the_windows_section_probes_on_its_first_expansion_only) {
  auto& step = show(std::make_unique<ui::WindowsHostStep>(context_, *container_));
  auto* expander = named<Gtk::Expander>(step, "windows-host-section");
  ASSERT_NE(expander, nullptr);
  EXPECT_TRUE(host_.calls.empty()) << "collapsed and unprobed when shown";
  expander->set_expanded(true);
  ASSERT_TRUE(pumpUntil([&] { return named<Gtk::Widget>(step, "windows-host-distribution") != nullptr; }));
  expander->set_expanded(false);
  expander->set_expanded(true);
  // Gives a second probe, if one had been started, the time to be recorded. Without this the
  // comparison below could pass too early.
  runUntilIdle();
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"probe -"}));
  auto* stopped = named<Gtk::Label>(step, "windows-host-ssh-service");
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->get_text(), "Windows SSH service is stopped.");
  ASSERT_NE(named<Gtk::Button>(step, "windows-host-disable"), nullptr);
  named<Gtk::Button>(step, "windows-host-disable")->clicked();
  // The action is recorded before the step has finished, so the wait also asks that the model is
  // no longer busy. Three entries are expected: the first probe, "Disable", and a new probe that
  // refreshes the section.
  EXPECT_TRUE(pumpUntil([&] { return host_.calls.size() == 3 && !step.model().busy(); }));
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"probe -", "Disable", "probe -"}));
}

TEST_F(OtherPlatformStepsTest, copying_a_command_fills_the_clipboard_and_says_copied) {
  // The clipboard is shared by all programs on the display, so the lock is held until the test
  // ends, past the read of the text.
  test::ClipboardLock clipboard;
  auto& block = show(std::make_unique<ui::CommandBlock>(context_, "sudo apt install tmux"));
  auto* copy = named<ui::CopyFeedbackIconButton>(block, "setup-command-copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->get_tooltip_text(), "Copy command");
  copy->clicked();
  // Checked without pumping the loop: the feedback has to start within the click itself.
  EXPECT_TRUE(copy->copied());
  const auto bar = container_->read(snackBarSlotProvider)->current();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->message, "Copied");
  EXPECT_EQ(bar->kind, SnackBarKind::info);
  EXPECT_EQ(Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->wait_for_text(), "sudo apt install tmux");
  // Moves the test's clock instead of sleeping; after 1400 milliseconds the button must be back to
  // its normal state.
  advance(milliseconds(1400));
  EXPECT_FALSE(copy->copied());
}

}  // namespace
}  // namespace vessa
