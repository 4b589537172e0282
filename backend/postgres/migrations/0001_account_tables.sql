-- The account tables of a hosted deployment, in the local backend's column
-- order. Users and their sessions belong to the deployment's auth service
-- (auth.users, auth.sessions); every table of an account refers to its user
-- with ON DELETE CASCADE, so deleting the user deletes the account.
--
-- Times are timestamptz, JSON values jsonb, flags boolean.

CREATE SCHEMA IF NOT EXISTS vessa_private;
REVOKE ALL ON SCHEMA vessa_private FROM PUBLIC;

-- The write stamp: strictly increasing across the whole database, so a pull
-- bounded by an earlier answer of get_server_time never misses a row. The
-- row lock also orders the writers that take one.
CREATE TABLE vessa_private.write_clock (
  id boolean PRIMARY KEY DEFAULT true CHECK (id),
  last_stamp timestamptz NOT NULL
);
INSERT INTO vessa_private.write_clock (last_stamp) VALUES ('epoch');

CREATE FUNCTION vessa_private.next_stamp() RETURNS timestamptz
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
  UPDATE vessa_private.write_clock
     SET last_stamp = greatest(clock_timestamp(), last_stamp + interval '1 microsecond')
   RETURNING last_stamp;
$$;

-- Which installation a session reports for, once it has reported: the auth
-- service knows sessions, not installations.
CREATE TABLE vessa_private.session_installations (
  session_id uuid PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  installation_id text NOT NULL
);

CREATE TABLE public.profiles (
  id uuid PRIMARY KEY REFERENCES auth.users(id) ON DELETE CASCADE,
  active_nav_item_kind text,
  active_project_id text,
  active_profile_section text,
  nav_origin_installation_id text,
  nav_version bigint NOT NULL DEFAULT 0,
  nav_updated_at timestamptz,
  updated_at timestamptz NOT NULL
);

CREATE TABLE public.navigation_project_states (
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  project_id text NOT NULL,
  selected_session_kind text,
  selected_session_id text,
  creating_session_idea_id text,
  file_browser_state jsonb,
  file_browser_state_sealed jsonb,
  origin_installation_id text,
  version bigint NOT NULL DEFAULT 0,
  updated_at timestamptz NOT NULL,
  PRIMARY KEY (user_id, project_id)
);

CREATE TABLE public.composer_drafts (
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  machine_id text NOT NULL,
  draft_key text NOT NULL,
  content_sealed jsonb,
  sealed_key_version bigint,
  origin_installation_id text,
  version bigint NOT NULL DEFAULT 0,
  updated_at timestamptz NOT NULL,
  last_applied_mutation_id text,
  base_version bigint,
  last_legacy_write_at timestamptz,
  PRIMARY KEY (user_id, machine_id, draft_key)
);

CREATE TABLE public.projects (
  id text PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  machine_installation_id text,
  sealed_meta jsonb,
  sealed_key_version bigint,
  pin_rank double precision,
  version bigint NOT NULL DEFAULT 0,
  created_at timestamptz,
  updated_at timestamptz NOT NULL,
  deleted_at timestamptz
);
CREATE INDEX projects_by_user ON public.projects (user_id, updated_at, id);

CREATE TABLE public.starred_sessions (
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  project_id text NOT NULL,
  session_kind text NOT NULL,
  session_id text NOT NULL,
  host_id text,
  agent text,
  starred boolean NOT NULL DEFAULT false,
  list_role text,
  done boolean NOT NULL DEFAULT false,
  hidden boolean NOT NULL DEFAULT false,
  starred_at timestamptz,
  updated_at timestamptz NOT NULL,
  PRIMARY KEY (user_id, project_id, session_kind, session_id)
);

CREATE TABLE public.pinned_paths (
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  id text NOT NULL,
  project_id text,
  host_id text,
  scope text,
  session_kind text,
  session_id text,
  is_dir boolean NOT NULL DEFAULT false,
  sealed_meta text,
  sealed_key_version bigint,
  pin_rank double precision,
  pinned_at timestamptz,
  updated_at timestamptz NOT NULL,
  deleted_at timestamptz,
  PRIMARY KEY (user_id, id)
);

CREATE TABLE public.pinned_links (
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  id text NOT NULL,
  content_sealed jsonb,
  version bigint NOT NULL DEFAULT 0,
  recipient_epoch bigint,
  origin_installation_id text,
  created_at timestamptz,
  updated_at timestamptz NOT NULL,
  deleted_at timestamptz,
  PRIMARY KEY (user_id, id)
);

CREATE TABLE public.browser_navigation_states (
  user_id uuid PRIMARY KEY REFERENCES auth.users(id) ON DELETE CASCADE,
  content_sealed jsonb,
  version bigint NOT NULL DEFAULT 0,
  recipient_epoch bigint,
  origin_installation_id text,
  updated_at timestamptz NOT NULL
);

CREATE TABLE public.new_session_defaults (
  user_id uuid PRIMARY KEY REFERENCES auth.users(id) ON DELETE CASCADE,
  payload jsonb,
  version bigint NOT NULL DEFAULT 0,
  updated_at timestamptz NOT NULL
);

CREATE TABLE public.ideas (
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  id text NOT NULL,
  project_id text,
  key_machine_id text,
  content_sealed jsonb,
  sealed_key_version bigint,
  origin_installation_id text,
  version bigint NOT NULL DEFAULT 0,
  created_at timestamptz,
  updated_at timestamptz NOT NULL,
  deleted_at timestamptz,
  PRIMARY KEY (user_id, id)
);

CREATE TABLE public.app_releases (
  id text PRIMARY KEY,
  platform text NOT NULL,
  channel text NOT NULL,
  version text NOT NULL,
  build_number bigint NOT NULL,
  min_supported_build bigint,
  release_notes text,
  release_url text NOT NULL,
  macos_ed_signature text,
  published_at timestamptz NOT NULL,
  updated_at timestamptz NOT NULL
);

CREATE TABLE public.devices (
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  installation_id text NOT NULL,
  name text,
  platform text,
  app_build bigint,
  public_key text,
  can_host boolean NOT NULL DEFAULT false,
  ssh_username text,
  ssh_port bigint,
  device_semantics_sealed jsonb,
  device_semantics_revision bigint NOT NULL DEFAULT 0,
  last_seen_at timestamptz,
  setup_state jsonb,
  screen_access_default boolean,
  reachable_endpoints jsonb,
  session_id uuid,
  created_at timestamptz NOT NULL,
  updated_at timestamptz NOT NULL,
  revoked_at timestamptz,
  retired_at timestamptz,
  data_route text NOT NULL DEFAULT 'legacy',
  data_route_min_build bigint NOT NULL DEFAULT 261,
  push_token text,
  push_provider text,
  PRIMARY KEY (user_id, installation_id)
);

CREATE TABLE public.device_seal_recipients (
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  recipient_id text NOT NULL,
  installation_id text NOT NULL,
  public_key_b64 text NOT NULL,
  key_id text NOT NULL,
  persistence text NOT NULL,
  created_at timestamptz NOT NULL,
  PRIMARY KEY (user_id, recipient_id)
);

CREATE TABLE public.account_seal_state (
  user_id uuid PRIMARY KEY REFERENCES auth.users(id) ON DELETE CASCADE,
  mode text NOT NULL DEFAULT 'dual',
  recipient_epoch bigint NOT NULL DEFAULT 0
);

CREATE TABLE public.client_events (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  event jsonb NOT NULL,
  received_at timestamptz NOT NULL
);

CREATE TABLE public.keyring_diagnostics (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  payload jsonb NOT NULL,
  received_at timestamptz NOT NULL
);

CREATE TABLE public.telemetry_choices (
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  installation_id text NOT NULL,
  app_build bigint NOT NULL,
  record jsonb NOT NULL,
  choice text NOT NULL,
  received_at timestamptz NOT NULL,
  PRIMARY KEY (user_id, installation_id, app_build)
);

-- The report as canonical JSON text: a resend must match it byte for byte.
CREATE TABLE public.telemetry_reports (
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  attempt_id text NOT NULL,
  report text NOT NULL,
  upload_via text,
  forwarder_installation_id text,
  received_at timestamptz NOT NULL,
  PRIMARY KEY (user_id, attempt_id)
);

CREATE TABLE public.install_blockers (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  blocker text NOT NULL,
  note text,
  received_at timestamptz NOT NULL
);

CREATE TABLE public.install_reminders (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  remind_at timestamptz NOT NULL,
  received_at timestamptz NOT NULL
);

-- The relay's needs-input reports: the latest one of each agent session.
CREATE TABLE public.needs_input_events (
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  machine_id text NOT NULL,
  session_id text NOT NULL,
  project_id text NOT NULL,
  event text NOT NULL,
  menu_sig text NOT NULL,
  received_at timestamptz NOT NULL,
  PRIMARY KEY (user_id, machine_id, session_id)
);
CREATE INDEX needs_input_events_by_age ON public.needs_input_events (user_id, received_at);

-- The collaborative editor's documents: each one's merged state, and the
-- updates applied since it was last merged, in order.
CREATE TABLE public.live_documents (
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  doc_id text NOT NULL,
  state bytea NOT NULL,
  updated_at timestamptz NOT NULL,
  PRIMARY KEY (user_id, doc_id)
);

CREATE TABLE public.live_document_updates (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id uuid NOT NULL,
  doc_id text NOT NULL,
  update_bytes bytea NOT NULL,
  FOREIGN KEY (user_id, doc_id) REFERENCES public.live_documents (user_id, doc_id) ON DELETE CASCADE
);
CREATE INDEX live_document_updates_in_order ON public.live_document_updates (user_id, doc_id, id);

-- Pairing codes and wrong guesses at them, kept by the pairing function.
CREATE TABLE public.pairing_codes (
  code_hash text PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  carrier text NOT NULL,
  created_at timestamptz NOT NULL,
  expires_at timestamptz NOT NULL,
  consumed_at timestamptz
);

CREATE TABLE public.guess_failures (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  subject text NOT NULL,
  at timestamptz NOT NULL
);
CREATE INDEX guess_failures_by_subject ON public.guess_failures (subject, at);

-- A new user gets the profile and seal state every account has.
CREATE FUNCTION vessa_private.create_account() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  INSERT INTO public.profiles (id, active_profile_section, nav_version, updated_at)
  VALUES (NEW.id, 'devices', 0, vessa_private.next_stamp());
  INSERT INTO public.account_seal_state (user_id) VALUES (NEW.id);
  RETURN NEW;
END;
$$;
CREATE TRIGGER vessa_account_created AFTER INSERT ON auth.users
  FOR EACH ROW EXECUTE FUNCTION vessa_private.create_account();
