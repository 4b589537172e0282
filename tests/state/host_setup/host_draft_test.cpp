/*
 * Checks the host form's draft, which holds what the user typed as plain text, and the notifier
 * that keeps the one draft being edited. A draft comes from a stored record or starts new,
 * copyWith lays changes over it, and toHostConfig trims and validates the texts into a record, or
 * gives none when the draft cannot be saved. The notifier tests start, patch and clear the draft
 * and read it back through the provider after each step.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/uuid.h"
#include "l10n/gen/app_localizations.h"
#include "state/frame_bars/profile_op_bar_model.h"
#include "state/host_setup/host_edit.h"
#include "support/english_texts.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// The blanks around name, address and user name are deliberate: every saved record expected below
// shows them trimmed, while the draft itself keeps them.
HostDraft typedDraft() {
  return HostDraft{.id = "nas",
                   .name = "  NAS  ",
                   .address = " 192.168.1.10 ",
                   .port = "22",
                   .username = " ana ",
                   .auth = HostAuth::password,
                   .transport = HostTransport::direct};
}

TEST(HostDraft, a_stored_host_makes_a_draft_that_saves_back_to_the_same_record) {
  const std::vector<HostConfig> hosts = {
      {.id = "nas", .name = "NAS", .address = "192.168.1.10", .port = 2222, .username = "ana"},
      {.id = "pi",
       .name = "Pi",
       .address = "pi.lan",
       .port = 22,
       .username = "pi",
       .auth = HostAuth::key,
       .transport = HostTransport::cloudflare,
       .relayHostname = "pi.relay.example"},
  };
  for (const auto& host : hosts) {
    const auto draft = HostDraft::fromHost(host);
    // The record carries no secret, so a draft made from it starts with an empty one.
    EXPECT_EQ(draft.secret, "") << host.id;
    EXPECT_FALSE(draft.isNew) << host.id;
    EXPECT_EQ(draft.port, std::to_string(host.port)) << host.id;
    // A missing relay host name becomes an empty text in the draft and must turn back into a
    // missing one on saving, or the round trip would not give an equal record.
    EXPECT_EQ(draft.relayHostname, host.relayHostname.value_or("")) << host.id;
    EXPECT_EQ(draft.toHostConfig(), host) << host.id;
  }
}

TEST(HostDraft, saving_turns_the_typed_texts_into_the_record) {
  struct Case {
    const char* name;
    // A field left unset keeps the value of typedDraft, which is different from setting it to an
    // empty text.
    HostDraft::Changes changes;
    // Of the saved record; none when the draft cannot be saved.
    std::optional<HostConfig> expected;
  };
  // The relay name alone decides the transport: with one the record is a relay host, without one a
  // direct host. The sign-in method is not set, so the comparison relies on the record's default
  // matching the draft's password.
  auto saved = [](std::string name, std::string address, std::int64_t port,
                  std::optional<std::string> relay = std::nullopt) {
    return std::optional(HostConfig{.id = "nas",
                                    .name = std::move(name),
                                    .address = std::move(address),
                                    .port = port,
                                    .username = "ana",
                                    .transport = relay ? HostTransport::cloudflare : HostTransport::direct,
                                    .relayHostname = std::move(relay)});
  };
  const std::string relayed = " nas.relay.example ";
  // An empty port or one that is no number falls back to 22, while a number outside 1 to 65535
  // blocks saving. The 23-digit port belongs to the second group: taking its overflow for "no
  // number" would quietly save port 22. A blank name falls back to the relay host name on a relay
  // host and to the address on a direct one.
  const std::vector<Case> cases = {
      {"texts are trimmed", {}, saved("NAS", "192.168.1.10", 22)},
      {"an empty port", {.port = ""}, saved("NAS", "192.168.1.10", 22)},
      {"a port that is no number", {.port = "ssh"}, saved("NAS", "192.168.1.10", 22)},
      {"a port with blanks", {.port = " 2222 "}, saved("NAS", "192.168.1.10", 2222)},
      {"the lowest port", {.port = "1"}, saved("NAS", "192.168.1.10", 1)},
      {"the highest port", {.port = "65535"}, saved("NAS", "192.168.1.10", 65535)},
      {"port 0", {.port = "0"}, std::nullopt},
      {"a port above the range", {.port = "70000"}, std::nullopt},
      {"a negative port", {.port = "-22"}, std::nullopt},
      {"a port too long for any integer", {.port = "99999999999999999999999"}, std::nullopt},
      {"a blank name takes the address", {.name = "   "}, saved("192.168.1.10", "192.168.1.10", 22)},
      {"a relay host without a name takes the relay host name",
       {.name = "", .relayHostname = relayed, .transport = HostTransport::cloudflare},
       saved("nas.relay.example", "192.168.1.10", 22, "nas.relay.example")},
      {"a blank relay host name is none, so a relay host cannot be saved",
       {.relayHostname = "  ", .transport = HostTransport::cloudflare}, std::nullopt},
      {"a blank relay host name of a direct host is none", {.relayHostname = "  "},
       saved("NAS", "192.168.1.10", 22)},
      {"a relay host needs no address, and keeps it trimmed when it has one",
       {.address = "", .relayHostname = relayed, .transport = HostTransport::cloudflare},
       saved("NAS", "", 22, "nas.relay.example")},
      {"a direct host needs an address", {.address = "  ", .relayHostname = relayed}, std::nullopt},
      {"a user name is needed", {.username = " "}, std::nullopt},
      {"no secret is needed", {.secret = ""}, saved("NAS", "192.168.1.10", 22)},
  };
  for (const auto& c : cases) {
    const auto draft = typedDraft().copyWith(c.changes);
    EXPECT_EQ(draft.toHostConfig(), c.expected) << c.name;
    // canSave must agree with toHostConfig in every row, so that saving is offered exactly when it
    // yields a record.
    EXPECT_EQ(draft.canSave(), c.expected.has_value()) << c.name;
  }
}

// Text that is no number, such as "ssh" or "22 22", is not out of range, because saving replaces
// it with the default port.
TEST(HostDraft, only_a_number_outside_the_port_range_reads_as_out_of_range) {
  struct Case {
    std::string port;
    bool outOfRange;
  };
  for (const auto& c : std::vector<Case>{{"", false}, {"ssh", false}, {"22", false}, {"0", true}, {"65536", true},
                                         {"-1", true}, {"+2222", false}, {"22 22", false}}) {
    EXPECT_EQ(typedDraft().copyWith({.port = c.port}).portOutOfRange(), c.outOfRange) << '"' << c.port << '"';
  }
}

TEST(HostDraft, switching_the_connection_method_swaps_the_target_and_keeps_both_values) {
  const auto relay = typedDraft().copyWith({.relayHostname = "nas.relay.example", .transport = HostTransport::cloudflare});
  EXPECT_EQ(relay.target(), "nas.relay.example");
  const auto direct = relay.copyWith({.transport = HostTransport::direct});
  // The target is the text as typed, blanks included; trimming happens only when the record is
  // made.
  EXPECT_EQ(direct.target(), " 192.168.1.10 ");
  EXPECT_EQ(direct.relayHostname, "nas.relay.example");
  EXPECT_EQ(direct.copyWith({.transport = HostTransport::cloudflare}), relay);
  EXPECT_EQ(direct.id, "nas") << "no change gives another id";
}

TEST(HostDraft, printed_text_names_the_host_but_never_its_secret) {
  const std::string secret = "correct horse battery staple";
  const auto draft = typedDraft().copyWith({.secret = secret});
  std::ostringstream streamed;
  streamed << draft;
  // Covers both the stream operator and the test library's printer, which a failed comparison of
  // two drafts would use.
  for (const auto& printed : {streamed.str(), ::testing::PrintToString(draft)}) {
    // Looks for one word from the middle, so a shortened secret would be found as well.
    EXPECT_EQ(printed.find("horse"), std::string::npos) << printed;
    EXPECT_NE(printed.find("192.168.1.10"), std::string::npos) << printed;
    EXPECT_NE(printed.find("secret: typed"), std::string::npos) << printed;
  }
}

class HostEditNotifierTest : public test::LoopTest {
 protected:
  ProviderContainer container_;
  std::shared_ptr<HostEditNotifier> edit() { return container_.read(hostEditProvider.notifier()); }
  std::optional<HostDraft> draft() { return *container_.read(hostEditProvider); }
};

TEST_F(HostEditNotifierTest, each_new_host_gets_a_random_id_and_the_bar_offers_cancel_and_save_only) {
  const auto first = edit()->startNew();
  const auto second = edit()->startNew();
  EXPECT_EQ(draft(), second) << "a new draft replaces the one before";
  for (const auto& made : {first, second}) {
    ASSERT_TRUE(isUuid(made.id)) << made.id;
    // A UUID has 8 and 4 digits, each group followed by a dash, before its third group, so index
    // 14 is that group's first digit, which holds the version.
    EXPECT_EQ(made.id[14], '4') << "version 4: " << made.id;
    // Apart from the id a new draft is always the same, so building one with this id must give an
    // equal draft.
    EXPECT_EQ(made, HostDraft::newHost(made.id));
    EXPECT_EQ(made.port, "22");
    EXPECT_EQ(made.auth, HostAuth::key);
    EXPECT_EQ(made.transport, HostTransport::direct);
    EXPECT_TRUE(made.isNew);
    std::vector<std::string> keys;
    for (const auto& button : hostDraftOpBar(*test::english, made)) keys.push_back(button.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"host-draft-cancel", "host-draft-save"}));
  }
  EXPECT_NE(first.id, second.id);
}

// Each patch receives the current draft and not the one editing began with, so two appends turn
// "NAS" into "NAS!!".
TEST_F(HostEditNotifierTest, changes_apply_to_the_draft_being_edited_and_to_nothing_without_one) {
  auto append = [](HostDraft draft) { return draft.copyWith({.name = draft.name + "!"}); };
  edit()->patch(append);
  EXPECT_EQ(draft(), std::nullopt);

  const HostConfig host{.id = "nas", .name = "NAS", .address = "10.0.0.2", .username = "ana"};
  EXPECT_EQ(edit()->startEdit(host), HostDraft::fromHost(host));
  edit()->patch(append);
  edit()->patch(append);
  ASSERT_TRUE(draft());
  EXPECT_EQ(draft()->name, "NAS!!");
  EXPECT_EQ(draft()->id, "nas");

  edit()->clear();
  EXPECT_EQ(draft(), std::nullopt);
  // With no draft, saving and deleting must still complete, and neither may bring a draft back.
  run(edit()->save());
  run(edit()->deleteEditing());
  EXPECT_EQ(draft(), std::nullopt);
}

}  // namespace
}  // namespace vessa
