// The device sealing functions played on the local backend and on the
// hosted database side by side: recipients and their epoch, resealing
// against a revision, and the switch to sealed_only with its wipe.
#include <gtest/gtest.h>

#include "backend/store.h"
#include "backend/support/side_by_side.h"
#include "core/text/base64.h"

namespace vessa::backend_test {
namespace {

std::string sealKeyOf(char fill, std::size_t bytes = 32) { return base64Encode(std::string(bytes, fill)); }

Json sealEnvelope(std::int64_t revision, std::int64_t epoch, const std::string& recipientId) {
  return Json{{"v", 1},
              {"alg", "x25519-chacha20poly1305"},
              {"rev", revision},
              {"epoch", epoch},
              {"n", "bm9uY2U="},
              {"c", "Y2lwaGVy"},
              {"r", Json{{recipientId, Json{{"kid", "k"}, {"w", "d3JhcA=="}}}}}};
}

// A reseal by the caller's own recipient, sealed as the server expects.
Json resealOf(const std::string& recipientId, const std::string& target, std::int64_t revision, std::int64_t epoch) {
  return Json{{"target_installation_id", target},
              {"caller_recipient_id", recipientId},
              {"expected_revision", revision},
              {"expected_recipient_epoch", epoch},
              {"new_envelope", sealEnvelope(revision + 1, epoch, recipientId)}};
}

// Each recipient's persistence, which no function answers with; fails the
// test unless both sides stored the same.
Json sealStoredPersistence(SideBySide& sides, const TwinUser& user) {
  Json local = Json::object();
  {
    backend::SqliteBackendStore store(sides.local.dataDir() / "backend.sqlite3", backend::StoreAccess::readOnly);
    for (const auto& row : store.select("SELECT recipient_id, persistence FROM device_seal_recipients WHERE user_id = ?",
                                        {user.localUserId})) {
      local[*backend::textOf(row, "recipient_id")] = *backend::textOf(row, "persistence");
    }
  }
  const Json hosted = sides.hosted.query(
      "SELECT coalesce(jsonb_object_agg(recipient_id, persistence), '{}') FROM device_seal_recipients "
      "WHERE user_id = '" + user.hosted.id + "';");
  EXPECT_EQ(hosted, local);
  return local;
}

class SealFunctions : public TwoUsersSideBySide {
 protected:
  void report(const TwinUser& as, const std::string& installationId) {
    const Json reply = sides->rpcSame(as, "report_device",
                                      Json{{"device_installation_id", installationId},
                                           {"device_name", "Studio box"},
                                           {"device_platform", "Linux"},
                                           {"device_can_host", true},
                                           {"device_ssh_username", "dev"},
                                           {"device_ssh_port", 22},
                                           {"device_app_build", 264}});
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply;
  }

  // The recipient named after the installation; the answer's body.
  Json registered(const TwinUser& as, const std::string& installationId, const std::string& key,
                  const std::string& recipientId = "") {
    return sides->rpcSame(as, "register_device_seal_recipient",
                          Json{{"device_installation_id", installationId},
                               {"seal_recipient_id", recipientId.empty() ? installationId : recipientId},
                               {"seal_public_key_b64", key},
                               {"seal_persistence", "persistent"}})["body"];
  }

  void everythingSame(const TwinUser& as) {
    sides->rpcSame(as, "list_device_seal_recipients", Json::object());
    sides->rpcSame(as, "list_account_devices", Json::object());
    sides->rpcSame(as, "get_device_seal_mode", Json::object());
  }

};

TEST_F(SealFunctions, registering_moves_the_epoch_only_when_the_recipient_set_changes) {
  report(a, "install-a");
  EXPECT_EQ(registered(a, "install-a", sealKeyOf('\0'))["recipient_epoch"], 1);
  EXPECT_EQ(registered(a, "install-a", sealKeyOf('\0'))["recipient_epoch"], 1);
  EXPECT_EQ(registered(a, "install-a", sealKeyOf('\x01'))["recipient_epoch"], 2);
  // Persistence is no part of the set.
  sides->rpcSame(a, "register_device_seal_recipient",
                 Json{{"device_installation_id", "install-a"},
                      {"seal_recipient_id", "install-a"},
                      {"seal_public_key_b64", sealKeyOf('\x01')},
                      {"seal_persistence", "session"}});
  EXPECT_EQ(sealStoredPersistence(*sides, a), (Json{{"install-a", "session"}}));
  // A new id for the installation replaces its old one.
  EXPECT_EQ(registered(a, "install-a", sealKeyOf('\x01'), "install-a-2")["recipient_epoch"], 3);
  const TwinUser desktop = sides->signInAgain(a, "A desktop");
  report(desktop, "install-b");
  EXPECT_EQ(registered(desktop, "install-b", sealKeyOf('b'))["recipient_epoch"], 4);
  // Listed in byte order of the ids, upper case first.
  const TwinUser third = sides->signInAgain(a, "A third");
  report(third, "Mid");
  registered(third, "Mid", sealKeyOf('m'));
  everythingSame(a);

  // Revoking a device drops its recipient and moves the epoch.
  sides->rpcSame(desktop, "revoke_current_device", Json{{"target_installation_id", "install-b"}});
  everythingSame(a);
  // B's recipients and epoch are its own.
  report(b, "install-a");
  EXPECT_EQ(registered(b, "install-a", sealKeyOf('x'))["recipient_epoch"], 1);
  everythingSame(b);
  everythingSame(a);
}

TEST_F(SealFunctions, registration_refuses_bad_values_and_sessions_not_bound_to_the_device) {
  report(a, "install-a");
  const auto params = [](const char* key, const Json& value) {
    Json all = Json{{"device_installation_id", "install-a"},
                    {"seal_recipient_id", "install-a"},
                    {"seal_public_key_b64", sealKeyOf('k')},
                    {"seal_persistence", "session"}};
    all[key] = value;
    return all;
  };
  std::string trailingBits = sealKeyOf('k');
  trailingBits[42] = 'b';
  struct Case {
    const char* name;
    Json params;
  };
  const std::vector<Case> cases = {
      {"key of 31 bytes", params("seal_public_key_b64", sealKeyOf('k', 31))},
      {"key of 33 bytes", params("seal_public_key_b64", sealKeyOf('k', 33))},
      {"key without its padding", params("seal_public_key_b64", sealKeyOf('k').substr(0, 43))},
      {"key with unused bits set", params("seal_public_key_b64", trailingBits)},
      {"key in the URL alphabet", params("seal_public_key_b64", base64UrlEncode(std::string(32, '\xfb'), true))},
      {"key not base64", params("seal_public_key_b64", "not a key!")},
      {"key as a number", params("seal_public_key_b64", 32)},
      {"empty recipient id", params("seal_recipient_id", "")},
      {"recipient id of 129 bytes", params("seal_recipient_id", std::string(129, 'r'))},
      {"unknown persistence", params("seal_persistence", "forever")},
      {"no persistence", params("seal_persistence", nullptr)},
      {"installation as a number", params("device_installation_id", 1)},
      {"installation never reported", params("device_installation_id", "install-z")},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_FALSE(sides->rpcSame(a, "register_device_seal_recipient", testCase.params)["ok"].get<bool>());
  }
  // Another sign-in that has not reported the installation, and another
  // account, cannot speak for it.
  const TwinUser stranger = sides->signInAgain(a, "A stranger");
  EXPECT_EQ(sides->rpcSame(stranger, "register_device_seal_recipient", params("seal_persistence", "session"))["body"]
                            ["message"],
            "device session mismatch");
  sides->rpcSame(b, "register_device_seal_recipient", params("seal_persistence", "session"));
  everythingSame(a);
  everythingSame(b);
}

TEST_F(SealFunctions, reseal_swaps_only_from_the_current_revision_and_epoch) {
  report(a, "install-a");
  const std::int64_t epoch = registered(a, "install-a", sealKeyOf('a'))["recipient_epoch"].get<std::int64_t>();
  sides->rpcSame(a, "reseal_device_semantics", resealOf("install-a", "install-a", 0, epoch));
  everythingSame(a);

  const auto changed = [&](const char* key, const Json& value) {
    Json params = resealOf("install-a", "install-a", 1, epoch);
    params["new_envelope"][key] = value;
    return params;
  };
  const auto without = [&](const char* key) {
    Json params = resealOf("install-a", "install-a", 1, epoch);
    params["new_envelope"].erase(key);
    return params;
  };
  const auto withParam = [&](const char* key, const Json& value) {
    Json params = resealOf("install-a", "install-a", 1, epoch);
    params[key] = value;
    return params;
  };
  struct Case {
    const char* name;
    Json params;
  };
  // The details say what is wrong, or the revision and epoch the server has.
  const std::vector<Case> cases = {
      {"stale revision", resealOf("install-a", "install-a", 0, epoch)},
      {"stale epoch", resealOf("install-a", "install-a", 1, epoch - 1)},
      {"envelope revision not the next", changed("rev", 3)},
      {"envelope epoch not the expected", changed("epoch", epoch + 1)},
      {"envelope version 2", changed("v", 2)},
      {"envelope version as text", changed("v", "1")},
      {"envelope without nonce", without("n")},
      {"envelope without recipients", without("r")},
      {"envelope recipients empty", changed("r", Json::object())},
      {"envelope recipients a list", changed("r", Json::array())},
      {"envelope algorithm a number", changed("alg", 1)},
      {"envelope revision a float", changed("rev", 2.5)},
      {"envelope not an object", withParam("new_envelope", "sealed")},
      {"revision as a whole float", withParam("expected_revision", 1.0)},
      {"no epoch", withParam("expected_recipient_epoch", nullptr)},
      {"target as a number", withParam("target_installation_id", 1)},
      {"caller not a recipient", withParam("caller_recipient_id", "install-q")},
      {"unknown device", withParam("target_installation_id", "install-z")},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_FALSE(sides->rpcSame(a, "reseal_device_semantics", testCase.params)["ok"].get<bool>());
  }
  everythingSame(a);

  // A new recipient makes every envelope of the old epoch stale.
  const TwinUser desktop = sides->signInAgain(a, "A desktop");
  report(desktop, "install-b");
  const std::int64_t newEpoch = registered(desktop, "install-b", sealKeyOf('b'))["recipient_epoch"].get<std::int64_t>();
  sides->rpcSame(a, "reseal_device_semantics", resealOf("install-a", "install-a", 1, epoch));
  // Any recipient reseals any device of the account; B none of them.
  sides->rpcSame(desktop, "reseal_device_semantics", resealOf("install-b", "install-a", 1, newEpoch));
  sides->rpcSame(a, "reseal_device_semantics", resealOf("install-b", "install-a", 2, newEpoch));
  report(b, "install-b");
  registered(b, "install-b", sealKeyOf('x'));
  sides->rpcSame(b, "reseal_device_semantics", resealOf("install-b", "install-a", 2, 1));
  everythingSame(a);
  everythingSame(b);
}

TEST_F(SealFunctions, sealed_only_needs_every_live_device_sealed_and_then_keeps_no_plaintext) {
  report(a, "install-a");
  const TwinUser desktop = sides->signInAgain(a, "A desktop");
  report(desktop, "install-b");
  const auto setMode = [&](const TwinUser& as, const Json& mode) {
    return sides->rpcSame(as, "set_device_seal_mode", Json{{"target_mode", mode}});
  };
  sides->rpcSame(a, "wipe_device_plaintext_semantics", Json::object());
  // Neither sealed nor a recipient; then one of them sealed to itself.
  setMode(a, "sealed_only");
  const std::int64_t epoch = registered(a, "install-a", sealKeyOf('a'))["recipient_epoch"].get<std::int64_t>();
  sides->rpcSame(a, "reseal_device_semantics", resealOf("install-a", "install-a", 0, epoch));
  registered(desktop, "install-b", sealKeyOf('b'));
  EXPECT_EQ(setMode(a, "sealed_only")["body"]["details"], "not sealed or not a recipient: install-b");
  for (const Json& mode : {Json("dual"), Json(nullptr), Json(1)}) setMode(a, mode);
  everythingSame(a);

  // A device signed out for good no longer holds the switch back.
  sides->rpcSame(desktop, "revoke_current_device", Json{{"target_installation_id", "install-b"}});
  EXPECT_EQ(setMode(a, "sealed_only")["body"], (Json{{"mode", "sealed_only"}}));
  setMode(a, "dual");
  setMode(a, "sealed_only");
  // Written before the switch, still plaintext until wiped; a second wipe
  // finds nothing to change and keeps the stamps.
  everythingSame(a);
  sides->rpcSame(a, "wipe_device_plaintext_semantics", Json::object());
  everythingSame(a);
  // Each side's own stamps, unnormalised, before and after.
  const auto listedOnEachSide = [&] {
    return std::pair{sides->local.rpc("list_account_devices", Json::object(), a.localToken).json(),
                     sides->hosted.rpc(a.hosted, "list_account_devices", Json::object()).body};
  };
  const auto beforeWipe = listedOnEachSide();
  sides->rpcSame(a, "wipe_device_plaintext_semantics", Json::object());
  EXPECT_EQ(listedOnEachSide(), beforeWipe);
  // Reports in sealed_only mode store none either, though the client still
  // sends its name and port.
  const TwinUser third = sides->signInAgain(a, "A third");
  report(third, "install-c");
  everythingSame(a);

  // B's account is still dual, and B wipes nothing of A's.
  report(b, "install-b");
  sides->rpcSame(b, "wipe_device_plaintext_semantics", Json::object());
  everythingSame(b);
}

}  // namespace
}  // namespace vessa::backend_test
