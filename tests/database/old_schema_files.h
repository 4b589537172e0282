/*
 * Creates database files in the shape of older schema versions, for tests that need to open one.
 * It starts from the version-100 schema and takes versions back one at a time, newest first, until
 * the wanted version is reached. Each undo script relies on the shape left by the scripts of all
 * later versions, so their order matters as much as their content. The caller's rows go in last,
 * after the tables have their old shape, and the whole build is one transaction.
 */
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "database/expected_schema.h"
#include "database/sql/sql_connection.h"

namespace vessa::test {

// What each schema version added, written out independently of the schema's
// `since` marks: the SQL that takes a file from that version back to the one
// before. An older file is the checked-in version-100 schema with every later
// version taken back.
inline const std::map<int, std::string>& versionUndoScripts() {
  // The key is the version that added something, and its script removes just that. A number
  // without an entry, such as 33 or 42, has nothing to undo: a file of version 33 gets the same
  // tables as one of version 32. The map sorts by key, so it does no harm that 35 stands before 34
  // here. A version added to the schema needs its entry as well, or older files would keep its
  // tables and columns.
  static const std::map<int, std::string> undo = {
      {16, "ALTER TABLE navigation_project_states DROP COLUMN file_browser_state;"},
      {17, "ALTER TABLE projects RENAME COLUMN pin_rank TO local_pin_rank;"},
      {18, "ALTER TABLE starred_sessions DROP COLUMN agent; ALTER TABLE starred_sessions DROP COLUMN project_path;"
           "ALTER TABLE starred_sessions DROP COLUMN starred; ALTER TABLE starred_sessions DROP COLUMN local_pending_sync;"},
      {19, "DROP TABLE composer_drafts;"},
      {20, "ALTER TABLE navigation_project_states DROP COLUMN local_file_browser_open;"
           "ALTER TABLE navigation_project_states DROP COLUMN local_file_browser_fullscreen;"},
      {21, "ALTER TABLE device_preferences DROP COLUMN docs_engine;"},
      {22, "DROP TABLE host_project_activities; DROP TABLE host_session_catalogs; DROP TABLE host_session_runtimes;"
           "DROP TABLE host_catalog_sync_states; DROP TABLE host_catalog_project_pages;"},
      {23, "DROP TABLE host_tmux_sessions;"},
      {24, "ALTER TABLE devices DROP COLUMN device_semantics_sealed;"
           "ALTER TABLE devices DROP COLUMN device_semantics_revision;"},
      {25, "DROP TABLE ideas; DROP TABLE idea_sync_cursors;"},
      {26, "ALTER TABLE device_preferences DROP COLUMN theme_mode; ALTER TABLE device_preferences DROP COLUMN theme_seed;"},
      {27, "ALTER TABLE navigation_project_states DROP COLUMN creating_session_idea_id;"
           "ALTER TABLE navigation_project_states DROP COLUMN local_creating_session_idea_id;"},
      {28, "ALTER TABLE composer_drafts DROP COLUMN content_sealed;"
           "ALTER TABLE composer_drafts DROP COLUMN sealed_key_version;"},
      {29, "DROP TABLE downlink_cursors;"},
      {30, "ALTER TABLE devices DROP COLUMN local_last_direct_address; ALTER TABLE devices DROP COLUMN local_last_direct_at;"},
      {31, "ALTER TABLE virtual_display_preferences DROP COLUMN bundle_id;"},
      {32, "ALTER TABLE starred_sessions DROP COLUMN local_pending_cloud_sync;"},
      // Before 35 links were kept by address with a pin time in seconds.
      {35, "DROP TABLE pinned_links;"
           "CREATE TABLE pinned_links (url TEXT NOT NULL PRIMARY KEY, title TEXT NULL, pinned_at INTEGER NULL);"},
      {34, "DROP TABLE pinned_links;"},
      {36, "ALTER TABLE device_preferences DROP COLUMN last_web_url;"},
      {37, "ALTER TABLE device_preferences DROP COLUMN mac_dock_expanded;"},
      {38, "ALTER TABLE pinned_links DROP COLUMN local_last_opened_at_ms;"},
      {39, "ALTER TABLE pinned_links DROP COLUMN local_icon_bytes;"
           "ALTER TABLE pinned_links DROP COLUMN local_icon_fetched_at_ms;"},
      {40, "ALTER TABLE device_preferences DROP COLUMN ad_block_enabled;"},
      {41, "ALTER TABLE device_preferences DROP COLUMN session_auto_cleanup_enabled;"},
      {43, "ALTER TABLE pinned_links DROP COLUMN dial_pinned_at_ms;"},
      {44, "ALTER TABLE devices DROP COLUMN local_direct_addresses;"},
      {45, "ALTER TABLE device_preferences DROP COLUMN project_file_sort_mode;"},
      {46, "DROP TABLE pinned_paths;"},
      {47, "ALTER TABLE pinned_paths DROP COLUMN dev; ALTER TABLE pinned_paths DROP COLUMN ino;"},
      {48, "ALTER TABLE device_preferences DROP COLUMN always_show_tool_categories_json;"},
      // Before 49 links had no account and were kept by address.
      {49, "DROP TABLE pinned_links;"
           "CREATE TABLE pinned_links (url TEXT NOT NULL PRIMARY KEY, title TEXT NULL, pinned_at_ms INTEGER NULL,"
           " dial_pinned_at_ms INTEGER NULL, local_last_opened_at_ms INTEGER NULL, local_icon_bytes BLOB NULL,"
           " local_icon_fetched_at_ms INTEGER NULL);"},
      {50, "ALTER TABLE device_preferences DROP COLUMN narrow_swipe_hint_dismissals;"},
      {51, "ALTER TABLE device_preferences DROP COLUMN screen_access_defaults_json;"},
      {52, "ALTER TABLE device_preferences DROP COLUMN update_dismissed_build; DROP TABLE app_releases;"},
      {55, "DROP TABLE browser_navigation_states; ALTER TABLE device_preferences DROP COLUMN web_address_sync_enabled;"
           "ALTER TABLE device_preferences DROP COLUMN web_browser_open;"
           "ALTER TABLE device_preferences DROP COLUMN web_browser_fullscreen;"},
      {56, "ALTER TABLE host_tmux_sessions DROP COLUMN pane_command;"},
      {57, "ALTER TABLE device_preferences DROP COLUMN notification_prompt_shown;"},
      {58, "ALTER TABLE devices DROP COLUMN screen_access_default;"},
      {59, "ALTER TABLE device_preferences DROP COLUMN app_language;"},
      {60, "DROP TABLE account_projects; DROP TABLE local_schema_flags; ALTER TABLE projects DROP COLUMN user_id;"},
      {61, "DROP TABLE account_composer_drafts; DROP TABLE account_starred_sessions;"},
      {62, "ALTER TABLE device_preferences DROP COLUMN chat_brief_reply_lines;"},
      {63, "ALTER TABLE device_preferences DROP COLUMN pending_add_projects;"},
      {64, "ALTER TABLE device_preferences DROP COLUMN chat_brief_view;"
           "ALTER TABLE device_preferences DROP COLUMN chat_brief_scroll_hints;"},
      {65, "ALTER TABLE device_preferences DROP COLUMN release_line_beta;"},
      {66, "DROP TABLE client_event_queue; ALTER TABLE devices DROP COLUMN app_build;"
           "ALTER TABLE device_preferences DROP COLUMN flow_id;"
           "ALTER TABLE device_preferences DROP COLUMN host_ready_reported_at;"
           "ALTER TABLE device_preferences DROP COLUMN notification_reprompted;"},
      {67, "DROP TABLE terminal_font_faces; ALTER TABLE device_preferences DROP COLUMN terminal_font_family;"
           "ALTER TABLE device_preferences DROP COLUMN terminal_font_size;"},
      {68, "ALTER TABLE device_preferences DROP COLUMN browser_download_destination;"
           "ALTER TABLE device_preferences DROP COLUMN browser_tab_strip_expanded;"},
      {69, "ALTER TABLE devices DROP COLUMN reachable_endpoints;"},
      {70, "ALTER TABLE projects DROP COLUMN sealed_meta; ALTER TABLE projects DROP COLUMN sealed_key_version;"},
      {72, "ALTER TABLE host_session_runtimes DROP COLUMN observed_at;"},
      {73, "ALTER TABLE account_composer_drafts DROP COLUMN local_candidate_text;"
           "ALTER TABLE account_composer_drafts DROP COLUMN local_candidate_version;"
           "ALTER TABLE account_composer_drafts DROP COLUMN local_base_text;"
           "ALTER TABLE account_composer_drafts DROP COLUMN local_base_version;"
           "ALTER TABLE account_composer_drafts DROP COLUMN local_conflict;"
           "ALTER TABLE account_composer_drafts DROP COLUMN local_mutation_id;"
           "ALTER TABLE account_composer_drafts DROP COLUMN local_mutation_revision;"},
      {74, "ALTER TABLE device_preferences DROP COLUMN release_notes_show_all;"},
      {75, "DROP TABLE new_session_defaults;"},
      {76, "ALTER TABLE account_starred_sessions DROP COLUMN list_role;"},
      {77, "ALTER TABLE device_preferences DROP COLUMN chat_brief_reply_height;"},
      {78, "ALTER TABLE account_starred_sessions DROP COLUMN done;"},
      {79, "ALTER TABLE ideas DROP COLUMN pinned_at;"},
      {80, "ALTER TABLE device_preferences DROP COLUMN ideas_collapsed;"},
      {81, "ALTER TABLE device_preferences DROP COLUMN ui_scale_mode;"},
      {82, "ALTER TABLE device_preferences DROP COLUMN nav_rail_width;"},
      {83, "ALTER TABLE device_preferences DROP COLUMN browser_host_route_mode;"},
      {84, "ALTER TABLE device_preferences DROP COLUMN back_to_session_hints;"},
      {85, "ALTER TABLE device_preferences DROP COLUMN quote_include_source_path;"},
      {86, "ALTER TABLE browser_navigation_states DROP COLUMN local_host_id;"
           "ALTER TABLE device_preferences DROP COLUMN last_web_host_id;"},
      {87, "DROP TABLE connection_telemetry_choices; DROP TABLE connection_telemetry_reports;"
           "ALTER TABLE device_preferences DROP COLUMN connection_telemetry_prompt_state_json;"},
      {88, "ALTER TABLE connection_telemetry_choices DROP COLUMN server_observed_ip;"
           "ALTER TABLE connection_telemetry_choices DROP COLUMN client_country;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN client_ip;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN client_country;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN client_asn;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN client_as_org;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN client_colo;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN client_timezone;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN client_locale;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN client_lan_prefix_class;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN client_ipv6_gua;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN host_ip;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN host_country;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN host_asn;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN host_as_org;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN host_colo;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN host_timezone;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN host_lan_prefix_class;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN server_observed_ip;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN proxy_suspected;"},
      {90, "ALTER TABLE connection_telemetry_choices DROP COLUMN upload_via;"
           "ALTER TABLE connection_telemetry_choices DROP COLUMN forwarder_installation_id;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN upload_via;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN forwarder_installation_id;"},
      {92, "ALTER TABLE navigation_project_states DROP COLUMN local_pinned_expanded;"},
      {93, "ALTER TABLE navigation_project_states DROP COLUMN local_file_browser_geometry;"},
      {94, "ALTER TABLE device_preferences DROP COLUMN detail_focus;"
           "ALTER TABLE device_preferences DROP COLUMN razu_left_width_before_focus;"},
      {95, "ALTER TABLE device_preferences DROP COLUMN composer_folders_expanded;"},
      {96, "ALTER TABLE connection_telemetry_reports DROP COLUMN attempt_series_id;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN retry_index;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN represented_attempts;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN retry_source;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN retry_delay_ms;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN client_key_fp8;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN registered_key_match;"
           "ALTER TABLE connection_telemetry_reports DROP COLUMN host_health_snapshot;"
           "ALTER TABLE device_preferences DROP COLUMN local_connection_telemetry_series;"},
      {97, "ALTER TABLE account_starred_sessions DROP COLUMN hidden;"},
      {98, "ALTER TABLE device_preferences DROP COLUMN list_focus;"
           "ALTER TABLE device_preferences DROP COLUMN razu_right_width_before_focus;"},
      {99, "DROP TABLE local_send_outbox;"},
      {100, "ALTER TABLE devices DROP COLUMN data_route; ALTER TABLE devices DROP COLUMN data_route_min_build;"},
  };
  // Traced for `pinned_links`: 49 puts back the table keyed by address, with the icon, last-opened
  // and dial columns. 43, 39 and 38 then take those columns off again, 35 swaps the rest for the
  // shape with a time in seconds, and 34 drops the table. If 49 left out one of the columns, the
  // later `DROP COLUMN` for it would fail. SQLite also refuses to drop a column that is part of a
  // key, so a change of key needs the table replaced, as 35 and 49 do.
  return undo;
}

// Writes a file as a build of `version` left it, then runs `seed` on it.
// Versions above 100 are the version-100 schema under a newer number.
inline void writeOldSchemaFile(const std::filesystem::path& file, int version, const std::string& seed) {
  // Local to the function, so every call works on a connection of its own and nothing is shared
  // between files.
  SqlConnection connection;
  // SQLite creates the file if it does not exist, but not a missing folder, so the directory must
  // be there before the call.
  connection.open(file);
  // One transaction: each schema change on its own would sync the file.
  connection.executeScript("BEGIN");
  // Gathers the whole schema in one text, which is then run by a single call.
  std::string create;
  // Takes the full version-100 schema whatever version was asked for, since the undo scripts can
  // only start from there. A newline does not end an SQL statement, so each statement has to bring
  // its own semicolon.
  for (const auto& [table, statement] : expectedCreateStatements()) create += statement + "\n";
  // Must come before the undo scripts, which alter and drop these tables. The tables hold no rows
  // at this point, so no data is lost when one is dropped or replaced.
  connection.executeScript(create);
  // A reference to the shared static map, which is not copied and lives until the program ends.
  const auto& undo = versionUndoScripts();
  // Walks the sorted map from its end, so 100 is undone first. Forwards, 19 would drop
  // `composer_drafts` before 28 could take its columns off, and 46 would drop `pinned_paths`
  // before 47.
  for (auto step = undo.rbegin(); step != undo.rend(); ++step) {
    // Strictly greater, because the version asked for keeps what it added itself. For version 47
    // the scripts from 100 down to 48 run and `pinned_paths` keeps `dev` and `ino`; for 46 the
    // script of 47 runs too and removes them. Above 100 no script runs.
    if (step->first > version) connection.executeScript(step->second);
  }
  connection.executeScript(seed);
  connection.executeScript("PRAGMA user_version = " + std::to_string(version));
  connection.executeScript("COMMIT");
  // Closes before returning, so the caller gets a file that this connection no longer holds open
  // or locked.
  connection.close();
}

}  // namespace vessa::test
