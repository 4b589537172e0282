/*
 * Saves an external address for this device through the real window, signed in at a local backend,
 * and follows it to where it ends up. The fixture signs in, walks to the devices section and
 * offers lookups for what is painted, what the account's device list holds and what the backend
 * has stored. The test first has a bad port refused, then saves a good one and checks the snack
 * bar, the sheet's list, the backend's database and finally the device list. Most steps finish
 * asynchronously, so they are polled with `pumpRealTime` before the next one relies on them.
 */
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/navigation/shell_nav.h"
#include "ui/kit/overlays/snack_bar_overlay.h"
#include "ui/projects/project_nav_items.h"
#include "../devices/account_window_fixture.h"

namespace vessa {
namespace {

// The whole window signed in at the local backend, at Profile › Devices as
// the user gets there: the rail's profile button, then the devices section.
class ReachableEndpointsWindowTest : public test::AccountWindowTest {
 protected:
  // Signed in as `email` with the account's real device list, which the
  // shell's fixture leaves empty.
  void openWithDevices(const std::string& email) {
    auto overrides = accountOverrides(newClient(email), directory_, "window", windowPolkit_.program());
    // Gives the provider its own definition back, so the device list is really fetched.
    overrides.push_back(ProviderOverride{accountHostsProvider.key().origin,
                                         [](const ProviderKey&) { return accountHostsProvider.definition(); }});
    open(true, 1280, std::move(overrides));
    // Both conditions are needed: the signed-out flag may clear before a user id is known.
    ASSERT_TRUE(pumpRealTime([&] { return !*container_->read(authSignedOutProvider) && userId().has_value(); }));
  }
  void openDevices() {
    auto* profile = findWidget<ui::ProjectNavButtonView>(*shell().panes().rail, [](ui::ProjectNavButtonView& button) {
      return button.kind() == ProjectNavItemKind::profile;
    });
    ASSERT_NE(profile, nullptr);
    // A GTK widget that has not been laid out yet reports a width of 1, and a tap needs its real
    // place on the window.
    ASSERT_TRUE(pumpRealTime([&] { return profile->get_allocated_width() > 1; }));
    tapWidget(*profile);
    // The section is chosen once the profile is open, since it is a section of that page.
    ASSERT_TRUE(pumpRealTime([&] { return container_->read(shellNavProvider)->profileOpen(); }));
    run(container_->read(shellNavProvider.notifier())->selectProfileSection("devices"));
  }
  // Waits for the installation id to load. On a timeout the expectation fails and an empty string
  // comes back, because a fatal assertion cannot be used in a function that returns a value.
  std::string ownId() {
    std::string id;
    EXPECT_TRUE(pumpRealTime([&] {
      const auto* known = container_->read(installationIdProvider).valueOrNull();
      if (known != nullptr) id = *known;
      return !id.empty();
    }));
    return id;
  }
  // This device's manual endpoints as the account's device list holds them.
  std::vector<ReachableEndpoint> listedEndpoints(const std::string& id) {
    // A list that has not loaded gives the same empty result as a device without manual endpoints,
    // so callers should poll for the content they expect.
    const auto* devices = container_->read(accountHostsProvider).valueOrNull();
    std::vector<ReachableEndpoint> manual;
    if (devices == nullptr) return manual;
    for (const auto& device : *devices) {
      if (device.id != id) continue;
      for (const auto& endpoint : device.reachableEndpoints) {
        if (endpoint.source == ReachableEndpointSource::manualDevice) manual.push_back(endpoint);
      }
    }
    return manual;
  }
  // The device row's stored endpoints in the backend's own database.
  std::optional<std::string> backendEndpoints(const std::string& id) {
    sqlite3* db = nullptr;
    const std::string file = backend_->dataDir() + "/backend.sqlite3";
    // Read-only mode neither changes the backend's data nor creates the file if it is absent.
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT reachable_endpoints FROM devices WHERE installation_id = ?", -1, &query, nullptr);
    // SQLite numbers bound parameters from 1 but result columns from 0, hence the 0 below.
    sqlite3_bind_text(query, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    std::optional<std::string> stored;
    // An absent row and a NULL column both come back as an empty optional.
    if (sqlite3_step(query) == SQLITE_ROW && sqlite3_column_type(query, 0) != SQLITE_NULL) {
      // The text belongs to the statement and is gone after the finalize, so it is copied into the
      // string first. The statement in turn has to be finalized before the close, which otherwise
      // refuses with a busy error.
      stored = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return stored;
  }
  // A bar is painted; what it says is its accessible name.
  bool barShown(const std::string& text) {
    return findWidget<ui::CustomSnackBarOverlay>(*window_, [&](ui::CustomSnackBarOverlay& bar) {
             return bar.get_is_drawable() && bar.get_accessible()->get_name() == text;
           }) != nullptr;
  }
  // Requires the label to be drawable, so a matching text on a hidden page does not count.
  Gtk::Label* shownLabel(const std::string& text) {
    return findWidget<Gtk::Label>(*window_, [&](Gtk::Label& label) {
      return label.get_text() == text && label.get_is_drawable();
    });
  }
};

TEST_F(ReachableEndpointsWindowTest, an_address_saved_on_this_devices_card_reaches_the_backend_and_the_device_list) {
  openWithDevices("endpoints@example.com");
  const std::string id = ownId();
  openDevices();
  ASSERT_TRUE(tap("device-card-" + id)) << "this device's card is listed once the device reported itself";
  ASSERT_TRUE(tap("device-reachable-endpoints"));
  ASSERT_TRUE(pumpRealTime([&] { return shownLabel("No external addresses yet.") != nullptr; }));
  EXPECT_EQ(shownNamed("reachable-endpoints-read-only"), nullptr) << "this device's own list is editable";
  ASSERT_TRUE(tap("reachable-endpoints-add"));

  Gtk::Entry* host = nullptr;
  Gtk::Entry* port = nullptr;
  // Both fields are looked up in the same pass, so the two pointers belong to the same form.
  ASSERT_TRUE(pumpRealTime([&] {
    host = shownNamed<Gtk::Entry>("reachable-endpoint-host");
    port = shownNamed<Gtk::Entry>("reachable-endpoint-port");
    return host != nullptr && port != nullptr;
  }));
  // The IPv6 address is typed bare. The list below shows it in brackets, which set it apart from
  // the port: "[2001:db8::7]:50022".
  host->set_text("2001:db8::7");
  // 80 lies below the lowest accepted port, 1024, so this save must be refused. The form stays
  // open, and the same entry then takes 50022.
  port->set_text("80");
  ASSERT_TRUE(tap("reachable-endpoint-save"));
  Gtk::Label* portError = nullptr;
  // The assignment inside the condition keeps the label that ended the wait for the check after
  // it.
  ASSERT_TRUE(pumpRealTime([&] { return (portError = shownNamed<Gtk::Label>("reachable-endpoint-port-error")); }));
  EXPECT_EQ(portError->get_text(), "Enter a port between 1024 and 65535.");
  port->set_text("50022");
  ASSERT_TRUE(tap("reachable-endpoint-save"));

  // Checks the bar's state in the provider first; the painted bar may follow later and is polled
  // separately.
  ASSERT_TRUE(pumpRealTime([&] {
    const auto& bar = container_->read(snackBarSlotProvider)->current();
    return bar != nullptr && bar->message == "External addresses saved.";
  })) << "the bar says the save went through";
  EXPECT_EQ(container_->read(snackBarSlotProvider)->current()->kind, SnackBarKind::success);
  EXPECT_TRUE(pumpRealTime([&] { return barShown("External addresses saved."); }));
  EXPECT_NE(shownLabel("SSH: [2001:db8::7]:50022"), nullptr) << "the list shows the saved address";
  const std::vector<ReachableEndpoint> expected = {ReachableEndpoint{
      .host = "2001:db8::7", .port = 50022, .transport = "ssh", .routeClass = "public_direct"}};
  // Read once, without polling: the success bar is expected to come after the backend has stored
  // the row. The device list below is polled, as it changes with a later pull.
  const auto stored = backendEndpoints(id);
  ASSERT_TRUE(stored.has_value()) << "the device row at the backend holds no addresses";
  // Compares parsed endpoints, so spacing and key order in the stored JSON make no difference.
  EXPECT_EQ(parseManualReachableEndpoints(parseJson(*stored)), expected);
  EXPECT_TRUE(pumpRealTime([&] { return listedEndpoints(id) == expected; }))
      << "the account's device list holds the address after the devices pull";
}

}  // namespace
}  // namespace vessa
