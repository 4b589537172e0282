/*
 * Paints single steps of the setup assistant in a fixed state and compares each with a stored
 * picture, once per golden theme. A table pairs each picture's name with a builder and, where
 * needed, a condition to wait for; the one parameterised test builds the step inside a window and
 * hands both to the comparison. The container's install command and signed-in user are replaced
 * with fixed values, so the pictures do not depend on the machine or an account.
 */
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "state/auth/auth_providers.h"
#include "state/setup_assistant/host_setup_actions.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/setup_assistant/check_steps.h"
#include "ui/setup_assistant/other_platform_steps_fixture.h"
#include "ui/setup_assistant/sign_in_step.h"

namespace vessa {
namespace {

using Status = SetupCheckStatus;
using Builder = std::function<std::unique_ptr<Gtk::Widget>(const ui::SetupStepContext&, ProviderContainer&)>;

std::unique_ptr<Gtk::Widget> secureStorageLocked(const ui::SetupStepContext& context, ProviderContainer& container) {
  return std::make_unique<ui::SecureStorageStep>(
      context, container, SetupCheck{"secureStorage", Status::fail, std::string("Desktop keyring is locked")});
}

// A passing check carries no message, unlike the failing ones in this table.
std::unique_ptr<Gtk::Widget> secureStorageReady(const ui::SetupStepContext& context, ProviderContainer& container) {
  return std::make_unique<ui::SecureStorageStep>(context, container,
                                                 SetupCheck{"secureStorage", Status::pass, std::nullopt});
}

// The step needs no container; the unnamed parameter is there so that the function still fits
// Builder. The callback does nothing, as no picture presses a control.
std::unique_ptr<Gtk::Widget> autostartOff(const ui::SetupStepContext& context, ProviderContainer&) {
  return std::make_unique<ui::AutostartStep>(
      context, SetupCheck{"autostart", Status::fail, std::string("Autostart is not enabled")}, [](bool) {});
}

std::unique_ptr<Gtk::Widget> sshFailing(const ui::SetupStepContext& context, ProviderContainer& container) {
  return std::make_unique<ui::RemoteLoginStep>(
      context, container,
      SetupCheck{"remoteLogin", Status::fail, std::string("SSH server is unavailable. Enable SSH in Host setup.")});
}

// The step shows an install command, which the test supplies through an overridden provider.
std::unique_ptr<Gtk::Widget> tmuxFailing(const ui::SetupStepContext& context, ProviderContainer& container) {
  return std::make_unique<ui::TmuxStep>(
      context, container,
      SetupCheck{"tmux", Status::fail, std::string("Vessa Link installs its bundled tmux automatically.")}, false,
      true, [] {});
}

std::unique_ptr<Gtk::Widget> signInPairingFirst(const ui::SetupStepContext& context, ProviderContainer& container) {
  return std::make_unique<ui::SignInStep>(context, container, [](SignInStepAction) {});
}

// Finds the block by widget name, so it holds as soon as the block is in the tree.
bool commandShown(Gtk::Widget& view) { return test::namedWidget(&view, "setup-command-block") != nullptr; }

// `name` is the start of the golden's file name, and `ready` is null for a step that has nothing
// to wait for.
struct StepPicture {
  const char* name;
  Builder build;
  std::function<bool(Gtk::Widget&)> ready;
};

// GoogleTest finds this through the parameter's namespace and prints the name, not the struct's
// raw bytes, when a case fails.
void PrintTo(const StepPicture& picture, std::ostream* out) { *out << picture.name; }

const StepPicture kPictures[] = {
    {"setup_secure_storage_locked", secureStorageLocked, nullptr},
    {"setup_secure_storage_ready", secureStorageReady, nullptr},
    {"setup_autostart_off", autostartOff, nullptr},
    {"setup_ssh_failing", sshFailing, nullptr},
    {"setup_tmux_failing", tmuxFailing, commandShown},
    {"setup_sign_in_pairing_first", signInPairingFirst, nullptr},
};

class CheckStepsGoldensTest : public test::OnGoldenDisplay<test::GtkTest>,
                              public ::testing::WithParamInterface<std::tuple<StepPicture, test::GoldenTheme>> {};

TEST_P(CheckStepsGoldensTest, the_step_paints_as_its_golden) {
  const auto& [picture, golden] = GetParam();
  ASSERT_TRUE(readyForPictures());
  const AppTheme theme = test::goldenAppTheme(golden.dark);
  const std::function<AppTheme()> themed = [theme] { return theme; };
  // Without these overrides the command would follow the machine the test runs on. Here "tmux"
  // always gives "sudo apt install tmux", and the user stream yields one empty value, meaning
  // signed out.
  ProviderContainer container(
      {linuxInstallCommandProvider.overrideWith([](Ref, const std::string& package) -> Task<std::optional<std::string>> {
         co_return "sudo apt install " + package;
       }),
       authUserProvider.overrideWith([](Ref) { return Stream<std::optional<AuthUser>>::fromValues({std::nullopt}); })});
  // Known before the step draws, so the window keeps one size once shown.
  await(container.read(linuxInstallCommandProvider("tmux").future()));
  // Holds a pointer to the container, which is declared earlier and so outlives the context and
  // the step. The view is declared last of the widgets and is destroyed before its surface and
  // window.
  const ui::SetupStepContext context{themed, L10nContext(), nullptr, &container};
  Gtk::Window window;
  display_->take(window);
  // The height is only a lower start: a GTK 3 window opens at least as tall as its content
  // requires.
  window.set_default_size(560, 100);
  test::StepSurface surface(themed);
  auto view = picture.build(context, container);
  surface.pack_start(*view, Gtk::PACK_SHRINK);
  // A case's file joins both names, as in "setup_tmux_failing_", the theme's name and ".png". The
  // fixture's own pumpUntil is passed in so that the helper can run the main loop while it waits.
  test::expectStepMatchesGolden(
      window, surface, *view, VESSA_TESTS_DIR + "/ui/setup_assistant/goldens/" + picture.name + "_" + golden.name + ".png",
      picture.ready, [this](const std::function<bool()>& done) { return pumpUntil(done); });
}

// Combines every picture with every golden theme, so a new row in the table needs one stored
// picture per theme.
INSTANTIATE_TEST_SUITE_P(Steps, CheckStepsGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kPictures), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<StepPicture>);

}  // namespace
}  // namespace vessa
