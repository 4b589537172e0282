/*
 * Checks how a host draft and the form's toggles become labels, masking, errors and glyphs. The
 * form model takes two drafts: the one editing began with, which gives the title, and the current
 * one, which gives the fields. Choosing a transport or an authentication kind returns a new draft,
 * so the tests can compare the states before and after.
 */
#include "state/settings_pane/host_form_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// Both an address and a relay hostname are filled in, so a change of transport shows which of the
// two the form picks.
HostDraft relayDraft() {
  return HostDraft::fromHost(HostConfig{.id = "pi",
                                        .name = "Pi",
                                        .address = "pi.lan",
                                        .username = "pi",
                                        .auth = HostAuth::password,
                                        .transport = HostTransport::cloudflare,
                                        .relayHostname = "pi.relay.example"});
}

TEST(HostFormModel, the_fields_follow_the_drafts_transport_and_secret_kind) {
  const auto relay = relayDraft();
  const auto direct = withTransportChosen(relay, HostTransport::direct);
  const auto keyed = withAuthChosen(direct, HostAuth::key);
  struct Case {
    const char* name;
    HostDraft current;
    HostFormToggles toggles;
    HostTargetField target;
    std::string targetLabel;
    std::string secretLabel;
    bool masked;
    bool multiline;
  };
  // Default toggles hide the secret, as the password cases show. The key case uses the same
  // defaults and still expects no masking, because the key kind overrides the toggle and asks for
  // a multiline field.
  const std::vector<Case> cases = {
      {"a relay host shows the relay field", relay, {}, HostTargetField::relayHostname, "Relay hostname", "Password",
       true, false},
      {"switched to direct it shows the address", direct, {}, HostTargetField::address, "Computer address",
       "Password", true, false},
      {"a shown password", direct, {.obscureSecret = false}, HostTargetField::address, "Computer address", "Password",
       false, false},
      {"a key is never masked", keyed, {}, HostTargetField::address, "Computer address", "Private key (OpenSSH PEM)",
       false, true},
  };
  for (const auto& c : cases) {
    const auto model = hostFormModel(*test::english, relay, c.current, c.toggles);
    EXPECT_EQ(model.target, c.target) << c.name;
    EXPECT_EQ(model.targetLabel, c.targetLabel) << c.name;
    EXPECT_EQ(model.secretLabel, c.secretLabel) << c.name;
    EXPECT_EQ(model.secretMasked, c.masked) << c.name;
    EXPECT_EQ(model.secretMultiline, c.multiline) << c.name;
  }
  EXPECT_EQ(direct.address, "pi.lan");
  EXPECT_EQ(direct.relayHostname, "pi.relay.example") << "both targets stay in the draft";
  // The draft is returned equal to the one passed in, so clearing the choice loses neither the
  // transport nor a target.
  EXPECT_EQ(withTransportChosen(direct, std::nullopt), direct) << "an empty choice keeps the method";
}

TEST(HostFormModel, choosing_the_authentication_kind_empties_the_secret_so_the_stored_one_is_kept) {
  const auto typed = relayDraft().copyWith({.secret = "half a password"});
  const auto chosen = withAuthChosen(typed, HostAuth::key);
  EXPECT_EQ(chosen.auth, HostAuth::key);
  EXPECT_EQ(chosen.secret, "");
  // Putting back the two changed fields must give the first draft again, which proves that the
  // other fields were left alone.
  EXPECT_EQ(chosen.copyWith({.auth = HostAuth::password, .secret = "half a password"}), typed)
      << "nothing else changes";
}

TEST(HostFormModel, the_title_keeps_the_name_editing_began_with_and_the_port_field_explains_its_range) {
  const auto creating = relayDraft();
  // The port is kept as text. "70000" is a number above 65535 and gives the error, while "ssh"
  // does not parse and gives none.
  const auto renamed = creating.copyWith({.name = "Garden Pi", .port = "70000"});
  const auto model = hostFormModel(*test::english, creating, renamed, {});
  EXPECT_EQ(model.title, "Edit Pi");
  EXPECT_EQ(model.portError, "Enter a port between 1 and 65535.");
  EXPECT_EQ(hostFormModel(*test::english, creating, renamed.copyWith({.port = "ssh"}), {}).portError, std::nullopt)
      << "text that is no number saves 22";

  const auto added = HostDraft::newHost("f47ac10b-58cc-4372-a567-0e02b2c3d479");
  // A new host keeps its general title even after a name is typed, since the title does not look
  // at the current draft.
  EXPECT_EQ(hostFormModel(*test::english, added, added.copyWith({.name = "NAS"}), {}).title, "New SSH host");
}

TEST(HostFormModel, the_toggle_glyphs_and_tooltip_say_what_a_press_does) {
  const auto draft = relayDraft();
  // The glyph shows the result of the next press and the tooltip the present state too: a hidden
  // secret has the visibility glyph, and closed advanced fields have expandMore. The second model
  // turns both toggles round and expects the opposite pair.
  const auto hidden = hostFormModel(*test::english, draft, draft, {.showAdvanced = false, .obscureSecret = true});
  EXPECT_EQ(hidden.visibilityIcon, KitIcon::visibility);
  EXPECT_EQ(hidden.visibilityTooltip, "Password is hidden. Select to show it.");
  EXPECT_EQ(hidden.advancedIcon, KitIcon::expandMore);
  const auto shown = hostFormModel(*test::english, draft, draft, {.showAdvanced = true, .obscureSecret = false});
  EXPECT_EQ(shown.visibilityIcon, KitIcon::visibilityOff);
  EXPECT_EQ(shown.visibilityTooltip, "Password is visible. Select to hide it.");
  EXPECT_EQ(shown.advancedIcon, KitIcon::expandLess);
}

}  // namespace
}  // namespace vessa
