// The device functions played on the local backend and on the hosted
// database side by side: reports, the device lists, the answers that sign a
// client out, and the actions on another device that need a mailed code.
#include <gtest/gtest.h>

#include <algorithm>

#include "backend/store.h"
#include "backend/support/client_requests.h"
#include "backend/support/side_by_side.h"

namespace vessa::backend_test {
namespace {

// The rows a query selects on each side, for columns no function answers
// with; ":user" stands for the user's id on each side. Each column must be
// text or an integer on both.
void deviceStoredSame(SideBySide& sides, const TwinUser& user, const std::string& sql) {
  SCOPED_TRACE(sql);
  const auto withUser = [&](const std::string& id) {
    std::string text = sql;
    for (auto at = text.find(":user"); at != std::string::npos; at = text.find(":user")) {
      text.replace(at, 5, "'" + id + "'");
    }
    return text;
  };
  Json local = Json::array();
  {
    backend::SqliteBackendStore store(sides.local.dataDir() / "backend.sqlite3", backend::StoreAccess::readOnly);
    for (const auto& row : store.select(withUser(user.localUserId))) {
      Json object = Json::object();
      for (const auto& [column, value] : row) {
        if (const auto* text = std::get_if<std::string>(&value)) {
          object[column] = *text;
        } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
          object[column] = *number;
        } else {
          object[column] = nullptr;
        }
      }
      local.push_back(sides.normalised(object));
    }
  }
  Json hosted = sides.normalised(sides.hosted.query("SELECT coalesce(jsonb_agg(to_jsonb(t)), '[]') FROM (" +
                                                    withUser(user.hosted.id) + ") t;"));
  const auto byText = [](const Json& a, const Json& b) { return a.dump() < b.dump(); };
  std::sort(local.begin(), local.end(), byText);
  std::sort(hosted.begin(), hosted.end(), byText);
  EXPECT_EQ(hosted, local) << "hosted: " << hosted.dump(1) << "\nlocal: " << local.dump(1);
}

class DeviceFunctions : public TwoUsersSideBySide {
 protected:
  Json report(const TwinUser& as, const std::string& installationId) {
    return sides->rpcSame(as, "report_device", deviceReportParams(installationId));
  }

  void listsSame(const TwinUser& as) {
    sides->rpcSame(as, "list_account_devices", Json::object());
    sides->rpcSame(as, "list_account_devices_downlink", Json{{"p_since", nullptr}});
  }

};

TEST_F(DeviceFunctions, reports_are_listed_alike_in_full_or_as_stubs_and_only_to_their_account) {
  sides->rpcSame(a, "get_server_time", Json::object());
  listsSame(a);
  report(a, "install-a");
  Json renamed = deviceReportParams("install-a");
  renamed["device_name"] = "Renamed laptop";
  renamed["device_push_token"] = "token-1";
  renamed["device_push_provider"] = "fcm";
  sides->rpcSame(a, "report_device", renamed);
  // A report without setup state or push token keeps the stored ones.
  Json sparse = Json{{"device_installation_id", "install-a"}, {"device_setup_state", nullptr}};
  sides->rpcSame(a, "report_device", sparse);
  listsSame(a);
  deviceStoredSame(*sides, a, "SELECT installation_id, push_token, push_provider FROM devices WHERE user_id = :user");

  // Cursors in the forms clients send; anything else is refused.
  for (const Json& since : {Json("2000-01-01T00:00:00Z"), Json("2099-01-01T00:00:00.123456789+05:30"),
                            Json("20990101T000000Z"), Json("2099-01-01 00:00:00"), Json("2099-01-01"),
                            Json("2099-01-01T10:00:00,5-0130"), Json("2099-01-01T10:00:00+24:00"),
                            Json("yesterday"), Json("2099-02-30T00:00:00Z"), Json("2099-01-01T24:00:00Z"),
                            Json(""), Json(20990101)}) {
    SCOPED_TRACE(since.dump());
    sides->rpcSame(a, "list_account_devices_downlink", Json{{"p_since", since}});
  }

  // The same installation id in another account is another device.
  report(b, "install-a");
  report(b, "install-b");
  listsSame(b);
  listsSame(a);
}

TEST_F(DeviceFunctions, a_report_with_a_bad_parameter_is_refused_alike_and_writes_nothing) {
  // Compact JSON of exactly the limit: jsonb's own text, with its spaces,
  // would be longer.
  const auto stateOfSize = [](std::size_t bytes) {
    Json state = Json::object();
    for (int i = 0; i < 500; ++i) state["k" + std::to_string(1000 + i)] = 1;
    const std::size_t used = state.dump().size() + std::string(R"(,"log":"")").size();
    state["log"] = std::string(bytes - used, 'x');
    return state;
  };
  const auto healthOfSize = [](std::size_t bytes) {
    Json health = Json::object();
    for (int i = 0; i < 300; ++i) health["p" + std::to_string(1000 + i)] = true;
    const std::size_t used = health.dump().size() + std::string(R"(,"log":"")").size();
    health["log"] = std::string(bytes - used, 'h');
    return Json{{"connection_health", health}};
  };
  ASSERT_EQ(stateOfSize(16 * 1024).dump().size(), 16u * 1024);
  struct Case {
    const char* name;
    const char* key;
    Json value;
  };
  const std::vector<Case> cases = {
      {"setup state one byte over 16 KiB", "device_setup_state", stateOfSize(16 * 1024 + 1)},
      {"connection health one byte over 8 KiB", "device_setup_state", healthOfSize(8 * 1024 + 1)},
      {"connection health not an object", "device_setup_state", Json{{"connection_health", "fine"}}},
      {"connection health null", "device_setup_state", Json{{"connection_health", nullptr}}},
      {"setup state not an object", "device_setup_state", Json::array({1, 2})},
      {"port as text", "device_ssh_port", "22"},
      {"port as a whole float", "device_ssh_port", 22.0},
      {"port zero", "device_ssh_port", 0},
      {"port above 65535", "device_ssh_port", 70000},
      {"app build as a whole float", "device_app_build", 264.0},
      {"app build past 64 bits", "device_app_build", Json::parse("9223372036854775808")},
      {"no installation id", "device_installation_id", nullptr},
      {"empty installation id", "device_installation_id", ""},
      {"installation id of 129 bytes", "device_installation_id", std::string(129, 'i')},
      {"installation id as a number", "device_installation_id", 7},
      {"can_host as text", "device_can_host", "yes"},
      {"name as a number", "device_name", 5},
      {"push token as an object", "device_push_token", Json::object()},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Json params = deviceReportParams("install-a");
    params[testCase.key] = testCase.value;
    const Json reply = sides->rpcSame(a, "report_device", params);
    EXPECT_FALSE(reply["ok"].get<bool>()) << reply;
  }
  listsSame(a);

  // At the limits the state is stored whole.
  Json params = deviceReportParams("install-a");
  params["device_setup_state"] = stateOfSize(16 * 1024);
  EXPECT_TRUE(sides->rpcSame(a, "report_device", params)["ok"].get<bool>());
  params["device_setup_state"] = healthOfSize(8 * 1024);
  EXPECT_TRUE(sides->rpcSame(a, "report_device", params)["ok"].get<bool>());
  // One session reports for one installation: the longest id from another.
  params["device_installation_id"] = std::string(128, 'i');
  EXPECT_TRUE(sides->rpcSame(sides->signInAgain(a, "A other"), "report_device", params)["ok"].get<bool>());
  listsSame(a);
}

// Each situation that makes the server sign a client out, played in turn on
// installations of its own.
TEST_F(DeviceFunctions, the_answers_that_sign_a_client_out_are_the_same) {
  const TwinUser first = sides->signInAgain(a, "A first");
  report(first, "install-1");
  // One session reports for one installation only.
  EXPECT_EQ(report(first, "install-2")["body"]["message"], "session_installation_conflict");

  // A newer sign-in takes the installation over; the older one is refused
  // from then on, its lists too.
  const TwinUser second = sides->signInAgain(a, "A second");
  report(second, "install-1");
  EXPECT_EQ(report(first, "install-1")["body"]["message"], "session superseded");
  sides->rpcSame(first, "list_account_devices", Json::object());
  sides->rpcSame(first, "list_account_devices_downlink", Json{{"p_since", nullptr}});
  listsSame(second);

  // Revoking its own device keeps the session signed in but refuses its
  // reports; a later sign-in restores the device.
  const TwinUser third = sides->signInAgain(a, "A third");
  report(third, "install-3");
  for (const TwinUser* caller : {&third, &second, static_cast<const TwinUser*>(&b)}) {
    for (const char* target : {"install-1", "install-3", "install-unknown", ""}) {
      SCOPED_TRACE(caller->label + " revokes " + target);
      sides->rpcSame(*caller, "revoke_current_device", Json{{"target_installation_id", target}});
    }
  }
  EXPECT_EQ(report(third, "install-3")["body"]["message"], "session_revoked");
  listsSame(third);
  const TwinUser fourth = sides->signInAgain(a, "A fourth");
  report(fourth, "install-3");
  listsSame(fourth);
  listsSame(b);
}

TEST_F(DeviceFunctions, screen_access_and_endpoints_are_set_only_on_the_callers_live_devices) {
  report(a, "install-a");
  const TwinUser desktop = sides->signInAgain(a, "A desktop");
  report(desktop, "install-b");
  const Json good =
      Json{{"host", "2001:db8::1"}, {"port", 50123}, {"transport", "quic"}, {"route_class", "public_direct"}};
  Json eight = Json::array();
  for (int i = 0; i < 8; ++i) {
    Json endpoint = good;
    endpoint["port"] = 1024 + i;
    endpoint["route_class"] = i % 2 ? "user_relay" : "public_direct";
    eight.push_back(endpoint);
  }

  sides->rpcSame(a, "set_screen_access_default", Json{{"p_machine_installation_id", "install-b"}, {"p_enabled", true}});
  sides->rpcSame(a, "set_device_reachable_endpoints", Json{{"p_installation_id", "install-b"}, {"p_endpoints", eight}});
  // Another account's installation, an unknown one, and bad values.
  for (const Json& params : {Json{{"p_machine_installation_id", "install-b"}, {"p_enabled", "off"}},
                             Json{{"p_machine_installation_id", "install-b"}},
                             Json{{"p_machine_installation_id", "install-z"}, {"p_enabled", false}},
                             Json{{"p_machine_installation_id", ""}, {"p_enabled", false}}}) {
    SCOPED_TRACE(params.dump());
    sides->rpcSame(a, "set_screen_access_default", params);
  }
  sides->rpcSame(b, "set_screen_access_default", Json{{"p_machine_installation_id", "install-b"}, {"p_enabled", false}});
  sides->rpcSame(b, "set_device_reachable_endpoints",
                 Json{{"p_installation_id", "install-b"}, {"p_endpoints", Json::array()}});
  listsSame(a);

  const auto with = [&](const char* key, const Json& value) {
    Json endpoint = good;
    endpoint[key] = value;
    return Json::array({endpoint});
  };
  Json extraKey = Json::array({good});
  extraKey[0]["note"] = "x";
  Json missingKey = Json::array({good});
  missingKey[0].erase("transport");
  Json nine = eight;
  nine.push_back(good);
  struct Case {
    const char* name;
    Json endpoints;
  };
  // The details name what is wrong and where.
  const std::vector<Case> refused = {
      {"port below 1024", with("port", 1023)},
      {"port above 65535", with("port", 65536)},
      {"port as text", with("port", "50123")},
      {"port as a float", with("port", 50123.5)},
      {"port past 64 bits", with("port", Json::parse("18446744073709551615"))},
      {"host as a number", with("host", 1)},
      {"host of 254 bytes", with("host", std::string(254, 'h'))},
      {"empty host", with("host", "")},
      {"empty transport", with("transport", "")},
      {"unknown route class", with("route_class", "lan")},
      {"route class null", with("route_class", nullptr)},
      {"extra key", extraKey},
      {"missing key", missingKey},
      {"nine endpoints", nine},
      {"not a list", good},
      {"second entry not an object", Json::array({good, "host:50123"})},
  };
  for (const auto& testCase : refused) {
    SCOPED_TRACE(testCase.name);
    const Json reply = sides->rpcSame(
        a, "set_device_reachable_endpoints", Json{{"p_installation_id", "install-a"}, {"p_endpoints", testCase.endpoints}});
    EXPECT_EQ(reply["body"]["message"], "invalid reachable endpoints") << reply;
  }
  sides->rpcSame(a, "set_device_reachable_endpoints",
                 Json{{"p_installation_id", "install-a"}, {"p_endpoints", with("host", std::string(253, 'h'))}});
  // A report leaves what the endpoint editor wrote; null clears it.
  report(a, "install-a");
  sides->rpcSame(a, "set_device_reachable_endpoints", Json{{"p_installation_id", "install-b"}, {"p_endpoints", nullptr}});
  listsSame(a);
  listsSame(b);
}

// A code the account's address received, and guesses at it.
class DeviceCodeFunctions : public DeviceFunctions {
 protected:
  void SetUp() override {
    DeviceFunctions::SetUp();
    if (IsSkipped()) return;
    report(a, "install-a");
    desktop = sides->signInAgain(a, "A desktop");
    report(desktop, "install-b");
    report(b, "install-b");
  }

  // A fresh code: the local backend mails one a minute at most.
  std::string freshCode() {
    sides->local.advanceClock(61);
    return sides->mailReauthenticationCode(a);
  }

  Json gated(const TwinUser& as, const char* function, const std::string& target, const std::string& code) {
    return sides->rpcSame(as, function, Json{{"target_installation_id", target}, {"code", code}});
  }

  TwinUser desktop;
};

std::string deviceWrongCode(const std::string& code) { return code == "000000" ? "111111" : "000000"; }

TEST_F(DeviceCodeFunctions, refusals_that_need_no_code_spend_none) {
  const std::string code = freshCode();
  for (const char* function : {"logout_device", "retire_host"}) {
    for (const char* target : {"install-a", "install-z"}) {
      SCOPED_TRACE(std::string(function) + " " + target);
      EXPECT_EQ(gated(a, function, target, code)["body"]["ok"], false);
    }
    // B knows nothing of A's desktop, whatever code it has.
    EXPECT_EQ(gated(b, function, "install-a", code)["body"]["error"], "device_not_found");
    for (const Json& params : {Json{{"target_installation_id", "install-b"}},
                               Json{{"target_installation_id", "install-b"}, {"code", 123456}},
                               Json{{"target_installation_id", ""}, {"code", code}}}) {
      SCOPED_TRACE(params.dump());
      EXPECT_EQ(sides->rpcSame(a, function, params)["body"]["code"], "22023");
    }
  }
  // The code is still good after all of them.
  EXPECT_EQ(sides->rpcSame(a, "verify_reveal_code", Json{{"code", code}})["body"], true);
  listsSame(a);
  listsSame(b);
}

TEST_F(DeviceCodeFunctions, wrong_guesses_stay_counted_even_when_refused) {
  // Five wrong guesses spend the code: the right one comes too late.
  std::string code = freshCode();
  for (int guess = 0; guess < 5; ++guess) {
    sides->rpcSame(a, "verify_reveal_code", Json{{"code", deviceWrongCode(code)}});
  }
  sides->rpcSame(a, "verify_reveal_code", Json{{"code", code}});
  sides->rpcSame(a, "verify_reveal_code", Json{{"code", 123456}});

  // The same through the device actions, which answer {ok:false}.
  code = freshCode();
  for (int guess = 0; guess < 3; ++guess) gated(a, "logout_device", "install-b", deviceWrongCode(code));
  for (int guess = 0; guess < 2; ++guess) gated(a, "retire_host", "install-b", deviceWrongCode(code));
  EXPECT_EQ(gated(a, "logout_device", "install-b", code)["body"]["error"], "invalid_or_expired_code");
  listsSame(a);

  // A good code is spent by its use.
  code = freshCode();
  EXPECT_EQ(sides->rpcSame(a, "verify_reveal_code", Json{{"code", code}})["body"], true);
  sides->rpcSame(a, "verify_reveal_code", Json{{"code", code}});
}

TEST_F(DeviceCodeFunctions, logout_signs_the_other_device_out_until_it_signs_in_again) {
  EXPECT_EQ(gated(a, "logout_device", "install-b", freshCode())["body"], (Json{{"ok", true}}));
  listsSame(a);
  // Signed out, not removed: every request of its session is refused.
  report(desktop, "install-b");
  sides->rpcSame(desktop, "list_account_devices", Json::object());
  const TwinUser back = sides->signInAgain(a, "A desktop again");
  report(back, "install-b");
  listsSame(a);
  listsSame(b);
}

TEST_F(DeviceCodeFunctions, retire_removes_the_computer_its_recipients_and_projects_for_good) {
  for (const TwinUser* device : {static_cast<const TwinUser*>(&a), static_cast<const TwinUser*>(&desktop)}) {
    const std::string installation = device == &a ? "install-a" : "install-b";
    sides->rpcSame(*device, "register_device_seal_recipient",
                   Json{{"device_installation_id", installation},
                        {"seal_recipient_id", installation},
                        {"seal_public_key_b64", installation == "install-a"
                                                    ? "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWE="
                                                    : "YmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmI="},
                        {"seal_persistence", "persistent"}});
  }
  Json projects = Json::array();
  for (const auto& [id, machine] : {std::pair{"p-desk-1", "install-b"}, {"p-desk-2", "install-b"}, {"p-lap", "install-a"}}) {
    projects.push_back(Json{{"id", id}, {"machine_installation_id", machine}, {"version", 1}});
  }
  sides->same(sides->upsert(a, "projects", projects));
  sides->same(sides->upsert(b, "projects", Json{{"id", "p-bob"}, {"machine_installation_id", "install-b"}, {"version", 1}}));

  EXPECT_EQ(gated(a, "retire_host", "install-b", freshCode())["body"], (Json{{"ok", true}}));
  listsSame(a);
  sides->rpcSame(a, "list_device_seal_recipients", Json::object());
  sides->readSame(a, "projects");
  deviceStoredSame(*sides, a,
                   "SELECT installation_id, CASE WHEN retired_at IS NULL THEN 0 ELSE 1 END AS retired "
                   "FROM devices WHERE user_id = :user");

  // Its session is over, and a new sign-in on it learns it was retired.
  report(desktop, "install-b");
  const TwinUser again = sides->signInAgain(a, "A desktop again");
  EXPECT_EQ(report(again, "install-b")["body"]["message"], "device_retired");
  sides->rpcSame(again, "list_account_devices", Json::object());
  EXPECT_EQ(gated(a, "retire_host", "install-b", freshCode())["body"]["error"], "device_not_found");
  // B's device and project of the same installation id are untouched.
  listsSame(b);
  sides->readSame(b, "projects");
}

}  // namespace
}  // namespace vessa::backend_test
