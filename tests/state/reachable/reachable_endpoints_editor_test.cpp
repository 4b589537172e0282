/*
 * Checks the path of an external address from typed text to saved list. The first test calls the
 * draft check directly and covers parsing, normalising and duplicates. The fixture tests then
 * drive a `ReachableEndpointsEditor` as a screen would: open a form, set fields, submit or remove,
 * and read the model again after each step. The editor's save goes to a recorder in the fixture,
 * so a test can tell a refused submit, which records nothing, from a save that was tried and
 * failed.
 */
#include "state/reachable/reachable_endpoints_editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "support/english_texts.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using Outcome = ReachableEndpointsSaveOutcome;

// The defaults equal those of a draft that sets only host and port: the "port 1024" case expects
// such a draft to become an endpoint built with them.
ReachableEndpoint endpoint(std::string host, std::int64_t port, std::string transport = "ssh",
                           std::string routeClass = "public_direct") {
  return ReachableEndpoint{.host = std::move(host), .port = port, .transport = std::move(transport),
                           .routeClass = std::move(routeClass)};
}

// Serves both as the list that drafts are checked against and as the starting list of several
// editor tests.
const std::vector<ReachableEndpoint> kListed = {endpoint("203.0.113.5", 2222)};

// Host and port are judged independently, so "both wrong" reports two errors at once. An endpoint
// is expected only when neither field has an error and the draft is not a duplicate.
TEST(ReachableEndpointDraftCheck, each_field_is_refused_with_its_own_text_and_a_good_draft_becomes_the_endpoint) {
  struct Case {
    const char* name;
    ReachableEndpointDraft draft;
    std::optional<std::string> hostError;
    std::optional<std::string> portError;
    bool duplicate;
    std::optional<ReachableEndpoint> endpoint;
  };
  const std::string emptyHost = "Enter an address.";
  const std::string badHost = "Not a valid IPv6, IPv4, or DNS address.";
  const std::string emptyPort = "Enter a port.";
  // A sign counts as a non-digit, so "-2222" gets this text and not the range one. Twenty digits,
  // too many for a 64-bit integer, still count as a number and get the range text.
  const std::string letters = "Ports are whole numbers.";
  const std::string range = "Enter a port between 1024 and 65535.";
  // 1023 and 1024, 65535 and 65536 sit on either side of the two limits. Good drafts come back
  // normalised: " Studio.Example.COM. " loses its spaces, capitals and final dot, and
  // "2001:DB8:0:0::7" becomes "2001:db8::7".
  const std::vector<Case> cases = {
      {"empty host", {.host = "", .port = "2222"}, emptyHost, {}, false, {}},
      {"blank host", {.host = "   ", .port = "2222"}, emptyHost, {}, false, {}},
      {"not a host", {.host = "not a host!", .port = "2222"}, badHost, {}, false, {}},
      {"IPv6 in brackets", {.host = "[2001:db8::1]", .port = "2222"}, badHost, {}, false, {}},
      {"host with its port", {.host = "203.0.113.9:2222", .port = "2222"}, badHost, {}, false, {}},
      {"IPv6 with a zone", {.host = "fe80::1%eth0", .port = "2222"}, badHost, {}, false, {}},
      {"empty port", {.host = "203.0.113.9", .port = ""}, {}, emptyPort, false, {}},
      {"letters in the port", {.host = "203.0.113.9", .port = "22a"}, {}, letters, false, {}},
      {"negative port", {.host = "203.0.113.9", .port = "-2222"}, {}, letters, false, {}},
      {"port 1023", {.host = "203.0.113.9", .port = "1023"}, {}, range, false, {}},
      {"port 65536", {.host = "203.0.113.9", .port = "65536"}, {}, range, false, {}},
      {"a port too long to read", {.host = "203.0.113.9", .port = "99999999999999999999"}, {}, range, false, {}},
      {"both wrong", {.host = "", .port = "x"}, emptyHost, letters, false, {}},
      {"the listed endpoint again", {.host = " 203.0.113.5 ", .port = "2222"}, {}, {}, true, {}},
      {"port 1024, names in lower case",
       {.host = " Studio.Example.COM. ", .port = "1024"}, {}, {}, false, endpoint("studio.example.com", 1024)},
      {"port 65535, IPv6 compressed",
       {.host = "2001:DB8:0:0::7", .port = " 65535 "}, {}, {}, false, endpoint("2001:db8::7", 65535)},
      {"the listed address by the listener",
       {.host = "203.0.113.5", .port = "2222", .transport = "app_auth_tcp_v1"}, {}, {}, false,
       endpoint("203.0.113.5", 2222, "app_auth_tcp_v1")},
      {"the listed address through a relay",
       {.host = "203.0.113.5", .port = "2222", .routeClass = "user_relay"}, {}, {}, false,
       endpoint("203.0.113.5", 2222, "ssh", "user_relay")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto check = checkReachableEndpointDraft(c.draft, kListed);
    EXPECT_EQ(reachableHostErrorText(*test::english, check.host), c.hostError);
    EXPECT_EQ(reachablePortErrorText(*test::english, check.port), c.portError);
    EXPECT_EQ(check.duplicate, c.duplicate);
    EXPECT_EQ(check.endpoint, c.endpoint);
  }
}

// The editor over a save that records each list it is given and fails
// with `failure` while one is set.
class ReachableEndpointsEditorTest : public test::LoopTest {
 protected:
  // Replaces the editor of an earlier call, so a reference from that call must not be used any
  // more. `saved_` and `failure_` are left as they are and carry over to the new editor.
  ReachableEndpointsEditor& editor(std::vector<ReachableEndpoint> endpoints, bool readOnly = false) {
    auto save = [this](std::vector<ReachableEndpoint> list) { return record(this, std::move(list)); };
    editor_.emplace(test::english, std::move(endpoints), readOnly, std::move(save));
    return *editor_;
  }
  // The list is taken by value so that it lives in the coroutine frame and not in the caller. It
  // is recorded before the failure is thrown, which makes `saved_` a count of attempts, not of
  // successes.
  static Task<void> record(ReachableEndpointsEditorTest* test, std::vector<ReachableEndpoint> list) {
    test->saved_.push_back(std::move(list));
    // The `co_return` below makes this a coroutine, so the exception goes to the task's promise,
    // as a failing asynchronous save would deliver it, and not straight out of the call.
    if (test->failure_) std::rethrow_exception(test->failure_);
    co_return;
  }
  // Runs the submit to its end on the test loop. An empty result means the editor turned it down
  // and never called the save; an outcome means the save was tried.
  std::optional<Outcome> submit() { return run(editor_->submit()); }

  std::optional<ReachableEndpointsEditor> editor_;
  std::vector<std::vector<ReachableEndpoint>> saved_;
  // Null lets saves succeed; once set it fails each later save until it is changed.
  std::exception_ptr failure_;
};

TEST_F(ReachableEndpointsEditorTest, an_added_address_saves_the_whole_list_and_is_listed_by_protocol_and_route) {
  auto& edit = editor(kListed);
  ASSERT_TRUE(edit.startAdd());
  // Fatal, because the next line dereferences the optional form.
  ASSERT_TRUE(edit.model().form);
  EXPECT_EQ(edit.model().form->title, "Add address");
  edit.setHost("2001:db8::7");
  edit.setPort("50000");
  edit.setTransport("app_auth_tcp_v1");
  edit.setRouteClass("user_relay");
  EXPECT_TRUE(edit.model().form->canSubmit);

  EXPECT_EQ(submit(), Outcome::saved);
  // The new address goes to the end, and the save receives the complete list and not just the
  // addition.
  const std::vector<ReachableEndpoint> expected = {kListed[0],
                                                   endpoint("2001:db8::7", 50000, "app_auth_tcp_v1", "user_relay")};
  ASSERT_EQ(saved_.size(), 1u);
  EXPECT_EQ(saved_[0], expected);
  EXPECT_EQ(edit.endpoints(), expected);
  const auto model = edit.model();
  EXPECT_FALSE(model.form) << "a saved form closes";
  ASSERT_EQ(model.rows.size(), 2u);
  EXPECT_EQ(model.rows[0].text, "SSH: 203.0.113.5:2222");
  EXPECT_EQ(model.rows[0].routeClass, "Public direct");
  // Brackets belong to the display alone: the host is typed and stored without them, and a
  // bracketed one is refused as input.
  EXPECT_EQ(model.rows[1].text, "Vessa Link listener: [2001:db8::7]:50000");
  EXPECT_EQ(model.rows[1].routeClass, "User relay");
  EXPECT_EQ(model.rows[1].removeTitle, "Remove this address?");
  EXPECT_EQ(model.rows[1].removeBody, "[2001:db8::7]:50000 stops being offered as a way to reach this computer.");
  EXPECT_EQ(reachableEndpointsSaveText(*test::english, Outcome::saved), "External addresses saved.");
}

TEST_F(ReachableEndpointsEditorTest, errors_show_once_a_field_was_changed_or_a_save_was_tried_and_nothing_is_saved) {
  auto& edit = editor({});
  EXPECT_TRUE(edit.model().showsEmpty);
  ASSERT_TRUE(edit.startAdd());
  EXPECT_EQ(edit.model().form->hostError, std::nullopt) << "an untouched form is not wrong yet";
  EXPECT_FALSE(edit.model().form->canSubmit);
  // Marks the port as changed but not the host, whose error stays hidden although the form cannot
  // be submitted because of it.
  edit.setPort("1023");
  EXPECT_EQ(edit.model().form->hostError, std::nullopt);
  EXPECT_EQ(edit.model().form->portError, "Enter a port between 1024 and 65535.");

  // Turned down before the save is called, yet the attempt counts as touching both fields, so the
  // host error now appears.
  EXPECT_EQ(submit(), std::nullopt);
  EXPECT_EQ(edit.model().form->hostError, "Enter an address.") << "a tried save shows every error";
  EXPECT_TRUE(saved_.empty());
  edit.setHost("[2001:db8::7]");
  edit.setPort("2222");
  EXPECT_EQ(edit.model().form->hostError, "Not a valid IPv6, IPv4, or DNS address.");
  EXPECT_EQ(edit.model().form->portError, std::nullopt);
  EXPECT_EQ(submit(), std::nullopt);
  EXPECT_TRUE(saved_.empty());
}

// The duplicate check leaves out the entry being edited. Otherwise opening entry 1 and submitting
// it unchanged would be refused as a repeat of itself.
TEST_F(ReachableEndpointsEditorTest, an_edited_address_keeps_its_place_and_may_not_become_another_listed_one) {
  auto& edit = editor({endpoint("203.0.113.5", 2222), endpoint("198.51.100.2", 2200)});
  ASSERT_TRUE(edit.startEdit(1));
  auto form = *edit.model().form;
  EXPECT_EQ(form.title, "Edit address");
  EXPECT_EQ(form.draft, (ReachableEndpointDraft{.host = "198.51.100.2", .port = "2200"}));
  EXPECT_TRUE(form.canSubmit) << "unchanged it repeats only itself";
  edit.setHost("203.0.113.5");
  edit.setPort("2222");
  EXPECT_EQ(edit.model().form->duplicateError, "This address is already in the list.");
  EXPECT_EQ(submit(), std::nullopt);
  EXPECT_TRUE(saved_.empty());

  // The same host on port 2201 is a different endpoint, and it stays at index 1 in place of the
  // old one.
  edit.setPort("2201");
  EXPECT_EQ(submit(), Outcome::saved);
  EXPECT_EQ(edit.endpoints(), (std::vector<ReachableEndpoint>{endpoint("203.0.113.5", 2222),
                                                              endpoint("203.0.113.5", 2201)}));
}

TEST_F(ReachableEndpointsEditorTest, a_removed_address_saves_the_list_without_it) {
  auto& edit = editor({endpoint("203.0.113.5", 2222), endpoint("198.51.100.2", 2200)});
  EXPECT_EQ(run(edit.remove(0)), Outcome::saved);
  EXPECT_EQ(edit.endpoints(), (std::vector<ReachableEndpoint>{endpoint("198.51.100.2", 2200)}));
  // An index past the end is ignored: no outcome, and the recorder still holds the single save
  // from the removal above.
  EXPECT_EQ(run(edit.remove(5)), std::nullopt);
  EXPECT_EQ(saved_.size(), 1u);
}

TEST_F(ReachableEndpointsEditorTest, eight_addresses_fill_the_list_and_a_ninth_is_not_offered) {
  std::vector<ReachableEndpoint> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(endpoint("203.0.113." + std::to_string(i + 1), 2222));
  auto& edit = editor(eight);
  auto model = edit.model();
  EXPECT_FALSE(model.canAdd);
  EXPECT_EQ(model.fullNotice, "You can save up to 8 addresses.");
  EXPECT_FALSE(edit.startAdd());
  EXPECT_FALSE(edit.model().form);
  ASSERT_TRUE(edit.startEdit(7)) << "a full list is still edited";
  edit.setPort("2223");
  EXPECT_EQ(submit(), Outcome::saved);
  EXPECT_EQ(edit.endpoints().size(), 8u);

  // Eight less one leaves seven, which brings adding back and clears the notice without building a
  // new editor.
  ASSERT_EQ(run(edit.remove(0)), Outcome::saved);
  EXPECT_TRUE(edit.model().canAdd);
  EXPECT_EQ(edit.model().fullNotice, std::nullopt);
}

// Read-only is enforced in the operations as well as shown in the model: adding, editing,
// submitting and removing are each tried and none reaches the save.
TEST_F(ReachableEndpointsEditorTest, another_devices_list_is_shown_read_only_and_never_saved) {
  auto& edit = editor(kListed, true);
  const auto model = edit.model();
  EXPECT_TRUE(model.readOnly);
  EXPECT_FALSE(model.canAdd);
  EXPECT_EQ(model.readOnlyNotice,
            "Addresses can only be changed on that computer. Open Vessa Link there and set them under Profile › Devices.");
  ASSERT_EQ(model.rows.size(), 1u);
  EXPECT_EQ(model.rows[0].text, "SSH: 203.0.113.5:2222");
  EXPECT_FALSE(edit.startAdd());
  EXPECT_FALSE(edit.startEdit(0));
  EXPECT_EQ(submit(), std::nullopt);
  EXPECT_EQ(run(edit.remove(0)), std::nullopt);
  EXPECT_TRUE(saved_.empty());
}

TEST_F(ReachableEndpointsEditorTest, a_refused_save_keeps_the_form_and_the_list_and_says_why) {
  struct Case {
    const char* name;
    std::exception_ptr failure;
    Outcome outcome;
    std::string text;
  };
  // The first two failures share status 400, so the status cannot be what separates `notOwner`
  // from `failed`; they differ in code and message. An exception that did not come from the
  // backend also ends as `failed` and does not escape the submit.
  const std::vector<Case> cases = {
      {"not a device of the account",
       std::make_exception_ptr(BackendApiError(400, "P0002", "device_not_found", std::nullopt, std::nullopt)),
       Outcome::notOwner, "Only that computer can change its own addresses. Open Vessa Link there and try again."},
      {"the list refused",
       std::make_exception_ptr(BackendApiError(400, "22023", "invalid reachable endpoints", std::nullopt,
                                               std::nullopt)),
       Outcome::failed, "Could not save the addresses. Check the values and try again."},
      {"no backend", std::make_exception_ptr(StateError("offline")), Outcome::failed,
       "Could not save the addresses. Check the values and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh editor for each case, as the form of the previous one is still open after its
    // failure.
    auto& edit = editor(kListed);
    failure_ = c.failure;
    ASSERT_TRUE(edit.startAdd());
    edit.setHost("198.51.100.2");
    edit.setPort("2200");
    const auto outcome = submit();
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(reachableEndpointsSaveText(*test::english, c.outcome), c.text);
    // The list changes only after a successful save, so a failed one needs no undoing.
    EXPECT_EQ(edit.endpoints(), kListed);
    ASSERT_TRUE(edit.model().form) << "the values stay to be mended";
    EXPECT_EQ(edit.model().form->draft.host, "198.51.100.2");
    // The saving flag has to drop on failure too, or the form would look busy for good.
    EXPECT_FALSE(edit.model().saving);
  }
}

}  // namespace
}  // namespace vessa
