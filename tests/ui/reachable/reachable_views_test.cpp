/*
 * Runs the devices section and its direct connection help sheet in a GTK window and checks the
 * texts and buttons a user would find there. Probe results live in one shared vector: to change
 * them, a test writes the vector and then invalidates the provider that copies it. From there a
 * test expands a device card, presses a button on it, waits for the single panel on the overlay
 * stack and looks its widgets up by name. The widgets are built on the provider container, so they
 * go before the base fixture is torn down.
 */
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "data/keyring/secret_file_fallback.h"
#include "database/app_database.h"
#include "state/hosts/expanded_account_device.h"
#include "state/hosts/hosts_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/routes/reachable_gua_probes.h"
#include "support/private_keyring.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/reachable/direct_connection_help_sheet.h"
#include "ui/settings/device_card.h"
#include "ui/settings/devices_detail.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {

const Instant kProbedAt = Instant::fromSecondsSinceEpoch(1767225600, true);

// The port matches the text one test looks for in the first help step, "on port 50022.", so the
// two change together.
ReachableGuaProbeStatus probe(std::string address, ReachableGuaProbeOutcome outcome) {
  return ReachableGuaProbeStatus{.address = std::move(address), .port = 50022, .outcome = outcome,
                                 .probedAt = kProbedAt};
}

// A Linux machine that can host, with its SSH login filled in. Its reachable endpoints stay empty;
// a test that needs one adds it to the result.
AccountHost device(std::string id, std::string name) {
  AccountHost host;
  host.id = std::move(id);
  host.name = std::move(name);
  host.platform = "linux";
  host.canHost = true;
  host.sshUsername = "ana";
  host.sshPort = 22;
  return host;
}

Task<void> until(Future<void> released) { co_await released; }

// The devices section signed in, in a window under the overlay stack, with
// this computer and another one of the account and the probe results the
// test sets for this computer.
class ReachableViewsTest : public test::ProjectsTest<test::GtkTest> {
 protected:
  // The probe override captures the pointer in `probes_`, not the results, so it sees what
  // probeWith() writes later. The key store's fallback keeps its secrets below the test's own
  // directory.
  std::vector<ProviderOverride> extraOverrides() override {
    auto secrets = directory_ / "support";
    return {keyStoreProvider.overrideWithValue(std::make_shared<const KeyStore>(
                std::make_shared<LinuxSecretFallbackStore>([secrets] { return secrets; }),
                std::make_shared<SecretServiceKeyring>())),
            reachableGuaProbeStatusesProvider.overrideWith([probes = probes_](Ref) {
              // A fresh copy for each run of the provider: a later write to `probes_` leaves a
              // list already handed out as it was.
              return std::make_shared<const std::vector<ReachableGuaProbeStatus>>(*probes);
            })};
  }
  void SetUp() override {
    // In place before the base set-up, which may already reach for the key store.
    keyring_.emplace();
    ProjectsTest::SetUp();
    // A skip in the base set-up returns from that function alone, so it is asked for again here
    // before the container is used.
    if (IsSkipped()) return;
    users_.add(AuthUser{"user-1", "ana@example.com"});
    own_ = await(database().installationId());
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(700, 900);
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme(), "OK");
    detail_ = std::make_unique<ui::DevicesDetail>(*container_, L10nContext(), theme(), ui::RetiredHostsSource{},
                                                  ui::DevicesDetailActions{});
    overlay_->add(*detail_);
    window_->add(*overlay_);
    window_->show_all();
    auto studio = device("stu-0001", "Studio");
    studio.reachableEndpoints = {ReachableEndpoint{.host = "2001:db8::9", .port = 2222, .transport = "ssh",
                                                   .routeClass = "public_direct"}};
    // The machines come after the window is shown, so the cards arrive as an update and have to be
    // waited for.
    machines_.add({device(own_, "This computer"), studio});
    ASSERT_TRUE(pumpUntil([&] { return detail_->deviceCards().size() == 2; }));
  }
  void TearDown() override {
    // Null when set-up was skipped. The section is taken out of the overlay before it is
    // destroyed, and the window goes last of the three.
    if (overlay_) {
      overlay_->closeAll();
      overlay_->remove();
    }
    detail_.reset();
    overlay_.reset();
    window_.reset();
    ProjectsTest::TearDown();
  }
  static std::function<AppTheme()> theme() {
    return [] { return AppTheme::light(0xFF4682B4); };
  }

  // Replaces the whole list in place, then makes the provider run again; without the invalidation
  // the widgets would keep the earlier copy.
  void probeWith(std::vector<ReachableGuaProbeStatus> probes) {
    *probes_ = std::move(probes);
    container_->invalidate(reachableGuaProbeStatusesProvider);
    runUntilIdle();
  }
  // The card of `id` expanded, as a tap leaves it.
  void expand(const std::string& id) {
    container_->read(expandedAccountDeviceProvider.notifier())->set(id);
    ASSERT_TRUE(pumpUntil([&] {
      // The model can say expanded before the card is laid out. GTK gives an unallocated widget a
      // size of 1, so a greater height means the layout has happened.
      for (auto* card : detail_->deviceCards()) {
        if (card->model().device.id == id && card->model().expanded) return card->get_allocated_height() > 1;
      }
      return false;
    }));
  }
  template <class W = Gtk::Widget>
  W* shown(Gtk::Widget& root, const std::string& name) {
    // Drawable means visible and mapped, so a widget that exists but is hidden counts as absent
    // and gives null.
    return findWidget<W>(root, [&](W& widget) { return widget.get_name() == name && widget.get_is_drawable(); });
  }
  Gtk::Widget* openedPanel() {
    // Exactly one route must be open, so an earlier panel has to be closed first. The result is
    // null after a timeout, which callers assert on.
    return pumpUntil([&] { return overlay_->routeCount() == 1 && overlay_->topPanel()->get_allocated_width() > 1; })
               ? overlay_->topPanel()
               : nullptr;
  }
  std::string textOf(Gtk::Widget& root, const std::string& name) {
    auto* label = shown<Gtk::Label>(root, name);
    // A missing label gives a readable word instead of a crash, and a test can compare with it to
    // show that a text is absent.
    return label != nullptr ? std::string(label->get_text()) : "<none>";
  }

  std::shared_ptr<std::vector<ReachableGuaProbeStatus>> probes_ =
      std::make_shared<std::vector<ReachableGuaProbeStatus>>();
  std::optional<test::PrivateKeyring> keyring_;
  std::string own_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<ui::DevicesDetail> detail_;
};

TEST_F(ReachableViewsTest, how_to_open_on_this_devices_card_opens_the_help_whose_lines_follow_the_probes) {
  probeWith({probe("2a01:db9::1", ReachableGuaProbeOutcome::refused),
             probe("2a01:db9::2", ReachableGuaProbeOutcome::timeout)});
  expand(own_);
  auto* help = shown<Gtk::Button>(*window_, "device-direct-connection-help");
  ASSERT_NE(help, nullptr) << "a blocked device offers the help on its card";
  tapWidget(*help);
  auto* panel = openedPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(textOf(*panel, "direct-connection-help-summary"), "Your router blocks direct connections");
  EXPECT_EQ(textOf(*panel, "direct-connection-help-result-0"),
            "We tested 2a01:db9::1 from the internet and the connection was refused.");
  EXPECT_EQ(textOf(*panel, "direct-connection-help-result-1"),
            "We tested 2a01:db9::2 from the internet and the connection timed out.");
  EXPECT_NE(textOf(*panel, "direct-connection-help-step-0").find("on port 50022."), std::string::npos);

  // From two probes to one with the panel left open: the line numbered 1 has no probe left and
  // must go.
  probeWith({probe("2a01:db9::1", ReachableGuaProbeOutcome::reachable)});
  EXPECT_TRUE(pumpUntil([&] { return textOf(*panel, "direct-connection-help-summary") == "Direct connection verified"; }))
      << "the open sheet follows new results";
  EXPECT_EQ(textOf(*panel, "direct-connection-help-result-0"),
            "We tested 2a01:db9::1 from the internet and the connection worked.");
  EXPECT_EQ(shown(*panel, "direct-connection-help-result-1"), nullptr) << "a line goes with its probe";
}

TEST_F(ReachableViewsTest, re_check_now_shows_the_running_text_while_the_recheck_runs) {
  probeWith({probe("2a01:db9::1", ReachableGuaProbeOutcome::refused)});
  Completer<void> release;
  int started = 0;
  // Each call returns a new task waiting on the same future, so the re-check lasts until the test
  // completes `release`.
  auto recheck = [&started, future = release.future()] {
    ++started;
    return until(future);
  };
  ui::FrameContext context{*container_, L10nContext(), theme(), *overlay_, [] { return true; }};
  spawn(ui::showDirectConnectionHelpSheet(context, *probes_, std::move(recheck)), "help sheet under test");
  auto* panel = openedPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(shown(*panel, "direct-connection-recheck-running"), nullptr) << "nothing runs yet";
  EXPECT_EQ(textOf(*panel, "direct-connection-recheck-limit"), "Re-checks are limited to a few per day.");
  auto* button = shown<ui::AppActionButton>(*panel, "direct-connection-recheck");
  ASSERT_NE(button, nullptr);
  tapWidget(*button);
  ASSERT_TRUE(pumpUntil([&] { return shown(*panel, "direct-connection-recheck-running") != nullptr; }));
  EXPECT_EQ(textOf(*panel, "direct-connection-recheck-running"), "Re-checking...");
  EXPECT_FALSE(button->is_sensitive()) << "one re-check at a time";
  tapWidget(*button);
  EXPECT_EQ(started, 1);

  release.complete();
  EXPECT_TRUE(pumpUntil([&] { return shown(*panel, "direct-connection-recheck-running") == nullptr; }));
  EXPECT_TRUE(button->is_sensitive());
}

TEST_F(ReachableViewsTest, another_devices_addresses_open_read_only_and_this_devices_open_for_editing) {
  expand("stu-0001");
  auto* addresses = shown<ui::AppActionButton>(*window_, "device-reachable-endpoints");
  ASSERT_NE(addresses, nullptr);
  addresses->clicked();
  auto* panel = openedPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(textOf(*panel, "reachable-endpoint"), "SSH: [2001:db8::9]:2222");
  EXPECT_EQ(textOf(*panel, "reachable-endpoints-read-only"),
            "Addresses can only be changed on that computer. Open Vessa Link there and set them under Profile › Devices.");
  EXPECT_EQ(shown(*panel, "reachable-endpoints-add"), nullptr);
  EXPECT_EQ(shown(*panel, "reachable-endpoint-edit-0"), nullptr);
  EXPECT_EQ(shown(*panel, "reachable-endpoint-remove-0"), nullptr);
  overlay_->closeTop();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));

  expand(own_);
  addresses = shown<ui::AppActionButton>(*window_, "device-reachable-endpoints");
  ASSERT_NE(addresses, nullptr);
  addresses->clicked();
  panel = openedPanel();
  ASSERT_NE(panel, nullptr);
  // This computer was added without endpoints, so the missing note and the add button tell the
  // editable form from the read-only one.
  EXPECT_EQ(textOf(*panel, "reachable-endpoints-read-only"), "<none>");
  EXPECT_NE(shown(*panel, "reachable-endpoints-add"), nullptr);
}

}  // namespace
}  // namespace vessa
