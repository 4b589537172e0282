/*
 * Paints each setup step, and some of the smaller parts steps are built from, in each golden theme
 * and compares the result with a stored picture. A table row joins a file name, a builder and an
 * optional condition for content that arrives later. The one parameterized test builds the row's
 * view in a container with fixed answers, packs it at the card's width, lets the loop run dry and
 * leaves showing and comparing to the shared helper. To add a picture, add a row and its golden
 * files, one per theme.
 */
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/setup_assistant/other_platform_steps_fixture.h"
#include "state/setup_assistant/windows_host_step_model.h"
#include "ui/setup_assistant/qr_code_view.h"

namespace vessa {
namespace {

// One row for each kind of state: no status yet, passed with a short text, failed with a text long
// enough to need several lines at the card's width, and unsupported. The rows are managed, so the
// column owns them.
std::unique_ptr<Gtk::Widget> statusRows(const ui::SetupStepContext& context, ProviderContainer&) {
  auto column = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  column->pack_start(*Gtk::make_managed<ui::SetupCheckStatusRow>(context, "SSH service", std::nullopt, std::nullopt),
                     Gtk::PACK_SHRINK);
  column->pack_start(*Gtk::make_managed<ui::SetupCheckStatusRow>(context, "Secure storage", SetupCheckStatus::pass,
                                                                 "Ready — keys are stored in your desktop keyring."),
                     Gtk::PACK_SHRINK);
  column->pack_start(
      *Gtk::make_managed<ui::SetupCheckStatusRow>(
          context, "tmux", SetupCheckStatus::fail,
          "The bundled tmux could not start: the library it needs is missing from this system, the package "
          "manager reported a conflict with an older copy, and the download of a fresh one timed out twice before "
          "it finished, so nothing was changed on this computer."),
      Gtk::PACK_SHRINK);
  column->pack_start(*Gtk::make_managed<ui::SetupCheckStatusRow>(context, "Screen Recording",
                                                                 SetupCheckStatus::unsupported, std::string()),
                     Gtk::PACK_SHRINK);
  return column;
}

// This hint and the next differ in whether a command is given, which covers the layout with and
// without the command part.
std::unique_ptr<Gtk::Widget> hintWithCommand(const ui::SetupStepContext& context, ProviderContainer&) {
  return std::make_unique<ui::LinuxFixHint>(context, "You can also install your distribution's package instead.",
                                            std::string("sudo apt install tmux"));
}

std::unique_ptr<Gtk::Widget> hintWithoutCommand(const ui::SetupStepContext& context, ProviderContainer&) {
  return std::make_unique<ui::LinuxFixHint>(
      context, "You can also install tmux with your distribution's package manager.", std::nullopt);
}

// A command too long for one line, to picture how the block copes with it at the card's width.
std::unique_ptr<Gtk::Widget> commandBlock(const ui::SetupStepContext& context, ProviderContainer&) {
  return std::make_unique<ui::CommandBlock>(
      context, "gnome-keyring-daemon --start --components=secrets && systemctl --user enable --now "
               "gnome-keyring-daemon.socket");
}

// Both parts are needed: the model can hold the answer before the widgets built from it exist. The
// reference cast throws std::bad_cast for another kind of view, so a row must pair this with the
// Windows step.
bool windowsProbed(Gtk::Widget& widget) {
  return dynamic_cast<ui::WindowsHostStep&>(widget).model().probe().has_value() &&
         test::namedWidget(&widget, "windows-host-distribution") != nullptr;
}

// The QR view exists once a code has been issued; a picture taken earlier would lack it. Works
// with the last step alone, for the same reason as above.
bool codeShown(Gtk::Widget& widget) {
  return dynamic_cast<ui::DoneStep&>(widget).addPhone().qrCode() != nullptr;
}

// `name` is the first part of the golden's file name, so renaming a row means renaming its
// pictures. A null `ready` means that being mapped and laid out is enough.
struct StepPicture {
  const char* name;
  test::StepBuilder build;
  std::function<bool(Gtk::Widget&)> ready;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StepPicture. Failure messages then show the name instead of raw bytes.
void PrintTo(const StepPicture& picture, std::ostream* out) { *out << picture.name; }

const StepPicture kPictures[] = {
    {"setup_status_rows", statusRows, nullptr},
    {"setup_fix_hint_with_command", hintWithCommand, nullptr},
    {"setup_fix_hint_without_command", hintWithoutCommand, nullptr},
    {"setup_command_block", commandBlock, nullptr},
    {"setup_welcome_step", test::welcomeStep, nullptr},
    {"setup_connect_step", test::connectStep, nullptr},
    {"setup_done_step", test::doneStep, codeShown},
    {"setup_keep_available_step", test::keepAvailableStep, nullptr},
    {"setup_permissions_step", test::permissionsStep, nullptr},
    {"setup_windows_host_step", test::windowsHostStep, windowsProbed},
};

class OtherPlatformStepsGoldensTest
    : public test::OnGoldenDisplay<test::GtkTest>,
      public ::testing::WithParamInterface<std::tuple<StepPicture, test::GoldenTheme>> {};

TEST_P(OtherPlatformStepsGoldensTest, the_view_paints_as_its_golden) {
  const auto& [picture, golden] = GetParam();
  ASSERT_TRUE(readyForPictures());
  const AppTheme theme = test::goldenAppTheme(golden.dark);
  const std::function<AppTheme()> themed = [theme] { return theme; };
  // Locals are destroyed in reverse order: the view, surface and window go before the container
  // they read from, and the container before `host`, which its actions point to. Keep the
  // declarations in this order.
  test::RecordedHostActions host;
  host.windowsAnswer = test::windowsReadyAnswer();
  ProviderContainer container({hostSetupActionsProvider.overrideWithValue(host.actions()),
                               pairingProvider.overrideWithValue(std::make_shared<test::FixedPairing>("482913"))});
  const ui::SetupStepContext context{themed, L10nContext(), nullptr, &container};
  Gtk::Window window;
  display_->take(window);
  // The surface has a border of 24 on each side, so a width of 600 leaves 600 - 2 * 24 = 552 for
  // the view. The small height is a start; the window grows to what its content needs.
  window.set_default_size(600, 100);
  test::StepSurface surface(themed);
  auto view = picture.build(context, container);
  // The assistant's card width: wrapped texts then ask for the height they
  // take there, not the one of their narrowest wrapping.
  view->set_size_request(552, -1);
  // Shrink packing keeps the view at the height it asks for instead of stretching it over spare
  // room.
  surface.pack_start(*view, Gtk::PACK_SHRINK);
  // The code and the probe's answer arrive before the window shows, so it
  // keeps one size once shown.
  runUntilIdle();
  // The row's name and the theme's name make up the file name, as in "setup_welcome_step_"
  // followed by the theme and ".png". The lambda lends the fixture's pumpUntil to the free
  // function.
  test::expectStepMatchesGolden(
      window, surface, *view, VESSA_TESTS_DIR + "/ui/setup_assistant/goldens/" + picture.name + "_" + golden.name + ".png",
      picture.ready, [this](const std::function<bool()>& done) { return pumpUntil(done); });
}

// Combine pairs every row with every theme, so ten rows give ten cases per theme.
INSTANTIATE_TEST_SUITE_P(Steps, OtherPlatformStepsGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kPictures), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<StepPicture>);

}  // namespace
}  // namespace vessa
