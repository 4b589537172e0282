#include "backend/store.h"

namespace vessa::backend {

// Times are integer microseconds since the epoch (UTC), JSON values are
// their text, flags 0 or 1. Text keys compare byte-wise, as the paging
// filters expect.
const char* const kBackendSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT,
  app_metadata TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  last_sign_in_at INTEGER
);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  amr_method TEXT NOT NULL,
  amr_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  refreshed_at INTEGER NOT NULL,
  revoked_at INTEGER,
  revoke_reason TEXT,
  installation_id TEXT
);
CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions(user_id);
-- Only hashes: a stolen file signs nobody in.
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  used_at INTEGER
);
CREATE INDEX IF NOT EXISTS refresh_tokens_by_session ON refresh_tokens(session_id);
-- One-time codes: e-mail sign-in, reauthentication, magic-link token hashes.
CREATE TABLE IF NOT EXISTS auth_codes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  purpose TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  consumed_at INTEGER
);
CREATE INDEX IF NOT EXISTS auth_codes_by_user ON auth_codes(user_id, purpose);
CREATE TABLE IF NOT EXISTS pairing_codes (
  code_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  carrier TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  consumed_at INTEGER
);
-- Wrong guesses at sign-in and pairing codes, per installation or across
-- all callers, for the guess limits.
CREATE TABLE IF NOT EXISTS guess_failures (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  subject TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS guess_failures_by_subject ON guess_failures(subject, at);
-- Failed password sign-ins per address, for the attempt limit.
CREATE TABLE IF NOT EXISTS password_failures (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS password_failures_by_email ON password_failures(email, at);
CREATE TABLE IF NOT EXISTS mail_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  to_address TEXT NOT NULL,
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS profiles (
  id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  active_nav_item_kind TEXT,
  active_project_id TEXT,
  active_profile_section TEXT,
  nav_origin_installation_id TEXT,
  nav_version INTEGER NOT NULL DEFAULT 0,
  nav_updated_at INTEGER,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS navigation_project_states (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL,
  selected_session_kind TEXT,
  selected_session_id TEXT,
  creating_session_idea_id TEXT,
  file_browser_state TEXT,
  file_browser_state_sealed TEXT,
  origin_installation_id TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, project_id)
);
CREATE TABLE IF NOT EXISTS composer_drafts (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  machine_id TEXT NOT NULL,
  draft_key TEXT NOT NULL,
  content_sealed TEXT,
  sealed_key_version INTEGER,
  origin_installation_id TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL,
  last_applied_mutation_id TEXT,
  base_version INTEGER,
  last_legacy_write_at INTEGER,
  PRIMARY KEY (user_id, machine_id, draft_key)
);
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  machine_installation_id TEXT,
  sealed_meta TEXT,
  sealed_key_version INTEGER,
  pin_rank REAL,
  version INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX IF NOT EXISTS projects_by_user ON projects(user_id, updated_at, id);
CREATE TABLE IF NOT EXISTS starred_sessions (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL,
  session_kind TEXT NOT NULL,
  session_id TEXT NOT NULL,
  host_id TEXT,
  agent TEXT,
  starred INTEGER NOT NULL DEFAULT 0,
  list_role TEXT,
  done INTEGER NOT NULL DEFAULT 0,
  hidden INTEGER NOT NULL DEFAULT 0,
  starred_at INTEGER,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, project_id, session_kind, session_id)
);
CREATE TABLE IF NOT EXISTS pinned_paths (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  project_id TEXT,
  host_id TEXT,
  scope TEXT,
  session_kind TEXT,
  session_id TEXT,
  is_dir INTEGER NOT NULL DEFAULT 0,
  sealed_meta TEXT,
  sealed_key_version INTEGER,
  pin_rank REAL,
  pinned_at INTEGER,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  PRIMARY KEY (user_id, id)
);
CREATE TABLE IF NOT EXISTS pinned_links (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  content_sealed TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  recipient_epoch INTEGER,
  origin_installation_id TEXT,
  created_at INTEGER,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  PRIMARY KEY (user_id, id)
);
CREATE TABLE IF NOT EXISTS browser_navigation_states (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  content_sealed TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  recipient_epoch INTEGER,
  origin_installation_id TEXT,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS new_session_defaults (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  payload TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ideas (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  project_id TEXT,
  key_machine_id TEXT,
  content_sealed TEXT,
  sealed_key_version INTEGER,
  origin_installation_id TEXT,
  version INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  PRIMARY KEY (user_id, id)
);
CREATE TABLE IF NOT EXISTS app_releases (
  id TEXT PRIMARY KEY,
  platform TEXT NOT NULL,
  channel TEXT NOT NULL,
  version TEXT NOT NULL,
  build_number INTEGER NOT NULL,
  min_supported_build INTEGER,
  release_notes TEXT,
  release_url TEXT NOT NULL,
  macos_ed_signature TEXT,
  published_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS devices (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  installation_id TEXT NOT NULL,
  name TEXT,
  platform TEXT,
  app_build INTEGER,
  public_key TEXT,
  can_host INTEGER NOT NULL DEFAULT 0,
  ssh_username TEXT,
  ssh_port INTEGER,
  device_semantics_sealed TEXT,
  device_semantics_revision INTEGER NOT NULL DEFAULT 0,
  last_seen_at INTEGER,
  setup_state TEXT,
  screen_access_default INTEGER,
  reachable_endpoints TEXT,
  session_id TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  revoked_at INTEGER,
  retired_at INTEGER,
  data_route TEXT NOT NULL DEFAULT 'legacy',
  data_route_min_build INTEGER NOT NULL DEFAULT 261,
  push_token TEXT,
  push_provider TEXT,
  PRIMARY KEY (user_id, installation_id)
);
CREATE TABLE IF NOT EXISTS device_seal_recipients (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  recipient_id TEXT NOT NULL,
  installation_id TEXT NOT NULL,
  public_key_b64 TEXT NOT NULL,
  key_id TEXT NOT NULL,
  persistence TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, recipient_id)
);
CREATE TABLE IF NOT EXISTS account_seal_state (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  mode TEXT NOT NULL DEFAULT 'dual',
  recipient_epoch INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS client_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  event TEXT NOT NULL,
  received_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS keyring_diagnostics (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  payload TEXT NOT NULL,
  received_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS telemetry_choices (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  installation_id TEXT NOT NULL,
  app_build INTEGER NOT NULL,
  record TEXT NOT NULL,
  choice TEXT NOT NULL,
  received_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, installation_id, app_build)
);
CREATE TABLE IF NOT EXISTS telemetry_reports (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  attempt_id TEXT NOT NULL,
  report TEXT NOT NULL,
  upload_via TEXT,
  forwarder_installation_id TEXT,
  received_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, attempt_id)
);
CREATE TABLE IF NOT EXISTS install_blockers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  blocker TEXT NOT NULL,
  note TEXT,
  received_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS install_reminders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  remind_at INTEGER NOT NULL,
  received_at INTEGER NOT NULL
);
-- The relay's needs-input reports: the latest one of each agent session.
CREATE TABLE IF NOT EXISTS needs_input_events (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  machine_id TEXT NOT NULL,
  session_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  event TEXT NOT NULL,
  menu_sig TEXT NOT NULL,
  received_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, machine_id, session_id)
);
CREATE INDEX IF NOT EXISTS needs_input_events_by_age ON needs_input_events(user_id, received_at);
-- The live documents of the collaborative editor: each one's merged state,
-- and the updates applied since it was last merged, in order.
CREATE TABLE IF NOT EXISTS live_documents (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  doc_id TEXT NOT NULL,
  state BLOB NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, doc_id)
);
CREATE TABLE IF NOT EXISTS live_document_updates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL,
  doc_id TEXT NOT NULL,
  update_bytes BLOB NOT NULL,
  FOREIGN KEY (user_id, doc_id) REFERENCES live_documents(user_id, doc_id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS live_document_updates_in_order ON live_document_updates(user_id, doc_id, id);
)sql";

}  // namespace vessa::backend
