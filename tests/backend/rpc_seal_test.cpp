/*
 * Tests how an account's devices register public keys as seal recipients, swap in sealed device
 * details and switch the account to sealed_only. Two counters carry most of the checks: the
 * recipient epoch belongs to the account and moves when its set of recipients changes, and the
 * semantics revision belongs to one device and moves with each accepted reseal. The helpers follow
 * the order a client needs: report the device, register its key, then reseal with the revision and
 * epoch it last saw. The switch to sealed_only comes after that, and wiping the plaintext comes
 * last.
 */
#include <gtest/gtest.h>

#include "backend/support/backend_server.h"
#include "core/text/base64.h"

namespace vessa::backend_test {
namespace {

// A signed-in computer that has reported itself, as the client does before
// it touches sealing.
struct Device {
  std::string installationId;
  // The session that reported installationId. Registration checks the two as a pair, so tests
  // build a Device by hand when they want them not to match.
  std::string token;
};

// Sends a name, an SSH user and a port in plain text, which the wipe test later expects to see
// replaced or gone.
Device reportedDevice(const BackendServer& server, const std::string& email, const std::string& installationId) {
  Device device{installationId, accessTokenOf(server.signIn(email))};
  const HttpReply reply = server.rpc("report_device",
                                     Json{{"device_installation_id", installationId},
                                          {"device_name", "Studio box"},
                                          {"device_platform", "linux"},
                                          {"device_public_key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAISeal"},
                                          {"device_can_host", true},
                                          {"device_ssh_username", "dev"},
                                          {"device_ssh_port", 22},
                                          {"device_setup_state", nullptr},
                                          {"device_app_build", 264}},
                                     device.token);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return device;
}

// Base64 of the fill character repeated. The default of 32 bytes is the length of an X25519 public
// key; other lengths are for the refusal cases. Different characters give different keys.
std::string keyOf(char fill, std::size_t bytes = 32) { return base64Encode(std::string(bytes, fill)); }

// Uses the installation id as the recipient id as well, so the tests can look up either by the
// same name. The reply is returned unchecked, for the refusals.
HttpReply registerRecipient(const BackendServer& server, const Device& device, const std::string& key) {
  return server.rpc("register_device_seal_recipient",
                    Json{{"device_installation_id", device.installationId},
                         {"seal_recipient_id", device.installationId},
                         {"seal_public_key_b64", key},
                         {"seal_persistence", "persistent"}},
                    device.token);
}

std::int64_t registeredEpoch(const BackendServer& server, const Device& device, const std::string& key) {
  const HttpReply reply = registerRecipient(server, device, key);
  EXPECT_EQ(reply.status, 200) << reply.body;
  // A reply without an epoch gives -1, which no test expects, so the check that follows fails
  // there.
  return reply.json().value("recipient_epoch", std::int64_t{-1});
}

Json recipients(const BackendServer& server, const std::string& token) {
  const HttpReply reply = server.rpc("list_device_seal_recipients", Json::object(), token);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.json();
}

// Only revision, epoch and recipient vary; the sealed content is the same each time. Two envelopes
// built with equal arguments are therefore equal, which lets a test compare a stored one with a
// newly built one.
Json envelope(std::int64_t revision, std::int64_t epoch, const std::string& recipientId) {
  return Json{{"v", 1},
              {"alg", "x25519-chacha20poly1305"},
              {"rev", revision},
              {"epoch", epoch},
              {"n", "bm9uY2U="},
              {"c", "Y2lwaGVy"},
              {"r", Json{{recipientId, Json{{"kid", "k"}, {"w", "d3JhcA=="}}}}}};
}

// Builds a consistent request: the envelope's revision is one above the expected one, so resealing
// from 0 carries an envelope with rev 1, and both epochs agree. Tests that want an inconsistent
// one change the result afterwards.
Json resealParams(const Device& caller, const std::string& target, std::int64_t expectedRevision,
                  std::int64_t expectedEpoch) {
  return Json{{"target_installation_id", target},
              {"caller_recipient_id", caller.installationId},
              {"expected_revision", expectedRevision},
              {"expected_recipient_epoch", expectedEpoch},
              {"new_envelope", envelope(expectedRevision + 1, expectedEpoch, caller.installationId)}};
}

// The token may be that of any device of the account, not just the one looked up. An id that is
// not listed gives JSON null.
Json deviceRecord(const BackendServer& server, const std::string& token, const std::string& installationId) {
  const HttpReply reply = server.rpc("list_account_devices", Json::object(), token);
  EXPECT_EQ(reply.status, 200) << reply.body;
  for (const auto& record : reply.json()) {
    if (record["installation_id"] == installationId) return record;
  }
  return nullptr;
}

// A reply without a message gives an empty string, so a comparison fails with readable output.
std::string messageOf(const HttpReply& reply) { return reply.json().value("message", ""); }
// What the client tells the refusal by; the message stays for clients without codes.
Json refusalCodeOf(const HttpReply& reply) { return reply.json().value("error_code", Json()); }

// The device is sealed to itself and a recipient: what sealed_only needs.
void sealItself(const BackendServer& server, const Device& device) {
  // The key is registered first, because resealing needs a registered caller and the epoch that
  // this registration answers. The reseal expects revision 0, so this works once for a device and
  // only if it was never sealed before.
  const std::int64_t epoch = registeredEpoch(server, device, keyOf('k'));
  const HttpReply sealed =
      server.rpc("reseal_device_semantics", resealParams(device, device.installationId, 0, epoch), device.token);
  EXPECT_EQ(sealed.status, 200) << sealed.body;
}

TEST(BackendSeal, registering_answers_the_key_id_and_moves_the_epoch_only_when_the_set_changes) {
  BackendServer server;
  const Device laptop = reportedDevice(server, "seal@example.com", "install-a");
  const HttpReply first = registerRecipient(server, laptop, keyOf('\0'));
  ASSERT_EQ(first.status, 200) << first.body;
  // The whole body is compared, so an added or missing field fails as well. The key id is written
  // out in full to notice a change in how it is made from the key.
  EXPECT_EQ(first.json(), (Json{{"recipient_id", "install-a"},
                                {"key_id", "66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925"},
                                {"recipient_epoch", 1}}));
  // The same key again changes nothing.
  EXPECT_EQ(registeredEpoch(server, laptop, keyOf('\0')), 1);
  const HttpReply rotated = registerRecipient(server, laptop, keyOf('\x01'));
  EXPECT_EQ(rotated.json()["key_id"], "72cd6e8422c407fb6d098690f1130b7ded7ec2f7f5e1d30bd9d521f015363793");
  // A different key under the same recipient id counts as a change of the set, so the epoch goes
  // from 1 to 2. The desktop's registration makes it 3.
  EXPECT_EQ(rotated.json()["recipient_epoch"], 2);
  const Device desktop = reportedDevice(server, "seal@example.com", "install-b");
  EXPECT_EQ(registeredEpoch(server, desktop, keyOf('b')), 3);

  const Json listed = recipients(server, laptop.token);
  ASSERT_EQ(listed.size(), 2u) << listed;
  // The epoch is the account's, so the laptop's entry shows 3 as well, though its own key was last
  // changed at 2.
  for (const auto& recipient : listed) EXPECT_EQ(recipient["recipient_epoch"], 3) << recipient;
  // install-a comes first in the order by id, and its entry holds the new key in place of the old
  // one.
  EXPECT_EQ(listed[0]["public_key_b64"], keyOf('\x01'));
}

TEST(BackendSeal, registration_refuses_bad_keys_and_sessions_not_bound_to_the_device) {
  BackendServer server;
  const Device laptop = reportedDevice(server, "keys@example.com", "install-a");
  struct Case {
    const char* name;
    std::string key;
  };
  // One byte short, one byte long, not base64 and empty. All four get the same code and message.
  const std::vector<Case> badKeys = {
      {"31 bytes", keyOf('k', 31)}, {"33 bytes", keyOf('k', 33)}, {"not base64", "not a key!"}, {"empty", ""}};
  for (const auto& testCase : badKeys) {
    SCOPED_TRACE(testCase.name);
    const HttpReply reply = registerRecipient(server, laptop, testCase.key);
    EXPECT_EQ(reply.json()["code"], "22023") << reply.body;
    EXPECT_EQ(messageOf(reply), "invalid seal public key");
  }

  // A second sign-in that has not reported this installation, and a device
  // id that was never reported.
  const Device stranger{"install-a", accessTokenOf(server.signIn("keys@example.com"))};
  // The token is good and bound to install-a, but the id is another one. Together with the
  // stranger this covers both halves of the pair.
  const Device unreported{"install-z", laptop.token};
  for (const Device& device : {stranger, unreported}) {
    const HttpReply reply = registerRecipient(server, device, keyOf('k'));
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(messageOf(reply), "device session mismatch") << device.installationId;
    EXPECT_EQ(refusalCodeOf(reply), "device_session_mismatch") << device.installationId;
  }
  // None of the refused registrations may have left a recipient behind.
  EXPECT_TRUE(recipients(server, laptop.token).empty());
}

TEST(BackendSeal, recipients_are_listed_in_byte_order_of_their_ids) {
  BackendServer server;
  std::vector<Device> devices;
  // Registered in an order that is neither the sorted one nor its reverse, so a listing by time of
  // registration would fail. In byte order "M" comes before "a", where a comparison that ignores
  // case would put "Mid" between the other two.
  for (const char* id : {"zeta", "alpha", "Mid"}) {
    devices.push_back(reportedDevice(server, "order@example.com", id));
    ASSERT_EQ(registerRecipient(server, devices.back(), keyOf(id[0])).status, 200);
  }
  const Json listed = recipients(server, devices[0].token);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["recipient_id"], "Mid");
  EXPECT_EQ(listed[1]["recipient_id"], "alpha");
  EXPECT_EQ(listed[2]["recipient_id"], "zeta");
  // The installation id has to belong to the same entry as the recipient id, not just appear
  // somewhere in the list.
  EXPECT_EQ(listed[1]["installation_id"], "alpha");
}

TEST(BackendSeal, revoking_a_device_drops_its_recipient_and_moves_the_epoch) {
  BackendServer server;
  const Device laptop = reportedDevice(server, "drop@example.com", "install-a");
  const Device desktop = reportedDevice(server, "drop@example.com", "install-b");
  registeredEpoch(server, laptop, keyOf('a'));
  // The two registrations make epochs 1 and 2, and dropping the desktop's recipient makes the 3
  // checked below.
  ASSERT_EQ(registeredEpoch(server, desktop, keyOf('b')), 2);
  // The desktop revokes itself with its own token, so the list afterwards is read by the laptop.
  ASSERT_EQ(server.rpc("revoke_current_device", Json{{"target_installation_id", "install-b"}}, desktop.token).status,
            200);
  const Json listed = recipients(server, laptop.token);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["recipient_id"], "install-a");
  EXPECT_EQ(listed[0]["recipient_epoch"], 3);
}

TEST(BackendSeal, reseal_swaps_only_from_the_current_revision_and_epoch) {
  BackendServer server;
  const Device laptop = reportedDevice(server, "cas@example.com", "install-a");
  const std::int64_t epoch = registeredEpoch(server, laptop, keyOf('a'));
  // A device that was never sealed is at revision 0, so that is what the first reseal has to
  // expect.
  const HttpReply sealed =
      server.rpc("reseal_device_semantics", resealParams(laptop, "install-a", 0, epoch), laptop.token);
  ASSERT_EQ(sealed.status, 200) << sealed.body;
  const Json record = deviceRecord(server, laptop.token, "install-a");
  EXPECT_EQ(record["device_semantics_revision"], 1);
  // The envelope is handed back as it was sent, field for field.
  EXPECT_EQ(record["device_semantics_sealed"], envelope(1, epoch, "install-a"));

  struct Case {
    const char* name;
    Json params;
    const char* code;
    // Clients without codes look for the text inside the message.
    const char* message;
    // Only the conflict is a refusal the client acts on.
    Json errorCode;
  };
  // The record is at revision 1 by now, so the unchanged parameters would be accepted, with an
  // envelope of rev 2. Each variant below breaks one thing in them; here the envelope skips to 3.
  Json envelopeAhead = resealParams(laptop, "install-a", 1, epoch);
  envelopeAhead["new_envelope"]["rev"] = 3;
  Json envelopeOtherEpoch = resealParams(laptop, "install-a", 1, epoch);
  envelopeOtherEpoch["new_envelope"]["epoch"] = epoch + 1;
  Json notRecipient = resealParams(laptop, "install-a", 1, epoch);
  notRecipient["caller_recipient_id"] = "install-q";
  Json noEnvelope = resealParams(laptop, "install-a", 1, epoch);
  noEnvelope["new_envelope"] = "sealed";
  // The stale cases are consistent in themselves and clash only with what is stored, so they are
  // conflicts the client can solve by reading again. The middle three are wrong in the request
  // itself. The codes are PostgreSQL's: 40001 for a serialization failure, 22023 for an invalid
  // parameter, 42501 for insufficient privilege and P0002 for no data found.
  const std::vector<Case> cases = {
      {"stale revision", resealParams(laptop, "install-a", 0, epoch), "40001", "seal_conflict", "seal_conflict"},
      {"stale epoch", resealParams(laptop, "install-a", 1, epoch - 1), "40001", "seal_conflict", "seal_conflict"},
      {"envelope revision not the next", envelopeAhead, "22023", "invalid seal envelope", nullptr},
      {"envelope epoch not the expected", envelopeOtherEpoch, "22023", "invalid seal envelope", nullptr},
      {"envelope not an object", noEnvelope, "22023", "new_envelope", nullptr},
      {"caller not a recipient", notRecipient, "42501", "caller is not a registered seal recipient", nullptr},
      {"unknown device", resealParams(laptop, "install-z", 1, epoch), "P0002", "device_not_found", nullptr},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const HttpReply reply = server.rpc("reseal_device_semantics", testCase.params, laptop.token);
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(reply.json()["code"], testCase.code) << reply.body;
    // Looks for the text inside the message, which may say more than that.
    EXPECT_NE(messageOf(reply).find(testCase.message), std::string::npos) << reply.body;
    EXPECT_EQ(refusalCodeOf(reply), testCase.errorCode) << reply.body;
  }
  // The client also looks for the conflict in the details.
  const HttpReply conflict =
      server.rpc("reseal_device_semantics", resealParams(laptop, "install-a", 0, epoch), laptop.token);
  EXPECT_NE(conflict.json()["details"].get<std::string>().find("seal_conflict"), std::string::npos);
  // After all the refusals the record is still at revision 1, so none of them wrote anything.
  EXPECT_EQ(deviceRecord(server, laptop.token, "install-a")["device_semantics_revision"], 1);

  // A new recipient makes every envelope of the old epoch stale.
  const Device desktop = reportedDevice(server, "cas@example.com", "install-b");
  // The desktop's key moves the epoch from 1 to 2. The laptop's next attempt has the right
  // revision but the old epoch and must fail, and with the new epoch the same revision goes
  // through.
  const std::int64_t newEpoch = registeredEpoch(server, desktop, keyOf('b'));
  EXPECT_EQ(messageOf(server.rpc("reseal_device_semantics", resealParams(laptop, "install-a", 1, epoch), laptop.token)),
            "seal_conflict");
  EXPECT_EQ(server.rpc("reseal_device_semantics", resealParams(laptop, "install-a", 1, newEpoch), laptop.token).status,
            200);
  EXPECT_EQ(deviceRecord(server, laptop.token, "install-a")["device_semantics_revision"], 2);
}

TEST(BackendSeal, sealed_only_needs_every_live_device_sealed_to_a_recipient) {
  BackendServer server;
  const Device laptop = reportedDevice(server, "mode@example.com", "install-a");
  const Device desktop = reportedDevice(server, "mode@example.com", "install-b");
  // An account that never set a mode is in "dual".
  EXPECT_EQ(server.rpc("get_device_seal_mode", Json::object(), laptop.token).json(), "dual");
  const auto setMode = [&](const Device& caller, const char* mode) {
    return server.rpc("set_device_seal_mode", Json{{"target_mode", mode}}, caller.token);
  };

  // Neither a recipient nor sealed; then a recipient without a sealed record.
  EXPECT_EQ(messageOf(setMode(laptop, "sealed_only")), "sealed_only prerequisites not met");
  sealItself(server, laptop);
  // Epoch 2, as the laptop's registration was the first. The desktop is now a recipient, but its
  // own record is still unsealed.
  ASSERT_EQ(registeredEpoch(server, desktop, keyOf('b')), 2);
  const HttpReply unsealed = setMode(laptop, "sealed_only");
  EXPECT_EQ(messageOf(unsealed), "sealed_only prerequisites not met");
  EXPECT_EQ(refusalCodeOf(unsealed), "sealed_only_prerequisites_not_met");
  // The details name the device that holds the switch back.
  EXPECT_NE(unsealed.json()["details"].get<std::string>().find("install-b"), std::string::npos) << unsealed.body;
  EXPECT_EQ(server.rpc("get_device_seal_mode", Json::object(), laptop.token).json(), "dual");

  // A device signed out for good no longer holds the switch back.
  ASSERT_EQ(server.rpc("revoke_current_device", Json{{"target_installation_id", "install-b"}}, desktop.token).status,
            200);
  // The laptop's envelope was sealed at epoch 1 and the set of recipients has changed since. The
  // switch asks for a sealed record, not for one sealed at the newest epoch.
  const HttpReply switched = setMode(laptop, "sealed_only");
  ASSERT_EQ(switched.status, 200) << switched.body;
  EXPECT_EQ(switched.json(), (Json{{"mode", "sealed_only"}}));
  EXPECT_EQ(server.rpc("get_device_seal_mode", Json::object(), laptop.token).json(), "sealed_only");
  // The mode never goes back.
  EXPECT_EQ(setMode(laptop, "dual").json()["code"], "22023");
  // Asking for the mode the account is already in succeeds, so a client may repeat the call.
  EXPECT_EQ(setMode(laptop, "sealed_only").status, 200);
  EXPECT_EQ(server.rpc("get_device_seal_mode", Json::object(), laptop.token).json(), "sealed_only");
}

TEST(BackendSeal, sealed_accounts_keep_no_plaintext_device_details) {
  BackendServer server;
  const Device laptop = reportedDevice(server, "wipe@example.com", "install-a");
  // In dual mode the wipe is refused, and the plaintext name must survive the attempt.
  const HttpReply early = server.rpc("wipe_device_plaintext_semantics", Json::object(), laptop.token);
  EXPECT_EQ(early.status, 400) << early.body;
  EXPECT_EQ(deviceRecord(server, laptop.token, "install-a")["name"], "Studio box");

  // Sealing has to come before the switch, and the switch before the wipe; in another order the
  // calls are refused.
  sealItself(server, laptop);
  ASSERT_EQ(server.rpc("set_device_seal_mode", Json{{"target_mode", "sealed_only"}}, laptop.token).status, 200);
  // Written before the switch: still plaintext until wiped.
  const Json before = deviceRecord(server, laptop.token, "install-a");
  EXPECT_EQ(before["ssh_port"], 22);
  ASSERT_EQ(server.rpc("wipe_device_plaintext_semantics", Json::object(), laptop.token).status, 200);
  const Json wiped = deviceRecord(server, laptop.token, "install-a");
  // The name is replaced by a general one, while the SSH user and port become null.
  EXPECT_EQ(wiped["name"], "Linux device");
  EXPECT_EQ(wiped["ssh_username"], nullptr);
  EXPECT_EQ(wiped["ssh_port"], nullptr);
  // The wipe counts as a change of the record, so its updated_at moves forward.
  EXPECT_GT(wiped["updated_at"].get<std::string>(), before["updated_at"].get<std::string>());
  // Wiping clean rows again writes nothing.
  ASSERT_EQ(server.rpc("wipe_device_plaintext_semantics", Json::object(), laptop.token).status, 200);
  // An equal timestamp shows that the second wipe left the row alone, so repeating it does not
  // make the record look changed.
  EXPECT_EQ(deviceRecord(server, laptop.token, "install-a")["updated_at"], wiped["updated_at"]);

  // Reports in sealed_only mode store no plaintext either, though the
  // client still sends its port.
  const Device desktop = reportedDevice(server, "wipe@example.com", "install-b");
  // The desktop reported "Studio box", "dev" and port 22 like the laptop did, but after the
  // switch. No wipe runs in between, so the report itself must have dropped them.
  const Json reported = deviceRecord(server, laptop.token, "install-b");
  EXPECT_EQ(reported["name"], "Linux device");
  EXPECT_EQ(reported["ssh_username"], nullptr);
  EXPECT_EQ(reported["ssh_port"], nullptr);
  // The SSH public key is kept in sealed_only mode; it is not one of the details that are dropped.
  EXPECT_EQ(reported["public_key"], "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAISeal");
}

TEST(BackendSeal, another_users_sealing_is_separate) {
  BackendServer server;
  const Device alice = reportedDevice(server, "alice@example.com", "install-a");
  const Device bob = reportedDevice(server, "bob@example.com", "install-b");
  const std::int64_t aliceEpoch = registeredEpoch(server, alice, keyOf('a'));
  // Bob's first registration gives 1 although Alice's has just done the same, so each account
  // counts its own epochs.
  ASSERT_EQ(registeredEpoch(server, bob, keyOf('b')), 1);
  EXPECT_EQ(recipients(server, bob.token).size(), 1u);
  EXPECT_EQ(recipients(server, bob.token)[0]["recipient_id"], "install-b");

  // Bob registering or resealing Alice's installation finds nothing of hers.
  const Device posing{"install-a", bob.token};
  EXPECT_EQ(messageOf(registerRecipient(server, posing, keyOf('x'))), "device session mismatch");
  // Bob is a registered recipient and his epoch is right, so only the target can be at fault. The
  // answer is the one for a device that does not exist, so it does not tell him that Alice has
  // one.
  EXPECT_EQ(messageOf(server.rpc("reseal_device_semantics", resealParams(bob, "install-a", 0, 1), bob.token)),
            "device_not_found");
  // This registers another key for Bob and moves his epoch to 2, then seals and switches his
  // account. Alice's mode, epoch and revision are checked after it to show that none of them
  // followed.
  sealItself(server, bob);
  ASSERT_EQ(server.rpc("set_device_seal_mode", Json{{"target_mode", "sealed_only"}}, bob.token).status, 200);

  EXPECT_EQ(server.rpc("get_device_seal_mode", Json::object(), alice.token).json(), "dual");
  const Json aliceRecipients = recipients(server, alice.token);
  ASSERT_EQ(aliceRecipients.size(), 1u);
  EXPECT_EQ(aliceRecipients[0]["recipient_epoch"], aliceEpoch);
  EXPECT_EQ(deviceRecord(server, alice.token, "install-a")["device_semantics_revision"], 0);
}

}  // namespace
}  // namespace vessa::backend_test
