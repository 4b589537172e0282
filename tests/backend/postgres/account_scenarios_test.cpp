// Account scenarios played on the local backend and on the hosted database
// side by side: the same requests give the same rows and answers.
#include <gtest/gtest.h>

#include "backend/rest_tables.h"
#include "backend/store.h"
#include "backend/support/side_by_side.h"

namespace vessa::backend_test {
namespace {

using AccountScenarios = TwoUsersSideBySide;

TEST_F(AccountScenarios, projects_and_navigation_are_written_and_read_alike_and_only_by_their_owner) {
  // A new account has its profile and nothing else.
  sides->readSame(a, "profiles");
  sides->readSame(a, "projects");

  const Json project = {{"id", "p-1"},          {"machine_installation_id", "inst-a"},
                        {"sealed_meta", {{"v", 1}, {"c", "sealed"}}},
                        {"sealed_key_version", 2}, {"pin_rank", 1.5},
                        {"version", 3},           {"created_at", "2025-04-01T10:00:00Z"}};
  sides->same(sides->upsert(a, "projects", project));
  Json moved = project;
  moved["pin_rank"] = 0.5;
  moved["version"] = 4;
  sides->same(sides->upsert(a, "projects", moved));
  sides->readSame(a, "projects");

  sides->same(sides->upsert(a, "navigation_project_states",
                            Json{{"project_id", "p-1"}, {"selected_session_kind", "agent"},
                                 {"selected_session_id", "s-1"}, {"origin_installation_id", "inst-a"}}));
  sides->same(sides->upsert(a, "navigation_project_states",
                            Json{{"project_id", "p-1"}, {"selected_session_kind", "tmux"},
                                 {"selected_session_id", "s-2"}, {"origin_installation_id", "inst-b"}}));
  sides->readSame(a, "navigation_project_states");

  sides->same(sides->patch(a, "profiles", Json{{"id", "<user A>"}},
                           Json{{"active_nav_item_kind", "project"}, {"active_project_id", "p-1"},
                                {"nav_origin_installation_id", "inst-a"}}));
  sides->readSame(a, "profiles");

  // B sees none of it, and cannot write over A's project.
  sides->readSame(b, "projects");
  sides->readSame(b, "navigation_project_states");
  Json stolen = project;
  stolen["user_id"] = a.localUserId;
  sides->same(sides->upsert(b, "projects", stolen));
  sides->same(sides->patch(b, "profiles", Json{{"id", "<user A>"}}, Json{{"active_project_id", "p-9"}}));
  sides->readSame(a, "projects");
  sides->readSame(a, "profiles");
}

TEST_F(AccountScenarios, the_other_devices_hear_the_same_change_notices) {
  const TwinUser laptop = sides->signInAgain(a, "A laptop");
  sides->listen(a);
  sides->listen(b);

  sides->same(sides->patch(laptop, "profiles", Json{{"id", "<user A>"}},
                           Json{{"active_nav_item_kind", "project"}, {"active_project_id", "p-1"},
                                {"nav_origin_installation_id", "inst-laptop"}}));
  sides->same(sides->upsert(laptop, "navigation_project_states",
                            Json{{"project_id", "p-1"}, {"selected_session_kind", "agent"},
                                 {"selected_session_id", "s-1"}, {"origin_installation_id", "inst-laptop"}}));
  sides->same(sides->upsert(laptop, "projects",
                            Json::array({Json{{"id", "p-1"}, {"version", 1}}, Json{{"id", "p-2"}, {"version", 1}}})));
  sides->same(sides->upsert(laptop, "new_session_defaults", Json{{"payload", {{"agent", "claude"}}}, {"version", 1}}));
  const Json heard = sides->noticesSame(a);
  EXPECT_EQ(heard.size(), 4u) << heard.dump(1);

  // A refused write tells nobody anything; nor does another account's.
  sides->same(sides->patch(laptop, "profiles", Json{{"id", "<user A>"}}, Json{{"no_such_column", 1}}));
  EXPECT_EQ(sides->noticesSame(a), Json::array());
  EXPECT_EQ(sides->noticesSame(b), Json::array());
}

TEST_F(AccountScenarios, another_users_rows_are_refused_alike_whatever_the_write_names) {
  const Json project = {{"id", "shared-id"}, {"version", 3}, {"machine_installation_id", "ma"}};
  sides->same(sides->upsert(a, "projects", project));
  sides->same(sides->upsert(a, "navigation_project_states", Json{{"project_id", "shared-id"}}));
  sides->same(sides->upsert(a, "new_session_defaults", Json{{"payload", {{"agent", "a"}}}, {"version", 1}}));

  struct Attempt {
    const char* name;
    const char* table;
    Json rows;
  };
  const std::vector<Attempt> attempts = {
      {"takes over her project id", "projects", Json{{"id", "shared-id"}, {"machine_installation_id", "mb"}}},
      {"claims her user id", "projects", Json{{"id", "bobs-own"}, {"user_id", "<user A>"}}},
      {"claims her navigation state", "navigation_project_states",
       Json{{"user_id", "<user A>"}, {"project_id", "shared-id"}}},
      {"claims her session defaults", "new_session_defaults", Json{{"user_id", "<user A>"}, {"version", 9}}},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.name);
    // Labels stand for each side's own id of the user, in rows as in matches.
    Json localRows = attempt.rows;
    Json hostedRows = attempt.rows;
    if (localRows.contains("user_id")) {
      localRows["user_id"] = a.localUserId;
      hostedRows["user_id"] = a.hosted.id;
    }
    TwinReply reply;
    reply.local = sides->normalised(Json{{"ok", false}});
    const HttpReply local = sides->local.call("POST", std::string("/rest/v1/") + attempt.table, localRows, b.localToken,
                                              {{"Prefer", "resolution=merge-duplicates,return=representation"}});
    const GatewayReply hosted = sides->hosted.upsert(b.hosted, attempt.table, hostedRows);
    EXPECT_EQ(local.status, 403) << local.body;
    EXPECT_FALSE(hosted.ok()) << hosted.body;
    EXPECT_EQ(hosted.body["code"], "42501") << hosted.body;
    EXPECT_EQ(local.json()["code"], "42501");
  }
  // Her profile matches nothing of his.
  EXPECT_EQ(sides->same(sides->patch(b, "profiles", Json{{"id", "<user A>"}},
                                     Json{{"active_profile_section", "hijacked"}}))["body"],
            Json::array());

  // Nothing of hers changed, and he reads none of it.
  for (const char* table : {"projects", "navigation_project_states", "new_session_defaults", "profiles"}) {
    sides->readSame(a, table);
    sides->readSame(b, table);
  }
}

// What only the hosted side can be asked: a caller who is not signed in
// reaches no table, and a signed-in one deletes from none, reads only the
// client tables, and sees none of another user's rows there.
TEST_F(AccountScenarios, the_hosted_database_keeps_every_table_closed_beyond_the_clients_reach) {
  sides->same(sides->upsert(a, "projects", Json{{"id", "p-a"}, {"version", 1}}));
  sides->same(sides->upsert(a, "navigation_project_states", Json{{"project_id", "p-a"}}));
  sides->rpc(a, "report_device", Json{{"device_installation_id", "inst-a"}, {"device_platform", "linux"}});

  const Json tables = sides->hosted.query(
      "SELECT jsonb_agg(tablename ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public';");
  for (const Json& name : tables) {
    const std::string table = name.get<std::string>();
    SCOPED_TRACE(table);
    const backend::RestTable* rest = backend::findRestTable(table);
    EXPECT_FALSE(sides->hosted.attempt(std::nullopt, "SELECT count(*) FROM public." + table).ok);
    EXPECT_FALSE(sides->hosted.attempt(b.hosted, "WITH gone AS (DELETE FROM public." + table +
                                                     " RETURNING 1) SELECT count(*) FROM gone").ok);
    const PsqlResult read = sides->hosted.attempt(
        b.hosted, "SELECT count(*) FROM public." + table +
                      (rest != nullptr && !rest->ownerColumn.empty()
                           ? " WHERE " + std::string(rest->ownerColumn) + " <> auth.uid()"
                           : std::string()));
    if (rest == nullptr) {
      EXPECT_FALSE(read.ok) << read.out;
    } else {
      ASSERT_TRUE(read.ok) << read.err;
      EXPECT_EQ(read.out, "0\n") << "another user's rows are visible";
    }
  }
}

// One account's life on two devices each, every step played on both sides:
// the device registry, synced pins, stars, ideas and drafts with their
// version checks, the hidden-session reveal, and a device signed out by
// another; the other user touches none of it, and the account's other device
// hears the same notices.
TEST_F(AccountScenarios, two_users_with_two_devices_each_live_the_same_account_on_both_backends) {
  const TwinUser a2 = sides->signInAgain(a, "A desktop");
  const TwinUser b2 = sides->signInAgain(b, "B desktop");
  sides->listen(a);
  const auto device = [](const std::string& installation) {
    return Json{{"device_installation_id", installation}, {"device_platform", "linux"}, {"device_name", "Desk"},
                {"device_can_host", true}, {"device_ssh_username", "dev"}, {"device_ssh_port", 22},
                {"device_app_build", 300}, {"device_setup_state", {{"tmux", "ready"}}}};
  };
  // A's laptop is also A's first sign-in, which listens.
  sides->rpcSame(a, "report_device", device("inst-a1"));
  sides->rpcSame(a2, "report_device", device("inst-a2"));
  sides->rpcSame(b, "report_device", device("inst-b1"));
  sides->rpcSame(b2, "report_device", device("inst-b2"));
  sides->rpcSame(a2, "set_screen_access_default", Json{{"p_machine_installation_id", "inst-a1"}, {"p_enabled", true}});
  sides->rpcSame(a, "set_device_reachable_endpoints",
                 Json{{"p_installation_id", "inst-a1"},
                      {"p_endpoints", Json::array({Json{{"host", "203.0.113.7"}, {"port", 4433}, {"transport", "quic"},
                                                        {"route_class", "public_direct"}}})}});
  EXPECT_EQ(sides->rpcSame(a2, "list_account_devices", Json::object())["body"].size(), 2u);
  sides->rpcSame(a2, "list_account_devices_downlink", Json{{"p_since", "2025-01-01T00:00:00Z"}});
  // B's calls about A's devices find none.
  sides->rpcSame(b, "set_screen_access_default", Json{{"p_machine_installation_id", "inst-a1"}, {"p_enabled", false}});
  EXPECT_EQ(sides->rpcSame(b, "list_account_devices", Json::object())["body"].size(), 2u);

  // Stars settle by the devices' clocks: the older change arriving late is
  // no change.
  const auto star = [](const std::string& at, bool starred) {
    return Json{{"p_project_id", "p-1"}, {"p_session_kind", "agent"}, {"p_session_id", "s-1"},
                {"p_host_id", "inst-a1"}, {"p_agent", "claude"}, {"p_starred", starred},
                {"p_list_role", starred ? "starred" : "none"}, {"p_done", false}, {"p_hidden", false},
                {"p_starred_at", at}};
  };
  sides->rpcSame(a, "upsert_starred_session", star("2025-03-01T10:00:05Z", true));
  sides->rpcSame(a2, "upsert_starred_session", star("2025-03-01T10:00:01Z", false));
  sides->readSame(a2, "starred_sessions");

  // Pinned paths the same way; pinned links by version.
  sides->rpcSame(a2, "upsert_pinned_path",
                 Json{{"p_id", "pin-1"}, {"p_project_id", "p-1"}, {"p_host_id", "inst-a1"}, {"p_scope", "project"},
                      {"p_is_dir", true}, {"p_sealed_meta", "sealed"}, {"p_sealed_key_version", 1}, {"p_pin_rank", 2.5},
                      {"p_pinned_at", "2025-03-01T11:00:00Z"}});
  sides->readSame(a, "pinned_paths");
  const auto link = [](int expected) {
    return Json{{"p_id", "link-1"}, {"p_expected_version", expected}, {"p_recipient_epoch", 0},
                {"p_origin_installation_id", "inst-a1"},
                {"p_content_sealed", {{"v", 1}, {"c", "link"}, {"rev", expected + 1}, {"epoch", 0}}}};
  };
  sides->rpcSame(a, "upsert_pinned_link", link(0));
  sides->rpcSame(a2, "upsert_pinned_link", link(0));
  sides->rpcSame(a2, "delete_pinned_link", Json{{"p_id", "link-1"}, {"p_expected_version", 1},
                                                {"p_recipient_epoch", 0}, {"p_origin_installation_id", "inst-a2"}});
  sides->readSame(a, "pinned_links");

  // Ideas and drafts are compare-and-swap: the device behind is told so.
  const auto idea = [](int expected, const std::string& text) {
    return Json{{"p_id", "idea-1"}, {"p_project_id", "p-1"}, {"p_content_sealed", {{"v", 1}, {"c", text}}},
                {"p_sealed_key_version", 1}, {"p_origin_installation_id", "inst-a1"},
                {"p_expected_version", expected}, {"p_created_at", "2025-03-02T09:00:00Z"}};
  };
  sides->rpcSame(a, "upsert_idea", idea(0, "first"));
  EXPECT_EQ(sides->rpcSame(a2, "upsert_idea", idea(0, "stale"))["body"]["code"], "40001");
  sides->rpcSame(a2, "upsert_idea", idea(1, "second"));
  // B's idea of the same id is B's own.
  sides->rpcSame(b, "upsert_idea", idea(0, "bob's"));
  sides->readSame(a, "ideas");
  sides->readSame(b, "ideas");
  const auto draft = [](int expected, const std::string& mutation) {
    return Json{{"p_machine_id", "inst-a1"}, {"p_draft_key", "p-1/agent/s-1"},
                {"p_content_sealed", {{"v", 1}, {"c", mutation}}}, {"p_sealed_key_version", 1},
                {"p_origin_installation_id", "inst-a2"}, {"p_expected_version", expected}, {"p_mutation_id", mutation}};
  };
  sides->rpcSame(a2, "put_composer_draft", draft(0, "m1"));
  sides->rpcSame(a2, "put_composer_draft", draft(0, "m1"));
  EXPECT_EQ(sides->rpcSame(a, "put_composer_draft", draft(0, "m2"))["body"]["status"], "conflict");
  sides->readSame(a, "composer_drafts");
  sides->readSame(b, "composer_drafts");

  // The hidden sessions open with a mailed code, once.
  const std::string code = sides->mailReauthenticationCode(a);
  const std::string wrong = code == "000000" ? "000001" : "000000";
  EXPECT_FALSE(sides->rpcSame(a, "verify_reveal_code", Json{{"code", wrong}})["ok"]);
  EXPECT_EQ(sides->rpcSame(a, "verify_reveal_code", Json{{"code", code}})["body"], true);
  EXPECT_FALSE(sides->rpcSame(a, "verify_reveal_code", Json{{"code", code}})["ok"]) << "a code opens them once";

  // The laptop signs the desktop out with a fresh code; the desktop's next
  // call is refused, and the list shows its session gone.
  const std::string logoutCode = sides->mailReauthenticationCode(a);
  sides->rpcSame(a, "logout_device", Json{{"target_installation_id", "inst-a2"}, {"code", logoutCode}});
  EXPECT_EQ(sides->rpcSame(a2, "list_account_devices", Json::object())["body"]["message"], "session_revoked");
  sides->rpcSame(a, "list_account_devices", Json::object());

  EXPECT_GT(sides->noticesSame(a).size(), 5u);
  for (const char* table : {"starred_sessions", "pinned_paths", "pinned_links", "ideas", "composer_drafts"}) {
    sides->readSame(b2, table);
  }
}

// The pairing function's answers: {status, body} on each side, the local
// one from its route, the hosted one from the database work the deployment's
// function does with the service role.
struct PairingAnswers {
  Json local;
  Json hosted;
};

Json localPairing(const SideBySide& sides, const Json& body, const std::string& bearer) {
  const HttpReply reply = sides.local.call("POST", "/functions/v1/vessa_link-pairing", body, bearer);
  return Json{{"status", reply.status}, {"body", reply.json()}};
}

TEST_F(AccountScenarios, pairing_codes_pair_once_expire_and_lock_out_a_guesser_alike) {
  const auto issue = [&](const std::string& carrier) {
    const Json local = localPairing(*sides, Json{{"action", "issue"}, {"carrier", carrier}}, a.localToken);
    const std::string code = local["body"].value("code", "");
    const Json hosted = sides->hosted.query("SELECT vessa_private.issue_pairing_code('" + a.hosted.id + "', '" +
                                            carrier + "', '" + code + "');");
    EXPECT_TRUE(hosted.value("issued", false)) << hosted;
    EXPECT_EQ(sides->normalised(hosted["body"]), sides->normalised(local["body"]));
    EXPECT_EQ(hosted["status"], local["status"]);
    return code;
  };
  const auto consume = [&](const std::string& installation, const std::string& code) {
    const Json local = localPairing(
        *sides, Json{{"action", "consume"}, {"installation_id", installation}, {"code", code}},
        sides->local.publishableKey());
    const Json hosted = sides->hosted.query("SELECT vessa_private.consume_pairing_code('" + installation + "', '" +
                                            code + "');");
    EXPECT_EQ(hosted["status"], local["status"]) << installation << " " << code;
    if (local["status"] == 200) {
      // The local function signs the device in; the hosted one names the
      // user the deployment's function asks the auth service to sign in.
      EXPECT_TRUE(local["body"].contains("token_hash"));
      EXPECT_EQ(hosted["user_id"], a.hosted.id);
    } else {
      EXPECT_EQ(hosted["body"], local["body"]);
    }
    return local["status"].get<int>();
  };

  const std::string code = issue("screen");
  const std::string wrong = code == "000000" ? "000001" : "000000";
  EXPECT_EQ(consume("inst-phone", wrong), 404);
  EXPECT_EQ(consume("inst-phone", "12345"), 400);
  EXPECT_EQ(consume("", code), 400);
  EXPECT_EQ(consume("inst-phone", code), 200);
  EXPECT_EQ(consume("inst-tablet", code), 404) << "a code pairs once";

  // The fifth wrong guess of an installation locks it out, even from a
  // right code; another installation still pairs.
  const std::string mailed = issue("email");
  for (int guess = 0; guess < 4; ++guess) EXPECT_EQ(consume("inst-phone", "99999999" + std::to_string(guess)), 404);
  EXPECT_EQ(consume("inst-phone", mailed), 429);
  EXPECT_EQ(consume("inst-laptop", mailed), 200);

  // A code past its lifetime is refused as expired.
  const std::string late = issue("qr");
  sides->local.advanceClock(11 * 60);
  sides->hosted.query("UPDATE public.pairing_codes SET expires_at = clock_timestamp() - interval '1 second' "
                      "WHERE consumed_at IS NULL;");
  EXPECT_EQ(consume("inst-desk", late), 410);
}

// Deleting an account deletes every row of it on both sides and nothing of
// anyone else's.
TEST_F(AccountScenarios, a_deleted_account_leaves_no_row_behind_and_the_others_keep_theirs) {
  for (const TwinUser* user : {&a, &b}) {
    sides->same(sides->upsert(*user, "projects", Json{{"id", "p-" + user->label}, {"version", 1}}));
    sides->same(sides->upsert(*user, "navigation_project_states", Json{{"project_id", "p-" + user->label}}));
    sides->same(sides->upsert(*user, "new_session_defaults", Json{{"payload", {{"agent", "a"}}}, {"version", 1}}));
    sides->rpc(*user, "report_device", Json{{"device_installation_id", "inst-" + user->label},
                                            {"device_platform", "linux"}});
    sides->rpc(*user, "log_client_events", Json{{"events", Json::array({Json{{"name", "opened"}}})}});
  }

  const std::string code = sides->mailReauthenticationCode(a);
  const HttpReply deleted =
      sides->local.call("POST", "/functions/v1/vessa_link-account-deletion", Json{{"code", code}}, a.localToken);
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  // The deployment's function asks the auth service to delete the user.
  sides->hosted.query("DELETE FROM auth.users WHERE id = '" + a.hosted.id + "';");

  backend::SqliteBackendStore store(sides->local.dataDir() / "backend.sqlite3", backend::StoreAccess::readOnly);
  Json owned = sides->hosted.query(
      "SELECT jsonb_agg(jsonb_build_object('table', c.table_name, 'owner', c.column_name) ORDER BY c.table_name) "
      "FROM information_schema.columns c WHERE c.table_schema = 'public' AND c.column_name = 'user_id';");
  owned.push_back(Json{{"table", "profiles"}, {"owner", "id"}});
  for (const Json& entry : owned) {
    const std::string table = entry["table"].get<std::string>();
    const std::string owner = entry["owner"].get<std::string>();
    SCOPED_TRACE(table);
    for (const TwinUser* user : {&a, &b}) {
      const auto local = store.selectOne("SELECT COUNT(*) AS n FROM " + table + " WHERE " + owner + " = ?",
                                         {user->localUserId});
      const Json hosted = sides->hosted.query("SELECT to_jsonb(count(*)) FROM public." + table + " WHERE " + owner +
                                              " = '" + user->hosted.id + "';");
      EXPECT_EQ(hosted.get<std::int64_t>(), backend::integerOf(*local, "n").value_or(-1)) << user->label;
      if (user == &a) EXPECT_EQ(hosted.get<std::int64_t>(), 0);
    }
  }
  // B's account is whole on both sides.
  for (const char* table : {"projects", "navigation_project_states", "new_session_defaults", "profiles"}) {
    EXPECT_EQ(sides->readSame(b, table)["body"].size(), 1u) << table;
  }
}

}  // namespace
}  // namespace vessa::backend_test
