/*
 * Works the devices section as a signed-in user would, over a real database, navigation and a
 * private keyring. Adding or editing a host runs through a draft held by a provider: the form
 * writes into it, saving turns it into a host card and puts the secret into the key store under
 * the host's id. Account devices come as cards instead, and a single provider holds the id of the
 * expanded one. Most steps take effect later, so the tests pump until the section's model or a
 * widget shows them. A derived fixture fills a card's slot to check clicks inside a card.
 */
#include "ui/settings/devices_detail.h"

#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/switch.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "data/keyring/secret_file_fallback.h"
#include "state/hosts/expanded_account_device.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/private_keyring.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/segmented_control.h"
#include "ui/settings/device_card.h"
#include "ui/settings/host_cards.h"
#include "ui/settings/host_form.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa {
namespace {

// An account device that differs from the others in id and name alone; a test adds endpoints where
// it needs them.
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

// The devices section signed in, in a window under the overlay stack, over
// the real database, navigation and a keyring of the test's own.
class DevicesDetailTest : public test::ProjectsTest<test::GtkTest> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    auto secrets = directory_ / "support";
    // The key store gets both a file fallback and the keyring service. The closure keeps its own
    // copy of the path inside the test's directory, as it outlives this call.
    return {keyStoreProvider.overrideWithValue(std::make_shared<const KeyStore>(
        std::make_shared<LinuxSecretFallbackStore>([secrets] { return secrets; }),
        std::make_shared<SecretServiceKeyring>()))};
  }
  void SetUp() override {
    // Comes ahead of the base set-up, so the private keyring is there before anything can use the
    // key store.
    keyring_.emplace();
    ProjectsTest::SetUp();
    if (IsSkipped()) return;
    watched(hostsProvider);
    users_.add(AuthUser{"user-1", "ana@example.com"});
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(700, 900);
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme(), "OK");
    detail_ = std::make_unique<ui::DevicesDetail>(*container_, L10nContext(), theme(), ui::RetiredHostsSource{},
                                                  actions());
    overlay_->add(*detail_);
    window_->add(*overlay_);
    window_->show_all();
    // Signing in reaches the section asynchronously; until then it has no part for manual hosts
    // and a test would find no button to add one.
    ASSERT_TRUE(pumpUntil([&] { return detail_->model().manualHostsSection; }));
  }
  // The section leaves the overlay before it is destroyed, and the widgets go before the base
  // takes down what they refer to. keyring_ stays until the fixture itself is destroyed. A skipped
  // set-up leaves these pointers null.
  void TearDown() override {
    if (overlay_) overlay_->remove();
    detail_.reset();
    overlay_.reset();
    window_.reset();
    ProjectsTest::TearDown();
  }
  // What a suite hands the section for its cards' slots.
  virtual ui::DevicesDetailActions actions() { return {}; }
  static std::function<AppTheme()> theme() {
    return [] { return AppTheme::light(0xFF4682B4); };
  }

  template <class W>
  W* named(const std::string& name) {
    // Asks for a widget that is visible and mapped, so a hidden one with the same name is passed
    // over. Gives null when none is found.
    return findWidget<W>(*window_, [&](W& widget) { return widget.get_name() == name && widget.get_is_drawable(); });
  }
  // Empty while no host is being edited, so a test may follow it with an arrow only while a draft
  // is open.
  std::optional<HostDraft> draft() { return *container_->read(hostEditProvider); }
  // Opening the form is asynchronous, so this waits until it is mapped. The reference is good for
  // that form only; a later edit has to ask again.
  ui::HostForm& form() {
    EXPECT_TRUE(pumpUntil([&] { return detail_->form() != nullptr && detail_->form()->get_mapped(); }));
    return *detail_->form();
  }
  // Replaces the whole text in one change, then lets the draft and the error labels catch up.
  void type(Gtk::Entry& entry, const std::string& text) {
    entry.set_text(text);
    runUntilIdle();
  }

  std::optional<test::PrivateKeyring> keyring_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<ui::DevicesDetail> detail_;
};

TEST_F(DevicesDetailTest, a_host_added_through_the_form_is_saved_and_listed_by_how_it_is_reached) {
  EXPECT_TRUE(detail_->hostCards().empty());
  auto* add = named<ui::AppActionButton>("add-ssh-host");
  ASSERT_NE(add, nullptr) << "signed in, the section offers to add a host";
  add->clicked();
  auto& adding = form();
  EXPECT_EQ(adding.title().get_text(), "New SSH host");
  EXPECT_TRUE(adding.showsAddress());
  EXPECT_FALSE(adding.advanced().get_visible()) << "the advanced fields start closed";

  type(adding.address(), " 127.0.0.1 ");
  type(adding.username(), "ana");
  adding.advancedButton().clicked();
  EXPECT_TRUE(pumpUntil([&] { return adding.advanced().get_mapped(); }));
  // 70000 lies above 65535, so the error shows and the draft refuses to be saved; 2222 clears it
  // again.
  type(adding.port(), "70000");
  EXPECT_TRUE(adding.portError().get_visible());
  EXPECT_EQ(adding.portError().get_text(), "Enter a port between 1 and 65535.");
  EXPECT_FALSE(draft()->canSave());
  type(adding.port(), "2222");
  EXPECT_FALSE(adding.portError().get_visible());

  // The segments are found by position: the first is the password, the second the key.
  auto segments = adding.auth().segmentWidgets();
  ASSERT_EQ(segments.size(), 2u);
  tapWidget(*segments[0]);
  ASSERT_TRUE(pumpUntil([&] { return draft()->auth == HostAuth::password; }));
  // Unlike the address, a password keeps its outer spaces, in the draft and later in the key
  // store, since they may be part of it.
  const std::string password = "  s3cret pass  ";
  type(adding.password(), password);
  EXPECT_FALSE(adding.password().get_visibility()) << "a password is masked";
  EXPECT_EQ(adding.password().get_accessible()->get_name(), "Password");
  EXPECT_EQ(adding.visibilityButton().get_accessible()->get_name(), "Password is hidden. Select to show it.");
  adding.visibilityButton().clicked();
  EXPECT_TRUE(adding.password().get_visibility());
  EXPECT_EQ(draft()->secret, password) << "the draft holds what was typed";
  ASSERT_TRUE(draft()->canSave());

  // Read before saving, which closes the form. The same id must then name both the card and the
  // stored secret.
  const auto id = draft()->id;
  run(container_->read(hostEditProvider.notifier())->save());
  ASSERT_TRUE(pumpUntil([&] { return detail_->form() == nullptr && detail_->hostCards().size() == 1; }));
  auto* card = detail_->hostCards().front();
  EXPECT_EQ(card->host().id, id);
  EXPECT_EQ(card->detail().get_text(), "ana@127.0.0.1:2222");
  EXPECT_EQ(card->get_accessible()->get_name(), "127.0.0.1");
  // Reads the secret back through the key store, so a store that trimmed or lost it would show
  // here.
  EXPECT_EQ(run(container_->read(keyStoreProvider)->read(id)), password);

  tapWidget(*card);
  auto& editing = form();
  // No name was typed, so the address takes its place in the title and on the card.
  EXPECT_EQ(editing.title().get_text(), "Edit 127.0.0.1");
  EXPECT_EQ(editing.password().get_text(), "") << "a stored secret never comes back into the form";
  EXPECT_FALSE(editing.password().get_visibility()) << "a new form masks the secret again";
}

TEST_F(DevicesDetailTest, a_relay_host_shows_its_relay_field_and_switching_the_method_keeps_both_values) {
  // Starts the edit on the provider directly, with an address and a relay name both set, so that
  // each method has a value to keep.
  container_->read(hostEditProvider.notifier())
      ->startEdit(HostConfig{.id = "pi", .name = "Pi", .address = "pi.lan", .username = "pi",
                             .transport = HostTransport::cloudflare, .relayHostname = "pi.relay.example"});
  auto& editing = form();
  EXPECT_FALSE(editing.showsAddress());
  EXPECT_TRUE(editing.relay().get_mapped());
  EXPECT_FALSE(editing.address().get_mapped());
  EXPECT_EQ(editing.relay().get_text(), "pi.relay.example");

  editing.advancedButton().clicked();
  // Picks the entry by its id and not its shown text, so a change of wording does not matter.
  editing.method().set_active_id("direct");
  ASSERT_TRUE(pumpUntil([&] { return editing.address().get_mapped(); }));
  EXPECT_FALSE(editing.relay().get_mapped());
  EXPECT_EQ(editing.address().get_text(), "pi.lan");
  EXPECT_EQ(draft()->transport, HostTransport::direct);
  // The relay name stays in the draft though its field is hidden, so changing the method does not
  // erase it.
  EXPECT_EQ(draft()->relayHostname, "pi.relay.example");
  EXPECT_EQ(draft()->address, "pi.lan");
}

TEST_F(DevicesDetailTest, choosing_another_authentication_empties_the_secret_in_the_field_and_the_draft) {
  container_->read(hostEditProvider.notifier())
      ->startEdit(HostConfig{.id = "nas", .name = "NAS", .address = "10.0.0.2", .username = "ana"});
  auto& editing = form();
  // Typed before the advanced fields are opened, so there is something to lose when the method
  // changes.
  type(editing.password(), "half typed");
  EXPECT_EQ(draft()->secret, "half typed");
  editing.advancedButton().clicked();
  auto segments = editing.auth().segmentWidgets();
  ASSERT_EQ(segments.size(), 2u);
  tapWidget(*segments[1]);
  ASSERT_TRUE(pumpUntil([&] { return draft()->auth == HostAuth::key; }));
  // A half-typed password must not be carried over as a key, so the draft, the password field and
  // the key's text are checked one by one.
  EXPECT_EQ(draft()->secret, "");
  EXPECT_EQ(editing.password().get_text(), "");
  EXPECT_EQ(editing.key().get_buffer()->get_text(), "");
  EXPECT_TRUE(pumpUntil([&] { return editing.key().get_mapped() && !editing.password().get_mapped(); }));
}

TEST_F(DevicesDetailTest, a_tap_expands_one_device_card_for_the_device_menu_and_its_addresses_open_a_sheet) {
  auto studio = device("stu-0001", "Studio");
  // An IPv6 address has colons of its own, so the sheet has to set it in brackets before the port:
  // host "2001:db8::7" with port 2222 reads "[2001:db8::7]:2222".
  studio.reachableEndpoints = {ReachableEndpoint{.host = "2001:db8::7", .port = 2222, .transport = "ssh",
                                                 .routeClass = "public_direct"}};
  machines_.add({studio, device("att-0001", "Attic")});
  ASSERT_TRUE(pumpUntil([&] { return detail_->deviceCards().size() == 2; }));
  // Looks the card up by id each time, as a change of the expanded device may replace the cards.
  // Gives null when no card has the id.
  auto cardOf = [&](const std::string& id) -> ui::DeviceCard* {
    for (auto* card : detail_->deviceCards()) {
      if (card->model().device.id == id) return card;
    }
    return nullptr;
  };
  // GTK reports a height of 1 before layout; a tap needs the card's real place in the window.
  ASSERT_TRUE(pumpUntil([&] { return cardOf("stu-0001")->get_allocated_height() > 1; }));
  tapWidget(*cardOf("stu-0001"));
  ASSERT_TRUE(pumpUntil([&] { return cardOf("stu-0001") != nullptr && cardOf("stu-0001")->model().expanded; }));
  // The provider holds one id, so opening a card closes the one that was open before.
  EXPECT_EQ(*container_->read(expandedAccountDeviceProvider), "stu-0001");
  EXPECT_FALSE(cardOf("att-0001")->model().expanded);

  auto* endpoints = named<ui::AppActionButton>("device-reachable-endpoints");
  ASSERT_NE(endpoints, nullptr);
  endpoints->clicked();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  auto* address = findWidget<Gtk::Label>(*overlay_->topPanel(),
                                         [](Gtk::Label& label) { return label.get_name() == "reachable-endpoint"; });
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->get_text(), "SSH: [2001:db8::7]:2222");
  // The sheet lies over the section, so it is closed before the next card is tapped.
  overlay_->closeTop();

  ASSERT_TRUE(pumpUntil([&] { return cardOf("att-0001")->get_allocated_height() > 1; }));
  tapWidget(*cardOf("att-0001"));
  // The id moves straight from "stu-0001" to "att-0001"; the same card tapped again leaves no id
  // at all.
  ASSERT_TRUE(pumpUntil([&] { return *container_->read(expandedAccountDeviceProvider) == "att-0001"; }));
  tapWidget(*cardOf("att-0001"));
  EXPECT_TRUE(pumpUntil([&] { return !container_->read(expandedAccountDeviceProvider)->has_value(); }))
      << "a second tap collapses the card";
}

// A card's own controls: the host switch slot holds a plain switch here.
class DeviceCardControlsTest : public DevicesDetailTest {
 protected:
  // Called from the base fixture's SetUp, where the override already takes effect.
  ui::DevicesDetailActions actions() override {
    ui::DevicesDetailActions slots;
    slots.enhancedInputSwitch = [](const std::string&, const std::string&) -> Gtk::Widget* {
      // A managed widget belongs to the container it is packed into, so nobody here has to delete
      // it.
      auto* control = Gtk::make_managed<Gtk::Switch>();
      control->set_name("card-switch");
      return control;
    };
    return slots;
  }
};

TEST_F(DeviceCardControlsTest, a_switch_in_an_expanded_card_takes_its_click_and_the_card_stays_open) {
  machines_.add({device("stu-0001", "Studio")});
  ASSERT_TRUE(pumpUntil([&] { return detail_->deviceCards().size() == 1; }));
  auto* card = detail_->deviceCards().front();
  ASSERT_TRUE(pumpUntil([&] { return card->get_allocated_height() > 1; }));
  tapWidget(*card);
  ASSERT_TRUE(pumpUntil([&] { return *container_->read(expandedAccountDeviceProvider) == "stu-0001"; }));
  Gtk::Switch* control = nullptr;
  // The switch is part of the expanded card, so it is looked up again on each round until it is
  // laid out and can be tapped.
  ASSERT_TRUE(pumpUntil([&] {
    control = named<Gtk::Switch>("card-switch");
    return control != nullptr && control->get_allocated_height() > 1;
  }));
  tapWidget(*control);
  // Lets a fold caused by the click take effect; without it the check below could pass before the
  // card had time to close.
  runUntilIdle();
  EXPECT_EQ(*container_->read(expandedAccountDeviceProvider), "stu-0001") << "the switch's click folded the card";
}

}  // namespace
}  // namespace vessa
