/*
 * Plays two signed-in devices of one account against a backend and checks what the local database
 * holds after each upload, acknowledgement and incoming row. The helpers write server rows through
 * one device's client, and activeNavigationOf and projectNavigationOf turn such rows into the
 * structs that the database applies. The steps of a test build on one another: a revision taken
 * from a local write is acknowledged later, and the versions expected further down count the
 * server writes made before. The laptop is just a second client that changes server rows; the
 * local state under test acts as the installation "desk".
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "database/app_database.h"
#include "database/row_queries.h"
#include "state/sync/account_rows_fixture.h"

namespace vessa {
namespace {

using test::jsonColumnText;
using test::serverTime;

// Navigation and projects against the backend's own rows: the profile row a
// PATCH counts up, navigation rows an upsert counts up, and project rows
// whose versions and creation times are the uploading device's.
class NavigationRowsFromBackendTest : public test::AccountRowsTest {
 protected:
  // Hands back the row as the server left it, so the caller can read the nav_version it was given.
  // The request carries no expected version, so the last writer wins on the server.
  Json patchNavigation(SupabaseClient& device, Json fields) {
    return restWrite(device, "PATCH", "profiles?id=eq." + userId_, std::move(fields)).at(0);
  }
  // The conflict target makes a second write for the same project update the one row. Columns left
  // out of the body keep their server values, while a null in the body clears them; the project
  // navigation test depends on both.
  Json putProjectNavigation(SupabaseClient& device, Json fields) {
    return restWrite(device, "POST", "navigation_project_states?on_conflict=user_id,project_id", std::move(fields))
        .at(0);
  }
  // The rows carry their own version numbers, chosen by the calling test, so a version here is
  // what the device claims and not a count kept by the server.
  void putProjects(SupabaseClient& device, Json rows) { restWrite(device, "POST", "projects", std::move(rows)); }
  // Merges the whole listing on behalf of the installation "desk". The device passed in decides
  // which client reads the rows, not whose database receives them.
  void mergeProjects(SupabaseClient& device) {
    run(database().mergeCloudProjects(userId_, serverRows(device, "projects"), std::nullopt, "desk"));
  }
  Project storedProject(const std::string& id) { return run(database().projectRowUnscoped(id)).value(); }
};

RemoteActiveNavigation activeNavigationOf(const Json& row) {
  const JsonObjectReader fields(row, "profiles");
  RemoteActiveNavigation remote;
  remote.profileId = fields.requireString("id");
  remote.itemKind = fields.optionalString("active_nav_item_kind");
  remote.projectId = fields.optionalString("active_project_id");
  // A null section reads as "devices", so the struct carries a section even for a profile that has
  // none.
  remote.profileSection = fields.optionalString("active_profile_section").value_or("devices");
  remote.originInstallationId = fields.optionalString("nav_origin_installation_id");
  remote.updatedAt = serverTime(fields, "nav_updated_at");
  remote.version = fields.requireInt("nav_version");
  return remote;
}

RemoteProjectNavigation projectNavigationOf(const Json& row) {
  const JsonObjectReader fields(row, "navigation_project_states");
  RemoteProjectNavigation remote;
  remote.profileId = fields.requireString("user_id");
  remote.projectId = fields.requireString("project_id");
  remote.sessionKind = fields.optionalString("selected_session_kind");
  remote.sessionId = fields.optionalString("selected_session_id");
  // A row without this column leaves the field at its default, while a row that carries it as null
  // assigns an empty value. Reading it unconditionally would blur the two cases.
  if (fields.has("creating_session_idea_id")) {
    remote.creatingSessionIdeaId = fields.optionalString("creating_session_idea_id");
  }
  // Taken from the row itself and kept as JSON text, which is the form the local state stores; the
  // tests parse it again before comparing.
  remote.fileBrowserState = jsonColumnText(row, "file_browser_state");
  remote.originInstallationId = fields.optionalString("origin_installation_id");
  remote.updatedAt = serverTime(fields, "updated_at");
  remote.version = fields.requireInt("version");
  return remote;
}

TEST_F(NavigationRowsFromBackendTest, the_active_navigation_follows_the_profile_row_as_the_backend_counts_it) {
  auto desk = signedInDevice();
  const std::string& user = userId_;
  const auto first = run(database().setActiveNavigation(user, "profile", std::nullopt, "settings", "desk", true));
  const Json uploaded = patchNavigation(*desk, Json{{"active_nav_item_kind", "profile"},
                                                    {"active_project_id", nullptr},
                                                    {"active_profile_section", "settings"},
                                                    {"nav_origin_installation_id", "desk"}});
  // The user opens another section before the answer arrives.
  const auto second = run(database().setProfileNavigation(user, "hosts", "desk", true));
  // This answers the first revision while the row already stands at the second. It may record the
  // server's version, but clearing the pending flag here would leave "hosts" without an upload.
  run(database().acknowledgeActiveNavigation(user, first.revision, uploaded.at("nav_version").get<std::int64_t>()));
  auto stored = run(database().activeNavigationState(user)).value();
  EXPECT_TRUE(stored.localPendingSync) << "the section opened during the upload";
  EXPECT_EQ(stored.navVersion, 1);
  EXPECT_EQ(run(database().markActiveNavigationSyncFailed(user, first.revision, "late failure")), 0)
      << "a failure of an upload the row has moved past";

  // The laptop writes a section meanwhile; the pending one here wins.
  auto laptop = signedInDevice();
  // Moves the server to version 2, while the desk has acknowledged version 1. That makes the next
  // row newer than the local one, so the pending flag is what has to hold it back.
  patchNavigation(*laptop, Json{{"active_profile_section", "devices"}, {"nav_origin_installation_id", "laptop"}});
  EXPECT_FALSE(run(database().applyRemoteActiveNavigation(activeNavigationOf(serverRow(*desk, "profiles")))))
      << "a newer server row meets the pending section";
  EXPECT_EQ(run(database().activeNavigationState(user))->activeProfileSection, "hosts");

  // Overwrites the laptop's "devices" on the server and gets version 3, although the desk did not
  // take version 2.
  const Json settled =
      patchNavigation(*desk, Json{{"active_profile_section", "hosts"}, {"nav_origin_installation_id", "desk"}});
  // Nothing changed locally since the second revision, so this acknowledgement settles the row,
  // unlike the first one.
  run(database().acknowledgeActiveNavigation(user, second.revision, settled.at("nav_version").get<std::int64_t>()));
  // Kept beyond the next check: once version 4 is stored, this same version 3 row serves as the
  // outdated one.
  const Json echo = serverRow(*desk, "profiles");
  EXPECT_FALSE(run(database().applyRemoteActiveNavigation(activeNavigationOf(echo)))) << "its own upload";
  stored = run(database().activeNavigationState(user)).value();
  EXPECT_FALSE(stored.localPendingSync);
  EXPECT_EQ(stored.navVersion, 3);

  // The laptop opens a project of its own that this device has not merged yet.
  putProjects(*laptop,
              Json::array({Json{{"id", "laptop-api"}, {"machine_installation_id", "laptop"}, {"version", 1}}}));
  const Json opened = patchNavigation(*laptop, Json{{"active_nav_item_kind", "project"},
                                                    {"active_project_id", "laptop-api"},
                                                    {"nav_origin_installation_id", "laptop"}});
  // Version 4 is newer than the stored 3 and nothing is pending, so the unknown project is the
  // sole reason to refuse. The refusal must leave version 3 in place, or the same row could not be
  // applied after the merge below.
  EXPECT_FALSE(run(database().applyRemoteActiveNavigation(activeNavigationOf(opened))))
      << "a project this device does not know";
  // The project has to be merged before its navigation row is offered again; the other order
  // repeats the refusal above.
  mergeProjects(*desk);
  ASSERT_TRUE(run(database().applyRemoteActiveNavigation(activeNavigationOf(serverRow(*desk, "profiles")))));
  stored = run(database().activeNavigationState(user)).value();
  EXPECT_EQ(stored.activeNavItemKind, "project");
  EXPECT_EQ(stored.activeProjectId, "laptop-api");
  // The laptop's patch did not name the section, so the server row still holds the "hosts"
  // uploaded by the desk.
  EXPECT_EQ(stored.activeProfileSection, "hosts");
  EXPECT_EQ(stored.navOriginInstallationId, "laptop");
  EXPECT_EQ(stored.navVersion, 4);
  EXPECT_TRUE(sameStoredInstant(stored.navUpdatedAt, serverTime(JsonObjectReader(opened), "nav_updated_at")));
  // Stored is version 4. This row is also 4 and the echo below is 3, and both are refused: a row
  // has to be strictly newer to be applied.
  EXPECT_FALSE(run(database().applyRemoteActiveNavigation(activeNavigationOf(opened)))) << "the same version again";
  EXPECT_FALSE(run(database().applyRemoteActiveNavigation(activeNavigationOf(echo)))) << "an older version";
  EXPECT_EQ(run(database().activeNavigationState(user))->activeProjectId, "laptop-api");
}

TEST_F(NavigationRowsFromBackendTest, project_navigation_rows_take_the_backends_versions_and_nulls) {
  auto desk = signedInDevice();
  const std::string& user = userId_;
  // This test adds no project "api", yet the rows for it are stored and applied. The check for a
  // known project seen with the active navigation does not hold these rows back.
  const auto first = run(database().setProjectNavigation(user, "api", "agent", "s1", "desk", true));
  const Json uploaded = putProjectNavigation(*desk, Json{{"project_id", "api"},
                                                         {"selected_session_kind", "agent"},
                                                         {"selected_session_id", "s1"},
                                                         {"origin_installation_id", "desk"}});
  const auto second = run(database().setProjectNavigation(user, "api", "agent", "s2", "desk", true));
  // The version goes up to the server's, but the row stays pending because "s2" replaced "s1"
  // after the upload was built.
  run(database().acknowledgeProjectNavigation(user, "api", first.revision, uploaded.at("version").get<std::int64_t>()));
  EXPECT_TRUE(run(database().projectNavigationState(user, "api"))->localPendingSync);

  // The laptop writes over it; the pending session here wins until uploaded.
  auto laptop = signedInDevice();
  const Json fileBrowser{{"path", "/srv/api"}, {"sort", "name"}, {"hidden", false}};
  const Json theirs = putProjectNavigation(*laptop, Json{{"project_id", "api"},
                                                         {"selected_session_kind", "tmux"},
                                                         {"selected_session_id", "main"},
                                                         {"creating_session_idea_id", "idea-1"},
                                                         {"file_browser_state", fileBrowser},
                                                         {"origin_installation_id", "laptop"}});
  // The laptop's write is the second on this row and the desk acknowledged the first, so the
  // version alone would let it in. The pending "s2" keeps it out.
  EXPECT_FALSE(run(database().applyRemoteProjectNavigation(projectNavigationOf(theirs))));
  EXPECT_EQ(run(database().projectNavigationState(user, "api"))->selectedSessionId, "s2");

  // Leaves out the idea marker and the file browser state, so the laptop's values for them stay on
  // the server beneath the desk's session. The desk does not learn of them yet, since it refuses
  // its own upload below.
  const Json settled = putProjectNavigation(*desk, Json{{"project_id", "api"},
                                                        {"selected_session_kind", "agent"},
                                                        {"selected_session_id", "s2"},
                                                        {"origin_installation_id", "desk"}});
  run(database().acknowledgeProjectNavigation(user, "api", second.revision, settled.at("version").get<std::int64_t>()));
  EXPECT_FALSE(run(database().applyRemoteProjectNavigation(projectNavigationOf(settled)))) << "its own upload";
  EXPECT_FALSE(run(database().applyRemoteProjectNavigation(projectNavigationOf(theirs)))) << "an older version";

  // The fourth write to the row. It again leaves out the two columns the laptop filled earlier, so
  // the listed row combines values from two of its writes.
  const Json later = putProjectNavigation(*laptop, Json{{"project_id", "api"},
                                                        {"selected_session_kind", "tmux"},
                                                        {"selected_session_id", "main"},
                                                        {"origin_installation_id", "laptop"}});
  // Read back as a listing through the desk's client, which checks that a listed row converts as
  // well as the answer to a write does.
  const Json listed = serverRow(*desk, "navigation_project_states");
  ASSERT_TRUE(run(database().applyRemoteProjectNavigation(projectNavigationOf(listed))));
  auto stored = run(database().projectNavigationState(user, "api")).value();
  EXPECT_EQ(stored.selectedSessionKind, "tmux");
  EXPECT_EQ(stored.selectedSessionId, "main");
  EXPECT_EQ(stored.creatingSessionIdeaId, "idea-1") << "kept on the server since the laptop's first write";
  ASSERT_TRUE(stored.fileBrowserState.has_value());
  // The stored value is text, so it is parsed first; key order and spacing then do not matter.
  EXPECT_EQ(parseJson(*stored.fileBrowserState), fileBrowser);
  EXPECT_EQ(stored.version, later.at("version").get<std::int64_t>());
  EXPECT_FALSE(stored.localPendingSync);

  // The nulls are written out on purpose. With the keys left out, as in the write before, "idea-1"
  // and the file browser state would have survived.
  const Json cleared = putProjectNavigation(*laptop, Json{{"project_id", "api"},
                                                          {"selected_session_kind", nullptr},
                                                          {"selected_session_id", nullptr},
                                                          {"creating_session_idea_id", nullptr},
                                                          {"file_browser_state", nullptr}});
  ASSERT_TRUE(run(database().applyRemoteProjectNavigation(projectNavigationOf(cleared))));
  stored = run(database().projectNavigationState(user, "api")).value();
  EXPECT_EQ(stored.selectedSessionId, std::nullopt);
  EXPECT_EQ(stored.creatingSessionIdeaId, std::nullopt) << "a marker the server row carries as null";
  EXPECT_EQ(stored.fileBrowserState, std::nullopt);
}

TEST_F(NavigationRowsFromBackendTest, cloud_projects_merge_as_the_backend_lists_them) {
  auto desk = signedInDevice();
  auto laptop = signedInDevice();
  // The laptop's own times: a fraction of a second, another zone; a whole
  // rank the backend keeps as a real number.
  const Json sealed{{"n", "nonce"}, {"c", "api on the laptop"}};
  // Several values differ from the form the local row uses: the key version is a string, the rank
  // a whole number, and the time has an offset and a fraction. The merge has to convert all of
  // them.
  putProjects(*laptop, Json::array({Json{{"id", "laptop-api"},
                                         {"machine_installation_id", "laptop"},
                                         {"sealed_meta", sealed},
                                         {"sealed_key_version", "1"},
                                         {"pin_rank", 2},
                                         {"version", 1},
                                         {"created_at", "2026-12-18T09:15:30.750+02:00"}}}));
  mergeProjects(*desk);
  auto stored = storedProject("laptop-api");
  EXPECT_EQ(stored.userId, userId_);
  EXPECT_EQ(stored.machineId, "laptop");
  EXPECT_EQ(stored.version, 1);
  EXPECT_EQ(stored.pinRank, 2.0);
  EXPECT_EQ(stored.sealedKeyVersion, 1);
  ASSERT_TRUE(stored.sealedMeta.has_value());
  EXPECT_EQ(parseJson(*stored.sealedMeta), sealed);
  // 09:15:30.750 at +02:00 is 07:15:30.750 in UTC. Whole seconds are compared, so the check does
  // not depend on whether the .750 is kept.
  EXPECT_EQ(stored.createdAt.secondsSinceEpoch(), Instant::parseIso8601("2026-12-18T07:15:30Z")->secondsSinceEpoch());
  // The merge brings the sealed content but not the opened name and path, so the project counts as
  // locked until the next call supplies them.
  EXPECT_EQ(run(database().lockedSealedProjects(userId_)).size(), 1u);
  run(database().hydrateRemoteProjectSemantics("laptop-api", "laptop", "api", "/srv/api"));
  const auto opened = storedProject("laptop-api");
  mergeProjects(*desk);
  // The whole row is compared, because merging version 1 again must not wipe the name and path
  // that were just filled in; the server row does not carry them in the open.
  EXPECT_EQ(storedProject("laptop-api"), opened) << "the same page again";

  // This computer's own project comes back from the server as uploaded.
  const auto own = run(database().upsertProject(ProjectConfig{"", "notes", "local", "/home/me/notes"}, userId_, true));
  const auto ownRow = storedProject(own.id);
  // The server copy is one version ahead of the local row, so a comparison of versions alone would
  // take it. What protects the row is that its machine id matches the "desk" passed to the merge.
  putProjects(*desk, Json::array({Json{{"id", own.id},
                                       {"machine_installation_id", "desk"},
                                       {"version", ownRow.version + 1},
                                       {"created_at", ownRow.createdAt.toUtc().toIso8601()}}}));
  mergeProjects(*desk);
  EXPECT_EQ(storedProject(own.id), ownRow) << "never overwritten from the server";

  // A local rank change waits for upload while the laptop writes a later version.
  run(database().setProjectPinRank("laptop-api", 0.5));
  putProjects(*laptop, Json::array({Json{{"id", "laptop-api"}, {"pin_rank", 9.25}, {"version", 3}}}));
  // Captured while laptop-api stands at version 3 with rank 9.25 and no deletion. It is merged at
  // the end of the test, after version 4, as a page that arrives late.
  const auto olderPage = serverRows(*desk, "projects");
  mergeProjects(*desk);
  stored = storedProject("laptop-api");
  EXPECT_EQ(stored.pinRank, 0.5) << "a newer server row meets the pending rank";
  EXPECT_TRUE(stored.localPendingSync);
  // Clears the flag without uploading the 0.5, so the server still holds 9.25 at version 3 and the
  // next merge can take it.
  run(database().clearPendingSync("laptop-api", stored.version));
  mergeProjects(*desk);
  EXPECT_EQ(storedProject("laptop-api").pinRank, 9.25);

  // The null rank has to be sent explicitly to unpin the project. The name and the sealed content
  // are not part of this write.
  putProjects(*laptop, Json::array({Json{{"id", "laptop-api"},
                                         {"pin_rank", nullptr},
                                         {"version", 4},
                                         {"deleted_at", "2026-12-18T08:00:00.5Z"}}}));
  mergeProjects(*desk);
  stored = storedProject("laptop-api");
  EXPECT_EQ(stored.version, 4);
  EXPECT_EQ(stored.pinRank, std::nullopt);
  EXPECT_TRUE(stored.deletedAt.has_value());
  EXPECT_EQ(stored.name, "api") << "the opened name stays";
  // The deleted project leaves this set although its row remains and can still be read by id.
  EXPECT_EQ(run(database().accountProjectIds(userId_)), std::set<std::string>{own.id});
  // Goes to the database directly, because mergeProjects would fetch the current listing. Taking
  // this page would revive the deleted project and bring rank 9.25 back.
  run(database().mergeCloudProjects(userId_, olderPage, std::nullopt, "desk"));
  EXPECT_EQ(storedProject("laptop-api"), stored) << "an older version of the project";
}

}  // namespace
}  // namespace vessa
